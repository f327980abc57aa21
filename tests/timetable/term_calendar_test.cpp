// The calendar's arithmetic alone: dates read and written, and each date's
// term, week, parity, weekday and whether lessons are held.
#include <gtest/gtest.h>

#include "college/term_calendar.hpp"

namespace {

using college::Date;
using college::dateName;
using college::dateNamed;
using college::Parity;

Date on(const char* text) { return *dateNamed(text); }

TEST(TermCalendar, DatesAreReadOnlyAsDaysOfTheCalendar) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2027-01-11", true},  {"2024-02-29", true},  {"2000-02-29", true},   {"2027-02-29", false},
        {"1900-02-29", false}, {"2027-13-01", false}, {"2027-00-10", false},  {"2027-04-31", false},
        {"2027-1-11", false},  {"27-01-11", false},   {"2027-01-11 ", false}, {"2027/01/11", false},
        {"", false},           {"+027-01-11", false}, {"2027-01-1a", false},
    };
    for (const auto& c : cases) {
        const auto date = dateNamed(c.text);
        EXPECT_EQ(date.has_value(), c.valid) << c.text;
        if (date) {
            EXPECT_EQ(dateName(*date), c.text);
        }
    }
}

// An autumn term beginning on a Thursday, its first week even, running over
// the new year into 2027; a spring term beginning on a Monday with the 8th
// of March off and a practice week; a term of 2028 over its leap day.
std::vector<college::TermSpan> terms() {
    return {
        {.id = 1, .first = on("2026-09-03"), .last = on("2027-01-09"), .firstWeek = Parity::even,
         .daysOff = {{on("2026-12-31"), on("2027-01-02"), "новогодние"}}},
        {.id = 2, .first = on("2027-01-11"), .last = on("2027-06-30"), .firstWeek = Parity::odd,
         .daysOff = {{on("2027-03-08"), on("2027-03-08"), "праздник"}, {on("2027-04-12"), on("2027-04-17"), "практика"}}},
        {.id = 3, .first = on("2028-02-01"), .last = on("2028-03-31"), .firstWeek = Parity::odd, .daysOff = {}},
    };
}

TEST(TermCalendar, EachDateHasItsTermWeekParityAndTeaching) {
    const struct {
        const char* date;
        std::uint64_t term;
        std::uint64_t week;
        std::optional<Parity> parity;
        std::uint64_t weekday;
        bool teaching;
        const char* note;
    } cases[] = {
        // The autumn term: Thursday 3 September is week 1 (even), Monday 7 week 2.
        {"2026-09-03", 1, 1, Parity::even, 4, true, ""},
        {"2026-09-06", 1, 1, Parity::even, 0, false, ""},  // a Sunday
        {"2026-09-07", 1, 2, Parity::odd, 1, true, ""},
        {"2026-12-30", 1, 18, Parity::odd, 3, true, ""},
        // Over the year's end: days off, then the first days of 2027.
        {"2026-12-31", 1, 18, Parity::odd, 4, false, "новогодние"},
        {"2027-01-02", 1, 18, Parity::odd, 6, false, "новогодние"},
        {"2027-01-04", 1, 19, Parity::even, 1, true, ""},
        {"2027-01-09", 1, 19, Parity::even, 6, true, ""},
        // Between the terms: no term at all.
        {"2027-01-10", 0, 0, std::nullopt, 0, false, ""},
        {"2027-01-01", 1, 18, Parity::odd, 5, false, "новогодние"},
        // The spring term from Monday 11 January, its holiday and practice week.
        {"2027-01-11", 2, 1, Parity::odd, 1, true, ""},
        {"2027-01-17", 2, 1, Parity::odd, 0, false, ""},
        {"2027-01-18", 2, 2, Parity::even, 1, true, ""},
        {"2027-03-08", 2, 9, Parity::odd, 1, false, "праздник"},
        {"2027-03-09", 2, 9, Parity::odd, 2, true, ""},
        {"2027-04-12", 2, 14, Parity::even, 1, false, "практика"},
        {"2027-04-17", 2, 14, Parity::even, 6, false, "практика"},
        {"2027-04-19", 2, 15, Parity::odd, 1, true, ""},
        {"2027-06-30", 2, 25, Parity::odd, 3, true, ""},
        {"2027-07-01", 0, 0, std::nullopt, 4, false, ""},
        // A leap day inside a term.
        {"2028-02-28", 3, 5, Parity::odd, 1, true, ""},
        {"2028-02-29", 3, 5, Parity::odd, 2, true, ""},
        {"2028-03-01", 3, 5, Parity::odd, 3, true, ""},
        {"2028-03-06", 3, 6, Parity::even, 1, true, ""},
    };
    const auto all = terms();
    for (const auto& c : cases) {
        const college::DayFacts facts = college::dayFacts(all, on(c.date));
        EXPECT_EQ(facts.term, c.term) << c.date;
        EXPECT_EQ(facts.week, c.week) << c.date;
        EXPECT_EQ(facts.parity, c.parity) << c.date;
        EXPECT_EQ(facts.weekday, c.weekday) << c.date;
        EXPECT_EQ(facts.teaching, c.teaching) << c.date;
        EXPECT_EQ(facts.note, c.note) << c.date;
    }
}

}  // namespace
