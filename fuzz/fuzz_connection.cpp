// Connection handling fed raw bytes: each input is sent on a fresh local
// connection to the server's connection handling, driven on this thread
// (request parsing, the limits, dispatch with path cleaning, handlers that
// throw or block), then the answers are read to the end. A server that
// stops answering, or answers with something other than HTTP, aborts.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "http/answers.hpp"
#include "http/mux.hpp"
#include "http/server.hpp"

namespace {

void echo(const http::Request& request, http::Response& response) {
    response.body = request.method + " " + request.path + "?" + request.rawQuery + " " +
                    std::to_string(request.body.size());
}

http::ServerOptions fuzzOptions() {
    http::ServerOptions options;
    options.blockingThreads = 2;
    options.fibers = 2;
    options.limits.bodyLimit = 16 * 1024;
    options.limits.headerLimit = 8 * 1024;
    options.limits.headerFields = 20;
    options.limits.headerTimeout = std::chrono::seconds(2);
    options.limits.bodyTimeout = std::chrono::seconds(2);
    options.limits.idleTimeout = std::chrono::seconds(2);
    return options;
}

// The server, once per process, served on the fuzzing thread.
http::DirectServer& server() {
    static http::Mux mux = [] {
        http::Mux routes;
        routes.handle({"/static/", echo});
        routes.handle({"/api/", echo});
        routes.handle({"/api/db/", echo, http::Runs::onFiber});
        routes.handle({"/api/thread/", echo, http::Runs::onThread});
        routes.handle({"/api/exact", echo});
        routes.handle({"/plan/", echo});
        routes.handle({"/wekan", [](const http::Request& request, http::Response& response) {
                           http::redirect(request, response, "http://board.example/", 301);
                       }});
        routes.handle({"/throw/", [](const http::Request&, http::Response&) { throw std::runtime_error("thrown"); }});
        routes.handle({"/abort/", [](const http::Request&, http::Response&) { throw http::AbortRequest("aborted"); }});
        routes.handle({"/", [](const http::Request& request, http::Response& response) {
                           http::redirect(request, response, "/plan/", 302);
                       }});
        return routes;
    }();
    static http::DirectServer direct = [] {
        http::ServerOptions options = fuzzOptions();
        return http::DirectServer(options, http::Router([](const http::Request& request) { return mux.route(request); }));
    }();
    return direct;
}

// Reads what has arrived without waiting; false once the server has closed.
bool drain(int fd, std::string& answers) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            answers.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    http::DirectServer& direct = server();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    const int client = ends[0];
    direct.start(ends[1], "127.0.0.1:9");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t sent = 0;
    bool shut = false;
    std::string answers;
    for (;;) {
        if (sent < size) {
            const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                sent = size;  // the server answered and closed early
            }
        }
        if (sent == size && !shut) {
            ::shutdown(client, SHUT_WR);
            shut = true;
        }
        drain(client, answers);
        if (!direct.poll(std::chrono::milliseconds(1))) break;
        if (std::chrono::steady_clock::now() > deadline) std::abort();  // the server stopped answering
    }
    drain(client, answers);
    ::close(client);
    if (!answers.empty() && !answers.starts_with("HTTP/1.1 ")) std::abort();
    return 0;
}
