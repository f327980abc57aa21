// The members of Generator: the day driver (one call of Generate produces
// one day for every group), the week driver, the predicates of lesson
// placement (the rules themselves are in placement.cpp) and the workbook
// export.

#include "schedule/generator.hpp"

#include "schedule/layout.hpp"
#include "schedule/localdata.hpp"
#include "schedule/placement.hpp"
#include "schedule/random.hpp"
#include "schedule/rules.hpp"
#include "schedule/workbook.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace schedule {
namespace {

// One whole line per write, so lines of concurrent generators do not mix.
void traceLine(const Group& group, const Subject& subject, std::string_view text) {
    std::string line = group.Name;
    line += ' ';
    line += subject.Name;
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushing after each line makes the trace appear as generation goes on, even when stdout is a
    // pipe or a file.
    std::fflush(stdout);
}

// Wraps at the end of the week: SATURDAY is 6, and (6 + 1) % 7 gives 0, SUNDAY.
DayType nextDay(DayType day) { return static_cast<DayType>((static_cast<int>(day) + 1) % 7); }

// The order must follow the values of DayType, because both lookups below use the index as the
// day.
constexpr std::array<std::string_view, 7> dayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                      "thursday", "friday", "saturday"};

}  // namespace

// The remainder keeps a value cast from outside the enum within the table: 8 reads entry 1,
// "monday".
std::string_view weekdayName(DayType day) { return dayNames[static_cast<std::size_t>(day) % dayNames.size()]; }

std::optional<DayType> weekdayNamed(std::string_view name) {
    // Starting at 1 leaves "sunday" out, so it gives none like any unknown text. The comparison is
    // exact: "Monday" is not found.
    for (std::size_t day = 1; day < dayNames.size(); ++day) {
        if (dayNames[day] == name) return static_cast<DayType>(day);
    }
    return std::nullopt;
}

// Takes the day from the generator, so it must run before Generate moves Day on. The table starts
// with empty Subject entries, which means both halves are free in every period.
Schedule Generator::NewSchedule(const std::string& groupName) const {
    Schedule schedule;
    schedule.Day = Day;
    schedule.Group = groupName;
    return schedule;
}

// Groups are served one after another against the same reservations, so an earlier group has first
// pick of teachers and rooms. The random source is used in a fixed order (groups, then each
// group's subjects, then the first half of a split practice); an extra draw anywhere in between
// changes every later choice made from the same seed.
DayList Generator::Generate(const std::vector<DayList>* dayTemplate) {
    RandomSource& random = Random != nullptr ? *Random : processRandom();
    DayList result;
    std::vector<Group*> groups;
    if (Groups) groups = getGroups(*Groups, random);

    // A template day without a list counts as no template.
    const std::vector<Schedule>* today = nullptr;
    if (dayTemplate != nullptr) {
        const DayList& entry = dayTemplate->at(static_cast<std::size_t>(Day));
        if (entry) today = &*entry;
    }

    for (Group* group : groups) {
        Schedule schedule = NewSchedule(group->Name);
        const std::vector<Subject*> subjects = getSubjects(group->Subjects, random);
        // Lessons given to each half today, checked against the daily limit. It is shared by all
        // subjects of this group and starts at zero for every group and day.
        Subgroup countl;
        // The list is created only once there is a group, so a generator without groups returns no
        // list rather than an empty one.
        if (!result) result.emplace();

        // Sunday still adds an empty table for each group, so the day has the same groups as the
        // others.
        if (Day == DayType::SUNDAY) {
            // No lessons on Sunday; the week's allowance starts afresh.
            result->push_back(std::move(schedule));
            // Both halves get the full weekly count: a SaveWeek of 2 gives {2, 2}. Theory and
            // Practice are not refilled here; they are the totals that run down from week to week.
            for (Subject* subject : subjects) subject->WeekLessons = {subject->SaveWeek, subject->SaveWeek};
            continue;
        }

        for (Subject* subject : subjects) {
            // Theory goes first and is taught to the whole group, even a split one; practice is
            // tried only on a day that starts with no theory left. The choice is made once per
            // subject and day.
            if (haveTheoreticalLessons(*subject)) {
                if (Debug) traceLine(*group, *subject, ": not splited THEORETICAL;");
                tryGenerate(SubgroupType::ALL, SubjectType::THEORETICAL, *group, *subject, schedule, countl, today);
            } else if (withSubgroups(group->Name)) {
                // The half placed first has first choice of periods and rooms, so the draw keeps
                // that advantage from always falling to the same half.
                const SubgroupType first = RandSubgroup(random);
                const SubgroupType second = first == SubgroupType::A ? SubgroupType::B : SubgroupType::A;
                if (Debug) {
                    traceLine(*group, *subject,
                              first == SubgroupType::A ? ": splited (A -> B);" : ": splited (B -> A);");
                }
                tryGenerate(first, SubjectType::PRACTICAL, *group, *subject, schedule, countl, today);
                tryGenerate(second, SubjectType::PRACTICAL, *group, *subject, schedule, countl, today);
            } else {
                if (Debug) traceLine(*group, *subject, ": not splited PRACTICAL;");
                tryGenerate(SubgroupType::ALL, SubjectType::PRACTICAL, *group, *subject, schedule, countl, today);
            }
        }
        result->push_back(std::move(schedule));
    }

    // Reservations are per period of one day. They may be cleared only after the last group, since
    // until then they keep two groups from sharing a teacher or room.
    Reserved.Teachers = {};
    Reserved.Cabinets = {};
    Day = nextDay(Day);
    if (result) sortSchedule(*result);
    return result;
}

// --- Week ------------------------------------------------------------------

std::vector<DayList> generateWeek(Generator& gen, WeekEnd end, const AfterDay& afterDay) {
    std::vector<DayList> week;
    week.reserve(7);
    // The body runs at least once, so a week begun on SUNDAY with afterSaturday does not end at
    // once: it makes Sunday and then Monday to Saturday. Begun on WEDNESDAY, it makes four days.
    do {
        // Read before the call, because Generate leaves Day at the following day.
        const DayType day = gen.Day;
        week.push_back(gen.Generate());
        if (afterDay) afterDay(gen, day, week.back());
    } while (end == WeekEnd::afterSevenDays ? week.size() < 7 : gen.Day != DayType::SUNDAY);
    return week;
}

std::vector<DayList> generateWeek(std::optional<GroupMap> groups, std::optional<TeacherMap> teachers) {
    Generator gen;
    gen.Day = DayType::MONDAY;
    gen.Groups = std::move(groups);
    gen.Teachers = std::move(teachers);
    return generateWeek(gen);
}

std::vector<Schedule>& sortSchedule(std::vector<Schedule>& schedules) {
    // std::string compares as unsigned bytes, which is byte order.
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const Schedule& a, const Schedule& b) { return a.Group < b.Group; });
    return schedules;
}

// --- Placement -----------------------------------------------------------

void Generator::tryGenerate(SubgroupType subgroup, SubjectType subjtype, const Group& group,
                            Subject& subject, Schedule& schedule, Subgroup& countl,
                            const std::vector<Schedule>* dayTemplate) {
    placeLessons(*this, subgroup, subjtype, group, subject, schedule, countl, dayTemplate);
}

// --- Predicates -----------------------------------------------------------

// A period index past the table counts as free.
bool Generator::cellIsReserved(SubgroupType subgroup, const Schedule& schedule, std::size_t lesson) {
    // For the whole group, true means that both halves are taken. With only half A taken the
    // answer is false, so false does not tell a caller that both halves are free.
    if (subgroup == SubgroupType::ALL) {
        return halfTaken(schedule, lesson, SubgroupType::A) && halfTaken(schedule, lesson, SubgroupType::B);
    }
    return halfTaken(schedule, lesson, subgroup);
}

// For the whole group the limit holds as soon as either half has reached
// it: whole-group lessons would otherwise go on for the other half.
bool Generator::isLimitLessons(SubgroupType subgroup, const Subgroup& countl, std::uint64_t limit) {
    const auto reached = [limit](std::uint64_t lessons) { return lessons >= limit; };
    switch (subgroup) {
        case SubgroupType::A: return reached(countl.A);
        case SubgroupType::B: return reached(countl.B);
        // With a limit of 3 and counts A = 3, B = 1, the whole group is at its limit while half B
        // alone is not.
        case SubgroupType::ALL: return reached(countl.A) || reached(countl.B);
    }
    // A value outside the enum counts as at the limit.
    return true;
}

bool Generator::isLimitLessons(SubgroupType subgroup, const Subgroup& countl) {
    switch (subgroup) {
        case SubgroupType::A: return dailyLimitReached(countl.A);
        case SubgroupType::B: return dailyLimitReached(countl.B);
        case SubgroupType::ALL: return dailyLimitReached(countl.A) || dailyLimitReached(countl.B);
    }
    return true;
}

bool Generator::haveTheoreticalLessons(const Subject& subject) { return subject.Theory != 0; }

// For the whole group one half with practice left is enough: A = 0, B = 2 gives true.
bool Generator::havePracticalLessons(SubgroupType subgroup, const Subject& subject) {
    switch (subgroup) {
        case SubgroupType::A: return subject.Practice.A != 0;
        case SubgroupType::B: return subject.Practice.B != 0;
        case SubgroupType::ALL: return subject.Practice.A != 0 || subject.Practice.B != 0;
    }
    return false;
}

// The whole group has used up its week only when both halves have: A = 0, B = 1 gives false.
bool Generator::notHaveWeekLessons(SubgroupType subgroup, const Subject& subject) {
    switch (subgroup) {
        case SubgroupType::A: return subject.WeekLessons.A == 0;
        case SubgroupType::B: return subject.WeekLessons.B == 0;
        case SubgroupType::ALL: return subject.WeekLessons.A == 0 && subject.WeekLessons.B == 0;
    }
    return true;
}

// Being a key of the map is what blocks a teacher; the stored bool is not consulted.
bool Generator::inBlocked(const std::string& teacher) const { return Blocked.contains(teacher); }

bool Generator::inGroups(const std::string& group) const { return Groups && Groups->contains(group); }

bool Generator::inTeachers(const std::string& teacher) const {
    return Teachers && Teachers->contains(teacher);
}

// An unknown group, or a generator without groups, counts as not split.
bool Generator::withSubgroups(const std::string& group) const {
    if (!Groups) return false;
    const auto it = Groups->find(group);
    return it != Groups->end() && isSplit(it->second.Quantity);
}

// A subject is double when it names a second teacher. Both lookups go by map key, and anything not
// found counts as single.
bool Generator::isDoubleLesson(const std::string& group, const std::string& subject) const {
    if (!Groups) return false;
    const auto g = Groups->find(group);
    if (g == Groups->end()) return false;
    const auto s = g->second.Subjects.find(subject);
    return s != g->second.Subjects.end() && !s->second.Teacher2.empty();
}

// Adds a row with every period free if there is none; an existing row keeps its busy marks.
void Generator::teacherToReserved(const std::string& teacher) { Reserved.Teachers.try_emplace(teacher); }

void Generator::cabinetToReserved(const std::string& cabinet) { Reserved.Cabinets.try_emplace(cabinet); }

// Asking about a teacher without a row creates one, which is why this method is not const.
bool Generator::teacherIsReserved(const std::string& teacher, std::size_t lesson) {
    const auto [row, created] = Reserved.Teachers.try_emplace(teacher);
    return isBusy(row->second, lesson);
}

// Looks at the generator's current Day, so it must be asked before Generate moves on. A teacher
// who is not in the map has no unavailable periods.
bool Generator::teacherIsUnavailable(const std::string& teacher, std::size_t lesson) const {
    if (!Teachers) return false;
    const auto found = Teachers->find(teacher);
    return found != Teachers->end() && isUnavailable(found->second, Day, lesson);
}

// Takes the first suitable free room in the order of the teacher's list. It only reports the room
// and does not mark it busy; on true, `cabinet` is left unchanged.
bool Generator::cabinetIsReserved(SubgroupType subgroup, const Subject& subject, const std::string& teacher,
                                  std::size_t lesson, std::string& cabinet) {
    if (!Teachers) return true;
    const auto found = Teachers->find(teacher);
    if (found == Teachers->end() || !found->second.Cabinets) return true;
    // Practice begins once the theory is used up.
    const bool practice = havePracticalLessons(subgroup, subject) && !haveTheoreticalLessons(subject);
    const bool needsComputer = needsComputerRoom(subject.IsComputer, practice);
    for (const Cabinet& room : *found->second.Cabinets) {
        // Rows are keyed by room name, so teachers who list the same room share its busy periods.
        const auto [row, created] = Reserved.Cabinets.try_emplace(room.Name);
        if (!roomSuits(needsComputer, room.IsComputer)) continue;
        if (!isBusy(row->second, lesson)) {
            cabinet = room.Name;
            return false;
        }
    }
    return true;
}

// --- Blocking ------------------------------------------------------------

std::optional<std::string> Generator::blockTeacher(const std::string& teacher) {
    if (!inTeachers(teacher)) return "teacher " + teacher + " not found";
    if (inBlocked(teacher)) return "teacher " + teacher + " is already blocked";
    Blocked[teacher] = true;
    return std::nullopt;
}

// Does not ask whether the teacher is still in Teachers, so a block can be lifted after the
// teacher has been removed.
std::optional<std::string> Generator::unblockTeacher(const std::string& teacher) {
    if (!inBlocked(teacher)) return "teacher " + teacher + " is not blocked";
    Blocked.erase(teacher);
    return std::nullopt;
}

bool Generator::subjectInGroup(const std::string& group, const std::string& subject) const {
    if (!Groups) return false;
    const auto found = Groups->find(group);
    return found != Groups->end() && found->second.Subjects.contains(subject);
}

// --- Workbook ------------------------------------------------------------

std::optional<std::string> Generator::WriteXLSX(Workbook& workbook, const std::string& fileName,
                                                const DayList& days, int iter) {
    // Generate has already moved Day on, so the day written is the one before.
    const auto next = static_cast<int>(Day);
    if (next >= 7) return "day " + std::to_string(next) + " is not a day of the week";
    // After MONDAY has been generated Day is 2, so 1 is written; after SATURDAY it has wrapped to
    // 0, which has to be turned back into 6.
    const DayType written = next == 0 ? DayType::SATURDAY : static_cast<DayType>(next - 1);
    // A failed sheet returns before the save, so this call does not write the file.
    if (auto error = addDaySheet(workbook, written, days, iter)) return error;
    return workbook.save(fileName);
}

// The copy still holds the same Random and Passes pointers, so its draws advance the shared source
// and its passes are added to the same log.
std::vector<DayList> Generator::Template() {
    std::vector<DayList> days(7);
    // All work is done on a copy so that this generator's day, counters and
    // reservations stay as they are.
    Generator copy = *this;

    // Stays null without Debug, and the callback below takes that as the sign to write nothing.
    std::unique_ptr<Workbook> workbook;
    std::string fileName;
    if (Debug) std::tie(workbook, fileName) = CreateXLSX("output/template.xlsx");

    generateWeek(copy, WeekEnd::afterSaturday, [&](Generator& gen, DayType day, DayList& tables) {
        // Slots are indexed by DayType, the form Generate expects of a template. The list is moved
        // into its slot last, because the workbook reads it first.
        const auto slot = static_cast<std::size_t>(day);
        if (slot >= days.size()) return;
        // A day that cannot be written is left out of the workbook; the
        // following days are still written.
        if (workbook) gen.WriteXLSX(*workbook, fileName, tables, static_cast<int>(slot));
        days[slot] = std::move(tables);
    });
    return days;
}

// --- JSON ----------------------------------------------------------------

std::optional<std::string> Generator::Dump(const std::string& fileName) const { return writeJSON(fileName, *this); }

}  // namespace schedule
