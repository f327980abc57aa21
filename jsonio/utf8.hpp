#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 validity, in one place for the JSON writer and reader and the
// workbook: overlong forms, surrogates and code points above U+10FFFF are
// invalid.
namespace jsonio {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when the
// first byte does not begin one. `s` must not be empty.
std::size_t validSequenceLength(std::string_view s);

// `text` with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD; returned unchanged (without a copy) when it is valid already.
std::string validUtf8(std::string text);

// The code points of `text`, or nothing when it is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);

}  // namespace jsonio
