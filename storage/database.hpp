#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/dsn.hpp"
#include "storage/hosts.hpp"
#include "storage/reachability.hpp"

namespace storage {

// A value bound to one '?' of a statement. Values are always sent as
// parameters, never spliced into the SQL text.
using Value = std::variant<std::uint64_t, std::int64_t, bool, std::string>;

// What became of one storage operation. Callers that must choose an answer
// by cause look at `kind()`; `if (status)` asks only whether it succeeded.
// A failure also keeps the client's error number (`code()`, 0 when there is
// none), for the few callers that tell refusals apart: a duplicate key, a
// missing table, a deadlock. Two statuses compare equal by kind alone.
class Status {
public:
    enum Kind {
        ok,
        noRow,        // a read of one row found none (only the one-row reads say this)
        refused,      // the server answered with an error: constraint, data too long, unknown table
        unreachable,  // no connection could be had, it was lost, or the server did not answer in time
    };
    constexpr Status(Kind kind = ok, unsigned code = 0) : kind_(kind), code_(code) {}
    constexpr Kind kind() const { return kind_; }
    constexpr unsigned code() const { return code_; }
    constexpr explicit operator bool() const { return kind_ == ok; }
    friend constexpr bool operator==(Status a, Status b) { return a.kind_ == b.kind_; }

    // Server error numbers that callers tell apart.
    static constexpr unsigned duplicateKey = 1062;  // ER_DUP_ENTRY
    static constexpr unsigned noSuchTable = 1146;   // ER_NO_SUCH_TABLE
    static constexpr unsigned lockWaitTimeout = 1205;
    static constexpr unsigned deadlock = 1213;

private:
    Kind kind_;
    unsigned code_;
};

// How the server describes one result column; `kind` is the MariaDB
// enum_field_types value, kept as an integer so that this header does not
// pull in the client headers.
struct ResultColumn {
    std::string name;
    int kind = 0;
    bool isUnsigned = false;
};

// One fetched row: the columns of the result and each cell's bytes, or
// nothing for NULL. Numbers arrive as decimal text, temporal values as text
// ("08:30:00", "2024-09-01 08:30:00"), BIT values as their raw big-endian
// bytes.
struct ResultRow {
    const std::vector<ResultColumn>& columns;
    const std::vector<std::optional<std::string>>& cells;
};

class Connection;
template <class Connection>
class Pool;

// Statements on the one connection of a transaction (Database::transaction).
// Each returns ok, `refused` when the server answered with an error, or
// `unreachable` when the connection failed; the transaction reports it.
class Transaction {
public:
    using RowHandler = std::function<void(const ResultRow&)>;
    Status query(std::string_view sql, std::span<const Value> params, const RowHandler& onRow);
    Status execute(std::string_view sql, std::span<const Value> params, std::uint64_t* insertId = nullptr);

private:
    friend class Database;
    explicit Transaction(Connection& connection) : connection_(connection) {}
    Connection& connection_;
};

// The process-wide handle to the college database: a pool of connections
// that all request threads share.
//
// A connection is opened on demand, at most `maxConnections` at a time; a
// caller that finds none free waits in line up to the read time-out of the
// data source name (a busy connection is free again by then at the latest).
// Connecting waits up to its connect time-out, and every statement up to its
// read and write time-outs (the parameters timeout, readTimeout and
// writeTimeout of the data source name; 3 s, 5 s and 5 s by default), so a
// stalled server holds no request longer than a few seconds. On a fiber,
// every wait (in line, connecting, for an answer) also ends by the waiter's
// deadline(), the time its request is due, and an operation whose deadline
// has passed fails without asking the server. Once an operation found a
// server silent, operations go to the others; when every server is known
// silent they fail at once, without waiting, until a probe finds one back
// (see Reachability). A connection on which the client
// reported a connection-level error (server gone, lost, killed, shutting
// down) is closed and never handed out again, so the pool recovers by
// itself once the server is back. An idle connection that the server closed
// meanwhile (restart, KILL) is noticed before it is handed out, without a
// round trip; a statement that still meets a dead connection is run once
// more on another one when that cannot apply it twice (any read; a write
// that never reached the server). Each connection keeps its server-side
// prepared statements by SQL text and reuses them; one whose table changed
// shape is prepared afresh.
//
// The data source may name several servers of a MariaDB Galera cluster
// (see Hosts): a new connection goes to the first one in service, and the
// next one when it cannot be reached or is not synced. A statement the
// cluster refused because a concurrent write on another node won
// certification (the server rolled it back) runs again, a few times at
// most; one that a node refused as not ready runs on another server. On a
// fiber, a write there may wait writeTimeout(), so that a write the
// cluster holds while it evicts a lost node is answered once it commits;
// a server that leaves a statement unanswered is checked by a new
// connection (see Hosts), and a hung one is given up within the read
// time-out by the callers that wait for it: a read then runs on another
// server, a write fails as `unreachable` (nobody knows whether it will be
// applied).
//
// Every failure (no connection, SQL error, constraint) is passed to the
// failure reporter as one text that names the operation and the client's
// error but never the data source name or the password, and the operation
// returns its Status: `refused` when the server answered with an error,
// `unreachable` when it could not be asked or did not answer; nothing throws.
class Database {
public:
    using FailureReporter = std::function<void(std::string_view)>;
    using RowHandler = std::function<void(const ResultRow&)>;

    static constexpr std::size_t maxConnections = 32;

    // Opens a handle for a data source name of the form
    // user:password@tcp(host:port)/dbname?params or user:password@unix(/socket)/dbname
    // and tests one connection. Never returns null. When the test fails,
    // `error` receives the client's error text (never the password) and the
    // handle is returned all the same; later operations try to connect again.
    // A malformed name gives a handle whose every operation fails.
    static std::shared_ptr<Database> open(const std::string& dsn, std::string& error);

    Database(std::optional<Dsn> dsn, std::string dsnError);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Replaces where failure texts go; start-up sends them to the error
    // line of the API (console and log/error.log). Until then they go to
    // standard error.
    void setFailureReporter(FailureReporter reporter);

    // Runs one statement with `params` bound to its '?' in order and calls
    // `onRow` for each result row. Returns the failure, after reporting, when the
    // statement could not be run or its rows not read completely; rows handed
    // to `onRow` before such a failure are not taken back.
    Status query(std::string_view sql, std::span<const Value> params, const RowHandler& onRow);

    // Runs one statement without a result set; `insertId`, when given,
    // receives the identifier the server assigned to an inserted row.
    // Returns the failure, after reporting.
    Status execute(std::string_view sql, std::span<const Value> params,
                 std::uint64_t* insertId = nullptr);

    // Whether a statement the server refused is reported: a caller that
    // runs the same rows again one at a time leaves it to those statements.
    enum class Refusals { reported, left };

    // Runs one writing statement whose result rows (INSERT ... RETURNING)
    // go to `onRow`, on the terms of execute(): run again only when it
    // cannot have been applied. Returns the failure, after reporting it
    // (a refusal only when `refusals` says so).
    Status write(std::string_view sql, std::span<const Value> params, const RowHandler& onRow,
                 Refusals refusals = Refusals::reported);

    // Runs `body` inside one transaction on one connection and commits
    // when it returns ok; otherwise rolls back and returns its failure. When
    // the cluster refused the transaction (rolled back by certification, or
    // a node not ready) `body` runs again from the start, so it must hold no
    // effect outside the database that a second run would repeat. When the
    // connection is lost while the commit is under way, nobody knows whether
    // it was applied: the result is `unreachable` and nothing is run again.
    Status transaction(std::string_view what, const std::function<Status(Transaction&)>& body);

    // Connections currently open (idle or in use).
    std::size_t openConnections() const;

    // How long a request may wait for the database, in line and for its
    // answers: the read time-out of the data source name (zero for a
    // malformed one).
    std::chrono::milliseconds timeout() const;
    // How long a request that writes may wait: on a cluster the read
    // time-out and, beyond it, the longest the cluster takes to evict a
    // node that went silent (its evs.inactive_timeout, as the nodes tell;
    // Galera's default until one has told), for a write the cluster holds
    // meanwhile and then commits; with a single server, timeout().
    std::chrono::milliseconds writeTimeout() const;

    // Reports `text` through the failure reporter.
    void reportFailure(std::string_view text) const;

private:
    using Clock = std::chrono::steady_clock;

    enum class NodeCheck { takesRequests, refuses, failed };
    // Asks the server of `connection` whether it takes requests (a cluster
    // node only while synced) and records the answer in hosts_; a node's
    // time-outs are kept for writeTimeout(). `failed`: the connection
    // failed, and says nothing of the server.
    NodeCheck checkNode(Connection& connection, std::string& error);
    // Asked by a caller that has waited for `host` since `since`: false
    // once the server is known hung (it did not greet a new connection),
    // which then goes out of service and is known unreachable.
    bool keepWaiting(std::size_t host, Clock::time_point since);

    // A free connection, or a new one, waiting in line up to `until`. With
    // `probe`, a pooled connection the server has closed meanwhile is
    // noticed (one system call) and skipped. `silent` tells whether a
    // connect found the server silent.
    std::unique_ptr<Connection> acquire(std::string& error, bool probe, Clock::time_point until, bool& silent);
    void release(std::unique_ptr<Connection> connection);
    // A new connection to the first server that can be reached and takes
    // requests (Hosts::connectOrder), within the connect time-out.
    std::unique_ptr<Connection> connectAny(std::string& error);
    // `reads`: the work only reads, so a stale pooled connection may simply
    // fail it; the retry then takes a probed connection.
    template <class Work>
    Status run(std::string_view what, const std::function<bool(unsigned)>& mayRetry, Work&& work, bool reads,
               Refusals refusals = Refusals::reported);

    std::optional<Dsn> dsn_;
    std::string dsnError_;
    Hosts hosts_;

    std::unique_ptr<Pool<Connection>> pool_;
    Reachability reachability_;
    // The cluster's evs.suspect_timeout and evs.inactive_timeout in ms.
    std::atomic<long long> suspectTimeout_;
    std::atomic<long long> inactiveTimeout_;
    mutable std::mutex mutex_;  // for the reporter
    FailureReporter reporter_;
};

}  // namespace storage
