// The people and rooms routes over real sockets: the server binary against
// the private test database that scripts/with-test-db.sh starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;

using harness::testDsn;

class TeacherOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        for (const char* table : {"teacher", "classroom", "group"}) exec(std::string("TRUNCATE TABLE `") + table + "`");
        exec("INSERT INTO `classroom` VALUES (1, 30, 1, 1, '101'), (2, 60, 0, 1, 'Лаб 2')");
        exec("INSERT INTO `group` VALUES (1, 2, 2023, 1, 'ИС-21', 25), (2, 1, 2023, 2, 'ПК-21', 14)");
        server = std::make_unique<Server>(dir.path(),
                                          std::map<std::string, std::string>{{"TIMETABLE_DATABASE", testDsn()}});
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    void exec(std::string_view sql) { ASSERT_TRUE(db->execute(sql, {})); }

    // The teachers' names, one per stored row.
    std::multiset<std::string> teacherNames() {
        std::multiset<std::string> names;
        db->query("SELECT `name` FROM `teacher`", {},
                  [&](const storage::ResultRow& row) { names.insert(row.cells.at(0).value_or("")); });
        return names;
    }

    WorkDir dir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
};

// Each route of the table reaches its own handler: the exact routes of the
// classroom kinds share one, and a longer prefix wins over a shorter one.
TEST_F(TeacherOverHttp, RoutesReachTheirHandlers) {
    const std::string room1 = R"({"ID":1,"Placequantity":30,"Iscomputer":true,"IDBuilding":1,"Name":"101"})";
    const std::string room2 = R"({"ID":2,"Placequantity":60,"Iscomputer":false,"IDBuilding":1,"Name":"Лаб 2"})";
    const std::pair<const char*, std::string> cases[] = {
        {"/api/teacher/", "[]\n"},
        {"/api/classroom/computer", "[" + room1 + "]\n"},
        {"/api/classroom/lecture", "[" + room2 + "]\n"},
        {"/api/classroom/lecture/", "{\"Error\":\"strconv error\"}\n"},
        {"/api/classroom/name/%D0%9B%D0%B0%D0%B1%202", room2 + "\n"},
        {"/api/classroom/2", room2 + "\n"},
        {"/api/group/specialty/1",
         R"([{"ID":2,"IDSpecialty":1,"Year":2023,"IDTeacher":2,"Groupnumber":"ПК-21","Studentsquantity":14}])" "\n"},
        {"/api/specialty/-1", "{\"Error\":\"strconv error\"}\n"},
        {"/api/building/x", "{\"ID\":0,\"Address\":\"\"}\n"},
    };
    for (const auto& [target, body] : cases) {
        const auto reply = harness::request(server->port(), "GET", target);
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, 200) << target;
        EXPECT_EQ(reply->header("Content-Type"), "application/json") << target;
        EXPECT_EQ(reply->body, body) << target;
    }
}

// Many clients creating at once: every create is answered with the create
// message and adds exactly its own row.
TEST_F(TeacherOverHttp, ConcurrentCreatesAddExactlyOneRowEach) {
    constexpr int connections = 50;
    constexpr int perConnection = 20;
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            try {
                harness::Connection connection(server->port());
                for (int i = 0; i < perConnection; ++i) {
                    const std::string body = R"({"Name":"t)" + std::to_string(c) + "-" + std::to_string(i) +
                                             R"(","Surname":"Клиентов","IDClassroom":1})";
                    connection.send("POST /api/teacher/ HTTP/1.1\r\nHost: test\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
                    const auto reply = connection.receive();
                    if (!reply || reply->status != 200 || reply->body != "{\"Result\":\"added new teacher\"}\n") ++wrong;
                }
            } catch (const std::exception&) {
                ++wrong;
            }
            ++done;
        });
    }
    // Keep reading the server's console so that it never blocks on a full
    // pipe; the bound only keeps a broken server from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!server->waitFor([&] { return done.load() == connections; }) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(wrong.load(), 0);

    std::multiset<std::string> expected;
    for (int c = 0; c < connections; ++c)
        for (int i = 0; i < perConnection; ++i) expected.insert("t" + std::to_string(c) + "-" + std::to_string(i));
    EXPECT_EQ(teacherNames(), expected);
}

}  // namespace
