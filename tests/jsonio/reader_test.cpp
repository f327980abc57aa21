/*
 * Reads JSON texts into Card and Shelf records and checks both the verdict and what the record
 * holds afterwards. The first test runs each text under the two rule sets side by side, the second
 * looks at reads that fail partway, and the third at how values merge into a record that already
 * has content. A read writes into the caller's object, so earlier contents matter wherever a
 * record is reused.
 */
#include "jsonio/reader.hpp"
#include "tests/jsonio/records.hpp"

#include <gtest/gtest.h>

namespace {

using jsonio_test::Card;
using jsonio_test::Day;
using jsonio_test::Shelf;

struct RulesCase {
    std::string text;
    bool bodyReads;
    bool fileReads;
};

// Where request bodies and input files differ: text after the value, lone
// surrogate escapes and the depth of nesting.
TEST(ParseRules, BodiesTakeTheFirstValueAndFilesRepairLoneSurrogates) {
    // The object around Other adds one level to the brackets, so 998 of them nest 999 deep and
    // pass as a body, while 1000 nest 1001 deep and pass just as a file.
    const RulesCase cases[] = {
        {R"({"ID":2})", true, true},
        {"\t{\"ID\":2}\r\n ", true, true},
        {R"({"ID":2} trailing text)", true, false},
        {R"({"ID":2}{"ID":3})", true, false},
        {R"({"ID":2},)", true, false},
        {R"({"Name":"\ud800"})", false, true},
        {R"({"Name":"a\udc00b"})", false, true},
        {R"({"Name":"\ud83d\ude00"})", true, true},
        {R"({"Other":)" + std::string(1000, '[') + std::string(1000, ']') + "}", false, true},
        {R"({"Other":)" + std::string(998, '[') + std::string(998, ']') + "}", true, true},
        {"", false, false},
        {" \n", false, false},
        {R"({"ID":2)", false, false},
    };
    for (const RulesCase& c : cases) {
        Card body;
        Card file;
        std::string error;
        EXPECT_EQ(jsonio::read(c.text, body, jsonio::requestBody, error), c.bodyReads) << c.text.substr(0, 40);
        if (!c.bodyReads) {
            EXPECT_TRUE(error.starts_with("json: ")) << error;
        }
        EXPECT_EQ(jsonio::read(c.text, file, jsonio::inputFile, error), c.fileReads) << c.text.substr(0, 40);
    }
    Card card;
    std::string error;
    // The lone surrogate becomes one U+FFFD, three bytes in UTF-8, and the x after it is kept.
    ASSERT_TRUE(jsonio::read(R"({"Name":"\ud800x"})", card, jsonio::inputFile, error));
    EXPECT_EQ(card.Name, "\xEF\xBF\xBDx");
}

// A repeat of a key is read like any other member: a wrong kind in an
// earlier one still fails the read, and the rest is decoded all the same.
TEST(Decoding, EveryMemberCountsAndTheFirstFailureIsReported) {
    for (const jsonio::ParseRules& rules : {jsonio::requestBody, jsonio::inputFile}) {
        Card card;
        std::string error;
        EXPECT_FALSE(jsonio::read(R"({"ID":"x","ID":2})", card, rules, error));
        card = {};
        // Both ID and week fail here. Name, between them, is still stored, and the error stays
        // that of ID because a later failure does not replace the first.
        EXPECT_FALSE(jsonio::read(R"({"ID":-0,"Name":"n","week":true})", card, rules, error));
        EXPECT_EQ(card.Name, "n");
        EXPECT_EQ(error, "json: cannot read number -0 into an unsigned 64-bit integer (field ID)");
    }
}

TEST(Decoding, ContainersEnumerationsAndNull) {
    Shelf shelf;
    // Values set beforehand show what a read keeps: the map gains a and b beside old, with the
    // repeated b ending at 3, while the array's third element, absent from the text, falls from
    // true to false.
    shelf.ByName = {{"old", 1}};
    shelf.IsFull = {true, true, true};
    std::string error;
    ASSERT_TRUE(jsonio::read(R"({"open_day":1,"cards":[{"ID":5},null],"by_name":{"b":2,"a":1,"b":3},"is_full":[false,true]})",
                             shelf, jsonio::inputFile, error))
        << error;
    EXPECT_EQ(shelf.OpenDay, Day::MONDAY);
    ASSERT_TRUE(shelf.Cards);
    ASSERT_EQ(shelf.Cards->size(), 2u);
    EXPECT_EQ((*shelf.Cards)[0].ID, 5u);
    EXPECT_EQ((*shelf.Cards)[1].ID, 0u);
    EXPECT_EQ(shelf.ByName, (std::map<std::string, std::uint64_t>{{"a", 1}, {"b", 3}, {"old", 1}}));
    EXPECT_EQ(shelf.IsFull, (std::array<bool, 3>{false, true, false}));

    // This reuses the shelf filled above. Null empties the optional and the map but leaves the
    // array and the enumeration at their earlier values.
    ASSERT_TRUE(jsonio::read(R"({"cards":null,"by_name":null,"is_full":null,"open_day":null})", shelf,
                             jsonio::inputFile, error));
    EXPECT_FALSE(shelf.Cards);
    EXPECT_TRUE(shelf.ByName.empty());
    EXPECT_EQ(shelf.IsFull, (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(shelf.OpenDay, Day::MONDAY);

    // 256 is one more than the uint8_t under Day can hold; the other texts have the wrong kind of
    // value, inside the record or in place of it.
    for (const char* text : {R"({"open_day":256})", R"({"cards":{}})", R"({"by_name":[]})", R"([])", R"("x")"})
        EXPECT_FALSE(jsonio::read(text, shelf, jsonio::inputFile, error)) << text;
}

}  // namespace
