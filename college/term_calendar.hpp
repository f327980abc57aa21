#pragma once

// The term's calendar as pure arithmetic, without the database: a date's
// term, its week of the term, the week's parity, its weekday and whether
// lessons are held on it. Dates are days of the proleptic Gregorian
// calendar, written YYYY-MM-DD.

#include "college/timetable_records.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace college {

using Date = std::chrono::sys_days;

// The date written as YYYY-MM-DD (four, two and two digits), or none for
// any other text or a day the calendar lacks (2027-02-29).
std::optional<Date> dateNamed(std::string_view text);
std::string dateName(Date date);

// A span of days without lessons (a holiday, a practice week), both ends
// included.
struct DaysOff {
    Date first;
    Date last;
    std::string note;
};

// A term as the calendar needs it: its first and last day (both teaching
// unless a day off), the parity of its first week, and its days off. Weeks
// run Monday to Sunday; the week that holds `first` is week 1.
struct TermSpan {
    std::uint64_t id = 0;
    Date first;
    Date last;
    Parity firstWeek = Parity::odd;
    std::vector<DaysOff> daysOff;
};

// What the calendar says of one date. Weekday 0 is Sunday, 1 Monday ... 6
// Saturday (the stored timetable's numbers). Outside every term: term 0,
// week 0, no parity, not teaching.
struct DayFacts {
    Date date;
    std::uint64_t term = 0;
    std::uint64_t week = 0;
    std::optional<Parity> parity;
    std::uint64_t weekday = 0;
    bool teaching = false;
    std::string note;  // the day off's note, when it is one
};

// 0 Sunday ... 6 Saturday.
std::uint64_t weekdayOf(Date date);

// The facts of `date` among `terms` (the first term holding it, when they
// overlap).
DayFacts dayFacts(const std::vector<TermSpan>& terms, Date date);

}  // namespace college
