/*
 * Writes one filled Shelf in both layouts to compare keys, member order, escapes and whitespace,
 * then checks an empty optional and the largest 64-bit number.
 */
#include "jsonio/writer.hpp"
#include "tests/jsonio/records.hpp"

#include <gtest/gtest.h>

namespace {

using jsonio_test::Card;
using jsonio_test::Day;
using jsonio_test::Shelf;

TEST(Writer, CompactAndTabLayoutsOfOneValue) {
    Shelf shelf;
    shelf.OpenDay = Day::MONDAY;
    shelf.Cards = std::vector<Card>{{7, "a<b", "", true, 3}};
    shelf.IsFull = {false, true, false};
    std::string compact;
    jsonio::appendCompact(compact, shelf);
    EXPECT_EQ(compact,
              R"({"open_day":1,"cards":[{"ID":7,"Name":"a\u003cb","Shortname":"","is_computer":true,"week":3}],)"
              R"("by_name":{},"is_full":[false,true,false]})");
    // An empty map stays {} on one line, while filled containers put each element on its own line;
    // no newline ends the text.
    EXPECT_EQ(jsonio::indented(shelf),
              "{\n\t\"open_day\": 1,\n\t\"cards\": [\n\t\t{\n\t\t\t\"ID\": 7,\n\t\t\t\"Name\": \"a\\u003cb\",\n"
              "\t\t\t\"Shortname\": \"\",\n\t\t\t\"is_computer\": true,\n\t\t\t\"week\": 3\n\t\t}\n\t],\n"
              "\t\"by_name\": {},\n\t\"is_full\": [\n\t\tfalse,\n\t\ttrue,\n\t\tfalse\n\t]\n}");
    shelf.Cards.reset();
    EXPECT_EQ(jsonio::indented(shelf.Cards), "null");
    std::string number;
    // A detour through a double or a signed 64-bit integer would change these digits.
    jsonio::appendCompact(number, UINT64_MAX);
    EXPECT_EQ(number, "18446744073709551615");
}

}  // namespace
