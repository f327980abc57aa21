/*
 * Turns calendar text into days and places a day within a term. dateNamed is the gate: it accepts
 * only YYYY-MM-DD text for a day that exists, and dateName writes a day back as text. dayFacts
 * counts weeks between Mondays, so a term that starts midweek still gets whole weeks. No state is
 * kept; results depend only on the arguments.
 */
#include "college/term_calendar.hpp"

#include <charconv>
#include <cstdio>

namespace college {

namespace {

// from_chars would take a leading minus sign, so the loop turns "-5" away first. Empty text fails,
// and so does a number too large for int.
bool digits(std::string_view text, int& value) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The Monday of the week that holds `date`.
Date mondayOf(Date date) { return date - std::chrono::days((weekdayOf(date) + 6) % 7); }

}  // namespace

std::optional<Date> dateNamed(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int y = 0;
    int m = 0;
    int d = 0;
    if (!digits(text.substr(0, 4), y) || !digits(text.substr(5, 2), m) || !digits(text.substr(8, 2), d)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    // Month 13, day 0 and 30 February pass the digit checks and stop here.
    if (!day.ok()) return std::nullopt;
    return Date(day);
}

std::string dateName(Date date) {
    const std::chrono::year_month_day day(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

std::uint64_t weekdayOf(Date date) { return std::chrono::weekday(date).c_encoding(); }

DayFacts dayFacts(const std::vector<TermSpan>& terms, Date date) {
    DayFacts facts;
    facts.date = date;
    facts.weekday = weekdayOf(date);
    for (const TermSpan& term : terms) {
        if (date < term.first || date > term.last) continue;
        facts.term = term.id;
        // For a term starting Wednesday 2026-09-02 the first Monday is 2026-08-31; on 2026-09-07
        // the difference is 7 days, so the week is 7 / 7 + 1 = 2.
        facts.week = static_cast<std::uint64_t>((mondayOf(date) - mondayOf(term.first)).count() / 7 + 1);
        const bool likeFirst = facts.week % 2 == 1;
        // Odd-numbered weeks share the first week's parity and the others take the opposite: after
        // an even first week, week 2 is odd.
        facts.parity = likeFirst ? term.firstWeek : (term.firstWeek == Parity::odd ? Parity::even : Parity::odd);
        facts.teaching = facts.weekday != 0;
        for (const DaysOff& off : term.daysOff) {
            if (date >= off.first && date <= off.last) {
                facts.teaching = false;
                facts.note = off.note;
                break;
            }
        }
        return facts;
    }
    return facts;
}

}  // namespace college
