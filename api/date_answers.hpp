#pragma once

// The answers of the timetable by date's routes: a use case's outcome
// (college::DateOutcome) into HTTP in one place, and the small parsing the
// routes share (a number in the path, a date in the query).

#include "college/date_outcome.hpp"
#include "api/json.hpp"
#include "college/term_calendar.hpp"
#include "http/message.hpp"
#include "jsonio/writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace api::dated {

using json::answerJson;

// 400 {"Error", "Field"}.
void answerBad(http::Response& response, std::string_view field, std::string_view message);

// A failed outcome: 400 or 422 {"Error","Field"}, 404 {"Error"}, 409
// {"Error","Conflict","Conflicts","Version"}, 503 unreachable, 500 naming a
// missing table (or saying `what`).
void answerFailed(http::Response& response, const college::DateOutcome& out, std::string_view what);

// {"Result", "ID"}: the answer of a write of one record.
void answerResult(http::Response& response, unsigned status, std::string_view result, std::uint64_t id);

// The number the path names after `prefix` (the whole rest), or none.
std::optional<std::uint64_t> idAfter(std::string_view path, std::string_view prefix);

// The date of the query parameter `name`: none when it is absent; false
// (after answering 400 naming it) when it is no date.
bool queryDate(const http::Request& request, const char* name, std::optional<college::Date>& date,
               http::Response& response);

// ?check=1: the write is only checked.
bool checkOnly(const http::Request& request);

}  // namespace api::dated
