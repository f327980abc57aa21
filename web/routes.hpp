#pragma once

#include <vector>

#include "http/mux.hpp"
#include "web/config.hpp"

namespace web {

// Every route of the server in registration order, each one record: its
// pattern, handler, where it runs, whether it may write and whether a read
// of it answers a whole table. With writes protected, the routes that may
// write ask for a token. The first (the static files) is registered before
// the log files are created, the rest after.
std::vector<http::Route> routeTable(const Settings& settings);

}  // namespace web
