// Static files, the models download and the token test route, over real
// sockets against the server binary in a scratch directory.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>

#include "harness.hpp"

namespace {

using harness::Reply;
using harness::Server;
using harness::WorkDir;
namespace fs = std::filesystem;

// 2024-01-02 03:04:05 UTC, a Tuesday.
constexpr std::time_t stamp = 1704164645;
// The HTTP date form of stamp. SetUp gives the files, the directories and models.txt this time, so
// Last-Modified can be compared as an exact string.
const std::string stampText = "Tue, 02 Jan 2024 03:04:05 GMT";
// One second before stamp, the smallest step an HTTP date can express. A file stamped 03:04:05
// therefore counts as modified since this date.
const std::string earlier = "Tue, 02 Jan 2024 03:04:04 GMT";

// What must never reach a client: the token file beside static/ and a
// system file.
const std::string secret = "TOPSECRET-not-under-static";

// Sets access and modification time to a whole second, since a fraction could not be expressed in
// an HTTP date. With AT_SYMLINK_NOFOLLOW a link gets the time itself, not the file it points to.
void setTime(const fs::path& path, std::time_t time) {
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// 1000 bytes, each its index mod 251, with binary bytes among them.
std::string binaryData() {
    std::string data;
    // The pattern repeats every 251 bytes, which does not divide 1000, so a slice taken a few
    // bytes off differs from the expected one. Offset 995, for example, holds 995 - 3 * 251 = 242.
    // The first byte is 0, so the data does not look like text.
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i % 251));
    return data;
}

// One request on its own connection with extra header lines.
Reply ask(Server& server, const std::string& method, const std::string& target,
          const std::vector<std::string>& headers = {}) {
    harness::Connection connection(server.port());
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n";
    // Each header line ends with its own CRLF. The empty line that closes the head is added once,
    // when the text is sent, so an empty list also gives a well-formed request.
    for (const auto& header : headers) text += header + "\r\n";
    connection.send(text + "\r\n");
    // An answer to HEAD states the Content-Length of a body that is not sent. The reader has to
    // know this, or it would wait for bytes that do not come.
    auto reply = connection.receive(method == "HEAD");
    if (!reply) {
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded here and the caller goes on with an empty Reply, whose checks then fail as
        // well.
        ADD_FAILURE() << "no answer to " << method << " " << target;
        return {};
    }
    return *reply;
}

// Gives each test a scratch directory of its own, filled by SetUp. The server is not started
// there: each test calls start() itself, so it can first add links, change file modes or drop
// capabilities. get() needs start() to have run, as it uses the server pointer unchecked.
class StaticFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path s = dir.path() / "static";
        fs::create_directories(s / "css");
        fs::create_directories(s / "docs");
        fs::create_directories(s / "odd");
        harness::writeFile(s / "app.js", "console.log(1);\n");
        harness::writeFile(s / "css" / "site.css", "body{}\n");
        harness::writeFile(s / "docs" / "index.html", "<p>docs</p>\n");
        // This file and the two after it have no extension, so their type can only come from their
        // content.
        harness::writeFile(s / "data", binaryData());
        harness::writeFile(s / "notes", "plain words\n");
        harness::writeFile(s / "page", "<html><body>sniffed</body></html>");
        harness::writeFile(s / "empty.txt", "");
        harness::writeFile(s / "UPPER.PNG", "not really a png");
        // The names cover characters reserved in a URL, characters special in HTML, a colon that
        // could be read as the end of a URL scheme, and an upper case letter for the sort order.
        for (const char* name : {"b.txt", "a b?#.txt", "x:y", "<&>\".txt", "Z"}) {
            harness::writeFile(s / "odd" / name, "x");
        }
        fs::create_directory(s / "odd" / "sub");
        // Placed one level above the served directory, where a request that climbs out with a
        // single ".." would find it.
        harness::writeFile(dir.path() / "tokens.json", secret);
        harness::writeFile(dir.path() / "models.txt", "model one\nmodel two\n");
        // The times are set last because creating an entry changes the modification time of its
        // directory. Setting the time of an entry leaves its parent's alone, so the order within
        // the loop does not matter.
        for (const auto& entry : fs::recursive_directory_iterator(s)) setTime(entry.path(), stamp);
        // The iterator visits what lies below the static directory but not the directory itself.
        setTime(s, stamp);
        setTime(dir.path() / "models.txt", stamp);
    }

    void start() {
        server = std::make_unique<Server>(dir.path());
        // A failed assertion leaves only this function, not the test that called it. The output
        // streams are added to show why the server did not come up.
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    Reply get(const std::string& target, const std::vector<std::string>& headers = {},
              const std::string& method = "GET") {
        return ask(*server, method, target, headers);
    }

    // Declared before the server so that it is destroyed after it: the server is gone before its
    // working directory is.
    WorkDir dir;
    std::unique_ptr<Server> server;
};

TEST_F(StaticFiles, ServesFilesWithTypeDateAndLength) {
    start();
    struct Case {
        const char* target;
        const char* type;
        // A std::string and not a char pointer, because the binary body starts with a zero byte
        // and a C string would end there.
        std::string body;
    };
    // Types come from the extension where there is one and from the content otherwise: "page" is
    // HTML by its opening tag. In the last case %70 decodes to "p", which gives app.js, and the
    // query plays no part in finding the file.
    const Case cases[] = {
        {"/static/app.js", "text/javascript; charset=utf-8", "console.log(1);\n"},
        {"/static/css/site.css", "text/css; charset=utf-8", "body{}\n"},
        {"/static/UPPER.PNG", "image/png", "not really a png"},  // by the extension in lower case
        {"/static/data", "application/octet-stream", binaryData()},
        {"/static/notes", "text/plain; charset=utf-8", "plain words\n"},
        {"/static/page", "text/html; charset=utf-8", "<html><body>sniffed</body></html>"},
        {"/static/empty.txt", "text/plain; charset=utf-8", ""},
        {"/static/docs/", "text/html; charset=utf-8", "<p>docs</p>\n"},  // the index of a directory
        {"/static/a%70p.js?v=3", "text/javascript; charset=utf-8", "console.log(1);\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = get(c.target);
        EXPECT_EQ(reply.status, 200);
        // header() gives an optional, so a header that was not sent fails the comparison instead
        // of passing as an empty string.
        EXPECT_EQ(reply.header("Content-Type"), c.type);
        EXPECT_EQ(reply.header("Last-Modified"), stampText);
        EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(reply.body, c.body);
    }
    // Other methods are served alike; HEAD without the body.
    EXPECT_EQ(get("/static/app.js", {}, "POST").body, "console.log(1);\n");
    const Reply head = get("/static/data", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    // The length is that of the body GET would send, although none follows.
    EXPECT_EQ(head.header("Content-Length"), "1000");
    // The static handler writes no request log line.
    EXPECT_EQ(harness::readFile(dir.path() / "log" / "Requests_URL.log"), "");
}

TEST_F(StaticFiles, RedirectsAreRelativeAndKeepTheQuery) {
    start();
    struct Case {
        const char* target;
        const char* location;
    };
    // Each location is resolved against the requested path. From /static/css, "css/" leads to
    // /static/css/; from /static/docs/index.html, "./" leads to /static/docs/; from
    // /static/app.js/, "../app.js" leads to /static/app.js. The leading "../" also keeps "x:" in
    // the last case from being read as a URL scheme.
    const Case cases[] = {
        {"/static/css", "css/"},
        {"/static/css?x=1", "css/?x=1"},
        {"/static/docs/index.html", "./"},
        {"/static/docs/index.html?v=2", "./?v=2"},
        {"/static/app.js/", "../app.js"},
        {"/static/odd/x:y/", "../x:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        for (const char* method : {"GET", "HEAD"}) {
            const Reply reply = get(c.target, {}, method);
            EXPECT_EQ(reply.status, 301);
            EXPECT_EQ(reply.header("Location"), c.location);
            EXPECT_EQ(reply.body, "");
            EXPECT_FALSE(reply.header("Content-Type"));
        }
    }
}

TEST_F(StaticFiles, DirectoryListingIsSortedAndEscaped) {
    start();
    const Reply odd = get("/static/odd/");
    EXPECT_EQ(odd.status, 200);
    EXPECT_EQ(odd.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(odd.header("Last-Modified"), stampText);
    // The order is by byte value: "<" (0x3C), "Z" (0x5A), then the lower case names. Links are
    // percent-encoded while the visible text is HTML-escaped, so one name appears in two forms.
    // Directories end in a slash, and "./" before x:y stops a browser from taking "x" as a scheme.
    EXPECT_EQ(odd.body,
              "<!doctype html>\n"
              "<meta name=\"viewport\" content=\"width=device-width\">\n"
              "<pre>\n"
              "<a href=\"%3C&%3E%22.txt\">&lt;&amp;&gt;&#34;.txt</a>\n"
              "<a href=\"Z\">Z</a>\n"
              "<a href=\"a%20b%3F%23.txt\">a b?#.txt</a>\n"
              "<a href=\"b.txt\">b.txt</a>\n"
              "<a href=\"sub/\">sub/</a>\n"
              "<a href=\"./x:y\">x:y</a>\n"
              "</pre>\n");
    const Reply root = get("/static/");
    EXPECT_EQ(root.status, 200);
    // Only a run of three neighbouring entries is looked for, so files added further down the
    // listing do not break the check. It still shows upper case sorting before lower case, and
    // files and directories mixed in one order.
    EXPECT_NE(root.body.find("<a href=\"UPPER.PNG\">UPPER.PNG</a>\n<a href=\"app.js\">app.js</a>\n"
                             "<a href=\"css/\">css/</a>\n"),
              std::string::npos)
        << root.body;
    // A listed name with reserved characters is served by its link.
    EXPECT_EQ(get("/static/odd/a%20b%3F%23.txt").body, "x");
    // A directory that was not modified since.
    const Reply cached = get("/static/odd/", {"If-Modified-Since: " + stampText});
    // The directory carries the stamp from SetUp, and the date sent is equal to it. Creating
    // another entry in the directory would renew its time and turn this answer into a 200.
    EXPECT_EQ(cached.status, 304);
    EXPECT_EQ(cached.body, "");
}

TEST_F(StaticFiles, ConditionalRequests) {
    start();
    struct Case {
        const char* method;
        std::string header;
        int status;
    };
    // The file's time is 03:04:05. If-Modified-Since with that second or a later one gives 304,
    // one second less gives 200; If-Unmodified-Since fails with 412 only for the earlier date. "*"
    // matches because the file exists, which means 304 for GET but 412 for POST. The tag "abc"
    // matches nothing, so If-None-Match lets the request through and If-Match refuses it.
    const Case cases[] = {
        {"GET", "If-Modified-Since: " + stampText, 304},
        {"HEAD", "If-Modified-Since: " + stampText, 304},
        {"GET", "If-Modified-Since: Wed, 01 Jan 2025 00:00:00 GMT", 304},
        {"GET", "If-Modified-Since: " + earlier, 200},
        {"GET", "If-Modified-Since: Tuesday, 02-Jan-24 03:04:05 GMT", 304},  // the obsolete form
        {"GET", "If-Modified-Since: Tue Jan  2 03:04:05 2024", 304},         // asctime's form
        {"GET", "If-Modified-Since: yesterday", 200},                        // unreadable: ignored
        {"POST", "If-Modified-Since: " + stampText, 200},                    // only for reads
        {"GET", "If-Unmodified-Since: " + stampText, 200},
        {"GET", "If-Unmodified-Since: " + earlier, 412},
        {"POST", "If-Unmodified-Since: " + earlier, 412},
        {"GET", "If-None-Match: *", 304},
        {"POST", "If-None-Match: *", 412},
        {"GET", "If-None-Match: \"abc\"", 200},
        {"GET", "If-Match: \"abc\"", 412},
        {"GET", "If-Match: *", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.header);
        const Reply reply = get("/static/app.js", {c.header}, c.method);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            if (std::string(c.method) != "HEAD") {
                EXPECT_EQ(reply.body, "console.log(1);\n");
            }
        } else {
            // Both 304 and 412 come without a body, and so without a type for one.
            EXPECT_EQ(reply.body, "");
            EXPECT_FALSE(reply.header("Content-Type"));
        }
        // A 304 still names the date, so that a client can keep its stored copy's validator. A 412
        // is not checked for it.
        if (c.status == 304) {
            EXPECT_EQ(reply.header("Last-Modified"), stampText);
        }
    }
    // A tag in If-None-Match means the dates are not consulted.
    EXPECT_EQ(get("/static/app.js", {"If-None-Match: \"x\"", "If-Modified-Since: " + stampText}).status, 200);
}

TEST_F(StaticFiles, SingleRanges) {
    start();
    const std::string data = binaryData();
    struct Case {
        // A list, because If-Range has a meaning only beside a Range header.
        std::vector<std::string> headers;
        int status;
        std::string contentRange;  // "" when none is sent
        std::string body;
    };
    const Case cases[] = {
        {{"Range: bytes=0-9"}, 206, "bytes 0-9/1000", data.substr(0, 10)},
        {{"Range: bytes=990-"}, 206, "bytes 990-999/1000", data.substr(990)},
        {{"Range: bytes=-5"}, 206, "bytes 995-999/1000", data.substr(995)},
        {{"Range: bytes=-5000"}, 206, "bytes 0-999/1000", data},
        {{"Range: bytes=995-2000"}, 206, "bytes 995-999/1000", data.substr(995)},
        {{"Range: bytes= 7 - 8 ,"}, 206, "bytes 7-8/1000", data.substr(7, 2)},
        {{"Range: bytes=1000-"}, 416, "bytes */1000", "invalid range: failed to overlap\n"},
        {{"Range: bytes=-0"}, 416, "bytes */1000", "invalid range: failed to overlap\n"},
        {{"Range: bytes=5-1"}, 416, "", "invalid range\n"},
        {{"Range: bytes=x-1"}, 416, "", "invalid range\n"},
        {{"Range: bytes=99999999999999999999-"}, 416, "", "invalid range\n"},
        {{"Range: items=0-1"}, 416, "", "invalid range\n"},
        {{"Range: bytes=0-1", "If-Range: " + stampText}, 206, "bytes 0-1/1000", data.substr(0, 2)},
        {{"Range: bytes=0-1", "If-Range: " + earlier}, 200, "", data},
        {{"Range: bytes=0-1", "If-Range: \"tag\""}, 200, "", data},
        // More bytes asked than the file has: the whole file instead.
        {{"Range: bytes=0-999,0-999"}, 200, "", data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.front() + (c.headers.size() > 1 ? ", " + c.headers[1] : ""));
        const Reply reply = get("/static/data", c.headers);
        EXPECT_EQ(reply.status, c.status);
        // A missing header is turned into "", the value the table uses for "none is sent".
        EXPECT_EQ(reply.header("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(reply.body, c.body);
        if (c.status == 416) {
            EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        }
        // A partial answer keeps the type of the whole file, even though a slice from the middle
        // might look like something else.
        if (c.status == 206) {
            EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
        }
    }
    // An empty file ignores a range that cannot overlap.
    const Reply empty = get("/static/empty.txt", {"Range: bytes=0-10"});
    // No byte of an empty file can overlap 0-10, yet the answer is 200 and not the 416 that a file
    // with content would give.
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
}

TEST_F(StaticFiles, SeveralRangesComeAsMultipartByteranges) {
    start();
    const std::string data = binaryData();
    // On 1000 bytes these are three ranges of 3, 3 and 2 bytes; the suffix -2 becomes 998-999. The
    // space after the first comma is accepted.
    const Reply reply = get("/static/data", {"Range: bytes=0-2, 10-12,-2"});
    ASSERT_EQ(reply.status, 206);
    // Each part names its own range, so the answer as a whole has none.
    EXPECT_FALSE(reply.header("Content-Range"));
    const std::string type = reply.header("Content-Type").value_or("");
    std::smatch match;
    // The boundary cannot be known beforehand. It is taken from the header, which must match the
    // pattern from end to end, and is then used to rebuild the expected body.
    ASSERT_TRUE(std::regex_match(type, match, std::regex("multipart/byteranges; boundary=([0-9a-f]{60})"))) << type;
    const std::string b = match[1];
    // A part begins directly with its delimiter, as the first one opens the body. The CRLF before
    // each later delimiter, and before the closing one with its extra "--", is added where the
    // parts are joined.
    const auto part = [&](const std::string& range, const std::string& bytes) {
        return "--" + b + "\r\nContent-Range: bytes " + range +
               "/1000\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
    };
    EXPECT_EQ(reply.body, part("0-2", data.substr(0, 3)) + "\r\n" + part("10-12", data.substr(10, 3)) + "\r\n" +
                              part("998-999", data.substr(998)) + "\r\n--" + b + "--\r\n");
    // The length counts delimiters and part headers too, not just the 8 bytes of file data.
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
}

// No target form and no method reaches a file outside static/: cleaned
// paths are redirected by the dispatcher, and CONNECT, which skips the
// cleaning, is resolved below static/ by the handler.
// The static directory is served as the path names it at each request:
// replaced by another, moved away, or pointed elsewhere by a link, on one
// connection (so on one serving thread) after requests that found the old.
TEST_F(StaticFiles, ADirectoryReplacedIsServedAsItNowStands) {
    const fs::path s = dir.path() / "static";
    start();
    harness::Connection client(server->port());
    // Sends no "Connection: close", so the calls share one connection. Each answer is read before
    // the next request goes out. Status and body are joined in one string to be compared together,
    // and "none" stands for no answer.
    const auto fetch = [&](const std::string& target) {
        client.send("GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto reply = client.receive();
        return reply ? std::to_string(reply->status) + " " + reply->body : std::string("none");
    };
    EXPECT_EQ(fetch("/static/notes"), "200 plain words\n");
    // Replaced by a directory of another release.
    fs::rename(s, dir.path() / "static.old");
    fs::create_directory(s);
    harness::writeFile(s / "notes", "second release\n");
    // Renaming a directory does not disturb a handle already open on it. A server that kept the
    // one from the first request would still answer "plain words" here.
    EXPECT_EQ(fetch("/static/notes"), "200 second release\n");
    // A file added to it, and one taken away.
    harness::writeFile(s / "added", "new file\n");
    EXPECT_EQ(fetch("/static/added"), "200 new file\n");
    fs::remove(s / "added");
    // Only the status is compared, as the body of the 404 is not the point here.
    EXPECT_EQ(fetch("/static/added").substr(0, 3), "404");
    // Moved away with nothing in its place.
    fs::rename(s, dir.path() / "static.second");
    EXPECT_EQ(fetch("/static/notes").substr(0, 3), "404");
    // A link to a release, then to another.
    fs::create_directory_symlink(dir.path() / "static.old", s);
    // The renamed first directory still holds its original notes file, so the old text comes back
    // through the link.
    EXPECT_EQ(fetch("/static/notes"), "200 plain words\n");
    // Removes the link itself and not the directory it points to. The name has to be free before
    // the next link can be made.
    fs::remove(s);
    fs::create_directory_symlink(dir.path() / "static.second", s);
    EXPECT_EQ(fetch("/static/notes"), "200 second release\n");
}

TEST_F(StaticFiles, NothingOutsideTheStaticDirectoryIsServed) {
    const fs::path s = dir.path() / "static";
    fs::create_symlink("/etc/passwd", s / "link-out");
    // A relative link is resolved from the directory that holds it, so this one leads to the
    // secret file beside static/.
    fs::create_symlink("../tokens.json", s / "rel-out");
    fs::create_symlink("/etc", s / "dir-out");
    // Passes through ".." but ends at static/app.js: the link must be judged by where it arrives,
    // not by the dots in its text.
    fs::create_symlink("css/../app.js", s / "link-in");
    start();

    const std::vector<std::string> methods = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH",
                                              "UPDATE", "OPTIONS", "CONNECT"};
    // The ways out that are tried: plain dots, encoded dots, an encoded slash, a doubled slash,
    // the absolute form of a target, links to files and to a directory, and an encoded zero byte
    // that would cut the name short in a C string. The last target is simply an absent file.
    const std::vector<std::string> targets = {
        "/static/../tokens.json",
        "/static/../../../../etc/passwd",
        "/static/%2e%2e/tokens.json",
        "/static/..%2ftokens.json",
        "/static/css/../../tokens.json",
        "/static//../tokens.json",
        "http://test/static/../tokens.json",
        "http://test/static/../../etc/passwd",
        "/static/link-out",
        "/static/rel-out",
        "/static/dir-out/passwd",
        "/static/dir-out/",
        "/static/app.js%00.png",
        "/static/nothere.js",
    };
    for (const auto& method : methods) {
        for (const auto& target : targets) {
            SCOPED_TRACE(method + " " + target);
            const Reply reply = get(target, {}, method);
            // The bodies are searched whatever the status, so a redirect or an error page that
            // carried file content would fail too. "root:" stands in a normal /etc/passwd.
            EXPECT_EQ(reply.body.find(secret), std::string::npos);
            EXPECT_EQ(reply.body.find("root:"), std::string::npos);
            EXPECT_TRUE(reply.status == 301 || reply.status == 404) << reply.status;
            if (method == "CONNECT" && target.starts_with("http:")) continue;  // no path: plain 404
            // These answers name a Location although 404 is not a redirect status.
            if (reply.status == 404) {
                EXPECT_EQ(reply.header("Location"), "/404Err");
            }
            if (method == "CONNECT") {
                EXPECT_EQ(reply.status, 404) << "CONNECT paths are not cleaned: the handler must answer";
            }
        }
    }
    // Links that stay inside are followed.
    EXPECT_EQ(get("/static/link-in").body, "console.log(1);\n");
    // A good path is served to CONNECT as well, so the 404s above are due to the paths and not to
    // the method.
    EXPECT_EQ(get("/static/css/site.css", {}, "CONNECT").body, "body{}\n");

    // What one method's request of a path resolved to is not reused for
    // another's: on one connection, so on one serving thread.
    harness::Connection client(server->port());
    // The order matters: CONNECT gets its 404 first, then GET asks for the same text and must get
    // a 301. A result remembered by path alone would repeat the 404.
    for (const char* method : {"CONNECT", "GET"}) {
        client.send(std::string(method) + " /static/../tokens.json HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << method;
        EXPECT_EQ(reply->status, std::string(method) == "GET" ? 301 : 404) << method;
    }
}

// The server runs as root in the test environment; without the capabilities
// that let root ignore file modes, an unreadable file really is unreadable.
void runWithoutFileModeOverride() {
    // Without root the file modes already apply, and dropping from the bounding set would not be
    // permitted.
    if (::geteuid() != 0) return;
    // The bounding set limits what a program gains when it is executed, so this must come before
    // start(): the server launched afterwards lacks the capability, while the test process keeps
    // the ones it holds. A drop cannot be undone, so servers started later by the same process are
    // limited too.
    ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0), 0) << std::strerror(errno);
    // This capability alone also lets root read files and search directories against their modes,
    // so both have to go.
    ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0), 0) << std::strerror(errno);
}

TEST_F(StaticFiles, UnreadableFilesAnswer403AndOtherFailures500) {
    const fs::path s = dir.path() / "static";
    harness::writeFile(s / "locked.js", "hidden");
    fs::permissions(s / "locked.js", fs::perms::none);
    fs::create_directory(s / "closed");
    // Written before the directory is closed. The file itself stays readable; only the missing
    // right to search its directory makes the request fail.
    harness::writeFile(s / "closed" / "inner.js", "hidden");
    fs::permissions(s / "closed", fs::perms::none);
    // A link to itself: following it fails with an error that means neither "not found" nor "not
    // permitted", which leads to the 500 case.
    fs::create_symlink("loop", s / "loop");
    runWithoutFileModeOverride();
    start();

    struct Case {
        std::string target;
        int status;
        const char* body;
    };
    // The 300-letter name is longer than the 255 bytes that common Linux file systems allow.
    // Opening it fails with "name too long" and not "no such file", so the answer is 500 and not
    // 404.
    const Case cases[] = {
        {"/static/locked.js", 403, "403 Forbidden\n"},
        {"/static/closed/", 403, "403 Forbidden\n"},
        {"/static/closed/inner.js", 403, "403 Forbidden\n"},
        {"/static/loop", 500, "500 Internal Server Error\n"},
        {"/static/" + std::string(300, 'n'), 500, "500 Internal Server Error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = get(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.body, c.body);
    }
    // Gives the owner the rights back, without which a user other than root could not list or
    // empty the directory afterwards.
    fs::permissions(s / "closed", fs::perms::owner_all);
}

// Answers are built in memory: a file beyond the limit is refused whole but
// still served in ranges.
TEST_F(StaticFiles, LargeFilesAreServedInRangesOnly) {
    const fs::path big = dir.path() / "static" / "big.bin";
    harness::writeFile(big, "start");
    // Growing a file fills it with zeros after the existing bytes, so "start" stays at the front
    // for the range below to find.
    fs::resize_file(big, 65 * 1024 * 1024);  // sparse: no disk space taken
    start();
    const Reply whole = get("/static/big.bin");
    EXPECT_EQ(whole.status, 500);
    EXPECT_EQ(whole.body, "500 Internal Server Error\n");
    // The client sees only the general error text; the file's name is reported on the server's
    // stderr.
    EXPECT_TRUE(server->waitForStderr("big.bin")) << server->err();
    // Asks for 5 bytes of the same 65 MiB file: the limit applies to what is sent, not to the size
    // of the file.
    const Reply part = get("/static/big.bin", {"Range: bytes=0-4"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "start");
}

TEST_F(StaticFiles, ModelsDownloadKeepsItsDispositionOnEveryAnswer) {
    start();
    const std::string disposition = "attachment; filename=\"models.txt\"";
    const Reply whole = get("/api/modelsDownload");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "model one\nmodel two\n");
    EXPECT_EQ(whole.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(whole.header("Last-Modified"), stampText);
    EXPECT_EQ(whole.header("Content-Disposition"), disposition);

    // "model " takes up bytes 0 to 5, so 6-8 is the word "one".
    const Reply part = get("/api/modelsDownload", {"Range: bytes=6-8"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "one");
    EXPECT_EQ(part.header("Content-Disposition"), disposition);

    const Reply cached = get("/api/modelsDownload", {"If-Modified-Since: " + stampText});
    EXPECT_EQ(cached.status, 304);
    EXPECT_EQ(cached.header("Content-Disposition"), disposition);

    // Removed while the server runs, so the next answer shows that the file is looked up at each
    // request.
    fs::remove(dir.path() / "models.txt");
    const Reply missing = get("/api/modelsDownload");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    // Even the 404 has the attachment header, so it does not depend on the file being found.
    EXPECT_EQ(missing.header("Content-Disposition"), disposition);
    // The download leaves no line in either request log, and that holds for the four requests
    // above, the failed one included.
    EXPECT_EQ(harness::readFile(dir.path() / "log" / "Requests_URL.log"), "");
    EXPECT_EQ(harness::readFile(dir.path() / "log" / "Requests_API.log"), "");
}

TEST_F(StaticFiles, UnreadableModelsFileAnswers403) {
    // The mode is taken away before the server starts, and the capabilities with it, or a server
    // running as root would still read the file.
    fs::permissions(dir.path() / "models.txt", fs::perms::none);
    runWithoutFileModeOverride();
    start();
    const Reply reply = get("/api/modelsDownload");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "403 Forbidden\n");
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"models.txt\"");
}

// ---- access tokens ----------------------------------------------------------

class Tokens : public ::testing::Test {
protected:
    void start() {
        server = std::make_unique<Server>(dir.path());
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
        // Remembers how many lines the start-up printed, so that newLines() can leave them out.
        // Until this is set, newLines() gives the whole output.
        startLines = harness::lines(server->out()).size();
    }

    // The console lines printed since start.
    std::vector<std::string> newLines() {
        // The whole output is split again at each call, so each result is a snapshot that does not
        // grow. Callers compare sizes of two snapshots to see what was added.
        auto all = harness::lines(server->out());
        return {all.begin() + static_cast<std::ptrdiff_t>(startLines), all.end()};
    }

    // Asks the test route and returns the one verdict line it printed.
    std::string verdict(const std::vector<std::string>& headers, const std::string& target = "/api/logs") {
        // Counted before the request is sent; otherwise a verdict printed quickly would be taken
        // for an old line.
        const std::size_t before = newLines().size();
        const Reply reply = ask(*server, "GET", target, headers);
        EXPECT_EQ(reply.status, 200);
        // The client gets the same empty 200 whether the token is good or not. The verdict is
        // visible only on the server's console.
        EXPECT_EQ(reply.body, "");
        EXPECT_FALSE(reply.header("Content-Type"));
        // The answer may arrive before the console line has come through the pipe, so the line is
        // waited for. The last line must be a verdict, since an error line may be printed ahead of
        // it.
        server->waitFor([&] {
            const auto lines = newLines();
            return lines.size() > before && (lines.back() == "Access granted" || lines.back() == "Access denied");
        });
        const auto lines = newLines();
        // If the wait ended with nothing new, the text returned equals neither verdict, so the
        // caller's comparison fails and shows the reason.
        return lines.size() > before ? lines.back() : "(nothing printed)";
    }

    WorkDir dir;
    std::unique_ptr<Server> server;
    std::size_t startLines = 0;
};

TEST_F(Tokens, HeaderFormsAgainstTheListedTokens) {
    // Mixes usable records with awkward ones: keys in other letter cases, an unknown field, no
    // token, an empty token and a null element. None of these may spoil the file for the two good
    // tokens.
    harness::writeFile(dir.path() / "tokens.json",
                       R"([{"Name":"desk","Token":"s3cret-one"},{"name":"lab","TOKEN":"s3cret-two","Extra":[1]},)"
                       R"({"Name":"no token"},{"Name":"blank","Token":""},null])");
    start();
    struct Case {
        std::vector<std::string> headers;
        const char* expected;
    };
    // "Bearer " is cut out once, with its exact case. "s3cret-Bearer one" becomes "s3cret-one" and
    // is granted; "Bearer Bearer s3cret-one" keeps its second "Bearer " and is denied; two spaces
    // leave " s3cret-one", which is denied too. The token must then match in full, neither shorter
    // nor longer.
    const Case cases[] = {
        {{"Authorization: Bearer s3cret-one"}, "Access granted"},
        {{"Authorization: s3cret-one"}, "Access granted"},
        {{"authorization: Bearer s3cret-two"}, "Access granted"},  // keys and header names fold case
        {{"Authorization: s3cret-Bearer one"}, "Access granted"},  // "Bearer " removed wherever it stands
        {{"Authorization: bearer s3cret-one"}, "Access denied"},
        {{"Authorization: Bearer Bearer s3cret-one"}, "Access denied"},
        {{"Authorization: Bearer  s3cret-one"}, "Access denied"},  // no trimming
        {{"Authorization: Bearer s3cret-on"}, "Access denied"},
        {{"Authorization: Bearer s3cret-one-and-more"}, "Access denied"},
        {{}, "Access denied"},  // records without a token never match the empty value
        {{"Authorization: Bearer nope", "Authorization: Bearer s3cret-one"}, "Access denied"},  // the first value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "no header" : c.headers.front());
        EXPECT_EQ(verdict(c.headers), c.expected);
    }
    // Another path, under /test/, makes the same check.
    EXPECT_EQ(verdict({"Authorization: Bearer s3cret-two"}, "/test/anything"), "Access granted");

    // The file is read on every check.
    harness::writeFile(dir.path() / "tokens.json", R"([{"Name":"desk","Token":"s3cret-new"}])");
    // The server was not restarted: the token granted before is now refused, and the new one is
    // accepted at once.
    EXPECT_EQ(verdict({"Authorization: Bearer s3cret-one"}), "Access denied");
    EXPECT_EQ(verdict({"Authorization: Bearer s3cret-new"}), "Access granted");

    // Only verdict lines were printed, and no token anywhere.
    for (const auto& line : newLines()) EXPECT_TRUE(line == "Access granted" || line == "Access denied") << line;
    // The tokens used in this test share the prefix "s3cret", so one search finds a leak of any of
    // them, refused ones included.
    for (const char* file : {"Requests_API.log", "Requests_URL.log", "error.log"}) {
        EXPECT_EQ(harness::readFile(dir.path() / "log" / file).find("s3cret"), std::string::npos) << file;
    }
}

// A token file that cannot be used refuses every check, with one short error
// line per check that never shows the file's content; null refuses silently.
TEST_F(Tokens, UnusableFilesRefuseEveryCheck) {
    start();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        bool reported;
    };
    // Several contents hold the very token that is sent, so "Access denied" shows that a file with
    // one bad part is refused whole: in "number token" the first record alone would have matched.
    // The "s3cret" in them also serves to reveal an error line that quotes the file.
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"null", "null", false},
        {"null with spaces", " null\n", false},
        {"empty array", "[]", false},
        {"object", R"({"Token":"s3cret-one"})", true},
        {"number token", R"([{"Token":"s3cret-one"},{"Token":5}])", true},
        {"string element", R"(["s3cret-one"])", true},
        {"not JSON", "s3cret-one", true},
        {"trailing text", R"([{"Token":"s3cret-one"}] s3cret)", true},
        {"cut short", R"([{"Token":"s3cret-one"})", true},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, which matters in the first round and
        // after the "missing" case.
        fs::remove(dir.path() / "tokens.json");
        if (c.content) harness::writeFile(dir.path() / "tokens.json", *c.content);
        const std::size_t before = newLines().size();
        EXPECT_EQ(verdict({"Authorization: Bearer s3cret-one"}), "Access denied");
        const auto lines = newLines();
        const std::vector<std::string> printed(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        // A reported case prints the error and then the verdict, two lines; a silent one prints
        // the verdict alone. The check is fatal because printed[0] is read next.
        ASSERT_EQ(printed.size(), c.reported ? 2u : 1u);
        if (c.reported) {
            // The line must be a time in brackets and "Error:" with the message directly after it,
            // without a space.
            EXPECT_TRUE(std::regex_match(printed[0], std::regex(R"(\[\d\d:\d\d\] Error:\S.*)"))) << printed[0];
            EXPECT_EQ(printed[0].find("s3cret"), std::string::npos) << printed[0];
        }
    }
    // A directory in its place cannot be read either.
    fs::remove(dir.path() / "tokens.json");
    // The path exists but holds no readable content, which must count as a refusal just like a
    // missing file.
    fs::create_directory(dir.path() / "tokens.json");
    EXPECT_EQ(verdict({"Authorization: Bearer s3cret-one"}), "Access denied");
}

}  // namespace
