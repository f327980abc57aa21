#pragma once

// Reading the college: its tables as the generator sees them (the teacher
// export, the subject export and the two input files derived from them)
// and as the stored timetable is resolved against them (References).
// Everything but the two reads works on tables already read, each read
// once, and joins them in memory.

#include "model/records.hpp"
#include "schedule/generator.hpp"
#include "schedule/inputfile.hpp"
#include "storage/database.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

namespace college {

// The college's records are the model's.
using namespace api;

// The tables the exports use, in the order the database returned them. An
// export leaves the tables it does not need empty.
struct CollegeTables {
    std::vector<Teacher> teachers;
    std::vector<Classroom> classrooms;
    std::vector<Group> groups;
    std::vector<Subjectofgroup> subjectsOfGroups;
    std::vector<Subject> subjects;
    std::vector<Semester> semesters;
    // Teachers' unavailable periods; empty when the table is not chosen or
    // the database has no such table.
    std::vector<Unavailableperiod> unavailable;
};

// Which tables a use of them needs.
struct TableChoice {
    bool teachers = false;
    bool classrooms = false;
    bool subjects = false;  // groups, subject-of-group rows, subjects, semesters
    bool unavailable = false;  // teachers' unavailable periods, when the table exists
};
inline constexpr TableChoice TEACHER_EXPORT{.teachers = true, .classrooms = true};
inline constexpr TableChoice SUBJECT_EXPORT{.teachers = true, .subjects = true};
inline constexpr TableChoice INPUT_FILES{.teachers = true, .classrooms = true, .subjects = true, .unavailable = true};

// Reads each chosen table once, whole, into `tables`. Gives the first
// failure: `unreachable` as soon as the database is out of reach (the
// remaining tables are not read), else `refused` when the database
// refused some read, whose table is then left empty. A database without
// the table of unavailable periods is no failure: it has none.
storage::Status readCollegeTables(storage::Database& db, TableChoice choice, CollegeTables& tables);

// The college's tables that the stored timetable's lessons are resolved
// and checked against: a publish, a hand edit.
struct References {
    CollegeTables college;  // teachers, classrooms, groups, their load, subjects, unavailable periods
    std::vector<Lesson> bells;
};

// Reads them, each table whole; the first failure as readCollegeTables
// gives it.
storage::Status readReferences(storage::Database& db, References& references);

// The teacher short name: Name, " ", the first two bytes of Surname, ".",
// the first two bytes of Patronymic, "." (cut by bytes: for Cyrillic the
// initial letter). A Surname or Patronymic shorter than two bytes gives
// the bytes it has.
std::string teacherShortName(const Teacher& teacher);

// The names under which the generator knows the teachers, one per
// teacher in the order given: the short name, made unique where several
// teachers share it. Each of those gets its surname in brackets after the
// short name ("Иван Ив.Ив. (Иванов)"), and where that is shared too, its
// number as well ("Иван Ив.Ив. (Иванов, №12)"); a teacher whose short
// name is their own keeps it as it is.
std::vector<std::string> uniqueTeacherNames(const std::vector<Teacher>& teachers);

// The same by teacher ID (the first teacher with each ID, as the exports
// read them).
std::unordered_map<std::uint64_t, std::string> teacherNamesById(const std::vector<Teacher>& teachers);

// Weekly lessons for `hours` in a semester of `weeks`: (hours div weeks)
// div 2; 0 for a semester of no weeks (or a missing one, read as zero).
// The one formula of the subject export, the input files and the teaching
// load.
std::uint64_t weeklyLessons(std::uint64_t hours, std::uint64_t weeks);

// The teacher export: each teacher by unique name, in the order read, with
// the first classroom whose ID is the teacher's IDClassroom as the one room
// (no room list when there is none). No list when there is no teacher.
std::optional<std::vector<schedule::Teacher>> exportTeachers(const CollegeTables& tables);

// One subject-of-group row as the subject export turns it into a generator
// subject.
struct ExportedSubject {
    std::size_t group = 0;     // index of the row's group in CollegeTables::groups
    Semester semester;         // the row's semester; the zero record when missing
    schedule::Subject subject;
};

// The subject export: for each group in the order read, each of its
// subject-of-group rows in the order read. The row's subject, teacher and
// semester are the first with that ID, or the zero record. Type 1
// (practical): Practice H/2 for both halves; type 0 (computer theory):
// IsComputer and Theory H/2; any other type: no lessons but the weekly
// ones. WeekLessons is weeklyLessons(H, the semester's weeks) whatever the
// type; Teacher and Teacher2 are both the teacher's unique name (the short
// name of a missing teacher).
std::vector<ExportedSubject> exportSubjects(const CollegeTables& tables);

// The subject export's answer value: the subjects in order, or no list
// when there are none.
std::optional<std::vector<schedule::Subject>> subjectList(const std::vector<ExportedSubject>& exported);

// The console lines of the subject export: "{ID Weeksquantity}" of each
// row's semester, one line each, in order.
std::string semesterLines(const std::vector<ExportedSubject>& exported);

// What the two input files of the generator hold, as records.
struct InputRecords {
    std::vector<schedule::InputGroup> groups;
    std::vector<schedule::InputTeacher> teachers;
};

// The input files' records for the tables: every group (name from
// Groupnumber, size from Studentsquantity) with one subject entry per
// subject-of-group row, named by the subject's short name, taught by the
// teacher's unique name, with "theory", "practice" and "week" from the
// subject export's counts and "is_computer" from its type; every teacher of
// the teacher export with its rooms and, for a teacher who has some,
// "unavailable": the periods ({"weekday", "period"}) in day and period
// order. Two teachers sharing a subject of a group give two entries of the
// same name, which the generator takes as the second teacher.
InputRecords inputRecords(const CollegeTables& tables);

// The two input files of the generator, as text, and what they hold.
struct InputFiles {
    std::string groups;    // the groups file
    std::string teachers;  // the teachers file
    std::size_t groupCount = 0;
    std::size_t teacherCount = 0;
};

// The input files for the tables: inputRecords written as the files'
// JSON.
InputFiles inputFiles(const CollegeTables& tables);

// Writes DIR/groups.json and DIR/teachers.json, creating DIR when missing.
// Each file is written under a temporary name in DIR and renamed over the
// old one once complete, so a reader sees the old file or the new one,
// never a part. Gives what went wrong, or none.
std::optional<std::string> writeInputFiles(const InputFiles& files, const std::string& dir);

}  // namespace college
