#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "storage/database.hpp"

// Shared by the tests that need the database: TIMETABLE_TEST_DATABASE names
// a private server started by scripts/with-test-db.sh. A test that cannot
// reach it fails.
namespace testing_support {

// The test database's source name; fails the current test when unset.
std::string testDsn();

// A handle on the test database installed as settings::DB, failures
// collected instead of printed. Fails the current test when unreachable.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs SQL that the tests need beyond the storage operations.
    void sql(std::string_view statement);

    std::shared_ptr<storage::Database> db;
    std::shared_ptr<std::vector<std::string>> failures = std::make_shared<std::vector<std::string>>();
};

// Creates log/ in the working directory with an empty API request log and
// error log, as start-up leaves them.
void emptyLogFiles();
// The whole content of `path`; empty when it cannot be read.
std::string readFile(const char* path);
std::size_t countLines(const std::string& text);

// Standard output is redirected to a file between these two calls.
std::string captureBegin();
std::string captureEnd(const std::string& token);

// Everything written to standard output while `action` runs.
template <class Action>
std::string captureStdout(Action&& action) {
    const std::string token = captureBegin();
    action();
    return captureEnd(token);
}

// One request straight to a route handler, and everything it answered,
// printed and logged; a '?' in `path` starts its query string.
struct RouteAnswer {
    unsigned status = 0;
    std::string body;
    std::string contentType;
    std::string console;
    std::size_t apiLines = 0;    // lines it added to log/Requests_API.log
    std::size_t errorLines = 0;  // lines it added to log/error.log
};
RouteAnswer callRoute(const http::Handler& handler, const std::string& method, const std::string& path,
                      std::string body = {});

// One request to a JSON route and everything it must answer, print and log;
// `consoleHas`, when not empty, is a text the console must show. `check`
// empties the log files, sends it and compares.
struct RouteCase {
    const http::Handler* handler;
    const char* method;
    std::string path;
    std::string body;
    std::string expected;
    std::size_t apiLines;
    std::size_t consoleLines;
    std::size_t errorLines;
    std::string consoleHas = {};
};
void check(const RouteCase& c);

}  // namespace testing_support
