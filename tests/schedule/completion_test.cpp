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

#include <array>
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

// Free periods inside the halves' days and inside the teachers' days.
struct FreePeriods {
    long group = 0;
    long teacher = 0;
    // The soft cost the search may not raise: a group's free period counts
    // two, a teacher's one.
    long weighted() const { return 2 * group + teacher; }
};

FreePeriods freePeriods(const std::vector<DayList>& week, const GroupMap& groups) {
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
    FreePeriods free;
    for (const auto& [key, mask] : groupDays) free.group += gaps(mask);
    for (const auto& [key, mask] : teacherDays) free.teacher += gaps(mask);
    return free;
}

struct Completed {
    std::vector<DayList> greedy;
    std::vector<DayList> week;
    Completion done;
};

// The greedy week and its completion, in the college's own `shape` when
// given (else the fixed day).
Completed complete(Generator gen, std::uint64_t seed, std::chrono::milliseconds budget = DEFAULT_COMPLETION_BUDGET,
                   const WeekShape* shape = nullptr) {
    const GroupMap before = *gen.Groups;
    RandomSource random(seed);
    gen.Random = &random;
    gen.Shape = shape;
    Completed result;
    result.greedy = generateWeek(gen);
    result.week = result.greedy;
    result.done = completeWeek(result.week, before, *gen.Teachers, random, budget, shape ? *shape : WeekShape::fixed());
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

WeekShape shapeOf(std::array<std::uint16_t, TEACHING_DAYS> periods, std::uint64_t dailyLimit) {
    WeekShape shape;
    shape.periods = periods;
    shape.dailyLimit = dailyLimit;
    return shape;
}

// Completed weeks of random colleges, in the fixed day and in shapes of a
// college's own (a long day as a school's, and a short week that leaves
// much to the search), keep every hard rule and the shape, and have no
// more free periods inside the groups' days, nor more weight of them in
// all, than the greedy week.
TEST(Completion, CompletedWeeksOfRandomCollegesKeepEveryHardRule) {
    const WeekShape longDay = shapeOf({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0}, 6);  // Monday-Friday, periods 0-6
    const WeekShape shortWeek = shapeOf({0xF, 0xF, 0, 0xF, 0, 0}, 2);       // three days of periods 0-3
    const struct {
        const char* name;
        const WeekShape* shape;
        std::uint64_t seeds;
    } cases[] = {{"the fixed day", nullptr, 30}, {"a long day", &longDay, 10}, {"a short week", &shortWeek, 10}};
    for (const auto& c : cases) {
        const WeekShape shape = c.shape ? *c.shape : WeekShape::fixed();
        std::uint64_t added = 0;
        for (std::uint64_t seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const std::uint64_t groups = seed % 10 == 0 ? 200 : 2 + seed * 2;
            const Generator gen = college::randomCollege(groups, seed);
            const Completed done = complete(gen, seed, std::chrono::milliseconds(150), c.shape);
            added += done.done.Placed;
            EXPECT_EQ(owedLessons(done.greedy, *gen.Groups) - owedLessons(done.week, *gen.Groups), done.done.Placed);
            const std::vector<WeekLesson> lessons = generatedLessons(done.week, *gen.Groups, Parity::odd);
            schedule::College college = generatorCollege(*gen.Groups, *gen.Teachers);
            college.shape = shape;
            for (const Finding& f : checkWeek(lessons, college)) {
                EXPECT_FALSE(isHard(f.rule) || f.rule == Rule::dailyLimit || f.rule == Rule::foreignRoom) << f.message;
            }
            for (const WeekLesson& l : lessons) EXPECT_TRUE(shape.holds(l.day, l.period));
            const FreePeriods greedy = freePeriods(done.greedy, *gen.Groups);
            const FreePeriods completed = freePeriods(done.week, *gen.Groups);
            EXPECT_LE(completed.group, greedy.group);
            EXPECT_LE(completed.weighted(), greedy.weighted());
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(added, 0u) << c.name;
    }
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
        EXPECT_EQ(freePeriods(c.week, *gen.Groups).weighted(), 0) << seed;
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
