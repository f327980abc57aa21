// Hostile and careless clients over real sockets: what they send is bounded,
// what they hold is let go, and the server serves on.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <csignal>
#include <memory>
#include <set>

#include "harness.hpp"

namespace {

using harness::Connection;
using harness::Server;
using harness::WorkDir;
using Clock = std::chrono::steady_clock;

// Opens a fresh connection for each call, so it also proves the server still accepts clients. A
// refused connection throws from the harness rather than returning false.
bool servesPlan(Server& server) {
    const auto reply = harness::request(server.port(), "GET", "/plan/");
    return reply && reply->status == 200;
}

// A raw socket to the server that the test may leave unread or half-sent.
int connectTo(unsigned short port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The size is set before connect because the TCP window scale is settled in the handshake.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // On success the descriptor belongs to the caller, which has to close it.
        throw std::runtime_error("connect failed");
    }
    return fd;
}

// Waits up to `limit` for the server to end the connection; true if it did.
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so data that keeps arriving can't prolong the wait.
    const auto deadline = Clock::now() + limit;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd poll{fd, POLLIN, 0};
        if (::poll(&poll, 1, static_cast<int>(left.count())) <= 0) continue;
        // Pending data is read and dropped, since an answer may precede the close. Zero is an
        // orderly end and a negative result an error such as a reset; both count as closed.
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Skips the six characters of "VmRSS:"; stol then passes over the blanks and stops before
        // the unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is -1.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

// ---- what a client sends is bounded ----------------------------------------

struct Hostile {
    const char* name;
    std::string bytes;
    // Holds more than one status where either refusal is acceptable.
    std::set<int> statuses;
};

TEST(Bounds, OversizedPartsAreAnsweredAndTheServerServesOn) {
    const std::string chunked = "POST /plan/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string manyFields = "GET /plan/ HTTP/1.1\r\nHost: x\r\n";
    // The 200 fields add only 1,890 bytes in total, so this case exercises the number of fields
    // and not their size.
    for (int i = 0; i < 200; ++i) manyFields += "X-" + std::to_string(i) + ": y\r\n";
    // The chunked body case announces 0x900000 (9,437,184) bytes but sends 65,536, so the 413 has
    // to come without the whole chunk having arrived.
    const std::vector<Hostile> cases = {
        {"trailer field of 65,536 bytes",
         "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(65536, 'a') +
             "\r\n\r\n",
         {400, 431}},
        {"many trailer fields",
         [] {
             std::string text = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
             // Each field is 4 bytes, so 20,000 of them make 80,000 bytes of trailer.
             for (int i = 0; i < 20000; ++i) text += "a:\r\n";
             return text + "\r\n";
         }(),
         {400, 431}},
        {"header field of 70,000 bytes", "GET /plan/ HTTP/1.1\r\nHost: x\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
         {431}},
        {"200 header fields", manyFields + "\r\n", {431}},
        {"chunk extension of 70,000 bytes", chunked + "1;" + std::string(70000, 'e') + "\r\na\r\n0\r\n\r\n", {400, 431}},
        {"chunked body over the body limit", chunked + "900000\r\n" + std::string(65536, 'b'), {413}},
        {"bad chunk size", chunked + "zz\r\n", {400}},
        {"bad request line", "GET\r\n\r\n", {400}},
    };
    WorkDir dir;
    // One server takes all the cases in turn, so damage left by one of them also shows in those
    // after it.
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(server.port());
        try {
            connection.send(c.bytes);
        } catch (const std::runtime_error&) {
            // The server may answer and close before taking all of it.
        }
        // An answer sent before the close can still be read even when send threw. Empty means a
        // close or ten seconds without data.
        const auto reply = connection.receive();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(c.statuses.contains(reply->status)) << reply->status;
        EXPECT_TRUE(server.running());
        EXPECT_TRUE(servesPlan(server));
    }
}

// ---- time-outs ---------------------------------------------------------------

class TimeOuts : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the server is started in this directory, so the settings are there from
        // its first moment.
        harness::writeFile(dir.path() / "settings.json",
                           R"({"header_timeout": 0.5, "body_timeout": 0.5, "idle_timeout": 0.5, "write_timeout": 0.5})");
        server = std::make_unique<Server>(dir.path());
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }
    // Declared before the server so that it is destroyed after it: the process is killed first,
    // then its directory is removed.
    WorkDir dir;
    std::unique_ptr<Server> server;
};

TEST_F(TimeOuts, SlowHeadersStalledBodiesAndIdleConnectionsAreClosed) {
    // Six times the configured 0.5 s, which leaves slack for a slow machine.
    const auto limit = std::chrono::milliseconds(3000);
    {
        SCOPED_TRACE("silent from the start");
        const int fd = connectTo(server->port());
        EXPECT_TRUE(closedWithin(fd, limit));
        ::close(fd);
    }
    {
        SCOPED_TRACE("idle after an answer");
        Connection connection(server->port());
        connection.send("GET /plan/ HTTP/1.1\r\nHost: t\r\n\r\n");
        // Takes the whole answer out of the connection's buffer; closedWithoutData() needs that
        // buffer empty.
        ASSERT_TRUE(connection.receive());
        const auto start = Clock::now();
        EXPECT_TRUE(connection.closedWithoutData());
        // closedWithoutData() also returns true when its own ten-second receive time-out runs out,
        // so the elapsed time is what shows a real close.
        EXPECT_LT(Clock::now() - start, limit);
    }
    {
        SCOPED_TRACE("a header trickled a byte at a time");
        const int fd = connectTo(server->port());
        const std::string header = "GET /plan/ HTTP/1.1\r\nHost: t\r\nX-Long: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
        bool closed = false;
        for (std::size_t i = 0; i < header.size() && !closed; ++i) {
            if (::send(fd, &header[i], 1, MSG_NOSIGNAL) != 1) break;
            // Doubles as the pacing: while the connection stays open this takes the full 100 ms,
            // so one byte leaves every tenth of a second.
            closed = closedWithin(fd, std::chrono::milliseconds(100));
        }
        // 50 bytes at 10 per second would take 5 s: the header time-out
        // counts from the first byte, not from the last.
        EXPECT_TRUE(closed || closedWithin(fd, limit));
        ::close(fd);
    }
    {
        SCOPED_TRACE("a body that stops half way");
        const int fd = connectTo(server->port());
        // Promises 100 bytes of body and delivers 10, so the server is left waiting for the other
        // 90.
        const std::string start = "POST /plan/ HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n0123456789";
        ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
        EXPECT_TRUE(closedWithin(fd, limit));
        ::close(fd);
    }
    EXPECT_TRUE(servesPlan(*server));
}

// A client that asks and never reads: once the socket buffers are full the
// answer is abandoned and the connection closed.
TEST_F(TimeOuts, AnswersToAClientThatDoesNotReadAreAbandoned) {
    // A small receive buffer makes unread answers back up into the server's send buffer sooner.
    const int fd = connectTo(server->port(), 4096);
    std::string requests;
    // Answers of some 800 bytes: more than the socket buffers hold.
    constexpr std::size_t count = 10000;
    // Each request is 32 bytes, so the pipelined text comes to 320,000 bytes.
    for (std::size_t i = 0; i < count; ++i) requests += "GET /plan/ HTTP/1.1\r\nHost: t\r\n\r\n";
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    // The server's console lines are read meanwhile, so that its output
    // pipe never fills.
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until) {
        // The socket is non-blocking here: a full buffer gives -1 and leaves the position as it
        // was, and the same bytes are tried again on the next pass.
        const ssize_t n = ::send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        server->out();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::fcntl(fd, F_SETFL, 0);
    std::string received;
    char buf[65536];
    // Bounds each read below. If the connection were still open, recv would fail with EAGAIN after
    // 5 s instead of hanging.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Declared outside the loop because its last value tells how the reading ended.
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) received.append(buf, static_cast<std::size_t>(n));
    // An end of stream or a reset: pending requests were left unread.
    const bool closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    ::close(fd);
    EXPECT_TRUE(closed) << "the connection is still open";
    std::size_t answers = 0;
    // Counts status lines; stepping one past each match keeps find from returning the same one
    // again.
    for (std::size_t at = 0; (at = received.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++answers;
    EXPECT_LT(answers, count);
    EXPECT_TRUE(servesPlan(*server));
}

// ---- memory ----------------------------------------------------------------

// Bodies buffered at once stay within the budget: connections beyond it wait
// for room without being read.
TEST(Budget, ManyUnfinishedLargeBodiesKeepTheServerSmall) {
    WorkDir dir;
    Server server(dir.path());
    ASSERT_TRUE(server.waitUntilListening());
    // One byte less than 8 MiB. If all 200 bodies were buffered, they would take about 1,600 MiB.
    constexpr std::size_t length = 8388607;
    const std::string header = "POST /plan/ HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    // One byte short of the announced length, so no request ever completes and no body can be let
    // go as finished.
    const std::string body(length - 1, 'b');
    struct Client {
        int fd;
        std::size_t sent;
    };
    std::vector<Client> clients;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(server.port());
        // Sent while the socket still blocks, so the header goes out whole; only the body is sent
        // piecemeal.
        ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        clients.push_back({fd, 0});
    }
    long most = 0;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        bool progress = false;
        for (auto& client : clients) {
            if (client.sent == body.size()) continue;
            // Offers at most 1 MiB per client and pass. A connection the server isn't reading
            // returns at once and doesn't hold up the others.
            const ssize_t n = ::send(client.fd, body.data() + client.sent,
                                     std::min<std::size_t>(body.size() - client.sent, 1 << 20), MSG_NOSIGNAL);
            if (n > 0) {
                client.sent += static_cast<std::size_t>(n);
                progress = true;
            }
        }
        // Sampled on every pass to catch the peak, not just the final size. A failed reading of -1
        // can't raise the maximum, and the check for more than 0 fails if no reading succeeded.
        most = std::max(most, residentKilobytes(server.pid()));
        // Sleeps only when no client could send, so the load stays as high as the server allows.
        if (!progress) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    most = std::max(most, residentKilobytes(server.pid()));
    EXPECT_GT(most, 0);
    EXPECT_LT(most, 200 * 1024) << "resident kB";
    // Asked while all 200 clients are still connected: held-back bodies must not keep a small
    // request from being served.
    EXPECT_TRUE(servesPlan(server));
    for (const auto& client : clients) ::close(client.fd);
}

// ---- descriptors -------------------------------------------------------------

TEST(Descriptors, AtTheLimitIdleConnectionsMakeRoomForNewClients) {
    WorkDir dir;
    // The server process may hold 256 descriptors, fewer than the 300 connections opened below.
    Server server(dir.path(), {}, 256);
    ASSERT_TRUE(server.waitUntilListening()) << server.out() << server.err();
    std::vector<int> idle;
    // The kernel completes handshakes for the listen queue, so connecting can succeed before the
    // server has accepted.
    for (int i = 0; i < 300; ++i) idle.push_back(connectTo(server.port()));
    // Gives the server time to accept connections up to its limit before new clients arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
        const auto reply = harness::request(server.port(), "GET", "/plan/");
        ASSERT_TRUE(reply) << server.err();
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_TRUE(server.running());
    // Closed only after the requests, so that room had to come from the server and not from
    // clients leaving.
    for (const int fd : idle) ::close(fd);
}

}  // namespace
