#pragma once

// A group's or a teacher's dated lessons of the current term as an RFC
// 5545 calendar (built and line-folded by libical), for a phone's calendar
// to subscribe to: one VEVENT per lesson and date, its UID stable per slot
// and date, its times from the bell schedule (local time, without a zone),
// its room as the LOCATION, a cancelled one STATUS:CANCELLED.

#include "college/date_outcome.hpp"
#include "college/dated_lessons.hpp"
#include "storage/database.hpp"

#include <string>

namespace college {

// The term holding `today`, else the next one to begin, else the last one
// to end; none without terms.
std::optional<TermSpan> currentTerm(const std::vector<TermSpan>& terms, Date today);

// The calendar of the lessons `filter` keeps on every date of the current
// term, into `text`; `name` is the calendar's name. Without terms it holds
// no event.
DateOutcome calendarFeed(storage::Database& db, const DatedFilter& filter, Date today, std::string& text);

// The calendar text of `lessons` (the pure part, tested on its own too).
std::string calendarText(const std::vector<DatedLesson>& lessons, const std::string& name);

}  // namespace college
