// A load client that sends the same prepared statements the server sends for
// the attestation resource straight to MariaDB, one connection per thread,
// so that the server's rate can be set against what the database alone gives.
//
// Usage: bench-raw-client HOST PORT USER DATABASE MODE CONNECTIONS SECONDS
//   MODE: byid (ids spread over 1..IDS, IDS from the environment BENCH_IDS)
//         or list (every row of the table)
// The password is read from the environment variable BENCH_DB_PASSWORD.
// Prints one line: requests/s, p99 latency in ms, errors.
#include <mysql.h>

#include <algorithm>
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
    bool byId = true;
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
    // The very texts the server prepares for the by-id and list requests
    // (storage::readFirstWhere and storage::readAll); the table's columns are
    // id, name, shortname in this order.
    const char* sql = options.byId
                          ? "SELECT * FROM `attestation` WHERE `id` = ? ORDER BY `id` LIMIT 1"
                          : "SELECT * FROM `attestation`";
    MYSQL_STMT* stmt = mysql_stmt_init(conn);
    if (mysql_stmt_prepare(stmt, sql, std::strlen(sql)) != 0) {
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

    unsigned long long outId = 0;
    char name[512];
    char shortname[512];
    unsigned long nameLen = 0, shortLen = 0;
    MYSQL_BIND out[3]{};
    out[0].buffer_type = MYSQL_TYPE_LONGLONG;
    out[0].buffer = &outId;
    out[0].is_unsigned = 1;
    out[1].buffer_type = MYSQL_TYPE_STRING;
    out[1].buffer = name;
    out[1].buffer_length = sizeof name;
    out[1].length = &nameLen;
    out[2].buffer_type = MYSQL_TYPE_STRING;
    out[2].buffer = shortname;
    out[2].buffer_length = sizeof shortname;
    out[2].length = &shortLen;

    std::vector<std::string> rows;
    while (Clock::now() < deadline) {
        const auto start = Clock::now();
        id = pick(random);
        bool ok = (!options.byId || mysql_stmt_bind_param(stmt, &param) == 0) &&
                  mysql_stmt_execute(stmt) == 0 && mysql_stmt_bind_result(stmt, out) == 0;
        rows.clear();
        if (ok) {
            int rc;
            while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
                rows.emplace_back(name, std::min<unsigned long>(nameLen, sizeof name));
            }
            ok = rc == MYSQL_NO_DATA;
            mysql_stmt_free_result(stmt);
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
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s HOST PORT USER DATABASE byid|list CONNECTIONS SECONDS\n", argv[0]);
        return 2;
    }
    Options options;
    options.host = argv[1];
    options.port = static_cast<unsigned>(std::atoi(argv[2]));
    options.user = argv[3];
    options.database = argv[4];
    options.byId = std::strcmp(argv[5], "byid") == 0;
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
