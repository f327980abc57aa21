#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jsonio/reader.hpp"
#include "jsonio/writer.hpp"
#include "http/message.hpp"
#include "storage/database.hpp"
#include "storage/record.hpp"

// The JSON form of the resources, on the jsonio layer: records, lists and
// envelopes in the compact layout; the *Text functions add the one line
// feed that ends every answer. Bodies are read by the request-body rules.
namespace api::json {

// A text, number or flag in its compact JSON form.
template <class F>
void appendValue(std::string& out, const F& value) {
    jsonio::appendCompact(out, value);
}

template <storage::StoredRecord T>
void appendRecord(std::string& out, const T& record) {
    jsonio::appendCompact(out, record);
}

template <storage::StoredRecord T>
std::string recordText(const T& record) {
    std::string out;
    // Most records fit, so the text is allocated once.
    out.reserve(256);
    appendRecord(out, record);
    out.push_back('\n');
    return out;
}

// A JSON array of the records; "[]" when there are none.
template <storage::StoredRecord T>
std::string listText(const std::vector<T>& records) {
    std::string out;
    jsonio::appendCompact(out, records);
    out.push_back('\n');
    return out;
}

// {"Error":message} and {"Result":message}, each with its line feed.
std::string errorText(std::string_view message);
std::string resultText(std::string_view message);
// The error message of a route whose table of our own is missing from the
// database: "the table NAME is missing: create it with db/schema.sql".
std::string missingTableMessage(std::string_view table);
// When `status` says the database could not be reached: replaces whatever
// was written with 503 {"Error":"database unavailable"} and returns true.
bool answeredUnavailable(storage::Status status, http::Response& response);
// The literal null with its line feed.
inline constexpr std::string_view nullText = "null\n";

// Answers `value` as compact JSON with its line feed, under `status`.
template <class T>
void answerJson(http::Response& response, unsigned status, const T& value) {
    response.status = status;
    response.body.clear();
    jsonio::appendCompact(response.body, value);
    response.body += '\n';
}

// Reads a request body into `record` by jsonio::requestBody: only the first
// value counts, and it must be an object or null. Returns false with a
// readable `error` when the body breaks any rule; `record` may then be
// partly filled.
template <storage::StoredRecord T>
bool readRecord(std::string_view body, T& record, std::string& error) {
    return jsonio::read(body, record, jsonio::requestBody, error);
}

}  // namespace api::json
