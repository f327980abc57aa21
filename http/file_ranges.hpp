#pragma once

// What a request asks of a file answer besides the file: its conditions
// (If-Match, If-None-Match, If-Modified-Since, If-Unmodified-Since,
// If-Range; files carry no entity tag, so only "*" matches one) and its
// byte ranges.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace http {

// Answers 412 or 304 where the request's conditions say so and returns
// true; otherwise sets `range` to the Range header that still applies.
// `modified` is the file's modification time in whole seconds; 0 means
// unknown, and then no date condition applies.
bool answeredByConditions(const Request& request, Response& response, std::time_t modified, std::string& range);

// Answers 304 and returns true when If-Modified-Since of a read says that
// what was last modified at `modified` has not changed (a directory's
// listing has no other condition).
bool answeredNotModified(const Request& request, Response& response, std::time_t modified);

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    std::string contentRange(std::uint64_t size) const {
        return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
               std::to_string(size);
    }
};

enum class RangeParse { ok, invalid, noOverlap };

// Parses "bytes=a-b, c-, -n" against a file of `size` bytes into `ranges`.
// Ranges that begin beyond the end are dropped; noOverlap when none is
// left. A suffix that selects no byte ("-0", or any suffix of an empty
// file) overlaps nothing either.
RangeParse parseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& ranges);

}  // namespace http
