/*
 * Breaks the connections under a storage::Database on purpose and checks that the next operation
 * still succeeds or fails with the right Status. Connections are lost by KILL from a second
 * handle, by a forwarder that cuts them, or by stopping the server process; openConnections and
 * the failure reporter then show what the pool did. One test tells the Status values apart without
 * losing a connection. The last one leaves the server out and drives storage::Pool directly, with
 * a waiter that throws.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "model/records.hpp"
#include "storage/dsn.hpp"
#include "storage/operations.hpp"
#include "storage/pool.hpp"
#include "tests/support/forwarder.hpp"
#include "tests/support/polling_waiter.hpp"
#include "tests/support/stopped.hpp"
#include "tests/support/support.hpp"
#include "waiting/waiter.hpp"

namespace {

using namespace api;

// The id of a connection the pool hands out.
std::uint64_t connectionId(storage::Database& db) {
    std::uint64_t id = 0;
    EXPECT_TRUE(db.query("SELECT CONNECTION_ID()", {}, [&](const storage::ResultRow& row) {
        id = std::stoull(row.cells.at(0).value());
    }));
    return id;
}

// Kills connection `id` and waits until the server has let it go.
void kill(storage::Database& killer, std::uint64_t id) {
    ASSERT_TRUE(killer.execute("KILL CONNECTION " + std::to_string(id), {}));
    const storage::Value key(id);
    // KILL can return before the target thread has ended, so its entry is polled until the count
    // reads as the text "0". Going on earlier could let the next operation still find the old
    // connection alive.
    for (bool gone = false; !gone;) {
        ASSERT_TRUE(killer.query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                                 std::span(&key, 1),
                                 [&](const storage::ResultRow& row) { gone = row.cells.at(0) == "0"; }));
    }
}

class PoolTest : public testing_support::DatabaseTest {};

TEST_F(PoolTest, AConnectionKilledByTheServerIsReplaced) {
    sql("TRUNCATE TABLE `attestation`");
    std::string error;
    // A handle of its own keeps the killer's connection out of db's count and out of reach of its
    // own KILL.
    auto killer = storage::Database::open(testing_support::testDsn(), error);
    ASSERT_EQ(error, "");

    const std::uint64_t before = connectionId(*db);
    // One open connection means the one just asked was kept, so the next operation gets exactly
    // the connection killed below.
    ASSERT_EQ(db->openConnections(), 1u);
    kill(*killer, before);
    // A failed read would give an empty list as well; the check of `failures` at the end tells the
    // two apart.
    EXPECT_TRUE(storage::readAll<Attestation>(*db).empty());
    const std::uint64_t after = connectionId(*db);
    EXPECT_NE(after, before);
    EXPECT_EQ(db->openConnections(), 1u);

    // A write on a killed connection is not lost either.
    kill(*killer, after);
    Attestation record{0, "Экзамен", "Экз"};
    EXPECT_TRUE(storage::insert(*db, record));
    EXPECT_EQ(storage::readAll<Attestation>(*db).size(), 1u);
    EXPECT_TRUE(failures->empty()) << failures->front();
}

using testing_support::PollingWaiter;

// The same through the non-blocking calls, where a read skips the check of
// the pooled connection and the client waits before its first read.
TEST_F(PoolTest, AKilledConnectionIsReplacedInNonBlockingCallsToo) {
    sql("TRUNCATE TABLE `attestation`");
    std::string error;
    auto killer = storage::Database::open(testing_support::testDsn(), error);
    ASSERT_EQ(error, "");

    std::uint64_t before = 0;
    {
        // The waiter is in force only inside this block, so the kill below goes through the
        // blocking calls.
        PollingWaiter waiter;
        before = connectionId(*db);
    }
    kill(*killer, before);
    {
        PollingWaiter waiter;
        EXPECT_TRUE(storage::readAll<Attestation>(*db).empty());
        EXPECT_NE(connectionId(*db), before);
    }
    EXPECT_EQ(db->openConnections(), 1u);

    std::uint64_t after = 0;
    {
        PollingWaiter waiter;
        after = connectionId(*db);
    }
    kill(*killer, after);
    {
        PollingWaiter waiter;
        Attestation record{0, "Экзамен", "Экз"};
        EXPECT_TRUE(storage::insert(*db, record));
        EXPECT_EQ(storage::readAll<Attestation>(*db).size(), 1u);
    }
    EXPECT_TRUE(failures->empty()) << failures->front();
}

using testing_support::Forwarder;

TEST(Pool, ServerDownAtOpenThenUpLaterAndRestarted) {
    std::string error;
    const std::string dsn = testing_support::testDsn();
    const auto target = storage::parseDsn(dsn, error);
    ASSERT_TRUE(target) << error;
    ASSERT_TRUE(target->socketPath.empty());
    // The port is known before start(), so the data source name can be built while nothing answers
    // on it yet.
    Forwarder forwarder(target->host, target->port);
    const std::string viaForwarder = target->user + ":" + target->password + "@tcp(127.0.0.1:" +
                                     std::to_string(forwarder.port()) + ")/" + target->database;

    auto db = storage::Database::open(viaForwarder, error);
    // A server that is down does not cost the caller the handle: open fills `error` and still
    // returns a Database that connects once an operation needs it.
    ASSERT_NE(db, nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find(target->password), std::string::npos) << error;
    std::vector<std::string> reported;
    db->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    EXPECT_EQ(db->openConnections(), 0u);
    EXPECT_FALSE(storage::countRows<Attestation>(*db));
    EXPECT_EQ(reported.size(), 1u);

    forwarder.start();
    EXPECT_TRUE(storage::countRows<Attestation>(*db));
    EXPECT_EQ(db->openConnections(), 1u);

    forwarder.cutAll();  // every open connection dies, as in a restart
    EXPECT_TRUE(storage::countRows<Attestation>(*db));
    EXPECT_EQ(db->openConnections(), 1u);
    // Still the one report from before start(): replacing the cut connection was not reported as a
    // failure.
    EXPECT_EQ(reported.size(), 1u);
    for (const std::string& text : reported)
        EXPECT_EQ(text.find(target->password), std::string::npos) << text;
}

}  // namespace

namespace {

// The test server's process, found from the socket's folder that
// scripts/with-test-db.sh exports.
pid_t testServerPid() {
    const char* socket = std::getenv("TIMETABLE_TEST_DB_SOCKET");
    if (socket == nullptr) return 0;
    std::ifstream file(std::filesystem::path(socket).parent_path() / "mysqld.pid");
    // An unreadable file leaves 0. The caller must rule that out, because kill() with 0 signals
    // the caller's whole process group.
    pid_t pid = 0;
    file >> pid;
    return pid;
}

TEST_F(PoolTest, OperationsTellNoRowRefusedAndUnreachableApart) {
    sql("TRUNCATE TABLE `attestation`");
    Attestation record{0, "Экзамен", "Экз"};
    EXPECT_EQ(storage::insert(*db, record), storage::Status::ok);
    Attestation read{};
    EXPECT_EQ(storage::readByKey(*db, 99, read), storage::Status::noRow);
    EXPECT_EQ(storage::readFirstWhere(*db, &Attestation::Name, storage::Value(std::string("x")), read),
              storage::Status::noRow);
    // The insert has put the new ID into `record`, so this copy carries a key already taken
    // instead of the 0 that asks for a new one.
    Attestation duplicate = record;
    EXPECT_EQ(storage::insert(*db, duplicate), storage::Status::refused);
    EXPECT_EQ(storage::updateNonZero(*db, Attestation{record.ID, std::string(300, 'x'), ""}),
              storage::Status::refused);
    EXPECT_EQ(storage::updateNonZero(*db, Attestation{0, "x", ""}), storage::Status::noRow);
    // The two refusals are reported; the three noRow results are not, since a missing row is no
    // failure.
    EXPECT_EQ(failures->size(), 2u);
    failures->clear();

    std::string error;
    auto nowhere = storage::Database::open("u:p@tcp(127.0.0.1:1)/college", error);
    nowhere->setFailureReporter([](std::string_view) {});
    std::vector<Attestation> rows;
    EXPECT_EQ(storage::readAll(*nowhere, rows), storage::Status::unreachable);
    EXPECT_EQ(storage::insert(*nowhere, record), storage::Status::unreachable);
    auto malformed = storage::Database::open("no source", error);
    malformed->setFailureReporter([](std::string_view) {});
    EXPECT_EQ(storage::readByKey(*malformed, 1, read), storage::Status::unreachable);
}

TEST_F(PoolTest, AStalledServerHoldsAnOperationOnlyForItsTimeOut) {
    const pid_t server = testServerPid();
    ASSERT_GT(server, 0) << "TIMETABLE_TEST_DB_SOCKET names no server";
    std::string error;
    // Appending with "&" relies on the test's data source name already having a "?" part.
    auto quick = storage::Database::open(testing_support::testDsn() + "&timeout=1s&readTimeout=1s", error);
    ASSERT_EQ(error, "");
    std::vector<std::string> reported;
    quick->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    ASSERT_TRUE(storage::countRows<Attestation>(*quick));  // one pooled connection

    ASSERT_TRUE(testing_support::stopProcess(server));
    const auto started = std::chrono::steady_clock::now();
    std::vector<Attestation> rows;
    // Both results are only collected here and checked after SIGCONT, since an ASSERT that
    // returned early would leave the server stopped for the tests that follow.
    const storage::Status held = storage::readAll(*quick, rows);    // on the pooled connection
    const storage::Status fresh = storage::readAll(*quick, rows);   // on a new one
    const auto waited = std::chrono::steady_clock::now() - started;
    ::kill(server, SIGCONT);

    EXPECT_EQ(held, storage::Status::unreachable);
    EXPECT_EQ(fresh, storage::Status::unreachable);
    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_EQ(reported.size(), 2u);
    // And it serves again once the server is back.
    EXPECT_TRUE(storage::readAll(*quick, rows));
}

// A caller whose fiber is ended while it waits in line for a connection
// (its loop destroyed: the wait unwinds) leaves the line, so that the
// connection given back next goes to the pool, not to its gone stack.
TEST(PoolLine, ACallerUnwoundOutOfItsWaitLeavesTheLine) {
    struct Unwound {};
    struct UnwindingPause final : waiting::Pause {
        bool wait(std::chrono::milliseconds) override { throw Unwound{}; }
        void wake() override {}
    };
    struct UnwindingWaiter final : waiting::Waiter {
        std::shared_ptr<void> watch(int) override { return nullptr; }
        bool wait(void*, bool, std::chrono::milliseconds) override { return false; }
        void sleep(std::chrono::milliseconds) override {}
        std::shared_ptr<waiting::Pause> pause() override { return std::make_shared<UnwindingPause>(); }
    };
    using Clock = storage::Pool<int>::Clock;
    // An int stands in for a connection, as only places and order matter here. With a size of 1,
    // the take below gets room to open one and uses up the pool.
    storage::Pool<int> pool(1);
    ASSERT_TRUE(pool.take(Clock::now()).room);  // the one connection is out

    UnwindingWaiter waiter;
    waiting::setCurrent(&waiter);
    // The deadline ahead makes take() wait instead of giving up at once; the pause throws straight
    // away, so the five seconds never pass.
    EXPECT_THROW(pool.take(Clock::now() + std::chrono::seconds(5)), Unwound);
    waiting::setCurrent(nullptr);

    pool.giveBack(std::make_unique<int>(7));
    // With a deadline of now there is no waiting: the 7 is either idle in the pool already or was
    // handed to the caller that is gone.
    const storage::Pool<int>::Taken again = pool.take(Clock::now());
    ASSERT_TRUE(again.idle) << "the connection given back went to the caller that was unwound";
    EXPECT_EQ(*again.idle, 7);
}

}  // namespace
