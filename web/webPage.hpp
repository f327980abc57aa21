#pragma once

#include <string>
#include <vector>

#include "http/message.hpp"
#include "http/mux.hpp"

// The page handlers of the browser front end.
namespace web {

// What a page's route answers on a path below its own.
enum class OtherPaths { notFound, emptyAnswer };

// The route of a page at `path`: it serves exactly that path, here; it
// parses its template `files` afresh (an unreadable or malformed one aborts
// the request with "can't load hmtl files"), logs the request with
// showRequest and renders the first file without data, every file being a
// partial under its base name ("{{> nav.html}}"). Other paths under the
// route get what `other` says.
http::Route page(std::string path, std::vector<std::string> files, OtherPaths other = OtherPaths::notFound);

// The catch-all: 302 to "/plan/" for every path and method.
void indexPage(const http::Request& request, http::Response& response);

// 301 to the task board address; the not-found answer when it is not set.
http::Handler wekanRedirect(std::string taskboardAddress);

// The token test route: prints "Access granted" or "Access denied" as a
// bare console line, by the request's access token; the answer is empty.
void testPage(const http::Request& request, http::Response& response);

// Serves "models.txt" of the working directory as an attachment: the
// Content-Disposition header stays on every answer, errors included.
void downloadModels(const http::Request& request, http::Response& response);

}  // namespace web
