#include "jsonio/quote.hpp"

#include "jsonio/utf8.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace jsonio {
namespace {

// The ASCII bytes that stand for themselves in a literal.
constexpr std::array<bool, 256> plainAscii = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = true;
    for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

inline bool isPlainAscii(unsigned char c) { return plainAscii[c]; }

// Appends the escape of the ASCII byte `c`, which is not plain.
void appendEscape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
    // Runs of bytes that need no escape are copied in one append; texts are
    // mostly such runs, and list answers quote thousands of them. Plain
    // ASCII and two-byte sequences (Cyrillic) are recognised inline.
    const char* const data = text.data();
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (isPlainAscii(c)) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF && i + 1 < size &&
            (static_cast<unsigned char>(data[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t len = validSequenceLength(text.substr(i));
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
            const bool separator = len == 3 && c == 0xE2 &&
                                   static_cast<unsigned char>(data[i + 1]) == 0x80 &&
                                   (static_cast<unsigned char>(data[i + 2]) & 0xFE) == 0xA8;
            if (len != 0 && !separator) {
                i += len;
                continue;
            }
            out.append(data + run, i - run);
            if (len == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out += (data[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
                i += len;
            }
            run = i;
            continue;
        }
        out.append(data + run, i - run);
        appendEscape(out, c);
        run = ++i;
    }
    out.append(data + run, i - run);
    out.push_back('"');
}

}  // namespace jsonio
