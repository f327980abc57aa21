/*
 * Deletes a teacher, group, classroom or subject once counting shows that no row of the tables
 * listed for its kind refers to it. The runtime kind picks both a record type, which gives the row
 * to lock and delete, and a list of referring columns. Tables that may be absent are looked up
 * first; then one transaction locks the row, counts the references and either deletes or leaves
 * everything as it was. A missing or still referenced record is a normal outcome with an ok
 * status, while a database error is reported with the step it happened at.
 */
#include "college/record_deletes.hpp"

#include "college/timetable_records.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"

#include <array>
#include <charconv>
#include <span>
#include <utility>

namespace college {
namespace {

using Kind = DeleteOutcome::Kind;

// The one table for both directions of the name lookup, so a kind added here is known to both.
// Names match exactly: "Teacher" finds nothing.
constexpr std::array<std::pair<std::string_view, RecordKind>, 4> KINDS = {{
    {"teacher", RecordKind::teacher},
    {"group", RecordKind::group},
    {"classroom", RecordKind::classroom},
    {"subject", RecordKind::subject},
}};

// A column of another table that holds the record's ID. `own` marks the
// tables of our own, which the database may lack.
struct Referrer {
    std::string_view table;
    std::string column;
    std::string_view what;
    // When set, deleteOf asks whether the table exists before counting in it; the other tables are
    // taken to be there.
    bool own = false;
};

// Takes table and column from one member pointer, so the two cannot name different records.
template <storage::StoredRecord T, class M>
Referrer referrer(M T::*field, std::string_view what, bool own = false) {
    return {T::table, storage::columnOf(field), what, own};
}

// What may refer to a record of each kind, in the order the answer lists it.
const std::vector<Referrer>& referrersOf(RecordKind kind) {
    using namespace api;
    // Built on the first call and kept for the life of the program, which lets deleteOf hold
    // pointers to the entries.
    static const std::vector<Referrer> teacher = {
        referrer(&Subjectofgroup::IDTeacher, "teaching load lines"),
        referrer(&Group::IDTeacher, "groups the teacher is curator of"),
        referrer(&TimetableSlot::IDTeacher, "lessons of the approved timetable", true),
        referrer(&Unavailableperiod::IDTeacher, "unavailable periods", true),
    };
    static const std::vector<Referrer> group = {
        referrer(&Subjectofgroup::IDGroup, "teaching load lines"),
        referrer(&Scheduleofgroup::IDGroup, "lessons of the approved timetable"),
    };
    static const std::vector<Referrer> classroom = {
        referrer(&Teacher::IDClassroom, "teachers whose own room it is"),
        referrer(&Scheduleofgroup::IDClassroom, "lessons of the approved timetable"),
    };
    static const std::vector<Referrer> subject = {
        referrer(&Subjectofgroup::IDSubject, "teaching load lines"),
        referrer(&Subjectofplan::IDSubject, "study plan lines"),
        referrer(&Scheduleofgroup::IDSubject, "lessons of the approved timetable"),
    };
    switch (kind) {
        case RecordKind::teacher: return teacher;
        case RecordKind::group: return group;
        case RecordKind::classroom: return classroom;
        case RecordKind::subject: break;
    }
    // Subject also serves as the fall-through, so a new kind needs its own case here and in
    // deleteRecord, or it would be checked and deleted as a subject.
    return subject;
}

DeleteOutcome outcome(Kind kind) {
    DeleteOutcome out;
    out.kind = kind;
    return out;
}

DeleteOutcome failed(storage::Status status, std::string what) {
    DeleteOutcome out = outcome(Kind::failed);
    out.status = status;
    out.what = std::move(what);
    return out;
}

// Rows that `referrer` holds for `id`, counted on the transaction.
storage::Status countReferences(storage::Transaction& tx, const Referrer& referrer, std::uint64_t id,
                                std::uint64_t& count) {
    // Identifiers cannot be bound as parameters, so they are quoted into the text; only the ID is
    // bound.
    const std::string sql = "SELECT COUNT(*) FROM " + storage::quoteIdentifier(referrer.table) + " WHERE " +
                            storage::quoteIdentifier(referrer.column) + " = ?";
    const storage::Value key(id);
    count = 0;
    return tx.query(sql, std::span(&key, 1), [&](const storage::ResultRow& row) {
        const std::optional<std::string>& cell = row.cells.at(0);
        // A cell that is null or does not start with a number leaves the count at 0.
        if (cell) std::from_chars(cell->data(), cell->data() + cell->size(), count);
    });
}

// What a group leaves behind once it has no lesson: day headers without
// slots, and the count of its timetable's writes.
storage::Status removeGroupLeftovers(storage::Transaction& tx, std::uint64_t id, bool versions) {
    // Day headers are not among a group's referrers, so they never block its deletion and have to
    // be removed here. The caller must already have found no lessons, or slots would lose their
    // headers.
    static const std::string headers = "DELETE FROM " + storage::quoteIdentifier(api::Schedule::table) + " WHERE " +
                                       storage::quoteIdentifier(storage::columnOf(&api::Schedule::IDGroup)) + " = ?";
    static const std::string version =
        "DELETE FROM " + storage::quoteIdentifier(TimetableVersion::table) + " WHERE " +
        storage::quoteIdentifier(storage::columnOf(&TimetableVersion::IDGroup)) + " = ?";
    const storage::Value key(id);
    if (const storage::Status removed = tx.execute(headers, std::span(&key, 1)); !removed) return removed;
    // Without the version table the second delete would fail and undo the whole transaction.
    if (!versions) return storage::Status(storage::Status::ok);
    return tx.execute(version, std::span(&key, 1));
}

template <storage::StoredRecord T>
DeleteOutcome deleteOf(storage::Database& db, RecordKind kind, std::uint64_t id) {
    // Settled before the transaction: counting in an absent table would be an error, and a rerun
    // can use the same list.
    std::vector<const Referrer*> present;
    for (const Referrer& referrer : referrersOf(kind)) {
        bool exists = true;
        if (referrer.own) {
            const storage::Status asked = storage::tableExists(db, referrer.table, exists);
            if (!asked) return failed(asked, "cannot ask the database for its tables");
        }
        if (exists) present.push_back(&referrer);
    }
    bool versions = false;
    if (kind == RecordKind::group) {
        const storage::Status asked = storage::tableExists(db, TimetableVersion::table, versions);
        if (!asked) return failed(asked, "cannot ask the database for its tables");
    }

    DeleteOutcome out;
    std::string step;
    const storage::Status status = db.transaction("delete a record", [&](storage::Transaction& tx) {
        // Run again from the start when the cluster asks for it.
        out = outcome(Kind::deleted);
        step = "cannot read the record";
        T record;
        // The lock comes before the counting, so two deletions of the same record take turns and
        // the later one finds no row.
        const storage::Status locked = storage::lockFirstWhere(tx, &T::ID, storage::Value(id), record);
        if (locked.kind() == storage::Status::noRow) {
            out.kind = Kind::missing;
            // Returning noRow itself would turn a missing record into a failure after the
            // transaction.
            return storage::Status(storage::Status::ok);
        }
        if (!locked) return locked;
        step = "cannot count what refers to the record";
        // Goes through every table instead of stopping at the first hit, so the answer is
        // complete: a group with 3 load lines and 20 lessons gives two entries, counts 3 and 20,
        // and stays.
        for (const Referrer* referrer : present) {
            std::uint64_t count = 0;
            if (const storage::Status counted = countReferences(tx, *referrer, id, count); !counted) return counted;
            if (count > 0) {
                out.references.push_back({std::string(referrer->table), referrer->column, count,
                                          std::string(referrer->what)});
            }
        }
        if (!out.references.empty()) {
            out.kind = Kind::referenced;
            return storage::Status(storage::Status::ok);
        }
        step = "the record could not be deleted";
        if (const storage::Status removed = storage::removeByKey<T>(tx, id); !removed) return removed;
        // Runs in the same transaction, so a failure here also brings the group's row back.
        if (kind == RecordKind::group) return removeGroupLeftovers(tx, id, versions);
        return storage::Status(storage::Status::ok);
    });
    // The step was last set inside the transaction body, so it names the point that was reached.
    if (!status) return failed(status, step);
    return out;
}

}  // namespace

std::optional<RecordKind> recordKindNamed(std::string_view name) {
    for (const auto& [text, kind] : KINDS) {
        if (text == name) return kind;
    }
    return std::nullopt;
}

// Gives an empty view for a value that is not in the table.
std::string_view recordKindName(RecordKind kind) {
    for (const auto& [text, named] : KINDS) {
        if (named == kind) return text;
    }
    return {};
}

// Turns the runtime kind into the record type deleteOf needs. Type and kind must agree in each
// case, since the type decides which row is deleted and the kind which references are checked.
DeleteOutcome deleteRecord(storage::Database& db, RecordKind kind, std::uint64_t id) {
    switch (kind) {
        case RecordKind::teacher: return deleteOf<api::Teacher>(db, kind, id);
        case RecordKind::group: return deleteOf<api::Group>(db, kind, id);
        case RecordKind::classroom: return deleteOf<api::Classroom>(db, kind, id);
        case RecordKind::subject: break;
    }
    return deleteOf<api::Subject>(db, kind, id);
}

}  // namespace college
