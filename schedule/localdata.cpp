// The random source, random orders, sorting and the file helpers.

#include "schedule/localdata.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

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

std::vector<Schedule>& sortSchedule(std::vector<Schedule>& schedules) {
    // std::string compares as unsigned bytes, which is byte order.
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const Schedule& a, const Schedule& b) { return a.Group < b.Group; });
    return schedules;
}

SubgroupType RandSubgroup(RandomSource& random) {
    return random.upTo(1) == 0 ? SubgroupType::A : SubgroupType::B;
}

std::string readFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    std::vector<char> chunk(BUFFER);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> writeFile(const std::string& fileName, std::string_view text) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "open " + fileName + ": " + std::strerror(errno);
    // A failed write is not reported; only creating the file is.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace schedule
