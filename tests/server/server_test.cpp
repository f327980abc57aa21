/*
 * Exercises the server from start-up to its request log, in two ways. Most tests start the server
 * as a process in a work directory of its own and judge it by its answers, output, exit status and
 * log files. The tests of threads, fibers, time-outs and large answers call http::serve in a
 * detached thread of this process, with small limits and a handler written to block or wait. That
 * thread outlives its test, so state shared with its handler is static and the options are copied
 * into it. Such a test waits for the listener before it connects, and reads shared counters under
 * a mutex or as atomics.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "harness.hpp"
#include "http/server.hpp"
#include "waiting/waiter.hpp"

namespace {

using harness::Connection;
using harness::Server;
using harness::WorkDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A piece of a regular expression for the console's time stamp, which has a space inside each
// bracket. The stamp in the request log file has none, so that test spells out its own.
const std::string stamp = R"(\[ \d\d:\d\d \])";

// Splits what the server has printed up to now. Later output is not in the result, so a test waits
// for the listener, the exit or a certain line before calling this.
std::vector<std::string> stdoutLines(Server& server) { return harness::lines(server.out()); }

// Waits up to 2 s for a server started in this process to listen on `port`.
bool waitForListener(unsigned short port) {
    // 200 attempts with pauses of 10 ms make the two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        try {
            // The constructor throws while nothing listens, so reaching the next line means the
            // port answers. The probe sends nothing and closes when it goes out of scope.
            harness::Connection probe(port);
            return true;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// ---- start-up ------------------------------------------------------------

TEST(Startup, DatabaseDownPrintsItsErrorThenConfirmationsAndServes) {
    WorkDir dir;
    // Leaves old text in the log, so the size check further down shows that start-up empties a
    // file that already exists.
    harness::writeFile(dir.path() / "log" / "Requests_URL.log", "left from the last run\n");
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();

    const auto out = stdoutLines(server);
    // One line for the database, three confirmations and the listening line. The count is fatal
    // because the lines are then read by index.
    ASSERT_EQ(out.size(), 5u) << server.out();
    EXPECT_FALSE(out[0].empty());
    // The later lines begin with a bracketed stamp, and this one must not.
    EXPECT_NE(out[0].front(), '[') << "the database line is bare: " << out[0];
    EXPECT_TRUE(std::regex_match(out[1], std::regex(stamp + " API log file can be found at log/Requests_API.log")));
    EXPECT_TRUE(std::regex_match(out[2], std::regex(stamp + " URL log file can be found at log/Requests_URL.log")));
    EXPECT_TRUE(std::regex_match(out[3], std::regex(stamp + " Error log file can be found at log/error.log")));
    EXPECT_TRUE(std::regex_match(out[4], std::regex(stamp + "  Server is listening"))) << out[4];
    // The database error is printed as it comes, and it must not carry the connection's password
    // along.
    EXPECT_EQ(server.out().find(Server::password), std::string::npos) << "the password was printed";

    for (const char* file : {"Requests_API.log", "Requests_URL.log", "error.log"}) {
        EXPECT_TRUE(fs::exists(dir.path() / "log" / file)) << file;
        // Zero for the file that was filled above as well as for the two that start-up created.
        EXPECT_EQ(fs::file_size(dir.path() / "log" / file), 0u) << file;
    }
    const auto reply = harness::request(server.port(), "GET", "/");
    ASSERT_TRUE(reply);
    // The redirect of the root path needs no database, so it shows that the server serves without
    // one.
    EXPECT_EQ(reply->status, 302);
}

TEST(Startup, WithoutLogDirectoryReportsAndExitsWithoutListening) {
    WorkDir dir(/*withLogDir=*/false);
    Server server(dir.path());
    // This end of start-up is reported in words on stdout, and the exit status is still 0. Whoever
    // starts the server cannot tell it from a normal end by the status.
    EXPECT_EQ(server.waitForExit(), 0);
    const auto out = stdoutLines(server);
    // The database line comes first even here, since it is printed before the log files are
    // opened.
    ASSERT_EQ(out.size(), 2u) << server.out();
    EXPECT_EQ(out[1], "api log file not created");
    EXPECT_THROW(Connection connection(server.port()), std::runtime_error);
}

// A log file that cannot be created (a directory stands in its place) ends
// start-up after the confirmations of the files before it.
TEST(Startup, EachLogFileThatCannotBeCreatedEndsStartUp) {
    // confirmations is the number of log files that are opened before the blocked one, in the
    // order API, URL, error.
    struct Case {
        const char* blocked;
        std::size_t confirmations;
        const char* message;
    };
    for (const Case& c : {Case{"Requests_API.log", 0, "api log file not created"},
                          Case{"Requests_URL.log", 1, "url log file not created"},
                          Case{"error.log", 2, "Error log file not created"}}) {
        SCOPED_TRACE(c.blocked);
        WorkDir dir;
        // A directory under the file's name makes opening it for writing fail, whatever the
        // permissions of the user running the test.
        fs::create_directory(dir.path() / "log" / c.blocked);
        Server server(dir.path());
        EXPECT_EQ(server.waitForExit(), 0);
        const auto out = stdoutLines(server);
        // The database line, the confirmations and the closing message. For error.log that is 1 +
        // 2 + 1 = 4 lines.
        ASSERT_EQ(out.size(), 1 + c.confirmations + 1) << server.out();
        for (std::size_t i = 1; i <= c.confirmations; ++i) {
            EXPECT_NE(out[i].find("log file can be found at"), std::string::npos) << out[i];
        }
        EXPECT_EQ(out.back(), c.message);
    }
}

TEST(Startup, PortThatCannotBeBoundEndsTheProcessAfterListeningLine) {
    WorkDir dir;
    Server first(dir.path());
    // The first server must hold the port before the second one tries to take it.
    ASSERT_TRUE(first.waitUntilListening());
    // A directory of its own keeps the second server from emptying the log files of the first.
    WorkDir otherDir;
    Server second(otherDir.path(), {{"TIMETABLE_LISTEN", "127.0.0.1:" + std::to_string(first.port())}});
    EXPECT_EQ(second.waitForExit(), 0);
    // The listening line is printed before the port is bound, so it is the last output even of a
    // server that never listened. The line alone is therefore no proof that a server is ready.
    EXPECT_TRUE(second.out().ends_with("Server is listening\n")) << second.out();
}

TEST(Startup, SettingsFileIsReadAndEnvironmentOverridesIt) {
    WorkDir dir;
    // The file names port 1 for listening. The server is nevertheless reached on the harness's
    // port, which shows the environment winning over the file.
    harness::writeFile(dir.path() / "settings.json",
                       R"({"database": "u:p@tcp(127.0.0.1:1)/db?parseTime=true",)"
                       R"( "taskboard": "http://from-file.example:3000", "listen": "127.0.0.1:1"})");
    // The empty variable gives way to the value in the file, and the redirect below then leads to
    // the file's address.
    Server server(dir.path(), {{"TIMETABLE_TASKBOARD", ""}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const auto reply = harness::request(server.port(), "GET", "/wekan");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 301);
    EXPECT_EQ(reply->header("Location"), "http://from-file.example:3000");
}

TEST(Startup, MalformedOrMissingSettingsAreReportedAndTheServerStillStarts) {
    WorkDir dir;
    harness::writeFile(dir.path() / "settings.json", "{\"database\": ");
    // With both variables empty and the file unreadable as JSON, nothing supplies these settings,
    // so each of them has to be reported.
    Server server(dir.path(), {{"TIMETABLE_DATABASE", ""}, {"TIMETABLE_TASKBOARD", ""}});
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    const auto out = stdoutLines(server);
    // Fatal, since the next three lines read these elements by index.
    ASSERT_GE(out.size(), 3u);
    EXPECT_NE(out[0].find("settings.json is not valid JSON"), std::string::npos) << out[0];
    EXPECT_NE(out[1].find("database source not set"), std::string::npos) << out[1];
    EXPECT_NE(out[2].find("task board address not set"), std::string::npos) << out[2];
    const auto reply = harness::request(server.port(), "GET", "/wekan");
    ASSERT_TRUE(reply);
    // Without a task board address there is nowhere to redirect to, so the route answers 404 in
    // place of its usual 301.
    EXPECT_EQ(reply->status, 404);
}

// A week shape that cannot work stops the start with a sentence saying
// why, before anything listens; a sound one starts the server as usual.
TEST(Startup, AWeekShapeThatCannotWorkStopsTheStart) {
    // message is a fragment to look for in stderr; the full sentence around it may change.
    struct Case {
        const char* shape;
        const char* message;
    };
    // An empty list for Monday counts the same as no day at all. The other rows each have one
    // wrong entry in an otherwise plausible shape: the limit, a period on either side of the
    // range, the day, an unknown key, and a value that is not an object.
    for (const Case& c : {Case{R"({"days": {}})", "has no day with a period"},
                          Case{R"({"days": {"monday": []}, "daily_limit": 2})", "has no day with a period"},
                          Case{R"({"days": {"monday": [0, 1]}, "daily_limit": 0})", "\"daily_limit\" must be"},
                          Case{R"({"days": {"monday": [0, 11]}})", "has period 11"},
                          Case{R"({"days": {"monday": [-1]}})", "has period -1"},
                          Case{R"({"days": {"sunday": [1]}})", "names the day \"sunday\""},
                          Case{R"({"days": {"monday": [1]}, "limit": 3})", "unknown key \"limit\""},
                          Case{R"([1, 2])", "must be an object"}}) {
        SCOPED_TRACE(c.shape);
        WorkDir dir;
        // The shape is pasted in as raw JSON, so a case can also hold something other than an
        // object, as the last one does.
        harness::writeFile(dir.path() / "settings.json", std::string(R"({"week_shape": )") + c.shape + "}");
        Server server(dir.path());
        // A bad shape ends with status 1 and a message on stderr, unlike the log file failures
        // above, which end with 0 and write to stdout.
        EXPECT_EQ(server.waitForExit(), 1);
        EXPECT_NE(server.err().find(c.message), std::string::npos) << server.err();
        EXPECT_NE(server.err().find("the server does not start"), std::string::npos) << server.err();
        EXPECT_EQ(server.out().find("Server is listening"), std::string::npos) << server.out();
    }
    // The sound shape goes through the same file and key, so the failures above come from the
    // shapes themselves. It includes period 0 and leaves days out.
    WorkDir dir;
    harness::writeFile(dir.path() / "settings.json",
                       R"({"week_shape": {"days": {"monday": [0, 1, 2, 3, 4, 5, 6, 7], "friday": [2, 3]}, "daily_limit": 5}})");
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
}

// ---- dispatch --------------------------------------------------------------

struct Dispatch {
    const char* method;
    const char* target;
    int status;
    const char* locationOrBody;  // Location of a redirect, else a body prefix
};

// Requests go to a server without a database, which helps to tell routes apart: a handler that
// gets as far as its query answers 503, and one that rejects the identifier first answers "strconv
// error" with 200.
TEST(Dispatch, RoutesCleansAndRedirects) {
    WorkDir dir;
    fs::create_directories(dir.path() / "static" / "css");
    harness::writeFile(dir.path() / "static" / "css" / "site.css", "body{}\n");
    harness::writeFile(dir.path() / "models.txt", "models\n");
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    // Some rows traced: the path of //plan//./?a=b cleans to /plan/ and keeps its query; /a/b/..
    // becomes /a with no slash added, as no route asks for one; /%70lan/ decodes to /plan/ and is
    // served without a redirect. /static/../tokens.json is redirected out of the static tree, and
    // /tokens.json then falls to the catch-all.
    const std::vector<Dispatch> cases = {
        {"OPTIONS", "*", 400, ""},
        {"GET", "/plan", 301, "/plan/"},
        {"GET", "/plan?x=1", 301, "/plan/?x=1"},
        {"GET", "/plan/?x=1", 200, "<!DOCTYPE html>"},
        {"GET", "/static", 301, "/static/"},
        {"GET", "/static/../tokens.json", 301, "/tokens.json"},
        {"GET", "//plan//./?a=b", 301, "/plan/?a=b"},
        // Cleaning and the trailing slash in one hop.
        {"GET", "//plan?x=1", 301, "/plan/?x=1"},
        {"GET", "/static/../plan", 301, "/plan/"},
        {"GET", "/api/./logs", 301, "/api/logs"},
        {"GET", "http://host/plan?x=1", 301, "/plan/?x=1"},
        {"GET", "/x%20y/./", 301, "/x%20y/"},
        {"GET", "/a/b/..", 301, "/a"},
        {"GET", "/%70lan/", 200, "<!DOCTYPE html>"},
        {"GET", "/bad%zz", 400, ""},
        {"GET", "/tokens.json", 302, "/plan/"},
        {"GET", "/favicon.ico", 302, "/plan/"},
        {"GET", "/404Err", 302, "/plan/"},
        {"GET", "/wekan", 301, Server::taskboard},
        {"GET", "/wekan/", 302, "/plan/"},
        {"GET", "/static/css/site.css", 200, "body{}"},
        {"GET", "/static/", 200, "<!doctype html>"},
        {"GET", "/static/nothere.js", 404, "/404Err"},
        {"GET", "/api/classroom/computer", 503, "{\"Error\":\"database unavailable\"}"},
        {"GET", "/api/classroom/lecture", 503, "{\"Error\":\"database unavailable\"}"},
        {"GET", "/api/classroom/lecture/", 200, "{\"Error\":\"strconv error\"}"},
        {"GET", "/api/classroom/computer/1", 200, "{\"Error\":\"strconv error\"}"},
        // Each would answer "strconv error" from the other route's handler.
        {"GET", "/api/subject/module/3", 503, "{\"Error\":\"database unavailable\"}"},
        {"GET", "/api/subject/3", 503, "{\"Error\":\"database unavailable\"}"},
        {"UPDATE", "/api/teacher/3", 200, "{\"Error\":\"error update teacher\"}"},
        {"GET", "/api/logs", 200, ""},
        {"GET", "/test/anything", 200, ""},
        {"GET", "/api/logs/", 404, "/404Err"},
        {"GET", "/api/schedule/generate/", 404, "/404Err"},
        {"GET", "/api/other", 404, "/404Err"},
        {"GET", "/api/modelsDownload", 200, "models\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const auto reply = harness::request(server.port(), c.method, c.target);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // The redirects and the 404 answers carry a Location, which is compared in full. A 400
        // lies inside the range but has none, so it joins 200 and 503, where the start of the body
        // is compared.
        if (c.status >= 301 && c.status <= 404 && c.status != 400) {
            EXPECT_EQ(reply->header("Location"), c.locationOrBody);
        } else {
            EXPECT_TRUE(reply->body.starts_with(c.locationOrBody)) << reply->body;
        }
    }
}

// ---- the wire --------------------------------------------------------------

TEST(Wire, RedirectFormDependsOnMethod) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    const auto get = harness::request(server.port(), "GET", "/");
    const auto head = harness::request(server.port(), "HEAD", "/");
    // The POST carries a body that the redirect does not need. The answer must still be the plain
    // redirect.
    const auto post = harness::request(server.port(), "POST", "/", "a=1");
    ASSERT_TRUE(get && head && post);
    // Takes pointers, so the three replies are not copied into the list.
    for (const auto* reply : {&*get, &*head, &*post}) {
        EXPECT_EQ(reply->status, 302);
        EXPECT_EQ(reply->header("Location"), "/plan/");
        EXPECT_TRUE(reply->header("Date"));
    }
    EXPECT_EQ(get->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(get->body, "<a href=\"/plan/\">Found</a>.\n\n");
    EXPECT_EQ(get->header("Content-Length"), std::to_string(get->body.size()));
    EXPECT_EQ(head->header("Content-Type"), "text/html; charset=utf-8");
    // A HEAD answer without a body states no length: the GET one has 29 bytes.
    EXPECT_FALSE(head->header("Content-Length"));
    // The short HTML note goes with GET only. A POST gets a bare redirect that states a length of
    // 0, so a kept connection knows that nothing follows.
    EXPECT_FALSE(post->header("Content-Type"));
    EXPECT_EQ(post->header("Content-Length"), "0");
    EXPECT_EQ(post->body, "");
}

// Requests on one connection, pipelined: HEAD gets the length of the page
// but no body bytes, so the GET after it parses cleanly.
TEST(Wire, KeepAliveServesRequestsInTurnAndHeadHasNoBody) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    Connection connection(server.port());
    // Three requests in one write. The DELETE brings four body bytes that its handler has no use
    // for; the server must still consume them, or the next request on the connection would begin
    // with the word body.
    connection.send("HEAD /plan/ HTTP/1.1\r\nHost: t\r\n\r\n"
                    "GET /plan/ HTTP/1.1\r\nHost: t\r\n\r\n"
                    "DELETE /nowhere HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\nbody");
    // The flag tells the client that no body follows, although the header states the length of the
    // page. Without it the client would take the next answer for the body.
    const auto head = connection.receive(/*head=*/true);
    const auto get = connection.receive();
    const auto other = connection.receive();
    ASSERT_TRUE(head && get && other);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(get->status, 200);
    // Ties the two answers together: HEAD states the size of the body that GET then delivers.
    EXPECT_EQ(head->header("Content-Length"), std::to_string(get->body.size()));
    EXPECT_EQ(head->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(other->status, 302);
    // The connection is still open for more.
    connection.send("GET /wekan HTTP/1.1\r\nHost: t\r\n\r\n");
    const auto again = connection.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 301);
}

TEST(Wire, OversizedBodyIsRefused) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    Connection connection(server.port());
    // Only the head is sent, never the body. An answer can therefore come only if the server
    // decides on the stated length instead of waiting for the bytes.
    connection.send("POST /api/teacher/ HTTP/1.1\r\nHost: t\r\nContent-Length: 999999999\r\n\r\n");
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
}

// Many idle keep-alive connections, some of them with half a request, must
// not keep a new client from being served.
TEST(Wire, IdleConnectionsDoNotStarveActiveOnes) {
    // Raises the soft limit on open files to the hard one, which needs no privileges. It is done
    // before the server starts, since a child process inherits the limits, and both ends need a
    // descriptor per connection.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    // Owns the connections, so that they stay open while the active requests are made.
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 600; ++i) {
        idle.push_back(std::make_unique<Connection>(server.port()));
        // The even ones, 300 of the 600, stop before the blank line that ends the head. The server
        // therefore has to keep a partial request for each of them.
        if (i % 2 == 0) idle.back()->send("GET /plan/ HTTP/1.1\r\nHost: t\r\n");
    }
    // Each request opens a new connection, which must be accepted and answered with all 600 others
    // still open.
    for (int i = 0; i < 3; ++i) {
        const auto reply = harness::request(server.port(), "GET", "/plan/");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

// More blocking requests than pool threads, in process: at most
// blockingThreads blocking handlers run at once, the requests beyond them
// wait their turn, and every one is answered once the blocked handlers
// return; a request that does not block is answered meanwhile.
TEST(Wire, BlockingHandlersBeyondThePoolWaitTheirTurn) {
    // The server runs until the process ends, so what its handler uses lives
    // as long.
    struct Gate {
        // Shared by the handlers and the test, with the fields guarded by the mutex. running
        // counts the handlers inside now, most is the highest value it reached, and open lets them
        // go. The one condition variable serves both directions, so it is signalled with
        // notify_all.
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int most = 0;
        bool open = false;
    };
    // Static because the detached thread may still use it after the test function has returned.
    static Gate gate;
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    // One serving thread and two pool threads. If a slow request ran on the serving thread, the
    // quick request below would get no answer.
    options.threads = 1;
    options.blockingThreads = 2;
    options.placement = [](const http::Request& request) {
        return request.path == "/slow" ? http::Runs::onThread : http::Runs::here;
    };
    // Captures the options by copy, since the thread goes on after this function's variables are
    // gone.
    std::thread([options] {
        http::serve(options, [](const http::Request& request, http::Response& response) {
            if (request.path != "/slow") {
                response.body = "quick";
                return;
            }
            std::unique_lock lock(gate.mutex);
            // Counts and records the peak under one lock, so the peak cannot miss a handler that
            // enters at the same time.
            gate.most = std::max(gate.most, ++gate.running);
            gate.changed.notify_all();
            // Waiting releases the mutex, so other handlers can enter and be counted while this
            // one is blocked.
            gate.changed.wait(lock, [] { return gate.open; });
            --gate.running;
            response.body = "done";
        });
    }).detach();

    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    // Four clients for two pool threads: two requests run and two have to queue.
    std::vector<std::unique_ptr<harness::Connection>> clients;
    while (clients.size() < 4) clients.push_back(std::make_unique<harness::Connection>(port));
    for (auto& client : clients) client->send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
    {
        std::unique_lock lock(gate.mutex);
        // Continues once both pool threads are inside the handler. The time limit turns a hang
        // into a failure.
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [] { return gate.running == 2; }));
    }
    // Room for a third handler to start if the pool did not hold it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Both pool threads are blocked at this point, so the answer must come from the serving
    // thread.
    const auto quick = harness::request(port, "GET", "/quick");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "quick");
    {
        std::lock_guard lock(gate.mutex);
        // Stays true from here on, so the two queued requests pass straight through when their
        // turn comes.
        gate.open = true;
    }
    gate.changed.notify_all();
    for (auto& client : clients) {
        const auto reply = client->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "done");
    }
    std::lock_guard lock(gate.mutex);
    // Judges the whole run. The wait above saw two handlers inside together, so any other value
    // would mean that a third was let in.
    EXPECT_EQ(gate.most, 2);
}

// Handlers on fibers wait on a socket through the current waiter while the
// one serving thread goes on serving; no more than `fibers` run at once, and
// of them no more than `largeFibersPerThread` large ones.
TEST(Wire, FiberHandlersWaitWithoutHoldingTheThread) {
    // Counts of the handlers now inside and their peaks, once for all and once for the large ones,
    // under the mutex. The pipe is what the handlers wait on.
    struct Shared {
        std::mutex mutex;
        int running = 0;
        int most = 0;
        int large = 0;
        int mostLarge = 0;
        int pipe[2] = {-1, -1};
    };
    static Shared shared;
    ASSERT_EQ(::pipe(shared.pipe), 0);
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    // One thread, three fibers and one large slot. The four requests below, two of them large, run
    // into both limits at once.
    options.threads = 1;
    options.fibers = 3;
    options.largeFibersPerThread = 1;
    options.placement = [](const http::Request& request) {
        if (request.path == "/big/") return http::Runs::onFiberLarge;
        return request.path == "/wait" ? http::Runs::onFiber : http::Runs::here;
    };
    std::thread([options] {
        http::serve(options, [](const http::Request& request, http::Response& response) {
            const bool large = request.path == "/big/";
            if (request.path != "/wait" && !large) {
                response.body = "quick";
                return;
            }
            // Without a waiter the handler is not on a fiber. The text it then answers differs
            // from "woke", so the client loop reports it.
            waiting::Waiter* waiter = waiting::current();
            if (waiter == nullptr) {
                response.body = "no waiter";
                return;
            }
            {
                // The lock is released before the wait. The fibers share one thread, so a fiber
                // parked with the mutex held would block the thread as soon as the next one tried
                // to lock it.
                std::lock_guard lock(shared.mutex);
                shared.most = std::max(shared.most, ++shared.running);
                if (large) shared.mostLarge = std::max(shared.mostLarge, ++shared.large);
            }
            // A socket of its own for each, as each database connection has.
            const int fd = ::dup(shared.pipe[0]);
            auto watched = waiter->watch(fd);
            const bool ready = watched && waiter->wait(watched.get(), false, std::chrono::seconds(10));
            // The watch is ended before its descriptor is closed. In the other order it would
            // refer to a closed number, which the system may already have given to another file.
            watched.reset();
            ::close(fd);
            {
                std::lock_guard lock(shared.mutex);
                --shared.running;
                if (large) --shared.large;
            }
            response.body = ready ? "woke" : "timed out";
        });
    }).detach();

    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    std::vector<std::unique_ptr<harness::Connection>> clients;
    while (clients.size() < 4) clients.push_back(std::make_unique<harness::Connection>(port));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // Clients 0 and 2 send large requests, 1 and 3 ordinary ones.
        clients[i]->send(i % 2 == 0 ? "GET /big/ HTTP/1.1\r\nHost: t\r\n\r\n" : "GET /wait HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            // Three running means one large and two ordinary handlers, since only one large may
            // run. The second large request is the one still waiting.
            if (shared.running == 3) break;
        }
        ASSERT_LT(Clock::now(), deadline) << "the fibers did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The fibers wait, the thread serves.
    const auto quick = harness::request(port, "GET", "/quick");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "quick");
    // No handler reads this byte, so the pipe stays readable. It wakes the three waiting fibers,
    // and the fourth request finds it ready when it starts.
    ASSERT_EQ(::write(shared.pipe[1], "x", 1), 1);
    for (auto& client : clients) {
        const auto reply = client->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "woke");
    }
    std::lock_guard lock(shared.mutex);
    // Exactly three: the loop above saw three at once, and the limit allows no fourth.
    EXPECT_EQ(shared.most, 3);
    EXPECT_EQ(shared.mostLarge, 1);
}

// A fiber's wait ends at its own time-out, whatever waits came before it
// on the same fiber: a shorter one after a longer one, a longer one after a
// shorter one.
TEST(Wire, EachFiberWaitEndsAtItsOwnTimeOut) {
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.threads = 1;
    // A single fiber, so that the second request has to reuse the one the first request ran on,
    // with whatever timer state it left.
    options.fibers = 1;
    options.placement = [](const http::Request&) { return http::Runs::onFiber; };
    std::thread([options] {
        http::serve(options, [](const http::Request&, http::Response& response) {
            waiting::Waiter* waiter = waiting::current();
            // Two pipes: one gets a byte before each wait on it, the other never gets any, so a
            // wait on it can only end by its time-out.
            int ready[2] = {-1, -1};
            int never[2] = {-1, -1};
            if (waiter == nullptr || ::pipe(ready) != 0 || ::pipe(never) != 0) {
                response.body = "no waiter";
                return;
            }
            auto readable = waiter->watch(ready[0]);
            auto silent = waiter->watch(never[0]);
            // As the database client does: it waits after it has sent
            // something, and reads what came.
            const auto timed = [&](void* watched, int ms) {
                const bool answered = watched == readable.get();
                // Writes the byte before waiting, so the wait can end at once. A failure returns
                // other text, which spoils the expected body.
                if (answered && ::write(ready[1], "x", 1) != 1) return std::string("write failed ");
                const auto start = Clock::now();
                const bool woke = waiter->wait(watched, false, std::chrono::milliseconds(ms));
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                char byte = 0;
                // Takes the byte out again. Otherwise the pipe would already be readable before
                // the next wait on it, and that wait would not depend on its own write.
                if (answered && ::read(ready[0], &byte, 1) != 1) return std::string("read failed ");
                // Gives two digits: whether the wait woke, and whether it lasted its full time. A
                // ready pipe gives 1/0, a silent one that ran out gives 0/1, and a wait cut short
                // would give 0/0.
                return std::to_string(woke) + "/" + std::to_string(took.count() >= ms) + " ";
            };
            // Ready at once, then shorter than the time-out left set.
            response.body += timed(readable.get(), 1000);
            const auto start = Clock::now();
            response.body += timed(silent.get(), 100);
            // Bounds the 100 ms wait from above, which the digits do not. Had the earlier 1000 ms
            // time-out stayed in force, the wait would exceed 900 ms and give a 0 here.
            response.body += std::to_string(Clock::now() - start < std::chrono::milliseconds(900)) + " ";
            // Ready at once, then longer than the time-out left set.
            response.body += timed(readable.get(), 50);
            response.body += timed(silent.get(), 300);
            // Both watches end before the descriptors they refer to are closed.
            readable.reset();
            silent.reset();
            for (int fd : {ready[0], ready[1], never[0], never[1]}) ::close(fd);
        });
    }).detach();

    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    // Twice: the second request runs on the fiber the first one left.
    for (int round = 0; round < 2; ++round) {
        const auto reply = harness::request(port, "GET", "/wait");
        ASSERT_TRUE(reply);
        // In order: ready within 1000 ms, silent for 100 ms, that one ended in time, ready within
        // 50 ms, silent for the full 300 ms.
        EXPECT_EQ(reply->body, "1/0 0/1 1 1/0 0/1 ") << "round " << round;
    }
}

// A job due within the fiber time-out gets it as its waiter's deadline,
// its wait for a fiber counted: with the one fiber held by a long wait,
// the requests queued behind it (a large one among them) run at their
// deadline, past the limit, with the deadline passed, long before the
// fiber is free again.
TEST(Wire, AJobWaitingPastItsDeadlineRunsWithTheDeadlinePassed) {
    // Tells the test that the holding handler has the fiber. It is atomic because the server's
    // thread writes it and the test's thread reads it.
    static std::atomic<int> holding{0};
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.threads = 1;
    options.fibers = 1;
    options.largeFibersPerThread = 1;
    // Short compared with the hold of three seconds, so running at the deadline and running after
    // the hold can be told apart by the clock.
    options.fiberTimeout = std::chrono::milliseconds(300);
    options.placement = [](const http::Request& request) {
        return request.path == "/big/" ? http::Runs::onFiberLarge : http::Runs::onFiber;
    };
    std::thread([options] {
        http::serve(options, [](const http::Request& request, http::Response& response) {
            waiting::Waiter* waiter = waiting::current();
            if (waiter == nullptr) {
                response.body = "no waiter";
                return;
            }
            // Read on entry, before any waiting. That is why /hold can answer "due" although it
            // finishes long after its deadline.
            const auto left = waiter->deadline() - Clock::now();
            if (request.path == "/hold") {
                // Past its own deadline, as a handler that ignores it would.
                int never[2] = {-1, -1};
                if (::pipe(never) != 0) return;
                ++holding;
                auto watched = waiter->watch(never[0]);
                waiter->wait(watched.get(), false, std::chrono::seconds(3));
                watched.reset();
                ::close(never[0]);
                ::close(never[1]);
            }
            // Nothing left is "passed" and up to 300 ms is "due". More than the configured
            // time-out would mean that the deadline was not taken from it.
            response.body = left <= Clock::duration::zero()                   ? "passed"
                            : left <= std::chrono::milliseconds(300) ? "due"
                                                                      : "too late";
        });
    }).detach();

    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    const auto first = harness::request(port, "GET", "/quick");
    // The fiber is free for this request, so it starts with nearly all of its 300 ms left. This is
    // the normal case the queued requests are compared with.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "due");

    Connection hold(port);
    hold.send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
    while (holding == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken once the fiber is known to be held, so the time measured is the time the two requests
    // spend in the queue and their handlers.
    const auto start = Clock::now();
    Connection queued(port);
    queued.send("GET /queued HTTP/1.1\r\nHost: t\r\n\r\n");
    // On a connection of its own, so it is queued beside the other request and not behind it in a
    // pipeline.
    Connection large(port);
    large.send("GET /big/ HTTP/1.1\r\nHost: t\r\n\r\n");
    for (Connection* waiting : {&queued, &large}) {
        const auto reply = waiting->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, "passed");
    }
    // Two seconds lie between the deadline at 0.3 s and the end of the hold at about 3 s. Staying
    // below shows that the requests did not wait for the fiber.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "they waited for the fiber";
    const auto held = hold.receive();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body, "due");
}

// A request that may write is due within the longer time-out for writes
// (the database may hold a write and then apply it); GET and HEAD keep the
// fiber time-out.
TEST(Wire, ARequestThatMayWriteIsDueWithinTheWriteTimeOut) {
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.threads = 1;
    // The two time-outs are far apart, so the time left on entry tells which of them was applied.
    options.fiberTimeout = std::chrono::milliseconds(300);
    options.writeFiberTimeout = std::chrono::seconds(20);
    options.placement = [](const http::Request&) { return http::Runs::onFiber; };
    std::thread([options] {
        http::serve(options, [](const http::Request&, http::Response& response) {
            waiting::Waiter* waiter = waiting::current();
            // A missing waiter counts as no time left and shows as "passed", which no row below
            // expects.
            const auto left = waiter == nullptr ? Clock::duration::zero() : waiter->deadline() - Clock::now();
            // The first bound that fits decides: a GET has a little under 300 ms left and gives
            // "read", a POST has nearly 20 s left and gives "write".
            response.body = left <= Clock::duration::zero()          ? "passed"
                            : left <= std::chrono::milliseconds(300) ? "read"
                            : left <= std::chrono::seconds(20)       ? "write"
                                                                     : "too late";
        });
    }).detach();
    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    // The first element names the pair type and the others are converted to it. The placement
    // sends every method to a fiber, so only the method can make the difference.
    for (const auto& [method, expected] : {std::pair{"GET", "read"}, {"POST", "write"}, {"PUT", "write"},
                                           {"PATCH", "write"}, {"DELETE", "write"}}) {
        const auto reply = harness::request(port, method, "/any");
        ASSERT_TRUE(reply) << method;
        EXPECT_EQ(reply->body, expected) << method;
    }
}

// A large answer keeps its slot until it is sent: with one large slot, a
// client that does not read its large answer holds back the next large
// request until its write ends, while light requests go on.
TEST(Wire, ALargeAnswerHoldsItsSlotUntilSent) {
    // Counts how many large answers were begun, which shows from outside whether a second one got
    // a slot.
    static std::atomic<int> started{0};
    http::ServerOptions options;
    const unsigned short port = harness::freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.threads = 1;
    options.largeFibersPerThread = 1;
    options.placement = [](const http::Request& request) {
        return request.path == "/big/" ? http::Runs::onFiberLarge : http::Runs::onFiber;
    };
    std::thread([options] {
        http::serve(options, [](const http::Request& request, http::Response& response) {
            if (request.path == "/big/") {
                ++started;
                // 64 MiB is far more than the socket buffers take, so the write cannot finish
                // while the client does not read.
                response.body.assign(64 * 1024 * 1024, 'x');
            } else {
                response.body = "light";
            }
        });
    }).detach();

    ASSERT_TRUE(waitForListener(port)) << "the server does not listen";
    // A client that reads slowly: a small receive buffer, and no reads.
    const int unread = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, so that it already shapes the window offered to the server. A larger
    // buffer would let more of the answer drain away unread.
    const int small = 4096;
    ::setsockopt(unread, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(unread, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string big = "GET /big/ HTTP/1.1\r\nHost: t\r\n\r\n";
    // The loop after it waits until the handler has begun, so the large slot is taken before the
    // second request is sent.
    ASSERT_EQ(::send(unread, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
    while (started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    harness::Connection second(port);
    second.send(big);
    // Sent after the second large request on the same single thread. Its answer shows that the
    // thread keeps serving while one large answer is stuck and another request waits.
    const auto light = harness::request(port, "GET", "/light");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->body, "light");
    EXPECT_EQ(started.load(), 1) << "a second large answer was built while the first was unsent";
    // Once the first client goes away, its slot passes to the second.
    ::close(unread);
    const auto reply = second.receive();
    ASSERT_TRUE(reply);
    // The whole answer has to arrive, so the abandoned write of the first client did not spoil the
    // one that followed.
    EXPECT_EQ(reply->body.size(), 64u * 1024 * 1024);
    EXPECT_EQ(started.load(), 2);
}

// Drives the server without a listener or a thread of its own. The test hands it one end of a
// socket pair and calls poll until the connection has ended, so the handlers run inside these
// calls.
TEST(Wire, DirectServerServesAHandedOverSocketOnTheCallingThread) {
    http::ServerOptions options;
    options.fibers = 1;
    options.placement = [](const http::Request& request) {
        return request.path == "/slow" ? http::Runs::onFiber : http::Runs::here;
    };
    http::DirectServer direct(options, [](const http::Request& request, http::Response& response) {
        // Echoes what the server made of the request, including the peer address passed to start,
        // since a socket pair has no network address to report.
        response.body = request.method + " " + request.path + " from " + request.remoteAddress;
    });
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // Hands the second end over. The test closes only its own end and leaves this one to the
    // server.
    direct.start(ends[1], "192.0.2.1:5");
    // Pipelined: one request served inline, one on a fiber, then the end.
    const std::string requests = "GET /a HTTP/1.1\r\n\r\nPOST /slow HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    // Afterwards only the sending half is shut, so the server sees the end of the requests while
    // its answers can still come back.
    ASSERT_EQ(::send(ends[0], requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
    ::shutdown(ends[0], SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Returns false once nothing is left to serve. The deadline inside turns a connection that
    // never ends into a failure.
    while (direct.poll(std::chrono::milliseconds(10))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the connection never ended";
    }
    std::string answers;
    char buf[4096];
    // Reads until the other side has closed, collecting both answers in one string. The poll loop
    // has finished by then, so they have already been sent.
    for (ssize_t n; (n = ::recv(ends[0], buf, sizeof buf, 0)) > 0;) answers.append(buf, static_cast<std::size_t>(n));
    ::close(ends[0]);
    const auto first = answers.find("GET /a from 192.0.2.1:5");
    const auto second = answers.find("POST /slow from 192.0.2.1:5");
    EXPECT_TRUE(answers.starts_with("HTTP/1.1 200 OK\r\n")) << answers;
    ASSERT_NE(first, std::string::npos) << answers;
    ASSERT_NE(second, std::string::npos) << answers;
    // The answers must keep the order of the requests, even though one was served inline and the
    // other on a fiber.
    EXPECT_LT(first, second);
}

// ---- pages -----------------------------------------------------------------

struct Page {
    const char* path;
    const char* heading;
    // Whether the navigation and the common head are expected. The login page has the head without
    // the navigation, and the API page has neither.
    bool nav;
    bool head;
    int otherStatus;  // status of path + "x"
};

// Uses the work directory's own templates, unlike the route test with its one-line pages. It
// checks that the partials were expanded and what a path below the page answers.
TEST(Pages, EachPageRendersItsTemplatesAndAnswersOtherPaths) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    const std::vector<Page> pages = {
        {"/plan/", "Расписание колледжа", true, true, 404},
        {"/auth/", "Вход", false, true, 404},
        {"/specialty/", "Специальности", true, true, 404},
        {"/bellschedule/", "Звонки и семестры", true, true, 404},
        {"/schedule/", "Расписание на неделю", true, true, 404},
        {"/api/", "JSON API", false, false, 404},
        {"/subject/", "Дисциплины", true, true, 404},
        {"/group/", "Группы", true, true, 404},
        {"/groupcard/", "Карточка группы", true, true, 404},
        {"/teachercard/", "Карточка преподавателя", true, true, 404},
        {"/teacher/", "Преподаватели", true, true, 200},
        {"/classroom/", "Аудитории", true, true, 200},
        {"/cycle/", "Циклы и модули", true, true, 404},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const auto reply = harness::request(server.port(), "GET", page.path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(reply->body.find(std::string("<h1>") + page.heading + "</h1>"), std::string::npos);
        // Compares two booleans, so a navigation on a page that should have none fails too.
        EXPECT_EQ(reply->body.find("<nav>") != std::string::npos, page.nav);
        // head.html alone loads the navigation script; the API page links
        // its stylesheet itself.
        EXPECT_EQ(reply->body.find("/static/js/nav.js") != std::string::npos, page.head);
        EXPECT_EQ(reply->body.find("{{"), std::string::npos) << "a partial was not expanded";

        // /plan/ becomes /plan/x, which still lies under the page's prefix and so reaches the same
        // handler.
        const auto other = harness::request(server.port(), "GET", std::string(page.path) + "x");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, page.otherStatus);
        if (page.otherStatus == 404) {
            EXPECT_EQ(other->header("Location"), "/404Err");
        } else {
            // For the teacher and classroom pages, another path gives 200 with nothing in it:
            // neither a body nor a type.
            EXPECT_EQ(other->body, "");
            EXPECT_FALSE(other->header("Content-Type"));
        }
    }
}

TEST(Pages, TemplatesAreReadAfreshOnEveryRequest) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    // Written while the server is already running, so the edit can appear only if the file is read
    // again for the request.
    harness::writeFile(dir.path() / "html" / "nav.html", "<nav>edited</nav>");
    auto reply = harness::request(server.port(), "GET", "/cycle/");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("<nav>edited</nav>"), std::string::npos);
    // A template that includes itself renders, bounded, instead of recursing forever.
    harness::writeFile(dir.path() / "html" / "nav.html", "<nav>{{> nav.html}}</nav>");
    reply = harness::request(server.port(), "GET", "/cycle/");
    ASSERT_TRUE(reply);
    // Only the status is checked; how deep the nesting goes is left open.
    EXPECT_EQ(reply->status, 200);
}

// A missing or malformed template drops the request with no answer; the
// server reports it and serves on.
TEST(Pages, TemplateThatFailsToLoadAbortsTheRequestOnly) {
    // The empty string stands for a removed file. The other one opens a section and never closes
    // it, which the template engine cannot parse.
    for (const char* broken : {"", "<nav>{{#open}}</nav>"}) {
        SCOPED_TRACE(*broken ? "malformed nav.html" : "missing nav.html");
        WorkDir dir;
        if (*broken) {
            harness::writeFile(dir.path() / "html" / "nav.html", broken);
        } else {
            fs::remove(dir.path() / "html" / "nav.html");
        }
        // The server starts in spite of the broken template, because templates are read when a
        // page is requested.
        Server server(dir.path());
        ASSERT_TRUE(server.waitUntilListening());
        Connection connection(server.port());
        connection.send("GET /plan/ HTTP/1.1\r\nHost: t\r\n\r\n");
        // The connection ends without a single byte, so the client sees no status line either.
        EXPECT_TRUE(connection.closedWithoutData());
        EXPECT_TRUE(server.waitForStderr("can't load hmtl files")) << server.err();
        // The report names the client, so a dropped request can be traced to its connection.
        EXPECT_NE(server.err().find("127.0.0.1:"), std::string::npos) << server.err();

        // The login page does not include nav.html, so it still renders, which shows that the
        // failure was confined to the one request.
        const auto login = harness::request(server.port(), "GET", "/auth/");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->status, 200);
        const std::string urlLog = harness::readFile(dir.path() / "log" / "Requests_URL.log");
        // The request line is written after the templates have loaded. The failed page leaves
        // none, while the login page does.
        EXPECT_EQ(urlLog.find("/plan/"), std::string::npos) << "logged before loading";
        EXPECT_NE(urlLog.find("/auth/"), std::string::npos);
    }
}

// ---- page request log ------------------------------------------------------

TEST(RequestLog, PageRequestLineOnConsoleAndInFile) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    // A POST with a query, to show that any method is logged and that only the path is written.
    ASSERT_TRUE(harness::request(server.port(), "POST", "/plan/?q=1", "x"));
    // The reply may arrive before the printed line does, so the line is waited for before the
    // output is read.
    ASSERT_TRUE(server.waitForStdout(" to  /plan/\n"));
    const auto out = stdoutLines(server);
    // On the console the word Request is wrapped in escape codes for blue and back to normal. The
    // line in the file has no colour and narrower spacing, so the two need separate patterns.
    EXPECT_TRUE(std::regex_match(out.back(), std::regex(stamp + " \x1b\\[34m Request \x1b\\[0m from 127\\.0\\.0\\.1:\\d+  to  /plan/")))
        << out.back();
    const std::string file = harness::readFile(dir.path() / "log" / "Requests_URL.log");
    // The pattern must match the entire file, so it also shows that exactly one line was written.
    EXPECT_TRUE(std::regex_match(file, std::regex(R"(\[\d\d:\d\d\] Request from 127\.0\.0\.1:\d+ to /plan/\n)")))
        << file;
    // Redirects and the catch-all write no request line.
    ASSERT_TRUE(harness::request(server.port(), "GET", "/"));
    ASSERT_TRUE(harness::request(server.port(), "GET", "/plan/x"));
    // The whole content is compared, so any added line would show, whatever its form.
    EXPECT_EQ(harness::readFile(dir.path() / "log" / "Requests_URL.log"), file);
}

// Covers a log that disappears while the server runs: the page is still answered, and the failure
// is told on the console.
TEST(RequestLog, DeletedLogFileIsReportedAndNotRecreated) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    fs::remove(dir.path() / "log" / "Requests_URL.log");
    ASSERT_TRUE(harness::request(server.port(), "GET", "/plan/"));
    // Waits for the last of the three lines, so the two before it are already there when the
    // output is read.
    ASSERT_TRUE(server.waitForStdout("Error writing to log file\n"));
    const auto out = stdoutLines(server);
    ASSERT_GE(out.size(), 3u);
    // Counted from the end, because the start-up lines come first: the request line, then the
    // message for the URL log, then the general one.
    EXPECT_NE(out[out.size() - 3].find(" to  /plan/"), std::string::npos);
    EXPECT_TRUE(std::regex_match(out[out.size() - 2], std::regex(stamp + " Error writing to URL log file")));
    EXPECT_TRUE(std::regex_match(out[out.size() - 1], std::regex(stamp + " Error writing to log file")));
    // Writing opens the file only if it exists. Only start-up creates it, so logging to this file
    // resumes after a restart.
    EXPECT_FALSE(fs::exists(dir.path() / "log" / "Requests_URL.log"));
}

}  // namespace
