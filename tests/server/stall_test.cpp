// A stalled database holds up only the requests that need it: the test
// database that scripts/with-test-db.sh starts is stopped with SIGSTOP while
// API requests wait on it, and the routes that need no database go on
// answering at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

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
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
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

TEST(StalledDatabase, RoutesWithoutDatabaseAnswerAtOnce) {
    const std::string dsn = environment("TIMETABLE_TEST_DATABASE");
    const std::string socket = environment("TIMETABLE_TEST_DB_SOCKET");
    ASSERT_FALSE(dsn.empty() || socket.empty()) << "TIMETABLE_TEST_DATABASE or TIMETABLE_TEST_DB_SOCKET is not set";
    const pid_t databasePid = std::stoi(harness::readFile(std::filesystem::path(socket).parent_path() / "mysqld.pid"));
    ASSERT_GT(databasePid, 0);

    WorkDir dir;
    Server server(dir.path(), {{"TIMETABLE_DATABASE", dsn}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const auto warm = harness::request(server.port(), "GET", "/api/attestation/");
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->status, 200);

    Stopped stopped(databasePid);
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

}  // namespace
