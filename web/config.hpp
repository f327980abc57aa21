#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "api/generation.hpp"
#include "http/server.hpp"
#include "schedule/rules.hpp"

#include <boost/json/value.hpp>

namespace web {

struct Settings {
    // Data source name user:password@tcp(host:port)/dbname?params or
    // user:password@unix(/socket)/dbname; empty when not set.
    std::string database;
    // Absolute URL of the task board that /wekan redirects to; empty when not set.
    std::string taskboard;
    std::string listen = ":80";
    // Requests that may create or change rows need a valid access token.
    bool protectWrites = false;
    // Time-outs and the body budget of the HTTP server.
    http::Limits limits;
    // Where generation takes its inputs: "files" (input/, the default) or
    // "database" (every instance of a cluster alike).
    api::GeneratorInputs generatorInputs = api::GeneratorInputs::files;
    // How long the week route's completion search may run by default.
    std::chrono::milliseconds completionBudget{2000};
    // The college's week shape ("week_shape"); none: the fixed day.
    std::optional<schedule::WeekShape> weekShape;
    // Why the week shape cannot work; start-up stops with it when not empty.
    std::string weekShapeError;
};

// Reads a "week_shape" setting: {"days": {"monday": [0, 1, 2], ...},
// "daily_limit": 4}. Each named day (monday to saturday) lists the periods
// (0 to 10) that may hold a lesson; a day not named has no lessons; the
// daily limit (lessons of a group, or of each half, a day) is 3 when not
// given. A shape that cannot work (no day with a period, a limit below 1,
// a period outside 0 to 10, an unknown day or key) gives no shape and sets
// `error` to a sentence that says why.
std::optional<schedule::WeekShape> parseWeekShape(const boost::json::value& value, std::string& error);

// Reads "settings.json" of the working directory ("database", "taskboard",
// "listen", "protect_writes", "generator_inputs"; optionally
// "completion_budget_ms" (milliseconds), "week_shape" (parseWeekShape; a
// shape that cannot work is not reported here but kept in weekShapeError),
// "header_timeout", "body_timeout", "idle_timeout" and "write_timeout" in
// seconds and "body_budget" in bytes), then lets TIMETABLE_DATABASE,
// TIMETABLE_TASKBOARD, TIMETABLE_LISTEN, TIMETABLE_PROTECT_WRITES ("1" or
// "true" on, "0" or "false" off) and TIMETABLE_GENERATOR_INPUTS ("files" or
// "database") override it. Each missing or malformed setting is
// reported as one bare console line that names the setting but never shows
// the database source (it holds a password); the setting is then left empty
// (":80" for the listen address) and start-up goes on.
Settings loadSettings();

// Whether `listen` is ":port", "host:port" or "[v6address]:port" with a
// port from 0 to 65535.
bool isListenAddress(std::string_view listen);

}  // namespace web
