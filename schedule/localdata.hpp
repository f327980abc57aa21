#pragma once

// Helpers of the generator: the random source and random orders, file
// reading and writing, and the JSON forms of the generator's records.

#include "schedule/generator.hpp"

#include "jsonio/writer.hpp"

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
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
// 1970-01-01 UTC) on first use. Tests may reseed it.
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

// Sorts by group name in byte order, keeping equal names in order.
std::vector<Schedule>& sortSchedule(std::vector<Schedule>& schedules);

// A or B with equal chance.
SubgroupType RandSubgroup(RandomSource& random = processRandom());

// The whole file as text; empty text when it cannot be opened.
std::string readFile(const std::string& fileName);
// Creates or truncates the file (mode 0666 before umask) and writes `text`.
// Only a failure to create the file is returned.
std::optional<std::string> writeFile(const std::string& fileName, std::string_view text);

// JSON forms of the records, as jsonio::Writer derives them from their
// descriptions. packJSON indents with one tab per level and no trailing
// line feed; appendJSON writes the compact form. Field order is
// declaration order, map keys are in byte order, absent lists and maps are
// null, and <, > and & in texts are written as \u003c, \u003e, \u0026.
template <class T>
std::string packJSON(const T& value) {
    return jsonio::indented(value);
}
template <class T>
void appendJSON(std::string& out, const T& value) {
    jsonio::appendCompact(out, value);
}

// Decodes JSON text (the packJSON form) into `destination`; values that do
// not decode are skipped and the error is ignored.
void unpackJSON(std::string_view bytes, Generator& destination);

// Writes packJSON of the value to the file; error message or none.
std::optional<std::string> writeJSON(const std::string& fileName, const Generator& value);

}  // namespace schedule
