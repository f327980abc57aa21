// The day driver: order of groups and subjects, Sunday, the day advance,
// sorting, trace lines and the random source.

#include "fixture.hpp"

#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <thread>
#include <vector>

namespace schedule {
namespace {

using namespace fixture;

// A college of three groups sharing teachers and rooms, on Monday.
void buildCollege(Generator& gen) {
        gen.Day = DayType::MONDAY;
        addTeacher(gen, "T1", {room("101"), room("102")});
        addTeacher(gen, "T2", {room("201"), room("C1", true)});
        // Names are listed out of order on purpose, so the sorting test has something to sort;
        // "A1" is also a prefix of "A10", which must come after it.
        for (const auto& [name, quantity] : {std::pair{"B1", 12}, std::pair{"A1", 25}, std::pair{"A10", 16}}) {
            Group& g = addGroup(gen, name, static_cast<std::uint64_t>(quantity));
            // The three numbers are theory lessons, practice lessons and the weekly allowance, so
            // Math here starts with Theory 2, practice 4 and a SaveWeek of 3.
            addSubject(g, "Math", "T1", {2, 4, 3});
            addSubject(g, "Prog", "T2", {1, 3, 4}, true);
            addSubject(g, "History", "T1", {3, 0, 2});
        }
}

// Gives each test a fresh Monday college and a fixed seed. Generate changes the college in place,
// using up hours and moving the day, so tests can't share one.
class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        gen.Random = &random;
        buildCollege(gen);
    }

    // Declared before gen, which keeps a pointer to it: members are destroyed in reverse order, so
    // the source outlives its user.
    RandomSource random{42};
    Generator gen;
};

// Looks only at the texts of both halves in every row. The group name and day don't count, so a
// table that carries them can still be empty.
bool isEmpty(const Schedule& table) {
    for (const Row& row : table.Table) {
        for (const auto* texts : {&row.Subject, &row.Teacher, &row.Cabinet}) {
            if (!(*texts)[0].empty() || !(*texts)[1].empty()) return false;
        }
    }
    return true;
}

TEST_F(Driver, DayListIsSortedByGroupNameAndCarriesTheDay) {
    const DayList day = gen.Generate();
    ASSERT_TRUE(day);
    ASSERT_EQ(day->size(), 3u);
    EXPECT_EQ((*day)[0].Group, "A1");
    EXPECT_EQ((*day)[1].Group, "A10");
    EXPECT_EQ((*day)[2].Group, "B1");
    for (const Schedule& table : *day) EXPECT_EQ(table.Day, DayType::MONDAY);
    // The tables keep the day they were generated for, while the generator has already moved on to
    // the next one.
    EXPECT_EQ(gen.Day, DayType::TUESDAY);
    // Reservations hold for one day only; any left over would carry Monday's bookings into
    // Tuesday.
    EXPECT_TRUE(gen.Reserved.Teachers.empty());
    EXPECT_TRUE(gen.Reserved.Cabinets.empty());
}

TEST_F(Driver, SundayPlacesNothingAndRestoresTheWeekAllowance) {
    gen.Day = DayType::SUNDAY;
    // A reference into the generator's own map, so the checks after Generate see what the call did
    // to the subject.
    Subject& math = (*gen.Groups)["A1"].Subjects["Math"];
    math.WeekLessons = {0, 1};
    math.Theory = 7;
    const DayList day = gen.Generate();
    ASSERT_TRUE(day);
    ASSERT_EQ(day->size(), 3u);
    for (const Schedule& table : *day) {
        EXPECT_TRUE(isEmpty(table)) << table.Group;
        EXPECT_EQ(table.Day, DayType::SUNDAY);
    }
    // Both halves go from 0 and 1 back to SaveWeek, which is 3. Theory stays at 7 because Sunday
    // refills the week's allowance, not the total hours.
    EXPECT_EQ(math.WeekLessons.A, 3u);
    EXPECT_EQ(math.WeekLessons.B, 3u);
    EXPECT_EQ(math.Theory, 7u);
    EXPECT_EQ(gen.Day, DayType::MONDAY);
}

TEST_F(Driver, SaturdayIsFollowedBySunday) {
    gen.Day = DayType::SATURDAY;
    gen.Generate();
    EXPECT_EQ(gen.Day, DayType::SUNDAY);
}

TEST_F(Driver, NoGroupsGiveNoListButTheDayStillAdvances) {
    // Covers both ways of having no groups: no map at all, and a map with nothing in it.
    for (const bool absent : {true, false}) {
        if (absent) {
            gen.Groups.reset();
        } else {
            gen.Groups.emplace();
        }
        // Set again in each round, since the previous call left the day on Saturday. The
        // reservations below show that this path clears them too.
        gen.Day = DayType::FRIDAY;
        reserveTeacher(gen, "T1", 3);
        reserveCabinet(gen, "101", 3);
        EXPECT_FALSE(gen.Generate().has_value());
        EXPECT_EQ(gen.Day, DayType::SATURDAY);
        EXPECT_TRUE(gen.Reserved.Teachers.empty());
        EXPECT_TRUE(gen.Reserved.Cabinets.empty());
    }
}

TEST_F(Driver, GroupWithoutSubjectsGetsAnEmptyTable) {
    addGroup(gen, "Empty", 10);
    const DayList day = gen.Generate();
    ASSERT_TRUE(day);
    // The fixture's three groups are in the list as well, so the table is found by name rather
    // than by position.
    const auto it = std::find_if(day->begin(), day->end(), [](const Schedule& s) { return s.Group == "Empty"; });
    ASSERT_NE(it, day->end());
    EXPECT_TRUE(isEmpty(*it));
}

TEST_F(Driver, TheorySubjectStartsPracticeOnALaterDay) {
    // Calling emplace on the optional replaces the fixture's groups with an empty map, leaving G
    // as the only table of the day.
    gen.Groups.emplace();
    Group& g = addGroup(gen, "G", 10);
    Subject& math = addSubject(g, "Math", "T1", {1, 2, 5});
    const DayList monday = gen.Generate();
    // One theory lesson takes Monday's period 0. The allowance of 5 would permit more, but
    // practice waits for another day, so Practice.A is still 2.
    EXPECT_EQ(periodsOf((*monday)[0], "Math"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(math.Theory, 0u);
    EXPECT_EQ(math.Practice.A, 2u);
    gen.Generate();
    // Tuesday places both practice lessons, taking each half's count from 2 to 0.
    EXPECT_EQ(math.Practice.A, 0u);
    EXPECT_EQ(math.Practice.B, 0u);
}

TEST_F(Driver, TraceLinesNameEachBranch) {
    gen.Groups.emplace();
    gen.Debug = true;
    Group& big = addGroup(gen, "Big", 17);
    // With no theory or practice left the subject can't be placed, yet its branch must still print
    // a line. The group of 17 takes the split path, the group of 10 the unsplit one.
    addSubject(big, "Empty", "T1", {0, 0, 3});
    Group& small = addGroup(gen, "Small", 10);
    addSubject(small, "Lecture", "T1", {1, 0, 3});
    addSubject(small, "Lab", "T2", {0, 1, 3});
    ::testing::internal::CaptureStdout();
    gen.Generate();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Small Lecture: not splited THEORETICAL;\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Small Lab: not splited PRACTICAL;\n"), std::string::npos) << out;
    const bool aFirst = out.find("Big Empty: splited (A -> B);\n") != std::string::npos;
    const bool bFirst = out.find("Big Empty: splited (B -> A);\n") != std::string::npos;
    // Either half may go first, so the test accepts both orders but requires exactly one of them
    // to be printed.
    EXPECT_TRUE(aFirst != bFirst) << out;
    // Three subjects, one line each: nothing is traced twice.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);

    gen.Debug = false;
    ::testing::internal::CaptureStdout();
    gen.Generate();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Driver, SameSeedSameWeekAndSeedsDiffer) {
    // Builds a new source and college on every call. Reusing them would start the second week with
    // spent hours and a random stream already advanced.
    const auto week = [](std::uint64_t seed) {
        RandomSource source(seed);
        Generator college;
        college.Random = &source;
        buildCollege(college);
        return weekJSON(generateWeek(college));
    };
    EXPECT_EQ(week(7), week(7));
    std::set<std::string> distinct;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) distinct.insert(week(seed));
    // Two seeds may happen to give the same week, so eight are tried and only two different
    // results are required.
    EXPECT_GT(distinct.size(), 1u);
}

TEST_F(Driver, AWeekFromMondayEndsWithAnEmptySunday) {
    const std::vector<DayList> week = generateWeek(gen);
    ASSERT_EQ(week.size(), 7u);
    // Monday has the value 1, so index 0 must hold day 1 and index 5 day 6, Saturday.
    for (int i = 0; i < 6; ++i) EXPECT_EQ((*week[static_cast<std::size_t>(i)])[0].Day, static_cast<DayType>(i + 1));
    for (const Schedule& table : *week[6]) EXPECT_TRUE(isEmpty(table));
    EXPECT_EQ(gen.Day, DayType::MONDAY);
    for (const auto& [name, group] : *gen.Groups) {
        for (const auto& [subjectName, subject] : group.Subjects) {
            // Sunday comes last and refills the allowance, so the same generator can go straight
            // on to another week.
            EXPECT_EQ(subject.WeekLessons.A, subject.SaveWeek);
            EXPECT_EQ(subject.WeekLessons.B, subject.SaveWeek);
        }
    }
}

TEST_F(Driver, WeekFromTheMapsStartsOnMondayAndHasNoListWhereThereAreNoGroups) {
    const std::vector<DayList> absent = generateWeek(std::nullopt, gen.Teachers);
    // Missing groups don't shorten the week: it keeps seven entries, each without a list.
    ASSERT_EQ(absent.size(), 7u);
    for (const DayList& day : absent) EXPECT_FALSE(day.has_value());

    const std::vector<DayList> week = generateWeek(gen.Groups, gen.Teachers);
    ASSERT_EQ(week.size(), 7u);
    const std::array<DayType, 7> days = {DayType::MONDAY,   DayType::TUESDAY, DayType::WEDNESDAY, DayType::THURSDAY,
                                         DayType::FRIDAY,   DayType::SATURDAY, DayType::SUNDAY};
    for (std::size_t i = 0; i < week.size(); ++i) {
        ASSERT_TRUE(week[i]) << i;
        for (const Schedule& table : *week[i]) EXPECT_EQ(table.Day, days[i]) << i;
    }
}

TEST_F(Driver, WeekToSaturdayStopsAfterSaturdayAndReportsEachDay) {
    gen.Day = DayType::WEDNESDAY;
    std::vector<std::pair<DayType, DayType>> seen;  // day generated, generator's day after it
    const std::vector<DayList> week =
        generateWeek(gen, WeekEnd::afterSaturday, [&](Generator& g, DayType day, DayList& tables) {
            // The callback runs after the day has advanced, so for Wednesday's tables g.Day is
            // already Thursday.
            seen.emplace_back(day, g.Day);
            ASSERT_TRUE(tables);
            EXPECT_EQ((*tables)[0].Day, day);
        });
    EXPECT_EQ(week.size(), 4u);
    EXPECT_EQ(seen, (std::vector<std::pair<DayType, DayType>>{{DayType::WEDNESDAY, DayType::THURSDAY},
                                                              {DayType::THURSDAY, DayType::FRIDAY},
                                                              {DayType::FRIDAY, DayType::SATURDAY},
                                                              {DayType::SATURDAY, DayType::SUNDAY}}));
    gen.Day = DayType::SUNDAY;
    // A start on Sunday doesn't end at once: Sunday is generated, then Monday to Saturday, which
    // makes seven days against four from Wednesday.
    EXPECT_EQ(generateWeek(gen, WeekEnd::afterSaturday).size(), 7u);
}

TEST_F(Driver, TemplateEntryOfTheDayIsUsed) {
    gen.Groups.emplace();
    Group& g = addGroup(gen, "G", 10);
    addSubject(g, "Math", "T1", {5, 0, 5});
    Schedule earlier = gen.NewSchedule("G");
    occupy(earlier, 1, SubgroupType::ALL);
    // The template is indexed by day value and needs a place for all seven; only Monday's entry
    // holds a list here.
    std::vector<DayList> dayTemplate(7);
    dayTemplate[static_cast<std::size_t>(DayType::MONDAY)] = std::vector<Schedule>{earlier};
    const DayList day = gen.Generate(&dayTemplate);
    // Period 0 stays free as in the template; the lesson at 1 is placed.
    EXPECT_EQ(periodsOf((*day)[0], "Math"), (std::vector<std::size_t>{1}));
}

TEST(SortSchedule, ByteOrderAndStable) {
    std::vector<Schedule> list(5);
    const std::array<const char*, 5> names = {"b", "a", "\xd0\x90", "B", "a"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].Group = names[i];
        // The day serves as a tag for the original position, so the two entries named "a", at 1
        // and 4, can be told apart after sorting.
        list[i].Day = static_cast<DayType>(i);
    }
    sortSchedule(list);
    EXPECT_EQ(list[0].Group, "B");
    EXPECT_EQ(list[1].Group, "a");
    EXPECT_EQ(list[1].Day, static_cast<DayType>(1));
    EXPECT_EQ(list[2].Day, static_cast<DayType>(4));
    EXPECT_EQ(list[3].Group, "b");
    // Bytes must compare as unsigned: 0xd0 then sorts after the ASCII letters, while as a negative
    // signed char it would come first.
    EXPECT_EQ(list[4].Group, "\xd0\x90");
}

TEST(Random, DrawsAreUniformAndRepeatableForASeed) {
    RandomSource a(99);
    RandomSource b(99);
    std::array<int, 6> counts{};
    for (int i = 0; i < 60000; ++i) {
        // The bound is inclusive, so upTo(5) gives 0 to 5 and needs six counters. 60000 draws make
        // about 10000 each, and the fixed seed keeps the result from varying between runs.
        const std::uint64_t x = a.upTo(5);
        ASSERT_EQ(x, b.upTo(5));
        ++counts[x];
    }
    for (const int c : counts) EXPECT_NEAR(c, 10000, 500);

    std::array<int, 2> halves{};
    // The subgroup is used as an index, so it must be 0 or 1. About 500 of each are expected.
    for (int i = 0; i < 1000; ++i) ++halves[static_cast<std::size_t>(RandSubgroup(a))];
    EXPECT_GT(halves[0], 400);
    EXPECT_GT(halves[1], 400);
}

TEST(Random, ShuffleGivesAPermutation) {
    RandomSource random(5);
    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    shuffle(items, random);
    std::vector<int> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    // Sorting back to 0 to 9 proves that no item was lost or doubled; the next check proves that
    // the order did change.
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_NE(items, sorted);
}

TEST(Random, ProcessSourceServesSeveralGeneratorsAtOnce) {
    std::vector<std::thread> threads;
    std::array<std::size_t, 4> tables{};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        // Each thread has its own generator, with Random left unset, and writes only its own
        // element of tables, so the counts need no lock. The index is captured by value because
        // the loop goes on changing it.
        threads.emplace_back([t, &tables] {
            Generator gen;
            gen.Day = DayType::MONDAY;
            addTeacher(gen, "T", {room("R")});
            for (int g = 0; g < 20; ++g) addSubject(addGroup(gen, std::to_string(g), 20), "S", "T", {1, 2, 3});
            for (const DayList& day : generateWeek(gen)) tables[t] += day->size();
        });
    }
    for (auto& thread : threads) thread.join();
    // 20 groups over 7 days give 140 tables, Sunday's empty ones included. The counts are read
    // only after every thread has been joined.
    for (const std::size_t n : tables) EXPECT_EQ(n, 140u);
}

}  // namespace
}  // namespace schedule

namespace schedule {
namespace {

TEST(Blocking, BlockedTeacherGetsNoLessonsUntilUnblocked) {
    Generator gen;
    gen.Day = DayType::MONDAY;
    fixture::addTeacher(gen, "T", {fixture::room("R")});
    Group& g = fixture::addGroup(gen, "G", 10);
    fixture::addSubject(g, "Math", "T", {5, 0, 5});
    EXPECT_TRUE(gen.subjectInGroup("G", "Math"));
    EXPECT_FALSE(gen.subjectInGroup("G", "History"));
    EXPECT_FALSE(gen.subjectInGroup("H", "Math"));

    // A returned value means refusal: here the teacher is unknown, and two lines down already
    // blocked. An empty result means it worked.
    EXPECT_TRUE(gen.blockTeacher("Nobody").has_value());
    EXPECT_FALSE(gen.blockTeacher("T").has_value());
    EXPECT_TRUE(gen.blockTeacher("T").has_value());
    EXPECT_TRUE(fixture::periodsOf((*gen.Generate())[0], "Math").empty());

    EXPECT_FALSE(gen.unblockTeacher("T").has_value());
    EXPECT_TRUE(gen.unblockTeacher("T").has_value());
    // The blocked Monday used up no hours, so Tuesday still has all five theory lessons to draw on
    // and places three.
    EXPECT_EQ(fixture::periodsOf((*gen.Generate())[0], "Math").size(), 3u);
}

}  // namespace
}  // namespace schedule
