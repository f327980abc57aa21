#pragma once

// Absences: a teacher or a room missing from one date to another. Entering
// one lists the published lessons it touches on its teaching days (dates
// within a term, the weekday and parity from the calendar); the changes
// made for it are written and removed on their own (college/day_changes.hpp).

#include "college/date_outcome.hpp"
#include "college/dated_lessons.hpp"
#include "storage/database.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace college {

// An absence as the routes take it; a key left out reads as 0 or "".
struct AbsenceRequest {
    std::uint64_t IDTeacher = 0;
    std::uint64_t IDClassroom = 0;
    std::string From;
    std::string To;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(AbsenceRequest, (), (IDTeacher, IDClassroom, From, To, Note))

struct Absence {
    std::uint64_t ID = 0;
    std::uint64_t IDTeacher = 0;
    std::string Teacher;
    std::uint64_t IDClassroom = 0;
    std::string Room;
    std::string From;
    std::string To;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(Absence, (), (ID, IDTeacher, Teacher, IDClassroom, Room, From, To, Note))

// An absence with the lessons it touches.
struct AbsenceWithLessons : Absence {
    std::vector<DatedLesson> Lessons;
};
BOOST_DESCRIBE_STRUCT(AbsenceWithLessons, (Absence), (Lessons))

// The longest absence taken, in days.
inline constexpr int MAX_ABSENCE_DAYS = 366;

// Adds the absence (400 for a bad date or range, 422 for no teacher or
// room or both, or one the college lacks) and gives it with the lessons it
// touches.
DateOutcome addAbsence(storage::Database& db, const AbsenceRequest& request, AbsenceWithLessons& added);
DateOutcome readAbsence(storage::Database& db, std::uint64_t id, AbsenceWithLessons& absence);
// The absences overlapping [from, to] (every one when neither is given).
DateOutcome listAbsences(storage::Database& db, std::optional<Date> from, std::optional<Date> to,
                         std::vector<Absence>& absences);
DateOutcome removeAbsence(storage::Database& db, std::uint64_t id);

// The lessons of the pattern the absence touches on each teaching day of
// its span, as held on that day (with their change where one is stored),
// in date and period order.
storage::Status touchedLessons(DatedReader& reader, const AbsenceRow& absence, std::vector<DatedLesson>& lessons);

}  // namespace college
