#pragma once

// What became of a use case of the timetable by date (the terms, the
// absences, the changes of a date): one outcome type that the routes turn
// into HTTP in one place.

#include "college/contention.hpp"
#include "college/date_records.hpp"
#include "storage/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace college {

struct DateOutcome {
    enum class Kind {
        done,           // read or written; `id` and `version` where they apply
        checked,        // a check only: it could be made, with `warnings`
        badInput,       // 400: `message`, `field` names the key; nothing written
        unprocessable,  // 422: a well-formed request the college refuses (`field`)
        notFound,       // 404: `message` names what is missing
        conflict,       // 409: `conflict` says what happened, `conflicts` the lessons it meets, `version` the date's
        failed,         // 503 when `status` is unreachable, else 500 (a missing table named by the route)
    };
    Kind kind = Kind::done;
    std::string message;
    std::string field;
    Conflict conflict = Conflict::collision;
    std::vector<DatedLesson> conflicts;
    std::vector<std::string> warnings;
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    storage::Status status;

    static DateOutcome done() { return {}; }
    static DateOutcome bad(std::string field, std::string message) {
        DateOutcome out;
        out.kind = Kind::badInput;
        out.field = std::move(field);
        out.message = std::move(message);
        return out;
    }
    static DateOutcome refused(std::string field, std::string message) {
        DateOutcome out = bad(std::move(field), std::move(message));
        out.kind = Kind::unprocessable;
        return out;
    }
    static DateOutcome missing(std::string message) {
        DateOutcome out;
        out.kind = Kind::notFound;
        out.message = std::move(message);
        return out;
    }
    static DateOutcome failure(storage::Status status) {
        DateOutcome out;
        out.kind = Kind::failed;
        out.status = status;
        return out;
    }
    bool ok() const { return kind == Kind::done || kind == Kind::checked; }
};

// The first table of DATE_TABLES, or of the stored timetable's own, that
// the database lacks; none when all are there (or the question fails).
std::optional<std::string> missingDateTable(storage::Database& db);

}  // namespace college
