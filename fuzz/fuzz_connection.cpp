// Connection handling fed raw bytes: each input is sent on a fresh loopback
// connection to a server running in this process (request parsing, the
// limits, dispatch with path cleaning, handlers that throw or block), then
// the answers are read to the end. A server that stops answering, or
// answers with something other than HTTP, aborts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/answers.hpp"
#include "http/mux.hpp"
#include "http/server.hpp"

namespace {

unsigned short freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

int connectTo(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void echo(const http::Request& request, http::Response& response) {
    response.body = request.method + " " + request.path + "?" + request.rawQuery + " " +
                    std::to_string(request.body.size());
}

// The server, once per process; it lives until the process ends.
unsigned short startServer() {
    static http::Mux mux;
    mux.handle("/static/", echo);
    mux.handle("/api/", echo);
    mux.handle("/api/db/", echo, true);
    mux.handle("/api/exact", echo);
    mux.handle("/plan/", echo);
    mux.handle("/wekan", [](const http::Request& request, http::Response& response) {
        http::redirect(request, response, "http://board.example/", 301);
    });
    mux.handle("/throw/", [](const http::Request&, http::Response&) { throw std::runtime_error("thrown"); });
    mux.handle("/abort/", [](const http::Request&, http::Response&) { throw http::AbortRequest("aborted"); });
    mux.handle("/", [](const http::Request& request, http::Response& response) {
        http::redirect(request, response, "/plan/", 302);
    });
    http::ServerOptions options;
    const unsigned short port = freePort();
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.threads = 2;
    options.blockingThreads = 2;
    options.blocking = [](const http::Request& request) { return mux.blocks(request); };
    options.limits.bodyLimit = 16 * 1024;
    options.limits.headerLimit = 8 * 1024;
    options.limits.headerFields = 20;
    options.limits.headerTimeout = std::chrono::seconds(2);
    options.limits.bodyTimeout = std::chrono::seconds(2);
    options.limits.idleTimeout = std::chrono::seconds(2);
    std::thread([options] {
        http::serve(options, [](const http::Request& request, http::Response& response) {
            mux.serve(request, response);
        });
    }).detach();
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return port;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const unsigned short port = startServer();
    const int fd = connectTo(port);
    if (fd < 0) std::abort();
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server answered and closed early
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    char buf[16384];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answers.append(buf, static_cast<std::size_t>(n));
    const bool hung = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ::close(fd);
    if (hung) std::abort();
    if (!answers.empty() && !answers.starts_with("HTTP/1.1 ")) std::abort();
    return 0;
}
