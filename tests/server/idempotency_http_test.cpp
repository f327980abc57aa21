// Creates with an Idempotency-Key sent by several clients at once to two
// servers over one database: one row for each key, the other requests
// answered from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;

// Both servers are separate processes with their own port and directory, so the database is all
// they share to settle which request wins.
class KeysOverTwoServers : public ::testing::Test {
protected:
    void SetUp() override {
        db = harness::openTestDatabase();
        ASSERT_NE(db, nullptr);
        // Emptied first because the test ends by counting every row in the key table.
        for (const char* table : {"teacher", "idempotency_key"}) exec(std::string("TRUNCATE TABLE `") + table + "`");
        for (auto& server : servers) {
            // The pointer difference is the index, 0 or 1, which pairs each server with its own
            // directory. The setting replaces the harness default, a database that is down.
            server = std::make_unique<Server>(
                dirs[&server - servers].path(),
                std::map<std::string, std::string>{{"TIMETABLE_DATABASE", harness::testDsn()}});
            ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
        }
    }

    // A failed assertion returns from this helper only; the caller runs on, with the test marked
    // as failed.
    void exec(const std::string& sql) { ASSERT_TRUE(db->execute(sql, {})) << sql; }

    std::uint64_t count(const std::string& sql) {
        std::uint64_t n = 0;
        // Takes the first cell of the row; a null cell counts as 0, and so does a result without
        // rows.
        db->query(sql, {}, [&](const storage::ResultRow& row) { n = std::stoull(row.cells[0].value_or("0")); });
        return n;
    }

    WorkDir dirs[2];
    std::unique_ptr<Server> servers[2];
    std::shared_ptr<storage::Database> db;
};

// Each round keeps a key as made two days ago, then eight clients, four on
// each server, send one create with it at once: the stale key is taken over
// once, one teacher is stored, and every client gets the same answer, all
// but one as a replay.
TEST_F(KeysOverTwoServers, AStaleKeySentAtOnceMakesOneRow) {
    constexpr int rounds = 200;
    constexpr int clients = 8;
    const auto twoDaysAgo = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(48))
                                .count();
    int badRounds = 0;
    // Stops after three bad rounds so that a broken server doesn't repeat the same failures 200
    // times.
    for (int round = 0; round < rounds && badRounds < 3; ++round) {
        const std::string key = "stale-" + std::to_string(round);
        // The stored answer "old" differs from the body expected below, so replaying the stale row
        // instead of taking it over is caught as a wrong answer.
        exec("INSERT INTO `idempotency_key` (`key`, `request`, `status`, `answer`, `created`) VALUES ('" + key +
             "', 'POST /api/teacher/ 1 0', 200, 'old', " + std::to_string(twoDaysAgo) + ")");
        const std::string body = R"({"Name":"Round )" + std::to_string(round) + R"(","IDClassroom":1})";
        const std::string request = "POST /api/teacher/ HTTP/1.1\r\nHost: test\r\nIdempotency-Key: " + key +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Each thread writes only its own slot, so no lock is needed; a slot stays empty if its
        // client fails.
        std::vector<std::optional<harness::Reply>> replies(clients);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                try {
                    harness::Connection connection(servers[c % 2]->port());
                    // Counted after connecting, so the threads wait for each other with
                    // connections open and the sends fall close together.
                    ++ready;
                    while (ready.load() < clients) std::this_thread::yield();
                    connection.send(request);
                    replies[static_cast<std::size_t>(c)] = connection.receive();
                } catch (const std::exception&) {
                }
            });
        }
        // All threads must have ended before their slots are read.
        for (auto& thread : threads) thread.join();

        int replayed = 0;
        bool wrong = false;
        for (const auto& reply : replies) {
            if (!reply || reply->status != 200 || reply->body != "{\"Result\":\"added new teacher\"}\n") {
                wrong = true;
                ADD_FAILURE() << "round " << round << ": " << (reply ? reply->body : "no answer");
                continue;
            }
            // A missing header compares unequal. Of 8 clients, the one that did the create lacks
            // it, which leaves 7 replays.
            if (reply->header("Idempotent-Replayed") == "true") ++replayed;
        }
        // The name is unique to the round and matched whole, so "Round 1" doesn't count "Round
        // 10".
        const std::uint64_t rows = count("SELECT COUNT(*) FROM `teacher` WHERE `name` = 'Round " +
                                         std::to_string(round) + "'");
        EXPECT_EQ(rows, 1u) << "round " << round;
        EXPECT_EQ(replayed, clients - 1) << "round " << round;
        if (wrong || rows != 1 || replayed != clients - 1) ++badRounds;
    }
    // One row for each of the 200 keys: a takeover must not add a second row or leave the key
    // without one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM `idempotency_key`"), std::uint64_t{rounds});
}

}  // namespace
