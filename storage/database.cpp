#include "storage/database.hpp"

#include "os/report.hpp"
#include "storage/galera.hpp"
#include "storage/pool.hpp"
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

// Errors after which the connection cannot be trusted any more.
bool isConnectionError(unsigned code) {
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
bool isSafeToRetry(unsigned code) {
    return code == CR_SERVER_GONE_ERROR || code == ER_CONNECTION_KILLED ||
           code == ER_SERVER_SHUTDOWN || galera::afterError(code) != galera::AfterError::fail;
}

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

namespace {

// Bind descriptions for the parameters; they point into `params` and into
// this object, which holds the usual few inline.
class ParamBinds {
public:
    explicit ParamBinds(std::span<const Value> params) {
        if (params.size() > inlineCount) {
            heapBinds_.resize(params.size());
            heapFlags_.resize(params.size());
            binds_ = heapBinds_.data();
            flags_ = heapFlags_.data();
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& bind = binds_[i];
            bind = MYSQL_BIND{};
            std::visit(
                [&](const auto& value) {
                    using V = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::int64_t>) {
                        bind.buffer_type = MYSQL_TYPE_LONGLONG;
                        bind.buffer = const_cast<V*>(&value);
                        bind.is_unsigned = std::is_same_v<V, std::uint64_t>;
                    } else if constexpr (std::is_same_v<V, bool>) {
                        flags_[i] = value ? 1 : 0;
                        bind.buffer_type = MYSQL_TYPE_TINY;
                        bind.buffer = &flags_[i];
                    } else {
                        bind.buffer_type = MYSQL_TYPE_STRING;
                        bind.buffer = const_cast<char*>(value.data());
                        bind.buffer_length = value.size();
                    }
                },
                params[i]);
        }
    }
    ParamBinds(const ParamBinds&) = delete;
    ParamBinds& operator=(const ParamBinds&) = delete;

    MYSQL_BIND* data() { return binds_; }

private:
    static constexpr std::size_t inlineCount = 4;
    std::array<MYSQL_BIND, inlineCount> inlineBinds_{};
    std::array<char, inlineCount> inlineFlags_{};
    std::vector<MYSQL_BIND> heapBinds_;
    std::vector<char> heapFlags_;
    MYSQL_BIND* binds_ = inlineBinds_.data();
    char* flags_ = inlineFlags_.data();
};

// Binds `params` and executes `statement`; false when the connection
// reported an error (recorded on it).
bool executeStatement(Connection& connection, std::string_view sql, MYSQL_STMT* statement,
                      std::span<const Value> params) {
    if (mysql_stmt_param_count(statement) != params.size()) {
        connection.fail(CR_INVALID_PARAMETER_NO, "statement expects " +
                                                     std::to_string(mysql_stmt_param_count(statement)) +
                                                     " values, " + std::to_string(params.size()) +
                                                     " given");
        return false;
    }
    ParamBinds binds(params);
    if ((!params.empty() && mysql_stmt_bind_param(statement, binds.data()) != 0) ||
        connection.execute(statement) != 0) {
        connection.failStatement(sql, statement);
        return false;
    }
    return true;
}

// Reads every row of the executed `statement` into `onRow`.
bool fetchRows(Connection& connection, std::string_view sql, MYSQL_STMT* statement,
               const Database::RowHandler& onRow) {
    ResultShape* shape = connection.shape(statement);
    if (shape == nullptr) {
        connection.failStatement(sql, statement);
        return false;
    }
    constexpr std::size_t inlineSize = ResultShape::inlineSize;
    const auto count = static_cast<unsigned>(shape->columns.size());
    const auto& buffers = shape->buffers;
    const auto& lengths = shape->lengths;
    const auto& nulls = shape->nulls;
    if (count > 0 && mysql_stmt_bind_result(statement, shape->binds.data()) != 0) {
        connection.failStatement(sql, statement);
        return false;
    }

    auto& cells = shape->cells;
    const ResultRow row{shape->columns, cells};
    for (;;) {
        const int status = connection.fetch(statement);
        if (status == MYSQL_NO_DATA) break;
        if (status == 1) {
            connection.failStatement(sql, statement);
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (nulls[i]) {
                cells[i].reset();
                continue;
            }
            if (lengths[i] <= inlineSize) {
                // Assigning keeps the cell's storage from the previous row.
                if (cells[i]) {
                    cells[i]->assign(buffers[i].data(), lengths[i]);
                } else {
                    cells[i].emplace(buffers[i].data(), lengths[i]);
                }
                continue;
            }
            std::string whole(lengths[i], '\0');
            MYSQL_BIND full{};
            full.buffer_type = MYSQL_TYPE_STRING;
            full.buffer = whole.data();
            full.buffer_length = whole.size();
            unsigned long length = 0;
            full.length = &length;
            if (mysql_stmt_fetch_column(statement, &full, i, 0) != 0) {
                connection.failStatement(sql, statement);
                return false;
            }
            whole.resize(std::min<std::size_t>(length, whole.size()));
            cells[i] = std::move(whole);
        }
        onRow(row);
    }
    connection.freeResult(statement);
    return true;
}

// Runs `sql` on `connection` and hands its rows to `onRow`; `delivered`
// tells whether any row was handed over before a failure. A read whose
// table changed shape is run once more; a write (`reads` false) never is,
// as the server has applied it by the time its result shows the change.
bool queryOn(Connection& connection, std::string_view sql, std::span<const Value> params,
             const Database::RowHandler& onRow, bool& delivered, bool reads = true) {
    const Database::RowHandler counting = [&](const ResultRow& row) {
        delivered = true;
        onRow(row);
    };
    // A table altered since the statement was prepared changes its result
    // columns; the statement is then prepared afresh and run once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MYSQL_STMT* statement = connection.statement(sql);
        if (statement != nullptr && executeStatement(connection, sql, statement, params) &&
            fetchRows(connection, sql, statement, counting))
            return true;
        if (connection.errorCode != CR_NEW_STMT_METADATA || delivered || !reads) return false;
    }
    return false;
}

bool executeOn(Connection& connection, std::string_view sql, std::span<const Value> params,
               std::uint64_t* insertId) {
    MYSQL_STMT* statement = connection.statement(sql);
    if (statement == nullptr || !executeStatement(connection, sql, statement, params)) return false;
    if (insertId != nullptr) *insertId = mysql_stmt_insert_id(statement);
    connection.freeResult(statement);
    return true;
}

// Ends the open transaction of `connection`, keeping the error that ended it.
void rollBack(Connection& connection) {
    if (connection.broken) return;
    const unsigned code = connection.errorCode;
    std::string text = std::move(connection.errorText);
    executeOn(connection, "ROLLBACK", {}, nullptr);
    connection.errorCode = code;
    connection.errorText = std::move(text);
}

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
