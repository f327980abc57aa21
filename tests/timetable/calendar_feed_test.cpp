// The calendar feeds: their answers through the route, and the feed read
// back by a real parser (python3-icalendar, check_calendar.py): one event
// per dated lesson of the term, stable UIDs, cancelled lessons marked,
// lines folded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "api/date_routes.hpp"
#include "college/calendar_feed.hpp"
#include "tests/timetable/dated_college.hpp"

#ifndef CALENDAR_CHECK_SCRIPT
#error "CALENDAR_CHECK_SCRIPT names tests/timetable/check_calendar.py"
#endif

namespace {

using testing_support::RouteAnswer;

class CalendarFeedTest : public college::DatedTest {
protected:
    // What check_calendar.py says of `feed` against the dated lessons of
    // the whole term that `filter` keeps, and its exit status.
    std::pair<int, std::string> parsedByICalendar(const std::string& feed, const college::DatedFilter& filter) {
        const auto dir = std::filesystem::temp_directory_path() / ("calendar-feed-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "feed.ics", std::ios::binary) << feed;
        std::ofstream expected(dir / "expected.txt");
        // The term in spans the views take.
        const auto first = *college::dateNamed("2027-01-11");
        const auto last = *college::dateNamed("2027-06-30");
        for (auto from = first; from <= last; from += std::chrono::days(college::MAX_VIEW_DAYS)) {
            const auto to = std::min(last, from + std::chrono::days(college::MAX_VIEW_DAYS - 1));
            std::vector<college::DatedLesson> lessons;
            EXPECT_TRUE(college::readDatedLessons(*db, from, to, filter, lessons).ok());
            for (const college::DatedLesson& l : lessons) {
                std::string day = l.Date;
                std::erase(day, '-');
                const bool cancelled = l.Change && l.Change->Kind == "cancel";
                expected << "lesson-" << l.ID << "-" << day << "@timetable " << (cancelled ? "CANCELLED" : "CONFIRMED")
                         << "\n";
            }
        }
        expected.close();
        const std::string command = std::string("/usr/bin/python3 ") + CALENDAR_CHECK_SCRIPT + " " +
                                    (dir / "feed.ics").string() + " " + (dir / "expected.txt").string() + " 2>&1";
        std::string said;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
        const int status = pipe == nullptr ? -1 : ::pclose(pipe);
        std::filesystem::remove_all(dir);
        return {status, said};
    }
};

TEST_F(CalendarFeedTest, TheFeedsParseWithOneEventPerDatedLessonAndTheirChanges) {
    // A cancel and a substitute with a long reason, so that lines fold.
    const std::string why(40, 'x');
    ASSERT_EQ(call(api::DayChangesRoute, "POST", "/api/timetable/changes",
                   R"({"Date":"2027-01-12","IDSlot":11,"Kind":"cancel","Note":"больничный, )" + why + R"(","Version":0})")
                  .status,
              200u);
    ASSERT_EQ(call(api::DayChangesRoute, "POST", "/api/timetable/changes",
                   R"({"Date":"2027-01-12","IDSlot":31,"Kind":"substitute","IDTeacher":7,"Version":1})")
                  .status,
              200u);
    // The term has 13 odd weeks and 12 even ones. ПК-21: 3 lessons on odd
    // Tuesdays, 1 on even ones, 1 on odd Wednesdays; Елена: 2 on odd
    // Tuesdays and 1 on odd Wednesdays, less the one Юдина takes over.
    const struct {
        std::string path;
        college::DatedFilter filter;
        const char* events;
    } cases[] = {
        {"/api/calendar/group/2.ics", {college::DatedFilter::By::group, 2}, "64 events\n"},
        {"/api/calendar/teacher/3.ics", {college::DatedFilter::By::teacher, 3}, "38 events\n"},
        {"/api/calendar/teacher/7.ics", {college::DatedFilter::By::teacher, 7}, "1 events\n"},
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = call(api::CalendarFeedRoute, "GET", c.path);
        ASSERT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(answer.contentType, "text/calendar; charset=utf-8");
        const auto [status, said] = parsedByICalendar(answer.body, c.filter);
        EXPECT_EQ(status, 0) << c.path << ": " << said;
        EXPECT_EQ(said, c.events) << c.path;
        // The UIDs stay those of the slot and date when asked again.
        EXPECT_EQ(call(api::CalendarFeedRoute, "GET", c.path).body.find("UID:lesson-11-20270112@timetable") ==
                      std::string::npos,
                  answer.body.find("UID:lesson-11-20270112@timetable") == std::string::npos);
    }
    for (const auto& [path, status] : {std::pair{"/api/calendar/group/x.ics", 400u}, {"/api/calendar/room/1.ics", 404u},
                                       {"/api/calendar/group/2", 404u}}) {
        EXPECT_EQ(call(api::CalendarFeedRoute, "GET", path).status, status) << path;
    }
}

TEST(CalendarFeed, TheCurrentTermIsTheOneHoldingTodayElseTheNextElseTheLast) {
    using college::dateNamed;
    const std::vector<college::TermSpan> terms = {
        {.id = 1, .first = *dateNamed("2026-09-01"), .last = *dateNamed("2026-12-31"), .daysOff = {}},
        {.id = 2, .first = *dateNamed("2027-01-11"), .last = *dateNamed("2027-06-30"), .daysOff = {}},
    };
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"2026-08-01", 1}, {"2026-10-01", 1}, {"2027-01-05", 2}, {"2027-03-01", 2}, {"2027-09-01", 2}};
    for (const auto& [today, term] : cases) EXPECT_EQ(college::currentTerm(terms, *dateNamed(today))->id, term) << today;
    EXPECT_FALSE(college::currentTerm({}, *dateNamed("2027-01-05")));
}

}  // namespace
