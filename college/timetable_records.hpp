#pragma once

#include "schedule/checker.hpp"
#include "schedule/generator.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The tables of the stored timetable that the college's own tables cannot
// hold (db/schema.sql tells their keys), and the lesson the views answer.
// A stored lesson is a slot of `scheduleofgroup` under a day header of
// `schedule`; the rows here are keyed by that slot's id and are written in
// the same transaction as it.
namespace college {

// One stored lesson beyond its `scheduleofgroup` row. Weekday 1 (Monday)
// to 6 (Saturday); Period 0 to 10; Half "" for the whole group, "A" or "B".
// No teacher teaches two slots in one period of one parity (a unique key).
struct TimetableSlot {
    static constexpr std::string_view table = "timetable_slot";
    std::uint64_t ID = 0;
    std::uint64_t IDGroup = 0;
    std::uint64_t Weekday = 0;
    std::uint64_t Period = 0;
    bool IsEvenWeek = false;
    std::string Half;
    bool IsPractice = false;
    std::uint64_t IDSubject = 0;
    std::uint64_t IDTeacher = 0;
    std::uint64_t IDClassroom = 0;
};
BOOST_DESCRIBE_STRUCT(TimetableSlot, (),
                      (ID, IDGroup, Weekday, Period, IsEvenWeek, Half, IsPractice, IDSubject, IDTeacher, IDClassroom))

// A half of a group busy in one period of one parity, and the slot that
// holds it: a whole-group slot holds both halves. The key is all but
// IDSlot, so no half sits in two slots at once.
struct GroupBusy {
    static constexpr std::string_view table = "timetable_group_busy";
    std::uint64_t IDGroup = 0;
    std::uint64_t Weekday = 0;
    std::uint64_t Period = 0;
    bool IsEvenWeek = false;
    std::string Half;  // "A" or "B"
    std::uint64_t IDSlot = 0;
};
BOOST_DESCRIBE_STRUCT(GroupBusy, (), (IDGroup, Weekday, Period, IsEvenWeek, Half, IDSlot))

// A room taken in one period of one parity, and the group that holds it.
// The key is all but IDGroup: no two groups share a room at once, while
// the two halves of one group may (a large group taught by two teachers in
// one room).
struct RoomBusy {
    static constexpr std::string_view table = "timetable_room_busy";
    std::uint64_t IDClassroom = 0;
    std::uint64_t Weekday = 0;
    std::uint64_t Period = 0;
    bool IsEvenWeek = false;
    std::uint64_t IDGroup = 0;
};
BOOST_DESCRIBE_STRUCT(RoomBusy, (), (IDClassroom, Weekday, Period, IsEvenWeek, IDGroup))

// How often a group's stored timetable was written: every write of it
// (a publish included) adds one.
struct TimetableVersion {
    static constexpr std::string_view table = "timetable_version";
    std::uint64_t IDGroup = 0;
    std::uint64_t Version = 0;
};
BOOST_DESCRIBE_STRUCT(TimetableVersion, (), (IDGroup, Version))

// The tables above, in the order db/schema.sql creates them.
inline constexpr std::string_view OWN_TABLES[] = {TimetableSlot::table, GroupBusy::table, RoomBusy::table,
                                                  TimetableVersion::table};

// One lesson as the views answer it. Weekday "monday" ... "saturday",
// Parity "even" or "odd", Half "", "A" or "B"; the names are those the
// generator knows (group number, subject short name, teacher short name,
// room name). A slot stored without a row of its own (entered through the
// group timetable resource) has Half "" and no teacher (0 and ""). Version
// is the version of the group's stored timetable (0 before its first
// write), which an edit of the lesson names.
struct StoredLesson {
    std::uint64_t ID = 0;
    std::string Weekday;
    std::uint64_t Period = 0;
    std::string Timestart;
    std::string Timeend;
    std::string Half;
    std::string Parity;
    std::uint64_t IDGroup = 0;
    std::string Group;
    std::uint64_t IDSubject = 0;
    std::string Subject;
    std::uint64_t IDTeacher = 0;
    std::string Teacher;
    std::uint64_t IDClassroom = 0;
    std::string Room;
    std::uint64_t Version = 0;
    // Whether the lesson is practice, as its own row keeps it (false
    // without one): a page that removes it sends it back with its undo.
    bool IsPractice = false;
};
BOOST_DESCRIBE_STRUCT(StoredLesson, (),
                      (ID, Weekday, Period, Timestart, Timeend, Half, Parity, IDGroup, Group, IDSubject, Subject,
                       IDTeacher, Teacher, IDClassroom, Room, Version, IsPractice))

// The weeks a timetable holds for: the parities the checker tells apart.
using schedule::Parity;
inline constexpr Parity PARITIES[] = {Parity::odd, Parity::even};

constexpr std::string_view parityName(Parity parity) { return parity == Parity::even ? "even" : "odd"; }
std::optional<Parity> parityNamed(std::string_view name);

// "monday" ... "saturday" for the weekdays 1 to 6 (the generator's day
// numbers), as `schedule` stores them.
inline std::string_view weekdayName(std::uint64_t weekday) {
    return schedule::weekdayName(static_cast<schedule::DayType>(weekday));
}
// 1 to 6, or none for any other text.
std::optional<std::uint64_t> weekdayNumbered(std::string_view name);

}  // namespace college
