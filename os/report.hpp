#pragma once

#include <string_view>

namespace os {

// Writes `line` and a line feed to standard error in one write, so that the
// reports of concurrent requests never interleave. For failures that have no
// log to go to (the server's own, and everything before start-up names one).
void report(std::string_view line);

}  // namespace os
