/*
 * Fixes the JSON text of the API in both directions: records, lists and envelopes are written and
 * compared byte for byte, and request bodies are read into records. Reading reports failure
 * through its return value and fills an error text, whose wording is left open. Each table row
 * stands alone, as every body is read into a fresh record. The last test covers flags and the
 * members that have no JSON key.
 */
#include <gtest/gtest.h>

#include "api/json.hpp"
#include "model/records.hpp"

namespace {

using namespace api;

TEST(JsonWriter, WritesRecordsListsAndEnvelopesByteExact) {
    // The string mixes characters that need an escape with U+2028, U+2029 and the byte FF, which
    // is not valid UTF-8 and comes out as U+FFFD. The letter after each hex escape must not be a
    // hex digit, or the compiler would read it as part of the escape.
    const Attestation escaped{5, "a\"b\\c<d>&e\nf\r\tg\x01h\xE2\x80\xA8i\xE2\x80\xA9j\xFFk", "Экз"};
    EXPECT_EQ(json::recordText(escaped),
              "{\"ID\":5,\"Name\":\"a\\\"b\\\\c\\u003cd\\u003e\\u0026e\\nf\\r\\tg\\u0001h\\u2028i\\u2029j"
              "\\ufffdk\",\"Shortname\":\"Экз\"}\n");

    // The two nines fill members that are not written, so they must not show up in the text.
    Subjectofplan plan{1, 2, 3, 72, 9, 9};
    EXPECT_EQ(json::recordText(plan),
              "{\"ID\":1,\"IDPlan\":2,\"IDSubject\":3,\"Hoursquantitytotal\":72}\n");
    EXPECT_EQ(json::recordText(Classroom{}),
              "{\"ID\":0,\"Placequantity\":0,\"Iscomputer\":false,\"IDBuilding\":0,\"Name\":\"\"}\n");
    // The largest 64-bit ID is written with all its digits, not rounded as a double would be.
    EXPECT_EQ(json::recordText(Semester{UINT64_MAX, 16}),
              "{\"ID\":18446744073709551615,\"Weeksquantity\":16}\n");
    EXPECT_EQ(json::listText(std::vector<Building>{}), "[]\n");
    EXPECT_EQ(json::listText(std::vector<Building>{{1, "ул. Ленина, 1"}, {2, "b"}}),
              "[{\"ID\":1,\"Address\":\"ул. Ленина, 1\"},{\"ID\":2,\"Address\":\"b\"}]\n");
    EXPECT_EQ(json::errorText("strconv error"), "{\"Error\":\"strconv error\"}\n");
    EXPECT_EQ(json::resultText("updated Attestation"), "{\"Result\":\"updated Attestation\"}\n");
    EXPECT_EQ(json::nullText, "null\n");
}

// The defaults say that a field the body does not set stays zero or empty.
struct ReadCase {
    const char* body;
    bool ok;
    std::uint64_t id = 0;
    const char* name = "";
    const char* shortname = "";
};

// The key rules are in tests/jsonio (KeyRules), one table for bodies and
// input files.
TEST(JsonReader, FollowsTheBodyRules) {
    // Reading stops after the first value, so text behind it is ignored. Numbers must be plain
    // unsigned integers: 1.0, 1e2 and -0 are refused although their values would fit, and
    // 18446744073709551616 is one more than 64 bits hold.
    const ReadCase cases[] = {
        {R"({"ID":2,"Name":"X"})", true, 2, "X"},
        {"\t{ \"ID\" : 3 }\n", true, 3},
        {R"({"ID":4,"Name":null,"Shortname":"s"})", true, 4, "", "s"},
        {"null", true},
        {R"({"ID":2} trailing text)", true, 2},
        {R"({"ID":2}{"ID":3})", true, 2},
        {R"({"Other":[1,{"a":[null]}],"ID":4,"Nested":{"ID":5}})", true, 4},
        {R"({"ID":18446744073709551615})", true, UINT64_MAX},
        {R"({"ID":0})", true, 0},
        {R"({"Name":"\u00e9\ud83d\ude00"})", true, 0, "é😀"},
        {"{\"Name\":\"a\xFF\"}", true, 0, "a\xEF\xBF\xBD"},
        {"", false},
        {"  \n ", false},
        {"[]", false},
        {R"([{"ID":1}])", false},
        {R"("text")", false},
        {"12", false},
        {"true", false},
        {R"({"ID":)", false},
        {R"({"ID":1,})", false},
        {R"({'ID':1})", false},
        {R"({"ID":1 /* note */})", false},
        {R"({"ID":"2"})", false},
        {R"({"ID":-0})", false},
        {R"({"ID":-1})", false},
        {R"({"ID":1.0})", false},
        {R"({"ID":1e2})", false},
        {R"({"ID":18446744073709551616})", false},
        {R"({"ID":true})", false},
        {R"({"ID":{}})", false},
        {R"({"Name":1})", false},
        {R"({"Name":false})", false},
        {R"({"Name":["x"]})", false},
    };
    for (const ReadCase& c : cases) {
        // A new record each time, so that null or a missing key cannot appear to pass on values
        // left by the case before.
        Attestation record{};
        std::string error;
        EXPECT_EQ(json::readRecord(c.body, record, error), c.ok) << c.body << " -> " << error;
        // After a failure only the error is checked; what the record holds then is not promised.
        if (!c.ok) {
            EXPECT_NE(error, "") << c.body;
            continue;
        }
        EXPECT_EQ(record.ID, c.id) << c.body;
        EXPECT_EQ(record.Name, c.name) << c.body;
        EXPECT_EQ(record.Shortname, c.shortname) << c.body;
    }
}

TEST(JsonReader, FlagsTakeOnlyBooleans) {
    std::string error;
    Classroom room{};
    // The key is in lower case and still finds its field.
    EXPECT_TRUE(json::readRecord(R"({"iscomputer":true,"Placequantity":30})", room, error)) << error;
    EXPECT_TRUE(room.Iscomputer);
    EXPECT_EQ(room.Placequantity, 30u);
    for (const char* body : {R"({"Iscomputer":1})", R"({"Iscomputer":"true"})", R"({"Placequantity":"3"})"})
        EXPECT_FALSE(json::readRecord(body, room, error)) << body;

    // In-memory fields have no key.
    Subjectofplan plan{};
    // The read succeeds: keys without a field are skipped, not refused.
    EXPECT_TRUE(json::readRecord(R"({"idepentwork":5,"consulthours":6,"IDPlan":2})", plan, error));
    EXPECT_EQ(plan.idepentwork, 0u);
    EXPECT_EQ(plan.consulthours, 0u);
    EXPECT_EQ(plan.IDPlan, 2u);
}

}  // namespace
