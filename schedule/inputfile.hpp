#pragma once

#include "schedule/generator.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The records of the groups file as it is written on disk: the generator
// reads them into its own records, and the export from the database writes
// them. Their keys are the field names in lower snake case ("is_computer").
namespace schedule {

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
TeacherMap teacherMap(std::vector<Teacher> teachers);

}  // namespace schedule
