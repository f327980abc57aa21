#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The request and answer that every route handler works with. The server
// fills a Request from the wire and turns a Response into the wire answer.
namespace http {

struct Request {
    std::string method;         // the method token exactly as sent ("GET", "UPDATE", ...)
    std::string target;         // the request target exactly as sent
    std::string path;           // the decoded URL path, without the query string
    std::string rawQuery;       // the text after '?', without it; empty when none
    std::string remoteAddress;  // "ip:port"; an IPv6 address stands in brackets
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // The first value of the header `name`, matched without regard to letter
    // case; empty when the header is absent.
    std::string_view header(std::string_view name) const;
    // A GET or a HEAD: a request that only reads.
    bool isRead() const { return method == "GET" || method == "HEAD"; }
    // The decoded value of the first parameter `name` of the query string
    // ("a=1&b=2"); none when the query has no such parameter or cannot be
    // read, empty text for "name" or "name=".
    std::optional<std::string> queryValue(std::string_view name) const;
};

struct Response {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Sets `name` to `value`, replacing every earlier value of that header.
    void setHeader(std::string_view name, std::string value);
    // The value of `name` (case-insensitive), or nullptr when it is not set.
    const std::string* findHeader(std::string_view name) const;
    void write(std::string_view bytes) { body.append(bytes); }
};

using Handler = std::function<void(const Request&, Response&)>;

// Thrown by a handler to drop its request: the server reports the message on
// standard error with the remote address and closes the connection without
// sending an answer. Every other request goes on being served.
struct AbortRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a request's handler runs.
enum class Runs {
    here,      // on the serving thread that read the request: quick handlers
    onFiber,   // on a fiber of the serving threads: handlers that wait on
               // sockets through waiting::current() (the database)
    onFiberLarge,  // the same for handlers whose answers may be large (whole
                   // tables): fewer run at once, so that their answers do not
                   // pile up in memory
    onThread,  // on the pool of blocking threads: handlers that hold their
               // thread long
};

// A handler that calls `handler`, which must outlive it, without copying it.
inline Handler referTo(const Handler& handler) {
    return [&handler](const Request& request, Response& response) { handler(request, response); };
}

// What serves one request: the handler, and where it runs.
struct Dispatch {
    Handler handler;
    Runs runs = Runs::here;
};

// Finds what serves a request, once per request (see Mux::route).
using Router = std::function<Dispatch(const Request&)>;

}  // namespace http
