#pragma once

#include <optional>
#include <string>

namespace os {

// Why a whole file could not be read: it did not open, or a read failed
// after it did; `message` is "open PATH: reason" or "read PATH: reason".
struct ReadFailure {
    bool opened = false;
    std::string message;
};

// The whole file as bytes, or nothing (and, when asked, why). The text is
// read straight into the result: a regular file's size (one byte more, so
// that the end is seen without growing) sizes it; a file that grows
// meanwhile, or one of unknown size, makes it grow by doubling.
std::optional<std::string> readFile(const std::string& path, ReadFailure* failure = nullptr);

}  // namespace os
