#include "jsonio/quote.hpp"

#include "jsonio/utf8.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

constexpr std::uint64_t eachByte(unsigned char c) { return 0x0101010101010101ULL * c; }

// Whether some byte of `word` is zero (exact for the word as a whole).
constexpr bool hasZeroByte(std::uint64_t word) {
    return ((word - eachByte(0x01)) & ~word & eachByte(0x80)) != 0;
}

// Whether all eight bytes of `word` stand for themselves: ASCII from 0x20
// on, and none of " \ < > &.
constexpr bool allPlainAscii(std::uint64_t word) {
    if ((word & eachByte(0x80)) != 0) return false;
    if (((word - eachByte(0x20)) & eachByte(0x80)) != 0) return false;  // a control character
    return !hasZeroByte(word ^ eachByte('"')) && !hasZeroByte(word ^ eachByte('\\')) &&
           !hasZeroByte(word ^ eachByte('<')) && !hasZeroByte(word ^ eachByte('>')) &&
           !hasZeroByte(word ^ eachByte('&'));
}

// Whether the eight bytes of `word` (first byte lowest) are four valid
// two-byte sequences: a lead byte C2..DF, then a continuation byte 80..BF.
constexpr bool allTwoByteSequences(std::uint64_t word) {
    if ((word & 0xC0E0C0E0C0E0C0E0ULL) != 0x80C080C080C080C0ULL) return false;
    // A lead byte of C0 or C1 (an overlong form) has none of the bits 1E.
    return (((word & 0x001E001E001E001EULL) + 0x007F007F007F007FULL) & 0x0080008000800080ULL) ==
           0x0080008000800080ULL;
}

// The next eight bytes at `at`, the first one lowest.
static_assert(std::endian::native == std::endian::little, "words are read as little-endian");
inline std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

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
    // ASCII and two-byte sequences (Cyrillic) are recognised inline, eight
    // bytes at a time where they fill a whole word.
    const char* const data = text.data();
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            const std::uint64_t word = wordAt(data + i);
            if (allTwoByteSequences(word) || allPlainAscii(word)) {
                i += 8;
                continue;
            }
        }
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
