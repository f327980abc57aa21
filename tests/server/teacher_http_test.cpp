// The people and rooms routes over real sockets: the server binary against
// the private test database that scripts/with-test-db.sh starts.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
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

    // Prepared statements the database server has run so far.
    std::uint64_t statementsRun() {
        std::uint64_t count = 0;
        db->query("SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'", {},
                  [&](const storage::ResultRow& row) { count = std::stoull(row.cells.at(1).value_or("0")); });
        return count;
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
    const int failures =
        harness::runClients(*server, connections, [&](int c, harness::Connection& connection, std::atomic<int>& wrong) {
            for (int i = 0; i < perConnection; ++i) {
                const std::string body = R"({"Name":"t)" + std::to_string(c) + "-" + std::to_string(i) +
                                         R"(","Surname":"Клиентов","IDClassroom":1})";
                connection.send("POST /api/teacher/ HTTP/1.1\r\nHost: test\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
                const auto reply = connection.receive();
                if (!reply || reply->status != 200 || reply->body != "{\"Result\":\"added new teacher\"}\n") ++wrong;
            }
        });
    EXPECT_EQ(failures, 0);

    std::multiset<std::string> expected;
    for (int c = 0; c < connections; ++c)
        for (int i = 0; i < perConnection; ++i) expected.insert("t" + std::to_string(c) + "-" + std::to_string(i));
    EXPECT_EQ(teacherNames(), expected);
}

// Reads by id that meet on the server share statements: many at once over
// many connections each get exactly the answer their id gets alone (rows,
// and the empty record of a missing id), with fewer statements run than
// requests answered.
TEST_F(TeacherOverHttp, ReadsByIdAtOnceEachGetTheirOwnRow) {
    constexpr int teachers = 120;
    std::string rows;
    for (int t = 1; t <= teachers; ++t) {
        rows += std::string(t > 1 ? ", " : "") + "(" + std::to_string(t) + ", 'Имя " + std::to_string(t) + "', " +
                std::to_string(t % 2 + 1) + ", 'Фамилия " + std::to_string(t) + "', 'Отчество')";
    }
    exec("INSERT INTO `teacher` VALUES " + rows);
    // Ids past the last row read nothing; one past the integers and a
    // negative one are refused.
    std::vector<std::string> ids;
    for (int t = 1; t <= teachers + 20; ++t) ids.push_back(std::to_string(t));
    ids.push_back("18446744073709551615");
    ids.push_back("-1");
    std::map<std::string, std::string> alone;
    {
        harness::Connection connection(server->port());
        for (const std::string& id : ids) {
            connection.send("GET /api/teacher/" + id + " HTTP/1.1\r\nHost: test\r\n\r\n");
            const auto reply = connection.receive();
            ASSERT_TRUE(reply);
            alone[id] = std::to_string(reply->status) + " " + reply->body;
        }
    }
    EXPECT_EQ(alone["7"], "200 {\"ID\":7,\"Name\":\"Имя 7\",\"IDClassroom\":2,\"Surname\":\"Фамилия 7\","
                          "\"Patronymic\":\"Отчество\"}\n");

    const std::uint64_t before = statementsRun();
    constexpr int connections = 32;
    constexpr int rounds = 10;
    const int failures =
        harness::runClients(*server, connections, [&](int c, harness::Connection& connection, std::atomic<int>& wrong) {
            for (int round = 0; round < rounds; ++round) {
                // Four requests sent in a row, then their four answers.
                std::vector<std::string> sent;
                for (int k = 0; k < 4; ++k) {
                    const std::string& id = ids[static_cast<std::size_t>(c * 7 + round * 13 + k * 29) % ids.size()];
                    connection.send("GET /api/teacher/" + id + " HTTP/1.1\r\nHost: test\r\n\r\n");
                    sent.push_back(id);
                }
                for (const std::string& id : sent) {
                    const auto reply = connection.receive();
                    if (!reply || std::to_string(reply->status) + " " + reply->body != alone.at(id)) ++wrong;
                }
            }
        });
    EXPECT_EQ(failures, 0);
    // Our own status query counts too.
    const std::uint64_t statements = statementsRun() - before;
    EXPECT_LT(statements, static_cast<std::uint64_t>(connections * rounds * 4));
}

// Lists asked for at once share reads, but never one that began before
// they were asked for: a teacher whose creation was answered is in every
// list its client asks for afterwards, while other clients keep asking for
// the list too.
TEST_F(TeacherOverHttp, ListsAtOnceSeeEveryWriteAnsweredBeforeThem) {
    const std::uint64_t before = statementsRun();
    constexpr int connections = 24;
    constexpr int rounds = 8;
    std::atomic<int> lists{0};
    const int failures =
        harness::runClients(*server, connections, [&](int c, harness::Connection& connection, std::atomic<int>& wrong) {
            for (int round = 0; round < rounds; ++round) {
                const std::string name = "t" + std::to_string(c) + "-" + std::to_string(round);
                if (c % 3 == 0) {
                    const std::string body = R"({"Name":")" + name + R"(","Surname":"Списков","IDClassroom":1})";
                    connection.send("POST /api/teacher/ HTTP/1.1\r\nHost: test\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
                    const auto created = connection.receive();
                    if (!created || created->status != 200) ++wrong;
                }
                for (int k = 0; k < 3; ++k) {
                    connection.send("GET /api/teacher/ HTTP/1.1\r\nHost: test\r\n\r\n");
                    const auto list = connection.receive();
                    ++lists;
                    if (!list || list->status != 200 || list->body.back() != '\n' ||
                        (c % 3 == 0 && list->body.find("\"" + name + "\"") == std::string::npos)) {
                        ++wrong;
                    }
                }
            }
        });
    EXPECT_EQ(failures, 0);
    const int creates = (connections + 2) / 3 * rounds;
    EXPECT_EQ(teacherNames().size(), static_cast<std::size_t>(creates));
    // The last list holds every teacher, each once.
    const auto last = harness::request(server->port(), "GET", "/api/teacher/");
    ASSERT_TRUE(last);
    EXPECT_EQ(boost::json::parse(last->body).as_array().size(), static_cast<std::size_t>(creates));
    const std::uint64_t statements = statementsRun() - before;
    EXPECT_LT(statements, static_cast<std::uint64_t>(creates + lists.load()));
}

// Creates at once share insert statements: a row the database refuses
// (a name too long for its column) is refused alone, with the answer and
// the one error line it gets alone, and every other row is added once.
TEST_F(TeacherOverHttp, CreatesAtOnceRefuseOnlyTheRowAtFault) {
    const std::string tooLong(300, 'x');
    const auto createBody = [](const std::string& name) {
        return R"({"Name":")" + name + R"(","Surname":"Вставкин","IDClassroom":2})";
    };
    const auto post = [](const std::string& body) {
        return "POST /api/teacher/ HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    std::string refusedAlone;
    {
        harness::Connection connection(server->port());
        connection.send(post(createBody(tooLong)));
        const auto reply = connection.receive();
        ASSERT_TRUE(reply);
        refusedAlone = std::to_string(reply->status) + " " + reply->body;
    }
    EXPECT_EQ(teacherNames().size(), 0u);

    const std::uint64_t before = statementsRun();
    constexpr int connections = 40;
    constexpr int perConnection = 10;
    const auto atFault = [](int c, int i) { return (c + i) % 7 == 0; };
    const int failures =
        harness::runClients(*server, connections, [&](int c, harness::Connection& connection, std::atomic<int>& wrong) {
            for (int i = 0; i < perConnection; ++i) {
                const std::string name = atFault(c, i) ? tooLong : "t" + std::to_string(c) + "-" + std::to_string(i);
                connection.send(post(createBody(name)));
                const auto reply = connection.receive();
                const std::string answer = reply ? std::to_string(reply->status) + " " + reply->body : "none";
                if (answer != (atFault(c, i) ? refusedAlone : "200 {\"Result\":\"added new teacher\"}\n")) ++wrong;
            }
        });
    EXPECT_EQ(failures, 0);

    std::multiset<std::string> expected;
    int refused = 1;  // the one sent alone
    for (int c = 0; c < connections; ++c) {
        for (int i = 0; i < perConnection; ++i) {
            if (atFault(c, i)) {
                ++refused;
            } else {
                expected.insert("t" + std::to_string(c) + "-" + std::to_string(i));
            }
        }
    }
    // Fewer statements than creates, though each refused row ran twice.
    EXPECT_LT(statementsRun() - before, static_cast<std::uint64_t>(connections * perConnection));
    EXPECT_EQ(teacherNames(), expected);
    // Every row was numbered once.
    std::set<std::uint64_t> ids;
    db->query("SELECT `id` FROM `teacher`", {},
              [&](const storage::ResultRow& row) { ids.insert(std::stoull(row.cells.at(0).value_or("0"))); });
    EXPECT_EQ(ids.size(), expected.size());
    int lines = 0;
    for (const std::string& line : harness::lines(harness::readFile(dir.path() / "log" / "error.log"))) {
        if (line.find("Data too long") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, refused);
}

}  // namespace
