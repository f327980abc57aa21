/*
 * Decides whether a file answer can be cut short or narrowed, from the request's headers and the
 * file's modification time and size. For a file the caller first runs the condition checks, which
 * either finish the response with 304 or 412 or hand back the Range text still in force; only that
 * text, with the size, goes on to the range parser. Each date check yields none, holds or fails,
 * where none means that the header is missing or cannot be applied. No state is kept between
 * calls.
 */
#include "http/file_ranges.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <ctime>
#include <optional>

namespace http {
namespace {

// ---- times ------------------------------------------------------------------

// The three date forms that HTTP allows: IMF-fixdate, the obsolete RFC 850
// form and asctime's.
std::optional<std::time_t> parseHttpTime(std::string_view value) {
    static constexpr std::array<const char*, 3> formats = {
        "%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"};
    // strptime reads up to a NUL, which a string_view does not promise, hence the copy.
    const std::string text(value);
    for (const char* format : formats) {
        std::tm time{};
        const char* end = ::strptime(text.c_str(), format, &time);
        // The whole text must be used up, so a date with trailing characters does not count.
        // timegm reads the fields as UTC, whatever the server's time zone.
        if (end != nullptr && *end == '\0') return ::timegm(&time);
    }
    return std::nullopt;
}

// ---- conditional requests -----------------------------------------------------

enum class Condition { none, holds, fails };

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Files carry no entity tag, so of an If-Match or If-None-Match list only
// "*" can match.
bool listsAnyTag(std::string_view list) {
    // For "abc, *" the first pass compares "abc", the second " *" trimmed to "*", which matches.
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (trimmed(list.substr(0, comma)) == "*") return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// `modified` is the file's modification time in whole seconds; 0 means
// unknown, and then no date condition applies.
Condition ifUnmodifiedSince(const Request& request, std::time_t modified) {
    const auto value = request.header("If-Unmodified-Since");
    if (value.empty() || modified == 0) return Condition::none;
    const auto since = parseHttpTime(value);
    if (!since) return Condition::none;
    // Equal times hold: the file has not changed since that second.
    return modified <= *since ? Condition::holds : Condition::fails;
}

// Here "fails" is the outcome that leads to 304: the file is no newer than the client's copy. A
// date that cannot be parsed gives none, so the file is sent as usual.
Condition ifModifiedSince(const Request& request, std::time_t modified) {
    if (!request.isRead()) return Condition::none;
    const auto value = request.header("If-Modified-Since");
    if (value.empty() || modified == 0) return Condition::none;
    const auto since = parseHttpTime(value);
    if (!since) return Condition::none;
    return modified <= *since ? Condition::fails : Condition::holds;
}

// An If-Range with an entity tag never matches (files have none); one with
// a date matches only the modification time to the second.
Condition ifRange(const Request& request, std::time_t modified) {
    if (!request.isRead()) return Condition::none;
    const auto value = request.header("If-Range");
    if (value.empty()) return Condition::none;
    // With an unknown modification time a date cannot be confirmed, so the range is given up and
    // the whole file sent.
    if (value.starts_with('"') || value.starts_with("W/\"") || modified == 0) return Condition::fails;
    const auto date = parseHttpTime(value);
    // Unlike the other date checks, an unreadable date fails here: parts of different versions
    // must not be joined by the client.
    return date && *date == modified ? Condition::holds : Condition::fails;
}

// A 304 has no body to describe, so its Content-Type goes; other headers set earlier, such as
// Last-Modified, stay.
void notModified(Response& response) {
    std::erase_if(response.headers,
                  [](const auto& header) { return boost::beast::iequals(header.first, "Content-Type"); });
    response.status = 304;
}

std::string_view trimmedSpace(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool parseNumber(std::string_view text, std::uint64_t& value) {
    // Digits only: signs and inner spaces are refused before from_chars sees them.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too big for 64 bits sets ec; the cap also keeps accepted values within a signed
    // 64-bit offset.
    return ec == std::errc{} && end == text.data() + text.size() && value <= static_cast<std::uint64_t>(INT64_MAX);
}

}  // namespace

// Answers 412 or 304 where the request's conditions say so and returns
// true; otherwise sets `range` to the Range header that still applies.
bool answeredByConditions(const Request& request, Response& response, std::time_t modified,
                          std::string& range) {
    Condition condition = Condition::none;
    if (const auto ifMatch = request.header("If-Match"); !ifMatch.empty()) {
        condition = listsAnyTag(ifMatch) ? Condition::holds : Condition::fails;
    }
    // If-Match yields holds or fails, so the date counts only when If-Match is absent or empty.
    if (condition == Condition::none) condition = ifUnmodifiedSince(request, modified);
    if (condition == Condition::fails) {
        response.status = 412;
        return true;
    }
    // An If-None-Match that does not match still keeps If-Modified-Since from being looked at,
    // because that check hangs on the else.
    if (const auto ifNoneMatch = request.header("If-None-Match"); !ifNoneMatch.empty()) {
        if (listsAnyTag(ifNoneMatch)) {
            if (request.isRead()) {
                notModified(response);
            } else {
                response.status = 412;
            }
            return true;
        }
    } else if (ifModifiedSince(request, modified) == Condition::fails) {
        notModified(response);
        return true;
    }
    range = std::string(request.header("Range"));
    // Clearing the range makes the caller send the whole file instead of a part of a version the
    // client does not have.
    if (!range.empty() && ifRange(request, modified) == Condition::fails) range.clear();
    return false;
}

bool answeredNotModified(const Request& request, Response& response, std::time_t modified) {
    if (ifModifiedSince(request, modified) != Condition::fails) return false;
    notModified(response);
    return true;
}

// Parses "bytes=a-b, c-, -n" against a file of `size` bytes. Ranges that
// begin beyond the end are dropped; noOverlap when none is left. A suffix
// that selects no byte ("-0", or any suffix of an empty file) overlaps
// nothing either.
RangeParse parseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& ranges) {
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit)) return RangeParse::invalid;
    header.remove_prefix(unit.size());
    bool noOverlap = false;
    while (true) {
        const auto comma = header.find(',');
        const std::string_view oneRange = trimmedSpace(header.substr(0, comma));
        // Empty elements are skipped, so "bytes=" alone returns ok with no ranges, which the
        // caller answers with the whole file.
        if (!oneRange.empty()) {
            const auto dash = oneRange.find('-');
            // An invalid element ends the parse at once; `ranges` may then already hold earlier
            // elements and must not be used.
            if (dash == std::string_view::npos) return RangeParse::invalid;
            const std::string_view first = trimmedSpace(oneRange.substr(0, dash));
            const std::string_view last = trimmedSpace(oneRange.substr(dash + 1));
            ByteRange range;
            if (first.empty()) {
                std::uint64_t suffix = 0;
                if (!parseNumber(last, suffix)) return RangeParse::invalid;
                // "-500" of a 200-byte file is cut to 200 and so selects everything from byte 0.
                suffix = std::min(suffix, size);
                if (suffix == 0) {
                    noOverlap = true;
                } else {
                    range.start = size - suffix;
                    range.length = suffix;
                    ranges.push_back(range);
                }
            } else {
                std::uint64_t start = 0;
                if (!parseNumber(first, start)) return RangeParse::invalid;
                // This also catches every start in an empty file, so `size - 1` below cannot wrap
                // around.
                if (start >= size) {
                    noOverlap = true;
                } else {
                    range.start = start;
                    if (last.empty()) {
                        range.length = size - start;
                    } else {
                        std::uint64_t end = 0;
                        if (!parseNumber(last, end) || end < start) return RangeParse::invalid;
                        // The last position is inclusive: "150-499" of 200 bytes ends at 199 and
                        // has length 199 - 150 + 1 = 50.
                        end = std::min(end, size - 1);
                        range.length = end - start + 1;
                    }
                    ranges.push_back(range);
                }
            }
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    // One usable range is enough for ok. The test expects `ranges` to be empty on entry, as
    // elements are only appended.
    if (noOverlap && ranges.empty()) return RangeParse::noOverlap;
    return RangeParse::ok;
}

}  // namespace http
