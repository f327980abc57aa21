// Write protection by access token, over real sockets, on the attestation
// resource against the private test database that scripts/with-test-db.sh
// starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Reply;
using harness::Server;
using harness::WorkDir;

using harness::testDsn;

// The newline sits in a separate literal because a raw string would keep \n as two characters; the
// compiler joins the two. Replies are compared byte for byte, so the final newline counts.
const std::string row2 = R"({"ID":2,"Name":"Зачёт","Shortname":"З"})" "\n";
const std::string denied = "{\"Error\":\"access denied\"}\n";

// Each test gets a new fixture, with its own directory and freshly filled table. SetUp stops short
// of starting the server, because the protection setting is fixed at launch: a test calls start()
// first, and only then send() or row().
class WriteProtection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testDsn().empty()) << "TIMETABLE_TEST_DATABASE is not set";
        std::string error;
        db = storage::Database::open(testDsn(), error);
        ASSERT_TRUE(error.empty()) << error;
        // Emptying the table first lets the fixed ids 1 and 2 be inserted again for every test, so
        // row(1) and row(2) have known answers.
        ASSERT_TRUE(db->execute("TRUNCATE TABLE `attestation`", {}));
        ASSERT_TRUE(db->execute("INSERT INTO `attestation` (`id`, `name`, `shortname`) VALUES "
                                "(1, 'Экзамен', 'Э'), (2, 'Зачёт', 'З')",
                                {}));
        harness::writeFile(dir.path() / "tokens.json", R"([{"Name":"office","Token":"w-token"}])");
    }

    // Passes protect on unchanged as the environment value: "1" turns protection on, "0" turns it
    // off, and "" leaves the choice to settings.json or the default. A failed assertion here only
    // leaves this function, not the calling test.
    void start(const std::string& protect) {
        server = std::make_unique<Server>(
            dir.path(), std::map<std::string, std::string>{{"TIMETABLE_DATABASE", testDsn()},
                                                           {"TIMETABLE_PROTECT_WRITES", protect}});
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    // Every request opens its own connection and asks for it to be closed, so nothing carries over
    // from one request to the next. A missing answer is recorded with ADD_FAILURE because the
    // ASSERT macros cannot be used in a function that returns a value; the caller then gets an
    // empty Reply.
    Reply send(const std::string& method, const std::string& target, const std::string& body,
               const std::string& authorization = {}) {
        harness::Connection connection(server->port());
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n";
        // An empty string leaves the header out altogether, which is a different case from "Bearer
        // ", where the header is sent without a token.
        if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
        // size() counts bytes, not characters, which is what Content-Length needs for the Cyrillic
        // bodies.
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        connection.send(text);
        // A HEAD answer may announce a length but carries no body, so the reader has to be told
        // not to wait for one.
        auto reply = connection.receive(method == "HEAD");
        if (!reply) {
            ADD_FAILURE() << "no answer to " << method << " " << target;
            return {};
        }
        return *reply;
    }

    std::string row(int id) { return send("GET", "/api/attestation/" + std::to_string(id), "").body; }

    // Members are destroyed in reverse order, so the server goes before the database handle and
    // the directory it works in.
    WorkDir dir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
};

TEST_F(WriteProtection, WritesWithoutAValidTokenChangeNothing) {
    start("1");
    const std::string change = R"({"ID":2,"Name":"changed"})";
    struct Case {
        const char* method;
        std::string authorization;
    };
    // No header, a wrong token, a scheme in lower case and an empty token are all refused alike,
    // over five methods.
    const Case refused[] = {
        {"UPDATE", ""},
        {"PATCH", "Bearer wrong"},
        {"PATCH", "bearer w-token"},
        {"POST", ""},
        {"DELETE", ""},
        {"PUT", "Bearer "},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.method) + " with \"" + c.authorization + "\"");
        const Reply reply = send(c.method, "/api/attestation/", change, c.authorization);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        EXPECT_EQ(reply.body, denied);
        EXPECT_EQ(reply.body.find("w-token"), std::string::npos);
    }
    // This read is itself logged, and it accounts for the single line expected in the log below;
    // another request before that check would change the count.
    EXPECT_EQ(row(2), row2);
    // A refused request never reached the resource, so it was not logged.
    EXPECT_EQ(harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log")).size(), 1u);

    // Reads stay open.
    EXPECT_EQ(send("GET", "/api/attestation/", "").status, 200);
    EXPECT_EQ(send("HEAD", "/api/attestation/2", "").status, 200);

    // The same body that was refused above now passes, so the token alone made the difference. It
    // names no Shortname, and the stored one stays.
    const Reply granted = send("UPDATE", "/api/attestation/", change, "Bearer w-token");
    EXPECT_EQ(granted.status, 200);
    EXPECT_EQ(granted.body, "{\"Result\":\"updated Attestation\"}\n");
    EXPECT_EQ(row(2), R"({"ID":2,"Name":"changed","Shortname":"З"})" "\n");
    // The bare token without "Bearer " is accepted too.
    EXPECT_EQ(send("PATCH", "/api/attestation/", R"({"ID":1,"Shortname":"Экз"})", "w-token").status, 200);
    EXPECT_EQ(row(1), R"({"ID":1,"Name":"Экзамен","Shortname":"Экз"})" "\n");

    // Pages and static files are not JSON resources: no token needed.
    EXPECT_EQ(send("POST", "/plan/", "x").status, 200);
}

// Routes whose handlers only read answer every method as before: a POST
// there changes nothing, so it needs no token. The inputs refresh writes
// files and does.
TEST_F(WriteProtection, ReadOnlyRoutesStayOpenToEveryMethod) {
    start("1");
    // Every method gets the answer of a GET.
    for (const std::string target : {"/api/getteachers", "/api/getgroups/", "/api/building/"}) {
        SCOPED_TRACE(target);
        // The GET answer serves as the expected value, so the test does not depend on what these
        // tables hold.
        const Reply read = send("GET", target, "");
        const Reply posted = send("POST", target, "");
        EXPECT_EQ(posted.status, 200);
        EXPECT_EQ(posted.body, read.body);
    }
    // Lookups answer other methods with an empty body.
    for (const std::string target : {"/api/classroom/computer", "/api/classroom/name/101", "/api/group/specialty/1",
                                     "/api/subject/module/1", "/api/schedule/workbook"}) {
        SCOPED_TRACE(target);
        const Reply posted = send("POST", target, "");
        EXPECT_EQ(posted.status, 200);
        EXPECT_EQ(posted.body, "");
    }
    // Generation answers anything but GET with an empty body, logged.
    const std::size_t logged = harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log")).size();
    // The log was counted just before, so the one extra line belongs to this request, whatever the
    // earlier ones logged.
    const Reply generated = send("POST", "/api/schedule/generate", "");
    EXPECT_EQ(generated.status, 200);
    EXPECT_EQ(generated.body, "");
    EXPECT_EQ(harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log")).size(), logged + 1);

    EXPECT_EQ(send("POST", "/api/schedule/inputs", "").body, denied);
    // No input directory means the refusal came before the refresh wrote anything.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "input"));
}

// The teaching load and publishing write; the week and the stored
// timetable's views only read.
TEST_F(WriteProtection, TheLoadAndPublishingNeedATokenTheirReadsDoNot) {
    start("1");
    const std::pair<const char*, const char*> writes[] = {
        {"POST", "/api/teachingload/"},  {"PATCH", "/api/teachingload/"}, {"UPDATE", "/api/teachingload/"},
        {"DELETE", "/api/teachingload/1"}, {"POST", "/api/schedule/publish"},
    };
    for (const auto& [method, target] : writes) {
        SCOPED_TRACE(std::string(method) + " " + target);
        const Reply reply = send(method, target, R"({"ID":1,"Hoursquantity":10})");
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.body, denied);
    }
    for (const std::string target : {"/api/teachingload/", "/api/teachingload/group/1", "/api/teachingload/teacher/1",
                                     "/api/timetable/group/1", "/api/timetable/day/monday", "/api/schedule/week?seed=1"}) {
        SCOPED_TRACE(target);
        const Reply reply = send("GET", target, "");
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
    }
    // A write with the token reaches the resource, which checks it.
    const Reply checked = send("POST", "/api/teachingload/", R"({"Hoursquantity":10})", "Bearer w-token");
    // The body names no subject, so the ID is taken as 0 and fails the check. A 422 instead of 401
    // shows that the request got past the token.
    EXPECT_EQ(checked.status, 422);
    EXPECT_EQ(checked.body, "{\"Error\":\"no subject with ID 0\",\"Field\":\"IDSubject\"}\n");
}

// The three servers share one directory and table, so each step builds on the row the last one
// left: "open" is stored, "closed" is refused, "again" is stored.
TEST_F(WriteProtection, IsOffByDefaultAndCanBeSetInTheSettingsFile) {
    start("");
    EXPECT_EQ(send("UPDATE", "/api/attestation/", R"({"ID":2,"Name":"open"})").body,
              "{\"Result\":\"updated Attestation\"}\n");
    // The old server must be gone first: start() constructs the new one before the assignment
    // releases the old.
    server.reset();

    harness::writeFile(dir.path() / "settings.json", R"({"protect_writes": true})");
    start("");
    EXPECT_EQ(send("UPDATE", "/api/attestation/", R"({"ID":2,"Name":"closed"})").body, denied);
    EXPECT_EQ(row(2), R"({"ID":2,"Name":"open","Shortname":"З"})" "\n");
    server.reset();

    // The environment overrides the file.
    start("0");
    EXPECT_EQ(send("UPDATE", "/api/attestation/", R"({"ID":2,"Name":"again"})").status, 200);
    EXPECT_EQ(row(2), R"({"ID":2,"Name":"again","Shortname":"З"})" "\n");
}

}  // namespace
