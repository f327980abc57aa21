// The generator's input-file readers on arbitrary file contents: a map or
// none, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "schedule/generator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The readers take a file name: the bytes go to a file in memory.
    const int fd = ::memfd_create("input", 0);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static_cast<void>(schedule::ReadGroups(path));
    static_cast<void>(schedule::ReadTeachers(path));
    ::close(fd);
    return 0;
}
