// A stalled database holds up only the requests that need it: the test
// database that scripts/with-test-db.sh starts is stopped with SIGSTOP while
// API requests wait on it, and the routes that need no database go on
// answering at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "tests/support/stopped.hpp"
#include "database.hpp"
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

// Many requests sent at once, each on its own connection, and when each
// answer arrived.
class Burst {
public:
    Burst(unsigned short port, int count, const std::string& request) {
        for (int i = 0; i < count; ++i) {
            connections_.push_back(std::make_unique<Connection>(port));
            sent_.push_back(Clock::now());
            connections_.back()->send(request);
        }
    }

    // Waits for every answer, then gives them with how long each took.
    std::vector<std::pair<std::optional<harness::Reply>, Clock::duration>> answers() {
        std::vector<std::pair<std::optional<harness::Reply>, Clock::duration>> answers;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            // An answer arrives whole in one small segment: reading them in
            // order measures each within the time the ones before took to read.
            auto reply = connections_[i]->receive();
            answers.emplace_back(std::move(reply), Clock::now() - sent_[i]);
        }
        return answers;
    }

private:
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Clock::time_point> sent_;
};

// A stopped database holds no request longer than its own time-out, however
// many wait before it: 300 at once, far more than there are fibers and
// connections, are answered 503 within the read time-out and a second, the
// pages stay quick meanwhile, and once the database is back the next
// request is served with its data.
TEST(StalledDatabase, EveryWaitingRequestIsAnsweredWithinOneTimeOut) {
    const std::string dsn = environment("TIMETABLE_TEST_DATABASE");
    ASSERT_FALSE(dsn.empty()) << "TIMETABLE_TEST_DATABASE is not set";
    ASSERT_GT(databasePid(), 0) << "TIMETABLE_TEST_DB_SOCKET is not set";
    {
        auto db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(db->execute("TRUNCATE TABLE `teacher`", {}));
        ASSERT_TRUE(db->execute("INSERT INTO `teacher` VALUES (7, 'Анна', 0, 'Орлова', 'Петровна')", {}));
    }
    constexpr auto readTimeout = std::chrono::seconds(2);
    WorkDir dir;
    Server server(dir.path(), {{"TIMETABLE_DATABASE", dsn + "&timeout=2s&readTimeout=2s&writeTimeout=2s"}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const std::string request = "GET /api/teacher/7 HTTP/1.1\r\nHost: t\r\n\r\n";
    const auto served = [&] {
        const auto reply = harness::request(server.port(), "GET", "/api/teacher/7");
        return reply && reply->status == 200 && reply->body.find("Орлова") != std::string::npos;
    };
    ASSERT_TRUE(served());

    Stopped stopped(databasePid());
    std::atomic<bool> burstOver{false};
    std::atomic<long long> slowestPageMs{0};
    std::atomic<int> pagesAnswered{0};
    std::thread pages([&] {
        while (!burstOver) {
            // Each request writes its log lines; the pipes must not fill.
            server.out();
            server.err();
            for (const char* target : {"/plan/", "/", "/api/"}) {
                const auto start = Clock::now();
                const auto reply = harness::request(server.port(), "GET", target);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                if (reply && reply->status == 200) ++pagesAnswered;
                slowestPageMs = std::max<long long>(slowestPageMs, took.count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Burst burst(server.port(), 300, request);
    const auto answers = burst.answers();
    burstOver = true;
    pages.join();

    Clock::duration slowest{};
    for (const auto& [reply, took] : answers) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_EQ(reply->body, "{\"Error\":\"database unavailable\"}\n");
        slowest = std::max(slowest, took);
    }
    EXPECT_LT(slowest, readTimeout + std::chrono::seconds(1));
    EXPECT_GT(pagesAnswered, 0);
    EXPECT_LT(slowestPageMs, 100);

    // The stall lasts a second more, the longest a probe of the database is
    // put off; once it is back, the next request finds it and is served.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stopped.resume();
    const auto back = Clock::now();
    EXPECT_TRUE(served());
    EXPECT_LT(Clock::now() - back, std::chrono::seconds(1));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(served());
}

}  // namespace
