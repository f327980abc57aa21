/*
 * Reads a file to its end through POSIX calls, growing one string as needed and trimming it to the
 * bytes received.
 */
#include "os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os {

std::optional<std::string> readFile(const std::string& path, ReadFailure* failure) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (failure) *failure = {false, "open " + path + ": " + std::strerror(errno)};
        return std::nullopt;
    }
    // At most this much is asked of one read.
    constexpr std::size_t mostPerRead = 1024 * 1024;
    constexpr std::size_t smallest = 4096;
    std::size_t expected = smallest;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        expected = static_cast<std::size_t>(status.st_size) + 1;
    }
    std::string text;
    std::size_t used = 0;
    text.resize(std::min(expected, mostPerRead));
    for (;;) {
        if (used == text.size()) {
            // With an unknown size the buffer goes 4096, 8192, 16384 and so on; no step, for a
            // known size either, exceeds 1 MiB.
            const std::size_t more = expected > used ? expected - used : std::max(used, smallest);
            text.resize(used + std::min(more, mostPerRead));
        }
        const ssize_t n = ::read(fd, text.data() + used, std::min(text.size() - used, mostPerRead));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before the close, which may change errno.
            if (failure) *failure = {true, "read " + path + ": " + std::strerror(errno)};
            ::close(fd);
            return std::nullopt;
        }
        // Zero bytes mean the end of the file; a short read before it only goes round the loop
        // again.
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

}  // namespace os
