#pragma once

#include <cstdint>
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

// The request multiplexer. Patterns ending in "/" match every path that
// begins with them, other patterns only the path equal to them. Dispatch:
//  - target "*": 400 and the connection is closed;
//  - a path that cleaning changes (CONNECT excepted), or one that no pattern
//    equals while path + "/" is a prefix pattern: 301 to the cleaned path,
//    with "/" appended when the cleaned path is such a one, query kept (one
//    redirect, never two in a row);
//  - else the pattern equal to the path, else the longest prefix pattern
//    that the path begins with; with none, a plain 404.
// Handlers see the request unchanged. The table is filled during start-up
// and only read while serving, so it needs no lock.
class Mux {
public:
    // Registering one pattern twice is a programming error: std::logic_error.
    // `runs` says where the handler runs (see Runs).
    void handle(std::string pattern, Handler handler, Runs runs = Runs::here);
    void serve(const Request& request, Response& response) const;
    // Where serving `request` runs: where its handler was registered to;
    // redirects and not-found answers run here.
    Runs placement(const Request& request) const;

private:
    struct Route {
        std::string pattern;
        Handler handler;
        Runs runs;
    };
    const Route* find(std::string_view path) const;
    // The route `request` is served by, or null; `elsewhere` gets where it
    // is redirected instead, if anywhere. The answer for the request placed last on
    // this thread is kept, as its serving asks again.
    const Route* routeOf(const Request& request, std::optional<std::string>& elsewhere) const;
    // Whether a prefix pattern is `path` with a slash appended.
    bool isPrefixPatternOf(std::string_view path) const;
    std::optional<std::string> redirectTarget(const Request& request) const;

    // Looked up by string views, without copying the path.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<Route> routes_;
    // Names this table as it stands, for the answer kept by routeOf: a new
    // table or a route added gets a new one.
    std::uint64_t generation_ = nextGeneration();
    static std::uint64_t nextGeneration();
    // Index into routes_ by pattern, and the prefix patterns without their
    // final slash: a lookup costs a hash per slash of the path, not a
    // comparison per route.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> byPattern_;
    std::unordered_set<std::string, Hash, std::equal_to<>> prefixStems_;
};

}  // namespace http
