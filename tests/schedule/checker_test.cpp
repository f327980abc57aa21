// The checker of a week: one table of cases per rule on a small college,
// what a change is held to (only what it brings), and generated weeks,
// which keep every rule the generator knows.

#include "college.hpp"

#include "schedule/checker.hpp"
#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace schedule {
namespace {

constexpr auto A = SubgroupType::A;
constexpr auto B = SubgroupType::B;
constexpr auto ALL = SubgroupType::ALL;

// G1 has 25 students (split for practice), G2 and G3 12. T1 teaches in
// R1, T2 in R2 and the computer room C1, T3 in R3 and cannot teach on
// Monday in period 4, T4 in R4. R2 and R5 have 12 seats, the others 30.
College smallCollege() {
    College college;
    college.groups["g1"] = {"G1", 25};
    college.groups["g2"] = {"G2", 12};
    college.groups["g3"] = {"G3", 12};
    const auto teacher = [&](const std::string& key, const std::string& name, std::vector<std::string> rooms) {
        Teacher& t = college.teachers[key];
        t.Name = name;
        t.Cabinets.emplace();
        for (const std::string& room : rooms) t.Cabinets->push_back({room, false});
        return &t;
    };
    teacher("t1", "Ivanova", {"r1"});
    teacher("t2", "Petrov", {"r2", "c1"});
    teacher("t3", "Sidorova", {"r3"})->Unavailable[static_cast<std::size_t>(DayType::MONDAY)][4] = true;
    teacher("t4", "Orlova", {"r4"});
    college.rooms["r1"] = {"101", false, 30};
    college.rooms["r2"] = {"102", false, 12};
    college.rooms["r3"] = {"103", false, 30};
    college.rooms["r4"] = {"104", false, 30};
    college.rooms["r5"] = {"105", false, 12};
    college.rooms["c1"] = {"305", true, 30};
    return college;
}

WeekLesson lesson(std::uint64_t id, const std::string& group, SubgroupType half, std::size_t period,
                  const std::string& teacher, const std::string& room, bool practice = false,
                  bool computer = false, DayType day = DayType::MONDAY, Parity parity = Parity::even) {
    WeekLesson l;
    l.id = id;
    l.day = day;
    l.period = period;
    l.parity = parity;
    l.group = group;
    l.half = half;
    l.subject = "s" + std::to_string(id);
    l.teacher = teacher;
    l.room = room;
    l.practice = practice;
    l.computerSubject = computer;
    return l;
}

// Monday, even weeks: G1 whole group in period 1 with T1 in R1, half A in
// period 2 with T2 in R2 (practice), half B in period 3 with T2 in R2;
// G2 in periods 0 to 2 with T3 in R3.
std::vector<WeekLesson> smallWeek() {
    return {
        lesson(1, "g1", ALL, 1, "t1", "r1"),
        lesson(2, "g1", A, 2, "t2", "r2", true),
        lesson(3, "g1", B, 3, "t2", "r2", true),
        lesson(4, "g2", ALL, 0, "t3", "r3"),
        lesson(5, "g2", ALL, 1, "t3", "r3"),
        lesson(6, "g2", ALL, 2, "t3", "r3"),
    };
}

struct Case {
    const char* what;
    WeekLesson added;
    Rule rule;                          // the one finding expected
    std::vector<std::uint64_t> with;    // the lessons it names
    const char* says;                   // part of its message
};

void expectOnly(const std::vector<Finding>& findings, const Case& c) {
    ASSERT_EQ(findings.size(), 1u) << c.what << ": " << (findings.empty() ? "none" : findings.back().message);
    EXPECT_EQ(findings[0].rule, c.rule) << c.what;
    EXPECT_EQ(findings[0].lesson, c.added.id) << c.what;
    EXPECT_EQ(findings[0].with, c.with) << c.what;
    EXPECT_NE(findings[0].message.find(c.says), std::string::npos) << c.what << ": " << findings[0].message;
}

TEST(Checker, EachHardRuleRefusesANewLessonAndNamesWhatItCollidesWith) {
    const College college = smallCollege();
    const std::vector<WeekLesson> week = smallWeek();
    const Case cases[] = {
        {"group has a lesson", lesson(10, "g1", ALL, 1, "t2", "c1"), Rule::groupBusy, {1},
         "group G1 already has a lesson on monday, period 1, even weeks"},
        {"half has a lesson", lesson(10, "g1", A, 2, "t1", "r1", true), Rule::groupBusy, {2}, "half A of group G1"},
        {"whole group meets a half", lesson(10, "g1", ALL, 3, "t1", "r1"), Rule::groupBusy, {3}, "group G1"},
        {"teacher teaches", lesson(10, "g2", ALL, 3, "t2", "c1"), Rule::teacherBusy, {3},
         "teacher Petrov already teaches on monday, period 3"},
        {"room taken", lesson(10, "g2", ALL, 3, "t1", "r2"), Rule::roomBusy, {3}, "room 102 is already taken"},
        {"computer practice", lesson(10, "g2", ALL, 3, "t1", "r1", true, true), Rule::computerRoom, {},
         "needs a computer room, and room 101 has no computers"},
        {"too few seats", lesson(10, "g1", ALL, 4, "t2", "r2"), Rule::roomSeats, {},
         "room 102 has 12 seats for 25 students of group G1"},
        {"too few seats for a half", lesson(10, "g1", B, 4, "t1", "r2", true), Rule::roomSeats, {},
         "13 students of half B of group G1"},
        {"teacher unavailable", lesson(10, "g1", ALL, 4, "t3", "r3"), Rule::teacherUnavailable, {},
         "teacher Sidorova is unavailable on monday, period 4"},
    };
    for (const Case& c : cases) {
        const ChangeCheck result = checkChange(week, {{}, {c.added}}, college);
        expectOnly(result.refused, c);
        EXPECT_FALSE(result.accepted()) << c.what;
    }

    // The same places are free in odd weeks, on Tuesday, and for the other
    // half; practice of a computer subject in the computer room is fine.
    for (const WeekLesson& free : {lesson(10, "g1", ALL, 1, "t2", "c1", false, false, DayType::MONDAY, Parity::odd),
                                   lesson(10, "g1", ALL, 1, "t2", "c1", false, false, DayType::TUESDAY),
                                   lesson(10, "g1", B, 2, "t1", "r1", true),
                                   lesson(10, "g2", ALL, 3, "t2", "c1", true, true, DayType::TUESDAY)}) {
        EXPECT_TRUE(checkChange(week, {{}, {free}}, college).refused.empty()) << free.period;
    }
}

TEST(Checker, EachSoftRuleAcceptsANewLessonWithItsWarning) {
    const College college = smallCollege();
    const std::vector<WeekLesson> week = smallWeek();
    const Case cases[] = {
        {"fourth lesson", lesson(10, "g2", ALL, 3, "t3", "r3"), Rule::dailyLimit, {},
         "group G2 has 4 lessons on monday, even weeks, more than 3"},
        {"free period in the day", lesson(10, "g1", A, 5, "t4", "r4", true), Rule::groupGap, {},
         "half A of group G1 has a free period inside the day on monday, even weeks, at periods 3 to 4"},
        {"free period between a teacher's lessons", lesson(10, "g3", ALL, 3, "t1", "r1"), Rule::teacherGap, {},
         "teacher Ivanova has a free period between lessons on monday, even weeks, at period 2"},
        {"another teacher's room", lesson(10, "g3", ALL, 4, "t2", "r3"), Rule::foreignRoom, {},
         "room 103 is not one of the rooms of teacher Petrov"},
    };
    for (const Case& c : cases) {
        const ChangeCheck result = checkChange(week, {{}, {c.added}}, college);
        EXPECT_TRUE(result.accepted()) << c.what << ": " << result.refused.front().message;
        const Case asPoint = {c.what, c.added, c.rule, {}, c.says};
        std::vector<Finding> warnings = result.warnings;
        // Points of a whole day name no lesson.
        if (c.rule != Rule::foreignRoom) {
            for (Finding& w : warnings) w.lesson = c.added.id;
        }
        expectOnly(warnings, asPoint);
    }
}

// A college with its own week shape: a lesson outside the shape's periods
// is refused, and the daily limit is the shape's; without a shape neither
// applies (the fourth lesson above is a warning, any period may be checked).
TEST(Checker, TheCollegesWeekShapeClosesPeriodsAndSetsTheDailyLimit) {
    College college = smallCollege();
    WeekShape shape;
    shape.periods = {0b11111, 0, 0, 0, 0, 0};  // Monday, periods 0 to 4
    shape.dailyLimit = 4;
    college.shape = shape;
    const std::vector<WeekLesson> week = smallWeek();

    const ChangeCheck fourth = checkChange(week, {{}, {lesson(10, "g2", ALL, 3, "t3", "r3")}}, college);
    EXPECT_TRUE(fourth.accepted());
    EXPECT_TRUE(fourth.warnings.empty()) << fourth.warnings.front().message;
    const ChangeCheck fifth =
        checkChange(week, {{}, {lesson(10, "g2", ALL, 3, "t3", "r3"), lesson(11, "g2", ALL, 4, "t4", "r4")}}, college);
    ASSERT_EQ(fifth.warnings.size(), 1u);
    EXPECT_NE(fifth.warnings[0].message.find("group G2 has 5 lessons on monday, even weeks, more than 4"), std::string::npos)
        << fifth.warnings[0].message;

    for (const WeekLesson& closed : {lesson(10, "g3", ALL, 5, "t4", "r4"),
                                     lesson(10, "g3", ALL, 0, "t4", "r4", false, false, DayType::TUESDAY)}) {
        const Case c = {"closed period", closed, Rule::closedPeriod, {}, "a period the week does not hold"};
        const ChangeCheck result = checkChange(week, {{}, {closed}}, college);
        EXPECT_FALSE(result.accepted());
        expectOnly(result.refused, c);
        college.shape.reset();
        EXPECT_TRUE(checkChange(week, {{}, {closed}}, college).accepted());
        college.shape = shape;
    }
}

TEST(Checker, AChangeAnswersOnlyForWhatItBrings) {
    const College college = smallCollege();
    std::vector<WeekLesson> week = smallWeek();
    // G1's practice in 102 (12 seats) for 13 students: moving it keeps the
    // room, so the shortage is not the move's.
    WeekLesson moved = week[1];
    moved.period = 4;
    ChangeCheck result = checkChange(week, {{2}, {moved}}, college);
    EXPECT_TRUE(result.refused.empty()) << result.refused.front().message;
    // Into another room that is as short, it is.
    moved.room = "r5";
    result = checkChange(week, {{2}, {moved}}, college);
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0].rule, Rule::roomSeats);

    // A swap of G2's periods 0 and 2 leaves both lessons free of each other.
    WeekLesson first = week[3];
    WeekLesson last = week[5];
    std::swap(first.period, last.period);
    result = checkChange(week, {{4, 6}, {first, last}}, college);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_TRUE(result.warnings.empty());

    // Moving a lesson out of the middle of G2's day leaves a free period
    // in the group's day and in its teacher's; the day already over the
    // limit is told again only with its new count.
    week.push_back(lesson(7, "g2", ALL, 3, "t3", "r3"));
    WeekLesson out = week[4];
    out.day = DayType::TUESDAY;
    result = checkChange(week, {{5}, {out}}, college);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].rule, Rule::groupGap);
    EXPECT_EQ(result.warnings[1].rule, Rule::teacherGap);
    WeekLesson fifth = lesson(8, "g2", ALL, 4, "t3", "r3");
    result = checkChange(week, {{}, {fifth}}, college);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].message.find("has 5 lessons"), std::string::npos);

    // Two new lessons of one change meet each other too.
    result = checkChange(week, {{}, {lesson(20, "g1", ALL, 5, "t1", "r1"), lesson(21, "g2", ALL, 5, "t1", "r3")}},
                         college);
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0].with, std::vector<std::uint64_t>{20});
}

TEST(Checker, AWholeWeekNamesEachCollisionOnceAndTwoTeachersOfOneLessonDoNotCollide) {
    const College college = smallCollege();
    std::vector<WeekLesson> week = smallWeek();
    week.push_back(lesson(7, "g2", ALL, 3, "t2", "r1"));  // T2 teaches G1's half B then
    // One whole-group lesson of G1 given by T1 to half A and T2 to half B,
    // both in room 101.
    WeekLesson a = lesson(8, "g1", A, 5, "t1", "r1");
    WeekLesson b = lesson(9, "g1", B, 5, "t1", "r1");
    b.subject = a.subject;
    week.push_back(a);
    week.push_back(b);
    std::vector<Finding> hard;
    for (const Finding& f : checkWeek(week, college)) {
        if (f.rule == Rule::roomSeats) continue;  // G1's halves in 102
        if (isHard(f.rule)) hard.push_back(f);
    }
    ASSERT_EQ(hard.size(), 1u) << hard.back().message;
    EXPECT_EQ(hard[0].rule, Rule::teacherBusy);
    EXPECT_EQ(hard[0].lesson, 7u);
    EXPECT_EQ(hard[0].with, std::vector<std::uint64_t>{3});
}

// Every week the generator makes keeps what it knows: nobody twice in one
// period, computer practice in computer rooms, the teachers' own rooms, at
// most three lessons a day and no free period inside a group's day.
TEST(Checker, GeneratedWeeksKeepTheGeneratorsRules) {
    std::uint64_t lessons = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::uint64_t groups = seed % 8 == 0 ? 300 : 1 + seed * 3;
        Generator gen = college::randomCollege(groups, seed);
        const GroupMap before = *gen.Groups;
        RandomSource random(seed);
        gen.Random = &random;
        const std::vector<WeekLesson> week = generatedLessons(generateWeek(gen), before, Parity::odd);
        lessons += week.size();
        for (const Finding& f : checkWeek(week, generatorCollege(before, *gen.Teachers))) {
            EXPECT_TRUE(f.rule == Rule::teacherGap) << "seed " << seed << ": " << f.message;
        }
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(lessons, 10000u);
}

// Half lessons are practice; whole-group lessons are theory while the
// subject began the day with theory left, and practice after.
TEST(Checker, GeneratedLessonsTellTheoryFromPractice) {
    Generator gen;
    gen.Day = DayType::MONDAY;
    gen.Teachers.emplace();
    (*gen.Teachers)["T"] = Teacher{"T", std::vector<Cabinet>{{"R", false}, {"C", true}}};
    gen.Groups.emplace();
    for (const auto& [name, students] : {std::pair{"small", 12}, std::pair{"large", 20}}) {
        Group& group = (*gen.Groups)[name];
        group.Name = name;
        group.Quantity = static_cast<std::uint64_t>(students);
        Subject& s = group.Subjects["Prog"];
        s.Name = "Prog";
        s.Teacher = "T";
        s.IsComputer = true;
        s.Theory = 2;
        s.Practice = {2, 2};
        s.SaveWeek = 2;
        s.WeekLessons = {2, 2};
    }
    const GroupMap before = *gen.Groups;
    RandomSource random(3);
    gen.Random = &random;
    const std::vector<WeekLesson> week = generatedLessons(generateWeek(gen), before, Parity::even);
    ASSERT_FALSE(week.empty());
    std::map<std::string, std::vector<std::pair<SubgroupType, bool>>> kinds;
    for (const WeekLesson& l : week) {
        EXPECT_TRUE(l.computerSubject);
        kinds[l.group].push_back({l.half, l.practice});
        if (l.practice) {
            EXPECT_EQ(l.room, "C");
        }
    }
    for (const auto& [group, seen] : kinds) {
        ASSERT_GE(seen.size(), 2u) << group;
        EXPECT_EQ(seen[0], std::pair(ALL, false)) << group;
        EXPECT_EQ(seen[1], std::pair(ALL, false)) << group;
        for (std::size_t i = 2; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].second) << group << " lesson " << i;
            EXPECT_EQ(seen[i].first == ALL, group == "small") << group;
        }
    }
}

}  // namespace
}  // namespace schedule
