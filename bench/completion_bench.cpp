// The greedy week and the completed week of synthetic colleges whose load
// fits the week: time (median of five seeds), lessons the greedy pass left,
// lessons still left after the completion search (and of those, the ones
// whose teacher has no room of the kind they need: computer practice of a
// teacher without a computer room), the hard findings of the checker over
// the completed week (which must be 0), and the free periods inside the
// groups' days that the checker finds in the greedy and the completed week
// (a run of free periods is one finding).
//
//   completion_bench [GROUPS ...] [--budget-ms N]     (default 100 2000)
//
// A college is built of departments of 8 groups, 10 teachers and 8 rooms
// (2 with computers). Each group studies 6 subjects of 2 or 3 lessons a
// week (at most 18, what six days of three hold); a third of the subjects
// are computer subjects, a group has 12 to 26 students (large ones split for
// practice), and each teacher marks two periods of the week unavailable.

#include "schedule/blockers.hpp"
#include "schedule/checker.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using schedule::Generator;

constexpr std::uint64_t GROUPS_PER_DEPARTMENT = 8;
constexpr std::uint64_t TEACHERS_PER_DEPARTMENT = 10;
constexpr std::uint64_t ROOMS_PER_DEPARTMENT = 8;
constexpr std::uint64_t COMPUTER_ROOMS = 2;
constexpr std::uint64_t SUBJECTS = 6;

std::string name(const char* prefix, std::uint64_t number) { return prefix + std::to_string(number); }

Generator makeCollege(std::uint64_t groups, std::uint64_t seed) {
    std::mt19937_64 draw(seed);
    const auto between = [&](std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(draw);
    };
    Generator gen;
    gen.Day = schedule::DayType::MONDAY;
    gen.Groups.emplace();
    gen.Teachers.emplace();
    const std::uint64_t departments = (groups + GROUPS_PER_DEPARTMENT - 1) / GROUPS_PER_DEPARTMENT;
    for (std::uint64_t d = 0; d < departments; ++d) {
        for (std::uint64_t t = 0; t < TEACHERS_PER_DEPARTMENT; ++t) {
            schedule::Teacher teacher{name("Teacher ", d * TEACHERS_PER_DEPARTMENT + t), std::vector<schedule::Cabinet>{}};
            for (std::uint64_t k = 0; k < 2; ++k) {
                const std::uint64_t room = (t + k * 3) % ROOMS_PER_DEPARTMENT;
                teacher.Cabinets->push_back({name("Room ", d * ROOMS_PER_DEPARTMENT + room), room < COMPUTER_ROOMS});
            }
            for (int k = 0; k < 2; ++k) teacher.Unavailable[between(1, 6)][between(0, 6)] = true;
            (*gen.Teachers)[teacher.Name] = teacher;
        }
    }
    for (std::uint64_t g = 0; g < groups; ++g) {
        const std::uint64_t d = g / GROUPS_PER_DEPARTMENT;
        schedule::Group& group = (*gen.Groups)[name("Group ", g)];
        group.Name = name("Group ", g);
        group.Quantity = between(12, 26);
        for (std::uint64_t s = 0; s < SUBJECTS; ++s) {
            schedule::Subject subject;
            subject.Name = name("Subject ", s);
            subject.Teacher = name("Teacher ", d * TEACHERS_PER_DEPARTMENT + (g + s) % TEACHERS_PER_DEPARTMENT);
            subject.IsComputer = s % 3 == 0;
            subject.Theory = between(0, 20);
            subject.Practice.A = subject.Practice.B = between(10, 30);
            subject.SaveWeek = between(2, 3);
            subject.WeekLessons = {subject.SaveWeek, subject.SaveWeek};
            group.Subjects[subject.Name] = subject;
        }
    }
    return gen;
}

std::uint64_t owed(const schedule::GroupMap& groups, const std::vector<schedule::DayList>& week) {
    std::uint64_t count = 0;
    for (const schedule::Unplaced& u : schedule::unplacedLessons(groups, week, {})) count += u.Needed - u.Placed;
    return count;
}

struct Run {
    double greedyMs = 0;
    double completedMs = 0;  // the greedy week and its completion
    std::uint64_t owedGreedy = 0;
    std::uint64_t owedCompleted = 0;
    std::uint64_t roomless = 0;  // of those, lessons whose teacher has no room of the kind they need
    std::uint64_t hard = 0;
    std::uint64_t gapsGreedy = 0;
    std::uint64_t gapsCompleted = 0;
};

// The checker's findings of free periods inside the groups' days.
std::uint64_t groupGaps(const std::vector<schedule::Finding>& findings) {
    return static_cast<std::uint64_t>(std::count_if(findings.begin(), findings.end(), [](const schedule::Finding& f) {
        return f.rule == schedule::Rule::groupGap;
    }));
}

Run runOnce(const Generator& college, std::uint64_t seed, std::chrono::milliseconds budget) {
    Generator gen = college;
    const schedule::GroupMap before = *gen.Groups;
    schedule::RandomSource random(seed);
    gen.Random = &random;
    Run run;
    const auto start = std::chrono::steady_clock::now();
    std::vector<schedule::DayList> week = schedule::generateWeek(gen);
    const auto greedy = std::chrono::steady_clock::now();
    const std::vector<schedule::DayList> greedyWeek = week;
    const auto copied = std::chrono::steady_clock::now();
    schedule::completeWeek(week, before, *gen.Teachers, random, budget);
    const auto done = std::chrono::steady_clock::now();
    run.greedyMs = std::chrono::duration<double, std::milli>(greedy - start).count();
    run.completedMs = run.greedyMs + std::chrono::duration<double, std::milli>(done - copied).count();
    run.owedGreedy = owed(before, greedyWeek);
    run.owedCompleted = owed(before, week);
    std::vector<schedule::Unplaced> unplaced = schedule::unplacedLessons(before, week, {});
    schedule::explainUnplaced(unplaced, week, before, *gen.Teachers);
    for (const schedule::Unplaced& u : unplaced) {
        if (u.Blocker.ends_with("has no room of the needed kind")) run.roomless += u.Needed - u.Placed;
    }
    const schedule::College facts = schedule::generatorCollege(before, *gen.Teachers);
    const auto findings = schedule::checkWeek(schedule::generatedLessons(week, before, schedule::Parity::even), facts);
    for (const schedule::Finding& f : findings) {
        run.hard += schedule::isHard(f.rule) || f.rule == schedule::Rule::dailyLimit;
    }
    run.gapsCompleted = groupGaps(findings);
    run.gapsGreedy = groupGaps(schedule::checkWeek(schedule::generatedLessons(greedyWeek, before, schedule::Parity::even), facts));
    return run;
}

template <class Field>
double median(std::vector<Run> runs, Field field) {
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return field(a) < field(b); });
    return static_cast<double>(field(runs[runs.size() / 2]));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint64_t> sizes;
    std::chrono::milliseconds budget = schedule::DEFAULT_COMPLETION_BUDGET;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--budget-ms" && i + 1 < argc) {
            budget = std::chrono::milliseconds(std::strtoll(argv[++i], nullptr, 10));
        } else {
            sizes.push_back(std::strtoull(arg.c_str(), nullptr, 10));
        }
    }
    if (sizes.empty()) sizes = {100, 2000};
    std::printf("%8s %12s %15s %12s %14s %12s %10s %6s %12s %15s\n", "groups", "greedy ms", "completed ms",
                "owed greedy", "owed completed", "worst owed", "no room", "hard", "gaps greedy", "gaps completed");
    for (const std::uint64_t groups : sizes) {
        const Generator college = makeCollege(groups, 2024);
        std::vector<Run> runs;
        for (std::uint64_t seed = 1; seed <= 5; ++seed) runs.push_back(runOnce(college, seed, budget));
        std::uint64_t worst = 0;
        std::uint64_t hard = 0;
        for (const Run& r : runs) {
            worst = std::max(worst, r.owedCompleted);
            hard += r.hard;
        }
        std::printf("%8llu %12.1f %15.1f %12.0f %14.0f %12llu %10.0f %6llu %12.0f %15.0f\n", static_cast<unsigned long long>(groups),
                    median(runs, [](const Run& r) { return r.greedyMs; }),
                    median(runs, [](const Run& r) { return r.completedMs; }),
                    median(runs, [](const Run& r) { return r.owedGreedy; }),
                    median(runs, [](const Run& r) { return r.owedCompleted; }), static_cast<unsigned long long>(worst),
                    median(runs, [](const Run& r) { return r.roomless; }),
                    static_cast<unsigned long long>(hard), median(runs, [](const Run& r) { return r.gapsGreedy; }),
                    median(runs, [](const Run& r) { return r.gapsCompleted; }));
    }
    return 0;
}
