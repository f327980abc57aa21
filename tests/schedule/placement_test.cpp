// Lesson placement, rule by rule, on small hand-made day tables.

#include "fixture.hpp"

#include "schedule/generator.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace schedule {
namespace {

using namespace fixture;
using Periods = std::vector<std::size_t>;
constexpr auto A = SubgroupType::A;
constexpr auto B = SubgroupType::B;
constexpr auto ALL = SubgroupType::ALL;
constexpr auto THEORETICAL = SubjectType::THEORETICAL;
constexpr auto PRACTICAL = SubjectType::PRACTICAL;

// Monday, empty reservations, teacher T with one plain room R1, a group G
// of 10 students with an empty day table and no lessons yet.
class Placement : public ::testing::Test {
protected:
    // Some tests call this again between cases. It restores the day, teacher T, the group's
    // quantity and an empty table, but leaves countl, Reserved, Blocked, other teachers and the
    // group's earlier subjects as they are. A loop has to reset those itself where they matter, or
    // one case leaks into the next.
    void SetUp() override {
        gen.Day = DayType::MONDAY;
        addTeacher(gen, "T", {room("R1")});
        group = &addGroup(gen, "G", 10);
        table = gen.NewSchedule("G");
    }

    // Runs one placement pass. The subject's remaining counts go down, and table, countl and the
    // generator's reservations fill up, so consecutive calls build on each other like the subjects
    // of one day.
    void place(SubgroupType subgroup, SubjectType type, Subject& subject,
               const std::vector<Schedule>* dayTemplate = nullptr) {
        gen.tryGenerate(subgroup, type, *group, subject, table, countl, dayTemplate);
    }

    // Adding a name again resets its counts, so a loop can start each case with a full subject.
    Subject& theory(std::uint64_t count, std::uint64_t week, const std::string& name = "Math") {
        return addSubject(*group, name, "T", {count, 0, week});
    }

    Generator gen;
    // Points at the entry inside gen.Groups, so changing Quantity through it is seen by the next
    // place().
    Group* group = nullptr;
    Schedule table;
    // Lessons placed so far on this day for each half, summed over all subjects.
    Subgroup countl;
};

TEST_F(Placement, WholeGroupTheoryFillsTheMorningUpToTheDailyLimit) {
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{0, 1, 2}));
    // The day stops at three lessons, so 5 - 3 = 2 remain, in the theory count and in both halves'
    // week allowance.
    EXPECT_EQ(math.Theory, 2u);
    EXPECT_EQ(math.WeekLessons.A, 2u);
    EXPECT_EQ(math.WeekLessons.B, 2u);
    EXPECT_EQ(countl.A, 3u);
    EXPECT_EQ(countl.B, 3u);
    const Row& row = table.Table[0];
    EXPECT_EQ(row.Teacher, (std::array<std::string, 2>{"T", "T"}));
    EXPECT_EQ(row.Cabinet, (std::array<std::string, 2>{"R1", "R1"}));
    for (std::size_t p = 0; p < NUM_TABLES; ++p) {
        EXPECT_EQ(gen.Reserved.Teachers["T"][p], p <= 2) << p;
        EXPECT_EQ(gen.Reserved.Cabinets["R1"][p], p <= 2) << p;
    }
}

TEST_F(Placement, BusyTeacherMovesTheLessonsOn) {
    reserveTeacher(gen, "T", 0);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    // The free period 0 does not count as a gap: the day may start later and still hold three
    // lessons.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{1, 2, 3}));
}

TEST_F(Placement, WeekAllowanceLimitsTheSubjectAndTheNextSubjectContinues) {
    Subject& math = theory(5, 2);
    // Here the week allowance of 2 ends the pass, one short of the daily limit.
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{0, 1}));
    EXPECT_EQ(math.WeekLessons.A, 0u);

    Subject& history = theory(5, 5, "History");
    place(ALL, THEORETICAL, history);
    // countl carries over at 2, so History gets a single lesson before the shared limit of three
    // is reached.
    EXPECT_EQ(periodsOf(table, "History"), (Periods{2}));
    EXPECT_EQ(countl.A, 3u);
    EXPECT_EQ(countl.B, 3u);
}

TEST_F(Placement, SplitGroupPlacesEachHalfAfterTheOther) {
    group->Quantity = 17;
    Subject& lab = addSubject(*group, "Lab", "T", {0, 2, 2});
    place(A, PRACTICAL, lab);
    // T already teaches half A in periods 0 and 1, so half B can only begin at 2. Each half has
    // its own daily count and ends with two lessons.
    place(B, PRACTICAL, lab);
    EXPECT_EQ(periodsOf(table, "Lab", A), (Periods{0, 1}));
    EXPECT_EQ(periodsOf(table, "Lab", B), (Periods{2, 3}));
    EXPECT_EQ(lab.Practice.A, 0u);
    EXPECT_EQ(lab.Practice.B, 0u);
    EXPECT_EQ(lab.WeekLessons.A, 0u);
    EXPECT_EQ(countl.A, 2u);
    EXPECT_EQ(countl.B, 2u);
    EXPECT_TRUE(table.Table[2].Teacher[0].empty());
    EXPECT_EQ(table.Table[2].Teacher[1], "T");
}

TEST_F(Placement, ComputerPracticeTakesAComputerRoomAndTheoryAnyRoom) {
    // The plain room is listed first, so taking Lab1 shows that computer practice passes over it.
    // Theory of a computer subject has no such need and takes the first free room, Plain.
    addTeacher(gen, "T", {room("Plain"), room("Lab1", true)});
    Subject& practice = addSubject(*group, "Prog", "T", {0, 1, 5}, true);
    place(ALL, PRACTICAL, practice);
    EXPECT_EQ(table.Table[0].Cabinet[0], "Lab1");

    Subject& lecture = addSubject(*group, "ProgTheory", "T", {1, 0, 5}, true);
    place(ALL, THEORETICAL, lecture);
    EXPECT_EQ(table.Table[1].Cabinet[0], "Plain");
}

TEST_F(Placement, RoomsAreTriedInListOrder) {
    addTeacher(gen, "T", {room("R1"), room("R2")});
    reserveCabinet(gen, "R1", 0);
    Subject& math = theory(2, 2);
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(table.Table[0].Cabinet[0], "R2");
    // The search starts again from the top of the list for each period: R2 serves period 0 only,
    // and R1 is back as soon as it is free.
    EXPECT_EQ(table.Table[1].Cabinet[0], "R1");
}

TEST_F(Placement, NoLessonWithoutAFreeRoomOrATeacherEntryOrForABlockedTeacher) {
    struct Case {
        const char* name;
        void (*prepare)(Generator&);
        Periods expected;
    };
    // A key in Blocked is enough to block a teacher: the last case stores false and still gets no
    // lesson. A room list that is empty, one that is null, a missing teacher and a missing map all
    // end the same way, with no lesson and the count untouched.
    const Case cases[] = {
        {"room taken at 0", [](Generator& g) { reserveCabinet(g, "R1", 0); }, {1, 2, 3}},
        {"no rooms", [](Generator& g) { addTeacher(g, "T", {}); }, {}},
        {"rooms null", [](Generator& g) { (*g.Teachers)["T"].Cabinets.reset(); }, {}},
        {"not in teacher map", [](Generator& g) { g.Teachers->erase("T"); }, {}},
        {"no teacher map", [](Generator& g) { g.Teachers.reset(); }, {}},
        {"blocked", [](Generator& g) { g.Blocked["T"] = false; }, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        countl = {};
        gen.Reserved = {};
        gen.Blocked.clear();
        c.prepare(gen);
        Subject& math = theory(5, 5);
        place(ALL, THEORETICAL, math);
        EXPECT_EQ(periodsOf(table, "Math"), c.expected) << c.name;
        // With the room taken at 0 three lessons are placed and 5 - 3 = 2 remain; in the other
        // cases all 5 do.
        EXPECT_EQ(math.Theory, 5 - c.expected.size()) << c.name;
    }
}

TEST_F(Placement, SecondTeacherOfALargeGroupMustBeFreeWithAFreeRoom) {
    struct Case {
        const char* name;
        std::uint64_t quantity;
        SubgroupType subgroup;
        void (*prepare)(Generator&);
        Periods expected;
    };
    // The second teacher matters from 17 students on. It then also holds back a lesson of one
    // half, although only T would teach it. At 16 students T2 may even be missing from the teacher
    // map without any effect.
    const Case cases[] = {
        {"busy at 0", 17, ALL, [](Generator& g) { reserveTeacher(g, "T2", 0); }, {1, 2, 3}},
        {"room busy at 0", 17, ALL, [](Generator& g) { reserveCabinet(g, "R2", 0); }, {1, 2, 3}},
        {"not a teacher", 17, ALL, [](Generator& g) { g.Teachers->erase("T2"); }, {}},
        {"half lesson, busy at 0", 17, A, [](Generator& g) { reserveTeacher(g, "T2", 0); }, {1, 2, 3}},
        {"16 students: never looked at", 16, ALL, [](Generator& g) { g.Teachers->erase("T2"); }, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SetUp();
        countl = {};
        gen.Reserved = {};
        addTeacher(gen, "T2", {room("R2")});
        group->Quantity = c.quantity;
        c.prepare(gen);
        Subject& math = addSubject(*group, "Math", "T", {5, 5, 5}, false, "T2");
        const SubjectType type = c.subgroup == ALL ? THEORETICAL : PRACTICAL;
        if (type == PRACTICAL) math.Theory = 0;
        place(c.subgroup, type, math);
        EXPECT_EQ(periodsOf(table, "Math", c.subgroup), c.expected) << c.name;
    }
}

TEST_F(Placement, LargeGroupWithTwoTeachersSitsInTwoRooms) {
    group->Quantity = 30;
    addTeacher(gen, "T2", {room("R2")});
    Subject& math = addSubject(*group, "Math", "T", {1, 0, 5}, false, "T2");
    place(ALL, THEORETICAL, math);
    const Row& row = table.Table[0];
    EXPECT_EQ(row.Subject, (std::array<std::string, 2>{"Math", "Math"}));
    // Entry 0 of the row takes the first teacher with a room of theirs and entry 1 the second, so
    // all four reservations are made for the same period.
    EXPECT_EQ(row.Teacher, (std::array<std::string, 2>{"T", "T2"}));
    EXPECT_EQ(row.Cabinet, (std::array<std::string, 2>{"R1", "R2"}));
    for (const char* name : {"T", "T2"}) EXPECT_TRUE(gen.Reserved.Teachers[name][0]) << name;
    for (const char* name : {"R1", "R2"}) EXPECT_TRUE(gen.Reserved.Cabinets[name][0]) << name;
}

TEST_F(Placement, HalfLessonDoesNotReserveTheSecondTeacher) {
    group->Quantity = 30;
    addTeacher(gen, "T2", {room("R2")});
    Subject& lab = addSubject(*group, "Lab", "T", {0, 1, 5}, false, "T2");
    place(A, PRACTICAL, lab);
    EXPECT_EQ(periodsOf(table, "Lab", A), (Periods{0}));
    // T2 has to be free for a half lesson to be placed, but it is not used, so its period stays
    // open for other lessons.
    EXPECT_FALSE(gen.Reserved.Teachers["T2"][0]);
    EXPECT_TRUE(table.Table[0].Teacher[1].empty());
}

TEST_F(Placement, DayRules) {
    struct Case {
        DayType day;
        std::uint64_t lessons;  // per call, the daily limit resets between calls
        Periods expected;
    };
    // Periods 0 to 3 are taken by another subject first.
    const Case cases[] = {
        {DayType::MONDAY, 3, {4, 5, 6}},
        {DayType::WEDNESDAY, 3, {}},
        {DayType::SATURDAY, 3, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        gen.Day = c.day;
        // These marks do not reserve T or raise countl, so the limit of three is still open and
        // only the day decides whether the lessons may continue after period 3.
        for (std::size_t p = 0; p < 4; ++p) occupy(table, p, ALL);
        Subject& math = theory(5, 5);
        countl = {};
        place(ALL, THEORETICAL, math);
        EXPECT_EQ(periodsOf(table, "Math"), c.expected) << static_cast<int>(c.day);
    }
}

TEST_F(Placement, LateLessonsStopAtPeriodSixOnOrdinaryDays) {
    for (std::size_t p = 0; p < 6; ++p) occupy(table, p, ALL);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    // Five lessons remain and the daily limit would allow two more, but 7 is too late on a Monday.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{6}));
}

TEST_F(Placement, ShortDaysSkipPeriodsFourAndFive) {
    gen.Day = DayType::WEDNESDAY;
    for (std::size_t p = 0; p < 2; ++p) occupy(table, p, ALL);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    // 2 and 3, then 4 and 5 are refused and 6 would leave a free period.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{2, 3}));
}

TEST_F(Placement, WholeGroupLessonFillsTheSingleGapBetweenHalfLessons) {
    // Half A has lessons on both sides of period 3, so filling it closes A's gap and gives B a
    // single lesson. The pass ends there, although the counts and the daily limit would allow
    // more.
    occupy(table, 2, A);
    occupy(table, 4, A);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{3}));
}

TEST_F(Placement, InterlockedHalvesStopWholeGroupLessons) {
    // With A at 2 and B at 3 no period suits both halves: a common lesson at 1 leaves B idle at 2,
    // and one at 4 leaves A idle at 3. The second round mirrors the halves.
    for (const auto& [first, second] : {std::pair{A, B}, std::pair{B, A}}) {
        SetUp();
        countl = {};
        occupy(table, 2, first);
        occupy(table, 3, second);
        Subject& math = theory(5, 5);
        place(ALL, THEORETICAL, math);
        EXPECT_EQ(periodsOf(table, "Math"), Periods{});
        EXPECT_EQ(math.Theory, 5u);
    }
}

TEST_F(Placement, HalfLessonIsNotPlacedWhenItWouldLeaveAGap) {
    group->Quantity = 20;
    occupy(table, 0, A);
    // Period 1 would follow A's lesson at 0, but T is busy there. Period 2 is free for T, yet
    // taking it would leave A idle at 1, so all three lessons remain.
    reserveTeacher(gen, "T", 1);
    Subject& lab = addSubject(*group, "Lab", "T", {0, 3, 3});
    place(A, PRACTICAL, lab);
    EXPECT_EQ(periodsOf(table, "Lab", A), Periods{});
    EXPECT_EQ(lab.Practice.A, 3u);
}

TEST_F(Placement, HalfLessonGoesBeforeAnExistingLessonOfItsHalf) {
    group->Quantity = 20;
    occupy(table, 3, A);
    Subject& lab = addSubject(*group, "Lab", "T", {0, 1, 3});
    place(A, PRACTICAL, lab);
    // Period 2 joins directly onto the lesson at 3; starting at 0 would have left 1 and 2 empty in
    // between.
    EXPECT_EQ(periodsOf(table, "Lab", A), (Periods{2}));
}

TEST_F(Placement, RefusedSecondCandidateStopsThePass) {
    // The first candidate, 1 before the full period 2, is refused (T is
    // busy); so is the second, 1 after A's lesson at 0. The pass stops
    // although periods 3 to 5 are free.
    occupy(table, 0, A);
    occupy(table, 2, ALL);
    reserveTeacher(gen, "T", 1);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(periodsOf(table, "Math"), Periods{});
}

TEST_F(Placement, LessonRightAfterTheGroupsLessonsIsPreferredToAFreePeriodBeforeALaterOne) {
    // 0 and 1 go before the full period 2; then the step at 3 takes 3
    // rather than 5 (before A's lesson at 6), which would leave a gap.
    occupy(table, 2, ALL);
    occupy(table, 6, A);
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    // The third lesson brings the count to the daily limit, so the pass ends here.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{0, 1, 3}));
}

TEST_F(Placement, UnpairedHalfLessonMayNotFollowTheOtherHalfsLessonAfterAFullPeriod) {
    // Wednesday: 3 full, 5 taken by A; T busy at 2, so A's steps end on the
    // day rule at 4 until the loop reaches 6, right after A's lesson at 5.
    // With B alone at 4, an A lesson at 6 would be unpaired: the pass stops.
    for (const bool bAtFour : {true, false}) {
        SetUp();
        countl = {};
        gen.Reserved = {};
        // Wednesday also matters for the second round: lessons may run on through 7 and 8, past
        // the period 6 at which a Monday stops.
        gen.Day = DayType::WEDNESDAY;
        group->Quantity = 20;
        occupy(table, 3, ALL);
        if (bAtFour) occupy(table, 4, B);
        occupy(table, 5, A);
        reserveTeacher(gen, "T", 2);
        Subject& lab = addSubject(*group, "Lab", "T", {0, 3, 3});
        place(A, PRACTICAL, lab);
        EXPECT_EQ(periodsOf(table, "Lab", A), bAtFour ? Periods{} : (Periods{6, 7, 8})) << bAtFour;
    }
}

TEST_F(Placement, WholeGroupLimitHoldsWhenEitherHalfHasThreeLessons) {
    // A half is full at three lessons. For ALL one full half is enough, since a common lesson
    // would give that half a fourth.
    EXPECT_TRUE(Generator::isLimitLessons(ALL, {3, 1}));
    EXPECT_TRUE(Generator::isLimitLessons(ALL, {0, 3}));
    EXPECT_FALSE(Generator::isLimitLessons(ALL, {2, 2}));
    EXPECT_TRUE(Generator::isLimitLessons(A, {3, 0}));
    EXPECT_FALSE(Generator::isLimitLessons(B, {3, 0}));

    countl = {3, 1};
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math);
    EXPECT_EQ(math.Theory, 5u);
}

TEST_F(Placement, TemplateKeepsFreePeriodsFree) {
    Schedule earlier = gen.NewSchedule("G");
    occupy(earlier, 0, ALL);
    // The template is searched by group: the table of "Other" comes first in the list and has to
    // be passed over.
    const std::vector<Schedule> dayTemplate{gen.NewSchedule("Other"), earlier};
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math, &dayTemplate);
    // The group's earlier table is taken at period 0 only, so periods 1 and 2 are left free even
    // though teacher, room and limit would allow them.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{0}));
    EXPECT_EQ(math.Theory, 4u);
}

TEST_F(Placement, TemplateWithoutTheGroupChangesNothing) {
    const std::vector<Schedule> dayTemplate{gen.NewSchedule("Other")};
    Subject& math = theory(5, 5);
    place(ALL, THEORETICAL, math, &dayTemplate);
    // The same result as without any template.
    EXPECT_EQ(periodsOf(table, "Math"), (Periods{0, 1, 2}));
}

TEST_F(Placement, PredicatesOnTheTable) {
    occupy(table, 1, A);
    occupy(table, 2, ALL);
    EXPECT_TRUE(Generator::cellIsReserved(A, table, 1));
    EXPECT_FALSE(Generator::cellIsReserved(B, table, 1));
    // For ALL a period counts as reserved only when both halves are taken; at period 1 half B is
    // still free.
    EXPECT_FALSE(Generator::cellIsReserved(ALL, table, 1));
    EXPECT_TRUE(Generator::cellIsReserved(ALL, table, 2));
    // A period just past the end of the table is answered with false.
    EXPECT_FALSE(Generator::cellIsReserved(ALL, table, NUM_TABLES));

    Subject s;
    s.Practice = {0, 1};
    EXPECT_FALSE(Generator::havePracticalLessons(A, s));
    // With nothing left for A and one for B, ALL still has practice, and below it still has week
    // lessons.
    EXPECT_TRUE(Generator::havePracticalLessons(ALL, s));
    s.WeekLessons = {0, 1};
    EXPECT_TRUE(Generator::notHaveWeekLessons(A, s));
    EXPECT_FALSE(Generator::notHaveWeekLessons(ALL, s));
}

TEST_F(Placement, ReservationRowsAreCreatedWhenLookedAt) {
    addTeacher(gen, "T", {room("R1"), room("R2"), room("R3")});
    reserveCabinet(gen, "R1", 0);
    std::string cabinet;
    // A copy, so that the lookups work on a subject separate from the one stored in the group.
    Subject math = theory(1, 1);
    // Returns false when a room is free and names that room in cabinet. R1 is taken at 0, so the
    // search ends at R2; R2 gains a reservation row by being looked at, and R3 is never reached.
    EXPECT_FALSE(gen.cabinetIsReserved(ALL, math, "T", 0, cabinet));
    EXPECT_EQ(cabinet, "R2");
    EXPECT_TRUE(gen.Reserved.Cabinets.contains("R2"));
    EXPECT_FALSE(gen.Reserved.Cabinets.contains("R3"));
    // An unknown teacher counts as free, and asking adds an empty row. Such a query therefore
    // changes Reserved, and with it what Dump writes.
    EXPECT_FALSE(gen.teacherIsReserved("Nobody", 4));
    EXPECT_TRUE(gen.Reserved.Teachers.contains("Nobody"));
}

}  // namespace
}  // namespace schedule
