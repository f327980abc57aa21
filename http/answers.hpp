#pragma once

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

// The reason phrase of `status` ("Found", "Moved Permanently", ...).
std::string_view statusText(unsigned status);

// The Content-Type that the server gives a non-empty body whose handler set
// none: HTML, XML, a few binary formats recognised by their first bytes,
// "text/plain; charset=utf-8" for other text, else "application/octet-stream".
std::string_view sniffContentType(std::string_view body);

std::string htmlEscape(std::string_view text);

}  // namespace http
