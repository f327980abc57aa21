// Generates one week for synthetic colleges of 50, 500 and 5,000 groups and
// prints the time per week, the time per placement call and the lessons
// placed. A placement call should cost the same in every college, so the
// week's time grows linearly with the number of groups.
//
// The college is built of departments of 8 groups; each department has 12
// teachers (one per subject) and 10 rooms, 3 of them with computers. Every
// group studies 12 subjects; a third are computer subjects, one in ten has
// a second teacher, and group sizes run from 12 to 30 students.

#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using schedule::Generator;

constexpr std::uint64_t GROUPS_PER_DEPARTMENT = 8;
constexpr std::uint64_t SUBJECTS = 12;
constexpr std::uint64_t ROOMS_PER_DEPARTMENT = 10;
constexpr std::uint64_t COMPUTER_ROOMS = 3;

std::string name(const char* prefix, std::uint64_t number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

struct College {
    Generator gen;
    std::uint64_t teachers = 0;
    std::uint64_t rooms = 0;
};

College makeCollege(std::uint64_t groups, std::uint64_t seed) {
    std::mt19937_64 draw(seed);
    const auto between = [&](std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(draw);
    };
    College college;
    Generator& gen = college.gen;
    gen.Day = schedule::DayType::MONDAY;
    gen.Groups.emplace();
    gen.Teachers.emplace();
    const std::uint64_t departments = (groups + GROUPS_PER_DEPARTMENT - 1) / GROUPS_PER_DEPARTMENT;
    for (std::uint64_t d = 0; d < departments; ++d) {
        for (std::uint64_t s = 0; s < SUBJECTS; ++s) {
            const bool computer = s % 3 == 0;
            schedule::Teacher teacher{name("Teacher ", d * SUBJECTS + s), std::vector<schedule::Cabinet>{}};
            for (std::uint64_t k = 0; k < 3; ++k) {
                const std::uint64_t room = computer ? (s + k) % COMPUTER_ROOMS
                                                    : COMPUTER_ROOMS + (s + k) % (ROOMS_PER_DEPARTMENT - COMPUTER_ROOMS);
                teacher.Cabinets->push_back({name("Room ", d * ROOMS_PER_DEPARTMENT + room), room < COMPUTER_ROOMS});
            }
            (*gen.Teachers)[teacher.Name] = teacher;
        }
    }
    for (std::uint64_t g = 0; g < groups; ++g) {
        const std::uint64_t d = g / GROUPS_PER_DEPARTMENT;
        schedule::Group& group = (*gen.Groups)[name("Group ", g)];
        group.Name = name("Group ", g);
        group.Quantity = between(12, 30);
        for (std::uint64_t s = 0; s < SUBJECTS; ++s) {
            schedule::Subject subject;
            subject.Name = name("Subject ", s);
            subject.Teacher = name("Teacher ", d * SUBJECTS + s);
            if (between(0, 9) == 0) subject.Teacher2 = name("Teacher ", d * SUBJECTS + (s + 1) % SUBJECTS);
            subject.IsComputer = s % 3 == 0;
            subject.Theory = between(0, 30);
            subject.Practice.A = subject.Practice.B = between(10, 40);
            subject.SaveWeek = between(2, 4);
            subject.WeekLessons = {subject.SaveWeek, subject.SaveWeek};
            group.Subjects[subject.Name] = subject;
        }
    }
    college.teachers = gen.Teachers->size();
    college.rooms = departments * ROOMS_PER_DEPARTMENT;
    return college;
}

// Placement calls that Generate will make for the generator's next day.
std::uint64_t placementCalls(const Generator& gen) {
    if (gen.Day == schedule::DayType::SUNDAY) return 0;
    std::uint64_t calls = 0;
    for (const auto& [groupName, group] : *gen.Groups) {
        const bool split = group.Quantity > schedule::MAX_COUNT_WITHOUT_SUBGROUPS;
        for (const auto& [subjectName, subject] : group.Subjects) calls += subject.Theory == 0 && split ? 2 : 1;
    }
    return calls;
}

std::uint64_t lessonsIn(const schedule::DayList& day) {
    std::uint64_t lessons = 0;
    if (!day) return 0;
    for (const schedule::Schedule& table : *day) {
        for (const schedule::Row& row : table.Table) {
            // A whole-group lesson counts once, each half lesson once.
            if (!row.Subject[0].empty() && row.Subject[0] == row.Subject[1]) {
                ++lessons;
                continue;
            }
            if (!row.Subject[0].empty()) ++lessons;
            if (!row.Subject[1].empty()) ++lessons;
        }
    }
    return lessons;
}

struct WeekResult {
    double seconds = 0;
    std::uint64_t calls = 0;
    std::uint64_t lessons = 0;
};

WeekResult runWeek(const College& college, std::uint64_t seed) {
    Generator gen = college.gen;
    schedule::RandomSource random(seed);
    gen.Random = &random;
    WeekResult result;
    // Each day's time runs from the end of the previous hook to the start of
    // this one, so the counting between the days is left out.
    result.calls = placementCalls(gen);
    int days = 0;
    auto dayStart = std::chrono::steady_clock::now();
    // Each list is freed once counted, as a server answering day by day would.
    schedule::generateWeek(gen, schedule::WeekEnd::afterSevenDays,
                           [&](Generator& next, schedule::DayType, schedule::DayList& list) {
                               result.seconds +=
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - dayStart).count();
                               result.lessons += lessonsIn(list);
                               list.reset();
                               if (++days < 7) result.calls += placementCalls(next);
                               dayStart = std::chrono::steady_clock::now();
                           });
    return result;
}

}  // namespace

int main() {
    std::printf("%8s %9s %7s %12s %12s %13s %13s %14s\n", "groups", "teachers", "rooms", "ms/week", "calls/week",
                "ns/call", "us/group", "lessons/week");
    for (const std::uint64_t groups : {50u, 500u, 5000u}) {
        const College college = makeCollege(groups, 2024);
        // The median of several weeks, each on a fresh copy of the college.
        const int repetitions = groups >= 5000 ? 5 : (groups >= 500 ? 15 : 101);
        std::vector<WeekResult> weeks;
        for (int r = 0; r < repetitions; ++r) weeks.push_back(runWeek(college, static_cast<std::uint64_t>(r + 1)));
        std::sort(weeks.begin(), weeks.end(), [](const WeekResult& a, const WeekResult& b) { return a.seconds < b.seconds; });
        const WeekResult& median = weeks[weeks.size() / 2];
        std::printf("%8llu %9llu %7llu %12.3f %12llu %13.1f %13.2f %14llu\n", static_cast<unsigned long long>(groups),
                    static_cast<unsigned long long>(college.teachers), static_cast<unsigned long long>(college.rooms),
                    median.seconds * 1e3, static_cast<unsigned long long>(median.calls),
                    median.seconds * 1e9 / static_cast<double>(median.calls),
                    median.seconds * 1e6 / static_cast<double>(groups), static_cast<unsigned long long>(median.lessons));
    }
    return 0;
}
