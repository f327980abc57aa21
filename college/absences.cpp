/*
 * Checks, stores, reads, lists and removes absences, and works out the lessons each one touches. A
 * request is checked without the database first, then against the college's teachers and rooms,
 * and only then stored. Adding and reading both end in withLessons, which walks the days of the
 * span through a DatedReader. That reader has to be started before names, calendar facts or days
 * are asked of it. Touched lessons are worked out on each call from the stored days and are not
 * saved with the absence.
 */
#include "college/absences.hpp"

#include "model/records.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <limits>

namespace college {

namespace {

using storage::Status;

// The names are looked up at the time of the call, since the row holds only ids. The values follow
// the field order of Absence.
Absence absenceOf(const AbsenceRow& row, const DatedReader& reader) {
    return Absence{row.ID,          row.IDTeacher,   reader.teacherName(row.IDTeacher), row.IDClassroom,
                   reader.roomName(row.IDClassroom), row.FirstDay, row.LastDay, row.Note};
}

// Expects a started reader and a row that already has its ID, which becomes the id of the outcome.
// On a failure out holds the absence with the lessons gathered so far.
DateOutcome withLessons(DatedReader& reader, const AbsenceRow& row, AbsenceWithLessons& out) {
    const Absence a = absenceOf(row, reader);
    out = AbsenceWithLessons{a, {}};
    if (const Status status = touchedLessons(reader, row, out.Lessons); !status) return DateOutcome::failure(status);
    DateOutcome done = DateOutcome::done();
    done.id = row.ID;
    return done;
}

}  // namespace

Status touchedLessons(DatedReader& reader, const AbsenceRow& absence, std::vector<DatedLesson>& lessons) {
    lessons.clear();
    const auto first = dateNamed(absence.FirstDay);
    const auto last = dateNamed(absence.LastDay);
    // Dates that cannot be read make an empty list, not an error.
    if (!first || !last) return Status::ok;
    // Both ends count, so an absence from a day to the same day covers that one day.
    for (Date date = *first; date <= *last; date += std::chrono::days(1)) {
        // Days without teaching are passed over before their lessons are read.
        if (!reader.facts(date).teaching) continue;
        DatedDay day;
        if (const Status status = reader.day(date, day); !status) return status;
        for (DatedLesson& lesson : day.lessons) {
            // The comparison uses the pattern, not the lesson as changed for the day, so a lesson
            // already given to a substitute still counts for the absent teacher. A nonzero teacher
            // decides alone; the room is compared only without one.
            const bool touched = absence.IDTeacher != 0 ? lesson.pattern.IDTeacher == absence.IDTeacher
                                                        : lesson.pattern.IDClassroom == absence.IDClassroom;
            if (touched) lessons.push_back(std::move(lesson));
        }
    }
    return Status::ok;
}

DateOutcome addAbsence(storage::Database& db, const AbsenceRequest& request, AbsenceWithLessons& added) {
    const auto from = dateNamed(request.From);
    if (!from) return DateOutcome::bad("From", "From must be a date YYYY-MM-DD, not \"" + request.From + "\"");
    const auto to = dateNamed(request.To);
    if (!to) return DateOutcome::bad("To", "To must be a date YYYY-MM-DD, not \"" + request.To + "\"");
    if (*to < *from) return DateOutcome::bad("To", "the absence ends (" + request.To + ") before it begins");
    // The difference leaves out the first day, hence >= and not >. From 2024-01-01 to 2024-12-31
    // it is 365, which is 366 days and accepted; one day more is refused.
    if ((*to - *from).count() >= MAX_ABSENCE_DAYS) {
        return DateOutcome::bad("To", "an absence spans " + std::to_string(MAX_ABSENCE_DAYS) + " days at most");
    }
    // The two tests are equal when both ids are 0 and when both are set, so one comparison refuses
    // both cases.
    if ((request.IDTeacher == 0) == (request.IDClassroom == 0)) {
        return DateOutcome::refused("IDTeacher", "name exactly one of IDTeacher and IDClassroom");
    }
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    const CollegeTables& college = reader.references().college;
    if (request.IDTeacher != 0 &&
        std::none_of(college.teachers.begin(), college.teachers.end(),
                     [&](const api::Teacher& t) { return t.ID == request.IDTeacher; })) {
        return DateOutcome::refused("IDTeacher", "no teacher " + std::to_string(request.IDTeacher));
    }
    if (request.IDClassroom != 0 &&
        std::none_of(college.classrooms.begin(), college.classrooms.end(),
                     [&](const api::Classroom& c) { return c.ID == request.IDClassroom; })) {
        return DateOutcome::refused("IDClassroom", "no room " + std::to_string(request.IDClassroom));
    }
    // The dates are written back from the parsed values, so the row holds them in the form
    // dateName gives.
    AbsenceRow row{0, request.IDTeacher, request.IDClassroom, dateName(*from), dateName(*to), request.Note};
    if (const Status status = storage::insert(db, row); !status) return DateOutcome::failure(status);
    // The row is already stored here, so a failure from this call concerns only the listing of
    // lessons.
    return withLessons(reader, row, added);
}

DateOutcome readAbsence(storage::Database& db, std::uint64_t id, AbsenceWithLessons& absence) {
    AbsenceRow row;
    // The key is signed. An id above the largest signed value is held to that value, because a
    // plain cast would turn it negative.
    const auto key = static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
    const Status found = storage::readByKey(db, key, row);
    // A missing row is told apart before the general test, so that it is answered as missing and
    // not as a storage failure.
    if (found.kind() == Status::noRow) return DateOutcome::missing("no absence " + std::to_string(id));
    if (!found) return DateOutcome::failure(found);
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    return withLessons(reader, row, absence);
}

DateOutcome listAbsences(storage::Database& db, std::optional<Date> from, std::optional<Date> to,
                         std::vector<Absence>& absences) {
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    std::vector<AbsenceRow> rows;
    // A side left open is replaced by the far end of the four-digit years, so one range query
    // serves a range with only one bound.
    const Date first = from.value_or(*dateNamed("0001-01-01"));
    const Date last = to.value_or(*dateNamed("9999-12-31"));
    const Status status = from || to ? reader.absences(first, last, rows) : storage::readAll(db, rows);
    if (!status) return DateOutcome::failure(status);
    // Cleared only after the read succeeded; on a failure the caller's list stays as it was.
    absences.clear();
    for (const AbsenceRow& row : rows) absences.push_back(absenceOf(row, reader));
    return DateOutcome::done();
}

// The row is read first so that an unknown id is answered as missing instead of passing as a
// removal that did nothing.
DateOutcome removeAbsence(storage::Database& db, std::uint64_t id) {
    AbsenceRow row;
    const auto key = static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
    const Status found = storage::readByKey(db, key, row);
    if (found.kind() == Status::noRow) return DateOutcome::missing("no absence " + std::to_string(id));
    if (!found) return DateOutcome::failure(found);
    if (const Status status = storage::removeByKey<AbsenceRow>(db, id); !status) return DateOutcome::failure(status);
    DateOutcome done = DateOutcome::done();
    done.id = id;
    return done;
}

}  // namespace college
