#pragma once

// The tables of the timetable by date (db/schema.sql tells their keys):
// the terms with their days off, the absences, the changes of a date and
// each date's version; and the lesson of a date as the views answer it.

#include "college/timetable_records.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace college {

// Dates are YYYY-MM-DD; a DATE column reads as that text.
struct TermRow {
    static constexpr std::string_view table = "term";
    std::uint64_t ID = 0;
    std::string Name;
    std::string FirstDay;
    std::string LastDay;
    std::string FirstWeek;  // "odd" or "even"
    std::uint64_t IDSemester = 0;
};
BOOST_DESCRIBE_STRUCT(TermRow, (), (ID, Name, FirstDay, LastDay, FirstWeek, IDSemester))

struct TermDayOff {
    static constexpr std::string_view table = "term_day_off";
    std::uint64_t ID = 0;
    std::uint64_t IDTerm = 0;
    std::string FirstDay;
    std::string LastDay;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(TermDayOff, (), (ID, IDTerm, FirstDay, LastDay, Note))

struct AbsenceRow {
    static constexpr std::string_view table = "absence";
    std::uint64_t ID = 0;
    std::uint64_t IDTeacher = 0;
    std::uint64_t IDClassroom = 0;
    std::string FirstDay;
    std::string LastDay;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(AbsenceRow, (), (ID, IDTeacher, IDClassroom, FirstDay, LastDay, Note))

// The teacher, room and period a lesson has on `Day` (for a cancel, its
// own from the pattern).
struct DayChange {
    static constexpr std::string_view table = "day_change";
    std::uint64_t ID = 0;
    std::string Day;
    std::uint64_t IDSlot = 0;
    std::string Kind;  // "substitute", "room", "move" or "cancel"
    std::uint64_t IDTeacher = 0;
    std::uint64_t IDClassroom = 0;
    std::uint64_t Period = 0;
    std::uint64_t IDAbsence = 0;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(DayChange, (), (ID, Day, IDSlot, Kind, IDTeacher, IDClassroom, Period, IDAbsence, Note))

struct DayVersion {
    static constexpr std::string_view table = "day_version";
    std::string Day;
    std::uint64_t Version = 0;
};
BOOST_DESCRIBE_STRUCT(DayVersion, (), (Day, Version))

// The tables above, in the order db/schema.sql creates them.
inline constexpr std::string_view DATE_TABLES[] = {TermRow::table, TermDayOff::table, AbsenceRow::table,
                                                   DayChange::table, DayVersion::table};

// The kinds of a change, as the table and the answers name them.
inline constexpr std::string_view CHANGE_KINDS[] = {"substitute", "room", "move", "cancel"};

// What a changed lesson had in the pattern.
struct Replaced {
    std::string Teacher;
    std::string Room;
    std::uint64_t Period = 0;
};
BOOST_DESCRIBE_STRUCT(Replaced, (), (Teacher, Room, Period))

struct ChangeMark {
    std::uint64_t ID = 0;
    std::string Kind;
    Replaced Replaces;
    std::string Why;
};
BOOST_DESCRIBE_STRUCT(ChangeMark, (), (ID, Kind, Replaces, Why))

// A stored lesson on one date: its fields say what happens that day (the
// substitute, the new room, the new period); `Change` says what it
// replaces, null when the pattern holds. `pattern` keeps the lesson as the
// weekly pattern has it (not answered).
struct DatedLesson : StoredLesson {
    std::string Date;
    std::optional<ChangeMark> Change;
    StoredLesson pattern;
};
BOOST_DESCRIBE_STRUCT(DatedLesson, (StoredLesson), (Date, Change))

}  // namespace college
