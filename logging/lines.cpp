#include "logging/lines.hpp"

#include "jsonio/utf8.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

namespace logging {

using namespace std::string_view_literals;

std::tm now() {
    // Converted once a second per thread: every request line asks.
    thread_local std::time_t converted = -1;
    thread_local std::tm local{};
    const std::time_t t = std::time(nullptr);
    if (t != converted) {
        localtime_r(&t, &local);
        converted = t;
    }
    return local;
}

namespace {

void appendTwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

void appendShortTime(std::string& out, const std::tm& time) {
    appendTwoDigits(out, time.tm_hour % 24);
    out.push_back(':');
    appendTwoDigits(out, time.tm_min % 60);
}

void appendClockTime(std::string& out, const std::tm& time) {
    const int hour = time.tm_hour % 24;
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    if (hour12 >= 10) out.push_back('1');
    out.push_back(static_cast<char>('0' + hour12 % 10));
    out.push_back(':');
    appendTwoDigits(out, time.tm_min % 60);
    out.append(hour < 12 ? "AM" : "PM");
}

std::string shortTime(const std::tm& time) {
    std::string text;
    appendShortTime(text, time);
    return text;
}

void joinInto(std::string& line, std::initializer_list<std::string_view> operands) {
    line.clear();
    bool first = true;
    for (const auto operand : operands) {
        if (!first) line.push_back(' ');
        line.append(operand);
        first = false;
    }
    line.push_back('\n');
}

std::string join(std::initializer_list<std::string_view> operands) {
    std::string line;
    joinInto(line, operands);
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

namespace {

// A log file appended to as if it were opened for every line: each line
// goes to the file the path names at that moment, in one write, and a path
// that names no file is refused, never created. The descriptor is kept
// between lines and dropped as soon as inotify reports any change to what
// the path names: the file deleted, moved or replaced, its attributes
// changed, or the same for its directory. A line then costs one write and
// one read of the (usually empty) event queue instead of an open and a
// close.
class AppendFile {
public:
    explicit AppendFile(std::string path) : path_(std::move(path)) {
        const std::size_t slash = path_.rfind('/');
        directory_ = slash == std::string::npos ? "." : path_.substr(0, slash);
        name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    }

    AppendResult append(std::string_view text, std::size_t& written) {
        std::lock_guard lock(mutex_);
        written = 0;
        if (fd_ >= 0 && changed()) drop();
        if (fd_ < 0 && !open()) return AppendResult::openFailed;
        ssize_t n;
        do {
            n = ::write(fd_, text.data(), text.size());
        } while (n < 0 && errno == EINTR);
        if (n > 0) written = static_cast<std::size_t>(n);
        return n == static_cast<ssize_t>(text.size()) ? AppendResult::ok : AppendResult::writeFailed;
    }

private:
    // Watches first, then opens, so that no change after the open goes
    // unseen. Without inotify every line opens the file afresh.
    bool open() {
        events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events_ >= 0) {
            constexpr std::uint32_t self = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
            const bool watched =
                ::inotify_add_watch(events_, directory_.c_str(),
                                    self | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) >= 0 &&
                ::inotify_add_watch(events_, path_.c_str(), self) >= 0;
            if (!watched) {
                ::close(events_);
                events_ = -1;
            }
        }
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) {
            drop();
            return false;
        }
        return true;
    }

    // Whether anything happened to the file or its directory since the
    // last line; events about other files of the directory do not count.
    bool changed() {
        if (events_ < 0) return true;
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(events_, buffer, sizeof buffer);
            if (n <= 0) return any || (n < 0 && errno != EAGAIN && errno != EINTR);
            for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len == 0 || name_ == event->name) any = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void drop() {
        if (fd_ >= 0) ::close(fd_);
        if (events_ >= 0) ::close(events_);
        fd_ = -1;
        events_ = -1;
    }

    std::mutex mutex_;
    std::string path_;
    std::string directory_;
    std::string name_;
    int fd_ = -1;
    int events_ = -1;
};

}  // namespace

AppendResult appendToFile(const char* path, std::string_view text, std::size_t& written) {
    // The log files are few and named by constants; each keeps its state
    // for the life of the process, and past it: lines still gathered are
    // written at exit.
    static auto& mutex = *new std::mutex;
    static auto& files = *new std::map<std::string, AppendFile, std::less<>>;
    AppendFile* file;
    {
        std::lock_guard lock(mutex);
        auto found = files.find(std::string_view(path));
        if (found == files.end()) found = files.try_emplace(path, path).first;
        file = &found->second;
    }
    return file->append(text, written);
}

AppendResult appendToFile(const char* path, std::string_view line) {
    std::size_t written = 0;
    return appendToFile(path, line, written);
}

void appendPrintable(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size());
    const auto escape = [&](unsigned value) {
        out += "\\x";
        out.push_back(hex[(value >> 4) & 0xF]);
        out.push_back(hex[value & 0xF]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of plain printable ASCII, the usual whole text, in one append.
        std::size_t plain = i;
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 &&
               static_cast<unsigned char>(text[plain]) < 0x7F)
            ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            escape(byte);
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
}

std::string printable(std::string_view text) {
    std::string out;
    appendPrintable(out, text);
    return out;
}

void appendStamped(std::string& out, const std::tm& time, std::string_view text) {
    out.append("[ "sv);
    appendShortTime(out, time);
    out.append(" ] "sv).append(text).push_back('\n');
}

void printStamped(const std::tm& time, std::string_view text) {
    std::string line;
    appendStamped(line, time, text);
    writeConsole(line);
}

}  // namespace logging
