/*
 * Each row is computed from its loop counter, so two runs store the same college and a benchmark
 * can be compared with an earlier one. openBenchDatabase gives the connection, fill replaces the
 * stored tables, and weekBody reads those tables back through the college readers before it
 * generates, so fill has to come first. The database is the only state the steps share. median and
 * millisecondsSince turn the timings of a benchmark into figures.
 */
#pragma once

// The synthetic college of the benchmarks (100 groups of six subjects,
// about half of them large enough to be split, 150 teachers each with a
// room, 11 bell rows) written into the database named by
// TIMETABLE_TEST_DATABASE, and a week generated from it with a fixed seed
// as the body of a publish.

#include "college/generator_data.hpp"
#include "schedule/generator.hpp"
#include "schedule/inputfile.hpp"
#include "schedule/random.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Ids run from 1 to these counts, and the formulas in fill wrap around them with a remainder, so
// every id in a load row names a row that fill writes.
constexpr int GROUPS = 100;
constexpr int SUBJECTS_PER_GROUP = 6;
constexpr int TEACHERS = 150;
constexpr int SUBJECTS = 40;

// A failed statement ends the whole process with status 1, so a benchmark does not go on over
// tables that were not emptied.
inline void execute(storage::Database& db, const std::string& sql) {
    if (!db.execute(sql, {})) {
        std::fprintf(stderr, "bench: %s failed\n", sql.c_str());
        std::exit(1);
    }
}

// Whatever the listed tables held before is lost. They are emptied first because the rows below
// carry fixed ids from 1 up.
inline void fill(storage::Database& db) {
    for (const char* table : {"group", "subjectofgroup", "subject", "teacher", "semester", "classroom", "lesson",
                              "schedule", "scheduleofgroup", "timetable_slot", "timetable_group_busy",
                              "timetable_room_busy", "timetable_version"}) {
        execute(db, std::string("TRUNCATE TABLE `") + table + "`");
    }
    execute(db, "INSERT INTO `semester` VALUES (1, 10)");
    // Row p starts at hour 7 + p and lasts 45 minutes: p = 1 gives 8:00 to 8:45, p = 11 gives
    // 18:00 to 18:45.
    for (int p = 1; p <= 11; ++p) {
        api::Lesson bell{0, std::to_string(7 + p) + ":00", std::to_string(7 + p) + ":45"};
        storage::insert(db, bell);
    }
    std::vector<api::Classroom> rooms;
    std::vector<api::Teacher> teachers;
    // Teacher t is tied to room t, so no two teachers share one. The flag t % 3 == 0 is set for 50
    // of the 150 rooms.
    for (int t = 1; t <= TEACHERS; ++t) {
        rooms.push_back({static_cast<std::uint64_t>(t), 30, t % 3 == 0, 1, "А-" + std::to_string(100 + t)});
        teachers.push_back({static_cast<std::uint64_t>(t), "Имя" + std::to_string(t), static_cast<std::uint64_t>(t),
                            "Фамилия", "Отчество"});
    }
    storage::insertRows<api::Classroom>(db, rooms);
    storage::insertRows<api::Teacher>(db, teachers);
    std::vector<api::Subject> subjects;
    for (int s = 1; s <= SUBJECTS; ++s) {
        subjects.push_back({static_cast<std::uint64_t>(s), "Предмет " + std::to_string(s), "П" + std::to_string(s), 1,
                            static_cast<std::uint64_t>(s % 2)});
    }
    storage::insertRows<api::Subject>(db, subjects);
    std::vector<api::Group> groups;
    std::vector<api::Subjectofgroup> load;
    for (int g = 1; g <= GROUPS; ++g) {
        // The last value runs from 12 to 21, ten groups for each: g = 10 gives 12, g = 9 gives 21.
        groups.push_back({static_cast<std::uint64_t>(g), 1, 2024, 1, "Г-" + std::to_string(g),
                          static_cast<std::uint64_t>(12 + g % 10)});
        for (int k = 0; k < SUBJECTS_PER_GROUP; ++k) {
            // The step of 5 over k = 0 to 5 spans only 25, less than SUBJECTS, so a group's six
            // subjects differ. Group 1 gets 8, 13, 18, 23, 28 and 33.
            const int subject = 1 + (g * 7 + k * 5) % SUBJECTS;
            // Consecutive numbers spread the 600 rows evenly, four to a teacher. Group 1 gets
            // teachers 7 to 12, and group 25 wraps round to 1 to 6.
            const int teacher = 1 + (g * SUBJECTS_PER_GROUP + k) % TEACHERS;
            // 60 hours over 10 weeks: three lessons a week.
            load.push_back({0, static_cast<std::uint64_t>(subject), static_cast<std::uint64_t>(g),
                            static_cast<std::uint64_t>(teacher), 1, 1, 60});
        }
    }
    storage::insertRows<api::Group>(db, groups);
    for (api::Subjectofgroup& row : load) storage::insert(db, row);
}

// The parity is only copied into the body and does not affect the generation. The count in lessons
// starts again from zero on each call.
inline std::string weekBody(storage::Database& db, const std::string& parity, std::size_t& lessons) {
    college::CollegeTables tables;
    college::readCollegeTables(db, college::INPUT_FILES, tables);
    college::InputRecords records = college::inputRecords(tables);
    schedule::RandomSource random(20240901);
    schedule::Generator gen;
    gen.Day = schedule::DayType::MONDAY;
    gen.Random = &random;
    gen.Groups = schedule::groupMap(records.groups);
    gen.Teachers = schedule::teacherMap(std::move(records.teachers));
    const auto week = schedule::generateWeek(gen);
    lessons = 0;
    for (const auto& day : week) {
        if (!day) continue;
        for (const auto& table : *day) {
            // A row adds at most one lesson, judged by its first subject entry alone.
            for (const auto& row : table.Table) lessons += row.Subject[0].empty() ? 0U : 1U;
        }
    }
    std::string days = schedule::weekJSON(week);
    // Cuts the last character of the text so that the Parity key can follow the days on the same
    // line. This relies on weekJSON ending with exactly one character after the JSON value.
    days.pop_back();
    return "{\"Days\":" + days + ",\"Parity\":\"" + parity + "\"}";
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper middle value is given, 3 for 1, 2, 3, 4.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The steady clock does not jump when the system time is set, and fractions are kept: 1500
// microseconds give 1.5.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The database the benchmark `name` runs on: the one scripts/with-test-db.sh
// names in TIMETABLE_TEST_DATABASE, or none with the reason on stderr.
inline std::shared_ptr<storage::Database> openBenchDatabase(const char* name) {
    const char* dsn = std::getenv("TIMETABLE_TEST_DATABASE");
    if (dsn == nullptr) {
        std::fprintf(stderr, "%s: run under scripts/with-test-db.sh\n", name);
        return nullptr;
    }
    std::string error;
    std::shared_ptr<storage::Database> db = storage::Database::open(dsn, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return nullptr;
    }
    return db;
}

}  // namespace bench
