// The random source and the random orders of groups and subjects.

#include "schedule/random.hpp"

#include <chrono>
#include <limits>

namespace schedule {

void RandomSource::seed(std::uint64_t seed) {
    const std::lock_guard lock(mutex_);
    engine_.seed(seed);
}

// Rejection sampling keeps every value equally likely and the sequence the
// same for a seed on every standard library.
std::uint64_t RandomSource::upTo(std::uint64_t bound) {
    const std::lock_guard lock(mutex_);
    if (bound == std::numeric_limits<std::uint64_t>::max()) return engine_();
    const std::uint64_t range = bound + 1;
    const std::uint64_t threshold = (0 - range) % range;
    std::uint64_t x = engine_();
    while (x < threshold) x = engine_();
    return x % range;
}

RandomSource& processRandom() {
    static RandomSource source(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    return source;
}

namespace {
// Seeds the process-wide source at start-up rather than at the first draw.
[[maybe_unused]] const RandomSource& seededAtStartUp = processRandom();
}  // namespace

std::vector<Group*> getGroups(GroupMap& groups, RandomSource& random) {
    std::vector<Group*> list;
    list.reserve(groups.size());
    for (auto& [name, group] : groups) list.push_back(&group);
    shuffle(list, random);
    return list;
}

std::vector<Subject*> getSubjects(std::map<std::string, Subject>& subjects, RandomSource& random) {
    std::vector<Subject*> list;
    list.reserve(subjects.size());
    for (auto& [name, subject] : subjects) list.push_back(&subject);
    shuffle(list, random);
    return list;
}

SubgroupType RandSubgroup(RandomSource& random) {
    return random.upTo(1) == 0 ? SubgroupType::A : SubgroupType::B;
}

}  // namespace schedule
