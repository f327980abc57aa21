#pragma once

// The routes of the timetable by date. Each turns its request into a call
// of one use case of college/ and its outcome into the answer
// (api/date_answers.hpp). Dates are YYYY-MM-DD; a bad date or range is
// answered 400 {"Error","Field"} with nothing written; an unreachable
// database 503; a database without the tables of the timetable by date 500
// naming the missing one.

#include "college/dated_lessons.hpp"
#include "http/message.hpp"

namespace api {

// /api/terms/: GET the terms, POST a term; /api/terms/N: GET, PUT (the
// term replaced with its days off), DELETE; /api/terms/day?date=D: the
// calendar's facts of D.
void TermsRoute(const http::Request& request, http::Response& response);

// /api/absences/: GET (?from=&to= those overlapping), POST an absence
// (answered with the lessons it touches); /api/absences/N: GET with its
// lessons, DELETE; /api/absences/N/proposals: what may be done for each
// touched lesson without a change.
void AbsencesRoute(const http::Request& request, http::Response& response);

// /api/timetable/changes: GET ?date= or ?from=&to= the changes of each
// date with its version, POST a change (?check=1 checks only);
// /api/timetable/changes/N?version=V: DELETE.
void DayChangesRoute(const http::Request& request, http::Response& response);

// The views of the stored timetable with ?date=D or ?from=D&to=D (at most
// 62 days): the lessons `filter` keeps on each date, changes applied.
// False, with nothing answered, when the request names no date.
bool answerDatedView(const http::Request& request, http::Response& response, college::DatedFilter filter);

// /api/calendar/group/N.ics and /api/calendar/teacher/N.ics: the dated
// lessons of the current term as an RFC 5545 calendar.
void CalendarFeedRoute(const http::Request& request, http::Response& response);

}  // namespace api
