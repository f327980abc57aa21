/*
 * Builds the state that lesson placement works on and reads the result back. A test fills the
 * generator's optional maps of teachers and groups, adds subjects through the group reference it
 * got, and may mark periods or reservations as taken beforehand. The readers look only at the
 * Subject pair of a row, where entry 0 belongs to half A and entry 1 to half B.
 */
#pragma once

// Small builders for generator tests: a generator with teachers and
// groups, and readers of a day table.

#include "schedule/generator.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace schedule::fixture {

inline Cabinet room(std::string name, bool isComputer = false) { return Cabinet{std::move(name), isComputer}; }

// An entry under the same name is replaced, rooms included.
inline void addTeacher(Generator& gen, const std::string& name, std::vector<Cabinet> rooms) {
    if (!gen.Teachers) gen.Teachers.emplace();
    (*gen.Teachers)[name] = Teacher{name, std::move(rooms)};
}

inline Group& addGroup(Generator& gen, const std::string& name, std::uint64_t quantity) {
    if (!gen.Groups) gen.Groups.emplace();
    // A second call for a known name resets only the quantity; subjects added earlier stay in the
    // group.
    Group& group = (*gen.Groups)[name];
    group.Name = name;
    group.Quantity = quantity;
    return group;
}

struct Counts {
    std::uint64_t theory = 0;
    std::uint64_t practice = 0;
    std::uint64_t week = 0;
};

inline Subject& addSubject(Group& group, const std::string& name, const std::string& teacher, Counts counts,
                           bool isComputer = false, const std::string& teacher2 = "") {
    Subject& subject = group.Subjects[name];
    subject.Name = name;
    subject.Teacher = teacher;
    subject.Teacher2 = teacher2;
    subject.IsComputer = isComputer;
    subject.Theory = counts.theory;
    // Theory is one count for the whole group, while practice and the week's allowance are kept
    // per half and start out equal.
    subject.Practice = {counts.practice, counts.practice};
    subject.WeekLessons = {counts.week, counts.week};
    subject.SaveWeek = counts.week;
    return subject;
}

inline bool halfTaken(const Schedule& table, std::size_t period, SubgroupType half) {
    return !table.Table[period].Subject[static_cast<std::size_t>(half)].empty();
}

// Periods in which `subject` is held for the half (for ALL: for both halves).
inline std::vector<std::size_t> periodsOf(const Schedule& table, const std::string& subject,
                                          SubgroupType half = SubgroupType::ALL) {
    std::vector<std::size_t> periods;
    for (std::size_t p = 0; p < NUM_TABLES; ++p) {
        const auto& s = table.Table[p].Subject;
        const bool inA = s[0] == subject;
        const bool inB = s[1] == subject;
        // A lesson held by both halves counts for ALL only: asking for A or B skips such a period.
        if (half == SubgroupType::ALL ? inA && inB : (half == SubgroupType::A ? inA : inB) && !(inA && inB)) {
            periods.push_back(p);
        }
    }
    return periods;
}

// Marks a half (or both) of a period taken by some other subject.
inline void occupy(Schedule& table, std::size_t period, SubgroupType half, const std::string& subject = "Other") {
    // Only Subject is written, so the mark reserves no teacher or room and adds nothing to the
    // daily count.
    Row& row = table.Table[period];
    if (half != SubgroupType::B) row.Subject[0] = subject;
    if (half != SubgroupType::A) row.Subject[1] = subject;
}

inline void reserveTeacher(Generator& gen, const std::string& teacher, std::size_t period) {
    gen.teacherToReserved(teacher);
    gen.Reserved.Teachers[teacher][period] = true;
}

inline void reserveCabinet(Generator& gen, const std::string& cabinet, std::size_t period) {
    gen.cabinetToReserved(cabinet);
    gen.Reserved.Cabinets[cabinet][period] = true;
}

}  // namespace schedule::fixture
