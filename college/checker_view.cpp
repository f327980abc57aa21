/*
 * Translates the college's tables and stored lessons into the terms of the schedule checker, which
 * knows groups, teachers, rooms and subjects by text keys. A CheckerView is built once from the
 * tables and holds its own copies, and lesson then turns a Placement into a WeekLesson with
 * matching keys. The week's shape comes from a setting shared by the whole process, copied when a
 * view is built, so useWeekShape has to run before the views that should follow it.
 */
#include "college/checker_view.hpp"

#include "schedule/generator.hpp"

#include <unordered_map>
#include <vector>

namespace college {

namespace {

std::optional<schedule::WeekShape> settingsShape;

}  // namespace

void useWeekShape(std::optional<schedule::WeekShape> shape) { settingsShape = shape; }

// Gives a reference to the shared setting itself, so a later useWeekShape shows through it.
const std::optional<schedule::WeekShape>& weekShape() { return settingsShape; }

// The one spelling of a key: the constructor and lesson both use it, and a lookup would miss if
// either wrote ids in another way.
std::string keyOf(std::uint64_t id) { return std::to_string(id); }

// An unknown weekday name becomes 0 and an unknown parity becomes even, so a row with such text
// still gives a placement.
Placement placementOf(const StoredLesson& lesson) {
    return Placement{
        .slot = lesson.ID,
        .group = lesson.IDGroup,
        .subject = lesson.IDSubject,
        .teacher = lesson.IDTeacher,
        .classroom = lesson.IDClassroom,
        .weekday = weekdayNumbered(lesson.Weekday).value_or(0),
        .period = lesson.Period,
        .parity = parityNamed(lesson.Parity).value_or(Parity::even),
        .half = lesson.Half,
        .practice = lesson.IsPractice,
    };
}

CheckerView::CheckerView(const college::CollegeTables& tables) {
    college_.shape = settingsShape;
    for (const api::Group& group : tables.groups) {
        // try_emplace keeps the first row when an ID occurs twice.
        college_.groups.try_emplace(keyOf(group.ID), schedule::GroupFacts{group.Groupnumber, group.Studentsquantity});
    }
    for (const api::Classroom& room : tables.classrooms) {
        college_.rooms.try_emplace(keyOf(room.ID), schedule::RoomFacts{room.Name, room.Iscomputer, room.Placequantity});
    }
    // Grouped by teacher beforehand, so the loop below need not search all rows for each one. The
    // pointers lead into tables and are used only inside this constructor.
    std::unordered_map<std::uint64_t, std::vector<const api::Unavailableperiod*>> unavailable;
    for (const api::Unavailableperiod& row : tables.unavailable) unavailable[row.IDTeacher].push_back(&row);
    const auto names = college::teacherNamesById(tables.teachers);
    for (const api::Teacher& row : tables.teachers) {
        schedule::Teacher teacher;
        teacher.Name = names.at(row.ID);
        teacher.Cabinets.emplace();
        // Needs the rooms filled in above. A teacher whose room is unknown keeps a list of
        // cabinets that is present but empty.
        if (college_.rooms.contains(keyOf(row.IDClassroom))) {
            teacher.Cabinets->push_back({keyOf(row.IDClassroom), college_.rooms.find(keyOf(row.IDClassroom))->second.isComputer});
        }
        for (const api::Unavailableperiod* period : unavailable[row.ID]) {
            const auto day = schedule::weekdayNamed(period->Weekday);
            // Rows with an unknown weekday or a period past the table are skipped, since both
            // values index an array.
            if (day && period->Period < schedule::NUM_TABLES) {
                teacher.Unavailable[static_cast<std::size_t>(*day)][period->Period] = true;
            }
        }
        college_.teachers.try_emplace(keyOf(row.ID), std::move(teacher));
    }
    for (const api::Subject& subject : tables.subjects) {
        if (subject.IDStype == 0) computerSubjects_.insert(subject.ID);
    }
}

schedule::WeekLesson CheckerView::lesson(const Placement& p, std::uint64_t id) const {
    schedule::WeekLesson lesson;
    lesson.id = id;
    lesson.day = static_cast<schedule::DayType>(p.weekday);
    lesson.period = p.period;
    lesson.parity = p.parity;
    lesson.group = keyOf(p.group);
    // Any half other than A or B, an empty one included, stands for the whole group.
    lesson.half = p.half == "A" ? schedule::SubgroupType::A
                  : p.half == "B" ? schedule::SubgroupType::B
                                  : schedule::SubgroupType::ALL;
    lesson.subject = keyOf(p.subject);
    // An id of 0 becomes an empty text, not the key "0", so that it reads as no teacher; the room
    // below is treated alike.
    lesson.teacher = p.teacher == 0 ? "" : keyOf(p.teacher);
    lesson.room = p.classroom == 0 ? "" : keyOf(p.classroom);
    lesson.practice = p.practice;
    lesson.computerSubject = computerSubjects_.contains(p.subject);
    return lesson;
}

}  // namespace college
