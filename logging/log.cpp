#include "logging/log.hpp"

#include "color/color.hpp"
#include "logging/lines.hpp"

namespace logging {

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

}  // namespace

void showRequest(const http::Request& request) {
    const std::tm time = now();
    const std::string stamp = shortTime(time);
    const std::string path = printable(request.path);
    writeConsole(join({"[", stamp, "]", color::Blue, "Request", color::Reset, "from",
                       request.remoteAddress, " to ", path}));
    appendRequestLine(time, "log/Requests_URL.log", "URL",
                      "[" + stamp + "] Request from " + request.remoteAddress + " to " + path + "\n");
}

void showAPIRequest(const http::Request& request) {
    const std::tm time = now();
    const std::string method = printable(request.method);
    const std::string path = printable(request.path);
    writeConsole(join({"[", shortTime(time), "] ", color::Green, method, color::Reset,
                       " request from ", request.remoteAddress, " to ", path}));
    appendRequestLine(time, "./log/Requests_API.log", "API",
                      "[" + clockTime(time) + "] " + method + " request from " + request.remoteAddress +
                          " to " + path + "\n");
}

void showError(const http::Request& /*request*/, std::string_view error) {
    const std::tm time = now();
    const std::string text = printable(error);
    const std::string consoleLine =
        join({"[", shortTime(time), "] ", color::Red, "Error:", color::Reset, text});
    writeConsole(consoleLine);
    const std::string fileLine = "[" + shortTime(time) + "] Error:" + text + "\n";
    if (appendToFile("./log/error.log", fileLine) != AppendResult::ok) writeConsole(consoleLine);
}

void PrintConsole(std::string_view message) {
    writeConsole(join({"[", shortTime(now()), "] ", printable(message)}));
}

void printError(std::string_view error) {
    writeConsole(join({"[" + shortTime(now()) + "] Error:" + printable(error)}));
}

void printLine(std::string_view text) { writeConsole(join({printable(text)})); }

}  // namespace logging
