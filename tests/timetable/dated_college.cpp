/*
 * Adds a hand-written weekly pattern and a term to the small college, and gives tests short ways
 * to call routes and read their answers. SetUp writes every lesson straight into the tables that
 * describe it, so they have to agree with each other, and then creates the term through its route.
 * The helpers build on one another: call runs a route, parsed turns its answer into JSON, and
 * versionOf uses both to fetch the number a change of that date has to carry.
 */
#include "tests/timetable/dated_college.hpp"

#include "api/date_routes.hpp"

#include <set>
#include <tuple>

namespace college {

namespace {

// One lesson of the pattern. An empty half means the whole group; `even` tells the weeks it is
// held in; the period counts from 0.
struct Seed {
    std::uint64_t slot;
    std::uint64_t group;
    std::uint64_t weekday;
    std::uint64_t period;
    bool even;
    const char* half;
    std::uint64_t subject;
    std::uint64_t teacher;
    std::uint64_t room;
};

// The slot numbers are chosen by hand because tests name lessons by them in requests and expected
// answers.
const Seed seeds[] = {
    {10, 2, 2, 0, false, "", 1, 1, 1}, {20, 1, 2, 0, false, "A", 2, 2, 3}, {11, 2, 2, 1, false, "", 3, 3, 2},
    {21, 1, 2, 1, false, "", 4, 5, 5}, {30, 3, 2, 1, false, "", 5, 6, 6},  {12, 2, 2, 2, false, "", 4, 4, 4},
    {22, 1, 2, 2, false, "", 1, 1, 1}, {31, 3, 2, 2, false, "", 3, 3, 2},  {40, 2, 2, 3, true, "", 1, 1, 1},
    {50, 2, 3, 0, false, "", 3, 3, 2},
};

}  // namespace

void DatedTest::SetUp() {
    // Has to come first: it empties the schedule tables the seeds go into and inserts the groups,
    // subjects, teachers and rooms they refer to.
    CollegeTest::SetUp();
    truncate({"term", "term_day_off", "absence", "day_change", "day_version", "unavailableperiod"});
    std::map<std::tuple<std::uint64_t, std::uint64_t, bool>, std::uint64_t> headers;
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool>> rooms;
    for (const Seed& s : seeds) {
        // A header is shared by all lessons of one group, weekday and parity. The new number is
        // worked out before the insertion, so slot 10 gets header 1 and slot 20 header 2, while
        // slot 11 finds header 1 again and `added` is false.
        auto [header, added] = headers.try_emplace({s.group, s.weekday, s.even}, headers.size() + 1);
        const std::string even = s.even ? "1" : "0";
        if (added) {
            sql("INSERT INTO `schedule` VALUES (" + std::to_string(header->second) + ", 0, " + std::to_string(s.group) +
                ", " + even + ", '" + std::string(weekdayName(s.weekday)) + "')");
        }
        // Weekday, period and parity, in the column order the slot and both busy tables share.
        const std::string place = std::to_string(s.weekday) + ", " + std::to_string(s.period) + ", " + even;
        // This table counts periods from 1, the timetable tables from 0, hence the + 1.
        sql("INSERT INTO `scheduleofgroup` VALUES (" + std::to_string(s.slot) + ", " + std::to_string(s.subject) + ", " +
            std::to_string(s.group) + ", " + std::to_string(header->second) + ", " + std::to_string(s.period + 1) +
            ", " + std::to_string(s.room) + ")");
        sql("INSERT INTO `timetable_slot` VALUES (" + std::to_string(s.slot) + ", " + std::to_string(s.group) + ", " +
            place + ", '" + s.half + "', " + (std::string(s.half).empty() ? "0" : "1") + ", " +
            std::to_string(s.subject) + ", " + std::to_string(s.teacher) + ", " + std::to_string(s.room) + ")");
        // A lesson of the whole group occupies both halves: slot 10 adds two rows, slot 20, held
        // for half A, only one.
        for (const char* half : {"A", "B"}) {
            if (std::string(s.half).empty() || std::string(s.half) == half) {
                sql("INSERT INTO `timetable_group_busy` VALUES (" + std::to_string(s.group) + ", " + place + ", '" +
                    half + "', " + std::to_string(s.slot) + ")");
            }
        }
        // The room's key has no half in it, so two half-group lessons sharing a room at one time
        // may add only one row.
        if (rooms.emplace(s.room, s.weekday, s.period, s.even).second) {
            sql("INSERT INTO `timetable_room_busy` VALUES (" + std::to_string(s.room) + ", " + place + ", " +
                std::to_string(s.group) + ")");
        }
    }
    const auto term = call(api::TermsRoute, "POST", "/api/terms/",
                           R"({"Name":"Весна 2027","FirstDay":"2027-01-11","LastDay":"2027-06-30",)"
                           R"("DaysOff":[{"From":"2027-03-08","To":"2027-03-08","Note":"праздник"}]})");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // term.
    ASSERT_EQ(term.status, 201u) << term.body;
}

testing_support::RouteAnswer DatedTest::call(const http::Handler& route, const char* method, const std::string& path,
                                             std::string body) {
    return testing_support::callRoute(route, method, path, std::move(body));
}

boost::json::value DatedTest::parsed(const testing_support::RouteAnswer& answer) {
    // With an error code the parser reports bad input instead of throwing, and the caller gets
    // null.
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(answer.body, ec);
    return ec ? boost::json::value() : value;
}

std::vector<std::int64_t> DatedTest::ids(const boost::json::value& lessons) {
    std::vector<std::int64_t> found;
    // Anything but a list counts as no lessons, so a comparison fails with a readable difference
    // instead of an exception.
    if (!lessons.is_array()) return found;
    for (const boost::json::value& lesson : lessons.as_array()) found.push_back(lesson.at("ID").as_int64());
    return found;
}

std::uint64_t DatedTest::versionOf(const std::string& date) {
    const boost::json::value day = parsed(call(api::DayChangesRoute, "GET", "/api/timetable/changes?date=" + date));
    // An answer that is no JSON object gives 0, which is also the version of a date without
    // changes.
    return day.is_object() ? static_cast<std::uint64_t>(day.at("Version").as_int64()) : 0;
}

}  // namespace college
