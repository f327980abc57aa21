// The reasons of the unplaced list, asked of the finished week.
#include <gtest/gtest.h>

#include "schedule/blockers.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <string>
#include <vector>

namespace schedule {
namespace {

Subject subject(const char* name, const char* teacher, std::uint64_t lessons) {
    Subject s;
    s.Name = name;
    s.Teacher = teacher;
    s.Theory = 30;
    s.SaveWeek = lessons;
    s.WeekLessons = {lessons, lessons};
    return s;
}

// Maths: four lessons a week with a teacher who teaches only in the first
// three periods of Monday. History: its teacher has no room. Crafts: 15
// lessons, with the four of Maths more than six days of three hold.
Generator college() {
    Generator gen;
    gen.Day = DayType::MONDAY;
    gen.Teachers.emplace();
    Teacher maths{"Ivanov I.I.", std::vector<Cabinet>{{"R1", false}}};
    for (std::size_t day = 0; day < 7; ++day) {
        for (std::size_t p = 0; p < NUM_TABLES; ++p) maths.Unavailable[day][p] = !(day == 1 && p < 3);
    }
    (*gen.Teachers)[maths.Name] = maths;
    (*gen.Teachers)["Roomless"] = Teacher{"Roomless", std::nullopt};
    (*gen.Teachers)["Crafts teacher"] = Teacher{"Crafts teacher", std::vector<Cabinet>{{"R2", false}}};
    gen.Groups.emplace();
    Group& small = (*gen.Groups)["IS-21"];
    small.Name = "IS-21";
    small.Quantity = 12;
    small.Subjects["Maths"] = subject("Maths", "Ivanov I.I.", 4);
    small.Subjects["History"] = subject("History", "Roomless", 1);
    Group& busy = (*gen.Groups)["IS-22"];
    busy.Name = "IS-22";
    busy.Quantity = 12;
    busy.Subjects["Crafts"] = subject("Crafts", "Crafts teacher", 15);
    busy.Subjects["Drawing"] = subject("Drawing", "Crafts teacher", 6);
    return gen;
}

TEST(Blockers, EachReasonNamesWhatStandsInTheWayInTheFinalWeek) {
    Generator gen = college();
    const GroupMap before = *gen.Groups;
    RandomSource random(5);
    gen.Random = &random;
    std::vector<DayList> week = generateWeek(gen);
    completeWeek(week, before, *gen.Teachers, random);
    std::vector<Unplaced> unplaced = unplacedLessons(before, week, {});
    explainUnplaced(unplaced, week, before, *gen.Teachers);

    const auto entry = [&](const std::string& subjectName) {
        for (const Unplaced& u : unplaced) {
            if (u.Subject == subjectName) return u;
        }
        ADD_FAILURE() << subjectName;
        return Unplaced{};
    };
    const Unplaced maths = entry("Maths");
    EXPECT_EQ(maths.Placed, 3u);
    EXPECT_EQ(maths.Reason, "the teacher is unavailable then");
    EXPECT_EQ(maths.Blocker,
              "Monday is full (3 lessons); every free period of IS-21 on Tuesday-Saturday has teacher Ivanov I.I. "
              "unavailable");
    EXPECT_EQ(maths.BlockerKind, "teacher");
    EXPECT_EQ(maths.BlockerName, "Ivanov I.I.");

    const Unplaced history = entry("History");
    EXPECT_EQ(history.Reason, "the teacher has no room");
    EXPECT_EQ(history.Blocker, "teacher Roomless has no room of their own");

    // IS-22 has 21 lessons for 18 places: every day is full, and the limit
    // is the reason, told of the group.
    std::size_t full = 0;
    for (const Unplaced& u : unplaced) {
        if (u.Group != "IS-22") continue;
        ++full;
        EXPECT_EQ(u.Reason, "the daily limit") << u.Subject;
        EXPECT_EQ(u.Blocker, "Monday-Saturday are full (3 lessons each)") << u.Subject;
        EXPECT_EQ(u.BlockerKind, "group") << u.Subject;
        EXPECT_EQ(u.BlockerName, "IS-22") << u.Subject;
    }
    EXPECT_GT(full, 0u);
}

}  // namespace
}  // namespace schedule
