/*
 * Builds the stock answers (redirects, plain text errors) and the pieces they and other answers
 * need: dates, reason phrases, a guessed content type and HTML escaping. The answer functions fill
 * in the response they are given, and notFound and plainError are built on the more general ones.
 * The only state kept between calls is the date text, held per thread.
 */
#include "http/answers.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http/status.hpp>
#include <algorithm>
#include <array>
#include <cstdio>

namespace http {

void redirect(const Request& request, Response& response, std::string_view target,
              unsigned status) {
    response.status = status;
    response.setHeader("Location", std::string(target));
    if (request.isRead()) {
        response.setHeader("Content-Type", "text/html; charset=utf-8");
    }
    if (request.method == "GET") {
        // The target is escaped here because it stands inside an attribute, while the Location
        // header carries it as given.
        response.body = "<a href=\"" + htmlEscape(target) + "\">" + std::string(statusText(status)) +
                        "</a>.\n\n";
    }
}

void notFound(const Request& request, Response& response) {
    redirect(request, response, "/404Err", 404);
}

void plainText(Response& response, unsigned status, std::string_view text) {
    response.status = status;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = text;
}

Response plainError(unsigned status) {
    Response response;
    plainText(response, status, std::to_string(status) + " " + std::string(statusText(status)));
    return response;
}

void plainNotFound(Response& response) { plainText(response, 404, "404 page not found\n"); }

std::string httpDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    // Fixed English names keep the date independent of the process locale; tm_wday counts from
    // Sunday as 0 and tm_mon from January as 0.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A date with a four-digit year takes 29 characters and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7],
                  utc.tm_mday, months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

const std::string& currentHttpDate() {
    // The start value differs from the present time, so a thread's first call formats the text.
    // The returned reference stays valid for the thread, but its text changes when a call falls in
    // a later second.
    thread_local std::time_t formatted = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formatted) {
        text = httpDate(now);
        formatted = now;
    }
    return text;
}

std::string_view statusText(unsigned status) {
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    // Beast's marker for an unknown code becomes an empty phrase, so plainError would then send
    // the number and a space.
    return reason == "<unknown-status>" ? std::string_view() : std::string_view(reason.data(), reason.size());
}

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && boost::beast::iequals(text.substr(0, prefix.size()), prefix);
}

bool isBinaryByte(unsigned char c) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) count as text, as do bytes from
    // 0x80 up, so UTF-8 is not taken for binary.
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view sniffContentType(std::string_view body) {
    // Only the first 512 bytes are looked at. HTML and XML may follow white space and are matched
    // in `text`; the binary signatures must stand at the very start and are matched in `head`.
    const std::string_view head = body.substr(0, 512);
    std::string_view text = head;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\f')) {
        text.remove_prefix(1);
    }
    // An HTML signature counts only when a space or '>' ends the tag name.
    static constexpr std::array<std::string_view, 17> htmlTags = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
    for (const auto tag : htmlTags) {
        // The size test keeps the index within the text. The ending character tells short tags
        // from longer ones: "<body>" fails "<B" because an 'o' follows, then matches "<BODY".
        if (startsWithIgnoreCase(text, tag) && text.size() > tag.size() &&
            (text[tag.size()] == ' ' || text[tag.size()] == '>')) {
            return "text/html; charset=utf-8";
        }
    }
    if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
    if (head.starts_with("%PDF-")) return "application/pdf";
    if (head.starts_with("\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "image/gif";
    if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (head.starts_with(std::string_view("PK\x03\x04", 4))) return "application/zip";
    // This comes after the signatures because a PNG's own 0x1A would count as binary here.
    if (std::any_of(head.begin(), head.end(),
                    [](char c) { return isBinaryByte(static_cast<unsigned char>(c)); })) {
        return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Each source character is replaced once and the output is not scanned again, so "<&"
        // gives "&lt;&amp;" with no double escaping.
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '"': out += "&#34;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace http
