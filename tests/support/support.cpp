/*
 * Implements the database fixture and the helpers that call a route handler directly and measure
 * what it leaves behind. check() empties the logs and hands the request to callRoute(), which runs
 * the handler under captured standard output and counts the log lines added. The fixture shares
 * its handle through settings::DB for the length of a test. Capturing and log counting act on the
 * process's standard output and on files under the working directory, so calls must not overlap.
 */
#include "tests/support/support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings.hpp"

namespace testing_support {

std::string testDsn() {
    const char* dsn = std::getenv("TIMETABLE_TEST_DATABASE");
    if (dsn == nullptr || *dsn == '\0') {
        // ADD_FAILURE records the failure without returning, which lets this function still return
        // a string.
        ADD_FAILURE() << "TIMETABLE_TEST_DATABASE is not set; run the tests through scripts/with-test-db.sh";
        return {};
    }
    return dsn;
}

void DatabaseTest::SetUp() {
    std::string error;
    db = storage::Database::open(testDsn(), error);
    ASSERT_EQ(error, "") << "the test database cannot be reached";
    // The reporter holds its own reference to the list, so the list lives as long as the reporter
    // does, even past the fixture.
    auto collected = failures;
    db->setFailureReporter([collected](std::string_view text) { collected->emplace_back(text); });
    settings::DB = db;
}

void DatabaseTest::TearDown() {
    // Collected failures are only printed and do not fail the test; a test that provokes some on
    // purpose clears the list first.
    for (const std::string& text : *failures) std::printf("database failure: %s\n", text.c_str());
    settings::DB.reset();
}

void DatabaseTest::sql(std::string_view statement) {
    ASSERT_TRUE(db->execute(statement, {})) << statement;
}

namespace {
// There is a single saved descriptor, so captures cannot be nested.
int savedStdout = -1;
}

std::string captureBegin() {
    // Text buffered earlier must reach the real output before the switch, or it would end up in
    // the capture.
    std::fflush(stdout);
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/api-test-stdout.XXXXXX";
    const int fd = mkstemp(path);
    savedStdout = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return path;
}

std::string captureEnd(const std::string& token) {
    // Flushed while the descriptor still points at the file; after the switch back, the rest would
    // go to the real output.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::ifstream in(token);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(token.c_str());
    return text.str();
}

void emptyLogFiles() {
    std::filesystem::create_directory("log");
    std::ofstream("log/Requests_API.log", std::ios::trunc);
    std::ofstream("log/error.log", std::ios::trunc);
}

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t countLines(const std::string& text) {
    // Counts newlines, so "a\nb" gives 1: an unfinished last line does not count.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

RouteAnswer callRoute(const http::Handler& handler, const std::string& method, const std::string& path,
                      std::string body) {
    const std::size_t apiBefore = countLines(readFile("log/Requests_API.log"));
    const std::size_t errorBefore = countLines(readFile("log/error.log"));
    http::Request request;
    request.method = method;
    request.target = path;
    // The query string, as the server splits it off.
    const std::size_t question = path.find('?');
    // Without a '?' the position is npos and the whole target becomes the path.
    // "/api/absences/?from=2027-01-01" splits into "/api/absences/" and "from=2027-01-01".
    request.path = path.substr(0, question);
    if (question != std::string::npos) request.rawQuery = path.substr(question + 1);
    request.remoteAddress = "127.0.0.1:50000";
    request.body = std::move(body);
    http::Response response;
    RouteAnswer answer;
    answer.console = captureStdout([&] { handler(request, response); });
    answer.status = response.status;
    answer.body = std::move(response.body);
    if (const std::string* type = response.findHeader("Content-Type")) answer.contentType = *type;
    // The logs are not emptied here, so the count taken before the call is subtracted.
    answer.apiLines = countLines(readFile("log/Requests_API.log")) - apiBefore;
    answer.errorLines = countLines(readFile("log/error.log")) - errorBefore;
    return answer;
}

// Expects status 200 and JSON in every case; EXPECT rather than ASSERT lets one run show all the
// mismatches of a case.
void check(const RouteCase& c) {
    emptyLogFiles();
    const RouteAnswer answer = callRoute(*c.handler, c.method, c.path, c.body);
    const std::string label = std::string(c.method) + " " + c.path + " " + c.body;
    EXPECT_EQ(answer.status, 200u) << label;
    EXPECT_EQ(answer.contentType, "application/json") << label;
    EXPECT_EQ(answer.body, c.expected) << label;
    EXPECT_EQ(answer.apiLines, c.apiLines) << label;
    EXPECT_EQ(countLines(answer.console), c.consoleLines) << label << "\n" << answer.console;
    EXPECT_EQ(answer.errorLines, c.errorLines) << label;
    if (!c.consoleHas.empty()) {
        EXPECT_NE(answer.console.find(c.consoleHas), std::string::npos) << label << "\n" << answer.console;
    }
}

}  // namespace testing_support
