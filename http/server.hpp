#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/message.hpp"

namespace http {

struct ServerOptions {
    // ":80" (every local address), "host:port" or "[v6address]:port".
    std::string listen = ":80";
    // Threads that serve the sockets and run the handlers.
    std::size_t threads = 18;
    // Handlers that may run at once, each on one of `threads`; they may block
    // on the database, and the threads beyond this number go on serving the
    // sockets meanwhile. Two cores gain nothing from more concurrent queries,
    // and a short queue keeps waits first come, first served.
    std::size_t handlerSlots = 16;
    // Larger request bodies are answered with 413 and the connection closed.
    std::uint64_t bodyLimit = 8 * 1024 * 1024;
};

// Serves HTTP/1.1 with `handler` until listening fails, then returns the
// failure's text. Every method token is accepted; connections are kept alive
// as the client asks and carry no time-outs. An idle connection holds only
// its socket and buffer, no thread. Handlers run on the serving threads, at
// most handlerSlots at once (the others wait without a thread); one that
// throws AbortRequest gets its connection closed with no answer, one that
// throws anything else gets status 500. Both are reported on standard error
// with the remote address. Every answer has a Date header, Content-Length
// (except for statuses that carry no body) and, when the handler set none
// for a non-empty body, a Content-Type derived from the body. A HEAD request
// gets the headers of its answer without the body.
std::string serve(const ServerOptions& options, Handler handler);

// Raises the soft limit on open files to the hard limit, so that many idle
// keep-alive connections do not starve new ones of descriptors.
void raiseFileLimit();

}  // namespace http
