/*
 * Works out what could be done about each lesson that an absence touches. proposeForAbsence loads
 * the absence, walks its dates and picks the touched lessons that have no change yet; proposalsFor
 * then tries one altered placement after another for each of them. Cheap lookups of who and what
 * is taken come first, and the day's checker decides on whatever they let through. Nothing is
 * written to the database.
 */
#include "college/proposals.hpp"

#include "college/dated_lessons.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

namespace college {

namespace {

using storage::Status;

// A lesson with another kind of change still takes place and so still occupies its teacher and
// room.
bool held(const DatedLesson& lesson) { return !lesson.Change || lesson.Change->Kind != "cancel"; }

// Who and what is taken at `period` on the day.
struct Taken {
    std::set<std::uint64_t> teachers;
    std::set<std::uint64_t> rooms;
};

// The lesson being asked about belongs to the day too, so its own teacher and room are among those
// taken.
Taken takenAt(const DatedDay& day, std::uint64_t period) {
    Taken taken;
    for (const DatedLesson& lesson : day.lessons) {
        if (!held(lesson) || lesson.Period != period) continue;
        taken.teachers.insert(lesson.IDTeacher);
        taken.rooms.insert(lesson.IDClassroom);
    }
    return taken;
}

std::vector<Proposal> proposalsFor(const DatedLesson& lesson, const DatedDay& day, const DayCheck& check,
                                   const DatedReader& reader, const AbsenceRow& absence) {
    const References& refs = reader.references();
    // Each candidate starts as a copy of this placement and alters a single field, so a proposal
    // never combines, say, a new room with a new period.
    const Placement place = placementOf(asHeld(lesson));
    const auto accepted = [&](const Placement& changed) { return check.check({lesson.ID}, {changed}).accepted(); };
    const Taken taken = takenAt(day, lesson.Period);
    std::vector<Proposal> proposals;

    if (absence.IDTeacher != 0) {
        std::set<std::uint64_t> ofSubject;
        std::set<std::uint64_t> ofGroup;
        // One load row can feed both sets: ofSubject takes teachers of the subject in any group,
        // ofGroup teachers of the group in any subject.
        for (const api::Subjectofgroup& load : refs.college.subjectsOfGroups) {
            if (load.IDSubject == lesson.IDSubject) ofSubject.insert(load.IDTeacher);
            if (load.IDGroup == lesson.IDGroup) ofGroup.insert(load.IDTeacher);
        }
        std::vector<std::tuple<int, std::string, std::uint64_t>> found;  // rank, name, teacher
        for (const api::Teacher& teacher : refs.college.teachers) {
            if (teacher.ID == lesson.IDTeacher || taken.teachers.contains(teacher.ID) || check.teacherMissing(teacher.ID)) {
                continue;
            }
            Placement changed = place;
            changed.teacher = teacher.ID;
            if (!accepted(changed)) continue;
            // The better rank wins: a teacher found in both sets gets 0, one who teaches the group
            // something else gets 1, anyone else 2. The rank is also the index into `why` below.
            const int rank = ofSubject.contains(teacher.ID) ? 0 : ofGroup.contains(teacher.ID) ? 1 : 2;
            found.emplace_back(rank, reader.teacherName(teacher.ID), teacher.ID);
        }
        // Tuples compare field by field, so the order is rank, then name, then ID.
        std::sort(found.begin(), found.end());
        static constexpr const char* why[] = {"subject", "group", "free"};
        for (const auto& [rank, name, teacher] : found) {
            proposals.push_back({"substitute", teacher, name, why[rank], 0, "", 0});
        }
    }
    if (absence.IDClassroom != 0) {
        for (const api::Classroom& room : refs.college.classrooms) {
            if (room.ID == lesson.IDClassroom || taken.rooms.contains(room.ID) || check.roomMissing(room.ID)) continue;
            Placement changed = place;
            changed.classroom = room.ID;
            if (accepted(changed)) proposals.push_back({"room", 0, "", "", room.ID, room.Name, 0});
        }
    }
    // Periods are positions in the bell schedule, so none is proposed that has no bell or lies
    // beyond the periods of a day.
    for (std::uint64_t period = 0; period < refs.bells.size() && period < schedule::NUM_TABLES; ++period) {
        if (period == lesson.Period) continue;
        Placement changed = place;
        changed.period = period;
        if (accepted(changed)) proposals.push_back({"move", 0, "", "", 0, "", period});
    }
    // Added without asking the checker, so the list holds at least this one proposal.
    proposals.push_back({"cancel", 0, "", "", 0, "", 0});
    return proposals;
}

}  // namespace

DateOutcome proposeForAbsence(storage::Database& db, std::uint64_t id, std::vector<LessonProposals>& proposals) {
    AbsenceRow absence;
    // The key is signed: an id above its largest value would turn negative in the cast, so it is
    // cut to that largest value first.
    const auto key = static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
    const Status found = storage::readByKey(db, key, absence);
    if (found.kind() == Status::noRow) return DateOutcome::missing("no absence " + std::to_string(id));
    if (!found) return DateOutcome::failure(found);
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    const auto first = dateNamed(absence.FirstDay);
    const auto last = dateNamed(absence.LastDay);
    proposals.clear();
    // An absence whose stored days cannot be read as dates gives success with an empty list.
    if (!first || !last) return DateOutcome::done();
    std::vector<AbsenceRow> absences;
    if (const Status status = reader.absences(*first, *last, absences); !status) return DateOutcome::failure(status);
    // Both ends count: an absence whose first and last day are the same is looked at once.
    for (Date date = *first; date <= *last; date += std::chrono::days(1)) {
        if (!reader.facts(date).teaching) continue;
        DatedDay day;
        if (const Status status = reader.day(date, day); !status) return DateOutcome::failure(status);
        // The checker is built at the first touched lesson and reused for the rest of that date; a
        // date without such a lesson needs none.
        std::optional<DayCheck> check;
        for (const DatedLesson& lesson : day.lessons) {
            // The comparison goes by the weekly pattern. When the absence names a teacher, its
            // room plays no part in choosing lessons.
            const bool touched = absence.IDTeacher != 0 ? lesson.pattern.IDTeacher == absence.IDTeacher
                                                        : lesson.pattern.IDClassroom == absence.IDClassroom;
            if (!touched || lesson.Change) continue;
            if (!check) check.emplace(reader.references(), day, absences);
            proposals.push_back({lesson, proposalsFor(lesson, day, *check, reader, absence)});
        }
    }
    return DateOutcome::done();
}

}  // namespace college
