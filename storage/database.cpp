#include "storage/database.hpp"

#include "os/report.hpp"
#include "storage/galera.hpp"
#include "storage/pool.hpp"
#include "storage/server_connection.hpp"
#include "waiting/waiter.hpp"

#include <errmsg.h>
#include <fcntl.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>


namespace storage {
namespace {

// Waits `pause` without blocking a fiber's thread.
void pauseFor(std::chrono::milliseconds pause) {
    if (waiting::Waiter* waiter = waiting::current()) {
        waiter->sleep(pause);
    } else {
        std::this_thread::sleep_for(pause);
    }
}

// The same line as an API error: console in colour, plain in log/error.log
// (appended only when the file exists, as every log line is).
// Until start-up names where failures go, they go to standard error.
void printToStandardError(std::string_view text) { os::report("storage: " + std::string(text)); }

}  // namespace

std::shared_ptr<Database> Database::open(const std::string& dsn, std::string& error) {
    error.clear();
    std::string dsnError;
    std::optional<Dsn> parsed = parseDsn(dsn, dsnError);
    auto database = std::make_shared<Database>(std::move(parsed), dsnError);
    if (!dsnError.empty()) {
        error = dsnError;
        return database;
    }
    bool silent = false;
    std::unique_ptr<Connection> connection =
        database->acquire(error, true, Clock::now() + std::chrono::seconds(database->dsn_->readTimeout), silent);
    if (connection) database->release(std::move(connection));
    return database;
}

Database::Database(std::optional<Dsn> dsn, std::string dsnError)
    : dsn_(std::move(dsn)),
      dsnError_(std::move(dsnError)),
      hosts_(dsn_ ? dsn_->addresses() : std::vector<Address>{}),
      pool_(std::make_unique<Pool<Connection>>(maxConnections)),
      reachability_(hosts_.size()),
      suspectTimeout_(galera::Failover{}.suspect.count()),
      inactiveTimeout_(galera::Failover{}.inactive.count()) {
    // The client library's global set-up is not safe to run from several
    // threads at once, as the first mysql_init of each connection would.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
}

Database::~Database() = default;

void Database::setFailureReporter(FailureReporter reporter) {
    std::lock_guard lock(mutex_);
    reporter_ = std::move(reporter);
}

void Database::reportFailure(std::string_view text) const {
    FailureReporter reporter;
    {
        std::lock_guard lock(mutex_);
        reporter = reporter_;
    }
    if (reporter) {
        reporter(text);
    } else {
        printToStandardError(text);
    }
}

std::size_t Database::openConnections() const { return pool_->open(); }

std::chrono::milliseconds Database::timeout() const {
    return dsn_ ? std::chrono::seconds(dsn_->readTimeout) : std::chrono::milliseconds(0);
}

std::chrono::milliseconds Database::writeTimeout() const {
    if (!hosts_.cluster()) return timeout();
    const long long failover = std::max(suspectTimeout_.load(std::memory_order_relaxed),
                                        inactiveTimeout_.load(std::memory_order_relaxed));
    return timeout() + std::chrono::milliseconds(failover);
}

bool Database::keepWaiting(std::size_t host, Clock::time_point since) {
    if (reachability_.down(host)) return false;
    if (!hosts_.claimCheck(host, since, Clock::now())) return true;
    // A server that is merely busy greets a new connection at once; a hung
    // one does not within the check's time.
    const auto checking = Clock::now();
    std::string failure;
    const bool answers =
        Connection::connect(*dsn_, hosts_.address(host), dsn_->connectTimeout, failure, Hosts::stuckAfter) != nullptr;
    hosts_.checked(host, answers, Clock::now());
    if (answers) {
        reachability_.heard(host);
        return true;
    }
    reachability_.silentFrom(host, Clock::now());
    hosts_.outOfService(host, Clock::now());
    const Address& address = hosts_.address(host);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(checking - since);
    reportFailure("database: " + address.host + ":" + std::to_string(address.port) +
                  " left a statement unanswered for " + std::to_string(waited.count()) +
                  " ms and did not greet a new connection (" + failure + "): it is given up until it answers again");
    return false;
}

Database::NodeCheck Database::checkNode(Connection& connection, std::string& error) {
    std::optional<std::string> wsrepOn;
    std::optional<std::string> state;
    std::optional<std::string> options;
    bool delivered = false;
    const bool answered = queryOn(connection, galera::stateQuery, {}, [&](const ResultRow& row) {
        wsrepOn = row.cells.at(0);
        state = row.cells.at(1);
        options = row.cells.at(2);
    }, delivered);
    if (!answered && connection.broken) {
        error = connection.errorText;
        return NodeCheck::failed;
    }
    // A node that is not ready may refuse the question itself; a server
    // that does not know it is no cluster node.
    const bool notReady = !answered && galera::afterError(connection.errorCode) == galera::AfterError::elsewhere;
    connection.errorCode = 0;
    connection.errorText.clear();
    const galera::NodeState node = notReady   ? galera::NodeState{false, "not ready"}
                                   : answered ? galera::nodeState(wsrepOn, state)
                                              : galera::NodeState{};
    if (!node.takesRequests) {
        hosts_.outOfService(connection.host, Hosts::Clock::now());
        error = "the node is " + node.state + ", not synced";
        return NodeCheck::refuses;
    }
    if (answered && options && !options->empty()) {
        const galera::Failover found = galera::failover(*options);
        suspectTimeout_.store(found.suspect.count(), std::memory_order_relaxed);
        inactiveTimeout_.store(found.inactive.count(), std::memory_order_relaxed);
    }
    hosts_.inService(connection.host, Hosts::Clock::now());
    return NodeCheck::takesRequests;
}

std::unique_ptr<Connection> Database::acquire(std::string& error, bool probe, Clock::time_point until,
                                              bool& silent) {
    if (!dsn_) {
        error = dsnError_;
        return nullptr;
    }
    const auto asked = Clock::now();
    // A new connection in the room of one counted open.
    const auto connectInRoom = [&] {
        const auto connecting = Clock::now();
        std::unique_ptr<Connection> connection = connectAny(error);
        if (!connection) {
            silent = !hosts_.cluster() && Clock::now() - connecting >= Reachability::silence;
            pool_->closed();
        }
        return connection;
    };
    for (;;) {
        Pool<Connection>::Taken taken = pool_->take(until);
        if (!taken) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            error = "no free database connection within " + std::to_string(waited.count()) + " ms";
            return nullptr;
        }
        if (taken.room) return connectInRoom();
        std::unique_ptr<Connection> connection = std::move(taken.idle);
        const Hosts::Idle use = hosts_.forIdle(connection->host, Hosts::Clock::now());
        if (use == Hosts::Idle::replace) {
            // A server listed earlier serves again, or is due to be tried: a
            // new connection goes to it first, however many idle ones the
            // pool holds to later servers.
            connection.reset();
            return connectInRoom();
        }
        if (use != Hosts::Idle::close && (!probe || connection->idleAndAlive()) &&
            (use != Hosts::Idle::check || checkNode(*connection, error) == NodeCheck::takesRequests))
            return connection;
        connection.reset();
        pool_->closed();
    }
}

std::unique_ptr<Connection> Database::connectAny(std::string& error) {
    const auto started = Hosts::Clock::now();
    const std::vector<std::size_t> order = hosts_.connectOrder(started);
    // The connect time-out holds for the servers together: each gets its
    // share, a whole second at least.
    const std::chrono::seconds timeout{dsn_->connectTimeout};
    const unsigned share = std::max(1U, dsn_->connectTimeout / static_cast<unsigned>(order.size()));
    error.clear();
    for (const std::size_t host : order) {
        if (!error.empty() && Hosts::Clock::now() - started >= timeout) break;
        std::string failure;
        const auto connecting = Clock::now();
        // A server of a cluster known silent, tried again, has as long to
        // greet as a check of a stuck one: the others wait meanwhile.
        const auto cap = hosts_.cluster() && reachability_.down(host) ? std::chrono::milliseconds(Hosts::stuckAfter)
                                                                       : std::chrono::milliseconds::max();
        std::unique_ptr<Connection> connection =
            Connection::connect(*dsn_, hosts_.address(host), share, failure, cap);
        if (connection) {
            connection->host = host;
            if (hosts_.cluster()) {
                reachability_.heard(host);
                connection->whenStuck = [this, host](Clock::time_point since) { return keepWaiting(host, since); };
            }
            if (!hosts_.cluster() || checkNode(*connection, failure) == NodeCheck::takesRequests) {
                error.clear();
                return connection;
            }
        } else if (hosts_.cluster() && Clock::now() - connecting >= Reachability::silence) {
            // Each server of a cluster is judged on its own; a single
            // server is judged by the operation that could not connect.
            reachability_.silentFrom(host, Clock::now());
        }
        hosts_.outOfService(host, Hosts::Clock::now());
        if (hosts_.cluster()) {
            const Address& address = hosts_.address(host);
            failure = address.host + ":" + std::to_string(address.port) + ": " + failure;
        }
        error += (error.empty() ? "" : "; ") + failure;
    }
    return nullptr;
}

void Database::release(std::unique_ptr<Connection> connection) {
    connection->reused = true;
    connection->errorCode = 0;
    connection->errorText.clear();
    if (!connection->broken) {
        pool_->giveBack(std::move(connection));
        return;
    }
    connection.reset();
    pool_->closed();
}

template <class Work>
Status Database::run(std::string_view what, const std::function<bool(unsigned)>& mayRetry, Work&& work,
                     bool reads, Refusals refusals) {
    // A request's deadline that has passed (it waited for a fiber or a
    // connection that long) leaves no time to ask the server.
    const auto started = Clock::now();
    const waiting::Waiter* waiter = waiting::current();
    const auto deadline = waiter != nullptr ? waiter->deadline() : Clock::time_point::max();
    if (started >= deadline) {
        reportFailure("database: " + std::string(what) + ": not asked, as its request is past its deadline");
        return Status::unreachable;
    }
    Reachability::Attempt attempt(reachability_, started);
    if (attempt.refused()) {
        reportFailure("database: " + std::string(what) +
                      ": not asked, as no server of the source answered the last attempts in time");
        return Status::unreachable;
    }
    // A write on a cluster may be held while the cluster evicts a lost
    // node; it waits for that as long as its request may.
    const std::chrono::milliseconds patience = reads ? timeout() : writeTimeout();
    const auto until = std::min(deadline, started + patience);
    // A connection that lay in the pool may have been closed by the server
    // meanwhile (restart, KILL, timeout); such a failure is retried once on
    // a fresh connection: always for a read that has delivered nothing yet,
    // for a write only when it cannot have been applied. A failure that took
    // long is a stalled server, not a stale connection: it is not retried, so
    // that the caller's wait stays within one time-out. A write first probes
    // the pooled connection, as a lost connection after it was sent cannot
    // tell whether it was applied; a read skips the probe on its first
    // attempt and, should the connection prove stale, retries on a probed
    // one, so that the pool is never found stale twice. Work given up on a
    // server of a cluster found hung runs again on another server on the
    // same terms, within the request's time.
    //
    // A failure the cluster caused is run again where `mayRetry` allows, at
    // most galera::retryLimit times and within the request's deadline: after
    // a certification failure (rolled back) after a short pause, after a node
    // not ready on another server.
    unsigned clusterRetries = 0;
    std::size_t abandoned = 0;
    for (int round = 0;; ++round) {
        std::string error;
        bool silent = false;
        std::unique_ptr<Connection> connection = acquire(error, round > 0 || !reads, until, silent);
        if (!connection) {
            attempt.settle(silent ? Reachability::Outcome::silent : Reachability::Outcome::failed);
            reportFailure("database: " + error);
            return Status::unreachable;
        }
        const std::size_t host = connection->host;
        connection->patience = patience;
        const auto asking = Clock::now();
        if (work(*connection)) {
            release(std::move(connection));
            attempt.settle(Reachability::Outcome::answered, host);
            return Status::ok;
        }
        const auto now = Clock::now();
        // An error the server sent is an answer, wherever it leads. On a
        // cluster a long silence alone says nothing (the cluster may have
        // held the statement); the check of a server that seemed stuck does.
        if (!connection->broken) {
            attempt.settle(Reachability::Outcome::answered, host);
        } else if (hosts_.cluster() ? connection->abandoned : now - asking >= Reachability::silence) {
            attempt.settle(Reachability::Outcome::silent, host);
        }
        const bool quick = now - started < std::chrono::seconds(1);
        const bool elsewhere = connection->abandoned && abandoned < hosts_.size() && now < until &&
                               mayRetry(connection->errorCode);
        const bool retry = (round == 0 && quick && connection->reused && connection->broken &&
                            mayRetry(connection->errorCode)) || elsewhere;
        if (connection->abandoned) ++abandoned;
        const galera::AfterError after = galera::afterError(connection->errorCode);
        if (after == galera::AfterError::elsewhere) {
            hosts_.outOfService(connection->host, Hosts::Clock::now());
            connection->broken = true;
        }
        const bool again = after != galera::AfterError::fail && clusterRetries < galera::retryLimit &&
                           now < until && mayRetry(connection->errorCode);
        const Status failure(connection->broken ? Status::unreachable : Status::refused, connection->errorCode);
        error = connection->errorText;
        release(std::move(connection));
        if (again) {
            ++clusterRetries;
            if (after == galera::AfterError::again) pauseFor(galera::pauseBeforeRetry(clusterRetries));
            continue;
        }
        if (!retry) {
            if (failure.kind() != Status::refused || refusals == Refusals::reported)
                reportFailure("database: " + std::string(what) + ": " + error);
            return failure;
        }
    }
}

Status Database::query(std::string_view sql, std::span<const Value> params, const RowHandler& onRow) {
    bool delivered = false;
    return run(sql, [&](unsigned) { return !delivered; },
               [&](Connection& connection) { return queryOn(connection, sql, params, onRow, delivered); }, true);
}

Status Database::execute(std::string_view sql, std::span<const Value> params, std::uint64_t* insertId) {
    return run(sql, isSafeToRetry,
               [&](Connection& connection) { return executeOn(connection, sql, params, insertId); }, false);
}

Status Database::write(std::string_view sql, std::span<const Value> params, const RowHandler& onRow,
                       Refusals refusals) {
    bool delivered = false;
    return run(sql, isSafeToRetry,
               [&](Connection& connection) { return queryOn(connection, sql, params, onRow, delivered, false); },
               false, refusals);
}

Status Database::transaction(std::string_view what, const std::function<Status(Transaction&)>& body) {
    Status outcome;
    bool committing = false;
    // Until the commit is sent nothing is applied, whatever failed.
    const Status status = run(what, [&](unsigned code) { return !committing || isSafeToRetry(code); },
        [&](Connection& connection) {
            committing = false;
            if (!executeOn(connection, "START TRANSACTION", {}, nullptr)) return false;
            Transaction transaction(connection);
            outcome = body(transaction);
            // A statement the cluster refused has ended the transaction,
            // whatever the body made of it.
            if (connection.errorCode != 0 &&
                (connection.broken || galera::afterError(connection.errorCode) != galera::AfterError::fail)) {
                rollBack(connection);
                return false;
            }
            if (!outcome) {
                rollBack(connection);
                return connection.errorCode == 0;  // the body's own choice is no failure to report
            }
            committing = true;
            return executeOn(connection, "COMMIT", {}, nullptr);
        }, false);
    return status ? outcome : status;
}

Status Transaction::query(std::string_view sql, std::span<const Value> params, const RowHandler& onRow) {
    bool delivered = false;
    if (queryOn(connection_, sql, params, onRow, delivered)) return Status::ok;
    return Status(connection_.broken ? Status::unreachable : Status::refused, connection_.errorCode);
}

Status Transaction::execute(std::string_view sql, std::span<const Value> params, std::uint64_t* insertId) {
    if (executeOn(connection_, sql, params, insertId)) return Status::ok;
    return Status(connection_.broken ? Status::unreachable : Status::refused, connection_.errorCode);
}

}  // namespace storage
