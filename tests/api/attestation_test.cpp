/*
 * Sends in-memory requests to the attestation route, and to two of its handlers directly, and
 * compares response text, console output and log files with what a freshly seeded table should
 * give. The fixture empties the logs and stores three rows before each test; its helpers run one
 * request under a stdout capture or read one row back as JSON. The route works on the database in
 * settings::DB, which one test swaps for an unreachable one and puts back before reading the table
 * again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "api/attestation.hpp"
#include "settings/settings.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;

struct Answer {
    std::string body;
    std::string contentType;
    std::string console;
};

class AttestationTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        testing_support::emptyLogFiles();
        sql("TRUNCATE TABLE `attestation`");
        // With IDs 1 to 3 the row count is 3, and the by-id checks build on that: an ID without a
        // row is within the bound up to count + 1 = 4, and 5 is not.
        for (const char* row : {"(1, 'Экзамен', 'Экз')", "(2, 'Зачёт', 'Зач')", "(3, 'Курсовая работа', 'КР')"})
            sql(std::string("INSERT INTO `attestation` VALUES ") + row);
    }

    // Expects status 200 whatever is sent, because refusals such as the strconv error also answer
    // 200; a request that should get another status is built by hand.
    static Answer call(const std::string& method, const std::string& path, std::string body = {}) {
        http::Request request;
        request.method = method;
        request.path = path;
        request.target = path;
        request.remoteAddress = "127.0.0.1:50000";
        request.body = std::move(body);
        http::Response response;
        Answer answer;
        answer.console = testing_support::captureStdout([&] { AttestationRoute(request, response); });
        EXPECT_EQ(response.status, 200u);
        if (const std::string* type = response.findHeader("Content-Type")) answer.contentType = *type;
        answer.body = response.body;
        return answer;
    }

    // Reads through settings::DB, so that must hold the working database when this is called. The
    // text ends with a newline, like a by-id answer, and can be compared with a body directly.
    static std::string record(int id) {
        Attestation row{};
        std::string error;
        storage::readByKey(*settings::DB, id, row);
        return json::recordText(row);
    }
};

const std::string zeroRecord = "{\"ID\":0,\"Name\":\"\",\"Shortname\":\"\"}\n";
// Shared by text that is no number, numbers too large for 64 bits and numbers outside the bound;
// only the console output tells these apart.
const std::string strconvError = "{\"Error\":\"strconv error\"}\n";

TEST_F(AttestationTest, ListIsWrittenAndLoggedTwice) {
    const Answer answer = call("GET", "/api/attestation/");
    EXPECT_EQ(answer.body,
              "[{\"ID\":1,\"Name\":\"Экзамен\",\"Shortname\":\"Экз\"},{\"ID\":2,\"Name\":\"Зачёт\","
              "\"Shortname\":\"Зач\"},{\"ID\":3,\"Name\":\"Курсовая работа\",\"Shortname\":\"КР\"}]\n");
    EXPECT_EQ(answer.contentType, "application/json");
    // Reading the list writes two log lines for one request, in the file as on the console; a
    // by-id request writes one.
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/Requests_API.log")), 2u);
    EXPECT_EQ(testing_support::countLines(answer.console), 2u);

    sql("TRUNCATE TABLE `attestation`");
    EXPECT_EQ(call("GET", "/api/attestation/").body, "[]\n");
    // Other methods on the list path are no error: they get status 200, the JSON type and an empty
    // body.
    for (const char* method : {"POST", "DELETE"}) {
        const Answer other = call(method, "/api/attestation/");
        EXPECT_EQ(other.body, "") << method;
        EXPECT_EQ(other.contentType, "application/json");
    }
}

TEST_F(AttestationTest, AnUnreachableDatabaseIsNotNoData) {
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    // ID 9 lies outside the bound of a three-row table and would normally get the strconv error;
    // without a readable count the route has to report the database instead.
    const std::pair<const char*, const char*> requests[] = {
        {"GET", "/api/attestation/"}, {"GET", "/api/attestation/2"}, {"GET", "/api/attestation/9"}};
    for (const auto& [method, path] : requests) {
        http::Request request;
        request.method = method;
        request.path = path;
        http::Response response;
        testing_support::captureStdout([&] { AttestationRoute(request, response); });
        EXPECT_EQ(response.status, 503u) << path;
        EXPECT_EQ(response.body, "{\"Error\":\"database unavailable\"}\n") << path;
    }
    http::Request update;
    update.method = "PATCH";
    update.path = "/api/attestation/";
    update.body = R"({"ID":2,"Name":"X"})";
    http::Response response;
    testing_support::captureStdout([&] { AttestationRoute(update, response); });
    // record() below reads through settings::DB, so the working database has to be back first. The
    // checks before this line are non-fatal EXPECTs, so a failed one does not skip it.
    settings::DB = working;
    EXPECT_EQ(response.status, 503u);
    EXPECT_EQ(record(2), "{\"ID\":2,\"Name\":\"Зачёт\",\"Shortname\":\"Зач\"}\n");
}

TEST_F(AttestationTest, ByIdServesRowsZeroRecordsAndBoundErrors) {
    const std::string two = "{\"ID\":2,\"Name\":\"Зачёт\",\"Shortname\":\"Зач\"}\n";
    for (const char* path : {"/api/attestation/2", "/api/attestation/+2", "/api/attestation/002"})
        EXPECT_EQ(call("GET", path).body, two) << path;
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/Requests_API.log")), 3u);  // once each

    // Rows 1, 2 and 7 (count 3): a row is served whatever the count.
    sql("DELETE FROM `attestation` WHERE `id` = 3");
    sql("INSERT INTO `attestation` VALUES (7, 'Дифференцированный зачёт', 'ДЗ')");
    EXPECT_EQ(call("GET", "/api/attestation/7").body, record(7));
    // 0 and the deleted 3 have no row, and 4 is count + 1, the last ID inside the bound.
    for (const char* path : {"/api/attestation/0", "/api/attestation/3", "/api/attestation/4"})
        EXPECT_EQ(call("GET", path).body, zeroRecord) << path;
    for (const char* path : {"/api/attestation/5", "/api/attestation/-1", "/api/attestation/-0x"}) {
        const Answer answer = call("GET", path);
        EXPECT_EQ(answer.body, strconvError) << path;
        EXPECT_EQ(answer.contentType, "application/json");
    }
    // 5 parses without error, so the error printed for it is the nil one.
    EXPECT_NE(call("GET", "/api/attestation/5").console.find("\n<nil>\n"), std::string::npos);

    const Answer syntax = call("GET", "/api/attestation/abc");
    EXPECT_EQ(syntax.body, strconvError);
    EXPECT_NE(syntax.console.find("\nstrconv.ParseInt: parsing \"abc\": invalid syntax\n"), std::string::npos)
        << syntax.console;
    EXPECT_EQ(call("GET", "/api/attestation/2/").body, strconvError);
    // This is 2^63, one more than a signed 64-bit integer holds.
    const Answer range = call("GET", "/api/attestation/9223372036854775808");
    EXPECT_EQ(range.body, strconvError);
    EXPECT_NE(range.console.find("value out of range"), std::string::npos);

    for (const char* method : {"DELETE", "POST", "PUT"})
        EXPECT_EQ(call(method, "/api/attestation/2").body, "{\"Error\":\"This method is not supported\"}\n");
    // The bound is checked before the method: 5 fails as an ID, while the same DELETE on 2 above
    // is refused for its method.
    EXPECT_EQ(call("DELETE", "/api/attestation/5").body, strconvError);
}

TEST_F(AttestationTest, UpdateChangesNonZeroFieldsOnly) {
    const std::string updated = "{\"Result\":\"updated Attestation\"}\n";
    const std::string failed = "{\"Error\":\"error update Attestation\"}\n";
    // The row comes from the ID in the body; what follows the prefix in the path is ignored.
    EXPECT_EQ(call("PATCH", "/api/attestation/anything", R"({"ID":2,"Name":"X"})").body, updated);
    EXPECT_EQ(record(2), "{\"ID\":2,\"Name\":\"X\",\"Shortname\":\"Зач\"}\n");
    // UPDATE works like PATCH, lower-case keys are accepted, and an empty string counts as not
    // given, so the short name stays.
    EXPECT_EQ(call("UPDATE", "/api/attestation/", R"({"id":2,"name":"Y","shortname":""})").body, updated);
    EXPECT_EQ(record(2), "{\"ID\":2,\"Name\":\"Y\",\"Shortname\":\"Зач\"}\n");
    // No row has ID 9, yet the answer is the success message; the listing at the end shows that no
    // row was added.
    EXPECT_EQ(call("PATCH", "/api/attestation/", R"({"ID":9,"Name":"Z"})").body, updated);
    EXPECT_EQ(testing_support::readFile("log/error.log"), "");

    // A body that cannot be read goes to the error log before the envelope.
    for (const char* body : {"", R"({"ID":"2","Name":"Z"})", "[1]"}) {
        const Answer answer = call("PATCH", "/api/attestation/", body);
        EXPECT_EQ(answer.body, failed) << body;
        EXPECT_NE(answer.console.find("Error:"), std::string::npos) << body;
    }
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/error.log")), 3u);

    // No row named, or the database refuses the value.
    EXPECT_EQ(call("PATCH", "/api/attestation/", R"({"Name":"Z"})").body, failed);
    EXPECT_EQ(call("PATCH", "/api/attestation/", R"({"ID":0,"Name":"Z"})").body, failed);
    EXPECT_EQ(call("PATCH", "/api/attestation/", R"({"ID":1,"Name":")" + std::string(300, 'x') + "\"}").body,
              failed);
    // Only the 300-character name got as far as a database refusal; the bodies without a usable ID
    // fail without adding an entry.
    EXPECT_EQ(failures->size(), 1u);
    failures->clear();
    EXPECT_EQ(json::listText(storage::readAll<Attestation>(*db)),
              "[{\"ID\":1,\"Name\":\"Экзамен\",\"Shortname\":\"Экз\"},{\"ID\":2,\"Name\":\"Y\","
              "\"Shortname\":\"Зач\"},{\"ID\":3,\"Name\":\"Курсовая работа\",\"Shortname\":\"КР\"}]\n");
}

TEST_F(AttestationTest, ConcurrentByIdRequestsDuringListReloads) {
    const std::string one = record(1);
    std::atomic<int> wrong{0};
    // One capture surrounds all threads, since stdout belongs to the whole process, and the joins
    // inside it make sure that no thread still prints when it ends.
    testing_support::captureStdout([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 40; ++i) {
                    http::Request request;
                    request.method = "GET";
                    request.remoteAddress = "127.0.0.1:1";
                    http::Response response;
                    // Hits, misses within the bound (these reload the list) and list reads.
                    const int kind = (t + i) % 3;
                    request.path = kind == 0 ? "/api/attestation/1"
                                 : kind == 1 ? "/api/attestation/4"
                                             : "/api/attestation/";
                    AttestationRoute(request, response);
                    // Each record of the list opens one brace, so three braces stand for three
                    // rows.
                    const bool right = kind == 0   ? response.body == one
                                       : kind == 1 ? response.body == zeroRecord
                                                   : std::count(response.body.begin(), response.body.end(), '{') == 3;
                    if (!right) ++wrong;
                }
            });
        }
        for (auto& thread : threads) thread.join();
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(attestations.snapshot().size(), 3u);
    EXPECT_TRUE(failures->empty());
}

TEST_F(AttestationTest, NamedHandlersServeDirectly) {
    http::Request request;
    request.method = "GET";
    request.path = "/api/attestation/";
    http::Response response;
    // Both handlers write to the same response, so the body holds the record of row 3 followed by
    // the list.
    testing_support::captureStdout([&] {
        GetAttestationById(request, response, 3);
        GetAttestations(request, response);
    });
    // Cuts after the first newline, which ends the record. Without a newline, npos + 1 wraps to 0
    // and the empty text fails the comparison.
    EXPECT_EQ(response.body.substr(0, response.body.find('\n') + 1), record(3));
    EXPECT_EQ(response.body.front(), '{');
    EXPECT_EQ(response.findHeader("Content-Type") ? *response.findHeader("Content-Type") : "", "application/json");

    // The by-id handler reads and writes the row, whatever the identifier and
    // the method: the bound and the method are the route's business.
    const std::tuple<const char*, std::int64_t, std::string> byId[] = {
        {"GET", 9, zeroRecord}, {"GET", -4, zeroRecord}, {"DELETE", 2, record(2)}, {"POST", 7, zeroRecord}};
    for (const auto& [method, id, expected] : byId) {
        http::Request direct;
        direct.method = method;
        direct.path = "/api/attestation/";
        http::Response answer;
        const std::string console =
            testing_support::captureStdout([&] { GetAttestationById(direct, answer, id); });
        EXPECT_EQ(answer.body, expected) << method << ' ' << id;
        // Called without the route, the handler prints nothing, even for an ID that the route
        // would report.
        EXPECT_EQ(console, "") << method << ' ' << id;
    }
}

}  // namespace
