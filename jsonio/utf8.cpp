/*
 * Checks UTF-8 by lead byte and the range each following byte may take. Repair and decoding both
 * advance by the length this check returns, so they agree on what is valid. On a zero length,
 * repair substitutes a character and decoding gives up.
 */
#include "jsonio/utf8.hpp"

#include <cstdint>

namespace jsonio {

std::size_t validSequenceLength(std::string_view s) {
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    // An index past the end counts as a mismatch, so a sequence cut short by the end of the text
    // yields 0.
    auto cont = [&](std::size_t i, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) {
        if (i >= s.size()) return false;
        const auto b = static_cast<std::uint8_t>(s[i]);
        return b >= lo && b <= hi;
    };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
    // Must precede the general E1 to EF test, which would accept ED A0 80, the surrogate U+D800.
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

std::string validUtf8(std::string text) {
    std::size_t i = 0;
    std::size_t length = 0;
    while (i < text.size() && (length = validSequenceLength(std::string_view(text).substr(i))) != 0)
        i += length;
    if (i == text.size()) return text;
    std::string out(text, 0, i);
    while (i < text.size()) {
        length = validSequenceLength(std::string_view(text).substr(i));
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only: E2 82 41 becomes two U+FFFD, then A.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    // The lead byte's payload bits, by sequence length.
    static constexpr unsigned leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = validSequenceLength(text.substr(i));
        if (length == 0) return std::nullopt;
        // E2 82 AC: E2 leaves 2, 82 makes it 0x82, AC makes it U+20AC.
        auto point = static_cast<char32_t>(static_cast<unsigned char>(text[i]) & leadMask[length]);
        for (std::size_t k = 1; k < length; ++k)
            point = (point << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        out.push_back(point);
        i += length;
    }
    return out;
}

}  // namespace jsonio
