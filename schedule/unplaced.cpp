// What a generated week left out: each subject's weekly lessons against the
// lessons the week gave it, and the hindrance that kept it from more.

#include "schedule/generator.hpp"
#include "schedule/rules.hpp"

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace schedule {
namespace {

constexpr std::string_view reasonOf(Hindrance hindrance) {
    switch (hindrance) {
        case Hindrance::dailyLimit: return "the daily limit";
        case Hindrance::teacherBusy: return "the teacher is fully booked";
        case Hindrance::teacherUnavailable: return "the teacher is unavailable then";
        case Hindrance::noRoom: return "no free room of the needed kind";
        case Hindrance::noLessonsLeft: return "no lessons left to place";
        case Hindrance::groupBusy:
        case Hindrance::layout: return "no period fits the day's layout";
        case Hindrance::teacherBlocked: return "the teacher is blocked";
        case Hindrance::none: break;
    }
    return "";
}

// Where two hindrances ended as many days, the first of this order is told.
constexpr std::array<Hindrance, 8> PRECEDENCE = {
    Hindrance::dailyLimit, Hindrance::teacherBusy, Hindrance::teacherUnavailable, Hindrance::noRoom,
    Hindrance::noLessonsLeft, Hindrance::groupBusy, Hindrance::layout, Hindrance::teacherBlocked,
};

// The halves a subject's count is kept for: A and B of a split group, the
// whole group otherwise.
std::vector<SubgroupType> halvesOf(const Group& group) {
    if (isSplit(group.Quantity)) return {SubgroupType::A, SubgroupType::B};
    return {SubgroupType::ALL};
}

using Key = std::tuple<std::string, std::string, std::size_t>;  // group, subject, half index

// Lessons per group, subject and half (index 0 for A, 1 for B) that the
// week gave; a whole-group lesson fills both halves, so index 0 also counts
// the lessons of a group that is not split.
std::map<Key, std::uint64_t> placedLessons(const std::vector<DayList>& week) {
    std::map<Key, std::uint64_t> placed;
    for (const DayList& day : week) {
        if (!day) continue;
        for (const Schedule& table : *day) {
            for (const Row& row : table.Table) {
                for (std::size_t h = 0; h < 2; ++h) {
                    if (!row.Subject[h].empty()) ++placed[{table.Group, row.Subject[h], h}];
                }
            }
        }
    }
    return placed;
}

// The hindrance that ended the last pass of each day, per group, subject
// and half; a whole-group pass counts for both halves.
std::map<Key, std::map<DayType, Hindrance>> lastPassOfDay(const PassLog& passes) {
    std::map<Key, std::map<DayType, Hindrance>> last;
    for (const PassEnd& pass : passes) {
        for (std::size_t h = 0; h < 2; ++h) {
            if (pass.subgroup == SubgroupType::ALL || static_cast<std::size_t>(pass.subgroup) == h) {
                last[{pass.group, pass.subject, h}][pass.day] = pass.hindrance;
            }
        }
    }
    return last;
}

// The reason for a half that fell short: of the days its passes ran, the
// hindrance that ended the day's last pass most often.
std::string reasonFor(const std::map<DayType, Hindrance>& lastOfDay) {
    std::map<Hindrance, std::size_t> days;
    for (const auto& [day, hindrance] : lastOfDay) {
        if (hindrance != Hindrance::none) ++days[hindrance];
    }
    Hindrance chosen = Hindrance::none;
    std::size_t most = 0;
    for (const Hindrance hindrance : PRECEDENCE) {
        const auto found = days.find(hindrance);
        if (found != days.end() && found->second > most) {
            chosen = hindrance;
            most = found->second;
        }
    }
    return std::string(reasonOf(chosen));
}

}  // namespace

std::vector<Unplaced> unplacedLessons(const GroupMap& groups, const std::vector<DayList>& week,
                                      const PassLog& passes) {
    const auto placed = placedLessons(week);
    const auto lastOfDay = lastPassOfDay(passes);
    const std::map<DayType, Hindrance> noPasses;
    std::vector<Unplaced> unplaced;
    for (const auto& [groupName, group] : groups) {
        for (const auto& [subjectName, subject] : group.Subjects) {
            for (const SubgroupType half : halvesOf(group)) {
                const Key key{groupName, subjectName, half == SubgroupType::B ? 1 : 0};
                const auto given = placed.find(key);
                const std::uint64_t count = given == placed.end() ? 0 : given->second;
                if (count >= subject.SaveWeek) continue;
                const auto days = lastOfDay.find(key);
                const char* halfName = half == SubgroupType::A ? "A" : half == SubgroupType::B ? "B" : "";
                // A subject that gave all it had ran out of lessons, whatever
                // a pass met first on the days it had none; one that had no
                // lesson for the weekly grid at all (a practice or a course
                // project) is held outside it.
                const std::uint64_t had = subject.Theory + (half == SubgroupType::B ? subject.Practice.B : subject.Practice.A);
                const std::string reason = had == 0      ? std::string(OUTSIDE_THE_GRID)
                                           : count >= had ? std::string(reasonOf(Hindrance::noLessonsLeft))
                                                          : reasonFor(days == lastOfDay.end() ? noPasses : days->second);
                Unplaced& entry = unplaced.emplace_back();
                entry.Group = groupName;
                entry.Subject = subjectName;
                entry.Teacher = subject.Teacher;
                entry.Half = halfName;
                entry.Needed = subject.SaveWeek;
                entry.Placed = count;
                entry.Reason = reason;
            }
        }
    }
    // The maps give groups and subjects in byte order of their names, and
    // the halves come in order: the order promised.
    return unplaced;
}

}  // namespace schedule
