// The file helpers of the generator.

#include "schedule/localdata.hpp"

#include "os/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace schedule {

std::string readFile(const std::string& fileName) { return os::readFile(fileName).value_or(std::string()); }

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
