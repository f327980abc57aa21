#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jsonio {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when the
// first byte does not begin one (overlong forms, surrogates and code points
// above U+10FFFF are invalid). `s` must not be empty.
std::size_t validSequenceLength(std::string_view s);

// `text` with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD; returned unchanged (without a copy) when it is valid already.
std::string validUtf8(std::string text);

}  // namespace jsonio
