// A week generated from the database with what it left unplaced, against a
// college where the answer is known.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/generation.hpp"
#include "api/week_jobs.hpp"
#include "jsonio/reader.hpp"
#include "jsonio/writer.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "settings/settings.hpp"
#include "tests/support/support.hpp"

namespace {

using testing_support::callRoute;
using testing_support::RouteAnswer;

using WeekAnswer = api::GeneratedWeek;

// What a job of the week answers: its id when started, then its state.
struct JobAnswer {
    std::string Job;
    std::uint64_t Seed = 0;
    std::string State;
    std::uint64_t Placed = 0;
    std::uint64_t Of = 0;
    std::optional<WeekAnswer> Week;
};
BOOST_DESCRIBE_STRUCT(JobAnswer, (), (Job, Seed, State, Placed, Of, Week))

JobAnswer jobAnswer(const RouteAnswer& answer) {
    JobAnswer parsed;
    std::string error;
    EXPECT_TRUE(jsonio::read(answer.body, parsed, jsonio::inputFile, error)) << error << answer.body;
    return parsed;
}

class WeekTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        testing_support::emptyLogFiles();
        for (const char* table : {"subject", "group", "teacher", "semester", "classroom", "subjectofgroup", "lesson"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        // Seven subjects of three lessons a week (60 hours over 10 weeks) for
        // the group Full: 21 lessons, where six days of three hold 18.
        sql("INSERT INTO `semester` VALUES (1, 10)");
        sql("INSERT INTO `group` VALUES (1, 1, 2024, 1, 'Full', 12), (2, 1, 2024, 1, 'Small', 12)");
        for (int i = 1; i <= 7; ++i) {
            const std::string n = std::to_string(i);
            sql("INSERT INTO `classroom` VALUES (" + n + ", 30, 0, 1, 'R" + n + "')");
            sql("INSERT INTO `teacher` VALUES (" + n + ", 'T" + n + "', " + n + ", 'Surname', 'Patronymic')");
            sql("INSERT INTO `subject` VALUES (" + n + ", 'Subject " + n + "', 'S" + n + "', 1, 1)");
            sql("INSERT INTO `subjectofgroup` VALUES (" + n + ", " + n + ", 1, " + n + ", 1, 1, 60)");
        }
        // Small: a teacher without a room, and a subject kept out of the
        // weekly timetable (kind 2) that still counts two lessons a week.
        sql("INSERT INTO `teacher` VALUES (8, 'Roomless', 0, 'Surname', 'Patronymic')");
        sql("INSERT INTO `subject` VALUES (8, 'Art', 'Art', 1, 1), (9, 'Company practice', 'Trip', 1, 2)");
        sql("INSERT INTO `subjectofgroup` VALUES (8, 8, 2, 8, 1, 1, 40), (9, 9, 2, 1, 1, 1, 40)");
    }

    WeekAnswer week(const std::string& path) {
        const RouteAnswer answer = callRoute(api::GetWeek, "GET", path);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(answer.contentType, "application/json");
        WeekAnswer parsed;
        std::string error;
        EXPECT_TRUE(jsonio::read(answer.body, parsed, jsonio::inputFile, error)) << error;
        return parsed;
    }
};

TEST_F(WeekTest, TheUnplacedLessonsAreThoseTheDailyLimitOrAMissingRoomLeftOut) {
    const WeekAnswer answer = week("/api/schedule/week?seed=42");
    EXPECT_EQ(answer.Seed, 42u);
    ASSERT_EQ(answer.Days.size(), 7u);
    EXPECT_EQ(answer.Days[0]->size(), 2u);  // both groups, Monday

    std::uint64_t missing = 0;
    std::vector<std::string> small;
    for (const schedule::Unplaced& u : answer.Unplaced) {
        if (u.Group == "Full") {
            EXPECT_EQ(u.Needed, 3u);
            EXPECT_EQ(u.Reason, "the daily limit") << u.Subject;
            EXPECT_EQ(u.Teacher, "T" + u.Subject.substr(1) + " Su.Pa.");
            missing += u.Needed - u.Placed;
        } else {
            small.push_back(u.Group + " " + u.Subject + " " + u.Teacher + " " + std::to_string(u.Needed) + " " +
                            std::to_string(u.Placed) + " " + u.Reason);
        }
    }
    EXPECT_EQ(missing, 3u);
    EXPECT_EQ(small, (std::vector<std::string>{"Small Art Roomless Su.Pa. 2 0 the teacher has no room",
                                               "Small Trip T1 Su.Pa. 2 0 outside the weekly timetable"}));
    // Each teacher and group an unplaced lesson names comes with its key.
    EXPECT_EQ(answer.GroupIds, (std::map<std::string, std::uint64_t>{{"Full", 1}, {"Small", 2}}));
    EXPECT_EQ(answer.TeacherIds.at("Roomless Su.Pa."), 8u);
    EXPECT_EQ(answer.TeacherIds.at("T1 Su.Pa."), 1u);
    // So does each teacher the week's lessons name.
    std::size_t named = 0;
    for (const schedule::DayList& day : answer.Days) {
        for (const schedule::Schedule& table : day.value_or(std::vector<schedule::Schedule>{})) {
            for (const schedule::Row& row : table.Table) {
                for (const std::string& name : row.Teacher) {
                    if (name.empty()) continue;
                    ++named;
                    EXPECT_TRUE(answer.TeacherIds.contains(name)) << name;
                }
            }
        }
    }
    EXPECT_GT(named, 0u);

    // The same seed, the same week; the seed drawn is answered. (The time
    // the search took may differ, so the greedy week is compared whole.)
    const RouteAnswer again = callRoute(api::GetWeek, "GET", "/api/schedule/week?seed=42&complete=0");
    EXPECT_EQ(again.body, callRoute(api::GetWeek, "GET", "/api/schedule/week?seed=42&complete=0").body);
    const WeekAnswer drawn = week("/api/schedule/week?complete=0");
    EXPECT_FALSE(drawn.Completed);
    const RouteAnswer repeated =
        callRoute(api::GetWeek, "GET", "/api/schedule/week?complete=0&seed=" + std::to_string(drawn.Seed));
    std::string answered;
    jsonio::appendCompact(answered, drawn);
    EXPECT_EQ(repeated.body, answered + "\n");
    const WeekAnswer completed = week("/api/schedule/week?seed=" + std::to_string(drawn.Seed));
    EXPECT_EQ(schedule::weekJSON(completed.Days),
              schedule::weekJSON(week("/api/schedule/week?seed=" + std::to_string(drawn.Seed)).Days));
    ASSERT_TRUE(completed.Completed);
}

// Full owes three lessons that no day can hold; Small's two could be
// placed nowhere either: the search places nothing and the week is the
// greedy one, whatever the budget.
TEST_F(WeekTest, TheCompletedWeekSaysWhatTheSearchPlaced) {
    const WeekAnswer greedy = week("/api/schedule/week?seed=7&complete=0");
    for (const char* budget : {"", "&budget_ms=0", "&budget_ms=50"}) {
        const WeekAnswer completed = week(std::string("/api/schedule/week?seed=7") + budget);
        ASSERT_TRUE(completed.Completed) << budget;
        EXPECT_EQ(completed.Completed->Placed, 0u) << budget;
        EXPECT_EQ(schedule::weekJSON(completed.Days), schedule::weekJSON(greedy.Days)) << budget;
        EXPECT_EQ(completed.Unplaced.size(), greedy.Unplaced.size()) << budget;
    }
}

// A college whose bell schedule has two rows: neither the greedy pass nor
// the search puts a lesson past period 1 (without the bell schedule, Full's
// days take three periods), and the reasons do not blame the teachers for
// the periods that do not exist.
TEST_F(WeekTest, NoLessonFallsInAPeriodWithoutABellRow) {
    for (int i = 1; i <= 2; ++i) sql("INSERT INTO `lesson` VALUES (" + std::to_string(i) + ", '08:00', '09:30')");
    for (const char* query : {"?seed=3&complete=0", "?seed=3"}) {
        const WeekAnswer answer = week(std::string("/api/schedule/week") + query);
        std::size_t lessons = 0;
        for (const schedule::DayList& day : answer.Days) {
            for (const schedule::Schedule& table : day.value_or(std::vector<schedule::Schedule>{})) {
                for (std::size_t p = 0; p < schedule::NUM_TABLES; ++p) {
                    if (table.Table[p].Subject[0].empty() && table.Table[p].Subject[1].empty()) continue;
                    ++lessons;
                    EXPECT_LT(p, 2u) << query << " " << table.Group;
                }
            }
        }
        EXPECT_GT(lessons, 0u) << query;
        for (const schedule::Unplaced& u : answer.Unplaced) {
            EXPECT_EQ(u.Blocker.find("unavailable"), std::string::npos) << query << " " << u.Blocker;
        }
    }
}

TEST_F(WeekTest, ABadSeedAnotherMethodOrNoDatabaseAreAnswered) {
    const struct {
        const char* method;
        std::string path;
        unsigned status;
    } cases[] = {
        {"GET", "/api/schedule/week?seed=-1", 400},
        {"GET", "/api/schedule/week?seed=x", 400},
        {"GET", "/api/schedule/week?seed=", 400},
        {"GET", "/api/schedule/week?complete=2", 400},
        {"GET", "/api/schedule/week?complete=yes", 400},
        {"GET", "/api/schedule/week?budget_ms=-5", 400},
        {"GET", "/api/schedule/week?budget_ms=60001", 400},
        {"POST", "/api/schedule/week", 405},
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = callRoute(api::GetWeek, c.method, c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body.rfind("{\"Error\":", 0), 0u) << answer.body;
    }
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    const RouteAnswer answer = callRoute(api::GetWeek, "GET", "/api/schedule/week");
    settings::DB = working;
    EXPECT_EQ(answer.status, 503u);
    EXPECT_EQ(answer.body, "{\"Error\":\"database unavailable\"}\n");
}

// A week built as a job is the week GET answers for its seed (the time the
// search took aside); the job's id is its own, and nothing else is one.
TEST_F(WeekTest, AJobBuildsTheWeekThatTheRouteAnswers) {
    for (const char* query : {"?seed=42", "?seed=7&complete=0", "?seed=9&budget_ms=50"}) {
        const RouteAnswer started = callRoute(api::WeekJobsRoute, "POST", std::string("/api/schedule/week/jobs/") + query);
        ASSERT_EQ(started.status, 202u) << started.body;
        EXPECT_EQ(started.contentType, "application/json");
        const JobAnswer job = jobAnswer(started);
        ASSERT_EQ(job.Job.size(), 16u) << started.body;
        JobAnswer state;
        for (int i = 0; i < 20000; ++i) {
            const RouteAnswer asked = callRoute(api::WeekJobsRoute, "GET", "/api/schedule/week/jobs/" + job.Job);
            ASSERT_EQ(asked.status, 200u) << asked.body;
            state = jobAnswer(asked);
            if (state.State != "running") break;
            EXPECT_LE(state.Placed, state.Of);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(state.State, "done") << query;
        ASSERT_TRUE(state.Week);
        const WeekAnswer direct = week(std::string("/api/schedule/week") + query);
        EXPECT_EQ(state.Week->Seed, direct.Seed);
        EXPECT_EQ(job.Seed, direct.Seed);
        EXPECT_EQ(schedule::weekJSON(state.Week->Days), schedule::weekJSON(direct.Days)) << query;
        std::string jobUnplaced;
        std::string directUnplaced;
        jsonio::appendCompact(jobUnplaced, state.Week->Unplaced);
        jsonio::appendCompact(directUnplaced, direct.Unplaced);
        EXPECT_EQ(jobUnplaced, directUnplaced) << query;
        EXPECT_EQ(state.Week->Completed.has_value(), direct.Completed.has_value()) << query;
        if (direct.Completed) {
            EXPECT_EQ(state.Week->Completed->Placed, direct.Completed->Placed) << query;
        }
    }

    const struct {
        const char* method;
        const char* path;
        unsigned status;
    } refused[] = {
        {"GET", "/api/schedule/week/jobs/0123456789abcdef", 404},
        {"DELETE", "/api/schedule/week/jobs/0123456789abcdef", 404},
        {"GET", "/api/schedule/week/jobs/", 405},
        {"PUT", "/api/schedule/week/jobs/0123456789abcdef", 405},
        {"POST", "/api/schedule/week/jobs/?seed=x", 400},
        {"POST", "/api/schedule/week/jobs/?budget_ms=60001", 400},
    };
    for (const auto& c : refused) {
        const RouteAnswer answer = callRoute(api::WeekJobsRoute, c.method, c.path);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(answer.body.rfind("{\"Error\":", 0), 0u) << answer.body;
    }
}

// The workbook of a shown week takes its seven days and nothing else.
TEST_F(WeekTest, TheShownWeeksWorkbookTakesSevenDays) {
    std::string days;
    jsonio::appendCompact(days, week("/api/schedule/week?seed=5&complete=0").Days);
    const RouteAnswer book = callRoute(api::ShownWeekWorkbook, "POST", "/api/schedule/week/workbook", "{\"Days\":" + days + "}");
    EXPECT_EQ(book.status, 200u);
    EXPECT_EQ(book.contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(book.body.rfind("PK", 0), 0u);
    const struct {
        const char* method;
        std::string body;
        unsigned status;
    } refused[] = {
        {"POST", "", 400},
        {"POST", "{\"Days\":[null,null]}", 400},
        {"POST", "{\"Days\":\"monday\"}", 400},
        {"POST", "[1,2,3]", 400},
        {"GET", "", 405},
    };
    for (const auto& c : refused) {
        const RouteAnswer answer = callRoute(api::ShownWeekWorkbook, c.method, "/api/schedule/week/workbook", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_EQ(answer.contentType, "application/json") << c.body;
    }
}

}  // namespace
