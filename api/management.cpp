/*
 * Builds log lines and hands each over as one string, to the console first and, for requests and
 * errors, then to a file whose path is relative to the working directory. Trouble with a file ends
 * in console lines, never in a result for the caller.
 */
#include "api/management.hpp"

#include "api/logline.hpp"
#include "color/color.hpp"

namespace api {

using namespace logline;

void showAPIRequest(const http::Request& request) {
    // The time is taken once, so the console line, the file line and a trouble report agree.
    const std::tm time = now();
    writeConsole(join({"[", shortTime(time), "] ", color::Green, request.method, color::Reset,
                       " request from ", request.remoteAddress, " to ", request.path}));
    const std::string fileLine = "[" + clockTime(time) + "] " + request.method + " request from " +
                                 request.remoteAddress + " to " + request.path + "\n";
    switch (appendToFile("./log/Requests_API.log", fileLine)) {
        case AppendResult::ok: break;
        // A failed open prints two lines, a failed write only the second of them.
        case AppendResult::openFailed:
            printStamped(time, "Error writing to API log file");
            printStamped(time, "Error writing to log file");
            break;
        case AppendResult::writeFailed: printStamped(time, "Error writing to log file"); break;
    }
}

void showError(const http::Request& /*request*/, std::string_view error) {
    const std::tm time = now();
    const std::string consoleLine =
        join({"[", shortTime(time), "] ", color::Red, "Error:", color::Reset, error});
    writeConsole(consoleLine);
    std::string fileLine = "[" + shortTime(time) + "] Error:";
    fileLine.append(error);
    fileLine.push_back('\n');
    // Any result but ok prints the same error line again.
    if (appendToFile("./log/error.log", fileLine) != AppendResult::ok) writeConsole(consoleLine);
}

void PrintConsole(std::string_view message) {
    writeConsole(join({"[", shortTime(now()), "] ", message}));
}

void printError(std::string_view error) {
    std::string line = "[" + shortTime(now()) + "] Error:";
    line.append(error);
    writeConsole(join({line}));
}

}  // namespace api
