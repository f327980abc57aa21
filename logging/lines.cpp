#include "logging/lines.hpp"

#include "jsonio/utf8.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace logging {

std::tm now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string shortTime(const std::tm& time) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", time.tm_hour % 24, time.tm_min % 60);
    return buf;
}

std::string clockTime(const std::tm& time) {
    const int hour = time.tm_hour % 24;
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char buf[12];
    std::snprintf(buf, sizeof buf, "%d:%02d%s", hour12, time.tm_min % 60, hour < 12 ? "AM" : "PM");
    return buf;
}

std::string join(std::initializer_list<std::string_view> operands) {
    std::string line;
    bool first = true;
    for (const auto operand : operands) {
        if (!first) line.push_back(' ');
        line.append(operand);
        first = false;
    }
    line.push_back('\n');
    return line;
}

void writeConsole(std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

AppendResult appendToFile(const char* path, std::string_view line) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return AppendResult::openFailed;
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(line.size()) ? AppendResult::ok : AppendResult::writeFailed;
}

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned value) {
        out += "\\x";
        out.push_back(hex[(value >> 4) & 0xF]);
        out.push_back(hex[value & 0xF]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape(byte);
            } else {
                out.push_back(static_cast<char>(byte));
            }
            ++i;
            continue;
        }
        const std::size_t length = jsonio::validSequenceLength(text.substr(i));
        if (length == 0) {
            escape(byte);
            ++i;
            continue;
        }
        // The two-byte sequences C2 80 to C2 9F are the C1 control characters.
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escape(static_cast<unsigned char>(text[i + 1]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

void printStamped(const std::tm& time, std::string_view text) {
    writeConsole(join({"[", shortTime(time), "]", text}));
}

}  // namespace logging
