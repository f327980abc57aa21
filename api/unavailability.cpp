#include "api/unavailability.hpp"

#include "api/json_handler.hpp"

#include "api/json.hpp"
#include "api/resource.hpp"
#include "college/unavailable_periods.hpp"
#include "logging/log.hpp"
#include "model/records.hpp"
#include "schedule/generator.hpp"
#include "storage/operations.hpp"

#include <boost/describe.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace api {
namespace {

constexpr std::string_view PREFIX = "/api/unavailability/teacher/";

// One period as the route answers it.
struct Period {
    std::string Weekday;
    std::uint64_t Period = 0;
};
BOOST_DESCRIBE_STRUCT(Period, (), (Weekday, Period))

// One period as a request names it; a key left out stays empty.
struct PeriodEntry {
    std::optional<std::string> Weekday;
    std::optional<std::uint64_t> Period;
};
BOOST_DESCRIBE_STRUCT(PeriodEntry, (), (Weekday, Period))

using college::DayPeriod;

void answer(http::Response& response, unsigned status, std::string_view error) {
    response.status = status;
    response.body = json::errorText(error);
}

// The periods of the body, each once, in day and period order; none with
// `error` set when the body is not an array of valid periods.
std::optional<std::set<DayPeriod>> readPeriods(std::string_view body, std::string& error) {
    std::vector<PeriodEntry> entries;
    std::string reason;
    if (!jsonio::read(body, entries, jsonio::requestBody, reason)) {
        error = "the body must be a JSON array of {\"Weekday\", \"Period\"}: " + reason;
        return std::nullopt;
    }
    // The reader takes null for an empty list; here only [] clears a
    // teacher's periods.
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || body[first] != '[') {
        error = "the body must be a JSON array of {\"Weekday\", \"Period\"}: null is no array ([] clears the list)";
        return std::nullopt;
    }
    std::set<DayPeriod> periods;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string entry = "entry " + std::to_string(i + 1) + ": ";
        const PeriodEntry& e = entries[i];
        if (!e.Weekday || !e.Period) {
            error = entry + (e.Weekday ? "Period" : "Weekday") + " is missing";
            return std::nullopt;
        }
        const std::optional<schedule::DayType> day = schedule::weekdayNamed(*e.Weekday);
        if (!day) {
            error = entry + "Weekday must be one of monday, tuesday, wednesday, thursday, friday, saturday, not " +
                    jsonio::quoted(*e.Weekday);
            return std::nullopt;
        }
        if (*e.Period >= schedule::NUM_TABLES) {
            error = entry + "Period must be 0 to " + std::to_string(schedule::NUM_TABLES - 1) + ", not " +
                    std::to_string(*e.Period);
            return std::nullopt;
        }
        periods.emplace(*day, *e.Period);
    }
    return periods;
}

// The answer of a use case: the periods as a list, or the outcome's failure.
void answerPeriods(http::Response& response, const college::PeriodsOutcome& out, std::uint64_t teacher, bool put) {
    using Kind = college::PeriodsOutcome::Kind;
    switch (out.kind) {
        case Kind::noTable: return answer(response, 500, json::missingTableMessage(Unavailableperiod::table));
        case Kind::noTeacher: return answer(response, 404, "no teacher " + std::to_string(teacher));
        case Kind::failed:
            if (resource::answeredUnavailable(out.status, response)) return;
            return answer(response, 500, out.what);
        case Kind::done: break;
    }
    if (put) {
        response.write("{\"Result\":\"saved unavailable periods\",\"Periods\":" + std::to_string(out.periods.size()) +
                       "}\n");
        return;
    }
    std::vector<Period> list;
    for (const auto& [day, period] : out.periods) list.push_back({std::string(schedule::weekdayName(day)), period});
    std::string body;
    jsonio::appendCompact(body, list);
    body += '\n';
    response.write(body);
}

void periodsOfPath(const http::Request& request, http::Response& response) {
    std::string_view rest = request.path;
    if (!rest.starts_with(PREFIX)) return answer(response, 404, "unknown path: " + request.path);
    rest.remove_prefix(PREFIX.size());
    std::int64_t id = 0;
    std::string parseError;
    if (!resource::parseId(rest, id, parseError) || id <= 0) {
        return answer(response, 400, "the teacher must be named by a positive number, not " + jsonio::quoted(rest));
    }
    const bool isGet = request.method == "GET";
    if (!isGet && request.method != "PUT") return answer(response, 405, resource::notSupported);

    // The body is read before anything else, so that bad input is answered
    // whatever the database holds.
    std::optional<std::set<DayPeriod>> periods;
    if (!isGet) {
        std::string error;
        periods = readPeriods(request.body, error);
        if (!periods) return answer(response, 400, error);
    }

    const auto teacher = static_cast<std::uint64_t>(id);
    storage::Database& db = resource::database();
    answerPeriods(response,
                  isGet ? college::teacherPeriods(db, teacher) : college::replaceTeacherPeriods(db, teacher, *periods),
                  teacher, !isGet);
}

}  // namespace

// The path names the teacher before the method is looked at.
void UnavailabilityRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler(periodsOfPath);
    handler(request, response);
}

}  // namespace api
