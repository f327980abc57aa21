/*
 * Plain data holders that pair a C++ struct with compile-time reflection, so generic code can walk
 * a record's members without a mapping written by hand for each. Each struct gives its table name
 * as a static constant, then its fields with zero, false or empty defaults, and is followed by a
 * Boost.Describe line listing the members that count. Records refer to one another by number only,
 * through fields such as IDGroup, and hold no pointers, so each can be copied and destroyed on its
 * own.
 */
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// The entity records of the college database. Each is described once: the
// described members, in order, are its JSON keys and (through
// storage::columnName) its columns; `table` names its table.
namespace api {

struct Attestation {
    // A static member takes no room in the record and is not in the described list, so it becomes
    // neither a key nor a column.
    static constexpr std::string_view table = "attestation";
    std::uint64_t ID = 0;
    std::string Name;
    std::string Shortname;
};
// Has to stand in the same namespace as the struct, since Boost.Describe finds the description by
// argument-dependent lookup. The empty parentheses say that there are no base classes. A field
// added to the struct but not to this list still compiles and stays unseen by code that walks the
// description.
BOOST_DESCRIBE_STRUCT(Attestation, (), (ID, Name, Shortname))

struct Lesson {
    static constexpr std::string_view table = "lesson";
    std::uint64_t ID = 0;
    std::string Timestart;
    std::string Timeend;
};
BOOST_DESCRIBE_STRUCT(Lesson, (), (ID, Timestart, Timeend))

struct Semester {
    static constexpr std::string_view table = "semester";
    std::uint64_t ID = 0;
    std::uint64_t Weeksquantity = 0;
};
BOOST_DESCRIBE_STRUCT(Semester, (), (ID, Weeksquantity))

struct Studyplan {
    static constexpr std::string_view table = "studyplan";
    std::uint64_t ID = 0;
    // Zero until set; the record itself does not check that a row with this number exists.
    std::uint64_t IDSpecialty = 0;
};
BOOST_DESCRIBE_STRUCT(Studyplan, (), (ID, IDSpecialty))

struct Subjecttype {
    static constexpr std::string_view table = "subjecttype";
    std::uint64_t ID = 0;
    std::string Name;
};
BOOST_DESCRIBE_STRUCT(Subjecttype, (), (ID, Name))

struct Subjectofplan {
    static constexpr std::string_view table = "subjectofplan";
    std::uint64_t ID = 0;
    std::uint64_t IDPlan = 0;
    std::uint64_t IDSubject = 0;
    std::uint64_t Hoursquantitytotal = 0;
    // In-memory only: left out of the description, so they have no column
    // and no JSON key.
    std::uint64_t idepentwork = 0;
    // A record filled by walking the description keeps zero in both of these until other code sets
    // them.
    std::uint64_t consulthours = 0;
};
BOOST_DESCRIBE_STRUCT(Subjectofplan, (), (ID, IDPlan, IDSubject, Hoursquantitytotal))

struct Schedule {
    static constexpr std::string_view table = "schedule";
    std::uint64_t ID = 0;
    bool IsShort = false;
    std::uint64_t IDGroup = 0;
    bool IsEvenWeek = false;
    std::string Weekday;
};
BOOST_DESCRIBE_STRUCT(Schedule, (), (ID, IsShort, IDGroup, IsEvenWeek, Weekday))

struct Scheduleofgroup {
    static constexpr std::string_view table = "scheduleofgroup";
    // Six fields of one type follow each other here, so positional initialization with two of them
    // swapped still compiles.
    std::uint64_t ID = 0;
    std::uint64_t IDSubject = 0;
    std::uint64_t IDGroup = 0;
    std::uint64_t IDSchedule = 0;
    std::uint64_t IDLessonnumber = 0;
    std::uint64_t IDClassroom = 0;
};
BOOST_DESCRIBE_STRUCT(Scheduleofgroup, (),
                      (ID, IDSubject, IDGroup, IDSchedule, IDLessonnumber, IDClassroom))

struct Teacher {
    static constexpr std::string_view table = "teacher";
    std::uint64_t ID = 0;
    std::string Name;
    std::uint64_t IDClassroom = 0;
    std::string Surname;
    std::string Patronymic;
};
// IDClassroom stands between Name and Surname; code that walks the members or fills them by
// position has to follow this order.
BOOST_DESCRIBE_STRUCT(Teacher, (), (ID, Name, IDClassroom, Surname, Patronymic))

struct Classroom {
    static constexpr std::string_view table = "classroom";
    std::uint64_t ID = 0;
    std::uint64_t Placequantity = 0;
    bool Iscomputer = false;
    std::uint64_t IDBuilding = 0;
    std::string Name;
};
BOOST_DESCRIBE_STRUCT(Classroom, (), (ID, Placequantity, Iscomputer, IDBuilding, Name))

struct Building {
    static constexpr std::string_view table = "building";
    std::uint64_t ID = 0;
    std::string Address;
};
BOOST_DESCRIBE_STRUCT(Building, (), (ID, Address))

struct Group {
    // The table name is a reserved word in SQL, so a statement has to quote it.
    static constexpr std::string_view table = "group";
    std::uint64_t ID = 0;
    std::uint64_t IDSpecialty = 0;
    std::uint64_t Year = 0;
    std::uint64_t IDTeacher = 0;
    std::string Groupnumber;
    std::uint64_t Studentsquantity = 0;
};
BOOST_DESCRIBE_STRUCT(Group, (), (ID, IDSpecialty, Year, IDTeacher, Groupnumber, Studentsquantity))

struct Specialty {
    static constexpr std::string_view table = "specialty";
    std::uint64_t ID = 0;
    std::string Code;
    std::string Name;
    std::uint64_t IDDuration = 0;
};
BOOST_DESCRIBE_STRUCT(Specialty, (), (ID, Code, Name, IDDuration))

struct Cycle {
    static constexpr std::string_view table = "cycle";
    std::uint64_t ID = 0;
    std::string Name;
    std::string Shortname;
};
BOOST_DESCRIBE_STRUCT(Cycle, (), (ID, Name, Shortname))

struct Professionalmodule {
    static constexpr std::string_view table = "professionalmodule";
    std::uint64_t ID = 0;
    std::string Name;
    std::string Shortname;
    std::uint64_t IDCycle = 0;
};
BOOST_DESCRIBE_STRUCT(Professionalmodule, (), (ID, Name, Shortname, IDCycle))

struct Subject {
    static constexpr std::string_view table = "subject";
    std::uint64_t ID = 0;
    std::string Name;
    std::string Shortname;
    // The underscore is part of the described name, so renaming the field changes the JSON key as
    // well.
    std::uint64_t ID_professionalmodule = 0;
    std::uint64_t IDStype = 0;
};
BOOST_DESCRIBE_STRUCT(Subject, (), (ID, Name, Shortname, ID_professionalmodule, IDStype))

struct Subjectofgroup {
    static constexpr std::string_view table = "subjectofgroup";
    std::uint64_t ID = 0;
    std::uint64_t IDSubject = 0;
    std::uint64_t IDGroup = 0;
    std::uint64_t IDTeacher = 0;
    std::uint64_t IDSemester = 0;
    std::uint64_t IDAttestation = 0;
    std::uint64_t Hoursquantity = 0;
};
BOOST_DESCRIBE_STRUCT(Subjectofgroup, (),
                      (ID, IDSubject, IDGroup, IDTeacher, IDSemester, IDAttestation, Hoursquantity))

// A table of our own: a period in which a teacher cannot teach. Weekday
// is "monday" ... "saturday", Period 0 to 10 (the k-th bell, from 0).
struct Unavailableperiod {
    static constexpr std::string_view table = "unavailableperiod";
    std::uint64_t ID = 0;
    std::uint64_t IDTeacher = 0;
    std::string Weekday;
    // Unsigned, so it cannot go below zero; the upper bound is left to the code that fills the
    // record.
    std::uint64_t Period = 0;
};
BOOST_DESCRIBE_STRUCT(Unavailableperiod, (), (ID, IDTeacher, Weekday, Period))

}  // namespace api
