#pragma once

#include <string_view>

#include "http/message.hpp"

// The console and log-file lines of requests and errors. Each call gives
// one whole line to standard output (and, where named, one whole line to its
// log file); lines are written whole, several in one write at most, and in
// the order of the calls, so lines of concurrent requests never interleave.
// On a fiber of a serving thread the lines of one turn of its event loop
// are written together at the end of the turn, before any answer the turn's
// requests send; elsewhere each call writes at once. None of them fails
// towards its caller: trouble with a file is reported on the console only.
// Text a client chose (the path, an error that quotes the body) is written
// through `printable`, so one call gives exactly one line.
namespace logging {

// The log files, below the working directory; each line is appended to the
// file that its path names at that moment.
inline constexpr const char* apiLogFile = "log/Requests_API.log";
inline constexpr const char* urlLogFile = "log/Requests_URL.log";
inline constexpr const char* errorLogFile = "log/error.log";

// Creates the three log files, or empties them (mode 0666 before the umask),
// and names each on the console; false, said on the console, at the first
// that cannot be created.
bool createLogFiles();

// Page request line on the console and in log/Requests_URL.log.
void showRequest(const http::Request& request);
// API request line on the console and in log/Requests_API.log.
void showAPIRequest(const http::Request& request);
// Error line on the console and in log/error.log; `error` is the error's text.
void showError(const http::Request& request, std::string_view error);
// Writes the lines still gathered for the end of a turn (also done at exit).
void flush();
// "[HH:MM]  message" on the console.
void PrintConsole(std::string_view message);
// "[HH:MM] Error:text" on the console.
void printError(std::string_view error);
// `text` alone as one console line.
void printLine(std::string_view text);

}  // namespace logging
