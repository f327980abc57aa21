#pragma once

// Timetable generator: records, input files, the day and week drivers and
// lesson placement. The random source is in schedule/random.hpp, the file
// helpers and the JSON forms of single records in schedule/localdata.hpp,
// the workbook in schedule/workbook.hpp (the XLSX model) and
// schedule/layout.hpp (where a day's tables go). Nothing here depends on
// the server.

#include <boost/describe/class.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

enum class DayType : std::uint8_t {
    SUNDAY = 0,
    MONDAY = 1,
    TUESDAY = 2,
    WEDNESDAY = 3,
    THURSDAY = 4,
    FRIDAY = 5,
    SATURDAY = 6,
};

// The lower-case English name of a day: "sunday" ... "saturday".
std::string_view weekdayName(DayType day);
// The teaching day of a lower-case name, "monday" to "saturday"; none for
// any other text (Sunday has no lessons).
std::optional<DayType> weekdayNamed(std::string_view name);

// A and B are the two halves of a split group and the indexes into the
// two-element arrays of Row; ALL is the whole group.
enum class SubgroupType : std::uint8_t {
    A = 0,
    B = 1,
    ALL = 2,
};

enum class SubjectType : std::uint8_t {
    THEORETICAL = 0,
    PRACTICAL = 1,
};

inline constexpr std::size_t NUM_TABLES = 11;
inline constexpr std::uint64_t MAX_COUNT_LESSONS_IN_DAY = 3;
inline constexpr std::uint64_t MAX_COUNT_WITHOUT_SUBGROUPS = 16;
inline constexpr std::size_t BUFFER = 1048576;
inline constexpr double ROW_H = 30;
inline constexpr double COL_W = 30;
inline constexpr double COL_W_CAB = 10;

// Each record is described once below its definition; its JSON form (see
// jsonio/writer.hpp) follows from the description. Keys are the field
// names, except for the teachers-file records Cabinet and Teacher.

struct Cabinet {
    std::string Name;
    bool IsComputer = false;
};
BOOST_DESCRIBE_STRUCT(Cabinet, (), (Name, IsComputer))
// Keys "name" and "is_computer".
constexpr bool jsonKeysInSnakeCase(const Cabinet*) { return true; }

using BusyRow = std::array<bool, NUM_TABLES>;
// One row per day of the week, indexed by DayType.
using WeekRows = std::array<BusyRow, 7>;

// An absent room list is written as null.
struct Teacher {
    std::string Name;
    std::optional<std::vector<Cabinet>> Cabinets;
    // The periods of each day in which the teacher cannot teach. Not part
    // of the record's JSON form: the teachers file carries them under a key
    // of its own (InputTeacher in schedule/inputfile.hpp).
    WeekRows Unavailable{};
};
BOOST_DESCRIBE_STRUCT(Teacher, (), (Name, Cabinets))
// Keys "name" and "cabinets".
constexpr bool jsonKeysInSnakeCase(const Teacher*) { return true; }

struct Subgroup {
    std::uint64_t A = 0;
    std::uint64_t B = 0;
};
BOOST_DESCRIBE_STRUCT(Subgroup, (), (A, B))

// One subject of one group with what remains to be scheduled of it.
struct Subject {
    std::string Name;
    std::string Teacher;
    std::string Teacher2;
    bool IsComputer = false;
    std::uint64_t SaveWeek = 0;
    std::uint64_t Theory = 0;
    Subgroup Practice;
    Subgroup WeekLessons;
};
BOOST_DESCRIBE_STRUCT(Subject, (), (Name, Teacher, Teacher2, IsComputer, SaveWeek, Theory, Practice, WeekLessons))

struct Group {
    std::string Name;
    std::uint64_t Quantity = 0;
    std::map<std::string, Subject> Subjects;
};
BOOST_DESCRIBE_STRUCT(Group, (), (Name, Quantity, Subjects))

// Teachers and rooms busy in each period of the day being generated,
// shared by all groups of that day.
struct Reserved {
    std::map<std::string, BusyRow> Teachers;
    std::map<std::string, BusyRow> Cabinets;
};
BOOST_DESCRIBE_STRUCT(Reserved, (), (Teachers, Cabinets))

// One period of one group's day; index 0 is half A, index 1 half B.
// A half is taken when its Subject entry is not empty.
struct Row {
    std::array<std::string, 2> Subject;
    std::array<std::string, 2> Teacher;
    std::array<std::string, 2> Cabinet;
};
BOOST_DESCRIBE_STRUCT(Row, (), (Subject, Teacher, Cabinet))

struct Schedule {
    DayType Day = DayType::SUNDAY;
    std::string Group;
    std::array<Row, NUM_TABLES> Table;
};
BOOST_DESCRIBE_STRUCT(Schedule, (), (Day, Group, Table))

// One generated day: a table per group sorted by group name, or no list
// (written as JSON null) when there are no groups.
using DayList = std::optional<std::vector<Schedule>>;

using GroupMap = std::map<std::string, Group>;
using TeacherMap = std::map<std::string, Teacher>;

class RandomSource;
class Workbook;
struct WeekShape;

// What ended a pass of lesson placement (one tryGenerate call) while the
// subject still had lessons allowed that week.
enum class Hindrance : std::uint8_t {
    none,            // nothing: the subject had its lessons of the week
    dailyLimit,      // the group or half had its lessons of the day
    noLessonsLeft,   // the subject had no theory or practice left to give
    teacherBlocked,  // the teacher is blocked
    teacherBusy,     // the teacher, or the second teacher, was busy in the periods tried
    teacherUnavailable,  // the teacher, or the second teacher, is unavailable in the periods tried
    noRoom,          // no suitable room of the teacher was free (or the teacher has none)
    groupBusy,       // the group's own periods tried were taken
    layout,          // the day's layout rules refused the periods tried
};

// The end of one placement pass: which subject of which group, for which
// half, on which day, and the last hindrance the pass met.
struct PassEnd {
    std::string group;
    std::string subject;
    SubgroupType subgroup = SubgroupType::ALL;
    DayType day = DayType::SUNDAY;
    Hindrance hindrance = Hindrance::none;
};
using PassLog = std::vector<PassEnd>;

class Generator {
public:
    DayType Day = DayType::SUNDAY;
    bool Debug = false;
    std::optional<GroupMap> Groups;
    std::optional<TeacherMap> Teachers;
    std::map<std::string, bool> Blocked;
    schedule::Reserved Reserved;
    // Source of every random choice; null means the process-wide source.
    // Not part of the generator's JSON form.
    RandomSource* Random = nullptr;
    // Where lesson placement notes the end of each pass, when set; it
    // changes nothing of what is placed. Not part of the JSON form.
    PassLog* Passes = nullptr;
    // The week's shape (rules.hpp) that lesson placement keeps in place of
    // the fixed day and daily limit, when set. Not part of the JSON form.
    const WeekShape* Shape = nullptr;

    // Generates the day `Day` for every group, clears the reservations and
    // advances `Day`. `dayTemplate`, when given, must hold one entry per
    // DayType (the form Template returns; a shorter list throws
    // std::out_of_range); an entry without a list counts as no template.
    DayList Generate(const std::vector<DayList>* dayTemplate = nullptr);

    Schedule NewSchedule(const std::string& groupName) const;

    // Places as many lessons of `subject` into `schedule` as the rules
    // allow; changes the subject's counters, `countl` and the reservations.
    void tryGenerate(SubgroupType subgroup, SubjectType subjtype, const Group& group,
                     Subject& subject, Schedule& schedule, Subgroup& countl,
                     const std::vector<Schedule>* dayTemplate);

    // Predicates of lesson placement.
    static bool cellIsReserved(SubgroupType subgroup, const Schedule& schedule, std::size_t lesson);
    static bool isLimitLessons(SubgroupType subgroup, const Subgroup& countl);
    // The same under a daily limit of `limit` lessons.
    static bool isLimitLessons(SubgroupType subgroup, const Subgroup& countl, std::uint64_t limit);
    static bool haveTheoreticalLessons(const Subject& subject);
    static bool havePracticalLessons(SubgroupType subgroup, const Subject& subject);
    static bool notHaveWeekLessons(SubgroupType subgroup, const Subject& subject);
    bool inBlocked(const std::string& teacher) const;
    bool inGroups(const std::string& group) const;
    bool inTeachers(const std::string& teacher) const;
    bool withSubgroups(const std::string& group) const;
    bool isDoubleLesson(const std::string& group, const std::string& subject) const;
    bool teacherIsReserved(const std::string& teacher, std::size_t lesson);
    // The teacher has marked period `lesson` of the day `Day` unavailable.
    bool teacherIsUnavailable(const std::string& teacher, std::size_t lesson) const;
    // True when no suitable room of `teacher` is free at `lesson`; on false
    // the room's name is stored in `cabinet`.
    bool cabinetIsReserved(SubgroupType subgroup, const Subject& subject, const std::string& teacher,
                           std::size_t lesson, std::string& cabinet);
    void teacherToReserved(const std::string& teacher);
    void cabinetToReserved(const std::string& cabinet);

    // Error message or none.
    std::optional<std::string> blockTeacher(const std::string& teacher);
    std::optional<std::string> unblockTeacher(const std::string& teacher);
    bool subjectInGroup(const std::string& group, const std::string& subject) const;

    // Writes the generator's JSON form to `fileName`; error message or none.
    std::optional<std::string> Dump(const std::string& fileName) const;

    // Generates the rest of the week, up to and including SATURDAY, on a
    // copy of this generator and gives the lists in the slots of their days
    // (the other slots without a list). With Debug set it also writes each
    // day into "output/template.xlsx".
    std::vector<DayList> Template();
    // Adds the sheet of the day before `Day` (the day Generate has just
    // made) to `workbook` and saves the whole workbook to `fileName`; error
    // message or none.
    std::optional<std::string> WriteXLSX(Workbook& workbook, const std::string& fileName,
                                         const DayList& days, int iter);
};
// The serialised fields; Random is not among them.
BOOST_DESCRIBE_STRUCT(Generator, (), (Day, Debug, Groups, Teachers, Blocked, Reserved))

// Sorts by group name in byte order, keeping equal names in order.
std::vector<Schedule>& sortSchedule(std::vector<Schedule>& schedules);

// Where generateWeek stops: after seven calls whatever the first day, or
// after the call that generates SATURDAY (the rest of the current week).
enum class WeekEnd : std::uint8_t { afterSevenDays, afterSaturday };

// Called by generateWeek after each call of Generate with the generator
// (whose Day has moved on), the day just generated and its list. It may
// take the list (move it out or reset it); the week keeps what it leaves.
using AfterDay = std::function<void(Generator& gen, DayType day, DayList& tables)>;

// Calls Generate (without a template) on `gen` from its current Day until
// `end`, and gives the lists in call order; an element has no list where
// its call returned none (or where `afterDay` took it).
std::vector<DayList> generateWeek(Generator& gen, WeekEnd end = WeekEnd::afterSevenDays,
                                  const AfterDay& afterDay = {});

// The generation endpoint's week: one Generator starting on MONDAY, without
// trace lines, blocked teachers or reservations, over the two maps; seven
// calls give the days 1 to 6, then 0.
std::vector<DayList> generateWeek(std::optional<GroupMap> groups, std::optional<TeacherMap> teachers);

// The lessons of one subject of one group (for a half of a split group, or
// the whole group with Half "") that a generated week left out: Needed is
// the subject's weekly lessons, Placed what the week gave, and Reason
// OUTSIDE_THE_GRID when the subject has no theory or practice lesson for
// the weekly grid at all (a practice or a course project held apart), "no
// lessons left to place" when it gave every theory and practice lesson the
// subject had, else the hindrance that ended most of its placement passes,
// where one is known:
// "the daily limit", "the teacher is fully booked", "no free room of the
// needed kind", "no lessons left to place", "no period fits the day's
// layout", "the teacher is blocked"; else empty.
//
// Blocker, BlockerKind and BlockerName are left empty here: explainUnplaced
// (schedule/blockers.hpp) fills them from the final week, BlockerId is the
// caller's (a teacher's key where it has one).
inline constexpr std::string_view OUTSIDE_THE_GRID = "outside the weekly timetable";

struct Unplaced {
    std::string Group;
    std::string Subject;
    std::string Teacher;
    std::string Half;
    std::uint64_t Needed = 0;
    std::uint64_t Placed = 0;
    std::string Reason;
    std::string Blocker;
    std::string BlockerKind;  // "teacher", "group" or empty
    std::string BlockerName;
    std::uint64_t BlockerId = 0;
};
BOOST_DESCRIBE_STRUCT(Unplaced, (), (Group, Subject, Teacher, Half, Needed, Placed, Reason, Blocker, BlockerKind,
                                     BlockerName, BlockerId))

// Every subject of `groups` (the groups as they were before the week was
// generated) that `week` gave fewer lessons than its weekly count, per half
// of a group of more than MAX_COUNT_WITHOUT_SUBGROUPS students and once for
// any other group, ordered by group, subject and half. `passes` is the log
// the week's generator kept.
std::vector<Unplaced> unplacedLessons(const GroupMap& groups, const std::vector<DayList>& week,
                                      const PassLog& passes);

// Read the groups file and the teachers file; no map when the file cannot
// be read or decoded. Nothing is printed.
std::optional<GroupMap> ReadGroups(const std::string& fileName);
std::optional<TeacherMap> ReadTeachers(const std::string& fileName);
// The same from the file's text.
std::optional<GroupMap> parseGroups(std::string_view text);
std::optional<TeacherMap> parseTeachers(std::string_view text);

// Appends the compact JSON form of one generated day: null for no list,
// else [{"Day":n,"Group":"..","Table":[{"Subject":["",""],"Teacher":["",""],
// "Cabinet":["",""]},...]},...], with <, > and & escaped as \u003c etc.
void appendDayJSON(std::string& out, const DayList& day);

// The generation endpoint's answer: [day,day,...] followed by a line feed.
std::string weekJSON(const std::vector<DayList>& week);

}  // namespace schedule
