#include "jsonio/quote.hpp"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    std::string input;
    std::string expected;
};

TEST(Quote, EscapesAsTheWireFormatRequires) {
    const QuoteCase cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"<b>&", R"("\u003cb\u003e\u0026")"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        {"Иванов €", "\"Иванов €\""},
        {"\xff", R"("\ufffd")"},
        {"a\xc3", R"("a\ufffd")"},              // truncated sequence
        {"\xc0\xaf", R"("\ufffd\ufffd")"},      // overlong form
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonio::quoted(c.input), c.expected) << c.input;
    }
}

}  // namespace
