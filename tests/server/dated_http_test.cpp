// The timetable by date over real sockets, on two instances of the server
// over one database (the private test database) with writes protected:
// two planners choosing a substitute for the same lesson at once through
// the two servers, lesson after lesson (exactly one wins each time, and the
// lesson has one change), and the writes refused without the access key
// while the reads stay open.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;
using harness::testDsn;

constexpr int GROUPS = 12;  // each with one lesson on Tuesdays of odd weeks, period 0, its own teacher and room
// A Tuesday in the first week of the term inserted by SetUp(). That term starts on Monday
// 2027-01-11 with an odd week, so every group has its lesson on this date.
constexpr const char* TUESDAY = "2027-01-12";

// Builds the raw text of a request. An empty token leaves the Authorization header out altogether,
// which is how the tests send a request without a key. Content-Length is sent even for an empty
// body, so the server can tell where the request ends on a connection that stays open.
std::string request(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& token) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class DatedOverHttp : public ::testing::Test {
protected:
    // Fills the database, then writes the access key file into both working directories, and only
    // then starts the servers. Both get the same environment, so they share the database and both
    // protect writes, while each has its own directory and port.
    void SetUp() override {
        db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        // The tables are emptied because the rows below use fixed ids, which would clash with
        // those of an earlier test. The names are put in backquotes since `group` is a reserved
        // word in SQL.
        for (const char* table : {"lesson", "classroom", "teacher", "subject", "group", "subjectofgroup", "schedule",
                                  "scheduleofgroup", "timetable_slot", "timetable_group_busy", "timetable_room_busy",
                                  "timetable_version", "unavailableperiod", "term", "term_day_off", "absence",
                                  "day_change", "day_version"}) {
            exec(std::string("TRUNCATE TABLE `") + table + "`");
        }
        exec("INSERT INTO `lesson` VALUES (1, '08:30', '09:15'), (2, '09:20', '10:05')");
        exec("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1)");
        // Teachers 1 ... GROUPS teach a group each; twice as many are free.
        for (int t = 1; t <= 3 * GROUPS; ++t) {
            // With 12 groups this makes 36 teachers and 36 rooms: 1 to 12 are in use, 13 to 36 are
            // free.
            const std::string n = std::to_string(t);
            exec("INSERT INTO `teacher` VALUES (" + n + ", 'Имя" + n + "', " + n + ", 'Фамилия" + n + "', 'Отчество')");
            exec("INSERT INTO `classroom` VALUES (" + n + ", 30, 0, 1, 'ауд. " + n + "')");
        }
        for (int g = 1; g <= GROUPS; ++g) {
            // The same number serves as the id in all these tables, so slot g is the lesson of
            // group g with teacher g in room g. The tests rely on this when they send IDSlot.
            const std::string n = std::to_string(g);
            exec("INSERT INTO `group` VALUES (" + n + ", 1, 2024, 1, 'Г-" + n + "', 12)");
            exec("INSERT INTO `subjectofgroup` VALUES (" + n + ", 1, " + n + ", " + n + ", 1, 1, 72)");
            exec("INSERT INTO `schedule` VALUES (" + n + ", 0, " + n + ", 0, 'tuesday')");
            exec("INSERT INTO `scheduleofgroup` VALUES (" + n + ", 1, " + n + ", " + n + ", 1, " + n + ")");
            exec("INSERT INTO `timetable_slot` VALUES (" + n + ", " + n + ", 2, 0, 0, '', 0, 1, " + n + ", " + n + ")");
            // The lesson is for the whole group, so both halves are marked busy at that time.
            exec("INSERT INTO `timetable_group_busy` VALUES (" + n + ", 2, 0, 0, 'A', " + n + "), (" + n +
                 ", 2, 0, 0, 'B', " + n + ")");
            exec("INSERT INTO `timetable_room_busy` VALUES (" + n + ", 2, 0, 0, " + n + ")");
        }
        exec("INSERT INTO `term` VALUES (1, 'Весна', '2027-01-11', '2027-06-30', 'odd', 0)");
        for (WorkDir* d : {&dir, &secondDir}) {
            harness::writeFile(d->path() / "tokens.json", R"([{"Name":"office","Token":"w-token"}])");
        }
        const std::map<std::string, std::string> env{{"TIMETABLE_DATABASE", testDsn()},
                                                     {"TIMETABLE_PROTECT_WRITES", "1"}};
        server = std::make_unique<Server>(dir.path(), env);
        second = std::make_unique<Server>(secondDir.path(), env);
        // Both processes are started before either is waited for, so they come up side by side.
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
        ASSERT_TRUE(second->waitUntilListening()) << second->out() << second->err();
    }

    void exec(const std::string& sql) { ASSERT_TRUE(db->execute(sql, {})) << sql; }

    WorkDir dir;
    WorkDir secondDir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
    std::unique_ptr<Server> second;
};

TEST_F(DatedOverHttp, OfTwoPlannersChoosingForOneLessonThroughTwoServersExactlyOneWins) {
    // The version both planners claim to have read. It is counted here and not fetched: exactly
    // one change per lesson is expected, so lesson g is planned on version g - 1.
    std::int64_t version = 0;
    for (int g = 1; g <= GROUPS; ++g) {
        // Both planners read the date's version, then choose at once, each
        // a free teacher of their own.
        std::array<harness::Reply, 2> replies;
        std::array<std::thread, 2> planners;
        for (int p = 0; p < 2; ++p) {
            // The planner number is captured by value because the loop moves on. The lesson and
            // version are captured by reference and stay unchanged until both threads are joined.
            planners[static_cast<std::size_t>(p)] = std::thread([&, p] {
                harness::Connection connection(p == 0 ? server->port() : second->port());
                // The teacher id is GROUPS + 2 * g - 1 + p: 13 and 14 for the first lesson, 35 and
                // 36 for the last. No id is used twice, so a choice cannot fail because its
                // teacher was taken for an earlier lesson.
                const std::string body = std::string(R"({"Date":")") + TUESDAY + R"(","IDSlot":)" + std::to_string(g) +
                                         R"(,"Kind":"substitute","IDTeacher":)" + std::to_string(GROUPS + 2 * g - 1 + p) +
                                         R"(,"Version":)" + std::to_string(version) + "}";
                connection.send(request("POST", "/api/timetable/changes", body, "w-token"));
                // Each thread writes only its own element, so no lock is needed. Without an answer
                // the element keeps its default value, and the status check below fails.
                if (auto reply = connection.receive()) replies[static_cast<std::size_t>(p)] = *reply;
            });
        }
        for (std::thread& planner : planners) planner.join();
        int won = 0;
        for (const harness::Reply& reply : replies) {
            if (reply.status == 200) {
                ++won;
                continue;
            }
            ASSERT_EQ(reply.status, 409) << reply.body;
            // The loser may be refused for an outdated version or for a collision, depending on
            // how the two requests interleave, so both reasons are accepted.
            const std::string conflict(boost::json::parse(reply.body).at("Conflict").as_string());
            EXPECT_TRUE(conflict == "version" || conflict == "collision") << reply.body;
        }
        EXPECT_EQ(won, 1) << "lesson " << g;
        // Only the winning change raises the version, so it goes up by one although two requests
        // were sent.
        ++version;
    }
    // One change per lesson, the version one up for each.
    const auto day = harness::request(server->port(), "GET", std::string("/api/timetable/changes?date=") + TUESDAY);
    // Read through the first server alone, so changes won through the second must be visible there
    // as well.
    ASSERT_TRUE(day);
    const boost::json::value changes = boost::json::parse(day->body);
    EXPECT_EQ(changes.at("Version").as_int64(), GROUPS);
    EXPECT_EQ(changes.at("Changes").as_array().size(), static_cast<std::size_t>(GROUPS));
    std::map<std::int64_t, int> perLesson;
    for (const boost::json::value& change : changes.at("Changes").as_array()) ++perLesson[change.at("IDSlot").as_int64()];
    // Twelve changes spread over twelve different slots leave exactly one for each lesson.
    EXPECT_EQ(perLesson.size(), static_cast<std::size_t>(GROUPS));
}

TEST_F(DatedOverHttp, TheWritesNeedTheAccessKeyAndTheReadsDoNot) {
    // One connection carries all the requests of this test, so a refusal must not close it.
    harness::Connection connection(server->port());
    // The absence and the change with id 1 do not exist in the emptied tables, and the bodies are
    // bare objects. The answer must still be 401, so the missing key takes priority over such
    // errors.
    const std::pair<const char*, std::string> writes[] = {
        {"POST", "/api/terms/"},
        {"PUT", "/api/terms/1"},
        {"DELETE", "/api/terms/1"},
        {"POST", "/api/absences/"},
        {"DELETE", "/api/absences/1"},
        {"POST", "/api/timetable/changes"},
        {"DELETE", "/api/timetable/changes/1?version=0"},
    };
    for (const auto& [method, path] : writes) {
        connection.send(request(method, path, "{}", ""));
        const auto refused = connection.receive();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << method << " " << path;
    }
    // Each path is paired with the content type it must be served as; the calendar is the one that
    // is not JSON.
    const std::pair<std::string, std::string> reads[] = {
        {"/api/terms/day?date=2027-01-12", "application/json"},
        {"/api/timetable/changes?date=2027-01-12", "application/json"},
        {"/api/timetable/group/1?date=2027-01-12", "application/json"},
        {"/api/calendar/group/1.ics", "text/calendar; charset=utf-8"},
    };
    for (const auto& [path, type] : reads) {
        connection.send(request("GET", path, "", ""));
        const auto got = connection.receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200) << path << ": " << got->body;
        EXPECT_EQ(got->header("Content-Type"), type) << path;
        connection.send(request("HEAD", path, "", ""));
        // A HEAD reply announces the length of the body without sending it, and must give the same
        // length as the GET before it. The true argument marks this reply as one to be read
        // without a body.
        const auto head = connection.receive(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200) << path;
        EXPECT_EQ(head->header("Content-Length"), std::to_string(got->body.size())) << path;
    }
    // With the key the write goes through.
    connection.send(request("POST", "/api/absences/", R"({"IDTeacher":1,"From":"2027-01-12","To":"2027-01-12"})",
                            "w-token"));
    const auto added = connection.receive();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 201) << added->body;
    // Teacher 1 has a single lesson on that date, the one of group 1, so a one-day absence affects
    // exactly one.
    EXPECT_EQ(boost::json::parse(added->body).at("Lessons").as_array().size(), 1u);
}

}  // namespace
