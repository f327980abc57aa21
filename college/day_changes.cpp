// A change in four steps, each attempt afresh: read the calendar, the
// college and the date's lessons with its changes, make the change's plan
// (bad input stops here), hold it to the rules on that date, and write it
// in one transaction that locks the date's version row first. Changes of
// one date thus follow one another; a change that met another's key (the
// same lesson, teacher or room at once) is tried again from the reading,
// where the plan then names the change that won.

#include "college/day_changes.hpp"

#include "college/dated_lessons.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace college {

namespace {

using storage::Status;
using Kind = DateOutcome::Kind;

std::string column(auto field) { return storage::quoteIdentifier(storage::columnOf(field)); }

// The SQL of the date's version row, put together once; each statement takes the day as its only
// parameter.
struct Statements {
    std::string ensureVersion;  // day
    std::string lockVersion;    // day
    std::string bumpVersion;    // day

    Statements() {
        const std::string table = storage::tableOf<DayVersion>();
        const std::string day = column(&DayVersion::Day);
        const std::string version = column(&DayVersion::Version);
        // Setting the version to itself leaves an existing row's number alone. The statement only
        // makes sure that a row exists, so that the locking read after it has one to lock even for
        // a date's first change.
        ensureVersion = "INSERT INTO " + table + " (" + day + ", " + version + ") VALUES (?, 0) ON DUPLICATE KEY UPDATE " +
                        version + " = " + version;
        lockVersion = "SELECT * FROM " + table + " WHERE " + day + " = ? FOR UPDATE";
        bumpVersion = "UPDATE " + table + " SET " + version + " = " + version + " + 1 WHERE " + day + " = ?";
    }
};

const Statements& statements() {
    // Built on the first call and shared afterwards; the language makes this initialisation happen
    // once even with several threads.
    static const Statements made;
    return made;
}

// Locks the date's version row (made at 0 when missing) and tells whether
// it still is `expected`; `now` is what it is.
Status lockDay(storage::Transaction& tx, const std::string& day, std::uint64_t& now) {
    const storage::Value key(day);
    if (const Status status = tx.execute(statements().ensureVersion, std::span(&key, 1)); !status) return status;
    std::vector<DayVersion> rows;
    // FOR UPDATE holds the row until the transaction ends, so a second writer of the same date
    // waits here and then reads the number the first one left.
    if (const Status status = storage::readQuery(tx, statements().lockVersion, std::span(&key, 1), rows); !status) {
        return status;
    }
    // The number is only handed back; comparing it with the version the client named is the
    // caller's part.
    now = rows.empty() ? 0 : rows.front().Version;
    return Status::ok;
}

Status bumpDay(storage::Transaction& tx, const std::string& day) {
    const storage::Value key(day);
    // Must run in the transaction that called lockDay: only while the row is locked is the stored
    // result sure to be the `now + 1` that the callers report.
    return tx.execute(statements().bumpVersion, std::span(&key, 1));
}

// Carries the version found, so that the answer tells the client what the date is at now.
DateOutcome staleVersion(std::uint64_t version) {
    DateOutcome out;
    out.kind = Kind::conflict;
    out.conflict = Conflict::version;
    out.message = "the changes of the date were changed meanwhile";
    out.version = version;
    return out;
}

DateOutcome collision(std::string message, std::vector<DatedLesson> lessons, std::uint64_t version) {
    DateOutcome out;
    out.kind = Kind::conflict;
    out.conflict = Conflict::collision;
    out.message = std::move(message);
    out.conflicts = std::move(lessons);
    out.version = version;
    return out;
}

// The answer when each attempt has lost to another writer. It leaves `version` at 0, since no
// single reading of the date stands behind it.
DateOutcome busy() {
    DateOutcome out;
    out.kind = Kind::conflict;
    out.conflict = Conflict::busy;
    out.message = "the changes of the date kept being changed by other writers meanwhile; try again";
    return out;
}

// The rules by which a group, teacher or room is already occupied. DayCheck reports a room missing
// on the date under roomBusy, so that counts as well.
bool placeTaking(schedule::Rule rule) {
    return rule == schedule::Rule::groupBusy || rule == schedule::Rule::teacherBusy || rule == schedule::Rule::roomBusy;
}

// The findings the change may not bring (all hard ones, or with
// `placesOnly` those of a place held) as a refusal naming the lessons;
// none when it may be made, its other findings in `warnings`.
std::optional<DateOutcome> refusal(const schedule::ChangeCheck& result, const DatedDay& day, bool placesOnly,
                                   std::vector<std::string>& warnings) {
    // The caller's list is extended, not replaced. When a refusal follows, the returned outcome is
    // a new one and does not carry these warnings.
    for (const schedule::Finding& f : result.warnings) warnings.push_back(f.message);
    std::string message;
    std::set<std::uint64_t> colliding;
    for (const schedule::Finding& f : result.refused) {
        // When a lesson goes back to the pattern, other hard findings turn into warnings and no
        // longer block it.
        if (placesOnly && !placeTaking(f.rule)) {
            warnings.push_back(f.message);
            continue;
        }
        message += (message.empty() ? "" : "; ") + f.message;
        // A finding may name no lesson, as the one for a missing room does; the refusal then has
        // its message but an empty list.
        colliding.insert(f.with.begin(), f.with.end());
    }
    // The text doubles as the sign of a refusal, so a finding must carry a message to count as
    // one.
    if (message.empty()) return std::nullopt;
    std::vector<DatedLesson> lessons;
    // Walking the day instead of the id set gives the lessons in the day's period order, with
    // their changes as on the date.
    for (const DatedLesson& lesson : day.lessons) {
        if (colliding.contains(lesson.ID)) lessons.push_back(lesson);
    }
    return collision(message, std::move(lessons), day.version);
}

bool knownTeacher(const References& refs, std::uint64_t id) {
    return std::any_of(refs.college.teachers.begin(), refs.college.teachers.end(),
                       [&](const api::Teacher& t) { return t.ID == id; });
}

bool knownRoom(const References& refs, std::uint64_t id) {
    return std::any_of(refs.college.classrooms.begin(), refs.college.classrooms.end(),
                       [&](const api::Classroom& c) { return c.ID == id; });
}

// The row the change stores, from the request against the lesson as the
// pattern has it; or the outcome that ends it.
std::optional<DateOutcome> plan(const ChangeRequest& request, const DatedLesson& lesson, const References& refs,
                                const std::string& day, DayChange& row) {
    // The request is measured against the pattern, not against an earlier change; makeChange turns
    // away a lesson that already has one.
    const StoredLesson& pattern = lesson.pattern;
    // The row starts with the pattern's teacher, room and period, and each kind overwrites only
    // its own. A "room" request that also names a teacher thus keeps the pattern's teacher, and a
    // "cancel" stores all three unchanged.
    row = DayChange{0, day, pattern.ID, *request.Kind, pattern.IDTeacher, pattern.IDClassroom, pattern.Period,
                    request.IDAbsence, request.Note};
    if (row.Kind == "substitute") {
        // Id 0 means the key was not given, which is bad input (400); a given id that the college
        // does not have is a refusal (422). The room below is treated alike.
        if (request.IDTeacher == 0) return DateOutcome::bad("IDTeacher", "a substitute needs IDTeacher");
        if (!knownTeacher(refs, request.IDTeacher)) {
            return DateOutcome::refused("IDTeacher", "no teacher " + std::to_string(request.IDTeacher));
        }
        // Such a row would mark the lesson as changed while nothing differs from the pattern.
        if (request.IDTeacher == pattern.IDTeacher) {
            return DateOutcome::refused("IDTeacher", "the substitute is the lesson's own teacher");
        }
        row.IDTeacher = request.IDTeacher;
    } else if (row.Kind == "room") {
        if (request.IDClassroom == 0) return DateOutcome::bad("IDClassroom", "another room needs IDClassroom");
        if (!knownRoom(refs, request.IDClassroom)) {
            return DateOutcome::refused("IDClassroom", "no room " + std::to_string(request.IDClassroom));
        }
        if (request.IDClassroom == pattern.IDClassroom) {
            return DateOutcome::refused("IDClassroom", "the lesson is held in that room already");
        }
        row.IDClassroom = request.IDClassroom;
    } else if (row.Kind == "move") {
        // Period is optional rather than 0 when absent, because 0 is a real period.
        if (!request.Period) return DateOutcome::bad("Period", "a move needs Period");
        // The period needs a bell row for its times and must also lie within the periods the
        // schedule works with. With 8 bell rows, period 7 passes and period 8 does not.
        if (*request.Period >= refs.bells.size() || *request.Period >= schedule::NUM_TABLES) {
            return DateOutcome::bad("Period", "the bell schedule has no row for period " + std::to_string(*request.Period));
        }
        if (*request.Period == pattern.Period) return DateOutcome::refused("Period", "the lesson is at that period already");
        // A move may bring another room along. Without one the lesson keeps the pattern's room,
        // and naming that same room is accepted here.
        if (request.IDClassroom != 0 && !knownRoom(refs, request.IDClassroom)) {
            return DateOutcome::refused("IDClassroom", "no room " + std::to_string(request.IDClassroom));
        }
        row.Period = *request.Period;
        if (request.IDClassroom != 0) row.IDClassroom = request.IDClassroom;
    } else if (row.Kind != "cancel") {
        return DateOutcome::bad("Kind", "Kind must be substitute, room, move or cancel, not \"" + row.Kind + "\"");
    }
    return std::nullopt;
}

Placement placementOf(const DatedLesson& lesson, const DayChange& row) {
    // Group, subject, weekday and half come from the pattern, so a move changes the period within
    // the same day and never the day.
    Placement p = college::placementOf(lesson.pattern);
    p.teacher = row.IDTeacher;
    p.classroom = row.IDClassroom;
    p.period = row.Period;
    return p;
}

}  // namespace

DateOutcome makeChange(storage::Database& db, const ChangeRequest& request, bool checkOnly) {
    // A missing date and one that cannot be read end the same way. These first checks need no
    // database, so a malformed request costs no query.
    const std::optional<Date> date = request.Date ? dateNamed(*request.Date) : std::nullopt;
    if (!date) return DateOutcome::bad("Date", "Date must be a date YYYY-MM-DD");
    if (!request.IDSlot || *request.IDSlot == 0) return DateOutcome::bad("IDSlot", "IDSlot is missing");
    if (!request.Kind) return DateOutcome::bad("Kind", "Kind is missing");
    if (!request.Version) return DateOutcome::bad("Version", "Version is missing: the date's version, as GET /api/timetable/changes?date= answers it");
    // Written out again from the parsed date, so the stored day, the version row's key and the
    // messages use one form.
    const std::string day = dateName(*date);
    for (int attempt = 0; attempt < useCaseAttempts; ++attempt) {
        // The reader keeps patterns and references once read, so each attempt needs a new one to
        // see what the other writer stored.
        DatedReader reader(db);
        if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
        DatedDay dated;
        if (const Status status = reader.day(*date, dated); !status) return DateOutcome::failure(status);
        if (!dated.facts.teaching) {
            return DateOutcome::refused("Date", "no lessons are held on " + day +
                                                    (dated.facts.note.empty() ? "" : " (" + dated.facts.note + ")"));
        }
        // The day holds only lessons of its weekday and parity, so a slot of the other week's
        // parity is not found and is refused.
        const auto lesson = std::find_if(dated.lessons.begin(), dated.lessons.end(),
                                         [&](const DatedLesson& l) { return l.ID == *request.IDSlot; });
        if (lesson == dated.lessons.end()) {
            return DateOutcome::refused("IDSlot", "lesson " + std::to_string(*request.IDSlot) + " is not held on " + day);
        }
        DayChange row;
        // The plan comes before the version check: a faulty request gets its own answer even when
        // the version is out of date too.
        if (auto ended = plan(request, *lesson, reader.references(), day, row)) return std::move(*ended);
        // An early answer that spares the checks below. It does not settle the matter, since
        // another writer may still come before the lock; the transaction compares again.
        if (dated.version != *request.Version) return staleVersion(dated.version);
        // A lesson has one change a date. A second is not merged into it, even for another kind:
        // to give a moved lesson a substitute as well, the move must go first.
        if (lesson->Change) {
            return collision("lesson " + std::to_string(lesson->ID) + " already has a change on " + day +
                                 ": remove it first",
                             {*lesson}, dated.version);
        }
        std::vector<AbsenceRow> absences;
        if (const Status status = reader.absences(*date, *date, absences); !status) return DateOutcome::failure(status);
        // The list was read for this single date, so an id missing from it is either unknown or an
        // absence on other days.
        if (row.IDAbsence != 0 && std::none_of(absences.begin(), absences.end(),
                                               [&](const AbsenceRow& a) { return a.ID == row.IDAbsence; })) {
            return DateOutcome::refused("IDAbsence", "no absence " + std::to_string(row.IDAbsence) + " covers " + day);
        }
        const DayCheck check(reader.references(), dated, absences);
        DateOutcome out = DateOutcome::done();
        std::vector<Placement> placed;
        // A cancel places nothing; the check then only weighs what taking the lesson away does to
        // the day.
        if (row.Kind != "cancel") placed.push_back(placementOf(*lesson, row));
        // The lesson is removed and placed in one check, otherwise it would collide with its own
        // old place. With `false`, each hard finding refuses the change.
        if (auto refused = refusal(check.check({lesson->ID}, placed), dated, false, out.warnings)) {
            return std::move(*refused);
        }
        out.version = dated.version;
        // A check goes through the same reading and rules as a real change and stops just short of
        // writing.
        if (checkOnly) {
            out.kind = Kind::checked;
            return out;
        }
        bool moved = false;
        // The storage layer may run this function again after a rollback, so it must set anew
        // whatever an earlier run left behind: `moved`, `out.version` and the row's ID.
        const Status status = db.transaction("change a lesson of a date", [&](storage::Transaction& tx) {
            std::uint64_t now = 0;
            moved = false;
            if (const Status locked = lockDay(tx, day, now); !locked) return locked;
            // The rules were checked on a reading made before the lock. If two clients both read
            // version 4 and the first stores its change, the second gets the lock, finds 5 and
            // stops, because its check no longer describes the date.
            if (now != *request.Version) {
                moved = true;
                out.version = now;
                return Status(Status::refused);
            }
            // The insert gives the row its ID, which becomes the outcome's id; clearing it keeps a
            // key from a run that was rolled back out of the next insert.
            row.ID = 0;
            if (const Status written = storage::insert(tx, row); !written) return written;
            out.version = now + 1;
            // The change and the new version are committed together, so no reader finds one
            // without the other.
            return bumpDay(tx, day);
        });
        // Tested before the status, because a stale version also ends the transaction with a
        // status that is not ok and would otherwise pass for a database failure.
        if (moved) return staleVersion(out.version);
        if (status) {
            out.id = row.ID;
            return out;
        }
        // Only a loss to another writer leads to the next attempt; other failures end at once.
        if (!anotherWriterWon(status)) return DateOutcome::failure(status);
    }
    return busy();
}

DateOutcome removeChange(storage::Database& db, std::uint64_t id, std::optional<std::uint64_t> version) {
    if (!version) return DateOutcome::bad("Version", "version is missing: name it as ?version=N");
    for (int attempt = 0; attempt < useCaseAttempts; ++attempt) {
        DayChange change;
        // The key is signed while the id is not. A larger id is cut to the greatest signed value,
        // 9223372036854775807, instead of turning negative.
        const auto key = static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
        const Status found = storage::readByKey(db, key, change);
        // A retry can end here too, when the other writer has removed the same change.
        if (found.kind() == Status::noRow) return DateOutcome::missing("no change " + std::to_string(id));
        if (!found) return DateOutcome::failure(found);
        const std::optional<Date> date = dateNamed(change.Day);
        DatedReader reader(db);
        if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
        DatedDay dated;
        // The date must be known before the reader is asked for its day, as it is dereferenced
        // there.
        if (!date) return DateOutcome::missing("change " + std::to_string(id) + " names no date");
        if (const Status status = reader.day(*date, dated); !status) return DateOutcome::failure(status);
        if (dated.version != *version) return staleVersion(dated.version);
        DateOutcome out = DateOutcome::done();
        // There may be no match, when the pattern no longer has the slot on that date or the date
        // has no teaching. No lesson goes back then, so the rules are skipped and the change is
        // simply removed.
        const auto lesson = std::find_if(dated.lessons.begin(), dated.lessons.end(),
                                         [&](const DatedLesson& l) { return l.ID == change.IDSlot; });
        // The lesson goes back to its place in the pattern; only a place
        // taken meanwhile refuses that, the rest (its teacher still absent)
        // warns.
        if (lesson != dated.lessons.end()) {
            std::vector<AbsenceRow> absences;
            if (const Status status = reader.absences(*date, *date, absences); !status) return DateOutcome::failure(status);
            const DayCheck check(reader.references(), dated, absences);
            // Takes the untouched pattern, not the lesson's fields on the date. For a cancelled
            // lesson there is nothing to take out of the day, so only its return is weighed.
            const std::vector<Placement> placed = {college::placementOf(lesson->pattern)};
            // Suppose a lesson was moved from period 2 to 5 and its teacher has since been given
            // another lesson at 2: going back would occupy the teacher twice, so the removal is
            // refused and names that lesson.
            if (auto refused = refusal(check.check({lesson->ID}, placed), dated, true, out.warnings)) {
                return std::move(*refused);
            }
        }
        bool moved = false;
        // The same protocol as in makeChange: lock, compare the version, write, raise the version.
        // The function may likewise run more than once.
        const Status status = db.transaction("remove a change of a date", [&](storage::Transaction& tx) {
            std::uint64_t now = 0;
            moved = false;
            if (const Status locked = lockDay(tx, change.Day, now); !locked) return locked;
            if (now != *version) {
                moved = true;
                // Passes the number read under the lock out to the stale answer, which is newer
                // than the one in `dated`.
                out.version = now;
                return Status(Status::refused);
            }
            if (const Status removed = storage::removeByKey<DayChange>(tx, id); !removed) return removed;
            out.version = now + 1;
            return bumpDay(tx, change.Day);
        });
        if (moved) return staleVersion(out.version);
        if (status) {
            out.id = id;
            return out;
        }
        if (!anotherWriterWon(status)) return DateOutcome::failure(status);
    }
    return busy();
}

DateOutcome readDayChanges(storage::Database& db, Date first, Date last, std::vector<DayChanges>& days) {
    if (last < first) return DateOutcome::bad("To", "the range ends before it begins");
    // Both end dates count, so a difference equal to the limit is already one day too many.
    if ((last - first).count() >= MAX_RANGE_DAYS) {
        return DateOutcome::bad("To", "a range holds " + std::to_string(MAX_RANGE_DAYS) + " days at most");
    }
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    std::vector<AbsenceRow> absences;
    if (const Status status = reader.absences(first, last, absences); !status) return DateOutcome::failure(status);
    days.clear();
    for (Date date = first; date <= last; date += std::chrono::days(1)) {
        DatedDay dated;
        if (const Status status = reader.day(date, dated); !status) return DateOutcome::failure(status);
        // The reference points into `days` and holds until the next emplace_back, which comes with
        // the next date. Dates without changes or teaching get an entry too, because a client
        // needs their version to make the first change.
        DayChanges& answer = days.emplace_back();
        answer.Date = dateName(date);
        // Empty when the calendar gives the date no parity.
        answer.Parity = dated.facts.parity ? std::string(parityName(*dated.facts.parity)) : "";
        answer.Weekday = std::string(weekdayName(dated.facts.weekday));
        answer.Version = dated.version;
        for (const DayChange& change : dated.changes) {
            ChangeView view{change.ID, change.Day, change.Kind, change.IDSlot, {}, change.IDTeacher,
                            reader.teacherName(change.IDTeacher), change.IDClassroom, reader.roomName(change.IDClassroom),
                            change.Period, change.IDAbsence, change.Note, change.Note};
            // The lesson as the pattern has it; a lesson the pattern no
            // longer holds on that date keeps its id alone.
            const auto lesson = std::find_if(dated.lessons.begin(), dated.lessons.end(),
                                             [&](const DatedLesson& l) { return l.ID == change.IDSlot; });
            if (lesson != dated.lessons.end()) {
                // A null change gives the lesson as the pattern has it; the one found in the day
                // already shows the result of the change.
                view.Lesson = reader.applied(lesson->pattern, nullptr, answer.Date, absences);
                // The reader has worked out the reason already: the change's note or, when that is
                // empty, the absence's. So Why can have text where the note has none.
                if (lesson->Change) view.Why = lesson->Change->Why;
            } else {
                view.Lesson.ID = change.IDSlot;
                view.Lesson.Date = answer.Date;
            }
            answer.Changes.push_back(std::move(view));
        }
    }
    return DateOutcome::done();
}

}  // namespace college
