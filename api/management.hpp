#pragma once

#include <string_view>

#include "http/message.hpp"

// Console and log-file lines of the resources. Each call writes one whole
// line to standard output (and, where named, one whole line to its log file)
// in a single write, so lines of concurrent requests never interleave. None
// of them fails towards its caller: trouble with a file is reported on the
// console only.
namespace api {

// API request line on the console and in log/Requests_API.log.
void showAPIRequest(const http::Request& request);
// Error line on the console and in log/error.log; `error` is the error's text.
void showError(const http::Request& request, std::string_view error);
// "[HH:MM]  message" on the console.
void PrintConsole(std::string_view message);
// "[HH:MM] Error:text" on the console.
void printError(std::string_view error);

}  // namespace api
