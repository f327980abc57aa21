/*
 * Translates between Beast's parsed messages and the program's own requests and responses.
 * toRequest copies the method, target and fields, while toWire writes status line and headers into
 * one string and decides the framing itself, whatever the response's headers say. Both move a body
 * instead of copying it, so the source loses it.
 */
#include "http/wire.hpp"

#include <boost/beast/core/string.hpp>
#include <string>
#include <utility>

#include "http/answers.hpp"
#include "http/mux.hpp"

namespace http {

namespace beast = boost::beast;

namespace {

using namespace std::string_view_literals;

// An answer with status 1xx, 204 or 304 ends at its head, so toWire adds no type or length for it
// and drops any body.
bool bodyAllowed(unsigned status) {
    return status >= 200 && status != 204 && status != 304;
}

void appendField(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": "sv).append(value).append("\r\n"sv);
}

// False when a header would not stay one line with one name: a byte at a
// time, as the sets are tiny.
bool safeHeader(std::string_view name, std::string_view value) {
    for (const char c : name) {
        if (c == '\r' || c == '\n' || c == ':' || c == ' ') return false;
    }
    for (const char c : value) {
        if (c == '\r' || c == '\n') return false;
    }
    return true;
}

}  // namespace

void toWire(Response& response, bool head, bool keepAlive, bool http10, WireAnswer& out) {
    // The status line needs three digits: 0 or 1000 becomes 500, in the response itself, so the
    // checks below see 500 too.
    if (response.status < 100 || response.status > 999) response.status = 500;
    std::string& text = out.head;
    text.clear();
    text.reserve(192);
    std::string_view reason = statusText(response.status);
    if (reason.empty()) reason = "<unknown-status>";
    text.append("HTTP/1.1 "sv).append(std::to_string(response.status)).append(" "sv).append(reason).append("\r\n"sv);
    for (const auto& [name, value] : response.headers) {
        // The server owns framing; a line break would split the header.
        if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
            beast::iequals(name, "Connection") || name.empty() ||
            !safeHeader(name, value)) {
            continue;
        }
        appendField(text, name, value);
    }
    const bool withBody = bodyAllowed(response.status);
    if (withBody && !response.body.empty() && response.findHeader("Content-Type") == nullptr) {
        appendField(text, "Content-Type", sniffContentType(response.body));
    }
    appendField(text, "Date", currentHttpDate());
    if (withBody && !(head && response.body.empty())) {
        appendField(text, "Content-Length", std::to_string(response.body.size()));
    }
    // HTTP/1.1 connections stay open by default, so staying open is spelled out just for HTTP/1.0.
    if (!keepAlive) {
        appendField(text, "Connection", "close");
    } else if (http10) {
        appendField(text, "Connection", "keep-alive");
    }
    text.append("\r\n"sv);
    // Without the clear, a reused `out` would send the previous body after a HEAD or 204 head. The
    // move comes last because type and length are read from the body.
    out.body.clear();
    if (withBody && !head) out.body = std::move(response.body);
}

bool toRequest(boost::beast::http::request<boost::beast::http::string_body>& message, Request& request) {
    request.method.assign(message.method_string());
    request.target.assign(message.target());
    // On failure the request's headers and body are still those from before the call.
    if (!splitTarget(request.method, request.target, request.path, request.rawQuery)) return false;
    request.headers.clear();
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    return true;
}

}  // namespace http
