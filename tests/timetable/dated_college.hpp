#pragma once

// A small stored pattern in the college of college.hpp and a spring term,
// for the tests of the timetable by date.

#include "tests/timetable/college.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace college {

// The term runs from Monday 2027-01-11 (week 1, odd) to 2027-06-30, with
// Monday 2027-03-08 off. Tuesdays of odd weeks (2027-01-12) hold, by period:
//   0: ПК-21 (2) Мат, Анна (1), 101 (1)   | ИС-21 (1) ОАиП half A, Игорь (2), 201 (3)
//   1: ПК-21 Физ, Елена (3), 102 (2)      | ИС-21 Ист, Ивлев (5), 101/2 (5) | ТМ-21 (3) БД, Олег (6), 301 (6)
//   2: ПК-21 Ист, Иванов (4), 202 (4)     | ИС-21 Мат, Анна, 101            | ТМ-21 Физ, Елена, 102
// as slots 10, 20 / 11, 21, 30 / 12, 22, 31. Tuesdays of even weeks hold
// slot 40 (ПК-21 Мат, Анна, period 3); Wednesdays of odd weeks slot 50
// (ПК-21 Физ, Елена, period 0).
class DatedTest : public CollegeTest {
protected:
    void SetUp() override;

    testing_support::RouteAnswer call(const http::Handler& route, const char* method, const std::string& path,
                                      std::string body = {});
    // The answer's body parsed; null when it is no JSON.
    static boost::json::value parsed(const testing_support::RouteAnswer& answer);
    // The IDs of a list of lessons.
    static std::vector<std::int64_t> ids(const boost::json::value& lessons);
    // The date's version as the changes answer it.
    std::uint64_t versionOf(const std::string& date);
};

}  // namespace college
