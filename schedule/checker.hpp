#pragma once

// The checker of a week: holds the lessons of a stored or generated week to
// the rules of schedule/rules.hpp (the same functions lesson placement
// keeps), or finds what one proposed change would bring. It is given every
// lesson as a WeekLesson and what it needs to know of groups, teachers and
// rooms as a College; it reads nothing itself.
//
// Lessons meet only on the same day, period and week parity. Within one
// group, two half entries of one subject at one period are one whole-group
// lesson given by two teachers (or in two rooms): they do not collide.

#include "schedule/generator.hpp"
#include "schedule/rules.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

enum class Parity : std::uint8_t { even, odd };

// One lesson of a week. Groups, teachers and rooms are named by the
// caller's keys (names for a generated week, identifiers for the stored
// timetable), which the College maps to what the messages show.
struct WeekLesson {
    std::uint64_t id = 0;  // the caller's, handed back in findings
    DayType day = DayType::MONDAY;
    std::size_t period = 0;  // 0 to NUM_TABLES - 1
    Parity parity = Parity::even;
    std::string group;
    SubgroupType half = SubgroupType::ALL;
    std::string subject;
    std::string teacher;
    std::string room;  // empty: no room
    bool practice = false;
    bool computerSubject = false;
};

struct GroupFacts {
    std::string name;
    std::uint64_t students = 0;
};

struct RoomFacts {
    std::string name;
    bool isComputer = false;
    std::uint64_t seats = 0;  // 0: not recorded
};

// What the checker knows of the college, by key. A teacher is the
// generator's record: its Name is the name shown, its Cabinets name room
// keys, its Unavailable marks the periods it cannot teach. A key missing
// here is shown as itself; a room missing here has no computers and no
// recorded seats; a teacher missing here has no rooms of their own and is
// never unavailable, and the own-room rule is not applied to them.
struct College {
    std::map<std::string, GroupFacts, std::less<>> groups;
    std::map<std::string, Teacher, std::less<>> teachers;
    std::map<std::string, RoomFacts, std::less<>> rooms;
    // The college's own week shape, when it set one: a lesson outside its
    // periods breaks a hard rule and its daily limit replaces the fixed one.
    // Without one, the daily limit is MAX_COUNT_LESSONS_IN_DAY and any
    // period may be checked.
    std::optional<WeekShape> shape;

    std::uint64_t dailyLimit() const { return shape ? shape->dailyLimit : MAX_COUNT_LESSONS_IN_DAY; }
};

// The rules, hard ones (a lesson may not be held so) first.
enum class Rule : std::uint8_t {
    groupBusy,           // the group or the half already has a lesson then
    teacherBusy,         // the teacher already teaches then
    roomBusy,            // the room is already taken then
    computerRoom,        // practice of a computer subject outside a computer room
    roomSeats,           // fewer seats than students
    teacherUnavailable,  // the teacher marked the period unavailable
    closedPeriod,        // a period that the college's week shape does not hold
    dailyLimit,          // more lessons of a half on a day than the daily limit
    groupGap,            // a free period inside a group's (or half's) day
    teacherGap,          // a free period between a teacher's lessons on a day
    foreignRoom,         // a room other than the teacher's own ones
};

constexpr bool isHard(Rule rule) { return rule <= Rule::closedPeriod; }

// The rule's name in answers: "teacher busy", "free period in the group's day".
std::string_view ruleName(Rule rule);

struct Finding {
    Rule rule = Rule::groupBusy;
    std::uint64_t lesson = 0;          // the lesson concerned; 0 for a point of a whole day
    std::vector<std::uint64_t> with;   // the lessons it collides with, ascending
    std::string message;               // one English sentence naming who, where and when

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Every finding of a week, the lessons taken in the given order: of two
// lessons that collide, the later one is the finding's `lesson` and the
// earlier one is in `with`. Hard findings come before the soft ones of the
// same day.
std::vector<Finding> checkWeek(const std::vector<WeekLesson>& week, const College& college);

// A proposed change: the lessons taken out (by id) and the lessons put in
// (a move takes a lesson out and puts it in again with the same id).
struct Change {
    std::vector<std::uint64_t> removed;
    std::vector<WeekLesson> added;
};

struct ChangeCheck {
    std::vector<Finding> refused;   // hard findings: the change may not be made
    std::vector<Finding> warnings;  // soft findings: it may, with these points
    bool accepted() const { return refused.empty(); }
};

// What the change brings to `week`: the findings of the days it touches
// (the days and parities of the lessons it takes out and puts in) after
// the change that those days did not have before. A point the week already
// had (a room short of seats that a lesson keeps, a day already over the
// limit by as many lessons) is not laid at the change's door.
ChangeCheck checkChange(const std::vector<WeekLesson>& week, const Change& change, const College& college);

// A generated week (the lists of generateWeek from MONDAY) as lessons of
// one parity, with ids 1, 2, ... in day, group and period order. `groups`
// are the generator's groups as they were before the week: a subject's
// theory count tells whether its whole-group lessons of a day were theory
// (the day began with theory left) or practice. A whole-group row with two
// teachers or two rooms becomes one entry per half.
std::vector<WeekLesson> generatedLessons(const std::vector<DayList>& week, const GroupMap& groups, Parity parity);

// The College of the generator's input: groups by name, teachers by name
// with their rooms, rooms by name from the teachers' room lists (no seats).
College generatorCollege(const GroupMap& groups, const TeacherMap& teachers);

}  // namespace schedule
