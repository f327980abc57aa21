// A stalled database holds up only the requests that need it: the test
// database that scripts/with-test-db.sh starts is stopped with SIGSTOP while
// API requests wait on it, and the routes that need no database go on
// answering at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "tests/support/stopped.hpp"
#include "harness.hpp"

namespace {

using harness::Connection;
using harness::Server;
using harness::WorkDir;
using Clock = std::chrono::steady_clock;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Stops the database server for its lifetime.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { testing_support::stopProcess(pid_); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// The pid of the test database server, from the pid file beside its socket.
pid_t databasePid() {
    const std::string socket = environment("TIMETABLE_TEST_DB_SOCKET");
    if (socket.empty()) return -1;
    return std::stoi(harness::readFile(std::filesystem::path(socket).parent_path() / "mysqld.pid"));
}

TEST(StalledDatabase, RoutesWithoutDatabaseAnswerAtOnce) {
    const std::string dsn = environment("TIMETABLE_TEST_DATABASE");
    ASSERT_FALSE(dsn.empty()) << "TIMETABLE_TEST_DATABASE is not set";
    ASSERT_GT(databasePid(), 0) << "TIMETABLE_TEST_DB_SOCKET is not set";

    WorkDir dir;
    Server server(dir.path(), {{"TIMETABLE_DATABASE", dsn}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const auto warm = harness::request(server.port(), "GET", "/api/attestation/");
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->status, 200);

    Stopped stopped(databasePid());
    // More waiting API requests than the database has connections.
    std::vector<std::unique_ptr<Connection>> waiting;
    for (int i = 0; i < 40; ++i) {
        waiting.push_back(std::make_unique<Connection>(server.port()));
        waiting.back()->send("GET /api/attestation/1 HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (const char* target : {"/plan/", "/", "/plan", "/api/logs", "/auth/", "/api/", "/wekan"}) {
        SCOPED_TRACE(target);
        const auto start = Clock::now();
        const auto reply = harness::request(server.port(), "GET", target);
        const auto took = Clock::now() - start;
        ASSERT_TRUE(reply);
        EXPECT_LT(took, std::chrono::milliseconds(100));
    }
    stopped.resume();
    for (auto& connection : waiting) {
        const auto reply = connection->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

// With the database's time-outs set short, a request that meets the stopped
// database is answered 503 within them, and pages stay quick meanwhile.
TEST(StalledDatabase, ApiRequestsAnswerUnavailableWithinTheTimeOuts) {
    const std::string dsn = environment("TIMETABLE_TEST_DATABASE");
    ASSERT_FALSE(dsn.empty()) << "TIMETABLE_TEST_DATABASE is not set";
    ASSERT_GT(databasePid(), 0) << "TIMETABLE_TEST_DB_SOCKET is not set";
    WorkDir dir;
    Server server(dir.path(), {{"TIMETABLE_DATABASE", dsn + "&timeout=1s&readTimeout=1s&writeTimeout=1s"}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const auto warm = harness::request(server.port(), "GET", "/api/attestation/");
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->status, 200);

    Stopped stopped(databasePid());
    std::vector<std::unique_ptr<Connection>> waiting;
    const auto sent = Clock::now();
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<Connection>(server.port()));
        waiting.back()->send("GET /api/attestation/1 HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    const auto start = Clock::now();
    const auto page = harness::request(server.port(), "GET", "/plan/");
    ASSERT_TRUE(page);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    for (auto& connection : waiting) {
        const auto reply = connection->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_EQ(reply->body, "{\"Error\":\"database unavailable\"}\n");
    }
    // A read time-out, a reconnect within the connect time-out and one
    // retry of the read: a few seconds, not the minutes of a stopped server.
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
}

}  // namespace
