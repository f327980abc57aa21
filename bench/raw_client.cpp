// A load client that sends the same prepared statements the server sends for
// the attestation and teacher resources straight to MariaDB, one connection
// per thread, so that the server's rate can be set against what the database
// alone gives.
//
// Usage: bench-raw-client HOST PORT USER DATABASE MODE CONNECTIONS SECONDS [TABLE]
//   MODE: byid (ids spread over 1..IDS, IDS from the environment BENCH_IDS),
//         list (every row of the table) or insert (one new row; teacher only)
//   TABLE: attestation (the default) or teacher
// The password is read from the environment variable BENCH_DB_PASSWORD.
// Prints one line: requests/s, p99 latency in ms, errors.
#include <mysql.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string host, user, password, database;
    unsigned port = 3306;
    enum class Mode { byId, list, insert } mode = Mode::byId;
    std::string table = "attestation";
    int connections = 16;
    int seconds = 10;
    long ids = 10000;
};

struct ThreadResult {
    long requests = 0;
    long errors = 0;
    std::vector<double> latenciesMs;
};

// Runs one connection until `deadline`, executing the statement and fetching
// every row of its result, as the server does for one request.
void runConnection(const Options& options, Clock::time_point deadline, unsigned seed,
                   ThreadResult& result) {
    MYSQL* conn = mysql_init(nullptr);
    mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(conn, options.host.c_str(), options.user.c_str(),
                            options.password.c_str(), options.database.c_str(), options.port,
                            nullptr, 0)) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(conn));
        result.errors++;
        mysql_close(conn);
        return;
    }
    // The very texts the server prepares for the by-id, list and create
    // requests (storage::readFirstWhere, storage::readAll, storage::insert).
    using Mode = Options::Mode;
    const std::string table = "`" + options.table + "`";
    const std::string sql =
        options.mode == Mode::byId ? "SELECT * FROM " + table + " WHERE `id` = ? ORDER BY `id` LIMIT 1"
        : options.mode == Mode::list
            ? "SELECT * FROM " + table + " ORDER BY `id`"
            : "INSERT INTO " + table + " (`name`, `id_classroom`, `surname`, `patronymic`) VALUES (?, ?, ?, ?)";
    MYSQL_STMT* stmt = mysql_stmt_init(conn);
    if (mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) != 0) {
        std::fprintf(stderr, "prepare: %s\n", mysql_stmt_error(stmt));
        result.errors++;
        mysql_stmt_close(stmt);
        mysql_close(conn);
        return;
    }
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<long long> pick(1, options.ids);
    long long id = 0;
    MYSQL_BIND param{};
    param.buffer_type = MYSQL_TYPE_LONGLONG;
    param.buffer = &id;

    // The teacher a create sends: the same body for every request.
    std::string name = "Иван", surname = "Петров", patronymic = "Сергеевич";
    unsigned long nameLength = name.size(), surnameLength = surname.size(), patronymicLength = patronymic.size();
    long long classroom = 3;
    MYSQL_BIND insertParams[4]{};
    insertParams[0].buffer_type = MYSQL_TYPE_STRING;
    insertParams[0].buffer = name.data();
    insertParams[0].length = &nameLength;
    insertParams[1].buffer_type = MYSQL_TYPE_LONGLONG;
    insertParams[1].buffer = &classroom;
    insertParams[2].buffer_type = MYSQL_TYPE_STRING;
    insertParams[2].buffer = surname.data();
    insertParams[2].length = &surnameLength;
    insertParams[3].buffer_type = MYSQL_TYPE_STRING;
    insertParams[3].buffer = patronymic.data();
    insertParams[3].length = &patronymicLength;

    // Every column of a read is fetched as text, as many as the table has.
    const unsigned columns = options.mode == Mode::insert ? 0 : mysql_stmt_field_count(stmt);
    std::vector<std::array<char, 512>> cells(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<MYSQL_BIND> out(columns);
    for (unsigned i = 0; i < columns; ++i) {
        out[i] = MYSQL_BIND{};
        out[i].buffer_type = MYSQL_TYPE_STRING;
        out[i].buffer = cells[i].data();
        out[i].buffer_length = cells[i].size();
        out[i].length = &lengths[i];
    }

    std::vector<std::string> rows;
    while (Clock::now() < deadline) {
        const auto start = Clock::now();
        id = pick(random);
        bool ok;
        if (options.mode == Mode::insert) {
            ok = mysql_stmt_bind_param(stmt, insertParams) == 0 && mysql_stmt_execute(stmt) == 0 &&
                 mysql_stmt_insert_id(stmt) != 0;
        } else {
            ok = (options.mode != Mode::byId || mysql_stmt_bind_param(stmt, &param) == 0) &&
                 mysql_stmt_execute(stmt) == 0 && mysql_stmt_bind_result(stmt, out.data()) == 0;
            rows.clear();
            if (ok) {
                int rc;
                while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
                    rows.emplace_back(cells[1].data(), std::min<unsigned long>(lengths[1], cells[1].size()));
                }
                ok = rc == MYSQL_NO_DATA;
                mysql_stmt_free_result(stmt);
            }
        }
        const auto end = Clock::now();
        if (ok) {
            result.requests++;
            result.latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(end - start).count());
        } else {
            result.errors++;
        }
    }
    mysql_stmt_close(stmt);
    mysql_close(conn);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr,
                     "usage: %s HOST PORT USER DATABASE byid|list|insert CONNECTIONS SECONDS [TABLE]\n", argv[0]);
        return 2;
    }
    Options options;
    options.host = argv[1];
    options.port = static_cast<unsigned>(std::atoi(argv[2]));
    options.user = argv[3];
    options.database = argv[4];
    options.mode = std::strcmp(argv[5], "byid") == 0   ? Options::Mode::byId
                   : std::strcmp(argv[5], "list") == 0 ? Options::Mode::list
                                                       : Options::Mode::insert;
    if (argc == 9) options.table = argv[8];
    if (options.mode == Options::Mode::insert && options.table != "teacher") {
        std::fprintf(stderr, "insert is built for the teacher table only\n");
        return 2;
    }
    options.connections = std::atoi(argv[6]);
    options.seconds = std::atoi(argv[7]);
    if (const char* p = std::getenv("BENCH_DB_PASSWORD")) options.password = p;
    if (const char* ids = std::getenv("BENCH_IDS")) options.ids = std::atol(ids);

    mysql_library_init(0, nullptr, nullptr);
    std::vector<ThreadResult> results(static_cast<std::size_t>(options.connections));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(options.seconds);
    for (int i = 0; i < options.connections; ++i) {
        threads.emplace_back([&, i] {
            mysql_thread_init();
            runConnection(options, deadline, static_cast<unsigned>(i) * 7919U + 1U,
                          results[static_cast<std::size_t>(i)]);
            mysql_thread_end();
        });
    }
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    long requests = 0, errors = 0;
    std::vector<double> all;
    for (auto& r : results) {
        requests += r.requests;
        errors += r.errors;
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
    std::sort(all.begin(), all.end());
    const double p99 = all.empty() ? 0.0 : all[static_cast<std::size_t>(0.99 * static_cast<double>(all.size() - 1))];
    std::printf("%.0f %.2f %ld\n", static_cast<double>(requests) / elapsed, p99, errors);
    mysql_library_end();
    return 0;
}
