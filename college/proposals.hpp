#pragma once

// What may be done for each lesson an absence touches that has no change
// yet on its date, every proposal held to the rules on that date by the
// checker (college/dated_lessons.hpp: the date's other changes applied, the
// teachers absent then unavailable all day, the rooms missing then
// refused): substitutes who teach the lesson's subject, then those who
// teach its group, then those merely free; another room when the room is
// the one missing; the free periods of the same day; and the cancel.

#include "college/date_outcome.hpp"
#include "college/date_records.hpp"
#include "storage/database.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace college {

// One proposal. Kind "substitute" (IDTeacher, Teacher, Why "subject",
// "group" or "free"), "room" (IDClassroom, Room), "move" (Period) or
// "cancel"; the other fields stay empty.
struct Proposal {
    std::string Kind;
    std::uint64_t IDTeacher = 0;
    std::string Teacher;
    std::string Why;
    std::uint64_t IDClassroom = 0;
    std::string Room;
    std::uint64_t Period = 0;
};
BOOST_DESCRIBE_STRUCT(Proposal, (), (Kind, IDTeacher, Teacher, Why, IDClassroom, Room, Period))

struct LessonProposals {
    DatedLesson Lesson;
    std::vector<Proposal> Proposals;
};
BOOST_DESCRIBE_STRUCT(LessonProposals, (), (Lesson, Proposals))

// The proposals for the absence's touched lessons, in date and period
// order; 404 for a missing absence.
DateOutcome proposeForAbsence(storage::Database& db, std::uint64_t id, std::vector<LessonProposals>& proposals);

}  // namespace college
