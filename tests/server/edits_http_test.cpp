// Hand edits of the stored timetable over real sockets: 200 edits of 200
// groups aimed at 20 free periods of one teacher, sent at once over 20
// connections to two instances of the server on one database (the private
// test database). The database's keys decide which edit of each period
// wins; every other one must be answered as refused, and the teacher must
// never be booked twice.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Reply;
using harness::Server;
using harness::WorkDir;
using harness::testDsn;

constexpr int GROUPS = 200;
constexpr int PERIODS = 20;      // Monday to Friday, periods 0 to 3
constexpr int CONNECTIONS = 20;  // each sends GROUPS / CONNECTIONS edits in a row
const char* const WEEKDAYS[] = {"monday", "tuesday", "wednesday", "thursday", "friday"};

// The target of group g (1 ... GROUPS): its weekday and period.
std::pair<std::string, int> targetOf(int group) {
    const int target = (group - 1) % PERIODS;
    return {WEEKDAYS[target / 4], target % 4};
}

class EditsOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        for (const char* table : {"lesson", "semester", "attestation", "classroom", "teacher", "subject", "group",
                                  "subjectofgroup", "schedule", "scheduleofgroup", "timetable_slot",
                                  "timetable_group_busy", "timetable_room_busy", "timetable_version",
                                  "unavailableperiod"}) {
            exec(std::string("TRUNCATE TABLE `") + table + "`");
        }
        std::string bells;
        for (int p = 1; p <= 11; ++p) bells += std::string(p > 1 ? ", " : "") + "(" + std::to_string(p) + ", '', '')";
        exec("INSERT INTO `lesson` VALUES " + bells);
        exec("INSERT INTO `semester` VALUES (1, 18)");
        exec("INSERT INTO `attestation` VALUES (1, 'Экзамен', 'Э')");
        exec("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна')");
        exec("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1)");
        // Every group has a room of its own, so that only the teacher is shared.
        std::string groups;
        std::string rooms;
        std::string load;
        for (int g = 1; g <= GROUPS; ++g) {
            const std::string n = std::to_string(g);
            const std::string comma = g > 1 ? ", " : "";
            groups += comma + "(" + n + ", 1, 2024, 1, 'Г-" + n + "', 12)";
            rooms += comma + "(" + n + ", 30, 0, 1, 'ауд. " + n + "')";
            load += comma + "(" + n + ", 1, " + n + ", 1, 1, 1, 72)";
        }
        exec("INSERT INTO `group` VALUES " + groups);
        exec("INSERT INTO `classroom` VALUES " + rooms);
        exec("INSERT INTO `subjectofgroup` VALUES " + load);
        for (WorkDir* d : {&dir, &secondDir}) {
            harness::writeFile(d->path() / "tokens.json", R"([{"Name":"office","Token":"w-token"}])");
        }
        const std::map<std::string, std::string> env{{"TIMETABLE_DATABASE", testDsn()},
                                                     {"TIMETABLE_PROTECT_WRITES", "1"}};
        server = std::make_unique<Server>(dir.path(), env);
        second = std::make_unique<Server>(secondDir.path(), env);
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
        ASSERT_TRUE(second->waitUntilListening()) << second->out() << second->err();
    }

    void exec(const std::string& sql) { ASSERT_TRUE(db->execute(sql, {})) << sql; }

    WorkDir dir;
    WorkDir secondDir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
    std::unique_ptr<Server> second;  // another instance on the same database
};

std::string addBody(int group) {
    const auto [weekday, period] = targetOf(group);
    return R"({"IDGroup":)" + std::to_string(group) + R"(,"IDSubject":1,"Weekday":")" + weekday +
           R"(","Period":)" + std::to_string(period) + R"(,"IDClassroom":)" + std::to_string(group) +
           R"(,"Parity":"even","Version":0})";
}

std::string request(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& token) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(EditsOverHttp, TwoHundredEditsOfOneTeachersTwentyFreePeriodsLeaveExactlyOneLessonInEach) {
    struct Answer {
        int status = 0;
        std::string body;
    };
    std::vector<Answer> answers(GROUPS + 1);
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < CONNECTIONS; ++c) {
        clients.emplace_back([&, c] {
            try {
                harness::Connection connection(c % 2 == 0 ? server->port() : second->port());
                for (int i = 0; i < GROUPS / CONNECTIONS; ++i) {
                    const int group = c * (GROUPS / CONNECTIONS) + i + 1;
                    connection.send(request("POST", "/api/timetable/add", addBody(group), "w-token"));
                    if (const auto reply = connection.receive()) answers[static_cast<std::size_t>(group)] = {reply->status, reply->body};
                }
            } catch (const std::exception&) {
            }
            ++done;
        });
    }
    // Keep reading the server's console so that it never blocks on a full
    // pipe; the bound only keeps a broken server from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!server->waitFor([&] { return done.load() == CONNECTIONS; }) &&
           !second->waitFor([&] { return done.load() == CONNECTIONS; }) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    for (auto& client : clients) client.join();

    // Every edit was answered: added, or refused naming the lesson that
    // holds the teacher then.
    std::map<int, int> winners;  // target -> group
    std::set<int> refused;
    for (int g = 1; g <= GROUPS; ++g) {
        const Answer& a = answers[static_cast<std::size_t>(g)];
        const auto [weekday, period] = targetOf(g);
        if (a.status == 200) {
            EXPECT_EQ(boost::json::parse(a.body).at("Result"), "added") << a.body;
            const auto [slot, fresh] = winners.emplace((g - 1) % PERIODS, g);
            EXPECT_TRUE(fresh) << "group " << g << " won the period of group " << slot->second;
            continue;
        }
        ASSERT_EQ(a.status, 409) << "group " << g << ": " << a.status << " " << a.body;
        refused.insert(g);
        const boost::json::object answer = boost::json::parse(a.body).as_object();
        EXPECT_NE(std::string(answer.at("Error").as_string()).find("teacher Анна С.С. already teaches on " + weekday +
                                                                   ", period " + std::to_string(period)),
                  std::string::npos)
            << a.body;
        const boost::json::array& conflicts = answer.at("Conflicts").as_array();
        ASSERT_EQ(conflicts.size(), 1u) << a.body;
        EXPECT_EQ(conflicts[0].at("IDTeacher").as_int64(), 1);
        EXPECT_EQ(conflicts[0].at("Weekday").as_string(), weekday);
        EXPECT_EQ(conflicts[0].at("Period").as_int64(), period);
    }
    EXPECT_EQ(winners.size(), static_cast<std::size_t>(PERIODS));
    EXPECT_EQ(refused.size(), static_cast<std::size_t>(GROUPS - PERIODS));

    // The teacher's week: one lesson in each of the twenty periods, each of
    // the group whose edit was answered as added; no refused group has one.
    const auto week = harness::request(server->port(), "GET", "/api/timetable/teacher/1");
    ASSERT_TRUE(week);
    const boost::json::array lessons = boost::json::parse(week->body).as_array();
    EXPECT_EQ(lessons.size(), static_cast<std::size_t>(PERIODS));
    std::set<std::pair<std::string, std::int64_t>> places;
    for (const boost::json::value& lesson : lessons) {
        const auto group = static_cast<int>(lesson.at("IDGroup").as_int64());
        const auto [weekday, period] = targetOf(group);
        EXPECT_EQ(lesson.at("Weekday").as_string(), weekday);
        EXPECT_EQ(lesson.at("Period").as_int64(), period);
        EXPECT_EQ(winners[(group - 1) % PERIODS], group);
        EXPECT_TRUE(places.emplace(weekday, period).second) << "the teacher is booked twice";
    }
    std::uint64_t slots = 0;
    db->query("SELECT COUNT(*) FROM `scheduleofgroup`", {},
              [&](const storage::ResultRow& row) { slots = std::stoull(*row.cells[0]); });
    EXPECT_EQ(slots, static_cast<std::uint64_t>(PERIODS)) << "a refused edit left a slot behind";
}

// The edits are writes: without the key they are refused and change
// nothing, while the views stay open.
TEST_F(EditsOverHttp, EditsNeedTheAccessKey) {
    harness::Connection connection(server->port());
    connection.send(request("POST", "/api/timetable/add", addBody(1), ""));
    const auto refused = connection.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    connection.send(request("DELETE", "/api/timetable/lesson/1?version=0", "", "wrong"));
    EXPECT_EQ(connection.receive()->status, 401);
    connection.send(request("GET", "/api/timetable/group/1", "", ""));
    const auto view = connection.receive();
    EXPECT_EQ(view->status, 200);
    EXPECT_EQ(view->body, "[]\n");
    connection.send(request("POST", "/api/timetable/add", addBody(1), "w-token"));
    EXPECT_EQ(connection.receive()->status, 200);
}

}  // namespace
