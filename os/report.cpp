/*
 * Copies the text and its line feed into one buffer and ignores the write's result.
 */
#include "os/report.hpp"

#include <unistd.h>

#include <string>

namespace os {

void report(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace os
