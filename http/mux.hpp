#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/message.hpp"

namespace http {

// Resolves ".", ".." and repeated slashes of a URL path the way a browser
// would; a trailing slash stays and the result always begins with "/".
std::string cleanPath(std::string_view path);

// The characters besides letters and digits that a path may hold as they
// are; `strictPathCharacters` leaves out the sub-delimiters that some
// clients treat apart ("!'()*").
inline constexpr std::string_view pathCharacters = "-._~!$&'()*+,;=:@/";
inline constexpr std::string_view strictPathCharacters = "-._~$&+,;=:@/";

// Percent-encodes the bytes of a decoded path that cannot stand in a URL as
// they are (spaces, '?', '#', '%', control bytes, bytes above 0x7F, and
// punctuation not in `keep`).
std::string escapePath(std::string_view path, std::string_view keep = pathCharacters);

// Splits a request target (origin form "/p?q", absolute form
// "http://host/p?q", or a CONNECT authority) into its percent-decoded path and
// its raw query. False when the target has none of these forms or holds a
// malformed escape.
bool splitTarget(std::string_view method, std::string_view target, std::string& path,
                 std::string& rawQuery);

// Whether a route's requests other than reads (GET, HEAD) may create or
// change what is stored. Only the route table reads it: where writes need a
// token, those routes get one checked (api::writesNeedToken).
enum class Writes { readOnly, mayWrite };

// What a read (GET or HEAD) of a route's own path, the pattern itself,
// answers. Such reads of a whole table on a fiber route run as
// Runs::onFiberLarge, so that few large answers pile up at once.
enum class Reads { small, wholeTable };

// What the handler of a route is given for a HEAD: the request as it came
// (older handlers tell HEAD apart themselves), or the same request as a GET,
// so that HEAD answers exactly what GET does, status and headers, and the
// server leaves out the body (RFC 9110, 9.3.2).
enum class Head { asSent, asGet };

// One route: everything about it is said here, once.
struct Route {
    std::string pattern;
    Handler handler;
    Runs runs = Runs::here;
    Writes writes = Writes::readOnly;
    Reads reads = Reads::small;
    Head head = Head::asSent;
};

// The request multiplexer. Patterns ending in "/" match every path that
// begins with them, other patterns only the path equal to them. Dispatch:
//  - target "*": 400 and the connection is closed;
//  - a path that cleaning changes (CONNECT excepted), or one that no pattern
//    equals while path + "/" is a prefix pattern: 301 to the cleaned path,
//    with "/" appended when the cleaned path is such a one, query kept (one
//    redirect, never two in a row);
//  - else the pattern equal to the path, else the longest prefix pattern
//    that the path begins with; with none, a plain 404.
// Handlers see the request unchanged, but for a HEAD on a route that takes
// it as a GET (Head::asGet). The table is filled during start-up
// and only read while serving, so it needs no lock.
class Mux {
public:
    // Registering one pattern twice is a programming error: std::logic_error.
    void handle(Route route);
    // What serves `request`, found once: its route's handler where the route
    // says it runs, or the mux's own answers above, which run here.
    Dispatch route(const Request& request) const;

private:
    // The route of a clean path, or null; `own` tells whether the path is
    // the route's pattern itself.
    const Route* find(std::string_view path, bool& own) const;
    // Whether a prefix pattern is `path` with a slash appended.
    bool isPrefixPatternOf(std::string_view path) const;
    std::optional<std::string> redirectTarget(const Request& request) const;

    // Looked up by string views, without copying the path.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<Route> routes_;
    // Index into routes_ by pattern, and the prefix patterns without their
    // final slash: a lookup costs a hash per slash of the path, not a
    // comparison per route.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> byPattern_;
    std::unordered_set<std::string, Hash, std::equal_to<>> prefixStems_;
};

}  // namespace http
