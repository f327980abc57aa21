// The day driver: one call of Generate produces one day for every group.

#include "schedule/generator.hpp"

#include "schedule/localdata.hpp"

#include <cstdio>
#include <string>
#include <string_view>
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
    std::fflush(stdout);
}

DayType nextDay(DayType day) { return static_cast<DayType>((static_cast<int>(day) + 1) % 7); }

}  // namespace

Schedule Generator::NewSchedule(const std::string& groupName) const {
    Schedule schedule;
    schedule.Day = Day;
    schedule.Group = groupName;
    return schedule;
}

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
        Subgroup countl;
        if (!result) result.emplace();

        if (Day == DayType::SUNDAY) {
            // No lessons on Sunday; the week's allowance starts afresh.
            result->push_back(std::move(schedule));
            for (Subject* subject : subjects) subject->WeekLessons = {subject->SaveWeek, subject->SaveWeek};
            continue;
        }

        for (Subject* subject : subjects) {
            if (haveTheoreticalLessons(*subject)) {
                if (Debug) traceLine(*group, *subject, ": not splited THEORETICAL;");
                tryGenerate(SubgroupType::ALL, SubjectType::THEORETICAL, *group, *subject, schedule, countl, today);
            } else if (withSubgroups(group->Name)) {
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

    Reserved.Teachers = {};
    Reserved.Cabinets = {};
    Day = nextDay(Day);
    if (result) sortSchedule(*result);
    return result;
}

std::optional<std::string> Generator::blockTeacher(const std::string& teacher) {
    if (!inTeachers(teacher)) return "teacher " + teacher + " not found";
    if (inBlocked(teacher)) return "teacher " + teacher + " is already blocked";
    Blocked[teacher] = true;
    return std::nullopt;
}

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

std::optional<std::string> Generator::Dump(const std::string& fileName) const { return writeJSON(fileName, *this); }

}  // namespace schedule
