#pragma once

#include <string>
#include <vector>

#include "http/message.hpp"
#include "web/config.hpp"

namespace web {

struct Route {
    std::string pattern;
    http::Handler handler;
};

// Every route of the server in registration order. The first (the static
// files) is registered before the log files are created, the rest after.
std::vector<Route> routeTable(const Settings& settings);

}  // namespace web
