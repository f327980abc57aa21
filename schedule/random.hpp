#pragma once

// The generator's random source and the random orders drawn from it.

#include "schedule/generator.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace schedule {

// A pseudo-random source whose draws are serialised by a lock, so one
// source may serve several threads.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed) : engine_(seed) {}

    void seed(std::uint64_t seed);
    // Uniform integer from 0 to `bound` inclusive.
    std::uint64_t upTo(std::uint64_t bound);

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

// The process-wide source, seeded from the wall clock (nanoseconds since
// 1970-01-01 UTC) at start-up. Tests may reseed it.
RandomSource& processRandom();

// Permutes `items` in place: from the last position down to 1, swap the
// element at i with one at a uniform position 0..i.
template <class T>
void shuffle(std::vector<T>& items, RandomSource& random) {
    for (std::size_t i = items.size(); i-- > 1;) {
        const auto j = static_cast<std::size_t>(random.upTo(i));
        std::swap(items[i], items[j]);
    }
}

// The map's entries as pointers into it, in random order.
std::vector<Group*> getGroups(GroupMap& groups, RandomSource& random);
std::vector<Subject*> getSubjects(std::map<std::string, Subject>& subjects, RandomSource& random);

// A or B with equal chance.
SubgroupType RandSubgroup(RandomSource& random = processRandom());

}  // namespace schedule
