#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/idempotency.hpp"
#include "api/json.hpp"
#include "api/resource_policies.hpp"
#include "http/message.hpp"
#include "http/mux.hpp"
#include "logging/log.hpp"
#include "storage/operations.hpp"
#include "storage/together.hpp"

// The handler pattern shared by the JSON resources. A resource is a
// Declaration: its prefix, its messages and the named policies where it
// departs from the pattern; `handler(declaration)` gives its route handler.
// `route(declaration)` gives its route, the prefix being the pattern.
// Lookups that answer rows by one described field (`byField`) are declared
// the same way, either as routes of their own (`lookup`) or as queries
// inside a route.
//
// Every answer is one JSON value with a line feed, or an empty body where
// said, with status 200; the one exception is a database that cannot be
// reached (no connection, lost, or no answer in time), which answers 503
// {"Error":"database unavailable"} and is never passed off as "no data".
// A database that answers with an error gives the resource's own answer: an
// empty list, a zero record, or the failure message of a write.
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

// ---- Building blocks -------------------------------------------------------

void writeError(http::Response& response, std::string_view message);
void writeResult(http::Response& response, std::string_view message);
// Replaces the answer with the error envelope, `status` and the JSON
// content type.
void answerError(http::Response& response, unsigned status, std::string_view message);
// The error envelope with `status` where failures carry a status of their own.
void writeFailure(http::Response& response, Failures failures, unsigned status, std::string_view message);
// {"Error":message,"Field":field} with status 422 where failures carry a
// status; else {"Error":writeFailed,"Field":field} with status 200. "Code"
// follows where the error has one.
void writeFieldError(http::Response& response, const FieldError& error, Failures failures = Failures::httpStatus,
                     std::string_view writeFailed = {});
// The result envelope, with the row's ID where the results carry it.
void writeResult(http::Response& response, Results results, std::string_view message, std::uint64_t id);
// Sends the envelope `message` and reports `text` as `how` says.
void failWith(const http::Request& request, http::Response& response, std::string_view message,
              std::string_view text, Report how);
// When `status` says the database could not be reached: replaces whatever
// was written with the 503 answer and returns true.
using json::answeredUnavailable;
// Answers a method turned away: the declared envelope, or an empty body;
// status 405 where failures carry a status.
void refuse(const Methods& methods, http::Response& response, Failures failures = Failures::alwaysOk);
// The route around `answer`: one showAPIRequest and the JSON content type,
// then `answer` with the decoded path as its remainder.
http::Handler jsonRoute(Query::Answer answer);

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

// Appends `rows` as a JSON array, each record with its added fields.
template <storage::StoredRecord T>
storage::Status appendWithAdded(std::string& out, const AddedFields<T>& added, std::span<const T> rows) {
    std::vector<std::string> extra;
    if (const storage::Status status = added(database(), rows, extra); !status) return status;
    out.push_back('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out.push_back(',');
        json::appendRecord(out, rows[i]);
        out.insert(out.size() - 1, i < extra.size() ? extra[i] : std::string());
    }
    out.push_back(']');
    return storage::Status::ok;
}

// List: for "GET" (or every method, where every method is served) all rows
// as a JSON array; other methods get an empty body.
template <storage::StoredRecord T>
void list(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.logging == Logging::listTwice) {
        logging::showAPIRequest(request);
        response.setHeader("Content-Type", "application/json");
    }
    if (request.method != "GET" && declaration.methods.refusal != Refusal::never) return;
    if (declaration.added) {
        std::vector<T> rows;
        storage::Status status = storage::readAll(database(), rows);
        if (status) status = appendWithAdded<T>(response.body, declaration.added, rows);
        if (answeredUnavailable(status, response)) return;
        if (!status) response.body = "[]";
        response.body += '\n';
        return;
    }
    // The rows go straight from the result into the body, without a list of
    // records or a second copy of the text. Lists of one table asked for
    // while one is being read share the next read and its text.
    const storage::Status status =
        storage::readTextTogether<T>(database(), response.body, [](std::string& body) {
            const std::size_t start = body.size();
            // Room for a list as long as the last one, so that the body is not
            // copied over and over while it grows.
            static std::atomic<std::size_t> lastSize{0};
            body.reserve(start + lastSize.load(std::memory_order_relaxed));
            body.push_back('[');
            bool first = true;
            const storage::Status read = storage::forEachRow<T>(database(), [&](const T& record) {
                if (!first) body.push_back(',');
                first = false;
                json::appendRecord(body, record);
            });
            if (read.kind() == storage::Status::unreachable) return read;
            if (!read) body.resize(start + 1);  // a refused read answers the empty list
            body += "]\n";
            lastSize.store(body.size() - start, std::memory_order_relaxed);
            return read;
        });
    answeredUnavailable(status, response);
}

// Runs the declaration's check, if any, on a record to be written; false
// when it failed and has been answered (see writeFieldError: `writeFailed`
// is the write's failure message; 503 when the database is out of reach).
template <storage::StoredRecord T>
bool passesCheck(const Declaration<T>& declaration, const T& record, http::Response& response,
                 std::string_view writeFailed) {
    if (!declaration.check) return true;
    storage::Status status;
    const std::optional<FieldError> failed = declaration.check(database(), record, status);
    if (answeredUnavailable(status, response)) return false;
    if (!failed) return true;
    writeFieldError(response, *failed, declaration.failures, writeFailed);
    return false;
}

// A create that names the ID of a row that exists: where failures carry a
// status, that is the client's mistake, answered 422 on the field "ID"
// with nothing written. A database out of reach sets `status`.
template <storage::StoredRecord T>
std::optional<FieldError> takenId(const Declaration<T>& declaration, const T& record, storage::Status& status) {
    status = storage::Status::ok;
    if (declaration.failures != Failures::httpStatus || record.ID == 0) return std::nullopt;
    T stored{};
    const storage::Status found = storage::readByKey(database(), static_cast<std::int64_t>(record.ID), stored);
    if (found.kind() == storage::Status::unreachable) status = found;
    if (!found) return std::nullopt;
    return FieldError{"the ID " + std::to_string(record.ID) + " is taken: leave it out to have one given", "ID"};
}

// The declaration's check of a record to be created, then takenId: the
// first that fails, or none (`status` as those set it).
template <storage::StoredRecord T>
std::optional<FieldError> createRefusal(const Declaration<T>& declaration, const T& record, storage::Status& status) {
    status = storage::Status::ok;
    if (declaration.check) {
        std::optional<FieldError> failed = declaration.check(database(), record, status);
        if (failed || status.kind() == storage::Status::unreachable) return failed;
    }
    return takenId(declaration, record, status);
}

// What a create answers once its insert has run: 503 when the database
// could not be reached, `createFailed` when it refused, else `created`
// (with the new row's ID where the results carry it).
template <storage::StoredRecord T>
void answerCreate(const Declaration<T>& declaration, storage::Status status, const T& stored,
                  http::Response& response) {
    if (answeredUnavailable(status, response)) return;
    if (!status) {
        writeFailure(response, declaration.failures, 500, declaration.messages.createFailed);
        return;
    }
    writeResult(response, declaration.results, declaration.messages.created, stored.ID);
}

// Create: inserts the body's record (ID 0 lets the database number it) and
// answers `created`, or `createFailed` when the body cannot be read or the
// insert is refused. With an Idempotency-Key header the same insert and
// answer run inside the transaction that keeps the key, and the key sent
// again is answered as the first time (idempotency::createOnce).
template <storage::StoredRecord T>
void create(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.logging == Logging::writesTwice) logging::showAPIRequest(request);
    const Messages& messages = declaration.messages;
    T record{};
    std::string error;
    if (!json::readRecord(request.body, record, error)) {
        failWith(request, response, messages.createFailed, error, declaration.reports.unreadableCreate);
        if (declaration.failures == Failures::httpStatus) response.status = 400;
        return;
    }
    if (const auto key = idempotency::keyOf(request)) {
        T stored{};
        storage::Status refusal;
        // The checks run once the key is known to be new, inside its
        // transaction, so that a create sent again is answered as the first
        // time, not refused as its own duplicate.
        std::optional<FieldError> failed;
        const idempotency::Outcome outcome = idempotency::createOnce(
            database(), request, response, *key,
            [&](storage::Transaction& transaction, http::Response& answer) {
                stored = record;  // each run of the transaction starts from the body
                storage::Status checked;
                failed = createRefusal(declaration, record, checked);
                if (checked.kind() == storage::Status::unreachable) return checked;
                if (failed) return storage::Status(storage::Status::refused);
                const storage::Status status = storage::insert(transaction, stored);
                if (status) answerCreate(declaration, status, stored, answer);
                return status;
            },
            refusal);
        if (outcome == idempotency::Outcome::refused) {
            if (failed) {
                writeFieldError(response, *failed, declaration.failures, messages.createFailed);
            } else {
                answerCreate(declaration, refusal, stored, response);
            }
        }
        if (outcome == idempotency::Outcome::created && declaration.afterCreate == AfterCreate::printRecord)
            logging::printLine(plainText(stored));
        if (outcome != idempotency::Outcome::unkept) return;
    }
    storage::Status checked;
    const std::optional<FieldError> failed = createRefusal(declaration, record, checked);
    if (answeredUnavailable(checked, response)) return;
    if (failed) {
        writeFieldError(response, *failed, declaration.failures, messages.createFailed);
        return;
    }
    const storage::Status status = storage::insertTogether(database(), record);
    if (status && declaration.afterCreate == AfterCreate::printRecord) logging::printLine(plainText(record));
    answerCreate(declaration, status, record, response);
}

// Update: sets the non-zero fields of the body's record in the row of its ID
// and answers `updated`, or `updateFailed` when the body cannot be read,
// names no row (ID 0 or absent), names a missing row where UpdateOf says so,
// or the update is refused.
template <storage::StoredRecord T>
void update(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    if (declaration.logging == Logging::writesTwice) logging::showAPIRequest(request);
    const Messages& messages = declaration.messages;
    T record{};
    std::string error;
    const bool statuses = declaration.failures == Failures::httpStatus;
    if (!json::readRecord(request.body, record, error)) {
        failWith(request, response, messages.updateFailed, error, declaration.reports.unreadableUpdate);
        if (statuses) response.status = 400;
        return;
    }
    if (record.ID == 0 && statuses) {
        writeFieldError(response, {"the ID of the row to change is missing", "ID"});
        return;
    }
    storage::Database& db = database();
    if (record.ID != 0 && declaration.updateOf == UpdateOf::existingRow) {
        T stored{};
        const storage::Status found = storage::readByKey(db, static_cast<std::int64_t>(record.ID), stored);
        if (answeredUnavailable(found, response)) return;
        if (!found) {
            const bool named = statuses && !declaration.byId.missing.empty();
            writeFailure(response, declaration.failures, 404, named ? declaration.byId.missing : messages.updateFailed);
            return;
        }
    }
    if (!passesCheck(declaration, record, response, messages.updateFailed)) return;
    const storage::Status status = declaration.updateSets == UpdateSets::everyField
                                       ? storage::updateEvery(db, record)
                                       : storage::updateNonZero(db, record);
    if (answeredUnavailable(status, response)) return;
    if (!status) {
        writeFailure(response, declaration.failures, 500, messages.updateFailed);
        return;
    }
    writeResult(response, declaration.results, messages.updated, record.ID);
}

// Delete: removes the row of the identifier in the path and answers
// `deleted`; a missing row answers the missing-row message.
template <storage::StoredRecord T>
void remove(const Declaration<T>& declaration, const http::Request& request, http::Response& response,
            std::string_view remainder) {
    std::int64_t id = 0;
    std::string error;
    if (!parseId(remainder, id, error) || id < 0) {
        failWith(request, response, strconvError, error, declaration.reports.badId);
        if (declaration.failures == Failures::httpStatus) response.status = 400;
        return;
    }
    storage::Database& db = database();
    T stored{};
    const storage::Status found = storage::readByKey(db, id, stored);
    if (answeredUnavailable(found, response)) return;
    if (!found) {
        writeFailure(response, declaration.failures, 404, declaration.byId.missing);
        return;
    }
    const storage::Status status = storage::removeByKey<T>(db, stored.ID);
    if (answeredUnavailable(status, response)) return;
    if (!status) {
        writeFailure(response, declaration.failures, 500, declaration.messages.deleteFailed);
        return;
    }
    writeResult(response, declaration.results, declaration.messages.deleted, stored.ID);
}

// The row of `id` as the declaration reads it, into a zeroed `record`;
// reads of one table that meet on a serving thread share a statement.
template <storage::StoredRecord T>
storage::Status readRow(const Declaration<T>& declaration, storage::Database& db, std::int64_t id, T& record) {
    return storage::readByKeyTogether(db, id, record, [&] {
        return declaration.byId.read == ById::Read::byKey
                   ? storage::readByKey(db, id, record)
                   : storage::readFirstWhere(db, &T::ID, storage::Value(id), record);
    });
}

// Writes the row read, or, where the declaration says so, its missing-row
// message.
template <storage::StoredRecord T>
void writeRow(const Declaration<T>& declaration, http::Response& response, storage::Status found,
              const T& record) {
    if (!found && declaration.byId.read == ById::Read::byKey) {
        writeFailure(response, declaration.failures, 404, declaration.byId.missing);
        return;
    }
    if (declaration.added) {
        std::string text;
        const storage::Status status = appendWithAdded<T>(text, declaration.added, std::span(&record, 1));
        if (answeredUnavailable(status, response)) return;
        if (!status) {
            writeFailure(response, declaration.failures, 500, "the database refused to read the row");
            return;
        }
        // The one record of the array.
        response.write(std::string_view(text).substr(1, text.size() - 2));
        response.write("\n");
        return;
    }
    if (response.body.empty()) {
        response.body = json::recordText(record);
    } else {
        response.write(json::recordText(record));
    }
}

// The by-id handler alone: the row of `id`, with no bound and no look at the
// method (the route has done both).
template <storage::StoredRecord T>
void one(const Declaration<T>& declaration, http::Response& response, std::int64_t id) {
    T record{};
    const storage::Status found = readRow(declaration, database(), id, record);
    if (answeredUnavailable(found, response)) return;
    writeRow(declaration, response, found, record);
}

// The identifier part of a route: parse, bound check, and for "GET" the
// record; other methods answer the declared refusal.
template <storage::StoredRecord T>
void byId(const Declaration<T>& declaration, const http::Request& request, http::Response& response,
          std::string_view remainder) {
    storage::Database& db = database();
    T record{};
    if (declaration.byId.read == ById::Read::keyAsText) {
        const storage::Status status =
            storage::readFirstWhere(db, &T::ID, storage::Value(std::string(remainder)), record);
        if (answeredUnavailable(status, response)) return;
        response.write(json::recordText(record));
        return;
    }
    const Reports& reports = declaration.reports;
    std::int64_t id = 0;
    std::string error;
    if (!parseId(remainder, id, error)) {
        failWith(request, response, strconvError, error, reports.badId);
        if (declaration.failures == Failures::httpStatus) response.status = 400;
        return;
    }
    if (id < 0 && declaration.bound != Bound::none) {
        failWith(request, response, strconvError, "<nil>", reports.outOfBounds);
        return;
    }
    const bool refused = request.method != "GET" && declaration.methods.refusal != Refusal::never;
    // Without a count to pass, a refusal needs no row, nor the database.
    if (refused && declaration.bound != Bound::countPlusOne) {
        refuse(declaration.methods, response, declaration.failures);
        return;
    }
    const storage::Status found = readRow(declaration, db, id, record);
    if (answeredUnavailable(found, response)) return;
    if (!found && declaration.bound == Bound::countPlusOne) {
        // Only an identifier without a row needs the count.
        std::size_t count = 0;
        storage::Status counted;
        if (declaration.list) {
            counted = declaration.list->reload(db, count);
        } else {
            std::vector<T> rows;
            counted = storage::readAll<T>(db, rows);
            count = rows.size();
        }
        if (answeredUnavailable(counted, response)) return;
        if (static_cast<std::uint64_t>(id) > count + 1) {
            failWith(request, response, strconvError, "<nil>", reports.outOfBounds);
            return;
        }
    }
    if (refused) {
        refuse(declaration.methods, response, declaration.failures);
        return;
    }
    writeRow(declaration, response, found, record);
}

// Everything a route does after its log line and content type: create and
// update dispatched on the method before the path is looked at, then the
// list for an empty remainder, the declared query, or the identifier part.
template <storage::StoredRecord T>
void serve(const Declaration<T>& declaration, const http::Request& request, http::Response& response) {
    const std::string& method = request.method;
    if (!declaration.messages.updated.empty() && (method == "UPDATE" || method == "PATCH")) {
        update(declaration, request, response);
        return;
    }
    if (!declaration.messages.created.empty() && method == "POST") {
        create(declaration, request, response);
        return;
    }
    const std::string remainder = replacePath(request.path, declaration.prefix);
    if (!declaration.messages.deleted.empty() && method == "DELETE" && !remainder.empty()) {
        remove(declaration, request, response, remainder);
        return;
    }
    const Methods& methods = declaration.methods;
    const bool get = method == "GET";
    if (!get && methods.refusal == Refusal::everywhere) {
        refuse(methods, response, declaration.failures);
        return;
    }
    if (remainder.empty() && (get || methods.barePrefix == BarePrefix::lists)) {
        list(declaration, request, response);
        return;
    }
    if (declaration.query.answer && remainder.find(declaration.query.marker) != std::string::npos) {
        declaration.query.answer(request, response, remainder);
        return;
    }
    if (!get && methods.refusal == Refusal::atOnce) {
        refuse(methods, response, declaration.failures);
        return;
    }
    byId(declaration, request, response, remainder);
}

// The route handler of a declared resource.
template <storage::StoredRecord T>
http::Handler handler(Declaration<T> declaration) {
    return jsonRoute([declaration = std::move(declaration)](const http::Request& request,
                                                            http::Response& response, std::string_view) {
        serve(declaration, request, response);
    });
}

// The route of a declared resource, its prefix the pattern: on a fiber, a
// read of the bare prefix answers the whole table.
template <storage::StoredRecord T>
http::Route route(Declaration<T> declaration) {
    std::string pattern(declaration.prefix);
    const http::Writes writes = declaration.writes;
    // A resource that answers like a modern API answers HEAD as GET.
    const http::Head head = declaration.failures == Failures::httpStatus ? http::Head::asGet : http::Head::asSent;
    return {.pattern = std::move(pattern),
            .handler = handler(std::move(declaration)),
            .runs = http::Runs::onFiber,
            .writes = writes,
            .reads = http::Reads::wholeTable,
            .head = head};
}

// The route of a lookup at `pattern` (a handler of jsonRoute): read-only, on
// a fiber; `head` says how its handler sees a HEAD.
http::Route lookup(std::string pattern, http::Handler handler, http::Head head = http::Head::asSent);

// The rows of T whose `field` equals the key that `rules` find, answered as
// `rules` say.
template <storage::StoredRecord T, class M>
Query::Answer byField(M T::*field, LookupRules rules, std::type_identity_t<AddedFields<T>> added = {}) {
    using Rules = LookupRules;
    return [field, rules = std::move(rules), added = std::move(added)](
               const http::Request& request, http::Response& response, std::string_view remainder) {
        if (rules.onlyGet && request.method != "GET") {
            if (rules.failures == Failures::httpStatus) writeFailure(response, rules.failures, 405, notSupported);
            return;
        }
        const std::string keyText =
            replacePath(rules.from == Rules::From::path ? std::string_view(request.path) : remainder, rules.strip);
        storage::Value key;
        switch (rules.key) {
            case Rules::Key::nonNegativeInteger: {
                std::int64_t number = 0;
                std::string error;
                if (!parseId(keyText, number, error) || number < 0) {
                    writeFailure(response, rules.failures, 400, strconvError);
                    return;
                }
                key = number;
                break;
            }
            case Rules::Key::text: key = keyText; break;
            case Rules::Key::named: {
                const auto named = std::find_if(rules.names.begin(), rules.names.end(),
                                                [&](const Rules::Name& name) { return name.text == keyText; });
                if (named == rules.names.end()) {
                    writeError(response, rules.unknownName);
                    return;
                }
                key = named->value;
                break;
            }
        }
        storage::Database& db = database();
        if (rules.shape == Rules::Shape::firstOrZero) {
            T record{};
            const storage::Status status = storage::readFirstWhere(db, field, key, record);
            if (answeredUnavailable(status, response)) return;
            response.write(json::recordText(record));
            return;
        }
        std::vector<T> rows;
        const storage::Status status = storage::readWhere(db, field, key, rows);
        if (answeredUnavailable(status, response)) return;
        if (rows.empty() && rules.shape == Rules::Shape::arrayOrNull) {
            response.write(json::nullText);
            return;
        }
        if (added) {
            std::string text;
            const storage::Status shown = appendWithAdded<T>(text, added, rows);
            if (answeredUnavailable(shown, response)) return;
            response.write(shown ? text + "\n" : "[]\n");
            return;
        }
        response.write(json::listText(rows));
    };
}

// The route of a lookup by `field` at `pattern`, whose key is the path with
// the pattern removed unless `rules` strip something else.
template <storage::StoredRecord T, class M>
http::Route lookup(std::string pattern, M T::*field, LookupRules rules = {},
                   std::type_identity_t<AddedFields<T>> added = {}) {
    if (rules.strip.empty()) rules.strip = pattern;
    const http::Head head = rules.failures == Failures::httpStatus ? http::Head::asGet : http::Head::asSent;
    return lookup(std::move(pattern), jsonRoute(byField(field, std::move(rules), std::move(added))), head);
}

}  // namespace resource
}  // namespace api
