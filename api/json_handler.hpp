#pragma once

// The one way to write a JSON route: the request is logged once
// (logging::showAPIRequest) and the answer is JSON. The declared resources
// and lookups are built on it (resource::jsonRoute); the other routes
// (the stored timetable, the unavailable periods) use it directly and keep
// only their own parsing and answering.

#include <functional>
#include <string_view>

#include "http/message.hpp"

namespace api {

using JsonAnswer = std::function<void(const http::Request&, http::Response&)>;

// A handler that logs the request, sets the JSON content type and runs
// `answer`. With a `method`, any other method is answered 405
// {"Error":"This method is not supported"} instead (a route given HEAD as
// GET, http::Head::asGet, sees a HEAD as that GET).
http::Handler jsonHandler(JsonAnswer answer);
http::Handler jsonHandler(std::string_view method, JsonAnswer answer);

}  // namespace api
