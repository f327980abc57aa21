// The attestation resource over real sockets: the server binary against the
// private test database that scripts/with-test-db.sh starts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;

using harness::testDsn;

// Each test starts from the same three rows and a server process of its own. The rows are written
// before the server starts, and get() and exec() wrap the two ways of reaching the data: over HTTP
// and directly in the database.
class AttestationOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        db = harness::openTestDatabase();
        // A fatal failure in SetUp() makes the framework skip the test body, so the tests may use
        // db and server without checking them.
        ASSERT_NE(db, nullptr);
        // Rows 1, 2 and 7: three rows and a gap in the numbering.
        exec("TRUNCATE TABLE `attestation`");
        exec("INSERT INTO `attestation` (`id`, `name`, `shortname`) VALUES "
             "(1, 'Экзамен', 'Э'), (2, 'Зачёт', 'З'), (7, 'Курсовая <работа> & проект', 'КР')");
        server = std::make_unique<Server>(dir.path(),
                                          std::map<std::string, std::string>{{"TIMETABLE_DATABASE", testDsn()}});
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    // Returns void because ASSERT macros can only be used in functions that return nothing.
    void exec(std::string_view sql) { ASSERT_TRUE(db->execute(sql, {})); }

    // Sends one request and expects status 200 even for refused ones, since this resource reports
    // its errors in the body. Without an answer it records a failure and returns an empty reply,
    // so the caller's own checks go on.
    harness::Reply get(const std::string& target, const std::string& method = "GET",
                       const std::string& body = {}) {
        auto reply = harness::request(server->port(), method, target, body);
        if (!reply) {
            ADD_FAILURE() << "no answer to " << method << " " << target;
            return {};
        }
        EXPECT_EQ(reply->status, 200) << target;
        return *reply;
    }

    WorkDir dir;
    std::shared_ptr<storage::Database> db;
    // Declared last and so destroyed first, before the database handle and the working directory
    // it runs in.
    std::unique_ptr<Server> server;
};

const std::string row1 = R"({"ID":1,"Name":"Экзамен","Shortname":"Э"})";
const std::string row2 = R"({"ID":2,"Name":"Зачёт","Shortname":"З"})";
// In a raw string the backslashes are ordinary characters, so the server has to send <, > and & as
// these six-character escapes.
const std::string row7 =
    R"({"ID":7,"Name":"Курсовая \u003cработа\u003e \u0026 проект","Shortname":"КР"})";
// The answer for an id that passes the bound check but has no row.
const std::string zero = R"({"ID":0,"Name":"","Shortname":""})";

TEST_F(AttestationOverHttp, ListsReadsByIdAndChecksTheBound) {
    const auto list = get("/api/attestation/");
    EXPECT_EQ(list.header("Content-Type"), "application/json");
    EXPECT_EQ(list.body, "[" + row1 + "," + row2 + "," + row7 + "]\n");

    struct Case {
        const char* target;
        std::string body;
    };
    // With three rows the bound is 3 + 1 = 4. Ids 3 and 4 pass and give the zero record, 5 is
    // refused, and 7 is served because it is stored. The escaped %32 is the digit 2, and a leading
    // plus sign is accepted as part of the number.
    const Case cases[] = {
        {"/api/attestation/7", row7 + "\n"},  // a stored row beyond count + 1 is served
        {"/api/attestation/%32", row2 + "\n"},
        {"/api/attestation/+1", row1 + "\n"},
        {"/api/attestation/3", zero + "\n"},
        {"/api/attestation/4", zero + "\n"},
        {"/api/attestation/5", "{\"Error\":\"strconv error\"}\n"},
        {"/api/attestation/-1", "{\"Error\":\"strconv error\"}\n"},
        {"/api/attestation/abc", "{\"Error\":\"strconv error\"}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(c.target).body, c.body) << c.target;
    }
    EXPECT_EQ(get("/api/attestation/2", "DELETE").body, "{\"Error\":\"This method is not supported\"}\n");
    const auto post = get("/api/attestation/", "POST");
    EXPECT_EQ(post.body, "");
    EXPECT_EQ(post.header("Content-Length"), "0");

    // Two failed bound checks printed "<nil>"; the parse failure its reason.
    ASSERT_TRUE(server->waitForStdout("parsing \"abc\""));
    // The request for abc came after those for 5 and -1, so their lines are looked for only once
    // its message has arrived.
    const std::string& out = server->out();
    std::size_t nils = 0;
    for (std::size_t at = out.find("<nil>\n"); at != std::string::npos; at = out.find("<nil>\n", at + 1)) ++nils;
    EXPECT_EQ(nils, 2u) << out;
}

TEST_F(AttestationOverHttp, UpdatesWithTheSystemsOwnMethodAndLogsListsTwice) {
    // The row is chosen by the id in the body, not by the end of the path. Lower-case keys are
    // accepted, and the short name left out here keeps its old value, as the next read shows.
    EXPECT_EQ(get("/api/attestation/anything", "UPDATE", R"({"id":2,"name":"Дифференцированный зачёт"})").body,
              "{\"Result\":\"updated Attestation\"}\n");
    EXPECT_EQ(get("/api/attestation/2").body,
              R"({"ID":2,"Name":"Дифференцированный зачёт","Shortname":"З"})" "\n");
    EXPECT_EQ(get("/api/attestation/", "PATCH", R"({"Name":"no id"})").body,
              "{\"Error\":\"error update Attestation\"}\n");
    EXPECT_EQ(get("/api/attestation/", "PATCH", "").body, "{\"Error\":\"error update Attestation\"}\n");

    get("/api/attestation/");
    const auto log = harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log"));
    ASSERT_EQ(log.size(), 6u);  // four single requests, then the list twice
    const std::regex line(R"(\[\d{1,2}:\d\d[AP]M\] (UPDATE|GET|PATCH) request from 127\.0\.0\.1:\d+ to /api/attestation/.*)");
    for (const auto& l : log) EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Both lines come from the one list request, so even the time and the client port must agree.
    EXPECT_EQ(log[4], log[5]);
    // The unreadable bodies went to the error log.
    EXPECT_EQ(harness::lines(harness::readFile(dir.path() / "log" / "error.log")).size(), 1u);
}

// By-id requests while other clients keep reloading the list: each request
// counts its own read, so an id at the bound always passes and a stored id
// is always served.
TEST_F(AttestationOverHttp, ConcurrentByIdRequestsDuringListReloads) {
    // The client threads only count mismatches; the check itself is made once, on the main thread,
    // after they have finished.
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run;
        // the counters are shared by reference.
        clients.emplace_back([&, t] {
            harness::Connection connection(server->port());
            for (int i = 0; i < 60; ++i) {
                // Threads 0 and 1 reload the list. The other four alternate between id 4, which is
                // at the bound and not stored, and id 7, which is beyond it but stored.
                const bool lister = t < 2;
                const std::string target = lister ? "/api/attestation/" : (i % 2 ? "/api/attestation/7" : "/api/attestation/4");
                connection.send("GET " + target + " HTTP/1.1\r\nHost: test\r\n\r\n");
                const auto reply = connection.receive();
                const std::string expected = lister ? "[" + row1 + "," + row2 + "," + row7 + "]\n"
                                                    : (i % 2 ? row7 : zero) + "\n";
                // A missing reply counts as wrong too.
                if (!reply || reply->body != expected) ++wrong;
            }
            ++done;
        });
    }
    // Keep reading the server's console so that it never blocks on a full pipe.
    server->waitFor([&] { return done.load() == 6; });
    // The threads hold references to the counters, so they must end before this function returns.
    for (auto& c : clients) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
