#pragma once

// A random college of any size for generator tests, shaped like the one the
// database export gives: rooms (some with computers), teachers with one or
// two rooms of their own, groups on both sides of the split size with four
// to eight subjects each, now and then a second teacher. The draws use the
// engine's raw output only, so a seed gives the same college with every
// standard library.

#include "schedule/generator.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace schedule::college {

struct Draw {
    std::mt19937_64 engine;
    explicit Draw(std::uint64_t seed) : engine(seed) {}
    // 0 to n inclusive.
    std::uint64_t upTo(std::uint64_t n) { return engine() % (n + 1); }
};

inline std::string label(const char* prefix, std::uint64_t number) { return prefix + std::to_string(number); }

// `groups` groups; about as many teachers and half as many rooms.
inline Generator randomCollege(std::uint64_t groups, std::uint64_t seed) {
    Draw draw(seed);
    Generator gen;
    gen.Day = DayType::MONDAY;
    gen.Groups.emplace();
    gen.Teachers.emplace();

    const std::uint64_t roomCount = 3 + groups / 2;
    std::vector<Cabinet> rooms;
    for (std::uint64_t r = 0; r < roomCount; ++r) rooms.push_back({label("R", r), draw.upTo(3) == 0});
    const std::uint64_t teacherCount = 3 + groups;
    std::vector<std::string> teachers;
    for (std::uint64_t t = 0; t < teacherCount; ++t) {
        Teacher teacher{label("T", t), std::vector<Cabinet>{}};
        for (std::uint64_t n = 1 + draw.upTo(1); n > 0; --n) teacher.Cabinets->push_back(rooms[draw.upTo(roomCount - 1)]);
        teachers.push_back(teacher.Name);
        (*gen.Teachers)[teacher.Name] = std::move(teacher);
    }

    for (std::uint64_t g = 0; g < groups; ++g) {
        Group& group = (*gen.Groups)[label("G", g)];
        group.Name = label("G", g);
        group.Quantity = 10 + draw.upTo(16);  // 10 to 26 students
        for (std::uint64_t s = 4 + draw.upTo(4); s > 0; --s) {
            Subject subject;
            subject.Name = label("S", s);
            subject.Teacher = teachers[draw.upTo(teacherCount - 1)];
            if (draw.upTo(9) == 0) subject.Teacher2 = teachers[draw.upTo(teacherCount - 1)];
            subject.IsComputer = draw.upTo(3) == 0;
            subject.Theory = draw.upTo(4);
            subject.Practice.A = subject.Practice.B = draw.upTo(6);
            subject.SaveWeek = 1 + draw.upTo(3);
            subject.WeekLessons = {subject.SaveWeek, subject.SaveWeek};
            group.Subjects[subject.Name] = subject;
        }
    }
    return gen;
}

// FNV-1a of a text: a short fingerprint of a whole generated week.
inline std::uint64_t fingerprint(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace schedule::college
