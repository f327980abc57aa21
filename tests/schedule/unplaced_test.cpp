// What a week left out, and why: the placement log beside the generator.
#include <gtest/gtest.h>

#include "jsonio/writer.hpp"
#include "schedule/generator.hpp"
#include "schedule/random.hpp"
#include "tests/schedule/fixture.hpp"

namespace {

using namespace schedule;

// Turns the whole record into one string, so a single comparison covers each field and their
// order.
std::string compact(const Unplaced& u) {
    std::string out;
    jsonio::appendCompact(out, u);
    return out;
}
using namespace schedule::fixture;

// One group that needs more lessons than six days of three hold, a group
// whose teacher has no room, a subject with nothing to give, and a large
// group taught in halves that gets all it needs.
Generator college() {
    Generator gen;
    gen.Day = DayType::MONDAY;
    // Each teacher has a room of their own, T1 the room RT1, so lessons never compete for rooms.
    for (const char* t : {"T1", "T2", "T3", "T4", "T5", "T6", "T7"}) addTeacher(gen, t, {room(std::string("R") + t)});
    addTeacher(gen, "Roomless", {});
    Group& full = addGroup(gen, "Full", 12);
    for (int i = 1; i <= 7; ++i) {
        // Seven subjects at 3 a week make 21 lessons. Theory 10 is well above that weekly 3, so
        // the total hours are not what runs short.
        addSubject(full, "S" + std::to_string(i), "T" + std::to_string(i), {.theory = 10, .week = 3});
    }
    Group& other = addGroup(gen, "Other", 12);
    addSubject(other, "Art", "Roomless", {.theory = 10, .week = 2});
    // Neither theory nor practice is given, so there is no lesson to place although the week asks
    // for 2.
    addSubject(other, "Trip", "T1", {.week = 2});
    Group& large = addGroup(gen, "Large", 20);
    addSubject(large, "Lab", "T7", {.practice = 10, .week = 1});
    return gen;
}

TEST(Unplaced, TheLogChangesNothingThatIsPlaced) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        Generator plain = college();
        Generator logged = college();
        // Two sources with the same seed, since a shared one would already have moved on when the
        // second week is generated.
        RandomSource a(seed);
        RandomSource b(seed);
        plain.Random = &a;
        logged.Random = &b;
        PassLog passes;
        logged.Passes = &passes;
        EXPECT_EQ(weekJSON(generateWeek(plain)), weekJSON(generateWeek(logged)));
        // Shows that the log was really in use; otherwise the equality above would prove nothing.
        EXPECT_FALSE(passes.empty());
    }
}

TEST(Unplaced, EachShortSubjectIsCountedWithItsReason) {
    Generator gen = college();
    // Copied before generation lowers the counters, because unplacedLessons needs what the groups
    // had at the start.
    const GroupMap before = *gen.Groups;
    RandomSource random(5);
    gen.Random = &random;
    PassLog passes;
    gen.Passes = &passes;
    const auto week = generateWeek(gen);
    const std::vector<Unplaced> unplaced = unplacedLessons(before, week, passes);

    std::uint64_t missingOfFull = 0;
    std::vector<Unplaced> rest;
    for (const Unplaced& u : unplaced) {
        // Which subjects of Full fall short depends on the draw, so they are summed up, while the
        // other groups' records are compared exactly.
        if (u.Group != "Full") {
            rest.push_back(u);
            continue;
        }
        EXPECT_EQ(u.Needed, 3u);
        EXPECT_EQ(u.Half, "");
        EXPECT_EQ(u.Reason, "the daily limit") << u.Subject;
        missingOfFull += u.Needed - u.Placed;
    }
    // 21 lessons a week, 18 places.
    EXPECT_EQ(missingOfFull, 3u);
    // Two records also mean that Lab of the large group is not reported. The assertion guards the
    // two index accesses below.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(compact(rest[0]),
              R"({"Group":"Other","Subject":"Art","Teacher":"Roomless","Half":"","Needed":2,"Placed":0,)"
              R"("Reason":"no free room of the needed kind","Blocker":"","BlockerKind":"","BlockerName":"","BlockerId":0})");
    EXPECT_EQ(compact(rest[1]),
              R"({"Group":"Other","Subject":"Trip","Teacher":"T1","Half":"","Needed":2,"Placed":0,)"
              R"("Reason":"outside the weekly timetable","Blocker":"","BlockerKind":"","BlockerName":"","BlockerId":0})");
}

}  // namespace
