// Teachers' unavailable periods in the generator: such a teacher is never
// placed there, and a college that has none gets the very week it got
// before the periods existed.

#include "college.hpp"

#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace schedule
