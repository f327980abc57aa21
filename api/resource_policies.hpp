#pragma once

// The named policies of the resource handler pattern and the declaration
// they make up (resource.hpp turns a declaration into its handler): where a
// resource departs from the plain pattern, it says so here by name.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "http/mux.hpp"
#include "storage/operations.hpp"

namespace api::resource {

inline constexpr std::string_view notSupported = "This method is not supported";
inline constexpr std::string_view notGet = "It is not GET method";
inline constexpr std::string_view strconvError = "strconv error";

// ---- Policies -------------------------------------------------------------

// Every request that reaches a route is logged once (showAPIRequest); some
// resources log some requests a second time.
enum class Logging {
    once,
    listTwice,    // the list is logged again: the plain pattern
    writesTwice,  // creates and updates are logged again
};

// How a failure is made known beside its error envelope.
enum class Report {
    silent,
    consoleAfter,     // envelope, then the text as a plain console line
    showErrorBefore,  // showError (console and error log), then the envelope
    showErrorAfter,   // envelope, then showError
};

struct Reports {
    Report unreadableCreate = Report::consoleAfter;     // the reader's text
    Report unreadableUpdate = Report::showErrorBefore;  // the reader's text
    Report badId = Report::consoleAfter;                // the parser's text
    Report outOfBounds = Report::consoleAfter;          // the text "<nil>"
};
inline constexpr Reports patternReports{};
inline constexpr Reports nothingReported{Report::silent, Report::silent, Report::silent, Report::silent};
// A bad identifier goes to the error log before its envelope.
inline constexpr Reports badIdLogged{.badId = Report::showErrorBefore};

// Which identifiers pass before the row is read.
enum class Bound {
    // Below 0 fails. An identifier with a row is served; one without a row
    // passes only up to the table's row count plus 1.
    countPlusOne,
    negativeOnly,  // only below 0 fails
    none,          // every identifier is read
};

// Where a method other than "GET" is turned away (the create and update
// methods a resource dispatches never get this far).
enum class Refusal {
    afterChecks,  // on an identifier, once it has parsed and passed the bound
    atOnce,       // on an identifier, before it is parsed
    everywhere,   // on every path, the bare prefix included
    never,        // every method is served like "GET"
};

// What the bare prefix does with a method other than "GET".
enum class BarePrefix {
    lists,       // answers the list (an empty body)
    isAnIdentifier,  // goes on to the identifier part, where the empty text fails to parse
};

struct Methods {
    Refusal refusal = Refusal::afterChecks;
    std::string_view message = notSupported;  // the error envelope; empty: an empty body
    BarePrefix barePrefix = BarePrefix::lists;
};
inline constexpr Methods refusedAfterChecks{};
inline constexpr Methods notGetAfterChecks{
    .refusal = Refusal::afterChecks, .message = notGet, .barePrefix = BarePrefix::isAnIdentifier};
inline constexpr Methods notSupportedAtOnce{.refusal = Refusal::atOnce, .message = notSupported};
inline constexpr Methods notGetAtOnce{.refusal = Refusal::atOnce, .message = notGet};
inline constexpr Methods notGetEverywhere{.refusal = Refusal::everywhere, .message = notGet};
inline constexpr Methods emptyForOtherMethods{.refusal = Refusal::atOnce, .message = {}};
inline constexpr Methods everyMethodServed{.refusal = Refusal::never, .message = {}};

// How the row of an identifier is read.
struct ById {
    enum class Read {
        firstWhereId,  // read first where "id = ?"; a missing row gives the zero record
        byKey,         // read by key; a missing row answers `missing`
        keyAsText,     // the remainder, unparsed, bound as text to "id = ?"
    };
    Read read = Read::firstWhereId;
    std::string_view missing = {};
};
inline constexpr ById zeroRecordWhenMissing{};
inline constexpr ById textKey{ById::Read::keyAsText};
constexpr ById missingAnswers(std::string_view message) { return {ById::Read::byKey, message}; }

// A resource creates when it has a `created` message ("POST", path unseen),
// updates when it has an `updated` one ("UPDATE" and "PATCH", path unseen)
// and deletes when it has a `deleted` one ("DELETE" of an identifier).
struct Messages {
    std::string_view createFailed = {};  // body unreadable, or insert refused
    std::string_view created = {};
    std::string_view updateFailed = {};  // body unreadable, no ID, or update refused
    std::string_view updated = {};       // also when no row has the ID (see UpdateOf)
    std::string_view deleteFailed = {};  // delete refused
    std::string_view deleted = {};
};

// How a failure is answered besides its envelope.
enum class Failures {
    alwaysOk,    // the pattern: status 200, whatever the answer says
    httpStatus,  // an unreadable body or identifier 400, a missing row 404, a
                 // method turned away 405, a refused check 422, a refused write 500
};

// What a successful write answers: its message, or its message and the
// row's ID ({"Result":"…","ID":n}).
enum class Results { message, messageAndId };

// What an update sets: the non-zero fields of the body (the pattern), or
// every field, zeros included.
enum class UpdateSets { nonZeroFields, everyField };

// A field of a record to be written that fails a resource's check, and why.
struct FieldError {
    std::string message;
    std::string field;  // the field's JSON key
    std::string code = {};  // what kind of failure, for a page to word: "duplicate", "blank"
};

// Checks a record before it is written: the first field that fails, or
// none. A database out of reach sets `status` (the answer is then 503).
template <class T>
using Check = std::function<std::optional<FieldError>(storage::Database&, const T&, storage::Status& status)>;

// Fields that answers add to each record after its stored ones: for the
// rows of one answer, the text of each row's added members
// (",\"Key\":value..."), reading what they need once. A failure fails
// the answer.
template <class T>
using AddedFields =
    std::function<storage::Status(storage::Database&, std::span<const T> rows, std::vector<std::string>& added)>;

enum class AfterCreate {
    nothing,
    printRecord,  // the stored record as {v1 v2 ...} on the console
};

enum class UpdateOf {
    anyId,        // a missing row answers `updated` all the same
    existingRow,  // a missing row answers `updateFailed` and nothing is sent
};

// A query inside a route: a remainder that holds `marker` anywhere is
// answered by `answer` (given the remainder) instead of the identifier part.
struct Query {
    using Answer = std::function<void(const http::Request&, http::Response&, std::string_view remainder)>;
    std::string_view marker = {};
    Answer answer = {};
};

// A package-level list that a route reloads for its bound check. The lock
// is held from the reload until the count is taken, so each request counts
// its own read.
template <storage::StoredRecord T>
class SharedList {
public:
    // Replaces the content with a fresh read of the table and gives its size.
    storage::Status reload(storage::Database& db, std::size_t& count) {
        std::vector<T> fresh;
        const storage::Status status = storage::readAll<T>(db, fresh);
        std::lock_guard lock(mutex_);
        items_ = std::move(fresh);
        count = items_.size();
        return status;
    }
    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

// One resource as its differences from the pattern. The defaults are the
// pattern itself: the attestation resource, less its messages.
template <storage::StoredRecord T>
struct Declaration {
    std::string_view prefix = {};  // "/api/attestation/"
    Messages messages = {};
    Logging logging = Logging::listTwice;
    Methods methods = refusedAfterChecks;
    Bound bound = Bound::countPlusOne;
    SharedList<T>* list = nullptr;  // refreshed by the count read, when the resource has one
    ById byId = zeroRecordWhenMissing;
    Reports reports = patternReports;
    AfterCreate afterCreate = AfterCreate::nothing;
    UpdateOf updateOf = UpdateOf::anyId;
    Query query = {};
    // Whether methods other than GET and HEAD may change rows, and so need a
    // token where writes are protected.
    http::Writes writes = http::Writes::mayWrite;
    Failures failures = Failures::alwaysOk;
    Results results = Results::message;
    UpdateSets updateSets = UpdateSets::nonZeroFields;
    Check<T> check = {};      // none: every readable record is written
    AddedFields<T> added = {};  // none: records are answered as stored
};

// ---- Lookups by one field --------------------------------------------------

// Where a lookup takes its key from, and what it answers.
struct LookupRules {
    enum class From { path, remainder };
    enum class Key {
        nonNegativeInteger,  // else the error envelope "strconv error", nothing printed
        text,                // the text as it is
        named,               // one of `names`, else `unknownName` in the error envelope
    };
    enum class Shape {
        arrayOrNull,   // the rows, or null when none
        arrayOrEmpty,  // the rows, or []
        firstOrZero,   // the first row, or the zero record
    };
    struct Name {
        std::string_view text;
        storage::Value value;
    };

    From from = From::path;
    std::string strip = {};  // its first occurrence is removed to leave the key
    Key key = Key::nonNegativeInteger;
    Shape shape = Shape::arrayOrNull;
    bool onlyGet = true;  // other methods get an empty body
    Failures failures = Failures::alwaysOk;  // httpStatus: a bad key 400, another method 405
    std::vector<Name> names = {};
    std::string_view unknownName = {};
};

}  // namespace api::resource
