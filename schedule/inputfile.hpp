#pragma once

#include "schedule/generator.hpp"

#include "jsonio/fields.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records of the input files as they are written on disk: the generator
// reads them into its own records, and the export from the database writes
// them. Their keys are the field names in lower snake case ("is_computer").
namespace schedule {

// One period in which a teacher cannot teach: "monday" ... "saturday" and
// the period, 0 to NUM_TABLES - 1.
struct InputPeriod {
    std::string Weekday;
    std::uint64_t Period = 0;
};
BOOST_DESCRIBE_STRUCT(InputPeriod, (), (Weekday, Period))
constexpr bool jsonKeysInSnakeCase(const InputPeriod*) { return true; }

// A teacher of the teachers file: "name" and "cabinets" as the generator's
// Teacher, and "unavailable" only for a teacher who has such periods, so
// that the file of a college without them is the one it always was.
struct InputTeacher {
    std::string Name;
    std::optional<std::vector<Cabinet>> Cabinets;
    jsonio::Omittable<std::vector<InputPeriod>> Unavailable;
};
BOOST_DESCRIBE_STRUCT(InputTeacher, (), (Name, Cabinets, Unavailable))
constexpr bool jsonKeysInSnakeCase(const InputTeacher*) { return true; }

struct InputLessons {
    std::uint64_t Theory = 0;
    std::uint64_t Practice = 0;
    std::uint64_t Week = 0;
};
BOOST_DESCRIBE_STRUCT(InputLessons, (), (Theory, Practice, Week))
constexpr bool jsonKeysInSnakeCase(const InputLessons*) { return true; }

struct InputSubject {
    std::string Name;
    std::string Teacher;
    bool IsComputer = false;
    InputLessons Lessons;
};
BOOST_DESCRIBE_STRUCT(InputSubject, (), (Name, Teacher, IsComputer, Lessons))
constexpr bool jsonKeysInSnakeCase(const InputSubject*) { return true; }

struct InputGroup {
    std::string Name;
    std::uint64_t Quantity = 0;
    std::vector<InputSubject> Subjects;
};
BOOST_DESCRIBE_STRUCT(InputGroup, (), (Name, Quantity, Subjects))
constexpr bool jsonKeysInSnakeCase(const InputGroup*) { return true; }

// The generator's maps from the input files' records, by the rules of
// ReadGroups and ReadTeachers: a group or teacher named again replaces the
// earlier one, and a subject named again in a group names its second
// teacher.
GroupMap groupMap(const std::vector<InputGroup>& groups);
TeacherMap teacherMap(std::vector<InputTeacher> teachers);

}  // namespace schedule
