#pragma once

// One client connection to a database server, with its prepared statements,
// and the statements run on it: what Database and Transaction build on.
// Inside storage only.

#include "storage/database.hpp"
#include "storage/galera.hpp"
#include "waiting/waiter.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace storage {

// Errors after which the connection cannot be trusted any more.
inline bool isConnectionError(unsigned code) {
    switch (code) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_COMMANDS_OUT_OF_SYNC:
        case CR_UNKNOWN_ERROR:
        case ER_CONNECTION_KILLED:
        case ER_SERVER_SHUTDOWN:
        case ER_ABORTING_CONNECTION:
        case ER_NEW_ABORTING_CONNECTION:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED: return true;
        default: return false;
    }
}

// Errors that prove the statement was not applied (it never reached the
// server, or the server rolled it back whole), so that running it again on
// another connection cannot apply it twice.
inline bool isSafeToRetry(unsigned code) {
    return code == CR_SERVER_GONE_ERROR || code == ER_CONNECTION_KILLED ||
           code == ER_SERVER_SHUTDOWN || galera::afterError(code) != galera::AfterError::fail;
}

// What fetching a statement's rows needs, kept with the statement so that
// a read allocates none of it again: the result columns, described once,
// and the buffers every column is fetched into as text (the client converts
// numbers and temporal values, and hands BIT values over as their bytes).
struct ResultShape {
    static constexpr std::size_t inlineSize = 256;

    explicit ResultShape(MYSQL_RES* metadata) {
        const unsigned count = mysql_num_fields(metadata);
        const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
        columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            columns[i].name = fields[i].name;
            columns[i].kind = static_cast<int>(fields[i].type);
            columns[i].isUnsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
        }
        buffers.assign(count, std::string(inlineSize, '\0'));
        lengths.assign(count, 0);
        nulls.assign(count, 0);
        truncated.assign(count, 0);
        binds.resize(count);
        cells.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            binds[i] = MYSQL_BIND{};
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].buffer = buffers[i].data();
            binds[i].buffer_length = inlineSize;
            binds[i].length = &lengths[i];
            binds[i].is_null = &nulls[i];
            binds[i].error = &truncated[i];
        }
    }

    std::vector<ResultColumn> columns;
    std::vector<std::string> buffers;
    std::vector<unsigned long> lengths;
    std::vector<my_bool> nulls;
    std::vector<my_bool> truncated;
    std::vector<MYSQL_BIND> binds;
    std::vector<std::optional<std::string>> cells;  // the current row
};

// One client connection with its prepared statements. Each call that may
// wait on the server blocks on a plain thread; on a fiber (a current
// waiter) it runs without blocking and the fiber waits through the waiter.
class Connection {
public:
    explicit Connection(MYSQL* mysql, const Dsn& dsn)
        : patience(std::chrono::seconds(dsn.readTimeout)), mysql_(mysql) {}
    ~Connection() {
        for (auto& [sql, statement] : statements_) mysql_stmt_close(statement);
        watch_.reset();  // before the client closes the socket
        mysql_close(mysql_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // On a fiber the greeting is awaited `cap` at most, within the
    // connect time-out.
    static std::unique_ptr<Connection> connect(const Dsn& dsn, const Address& address, unsigned connectTimeout,
                                               std::string& error,
                                               std::chrono::milliseconds cap = std::chrono::milliseconds::max()) {
        MYSQL* mysql = mysql_init(nullptr);
        if (mysql == nullptr) {
            error = "out of memory for a database connection";
            return nullptr;
        }
        auto connection = std::make_unique<Connection>(mysql, dsn);
        connection->patience = std::min<std::chrono::milliseconds>(cap, std::chrono::seconds(dsn.readTimeout));
        // utf8mb4 holds every text that utf8 of the data source name holds.
        mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // A dead or stuck server must not hold a request for long.
        mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &dsn.readTimeout);
        mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &dsn.writeTimeout);
        const my_bool reconnect = 0;
        mysql_optionsv(mysql, MYSQL_OPT_RECONNECT, &reconnect);
        // Every connection may be used from a fiber later.
        mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, 0);
        const bool unix = !dsn.socketPath.empty();
        const char* host = unix ? nullptr : address.host.c_str();
        const unsigned port = unix ? 0 : address.port;
        const char* socket = unix ? dsn.socketPath.c_str() : nullptr;
        MYSQL* connected = connection->call<MYSQL*>(
            [&] {
                return mysql_real_connect(mysql, host, dsn.user.c_str(), dsn.password.c_str(),
                                          dsn.database.c_str(), port, socket, 0);
            },
            [&](MYSQL** result) {
                return mysql_real_connect_start(result, mysql, host, dsn.user.c_str(), dsn.password.c_str(),
                                                dsn.database.c_str(), port, socket, 0);
            },
            [&](MYSQL** result, int events) { return mysql_real_connect_cont(result, mysql, events); },
            true);
        if (connected == nullptr) {
            error = "connect: " + std::string(mysql_error(mysql)) + " (" +
                    std::to_string(mysql_errno(mysql)) + ")";
            return nullptr;
        }
        connection->patience = std::chrono::seconds(dsn.readTimeout);
        return connection;
    }

    int execute(MYSQL_STMT* statement) {
        return call<int>([&] { return mysql_stmt_execute(statement); },
                         [&](int* result) { return mysql_stmt_execute_start(result, statement); },
                         [&](int* result, int events) { return mysql_stmt_execute_cont(result, statement, events); });
    }

    int fetch(MYSQL_STMT* statement) {
        return call<int>([&] { return mysql_stmt_fetch(statement); },
                         [&](int* result) { return mysql_stmt_fetch_start(result, statement); },
                         [&](int* result, int events) { return mysql_stmt_fetch_cont(result, statement, events); });
    }

    void freeResult(MYSQL_STMT* statement) {
        call<my_bool>([&] { return mysql_stmt_free_result(statement); },
                      [&](my_bool* result) { return mysql_stmt_free_result_start(result, statement); },
                      [&](my_bool* result, int events) {
                          return mysql_stmt_free_result_cont(result, statement, events);
                      });
    }

    // The prepared statement for `sql`, prepared on first use.
    MYSQL_STMT* statement(std::string_view sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
        MYSQL_STMT* statement = mysql_stmt_init(mysql_);
        if (statement == nullptr) {
            fail(CR_OUT_OF_MEMORY, "out of memory for a statement");
            return nullptr;
        }
        const int prepared = call<int>(
            [&] { return mysql_stmt_prepare(statement, sql.data(), sql.size()); },
            [&](int* result) { return mysql_stmt_prepare_start(result, statement, sql.data(), sql.size()); },
            [&](int* result, int events) { return mysql_stmt_prepare_cont(result, statement, events); });
        if (prepared != 0) {
            fail(mysql_stmt_errno(statement), mysql_stmt_error(statement));
            mysql_stmt_close(statement);
            return nullptr;
        }
        // The SQL texts are built from record descriptions, so their number is
        // small; the bound only guards against a runaway.
        if (statements_.size() >= 512) dropStatements();
        statements_.emplace(std::string(sql), statement);
        return statement;
    }

    // Records the failure of `statement` and forgets it, so that a statement
    // the server may have invalidated is prepared afresh next time.
    void failStatement(std::string_view sql, MYSQL_STMT* statement) {
        fail(mysql_stmt_errno(statement), mysql_stmt_error(statement));
        if (auto found = statements_.find(sql); found != statements_.end()) statements_.erase(found);
        shapes_.erase(statement);
        mysql_stmt_close(statement);
    }

    // The result shape of `statement`, described on first use; null when
    // the statement has no result set or cannot be described.
    ResultShape* shape(MYSQL_STMT* statement) {
        if (auto found = shapes_.find(statement); found != shapes_.end()) return found->second.get();
        MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
        if (metadata == nullptr) return nullptr;
        auto described = std::make_unique<ResultShape>(metadata);
        mysql_free_result(metadata);
        return shapes_.emplace(statement, std::move(described)).first->second.get();
    }

    void fail(unsigned code, std::string_view text) {
        errorCode = code;
        errorText = std::string(text) + " (" + std::to_string(code) + ")";
        if (isConnectionError(code)) broken = true;
    }

    // False when the server has closed the connection or sent something
    // unasked (the error of a KILL) while it lay idle; costs no round trip.
    bool idleAndAlive() const {
        const my_socket fd = mysql_get_socket(mysql_);
        if (fd < 0) return false;
        pollfd probe{fd, POLLIN, 0};
        return ::poll(&probe, 1, 0) == 0;
    }

    unsigned errorCode = 0;
    std::string errorText;
    bool broken = false;  // never handed out again
    bool reused = false;  // served an earlier operation
    std::size_t host = 0;  // the server's place in Hosts
    // How long one wait for the server may last on a fiber: the read
    // time-out, or longer for a write the cluster may hold.
    std::chrono::milliseconds patience;
    // Asked while a wait is long (given when it began): whether to go on.
    std::function<bool(std::chrono::steady_clock::time_point)> whenStuck;
    bool abandoned = false;  // a wait was given up: the server was found hung

    static constexpr std::chrono::milliseconds stuckSlice{250};

private:
    // Runs one client call to its end: `blocking` on a plain thread; on a
    // fiber `start`, then `resume` with the events that came while the
    // client waits, each wait through the waiter and within `patience` (the
    // client's own time-out while connecting) and the waiter's deadline.
    // While connecting the socket may change between waits, so it is
    // registered for each wait alone. A wait past Hosts::stuckAfter asks
    // `whenStuck`, when set, every so often whether to go on waiting; when
    // it says no, the call ends as timed out and the connection is
    // `abandoned`.
    template <class R, class Blocking, class Start, class Resume>
    R call(Blocking blocking, Start start, Resume resume, bool connecting = false) {
        waiting::Waiter* waiter = waiting::current();
        if (waiter == nullptr) return blocking();
        const auto deadline = waiter->deadline();
        R result{};
        int status = start(&result);
        while (status != 0) {
            const auto began = std::chrono::steady_clock::now();
            const std::chrono::milliseconds own =
                connecting && (status & MYSQL_WAIT_TIMEOUT) != 0
                    ? std::min(std::chrono::milliseconds(mysql_get_timeout_value_ms(mysql_)), patience)
                    : patience;
            const auto until = std::min(deadline, began + own);
            bool ready = false;
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                // Waits are cut into slices only where somebody asks about them.
                const auto slice = whenStuck && !connecting ? now + stuckSlice : until;
                const auto timeout =
                    std::max(std::chrono::ceil<std::chrono::milliseconds>(std::min(until, slice) - now),
                             std::chrono::milliseconds(0));
                if ((status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT)) == 0) {
                    waiter->sleep(timeout);
                } else if (timeout.count() > 0) {
                    const int fd = mysql_get_socket(mysql_);
                    const bool forWrite = (status & MYSQL_WAIT_WRITE) != 0;
                    std::shared_ptr<void> once;
                    if (connecting) {
                        once = waiter->watch(fd);
                    } else if (!watch_) {
                        watch_ = waiter->watch(fd);
                    }
                    ready = waiter->wait(connecting ? once.get() : watch_.get(), forWrite, timeout);
                }
                if (ready || std::chrono::steady_clock::now() >= until || !whenStuck || connecting) break;
                if (!whenStuck(began)) {
                    abandoned = true;
                    break;
                }
            }
            status = resume(&result, ready ? (status & ~MYSQL_WAIT_TIMEOUT) : MYSQL_WAIT_TIMEOUT);
        }
        return result;
    }

    void dropStatements() {
        for (auto& [sql, statement] : statements_) mysql_stmt_close(statement);
        statements_.clear();
        shapes_.clear();
    }

    MYSQL* mysql_;
    std::shared_ptr<void> watch_;  // the socket's registration with the event loop
    // Looked up by the caller's text as it is, without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, MYSQL_STMT*, TextHash, std::equal_to<>> statements_;
    std::unordered_map<MYSQL_STMT*, std::unique_ptr<ResultShape>> shapes_;
};

// Runs `sql` on `connection` and hands its rows to `onRow`; `delivered`
// tells whether any row was handed over before a failure. A read whose
// table changed shape is run once more; a write (`reads` false) never is,
// as the server has applied it by the time its result shows the change.
bool queryOn(Connection& connection, std::string_view sql, std::span<const Value> params,
             const Database::RowHandler& onRow, bool& delivered, bool reads = true);

// Runs `sql`, which gives no rows; `insertId`, when given, receives the
// identifier the server assigned to an inserted row.
bool executeOn(Connection& connection, std::string_view sql, std::span<const Value> params,
               std::uint64_t* insertId);

// Ends the open transaction of `connection`, keeping the error that ended it.
void rollBack(Connection& connection);

}  // namespace storage
