#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/message.hpp"

namespace http {

// What one client may send and how long it may take; everything a client
// sends is bounded by these.
struct Limits {
    // A request header must be complete this long after its first byte.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
    // A body must make progress at least this often; a body waiting for
    // room in the budget below waits at most this long, then gets 503.
    std::chrono::milliseconds bodyTimeout = std::chrono::seconds(30);
    // A kept-alive connection without a request in progress is closed after this.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
    // An answer the client does not read is abandoned after this.
    std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
    // Larger request bodies are answered with 413 and the connection closed.
    std::uint64_t bodyLimit = 8 * 1024 * 1024;
    // All request bodies held in memory at once, across connections.
    std::uint64_t bodyBudget = 64 * 1024 * 1024;
    // The request line and header fields together; also bounds the trailer
    // fields and a chunk header line with its extensions (431 or 400).
    std::size_t headerLimit = 64 * 1024;
    // Header fields of one request (431 above).
    std::size_t headerFields = 100;
};

struct ServerOptions {
    // ":80" (every local address), "host:port" or "[v6address]:port".
    std::string listen = ":80";
    // Threads that serve the sockets and run the handlers placed here and
    // on fibers; 0 means one per core the process may run on.
    std::size_t threads = 0;
    // With serve(options, handler): where each request's handler runs;
    // unset, all run here. A Router says it for each request instead.
    // Handlers on fibers or threads never hold up the other requests.
    std::function<Runs(const Request&)> placement;
    // Handlers on fibers running at once: at most `fibers` in all (as many
    // as the database has connections), of which at most
    // `largeFibersPerThread` per serving thread may be large; the rest wait
    // their turn.
    std::size_t fibers = 32;
    std::size_t largeFibersPerThread = 8;
    // A handler on a fiber is due this long after its request was read: its
    // wait for a fiber counts against it, and the waiter's deadline() tells
    // the rest to the database client. One still waiting for a fiber then
    // runs at once with its deadline passed. Zero sets no deadline.
    std::chrono::milliseconds fiberTimeout{0};
    // The same for a request that may write (neither GET nor HEAD), when
    // longer: the database may hold a write for a while and then apply it.
    std::chrono::milliseconds writeFiberTimeout{0};
    // The pool for handlers placed on threads.
    std::size_t blockingThreads = 32;
    Limits limits;
};

// Serves HTTP/1.1 with `handler` until listening fails, then returns the
// failure's text. Every method token is accepted; connections are kept alive
// as the client asks, within the time-outs of `limits`. An idle connection
// holds only its socket and buffer, no thread. A handler that throws
// AbortRequest gets its connection closed with no answer, one that throws
// anything else gets status 500; anything else that fails on a connection
// (bad bytes, limits, I/O) ends that connection only. All of these are
// reported on standard error with the remote address. Every answer has a
// Date header, Content-Length (except for statuses that carry no body and
// HEAD answers without one) and, when the handler set none for a non-empty
// body, a Content-Type derived from the body. A HEAD request gets the
// headers of its answer without the body.
//
// Each serving thread runs an event loop of its own; connections are dealt
// to the loops in turn and stay on theirs, as do the fibers that serve them.
//
// When the process runs out of descriptors, the connections idle longest
// are closed to make room for new clients.
std::string serve(const ServerOptions& options, Handler handler);
// The same with each request's handler and its place found by `router`
// (a Mux's route), once per request.
std::string serve(const ServerOptions& options, Router router);

// Serves connections handed over as connected stream sockets, on the
// calling thread, with the same reading, limits, dispatch and answers as
// serve(); handlers that block run on its own pool. It lets the connection
// handling be driven without a listener, one connection at a time.
class DirectServer {
public:
    DirectServer(const ServerOptions& options, Handler handler);
    DirectServer(const ServerOptions& options, Router router);
    ~DirectServer();
    DirectServer(const DirectServer&) = delete;
    DirectServer& operator=(const DirectServer&) = delete;

    // Takes over `fd` and begins serving it.
    void start(int fd, std::string remoteAddress);
    // Runs what is ready, waiting at most `wait` for something to be;
    // false once no connection is left.
    bool poll(std::chrono::milliseconds wait);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Raises the soft limit on open files to the hard limit, so that many idle
// keep-alive connections do not starve new ones of descriptors.
void raiseFileLimit();

}  // namespace http
