// The file helpers of the generator.

#include "schedule/localdata.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace schedule {

// The text is read straight into the result, at most BUFFER bytes per read.
// A regular file's size (one byte more, so that the end is seen without
// growing) sizes the text; a file that grows meanwhile, or one of unknown
// size, makes it grow by doubling.
std::string readFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    constexpr std::size_t smallest = 4096;
    std::size_t expected = smallest;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        expected = static_cast<std::size_t>(status.st_size) + 1;
    }
    std::string text;
    std::size_t used = 0;
    text.resize(std::min(expected, BUFFER));
    for (;;) {
        if (used == text.size()) {
            const std::size_t more = expected > used ? expected - used : std::max(used, smallest);
            text.resize(used + std::min(more, BUFFER));
        }
        const ssize_t n = ::read(fd, text.data() + used, std::min(text.size() - used, BUFFER));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

std::optional<std::string> writeFile(const std::string& fileName, std::string_view text) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "open " + fileName + ": " + std::strerror(errno);
    // A failed write is not reported; only creating the file is.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace schedule
