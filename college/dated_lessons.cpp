/*
 * Builds the lessons of a date by laying its stored changes over the weekly pattern, and judges
 * proposed changes against the result. DatedReader::start() must succeed first, because day(),
 * applied() and the name lookups read the calendar, bells and names it loads. day() then fills a
 * DatedDay and keeps each pattern it has read for later dates. DayCheck takes such a day with the
 * absences, indexes its lessons, and hands the rule checker only those that a change can touch.
 * readDatedLessons runs one reader over a range and filters each day.
 */
#include "college/dated_lessons.hpp"

#include "college/lesson_reads.hpp"
#include "college/terms.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace college {

namespace {

using storage::Status;

// Takes a pointer to a record's member, so the SQL below follows the structs instead of repeating
// column names.
std::string column(auto field) { return storage::quoteIdentifier(storage::columnOf(field)); }

// Period order, then group, half and slot, as the stored views order a day.
void sortByPeriod(std::vector<DatedLesson>& lessons) {
    // A moved lesson carries its new period by now, so the order the pattern was read in no longer
    // holds. The slot id as last key gives lessons of the same period, group and half a fixed
    // order.
    std::stable_sort(lessons.begin(), lessons.end(), [](const DatedLesson& a, const DatedLesson& b) {
        return std::tie(a.Period, a.Group, a.Half, a.ID) < std::tie(b.Period, b.Group, b.Half, b.ID);
    });
}

}  // namespace

Status DatedReader::start() {
    if (const Status status = readCalendar(db_, calendar_); !status) return status;
    if (const Status status = readReferences(db_, references_); !status) return status;
    teachers_ = teacherNamesById(references_.college.teachers);
    // The first room of an id wins; a second row with the same id would be ignored.
    for (const api::Classroom& room : references_.college.classrooms) rooms_.try_emplace(room.ID, room.Name);
    return Status::ok;
}

// An unknown id, 0 included, gives an empty name and no failure, so a change still shows when its
// teacher is not in the loaded tables.
std::string DatedReader::teacherName(std::uint64_t id) const {
    const auto found = teachers_.find(id);
    return found == teachers_.end() ? "" : found->second;
}

std::string DatedReader::roomName(std::uint64_t id) const {
    const auto found = rooms_.find(id);
    return found == rooms_.end() ? "" : found->second;
}

Status DatedReader::absences(Date first, Date last, std::vector<AbsenceRow>& rows) {
    static const std::string sql = "SELECT * FROM " + storage::tableOf<AbsenceRow>() + " WHERE " +
                                   column(&AbsenceRow::FirstDay) + " <= ? AND " + column(&AbsenceRow::LastDay) +
                                   " >= ? ORDER BY " + column(&AbsenceRow::FirstDay) + ", " + column(&AbsenceRow::ID);
    // Two ranges overlap when each begins no later than the other ends, hence the last day is
    // bound first. An absence from the 3rd to the 10th is found for the range 10th to 12th: 3 <=
    // 12 and 10 >= 10.
    const storage::Value range[] = {dateName(last), dateName(first)};
    return storage::readQuery(db_, sql, range, rows);
}

DatedLesson DatedReader::applied(const StoredLesson& pattern, const DayChange* change, const std::string& date,
                                 const std::vector<AbsenceRow>& absences) const {
    // The pattern goes in twice: the base part is overwritten below with what happens on the date,
    // while the member `pattern` stays as stored for asHeld, the plan of a change and its removal.
    DatedLesson lesson{pattern, date, std::nullopt, pattern};
    if (change == nullptr) return lesson;
    std::string why = change->Note;
    // The change's own note comes first; the absence's note only fills an empty one. An absence
    // not among `absences` leaves the reason empty.
    if (why.empty() && change->IDAbsence != 0) {
        for (const AbsenceRow& absence : absences) {
            if (absence.ID == change->IDAbsence) why = absence.Note;
        }
    }
    lesson.Change = ChangeMark{change->ID, change->Kind, Replaced{pattern.Teacher, pattern.Room, pattern.Period}, why};
    // A cancelled lesson keeps the pattern's teacher, room and period, so only Change->Kind tells
    // that it is not held. Code that counts held lessons must test it, as DayCheck does.
    if (change->Kind == "cancel") return lesson;
    lesson.IDTeacher = change->IDTeacher;
    lesson.Teacher = teacherName(change->IDTeacher);
    lesson.IDClassroom = change->IDClassroom;
    lesson.Room = roomName(change->IDClassroom);
    lesson.Period = change->Period;
    const auto& bells = references_.bells;
    // The bells are indexed by period number; a period past their end gets empty times instead of
    // reading outside the vector.
    lesson.Timestart = change->Period < bells.size() ? bells[change->Period].Timestart : "";
    lesson.Timeend = change->Period < bells.size() ? bells[change->Period].Timeend : "";
    return lesson;
}

Status DatedReader::day(Date date, DatedDay& day) {
    day = DatedDay{};
    day.facts = facts(date);
    const std::string name = dateName(date);
    static const std::string versionSql =
        "SELECT * FROM " + storage::tableOf<DayVersion>() + " WHERE " + column(&DayVersion::Day) + " = ?";
    static const std::string changesSql = "SELECT * FROM " + storage::tableOf<DayChange>() + " WHERE " +
                                          column(&DayChange::Day) + " = ? ORDER BY " + column(&DayChange::ID);
    const storage::Value key(name);
    std::vector<DayVersion> versions;
    if (const Status status = storage::readQuery(db_, versionSql, std::span(&key, 1), versions); !status) return status;
    // A date never changed has no version row and counts as version 0, the number a writer gives
    // the row when it first creates it.
    day.version = versions.empty() ? 0 : versions.front().Version;
    if (const Status status = storage::readQuery(db_, changesSql, std::span(&key, 1), day.changes); !status) return status;
    // Version and changes are read before this return, so a date without teaching still reports
    // them, with no lessons.
    if (!day.facts.teaching || !day.facts.parity) return Status::ok;

    // Dates of the same weekday and parity share one reading of the pattern: in a range of four
    // weeks, the Mondays of weeks 1 and 3 need a single query. A failed read stores nothing in the
    // cache.
    const auto place = std::make_pair(day.facts.weekday, *day.facts.parity);
    auto pattern = patterns_.find(place);
    if (pattern == patterns_.end()) {
        std::vector<StoredLesson> lessons;
        const Filter filter{.by = Filter::By::weekday, .id = 0,
                            .weekday = std::string(weekdayName(day.facts.weekday)), .parity = day.facts.parity};
        if (const Status status = readLessons(db_, filter, lessons); !status) return status;
        pattern = patterns_.emplace(place, std::move(lessons)).first;
    }
    // Absences serve only to give a change its reason here, so a date without changes saves the
    // query.
    std::vector<AbsenceRow> absent;
    if (!day.changes.empty()) {
        if (const Status status = absences(date, date, absent); !status) return status;
    }
    // The pointers lead into day.changes, which must not grow or move while this map is used.
    // Should a slot have two changes, emplace keeps the first, the one with the lower ID by the
    // query's order.
    std::unordered_map<std::uint64_t, const DayChange*> bySlot;
    for (const DayChange& change : day.changes) bySlot.emplace(change.IDSlot, &change);
    day.lessons.reserve(pattern->second.size());
    // The loop runs over the pattern, so a change whose slot is not in it yields no lesson, yet
    // stays listed in day.changes.
    for (const StoredLesson& lesson : pattern->second) {
        const auto change = bySlot.find(lesson.ID);
        day.lessons.push_back(applied(lesson, change == bySlot.end() ? nullptr : change->second, name, absent));
    }
    sortByPeriod(day.lessons);
    return Status::ok;
}

std::vector<DatedLesson> picked(const std::vector<DatedLesson>& lessons, const DatedFilter& filter) {
    std::vector<DatedLesson> kept;
    for (const DatedLesson& lesson : lessons) {
        // The comparison uses the fields as on the date. A cancelled lesson is kept too, under its
        // pattern's group, teacher and room.
        const bool keep = filter.by == DatedFilter::By::everything ||
                          (filter.by == DatedFilter::By::group && lesson.IDGroup == filter.id) ||
                          (filter.by == DatedFilter::By::teacher && lesson.IDTeacher == filter.id) ||
                          (filter.by == DatedFilter::By::room && lesson.IDClassroom == filter.id);
        if (keep) kept.push_back(lesson);
    }
    return kept;
}

StoredLesson asHeld(const DatedLesson& lesson) {
    // Only teacher, room and period are carried over; the bell times remain the pattern's.
    StoredLesson held = lesson.pattern;
    held.IDTeacher = lesson.IDTeacher;
    held.Teacher = lesson.Teacher;
    held.IDClassroom = lesson.IDClassroom;
    held.Room = lesson.Room;
    held.Period = lesson.Period;
    return held;
}

std::vector<AbsenceRow> absentOn(const std::vector<AbsenceRow>& absences, Date date) {
    std::vector<AbsenceRow> on;
    const std::string name = dateName(date);
    for (const AbsenceRow& absence : absences) {
        // Dates written YYYY-MM-DD sort as text in calendar order, so plain string comparison
        // works. Both end days count as absent.
        if (absence.FirstDay <= name && name <= absence.LastDay) on.push_back(absence);
    }
    return on;
}

CollegeTables DayCheck::withAbsences(const CollegeTables& tables, const DatedDay& day,
                                     const std::vector<AbsenceRow>& absences) {
    // Works on a copy, since the references are shared by all dates of a reader and the absence
    // holds for this date only.
    CollegeTables marked = tables;
    const std::string weekday(weekdayName(day.facts.weekday));
    for (const AbsenceRow& absence : absentOn(absences, day.facts.date)) {
        // An absence without a teacher concerns a room. The unavailable periods are kept per
        // teacher, so check() deals with rooms itself.
        if (absence.IDTeacher == 0) continue;
        for (std::uint64_t period = 0; period < schedule::NUM_TABLES; ++period) {
            marked.unavailable.push_back({0, absence.IDTeacher, weekday, period});
        }
    }
    return marked;
}

DayCheck::DayCheck(const References& references, const DatedDay& day, const std::vector<AbsenceRow>& absences)
    : view_(withAbsences(references.college, day, absences)) {
    for (const AbsenceRow& absence : absentOn(absences, day.facts.date)) {
        if (absence.IDClassroom != 0) missingRooms_.insert(absence.IDClassroom);
        if (absence.IDTeacher != 0) missingTeachers_.insert(absence.IDTeacher);
    }
    week_.reserve(day.lessons.size());
    for (const DatedLesson& lesson : day.lessons) {
        // Leaving a cancelled lesson out frees its group, teacher and room for others at that
        // period.
        if (lesson.Change && lesson.Change->Kind == "cancel") continue;
        const std::size_t at = week_.size();
        const schedule::WeekLesson& held = week_.emplace_back(view_.lesson(placementOf(asHeld(lesson)), lesson.ID));
        // The indexes hold positions in week_, which stay right if the vector's storage moves.
        bySlot_.emplace(lesson.ID, at);
        byGroup_[held.group].push_back(at);
        // Lessons without a known teacher or room are not indexed under the empty key, or they
        // would all count as related.
        if (!held.teacher.empty()) byTeacher_[held.teacher].push_back(at);
        if (!held.room.empty()) byRoom_[held.room].push_back(at);
    }
}

schedule::ChangeCheck DayCheck::check(const std::vector<std::uint64_t>& removed,
                                      const std::vector<Placement>& placed) const {
    schedule::Change change;
    change.removed = removed;
    // Lessons not stored yet get ids counted down from the largest 64-bit number, so that they
    // differ from one another and stay clear of stored slots.
    std::uint64_t fresh = std::numeric_limits<std::uint64_t>::max();
    for (const Placement& p : placed) change.added.push_back(view_.lesson(p, p.slot != 0 ? p.slot : fresh--));
    // Every rule relates lessons of one group, one teacher or one room, so
    // the lessons sharing none of them with the change bring the same
    // findings before and after it: the checker is given the others only.
    std::set<std::size_t> related;
    // Collects positions in a set, so a lesson sharing both group and teacher with the change
    // enters once, and the week keeps its order.
    const auto relate = [&](const schedule::WeekLesson& lesson) {
        for (const auto* index : {&byGroup_, &byTeacher_, &byRoom_}) {
            const std::string& key = index == &byGroup_ ? lesson.group : index == &byTeacher_ ? lesson.teacher : lesson.room;
            if (key.empty()) continue;
            if (const auto found = index->find(key); found != index->end()) related.insert(found->second.begin(), found->second.end());
        }
    };
    // The neighbours of the place being left matter as well as those of the new one. This also
    // brings in the removed lesson itself, through its own group. An id not in the week, such as a
    // cancelled lesson's, is passed over.
    for (const std::uint64_t id : removed) {
        if (const auto found = bySlot_.find(id); found != bySlot_.end()) relate(week_[found->second]);
    }
    for (const schedule::WeekLesson& lesson : change.added) relate(lesson);
    std::vector<schedule::WeekLesson> week;
    week.reserve(related.size());
    for (const std::size_t i : related) week.push_back(week_[i]);
    schedule::ChangeCheck result = schedule::checkChange(week, change, view_.college());
    for (const Placement& p : placed) {
        // The checker's college knows nothing of missing rooms, so the finding is added here. It
        // names no colliding lesson, and falls back on the id when the room has no entry.
        if (p.classroom == 0 || !missingRooms_.contains(p.classroom)) continue;
        const auto room = view_.college().rooms.find(keyOf(p.classroom));
        const std::string name = room == view_.college().rooms.end() ? keyOf(p.classroom) : room->second.name;
        result.refused.push_back({schedule::Rule::roomBusy, p.slot, {}, "room " + name + " is missing on that date"});
    }
    return result;
}

DateOutcome readDatedLessons(storage::Database& db, Date first, Date last, const DatedFilter& filter,
                             std::vector<DatedLesson>& lessons) {
    using storage::Status;
    if (last < first) return DateOutcome::bad("To", "the range ends before it begins");
    // Both ends count: a difference of 61 is 62 dates and passes, a difference of 62 is refused.
    if ((last - first).count() >= MAX_VIEW_DAYS) {
        return DateOutcome::bad("To", "a range holds " + std::to_string(MAX_VIEW_DAYS) + " days at most");
    }
    // One reader serves the whole range, so the calendar and references are read once and the
    // patterns are shared between weeks.
    DatedReader reader(db);
    if (const Status status = reader.start(); !status) return DateOutcome::failure(status);
    lessons.clear();
    for (Date date = first; date <= last; date += std::chrono::days(1)) {
        DatedDay day;
        if (const Status status = reader.day(date, day); !status) return DateOutcome::failure(status);
        for (DatedLesson& lesson : picked(day.lessons, filter)) lessons.push_back(std::move(lesson));
    }
    return DateOutcome::done();
}

}  // namespace college
