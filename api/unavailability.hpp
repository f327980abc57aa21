#pragma once

// Teachers' unavailable periods: the periods of the week in which a
// teacher cannot teach, kept in the table of our own `unavailableperiod`.
// The generator's input files pass them on, the generator keeps the
// teacher out of them, and a hand edit of the stored timetable may not put
// the teacher there.

#include "http/message.hpp"

namespace api {

// /api/unavailability/teacher/N, one teacher's periods as a JSON array of
// {"Weekday": "monday" ... "saturday", "Period": 0 ... 10}, in day and
// period order.
//
// GET answers the list ([] when there is none). PUT replaces the whole list
// with the body's array (a period named twice is kept once) in one
// transaction and answers {"Result":"saved unavailable periods","Periods":n}.
// A bad identifier, a body that is not such an array, or a weekday or
// period outside Monday to Saturday and 0 to 10 answers 400 with an error
// naming the entry, and nothing is written; a teacher that does not exist
// answers 404; another method 405. A database without the table answers
// 500 naming it, an unreachable one 503 {"Error":"database unavailable"}.
void UnavailabilityRoute(const http::Request& request, http::Response& response);

}  // namespace api
