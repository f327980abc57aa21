// Teachers' unavailable periods in the generator: such a teacher is never
// placed there, and a college that has none gets the very week it got
// before the periods existed.

#include "college.hpp"

#include "schedule/checker.hpp"
#include "schedule/generator.hpp"
#include "schedule/inputfile.hpp"
#include "schedule/random.hpp"

#include "jsonio/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace schedule {
namespace {

using college::fingerprint;
using college::randomCollege;

std::string seededWeek(Generator gen, std::uint64_t seed) {
    RandomSource random(seed);
    gen.Random = &random;
    return weekJSON(generateWeek(gen));
}

// Fingerprints of weekJSON for random colleges and generator seeds,
// recorded with the generator as it was before teachers could be
// unavailable.
struct Recorded {
    std::uint64_t groups;
    std::uint64_t seed;
    std::uint64_t week;
};
constexpr Recorded recordedWeeks[] = {
    {3, 1, 3731071482860407675ULL},
    {40, 2, 14780739548805327180ULL},
    {300, 3, 12188144085936523282ULL},
    {2000, 4, 11928275788791072674ULL},
};

TEST(Unavailable, WithoutUnavailablePeriodsTheWeekOfASeedIsTheRecordedOne) {
    for (const Recorded& r : recordedWeeks) {
        const std::string week = seededWeek(randomCollege(r.groups, r.seed), r.seed);
        EXPECT_EQ(fingerprint(week), r.week) << r.groups << " groups, seed " << r.seed;
    }
}

// Where each teacher teaches in a generated week: (teacher, day, period).
std::set<std::tuple<std::string, DayType, std::size_t>> teaching(const std::vector<DayList>& week) {
    std::set<std::tuple<std::string, DayType, std::size_t>> seen;
    for (const DayList& day : week) {
        if (!day) continue;
        for (const Schedule& table : *day) {
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                for (const std::string& teacher : table.Table[p].Teacher) {
                    if (!teacher.empty()) seen.emplace(teacher, table.Day, p);
                }
            }
        }
    }
    return seen;
}

// A third of the teachers become unavailable in every period they taught
// in the week generated without any, and in some periods more: the week
// generated again places none of them there, and the checker finds no
// teacher in an unavailable period either.
TEST(Unavailable, ATeacherIsNeverPlacedInAnUnavailablePeriod) {
    for (const std::uint64_t groups : {5ULL, 60ULL, 400ULL, 2000ULL}) {
        const std::uint64_t seed = groups + 11;
        Generator gen = randomCollege(groups, seed);
        const GroupMap before = *gen.Groups;
        RandomSource first(seed);
        Generator free = gen;
        free.Random = &first;
        const auto taught = teaching(generateWeek(free));

        college::Draw draw(seed);
        std::uint64_t marked = 0;
        for (auto& [name, teacher] : *gen.Teachers) {
            if (draw.upTo(2) != 0) continue;
            for (const auto& [who, day, period] : taught) {
                if (who == name) teacher.Unavailable[static_cast<std::size_t>(day)][period] = true;
            }
            teacher.Unavailable[1 + draw.upTo(5)][draw.upTo(NUM_TABLES - 1)] = true;
            ++marked;
        }
        ASSERT_GT(marked, 0u);

        RandomSource again(seed);
        gen.Random = &again;
        const std::vector<DayList> week = generateWeek(gen);
        const auto placed = teaching(week);
        std::uint64_t lessons = 0;
        for (const auto& [who, day, period] : placed) {
            ++lessons;
            const Teacher& teacher = gen.Teachers->at(who);
            EXPECT_FALSE(teacher.Unavailable[static_cast<std::size_t>(day)][period])
                << groups << " groups: " << who << " placed on day " << static_cast<int>(day) << " period " << period;
        }
        EXPECT_GT(lessons, groups) << "the week still holds lessons";

        const College college = generatorCollege(before, *gen.Teachers);
        for (const Finding& finding : checkWeek(generatedLessons(week, before, Parity::even), college)) {
            EXPECT_NE(finding.rule, Rule::teacherUnavailable) << finding.message;
        }
    }
}

// The teachers file passes the periods on under "unavailable"; a period
// that names no teaching day or lies past the day is passed over, and a
// file without the key reads as before.
TEST(Unavailable, TeachersFileCarriesThePeriods) {
    const auto teachers = parseTeachers(R"([
      {"name": "T1", "cabinets": [{"name": "101", "is_computer": false}],
       "unavailable": [{"weekday": "monday", "period": 3}, {"weekday": "saturday", "period": 0},
                       {"weekday": "sunday", "period": 1}, {"weekday": "Monday", "period": 2},
                       {"weekday": "friday", "period": 11}]},
      {"name": "T2", "cabinets": null}
    ])");
    ASSERT_TRUE(teachers);
    WeekRows expected{};
    expected[static_cast<std::size_t>(DayType::MONDAY)][3] = true;
    expected[static_cast<std::size_t>(DayType::SATURDAY)][0] = true;
    EXPECT_EQ(teachers->at("T1").Unavailable, expected);
    EXPECT_EQ(teachers->at("T2").Unavailable, WeekRows{});
    ASSERT_TRUE(teachers->at("T1").Cabinets);
    EXPECT_EQ(teachers->at("T1").Cabinets->at(0).Name, "101");

    EXPECT_FALSE(parseTeachers(R"([{"name": "T1", "unavailable": [{"weekday": 1, "period": 3}]}])"));
    EXPECT_FALSE(parseTeachers(R"([{"name": "T1", "unavailable": {"weekday": "monday"}}])"));
}

// Written back, a teacher without such periods has no "unavailable" key,
// so the teachers file of a college without them keeps its bytes.
TEST(Unavailable, TeachersFileLeavesTheKeyOutWhenThereAreNone) {
    std::vector<InputTeacher> teachers(2);
    teachers[0].Name = "T1";
    teachers[1].Name = "T2";
    teachers[1].Cabinets.emplace(1, Cabinet{"101", true});
    teachers[1].Unavailable.emplace(1, InputPeriod{"tuesday", 4});
    EXPECT_EQ(jsonio::indented(teachers),
              "[\n\t{\n\t\t\"name\": \"T1\",\n\t\t\"cabinets\": null\n\t},\n\t{\n\t\t\"name\": \"T2\",\n"
              "\t\t\"cabinets\": [\n\t\t\t{\n\t\t\t\t\"name\": \"101\",\n\t\t\t\t\"is_computer\": true\n\t\t\t}\n\t\t],\n"
              "\t\t\"unavailable\": [\n\t\t\t{\n\t\t\t\t\"weekday\": \"tuesday\",\n\t\t\t\t\"period\": 4\n\t\t\t}\n\t\t]\n\t}\n]");
    std::string compact;
    jsonio::appendCompact(compact, teachers);
    EXPECT_EQ(compact,
              R"([{"name":"T1","cabinets":null},{"name":"T2","cabinets":[{"name":"101","is_computer":true}],)"
              R"("unavailable":[{"weekday":"tuesday","period":4}]}])");
}

}  // namespace
}  // namespace schedule
