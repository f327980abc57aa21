#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/json.hpp"
#include "api/management.hpp"
#include "http/message.hpp"
#include "storage/operations.hpp"

// The handler pattern shared by the JSON resources. A resource is declared
// as a Declaration (its prefix, messages and the few points where it differs)
// and its handlers are the templates below; resources whose route departs
// further compose their route from the same handlers.
//
// Every answer has status 200 and one JSON value with a line feed, or an
// empty body where said. Database failures never reach the client beyond
// what each handler says (an empty list, a zero record, a failure message).
namespace api {

// `path` with the first occurrence of `text` removed; unchanged when `text`
// does not occur.
std::string replacePath(std::string_view path, std::string_view text);

namespace resource {

// The database handle of the process (settings::DB). When start-up has not
// set one, a handle whose every operation fails.
storage::Database& database();

// Parses an identifier: an optional '+' or '-' and one or more decimal
// digits, nothing else, within the signed 64-bit range. On failure `error`
// reads like `strconv.ParseInt: parsing "abc": invalid syntax` (or
// `value out of range`).
bool parseId(std::string_view text, std::int64_t& id, std::string& error);

// How a failure text is made known beside the error envelope.
enum class Report {
    silent,           // not at all
    consoleAfter,     // envelope, then the text as a plain console line
    showErrorBefore,  // showError (console and error log), then the envelope
    showErrorAfter,   // envelope, then showError
};

// Which identifiers from the path pass before the record is read.
enum class Bound {
    // Below 0 fails. An identifier with a row is served; one without a row
    // passes only up to the table's row count plus 1.
    countPlusOne,
    negativeOnly,  // only below 0 fails
    none,          // every identifier is read
};

struct Messages {
    std::string_view createFailed = {};  // error envelope: body unreadable or insert refused
    std::string_view created = {};       // result envelope
    std::string_view updateFailed = {};  // error envelope: body unreadable, no ID, or update refused
    std::string_view updated = {};       // result envelope
};

// A package-level list that a route reloads for its bound check. The lock
// is held from the reload until the count is taken, so each request counts
// its own read.
template <storage::StoredRecord T>
class SharedList {
public:
    // Replaces the content with a fresh read of the table; returns its size.
    std::size_t reload(storage::Database& db) {
        std::vector<T> fresh = storage::readAll<T>(db);
        std::lock_guard lock(mutex_);
        items_ = std::move(fresh);
        return items_.size();
    }
    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

inline constexpr std::string_view notSupported = "This method is not supported";
inline constexpr std::string_view strconvError = "strconv error";

// One resource as its differences from the pattern. The defaults are the
// pattern itself (the attestation resource without a create handler).
template <storage::StoredRecord T>
struct Declaration {
    std::string_view prefix = {};  // "/api/attestation/"
    Messages messages = {};
    bool dispatchCreate = false;  // "POST" runs the create handler, path unseen
    bool dispatchUpdate = false;  // "UPDATE" and "PATCH" run the update handler, path unseen
    Bound bound = Bound::countPlusOne;
    SharedList<T>* list = nullptr;  // refreshed by the count read, when the resource has one
    bool listLogsAgain = true;      // the list handler logs and sets the header once more
    bool listOnlyForGet = false;    // an empty remainder with another method goes on to the parse
    bool createLogsAgain = false;   // the create handler logs once more
    bool updateLogsAgain = false;   // the update handler logs once more
    bool printCreated = false;      // the create handler prints the stored record as {v1 v2 ...}
    Report createBodyError = Report::consoleAfter;
    Report updateBodyError = Report::showErrorBefore;
    Report parseError = Report::consoleAfter;
    Report boundError = Report::consoleAfter;  // the text reported is "<nil>"
    // Answered in the error envelope to a valid identifier with a method
    // other than "GET".
    std::string_view methodMessage = notSupported;
    // When set, the by-id read is by key and an identifier without a row
    // answers this message in the error envelope instead of the zero record.
    std::string_view missingMessage = {};
    // Runs after the empty-remainder check; answers and returns true when the
    // remainder is its business (a query like "weeks/16"), else false.
    bool (*query)(const http::Request&, http::Response&, std::string_view remainder) = nullptr;
};

// showAPIRequest and the JSON content type.
void begin(const http::Request& request, http::Response& response);
void writeError(http::Response& response, std::string_view message);
void writeResult(http::Response& response, std::string_view message);
// One plain console line holding `text`.
void printLine(std::string_view text);
// Sends the envelope `message` and reports `text` as `how` says.
void failWith(const http::Request& request, http::Response& response, std::string_view message,
              std::string_view text, Report how);

// The record's values in braces, separated by single spaces, texts bare:
// {1 30 true 2 101}.
template <storage::StoredRecord T>
std::string plainText(const T& record) {
    std::string out = "{";
    storage::forEachField<T>([&](auto descriptor) {
        if (out.size() > 1) out.push_back(' ');
        const auto& value = record.*descriptor.pointer;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
            out += value;
        } else {
            json::appendValue(out, value);
        }
    });
    out.push_back('}');
    return out;
}

// List handler: for "GET" every row as a JSON array ([] when none or on
// failure); other methods get an empty body.
template <storage::StoredRecord T>
void list(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.listLogsAgain) begin(request, response);
    if (request.method != "GET") return;
    // The rows go straight from the result into the body, as listText would
    // write them, without a list of records or a second copy of the text.
    std::string& body = response.body;
    const std::size_t start = body.size();
    // Room for a list as long as the last one, so that the body is not
    // copied over and over while it grows.
    static std::atomic<std::size_t> lastSize{0};
    body.reserve(start + lastSize.load(std::memory_order_relaxed));
    body.push_back('[');
    bool first = true;
    const bool ok = storage::forEachRow<T>(database(), [&](const T& record) {
        if (!first) body.push_back(',');
        first = false;
        json::appendRecord(body, record);
    });
    if (!ok) body.resize(start + 1);  // a failed read answers the empty list
    body += "]\n";
    lastSize.store(body.size() - start, std::memory_order_relaxed);
}

// By-id handler: the row with `id` (read first where "id = ?"), or the zero
// record when there is none or the read fails.
template <storage::StoredRecord T>
void getById(const http::Request& /*request*/, http::Response& response, std::int64_t id) {
    T record{};
    storage::readFirstWhere(database(), &T::ID, storage::Value(id), record);
    response.write(json::recordText(record));
}

// Create handler: inserts the body's record (ID 0 lets the database number
// it) and answers `created`, or `createFailed` when the body cannot be read
// or the insert is refused.
template <storage::StoredRecord T>
void create(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.createLogsAgain) showAPIRequest(request);
    T record{};
    std::string error;
    if (!json::readRecord(request.body, record, error)) {
        failWith(request, response, declaration.messages.createFailed, error, declaration.createBodyError);
        return;
    }
    if (!storage::insert(database(), record)) {
        writeError(response, declaration.messages.createFailed);
        return;
    }
    if (declaration.printCreated) printLine(plainText(record));
    writeResult(response, declaration.messages.created);
}

// Update handler: sets the non-zero fields of the body's record in the row
// of its ID and answers `updated` (also when no such row exists), or
// `updateFailed` when the body cannot be read, names no row (ID 0 or
// absent) or the update is refused.
template <storage::StoredRecord T>
void update(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.updateLogsAgain) showAPIRequest(request);
    T record{};
    std::string error;
    if (!json::readRecord(request.body, record, error)) {
        failWith(request, response, declaration.messages.updateFailed, error, declaration.updateBodyError);
        return;
    }
    if (record.ID == 0 || !storage::updateNonZero(database(), record)) {
        writeError(response, declaration.messages.updateFailed);
        return;
    }
    writeResult(response, declaration.messages.updated);
}

// The identifier part of a route: parse, bound check, and for "GET" the
// record; other methods answer the declared method message. A failed parse
// answers "strconv error" and reports the parser's text as declared; a
// failed bound check answers "strconv error" and reports "<nil>". An
// identifier without a row gives the zero record, or the declared missing
// message.
template <storage::StoredRecord T>
void byIdRoute(const Declaration<T>& declaration, const http::Request& request,
               http::Response& response, std::string_view remainder) {
    std::int64_t id = 0;
    std::string error;
    if (!parseId(remainder, id, error)) {
        failWith(request, response, strconvError, error, declaration.parseError);
        return;
    }
    if (id < 0 && declaration.bound != Bound::none) {
        failWith(request, response, strconvError, "<nil>", declaration.boundError);
        return;
    }
    storage::Database& db = database();
    T record{};
    const bool found = declaration.missingMessage.empty()
                           ? storage::readFirstWhere(db, &T::ID, storage::Value(id), record)
                           : storage::readByKey(db, id, record);
    if (!found && declaration.bound == Bound::countPlusOne) {
        // Only an identifier without a row needs the count.
        const std::size_t count =
            declaration.list ? declaration.list->reload(db) : storage::readAll<T>(db).size();
        if (static_cast<std::uint64_t>(id) > count + 1) {
            failWith(request, response, strconvError, "<nil>", declaration.boundError);
            return;
        }
    }
    if (request.method != "GET") {
        writeError(response, declaration.methodMessage);
        return;
    }
    if (!found && !declaration.missingMessage.empty()) {
        writeError(response, declaration.missingMessage);
        return;
    }
    response.write(json::recordText(record));
}

// The route handler of the pattern: log, content type, method dispatch
// (update, create) before the path, then the list for an empty remainder,
// the declared query, or the identifier part.
template <storage::StoredRecord T>
void route(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    begin(request, response);
    if (declaration.dispatchUpdate && (request.method == "UPDATE" || request.method == "PATCH")) {
        update(declaration, request, response);
        return;
    }
    if (declaration.dispatchCreate && request.method == "POST") {
        create(declaration, request, response);
        return;
    }
    const std::string remainder = replacePath(request.path, declaration.prefix);
    if (remainder.empty() && (!declaration.listOnlyForGet || request.method == "GET")) {
        list(declaration, request, response);
        return;
    }
    if (declaration.query && declaration.query(request, response, remainder)) return;
    byIdRoute(declaration, request, response, remainder);
}

}  // namespace resource
}  // namespace api
