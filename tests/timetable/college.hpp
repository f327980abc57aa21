#pragma once

// A small college in the test database, the week the generator makes of
// it, and the stored timetable as the tests compare it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "schedule/generator.hpp"
#include "tests/support/support.hpp"
#include "college/timetable_records.hpp"

namespace college {

// Teachers 4 and 5 share the short name "Иван И.И."; teachers 1 and 5
// have rooms of one name ("101") in two buildings; teachers 6 and 7 share
// room 301 and both teach БД to the large group ТМ-21; ОАиП of the large
// group ИС-21 has two teachers in two rooms.
class CollegeTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override;

    // The week the generator makes from the input files written from the
    // database, with its random source seeded with `seed`.
    std::vector<schedule::DayList> generate(std::uint64_t seed);
    // The stored timetable's tables as text, for before-and-after checks.
    std::string storedTables();
    void truncate(const std::vector<std::string>& tables);
};

// The body of a publish of `week`.
std::string publishBody(const std::vector<schedule::DayList>& week, const std::string& parity);

// The lessons of a view's answer.
std::vector<college::StoredLesson> lessonsOf(const std::string& answer);

// One period as the generator's row holds it: subject, teacher and room,
// each for half A and half B.
using Cells = std::array<std::array<std::string, 2>, 3>;
// Periods by group name, weekday (1..6) and period.
using Rows = std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, Cells>;
// The rows of the generated week that hold a lesson.
Rows rowsOf(const std::vector<schedule::DayList>& week);
// The rows the stored lessons of one parity make up again.
Rows rowsOf(const std::vector<college::StoredLesson>& lessons, const std::string& parity);

// The rows in which the teacher of that name teaches (in either half).
Rows taughtBy(const Rows& rows, const std::string& teacher);

}  // namespace college
