/*
 * Runs the same invalid texts through decodeUtf8, which refuses them, and validUtf8, which repairs
 * them. Empty text decodes to an empty string, which is distinct from a refusal.
 */
#include "jsonio/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DecodesValidTextAndRefusesOrRepairsInvalid) {
    EXPECT_EQ(jsonio::decodeUtf8("aЖ€\xF0\x9F\x98\x80"), std::u32string(U"aЖ€\U0001F600"));
    EXPECT_EQ(jsonio::decodeUtf8(""), std::u32string());
    // Each byte of these broken sequences becomes its own U+FFFD: F4 90 80 80 gives four, and the
    // x after them stays.
    const std::pair<std::string, std::string> invalid[] = {
        {"a\xC3", "a\xEF\xBF\xBD"},                                // truncated
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // above U+10FFFF
        {"\x80", "\xEF\xBF\xBD"},
    };
    for (const auto& [text, repaired] : invalid) {
        EXPECT_FALSE(jsonio::decodeUtf8(text)) << text;
        EXPECT_EQ(jsonio::validUtf8(text), repaired) << text;
    }
    EXPECT_EQ(jsonio::validUtf8("Иванов"), "Иванов");
}

}  // namespace
