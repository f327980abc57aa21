/*
 * Reads and replaces the rows that mark a teacher as unavailable. Both entry points first run the
 * same check for the table and the teacher, and return its outcome if it gives one. A storage
 * failure becomes an outcome with the status and the step that failed, so callers look at the kind
 * before using the periods.
 */
#include "college/unavailable_periods.hpp"

#include "model/records.hpp"
#include "storage/operations.hpp"

#include <span>

namespace college {
namespace {

using Kind = PeriodsOutcome::Kind;

PeriodsOutcome outcome(Kind kind) {
    PeriodsOutcome out;
    out.kind = kind;
    return out;
}

PeriodsOutcome failed(storage::Status status, std::string what) {
    PeriodsOutcome out = outcome(Kind::failed);
    out.status = status;
    out.what = std::move(what);
    return out;
}

// Whether the table and the teacher are there; the outcome that ends the
// use case when they are not.
std::optional<PeriodsOutcome> missing(storage::Database& db, std::uint64_t teacher) {
    // The table is asked for before the teacher, so without it the outcome is noTable even for an
    // unknown ID.
    bool exists = false;
    const storage::Status asked = storage::tableExists<api::Unavailableperiod>(db, exists);
    if (!asked) return failed(asked, "cannot ask the database for its tables");
    if (!exists) return outcome(Kind::noTable);
    api::Teacher row;
    const storage::Status found = storage::readByKey(db, static_cast<std::int64_t>(teacher), row);
    // An absent row is told apart before the general test, which would report it as a database
    // failure.
    if (found.kind() == storage::Status::noRow) return outcome(Kind::noTeacher);
    if (!found) return failed(found, "cannot read the teacher");
    return std::nullopt;
}

}  // namespace

PeriodsOutcome teacherPeriods(storage::Database& db, std::uint64_t teacher) {
    if (auto ended = missing(db, teacher)) return std::move(*ended);
    std::vector<api::Unavailableperiod> rows;
    const storage::Status status =
        storage::readWhere(db, &api::Unavailableperiod::IDTeacher, storage::Value(teacher), rows);
    if (!status) return failed(status, "cannot read the unavailable periods");
    PeriodsOutcome out = outcome(Kind::done);
    for (const api::Unavailableperiod& row : rows) {
        // A row whose weekday text names no day is skipped, and the set folds repeated rows: two
        // for Monday, period 3 give one pair.
        if (const auto day = schedule::weekdayNamed(row.Weekday)) out.periods.emplace(*day, row.Period);
    }
    return out;
}

PeriodsOutcome replaceTeacherPeriods(storage::Database& db, std::uint64_t teacher, const std::set<DayPeriod>& periods) {
    if (auto ended = missing(db, teacher)) return std::move(*ended);
    using Row = api::Unavailableperiod;
    // The statements are built once, on the first call; only table and column names go into the
    // text, while values are bound to the placeholders.
    static const std::string table = storage::quoteIdentifier(Row::table);
    static const std::string removeAll =
        "DELETE FROM " + table + " WHERE " + storage::quoteIdentifier(storage::columnOf(&Row::IDTeacher)) + " = ?";
    static const std::string insertOne = "INSERT INTO " + table + " (" +
                                         storage::quoteIdentifier(storage::columnOf(&Row::IDTeacher)) + ", " +
                                         storage::quoteIdentifier(storage::columnOf(&Row::Weekday)) + ", " +
                                         storage::quoteIdentifier(storage::columnOf(&Row::Period)) +
                                         ") VALUES (?, ?, ?)";
    // Old rows go first, then one insert per pair; the first failing step returns its status and
    // ends the work. An empty set only deletes, leaving the teacher without unavailable periods.
    const storage::Status status = db.transaction("replace unavailable periods", [&](storage::Transaction& tx) {
        const storage::Value id(teacher);
        if (const storage::Status removed = tx.execute(removeAll, std::span(&id, 1)); !removed) return removed;
        for (const auto& [day, period] : periods) {
            // The order must match the column list of the insert: teacher, weekday, period.
            const storage::Value row[] = {teacher, std::string(schedule::weekdayName(day)), period};
            if (const storage::Status added = tx.execute(insertOne, row); !added) return added;
        }
        return storage::Status(storage::Status::ok);
    });
    if (!status) return failed(status, "the unavailable periods could not be saved");
    PeriodsOutcome out = outcome(Kind::done);
    // The result repeats the given set; the table is not read back.
    out.periods = periods;
    return out;
}

}  // namespace college
