#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "http/message.hpp"

// The standard answers that the multiplexer and the handlers share.
namespace http {

// A redirect answer: `status`, a Location header holding `target` unchanged,
// for GET and HEAD a Content-Type of "text/html; charset=utf-8", and for GET
// only a body of one link to the target labelled with the status text.
void redirect(const Request& request, Response& response, std::string_view target,
              unsigned status);

// The answer for paths that no handler serves: a redirect with status 404 to
// "/404Err".
void notFound(const Request& request, Response& response);

// A plain text answer: `status`, "text/plain; charset=utf-8" and `text` as
// the body.
void plainText(Response& response, unsigned status, std::string_view text);

// The server's own error answer, "400 Bad Request" and the like in plain
// text, for requests it refuses before any handler sees them.
Response plainError(unsigned status);

// The plain 404 of a path that no route serves: "404 page not found".
void plainNotFound(Response& response);

// An HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") of `time`.
std::string httpDate(std::time_t time);
// The same of the present second, formatted once a second per thread: the
// Date header of every answer.
const std::string& currentHttpDate();

// The reason phrase of `status` ("Found", "Moved Permanently", ...).
std::string_view statusText(unsigned status);

// The Content-Type that the server gives a non-empty body whose handler set
// none: HTML, XML, a few binary formats recognised by their first bytes,
// "text/plain; charset=utf-8" for other text, else "application/octet-stream".
std::string_view sniffContentType(std::string_view body);

std::string htmlEscape(std::string_view text);

}  // namespace http
