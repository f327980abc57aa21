// The completion search: what it places, that it keeps every hard rule and
// the shape of the day, that a seed repeats the week and a budget of 0
// changes nothing.
#include <gtest/gtest.h>

#include "schedule/checker.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "schedule/random.hpp"
#include "schedule/rules.hpp"
#include "tests/schedule/college.hpp"

#include <bit>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace schedule {
namespace {

// The lessons the list of unplaced lessons says the week still owes.
std::uint64_t owedLessons(const std::vector<DayList>& week, const GroupMap& groups) {
    std::uint64_t owed = 0;
    for (const Unplaced& u : unplacedLessons(groups, week, {})) owed += u.Needed - u.Placed;
    return owed;
}

// Free periods inside each half's day count two, inside a teacher's one:
// the soft cost the search may not raise.
long freePeriods(const std::vector<DayList>& week, const GroupMap& groups) {
    std::map<std::tuple<std::string, int, std::size_t>, std::uint16_t> groupDays;
    std::map<std::pair<std::string, int>, std::uint16_t> teacherDays;
    for (const DayList& day : week) {
        if (!day) continue;
        for (const Schedule& table : *day) {
            const bool split = isSplit(groups.at(table.Group).Quantity);
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                const Row& row = table.Table[p];
                for (std::size_t h = 0; h < (split ? 2U : 1U); ++h) {
                    if (!row.Subject[h].empty()) groupDays[{table.Group, static_cast<int>(table.Day), h}] |= static_cast<std::uint16_t>(1U << p);
                }
                for (std::size_t h = 0; h < 2; ++h) {
                    if (!row.Teacher[h].empty()) teacherDays[{row.Teacher[h], static_cast<int>(table.Day)}] |= static_cast<std::uint16_t>(1U << p);
                }
            }
        }
    }
    const auto gaps = [](std::uint16_t m) {
        return m == 0 ? 0 : (15 - std::countl_zero(m)) - std::countr_zero(m) + 1 - std::popcount(m);
    };
    long cost = 0;
    for (const auto& [key, mask] : groupDays) cost += 2 * gaps(mask);
    for (const auto& [key, mask] : teacherDays) cost += gaps(mask);
    return cost;
}

struct Completed {
    std::vector<DayList> greedy;
    std::vector<DayList> week;
    Completion done;
};

Completed complete(Generator gen, std::uint64_t seed, std::chrono::milliseconds budget = DEFAULT_COMPLETION_BUDGET) {
    const GroupMap before = *gen.Groups;
    RandomSource random(seed);
    gen.Random = &random;
    Completed result;
    result.greedy = generateWeek(gen);
    result.week = result.greedy;
    result.done = completeWeek(result.week, before, *gen.Teachers, random, budget);
    return result;
}

Completed completeInSteps(Generator gen, std::uint64_t seed, std::uint64_t steps, SearchWatch* watch = nullptr) {
    const GroupMap before = *gen.Groups;
    RandomSource random(seed);
    gen.Random = &random;
    Completed result;
    result.greedy = generateWeek(gen);
    result.week = result.greedy;
    result.done = completeWeekInSteps(result.week, before, *gen.Teachers, random, steps, WeekShape::fixed(), watch);
    return result;
}

TEST(Completion, CompletedWeeksOfRandomCollegesKeepEveryHardRule) {
    std::uint64_t added = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        const std::uint64_t groups = seed % 10 == 0 ? 200 : 2 + seed * 2;
        const Generator gen = college::randomCollege(groups, seed);
        const Completed c = complete(gen, seed, std::chrono::milliseconds(150));
        added += c.done.Placed;
        EXPECT_EQ(owedLessons(c.greedy, *gen.Groups) - owedLessons(c.week, *gen.Groups), c.done.Placed) << seed;
        const std::vector<WeekLesson> lessons = generatedLessons(c.week, *gen.Groups, Parity::odd);
        for (const Finding& f : checkWeek(lessons, generatorCollege(*gen.Groups, *gen.Teachers))) {
            EXPECT_FALSE(isHard(f.rule) || f.rule == Rule::dailyLimit || f.rule == Rule::foreignRoom)
                << "seed " << seed << ": " << f.message;
        }
        for (const WeekLesson& l : lessons) EXPECT_TRUE(dayHoldsPeriod(l.day, l.period)) << seed;
        EXPECT_LE(freePeriods(c.week, *gen.Groups), freePeriods(c.greedy, *gen.Groups)) << seed;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(added, 0u);
}

// One group, two subjects: Maths three lessons a week with a teacher who can
// teach only in the first three periods of Monday, Art one lesson with a
// teacher free all week. Where the greedy pass puts Art on Monday first,
// Maths gets two of its three lessons: moving Art to another day makes room
// for the third.
Generator mondayOnlyCollege() {
    Generator gen;
    gen.Day = DayType::MONDAY;
    gen.Teachers.emplace();
    Teacher maths{"Maths teacher", std::vector<Cabinet>{{"R1", false}}};
    for (std::size_t day = 0; day < 7; ++day) {
        for (std::size_t p = 0; p < NUM_TABLES; ++p) {
            maths.Unavailable[day][p] = !(day == static_cast<std::size_t>(DayType::MONDAY) && p < 3);
        }
    }
    (*gen.Teachers)[maths.Name] = maths;
    (*gen.Teachers)["Art teacher"] = Teacher{"Art teacher", std::vector<Cabinet>{{"R2", false}}};
    gen.Groups.emplace();
    Group& group = (*gen.Groups)["G"];
    group.Name = "G";
    group.Quantity = 12;
    for (const auto& [name, teacher, lessons] : {std::tuple{"Maths", "Maths teacher", 3}, std::tuple{"Art", "Art teacher", 1}}) {
        Subject& s = group.Subjects[name];
        s.Name = name;
        s.Teacher = teacher;
        s.Theory = 30;
        s.SaveWeek = static_cast<std::uint64_t>(lessons);
        s.WeekLessons = {s.SaveWeek, s.SaveWeek};
    }
    return gen;
}

TEST(Completion, MovesALessonToMakeRoomForOneTheGreedyPassLeft) {
    std::uint64_t shortWeeks = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const Generator gen = mondayOnlyCollege();
        const Completed c = complete(gen, seed);
        if (owedLessons(c.greedy, *gen.Groups) == 0) continue;  // Maths came first on Monday
        ++shortWeeks;
        ASSERT_EQ(owedLessons(c.greedy, *gen.Groups), 1u) << seed;
        EXPECT_EQ(c.done.Placed, 1u) << seed;
        EXPECT_EQ(owedLessons(c.week, *gen.Groups), 0u) << seed;
        const Schedule& monday = (*c.week[0])[0];
        for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(monday.Table[p].Subject[0], "Maths") << seed << " period " << p;
        const std::vector<WeekLesson> lessons = generatedLessons(c.week, *gen.Groups, Parity::even);
        EXPECT_EQ(checkWeek(lessons, generatorCollege(*gen.Groups, *gen.Teachers)), std::vector<Finding>{}) << seed;
        EXPECT_EQ(freePeriods(c.week, *gen.Groups), 0) << seed;
    }
    EXPECT_GT(shortWeeks, 0u);
}

TEST(Completion, TheSameSeedGivesTheSameWeekAndABudgetOfNothingTheGreedyOne) {
    for (const std::uint64_t seed : {3u, 7u, 12u}) {
        const Generator gen = college::randomCollege(2 + seed * 2, seed);
        const Completed first = completeInSteps(gen, seed, 20000);
        const Completed second = completeInSteps(gen, seed, 20000);
        EXPECT_GT(first.done.Placed, 0u) << seed;
        EXPECT_EQ(weekJSON(first.week), weekJSON(second.week)) << seed;
        EXPECT_EQ(first.done.Placed, second.done.Placed) << seed;

        const Completed none = complete(gen, seed, std::chrono::milliseconds(0));
        EXPECT_EQ(weekJSON(none.week), weekJSON(first.greedy)) << seed;
        EXPECT_EQ(none.done.Placed, 0u);
    }
}

// A watched search tells the lessons of its best week and of the whole
// week; one cancelled before it starts stops at its first look at the clock
// (step 32) with the week that 31 steps give, found so far.
TEST(Completion, AWatchFollowsTheSearchAndItsCancelStopsIt) {
    for (const std::uint64_t seed : {3u, 7u, 12u}) {
        const Generator gen = college::randomCollege(2 + seed * 2, seed);
        SearchWatch watch;
        const Completed watched = completeInSteps(gen, seed, 20000, &watch);
        EXPECT_EQ(weekJSON(watched.week), weekJSON(completeInSteps(gen, seed, 20000).week)) << seed;
        EXPECT_GT(watch.lessons.load(), 0u) << seed;
        EXPECT_LE(watch.placed.load(), watch.lessons.load()) << seed;
        if (owedLessons(watched.week, *gen.Groups) == 0) {
            EXPECT_EQ(watch.placed.load(), watch.lessons.load()) << seed;
        }

        SearchWatch cancelled;
        cancelled.cancel = true;
        const Completed stopped = completeInSteps(gen, seed, 20000, &cancelled);
        EXPECT_EQ(weekJSON(stopped.week), weekJSON(completeInSteps(gen, seed, 31).week)) << seed;
        EXPECT_LT(cancelled.placed.load(), watch.placed.load()) << seed;
    }
}

}  // namespace
}  // namespace schedule
