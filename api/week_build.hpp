#pragma once

// The week of /api/schedule/week as the routes that build it share it: the
// request's query and the answer, for the route itself and for the jobs
// that build a week in the background (api/week_jobs.hpp).

#include "http/message.hpp"
#include "schedule/completion.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace api {

// What a request for a week asks: the seed, whether to complete the greedy
// week and for how long to search.
struct WeekRequest {
    std::uint64_t seed = 0;
    bool complete = true;
    std::chrono::milliseconds budget{0};
};

// The request's ?seed=, ?complete= and ?budget_ms= (a seed drawn when there
// is none, the start-up budget by default), or nothing with the message of
// a 400 answer in `error`.
std::optional<WeekRequest> readWeekRequest(const http::Request& request, std::string& error);

// Builds the week `asked` from the database and writes the answer of
// GET /api/schedule/week into `response` (200 with the week; 503 or 500
// with the error envelope when the database cannot give its tables). The
// completion search reports to `watch` and stops when it is cancelled (see
// schedule::SearchWatch); the week then holds what the search had found.
// No content type is set.
void answerWeek(const WeekRequest& asked, http::Response& response, schedule::SearchWatch* watch = nullptr);

}  // namespace api
