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

// Texts are scanned eight bytes at a time where they can be: whatever
// needs an escape is found at every place within and across those words,
// among plain ASCII and among two-byte sequences.
TEST(Quote, FindsEveryEscapeWhereverItStands) {
    const QuoteCase odd[] = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"<", R"(\u003c)"},
        {">", R"(\u003e)"},
        {"&", R"(\u0026)"},
        {"\n", R"(\n)"},
        {"\x1f", R"(\u001f)"},
        {std::string("\0", 1), R"(\u0000)"},
        {"\xc1\xbf", R"(\ufffd\ufffd)"},  // overlong two-byte form
        {"\xc0\x80", R"(\ufffd\ufffd)"},
        {"\xd0", R"(\ufffd)"},              // a lead byte without its continuation
        {"\xbf", R"(\ufffd)"},              // a continuation byte alone
        {"\xe2\x80\xa8", R"(\u2028)"},
    };
    for (const std::string& filler : {std::string("a"), std::string("Ж")}) {
        for (const auto& c : odd) {
            for (std::size_t before = 0; before < 12; ++before) {
                std::string input;
                std::string plain;
                for (std::size_t k = 0; k < before; ++k) plain += filler;
                input = plain + c.input + plain + plain;
                const std::string expected = "\"" + plain + c.expected + plain + plain + "\"";
                EXPECT_EQ(jsonio::quoted(input), expected) << before << " " << c.expected << " in " << filler;
            }
        }
    }
}

}  // namespace
