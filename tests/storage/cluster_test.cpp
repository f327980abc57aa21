#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model/records.hpp"
#include "storage/dsn.hpp"
#include "storage/galera.hpp"
#include "storage/hosts.hpp"
#include "storage/operations.hpp"
#include "tests/support/forwarder.hpp"
#include "tests/support/polling_waiter.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;
using storage::Hosts;
using storage::Status;
using testing_support::Forwarder;
using testing_support::PollingWaiter;

TEST(ClusterDsn, ListsTheServersInOrder) {
    std::string error;
    const auto dsn = storage::parseDsn("u:p@tcp(db1:3307,db2,[fd00::3]:3308)/college?timeout=3s", error);
    ASSERT_TRUE(dsn) << error;
    EXPECT_EQ(dsn->host, "db1");
    EXPECT_EQ(dsn->port, 3307u);
    EXPECT_EQ(dsn->addresses(), (std::vector<storage::Address>{{"db1", 3307}, {"db2", 3306}, {"fd00::3", 3308}}));
    EXPECT_EQ(dsn->database, "college");

    const auto single = storage::parseDsn("u:p@tcp(db1:3307)/college", error);
    ASSERT_TRUE(single) << error;
    EXPECT_TRUE(single->others.empty());
    EXPECT_EQ(single->addresses(), (std::vector<storage::Address>{{"db1", 3307}}));
    const auto unix = storage::parseDsn("u:p@unix(/run/mysqld/mysqld.sock)/college", error);
    ASSERT_TRUE(unix) << error;
    EXPECT_TRUE(unix->addresses().empty());

    for (const char* bad : {"u:secret@tcp(db1:3306,,db3:3306)/db", "u:secret@tcp(db1:3306,)/db",
                            "u:secret@tcp(,db2:3306)/db", "u:secret@tcp(db1:3306,db2:0)/db",
                            "u:secret@tcp(db1:3306,db2:x)/db"}) {
        error.clear();
        EXPECT_FALSE(storage::parseDsn(bad, error)) << bad;
        EXPECT_NE(error, "") << bad;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

TEST(ClusterHosts, ConnectionsGoToTheFirstServerInServiceAndBackToItLater) {
    Hosts hosts({{"a", 1}, {"b", 2}, {"c", 3}});
    const auto t0 = Hosts::Clock::now();
    using std::chrono::milliseconds;
    EXPECT_EQ(hosts.connectOrder(t0), (std::vector<std::size_t>{0, 1, 2}));

    hosts.outOfService(0, t0);
    EXPECT_EQ(hosts.connectOrder(t0), (std::vector<std::size_t>{1, 2}));
    hosts.inService(1, t0);
    EXPECT_EQ(hosts.forIdle(1, t0 + milliseconds(500)), Hosts::Idle::use);

    // Two seconds on, the first server is due: one pooled connection is
    // closed so that its caller tries it; the others go on meanwhile.
    const auto later = t0 + Hosts::recheck;
    EXPECT_EQ(hosts.forIdle(1, later), Hosts::Idle::replace);
    EXPECT_EQ(hosts.forIdle(1, later), Hosts::Idle::check);  // its own state is due too
    EXPECT_EQ(hosts.forIdle(1, later), Hosts::Idle::use);
    EXPECT_EQ(hosts.connectOrder(later), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(hosts.connectOrder(later), (std::vector<std::size_t>{1, 2}));

    // Back in service, it takes the requests of the later servers.
    hosts.inService(0, later);
    EXPECT_EQ(hosts.forIdle(1, later), Hosts::Idle::replace);
    EXPECT_EQ(hosts.forIdle(0, later), Hosts::Idle::use);

    // A server out of service gets no requests on its pooled connections.
    hosts.outOfService(2, later);
    EXPECT_EQ(hosts.forIdle(2, later), Hosts::Idle::close);

    // When every server is out, all are tried as a last resort.
    hosts.outOfService(0, later);
    hosts.outOfService(1, later);
    EXPECT_EQ(hosts.connectOrder(later), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(ClusterHosts, ASingleServerIsAlwaysUsed) {
    Hosts hosts({{"a", 1}});
    const auto now = Hosts::Clock::now();
    hosts.outOfService(0, now);
    EXPECT_TRUE(hosts.isInService(0));
    EXPECT_EQ(hosts.forIdle(0, now + Hosts::recheck), Hosts::Idle::use);
    EXPECT_EQ(hosts.connectOrder(now), (std::vector<std::size_t>{0}));
}

// A server that leaves a statement unanswered is checked by one caller at a
// time, not before Hosts::stuckAfter, and not again soon after a check found
// it answering; while the check is under way new work goes elsewhere.
TEST(ClusterHosts, AServerThatSeemsStuckIsCheckedByOneCallerAndAvoidedMeanwhile) {
    Hosts hosts({{"a", 1}, {"b", 2}, {"c", 3}});
    const auto t0 = Hosts::Clock::now();
    for (std::size_t host = 0; host < 3; ++host) hosts.inService(host, t0);
    using std::chrono::milliseconds;
    EXPECT_FALSE(hosts.claimCheck(0, t0, t0 + milliseconds(100)));
    EXPECT_TRUE(hosts.claimCheck(0, t0, t0 + Hosts::stuckAfter));
    EXPECT_FALSE(hosts.claimCheck(0, t0, t0 + Hosts::stuckAfter));  // under way
    EXPECT_TRUE(hosts.suspect(0));
    EXPECT_EQ(hosts.connectOrder(t0), (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_EQ(hosts.forIdle(0, t0), Hosts::Idle::close);
    EXPECT_EQ(hosts.forIdle(1, t0), Hosts::Idle::use);  // not replaced meanwhile

    // It greeted: busy, not hung. The waiters go on, and nobody checks it
    // again for a while.
    const auto checked = t0 + milliseconds(600);
    hosts.checked(0, true, checked);
    EXPECT_FALSE(hosts.suspect(0));
    EXPECT_EQ(hosts.forIdle(0, checked), Hosts::Idle::use);
    EXPECT_FALSE(hosts.claimCheck(0, t0, checked + milliseconds(100)));
    EXPECT_TRUE(hosts.claimCheck(0, t0, checked + Hosts::stuckAfter));
    hosts.checked(0, false, checked + Hosts::stuckAfter);
    EXPECT_TRUE(hosts.claimCheck(0, t0, checked + Hosts::stuckAfter));

    // When every other server is suspect or out, its pooled connections
    // still serve.
    Hosts two({{"a", 1}, {"b", 2}});
    two.inService(0, t0);
    EXPECT_TRUE(two.claimCheck(0, t0, t0 + Hosts::stuckAfter));
    two.outOfService(1, t0);
    EXPECT_EQ(two.forIdle(0, t0), Hosts::Idle::use);
    // A single server is never checked: its callers wait their time.
    Hosts single({{"a", 1}});
    EXPECT_FALSE(single.claimCheck(0, t0, t0 + std::chrono::seconds(10)));
}

TEST(Galera, TheFailoverTimesComeFromTheProviderOptions) {
    using storage::galera::Failover;
    using std::chrono::milliseconds;
    struct Case {
        const char* options;
        Failover expected;
    };
    for (const Case& c : {
             Case{"base_dir = /var/lib/mysql/; evs.inactive_timeout = PT15S; evs.install_timeout = PT7.5S; "
                  "evs.suspect_timeout = PT5S; gcache.size = 64M",
                  {milliseconds(5000), milliseconds(15000)}},
             Case{"evs.suspect_timeout = PT3S;evs.inactive_timeout=PT1M30S", {milliseconds(3000), milliseconds(90000)}},
             Case{"evs.suspect_timeout = PT0.5S; evs.inactive_timeout = P1DT1S",
                  {milliseconds(500), milliseconds(86401000)}},
             // Missing or unreadable values keep Galera's defaults.
             Case{"", {}},
             Case{"gcache.size = 64M", {}},
             Case{"evs.suspect_timeout = 5; evs.inactive_timeout = PT", {}},
             Case{"evs.suspect_timeout = PTS; evs.inactive_timeout = P5S", {}},
         }) {
        EXPECT_EQ(storage::galera::failover(c.options), c.expected) << c.options;
    }
}

TEST(Galera, NodeStatesAndTheCodesThatMoveOrRepeatAStatement) {
    using storage::galera::nodeState;
    const std::optional<std::string> none;
    EXPECT_TRUE(nodeState(std::string("0"), none).takesRequests);
    EXPECT_TRUE(nodeState(none, none).takesRequests);
    EXPECT_TRUE(nodeState(std::string("1"), std::string("Synced")).takesRequests);
    for (const char* state : {"Joining", "Joined", "Donor/Desynced", "Initialized"}) {
        const auto node = nodeState(std::string("1"), std::string(state));
        EXPECT_FALSE(node.takesRequests) << state;
        EXPECT_EQ(node.state, state);
    }
    EXPECT_FALSE(nodeState(std::string("1"), none).takesRequests);

    using storage::galera::AfterError;
    EXPECT_EQ(storage::galera::afterError(1213), AfterError::again);
    EXPECT_EQ(storage::galera::afterError(1047), AfterError::elsewhere);
    for (unsigned code : {1062u, 1146u, 1205u, 2013u}) EXPECT_EQ(storage::galera::afterError(code), AfterError::fail);
}

// The test server is no cluster node; a trigger makes it answer as one
// would: the next inserts into `attestation` fail with `code` (a
// certification failure, a node not ready) as often as `refusals` says.
// The count lies in a table that no rollback undoes.
class ClusterTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        drop();
        sql("TRUNCATE TABLE `attestation`");
        sql("TRUNCATE TABLE `lesson`");
        sql("CREATE TABLE cluster_refusals (code INT NOT NULL, refusals INT NOT NULL, tries INT NOT NULL) "
            "ENGINE=MyISAM");
        sql("INSERT INTO cluster_refusals VALUES (0, 0, 0)");
        sql("CREATE TRIGGER cluster_refuse BEFORE INSERT ON attestation FOR EACH ROW BEGIN "
            "DECLARE refused INT; DECLARE remaining INT; "
            "UPDATE cluster_refusals SET refusals = refusals - 1, tries = tries + 1; "
            "SELECT code, refusals INTO refused, remaining FROM cluster_refusals; "
            "IF remaining >= 0 THEN SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = refused, MESSAGE_TEXT = 'refused'; "
            "END IF; END");
    }
    void TearDown() override {
        drop();
        DatabaseTest::TearDown();
    }
    void drop() {
        sql("DROP TRIGGER IF EXISTS cluster_refuse");
        sql("DROP TABLE IF EXISTS cluster_refusals");
    }
    void refuse(unsigned code, int times) {
        sql("UPDATE cluster_refusals SET code = " + std::to_string(code) + ", refusals = " + std::to_string(times) +
            ", tries = 0");
    }
    int tries() {
        int count = -1;
        EXPECT_TRUE(db->query("SELECT tries FROM cluster_refusals", {},
                              [&](const storage::ResultRow& row) { count = std::stoi(row.cells.at(0).value()); }));
        return count;
    }
    std::size_t rows() { return storage::readAll<Attestation>(*db).size(); }

    // The test server's source with the servers `addresses` in its place.
    static std::string sourceFor(const std::string& addresses) {
        const storage::Dsn server = target();
        return server.user + ":" + server.password + "@tcp(" + addresses + ")/" + server.database;
    }
    static storage::Dsn target() {
        std::string error;
        const auto parsed = storage::parseDsn(testing_support::testDsn(), error);
        EXPECT_TRUE(parsed) << error;
        return parsed.value_or(storage::Dsn{});
    }
    static std::string testAddress() { return target().host + ":" + std::to_string(target().port); }
};

TEST_F(ClusterTest, ACertificationFailureRunsTheWriteAgainAFewTimesAtMost) {
    refuse(1213, 2);
    Attestation record{0, "Экзамен", "Экз"};
    EXPECT_EQ(storage::insert(*db, record), Status::ok);
    EXPECT_EQ(tries(), 3);
    EXPECT_EQ(rows(), 1u);
    EXPECT_TRUE(failures->empty());

    // Refused every time: it fails as refused, after a bounded number of
    // runs, and nothing is stored.
    refuse(1213, 100);
    Attestation another{0, "Зачёт", "Зач"};
    EXPECT_EQ(storage::insert(*db, another), Status::refused);
    EXPECT_EQ(tries(), static_cast<int>(storage::galera::retryLimit) + 1);
    EXPECT_EQ(rows(), 1u);
    ASSERT_EQ(failures->size(), 1u);
    EXPECT_NE(failures->front().find("1213"), std::string::npos) << failures->front();
    failures->clear();
}

TEST_F(ClusterTest, AServerThatCannotBeReachedIsPassedOverAndUsedAgainOnceBack) {
    Forwarder first(target().host, target().port);
    std::string error;
    auto cluster = storage::Database::open(
        sourceFor("127.0.0.1:" + std::to_string(first.port()) + "," + testAddress()), error);
    EXPECT_EQ(error, "");
    std::vector<std::string> reported;
    cluster->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    EXPECT_TRUE(storage::countRows<Attestation>(*cluster));
    EXPECT_EQ(first.accepted(), 0u);

    first.start();
    std::this_thread::sleep_for(Hosts::recheck + std::chrono::milliseconds(100));
    EXPECT_TRUE(storage::countRows<Attestation>(*cluster));
    EXPECT_EQ(first.accepted(), 1u);
    EXPECT_EQ(cluster->openConnections(), 1u);
    EXPECT_TRUE(reported.empty()) << reported.front();
}

TEST_F(ClusterTest, ANodeThatIsNotReadyPassesTheWriteToTheNextServer) {
    const std::string address = testAddress();
    Forwarder second(target().host, target().port);
    second.start();
    std::string error;
    auto cluster = storage::Database::open(sourceFor(address + ",127.0.0.1:" + std::to_string(second.port())), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(second.accepted(), 0u);

    refuse(1047, 1);
    Attestation record{0, "Экзамен", "Экз"};
    EXPECT_EQ(storage::insert(*cluster, record), Status::ok);
    EXPECT_EQ(tries(), 2);
    EXPECT_EQ(second.accepted(), 1u);
    EXPECT_EQ(rows(), 1u);
}

TEST_F(ClusterTest, ATransactionCommitsWholeOrNotAtAllAndRunsAgainAfterACertificationFailure) {
    const auto both = [&](storage::Transaction& transaction) {
        Lesson lesson{0, "08:30", "09:15"};
        if (const Status status = storage::insert(transaction, lesson); !status) return status;
        Attestation record{0, "Экзамен", "Экз"};
        return storage::insert(transaction, record);
    };
    // The second insert is refused once: the whole transaction runs again,
    // and each row is stored once.
    refuse(1213, 1);
    EXPECT_EQ(db->transaction("both", both), Status::ok);
    EXPECT_EQ(tries(), 2);
    EXPECT_EQ(rows(), 1u);
    EXPECT_EQ(storage::readAll<Lesson>(*db).size(), 1u);

    // Refused for good: neither row is stored.
    refuse(1213, 100);
    EXPECT_EQ(db->transaction("both", both), Status::refused);
    EXPECT_EQ(rows(), 1u);
    EXPECT_EQ(storage::readAll<Lesson>(*db).size(), 1u);
    failures->clear();

    // A body that gives up rolls back what it wrote, and nothing is reported.
    refuse(1213, 0);
    EXPECT_EQ(db->transaction("gives up", [&](storage::Transaction& transaction) {
        Lesson lesson{0, "10:00", "10:45"};
        EXPECT_EQ(storage::insert(transaction, lesson), Status::ok);
        return Status(Status::noRow);
    }), Status::noRow);
    EXPECT_EQ(storage::readAll<Lesson>(*db).size(), 1u);
    EXPECT_TRUE(failures->empty());

    // What a transaction reads, it reads on its own connection.
    EXPECT_EQ(db->transaction("reads", [&](storage::Transaction& transaction) {
        Lesson lesson{0, "11:00", "11:45"};
        EXPECT_EQ(storage::insert(transaction, lesson), Status::ok);
        Lesson read{};
        EXPECT_EQ(storage::readFirstWhere(transaction, &Lesson::Timestart, storage::Value(std::string("11:00")), read),
                  Status::ok);
        EXPECT_EQ(read.ID, lesson.ID);
        return Status(Status::ok);
    }), Status::ok);
    EXPECT_EQ(storage::readAll<Lesson>(*db).size(), 2u);
}

// A server that hangs (no answer, no reset) under a statement: the callers
// waiting for it give it up once a new connection to it is not greeted
// either; a write in flight there is answered as not done (nobody knows
// whether it will be), a read runs on the other server, and the work goes
// on there, with no new connection to the hung one, until it answers again.
TEST_F(ClusterTest, AHungServerIsGivenUpAndTheOthersServeUntilItIsBack) {
    Forwarder first(target().host, target().port);
    first.start();
    std::string error;
    auto cluster = storage::Database::open(
        sourceFor("127.0.0.1:" + std::to_string(first.port()) + "," + testAddress()), error);
    ASSERT_EQ(error, "");
    std::vector<std::string> reported;
    cluster->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    {
        PollingWaiter waiter;
        ASSERT_EQ(storage::countRows<Attestation>(*cluster), 0u);
        ASSERT_EQ(first.accepted(), 1u);

        first.hang();
        Attestation lost{0, "Экзамен", "Экз"};
        EXPECT_EQ(storage::insert(*cluster, lost), Status::unreachable);
        ASSERT_FALSE(reported.empty());
        EXPECT_NE(reported.front().find("did not greet a new connection"), std::string::npos) << reported.front();
        const unsigned accepted = first.accepted();

        for (int i = 0; i < 3; ++i) {
            Attestation record{0, "Зачёт " + std::to_string(i), "Зач"};
            EXPECT_EQ(storage::insert(*cluster, record), Status::ok);
            EXPECT_TRUE(storage::countRows<Attestation>(*cluster));
        }
        EXPECT_EQ(first.accepted(), accepted);
        EXPECT_EQ(reported.size(), 2u) << reported.back();  // the server given up, and the write
    }

    // Back: once it is due to be tried again, the work returns to it.
    first.goOn();
    std::this_thread::sleep_for(Hosts::recheck + std::chrono::milliseconds(100));
    const unsigned before = first.accepted();
    {
        PollingWaiter waiter;
        EXPECT_TRUE(storage::countRows<Attestation>(*cluster));
        EXPECT_TRUE(storage::countRows<Attestation>(*cluster));
    }
    EXPECT_EQ(first.accepted(), before + 1);
}

// A read waiting on a hung server runs again on the other one.
TEST_F(ClusterTest, AReadWaitingOnAHungServerRunsOnTheOther) {
    Forwarder first(target().host, target().port);
    first.start();
    std::string error;
    auto cluster = storage::Database::open(
        sourceFor("127.0.0.1:" + std::to_string(first.port()) + "," + testAddress()), error);
    ASSERT_EQ(error, "");
    std::vector<std::string> reported;
    cluster->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    PollingWaiter waiter;
    Attestation record{0, "Экзамен", "Экз"};
    ASSERT_EQ(storage::insert(*cluster, record), Status::ok);
    first.hang();
    EXPECT_EQ(storage::countRows<Attestation>(*cluster), 1u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported.front().find("did not greet a new connection"), std::string::npos) << reported.front();
}

// Every server silent: the operations that find them so wait their
// connect time-outs; the next ones are refused at once, asking nobody,
// until a probe finds one back.
TEST_F(ClusterTest, EveryServerSilentRefusesAtOnceUntilOneAnswersAgain) {
    Forwarder first(target().host, target().port);
    Forwarder second(target().host, target().port);
    first.start();
    second.start();
    first.hang();
    second.hang();
    std::string error;
    auto cluster = storage::Database::open(sourceFor("127.0.0.1:" + std::to_string(first.port()) + ",127.0.0.1:" +
                                                     std::to_string(second.port())),
                                           error);
    EXPECT_NE(error, "");
    EXPECT_EQ(first.accepted() + second.accepted(), 2u);
    std::vector<std::string> reported;
    cluster->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });

    EXPECT_EQ(cluster->query("SELECT 1", {}, [](const storage::ResultRow&) {}), Status::unreachable);
    EXPECT_EQ(first.accepted() + second.accepted(), 2u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported.front().find("not asked"), std::string::npos) << reported.front();

    second.goOn();
    std::this_thread::sleep_for(Hosts::recheck + std::chrono::milliseconds(100));
    EXPECT_EQ(cluster->query("SELECT 1", {}, [](const storage::ResultRow&) {}), Status::ok);
    EXPECT_EQ(cluster->query("SELECT 1", {}, [](const storage::ResultRow&) {}), Status::ok);
}

}  // namespace
