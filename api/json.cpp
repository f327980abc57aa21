#include "api/json.hpp"

namespace api::json {
namespace {

// An envelope: the one-field record {"Error":...} or {"Result":...}.
std::string envelope(std::string_view key, std::string_view message) {
    std::string out = "{";
    jsonio::appendQuoted(out, key);
    out.push_back(':');
    jsonio::appendQuoted(out, message);
    out += "}\n";
    return out;
}

}  // namespace

std::string errorText(std::string_view message) { return envelope("Error", message); }

std::string missingTableMessage(std::string_view table) {
    return "the table " + std::string(table) + " is missing: create it with db/schema.sql";
}

std::string resultText(std::string_view message) { return envelope("Result", message); }

bool answeredUnavailable(storage::Status status, http::Response& response) {
    if (status.kind() != storage::Status::unreachable) return false;
    // The storage layer has reported the failure on the error line already.
    response.status = 503;
    response.body = errorText("database unavailable");
    return true;
}

}  // namespace api::json
