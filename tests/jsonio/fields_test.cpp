/*
 * Checks how record members get their JSON keys and how keys in a text find their members. The
 * first test converts names directly, then walks the described members of two records in
 * declaration order. The second reads small objects into a Card under both rule sets and compares
 * the whole record, so a key matched to the wrong field shows up.
 */
#include "jsonio/fields.hpp"
#include "jsonio/reader.hpp"
#include "tests/jsonio/records.hpp"

#include <gtest/gtest.h>

namespace {

using jsonio_test::Card;
using jsonio_test::Shelf;

TEST(SnakeCase, KeysOfSnakeCaseRecordsFollowTheColumnRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"IsComputer", "is_computer"}, {"Cabinets", "cabinets"},   {"OpenDay", "open_day"},
        {"IDSpecialty", "id_specialty"}, {"ID_professionalmodule", "id_professionalmodule"},
        {"Iscomputer", "iscomputer"},  {"ID", "id"},
    };
    for (const auto& [name, snake] : cases) EXPECT_EQ(jsonio::snakeCase(name), snake) << name;

    // Shelf has a jsonKeysInSnakeCase overload, so OpenDay becomes open_day; Card has none and
    // keeps ID as declared. The views are kept after each visit, so keyOf must not return text
    // that dies with d.
    std::vector<std::string_view> shelfKeys;
    jsonio::forEachField<Shelf>([&](auto d) { shelfKeys.push_back(jsonio::keyOf<Shelf>(d)); });
    EXPECT_EQ(shelfKeys, (std::vector<std::string_view>{"open_day", "cards", "by_name", "is_full"}));
    std::vector<std::string_view> cardKeys;
    jsonio::forEachField<Card>([&](auto d) { cardKeys.push_back(jsonio::keyOf<Card>(d)); });
    EXPECT_EQ(cardKeys, (std::vector<std::string_view>{"ID", "Name", "Shortname", "is_computer", "week"}));
}

// The defaults equal those of a fresh Card, so a case lists just the fields its body should
// change.
struct KeyCase {
    const char* body;
    std::uint64_t id = 0;
    const char* name = "";
    const char* shortname = "";
    bool computer = false;
    std::uint64_t week = 0;
};

// Request bodies and input files match keys by one rule: the field whose key
// is the same exactly or, failing that, regardless of letter case; members
// in order, so the last of repeated keys wins; unknown keys are ignored.
TEST(KeyRules, ExactThenRegardlessOfCaseAndTheLastRepeatWins) {
    // In {"ID":3,"Id":1} the later Id replaces 3 with 1: an exact match does not outrank a later
    // repeat. U+017F folds to s and U+212A to k, but the Cyrillic U+0430 merely looks like a and
    // matches nothing.
    const KeyCase cases[] = {
        {R"({"ID":2,"Name":"X"})", 2, "X"},
        {R"({"id":2,"name":"X","SHORTNAME":"x"})", 2, "X", "x"},
        {R"({"Id":1,"ID":3,"Name":"a","Name":"b"})", 3, "b"},
        {R"({"ID":3,"Id":1})", 1},
        {"{\"\xC5\xBFhortname\":\"long s\"}", 0, "", "long s"},
        {R"({"NAME":"G","Is_Computer":true,"WEEK":2})", 0, "G", "", true, 2},
        {R"({"wee\u212a":4,"\u017fhortname":"s"})", 0, "", "s", false, 4},
        {R"({"Nam":"x","Names":"y","N\u0430me":"z","week ":1,"":2})", 0, ""},
        {"{\"Name\xFF\":\"x\"}", 0, ""},
    };
    for (const jsonio::ParseRules& rules : {jsonio::requestBody, jsonio::inputFile}) {
        for (const KeyCase& c : cases) {
            Card card;
            std::string error;
            ASSERT_TRUE(jsonio::read(c.body, card, rules, error)) << c.body << " -> " << error;
            EXPECT_EQ(card.ID, c.id) << c.body;
            EXPECT_EQ(card.Name, c.name) << c.body;
            EXPECT_EQ(card.Shortname, c.shortname) << c.body;
            EXPECT_EQ(card.is_computer, c.computer) << c.body;
            EXPECT_EQ(card.week, c.week) << c.body;
        }
    }
}

}  // namespace
