#pragma once

#include <cstdint>
#include <string>

#include "http/message.hpp"
#include "http/mux.hpp"

// The file server: the files below a directory under a route's prefix, and
// single files such as a download.
namespace http {

// The handler for the files below the directory `root` ("static/"); it sees
// the request path with the route's prefix removed. A path that names
// nothing below the root (missing, a component that is no directory, a NUL
// byte, or a symbolic link leading out of the root) gets the not-found
// answer. Every path is resolved below the root by the handler itself, so
// neither ".." nor an uncleaned CONNECT path can climb out of it. Otherwise:
//  - a regular file: its content (200), conditional requests (304, 412) and
//    ranges (206, multipart/byteranges for several, 416), with Content-Type
//    from the extension or the first bytes and Last-Modified;
//  - relative 301 redirects, query kept, no body: ".../index.html" to "./",
//    a directory without its trailing slash to "name/", a file with one to
//    "../name";
//  - a directory: its "index.html" if present, else a sorted HTML listing;
//  - a file that cannot be opened or read: 403 "403 Forbidden" for missing
//    permission, else 500 "500 Internal Server Error".
Handler handleFileServer(std::string root);

// The route of the files below `root` at the prefix `pattern`: the handler
// above, seeing the path with the pattern removed; here, read-only.
Route files(std::string pattern, std::string root);

// Serves the file `path` (relative to the working directory) the way a
// regular static file is served, headers already set on `response` kept on
// every answer. A missing file answers 404 "404 page not found", missing
// permission 403 "403 Forbidden", other failures 500.
void serveSingleFile(const Request& request, Response& response, const std::string& path);

// Whole answers are built in memory; a file answer beyond this many bytes
// is refused with 500 (ranges of the file are still served).
inline constexpr std::uint64_t maxFileAnswerBytes = 64u * 1024 * 1024;

}  // namespace http
