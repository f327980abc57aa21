// A college with a week shape of its own: the week route builds its week
// in that shape, publish keeps it and refuses a week outside it, and a hand
// edit may not move a lesson out of it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "api/generation.hpp"
#include "api/timetable_routes.hpp"
#include "college/checker_view.hpp"
#include "college/generator_data.hpp"
#include "jsonio/reader.hpp"
#include "schedule/completion.hpp"
#include "schedule/rules.hpp"
#include "tests/timetable/college.hpp"

namespace {

using college::lessonsOf;
using college::publishBody;
using testing_support::callRoute;
using testing_support::RouteAnswer;

using WeekAnswer = api::GeneratedWeek;

// Monday, Tuesday and Thursday, periods 1 to 4 (Tuesday 2 to 3), at most
// two lessons a day: a day none of the fixed day's weeks has.
schedule::WeekShape shortWeek() {
    schedule::WeekShape shape;
    shape.periods = {0b11110, 0b01100, 0, 0b11110, 0, 0};
    shape.dailyLimit = 2;
    return shape;
}

class WeekShapeTest : public college::CollegeTest {
protected:
    void SetUp() override {
        CollegeTest::SetUp();
        college::useWeekShape(shortWeek());
    }
    void TearDown() override {
        college::useWeekShape(std::nullopt);
        CollegeTest::TearDown();
    }

    WeekAnswer week(const std::string& path) {
        const RouteAnswer answer = callRoute(api::GetWeek, "GET", path);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        WeekAnswer parsed;
        std::string error;
        EXPECT_TRUE(jsonio::read(answer.body, parsed, jsonio::inputFile, error)) << error;
        return parsed;
    }
};

// Every lesson of the week falls in a period the shape holds, and no group
// or half has more than the shape's daily limit on a day.
std::size_t expectInShape(const std::vector<schedule::DayList>& days, const schedule::WeekShape& shape,
                          const std::string& what) {
    std::size_t lessons = 0;
    for (std::size_t d = 0; d < days.size(); ++d) {
        for (const schedule::Schedule& table : days[d].value_or(std::vector<schedule::Schedule>{})) {
            std::array<std::uint64_t, 2> perHalf{};
            for (std::size_t p = 0; p < schedule::NUM_TABLES; ++p) {
                for (std::size_t h = 0; h < 2; ++h) {
                    if (table.Table[p].Subject[h].empty()) continue;
                    ++perHalf[h];
                    EXPECT_TRUE(shape.holds(table.Day, p)) << what << ": " << table.Group << " day " << int(table.Day)
                                                           << " period " << p;
                }
                if (!table.Table[p].Subject[0].empty() || !table.Table[p].Subject[1].empty()) ++lessons;
            }
            for (std::size_t h = 0; h < 2; ++h) {
                EXPECT_LE(perHalf[h], shape.dailyLimit) << what << ": " << table.Group << " day " << int(table.Day);
            }
        }
    }
    return lessons;
}

TEST_F(WeekShapeTest, TheWeekRouteBuildsTheShapeAndPublishKeepsIt) {
    for (const char* query : {"?seed=4&complete=0", "?seed=4", "?seed=9"}) {
        const WeekAnswer answer = week(std::string("/api/schedule/week") + query);
        EXPECT_GT(expectInShape(answer.Days, shortWeek(), query), 6u) << query;
        // Eight periods a week of two lessons a day at most leave lessons
        // out; the reasons name the daily limit, not the fixed day's limit.
        EXPECT_FALSE(answer.Unplaced.empty()) << query;
        for (const schedule::Unplaced& u : answer.Unplaced) {
            EXPECT_EQ(u.Blocker.find("(3 lessons)"), std::string::npos) << query << ": " << u.Blocker;
        }
    }

    const WeekAnswer answer = week("/api/schedule/week?seed=9");
    const RouteAnswer published =
        callRoute(api::PublishWeek, "POST", "/api/schedule/publish", publishBody(answer.Days, "odd"));
    ASSERT_EQ(published.status, 200u) << published.body;

    // The stored week is the shape's week: every group's lessons stay in it.
    std::vector<college::StoredLesson> stored;
    for (int group = 1; group <= 3; ++group) {
        const RouteAnswer view = callRoute(api::TimetableRoute, "GET", "/api/timetable/group/" + std::to_string(group) + "?parity=odd");
        ASSERT_EQ(view.status, 200u) << view.body;
        const auto lessons = lessonsOf(view.body);
        stored.insert(stored.end(), lessons.begin(), lessons.end());
    }
    ASSERT_FALSE(stored.empty());
    for (const college::StoredLesson& l : stored) {
        const std::uint64_t weekday = college::weekdayNumbered(l.Weekday).value_or(0);
        EXPECT_TRUE(shortWeek().holds(static_cast<schedule::DayType>(weekday), l.Period)) << l.Weekday << " " << l.Period;
    }

    // A hand edit may not move a lesson to a period the week does not hold.
    const college::StoredLesson& some = stored.front();
    const std::string move = R"({"ID":)" + std::to_string(some.ID) + R"(,"Weekday":"friday","Period":)" +
                             std::to_string(some.Period) + R"(,"Version":)" + std::to_string(some.Version) + "}";
    const RouteAnswer refused = callRoute(api::MoveLesson, "POST", "/api/timetable/move?check=1", move);
    EXPECT_EQ(refused.status, 409u) << refused.body;
    EXPECT_NE(refused.body.find("a period the week does not hold"), std::string::npos) << refused.body;
}

// A week of the fixed day (the generator's own, Friday and period 0
// included) does not fit the shape: publish refuses it and writes nothing.
TEST_F(WeekShapeTest, PublishRefusesAWeekOutsideTheShape) {
    const auto fixedWeek = generate(11);
    const std::string before = storedTables();
    const RouteAnswer refused = callRoute(api::PublishWeek, "POST", "/api/schedule/publish", publishBody(fixedWeek, "odd"));
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_NE(refused.body.find("a period the week does not hold"), std::string::npos) << refused.body;
    EXPECT_EQ(storedTables(), before);

    // Without the setting the same week is the fixed day's and is published.
    college::useWeekShape(std::nullopt);
    EXPECT_EQ(callRoute(api::PublishWeek, "POST", "/api/schedule/publish", publishBody(fixedWeek, "odd")).status, 200u);
}

}  // namespace

// The pages draw the week from the shape route: the setting's days and
// periods, cut to the bell schedule's rows, and its daily limit.
TEST_F(WeekShapeTest, TheShapeRouteAnswersTheSettingCutToTheBells) {
    sql("DELETE FROM `lesson` WHERE `id` > 4");
    const auto bellRows = [] { return std::size_t{4}; };
    const RouteAnswer answer = callRoute(api::GetWeekShape, "GET", "/api/schedule/shape");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const schedule::WeekShape expected = shortWeek().firstPeriods(bellRows());
    std::string days;
    for (std::size_t d = 0; d < schedule::TEACHING_DAYS; ++d) {
        days += std::string(d ? "," : "") + "{\"Weekday\":\"" +
                std::string(schedule::weekdayName(schedule::teachingDay(d))) + "\",\"Periods\":[";
        bool first = true;
        for (std::size_t p = 0; p < schedule::NUM_TABLES; ++p) {
            if (!expected.holds(d, p)) continue;
            days += (first ? "" : ",") + std::to_string(p);
            first = false;
        }
        days += "]}";
    }
    EXPECT_EQ(answer.body, "{\"Days\":[" + days + "],\"DailyLimit\":2,\"Bells\":" + std::to_string(bellRows()) +
                               ",\"Setting\":true}\n");
    EXPECT_EQ(callRoute(api::GetWeekShape, "POST", "/api/schedule/shape").status, 405u);
}
