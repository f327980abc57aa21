#pragma once

// The routes of the stored timetable. Each logs its request once
// (showAPIRequest); an unreachable database answers 503
// {"Error":"database unavailable"}, and a missing table of the stored
// timetable 500 with an error naming it.

#include "http/message.hpp"

namespace timetable {

// POST /api/schedule/publish: {"Days": [...], "Parity": "even" | "odd" |
// "both"}. Answers {"Result":"published","Groups":n,"Lessons":n}; a week
// that does not resolve or double-books answers 422 {"Error":"…",
// "Problems":["…"]} and nothing is written; a publish that met another
// writer's lock answers 409. Other methods: 405.
void PublishWeek(const http::Request& request, http::Response& response);

// GET /api/timetable/group/N, /teacher/N, /room/N and /day/<weekday>, each
// with ?parity=even|odd (both when absent): the stored lessons as a JSON
// array, [] for an unknown id. Another path: 404; a bad id, weekday or
// parity: 400; another method: 405.
void TimetableRoute(const http::Request& request, http::Response& response);

// GET /api/timetable/workbook?by=group|teacher (group when absent), with
// ?parity as above: the stored timetable as an XLSX workbook to be saved
// as stored-timetable.xlsx, one sheet per group or teacher.
void TimetableWorkbook(const http::Request& request, http::Response& response);

}  // namespace timetable
