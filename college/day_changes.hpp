#pragma once

// The changes of a date: a substitute, another room, another period or a
// cancel for one stored lesson on one date, never altering the weekly
// pattern. A change names the date's version it was made on, is held to
// the generator's rules on that date by the checker (the date's other
// changes applied, the teachers absent that day unavailable) and is
// written in one transaction that first locks the date's version row; the
// keys of `day_change` keep one change per lesson and date and no teacher
// or room in two changed lessons at once, against another server too.
// Contention follows college/contention.hpp.

#include "college/date_outcome.hpp"
#include "college/term_calendar.hpp"
#include "storage/database.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace college {

// The body of a change; a key left out stays empty and is answered as
// missing where the kind needs it.
struct ChangeRequest {
    std::optional<std::string> Date;
    std::optional<std::uint64_t> IDSlot;
    std::optional<std::string> Kind;
    std::uint64_t IDTeacher = 0;    // substitute: the substitute
    std::uint64_t IDClassroom = 0;  // room: the room; move: another room, or 0 to keep it
    std::optional<std::uint64_t> Period;  // move: the period
    std::uint64_t IDAbsence = 0;
    std::string Note;
    std::optional<std::uint64_t> Version;
};
BOOST_DESCRIBE_STRUCT(ChangeRequest, (),
                      (Date, IDSlot, Kind, IDTeacher, IDClassroom, Period, IDAbsence, Note, Version))

// A stored change as the routes answer it: `Lesson` as the pattern has it,
// the teacher, room and period the lesson has on the date.
struct ChangeView {
    std::uint64_t ID = 0;
    std::string Date;
    std::string Kind;
    std::uint64_t IDSlot = 0;
    DatedLesson Lesson;
    std::uint64_t IDTeacher = 0;
    std::string Teacher;
    std::uint64_t IDClassroom = 0;
    std::string Room;
    std::uint64_t Period = 0;
    std::uint64_t IDAbsence = 0;
    std::string Note;
    std::string Why;
};
BOOST_DESCRIBE_STRUCT(ChangeView, (),
                      (ID, Date, Kind, IDSlot, Lesson, IDTeacher, Teacher, IDClassroom, Room, Period, IDAbsence, Note, Why))

struct DayChanges {
    std::string Date;
    std::string Parity;   // "" on a date outside every term
    std::string Weekday;
    std::uint64_t Version = 0;
    std::vector<ChangeView> Changes;
};
BOOST_DESCRIBE_STRUCT(DayChanges, (), (Date, Parity, Weekday, Version, Changes))

// The most dates one read of a range takes.
inline constexpr int MAX_RANGE_DAYS = 62;

// Makes the change (or, with `checkOnly`, only checks it). Done: `id` the
// change, `version` the date's new one, `warnings` the soft points it
// brings. 400 for bad input (the field named), 422 for a date without
// lessons or a lesson not held on it, 409 version / collision / busy.
DateOutcome makeChange(storage::Database& db, const ChangeRequest& request, bool checkOnly);

// Removes the change, the lesson going back to its pattern: refused (409
// collision) only when its place is held meanwhile by another change.
DateOutcome removeChange(storage::Database& db, std::uint64_t id, std::optional<std::uint64_t> version);

// The changes of every date of [first, last] with each date's version.
DateOutcome readDayChanges(storage::Database& db, Date first, Date last, std::vector<DayChanges>& days);

}  // namespace college
