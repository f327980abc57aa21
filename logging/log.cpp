#include "logging/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "color/color.hpp"
#include "logging/lines.hpp"

namespace logging {

using namespace std::string_view_literals;

namespace {

// Appends `line` to the log file `path`; when that fails, says so on the
// console as `which` names the file ("API", "URL").
void appendRequestLine(const std::tm& time, const char* path, std::string_view which,
                       const std::string& line) {
    switch (appendToFile(path, line)) {
        case AppendResult::ok: break;
        case AppendResult::openFailed:
            printStamped(time, "Error writing to " + std::string(which) + " log file");
            printStamped(time, "Error writing to log file");
            break;
        case AppendResult::writeFailed: printStamped(time, "Error writing to log file"); break;
    }
}

// Creates `path` or empties it; later lines open it again for appending.
bool createLogFile(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

bool createLogFiles() {
    struct LogFile {
        const char* path;
        std::string_view name;      // as the confirmation names it
        std::string_view failure;   // the line when it cannot be created
    };
    static constexpr LogFile files[] = {{apiLogFile, "API", "api log file not created"},
                                        {urlLogFile, "URL", "url log file not created"},
                                        {errorLogFile, "Error", "Error log file not created"}};
    std::optional<std::tm> time;
    for (const LogFile& file : files) {
        if (!createLogFile(file.path)) {
            writeConsole(join({file.failure}));
            return false;
        }
        if (!time) time = now();
        printStamped(*time, std::string(file.name) + " log file can be found at " + file.path);
    }
    return true;
}

void showRequest(const http::Request& request) {
    const std::tm time = now();
    const std::string stamp = shortTime(time);
    const std::string path = printable(request.path);
    writeConsole(join({"[", stamp, "]", color::Blue, "Request", color::Reset, "from",
                       request.remoteAddress, " to ", path}));
    appendRequestLine(time, urlLogFile, "URL",
                      "[" + stamp + "] Request from " + request.remoteAddress + " to " + path + "\n");
}

// Every API request writes two lines: they are built in buffers that each
// thread keeps (a fiber does not wait while it logs), given back when a long
// path made them large.
void showAPIRequest(const http::Request& request) {
    struct Buffers {
        std::string method, path, stamp, console, file;
    };
    thread_local Buffers buffers;
    auto& [method, path, stamp, console, file] = buffers;
    const std::tm time = now();
    method.clear();
    appendPrintable(method, request.method);
    path.clear();
    appendPrintable(path, request.path);
    stamp.clear();
    appendShortTime(stamp, time);
    joinInto(console, {"[", stamp, "] ", color::Green, method, color::Reset, " request from ",
                       request.remoteAddress, " to ", path});
    writeConsole(console);
    file.assign("[");
    appendClockTime(file, time);
    file.append("] "sv).append(method).append(" request from "sv).append(request.remoteAddress);
    file.append(" to "sv).append(path).push_back('\n');
    appendRequestLine(time, apiLogFile, "API", file);
    constexpr std::size_t kept = 16 * 1024;
    if (console.capacity() > kept) {
        // Swapped with empty ones, so that the large buffers are freed
        // (assigning empty strings would keep them).
        Buffers empty;
        std::swap(buffers, empty);
    }
}

void showError(const http::Request& /*request*/, std::string_view error) {
    const std::tm time = now();
    const std::string text = printable(error);
    const std::string consoleLine =
        join({"[", shortTime(time), "] ", color::Red, "Error:", color::Reset, text});
    writeConsole(consoleLine);
    const std::string fileLine = "[" + shortTime(time) + "] Error:" + text + "\n";
    if (appendToFile(errorLogFile, fileLine) != AppendResult::ok) writeConsole(consoleLine);
}

void PrintConsole(std::string_view message) {
    writeConsole(join({"[", shortTime(now()), "] ", printable(message)}));
}

void printError(std::string_view error) {
    writeConsole(join({"[" + shortTime(now()) + "] Error:" + printable(error)}));
}

void printLine(std::string_view text) { writeConsole(join({printable(text)})); }

}  // namespace logging
