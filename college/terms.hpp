#pragma once

// The terms of the college's calendar with their days off: read, written
// whole (a term with its days off in one transaction) and removed, and the
// calendar's facts of a date from them.

#include "college/date_outcome.hpp"
#include "college/term_calendar.hpp"
#include "storage/database.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace college {

struct DayOffEntry {
    std::string From;
    std::string To;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(DayOffEntry, (), (From, To, Note))

// A term as the routes answer and take it. FirstWeek "odd" (when left
// empty) or "even".
struct Term {
    std::uint64_t ID = 0;
    std::string Name;
    std::string FirstDay;
    std::string LastDay;
    std::string FirstWeek;
    std::uint64_t IDSemester = 0;
    std::vector<DayOffEntry> DaysOff;
};
BOOST_DESCRIBE_STRUCT(Term, (), (ID, Name, FirstDay, LastDay, FirstWeek, IDSemester, DaysOff))

// The calendar's facts of a date as GET /api/terms/day answers them.
struct DayAnswer {
    std::string Date;
    std::uint64_t IDTerm = 0;
    std::uint64_t Week = 0;
    std::string Parity;  // "" outside every term
    std::string Weekday;  // "sunday" ... "saturday"
    bool Teaching = false;
    std::string Note;
};
BOOST_DESCRIBE_STRUCT(DayAnswer, (), (Date, IDTerm, Week, Parity, Weekday, Teaching, Note))

DayAnswer dayAnswer(const DayFacts& facts);

// Every term in order of its first day, days off included.
DateOutcome readTerms(storage::Database& db, std::vector<Term>& terms);
DateOutcome readTerm(storage::Database& db, std::uint64_t id, Term& term);
// The terms as the calendar's arithmetic takes them.
storage::Status readCalendar(storage::Database& db, std::vector<TermSpan>& spans);

// Adds `term` (id 0) or replaces the term `id` with it, its days off too:
// 400 for a date that is no date, 422 for a last day before the first, a
// day off outside the term, a parity other than odd or even, or a term
// overlapping another; 404 for a missing term. The outcome's `id` is the
// term's.
DateOutcome saveTerm(storage::Database& db, std::uint64_t id, const Term& term);
DateOutcome removeTerm(storage::Database& db, std::uint64_t id);

}  // namespace college
