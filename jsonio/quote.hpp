#pragma once

#include <string>
#include <string_view>

namespace jsonio {

// Appends `text` to `out` as a JSON string literal, quotes included.
// Escapes: " and \ with a backslash; \n, \r, \t; other control characters
// below 0x20 as \u00xx (lower-case hex); <, > and & as \u003c, \u003e,
// \u0026; U+2028 and U+2029 as \u2028, \u2029. Every byte that does not
// start a valid UTF-8 sequence becomes \ufffd; all else is copied as is.
void appendQuoted(std::string& out, std::string_view text);

inline std::string quoted(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

}  // namespace jsonio
