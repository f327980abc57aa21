#pragma once

// The routes of the stored timetable. Each logs its request once
// (jsonHandler), turns it into a call of one use case of college/ and its
// outcome into the answer; an unreachable database answers 503
// {"Error":"database unavailable"}, and a missing table of the stored
// timetable 500 with an error naming it.

#include "http/message.hpp"

namespace api {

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

// The hand edits, each a POST of its body (the DELETE names its lesson in
// the path and its version as ?version=V):
//   /api/timetable/move   {"ID", "Weekday", "Period", "IDClassroom", "Version"}
//   /api/timetable/swap   {"ID", "With", "Version"}
//   /api/timetable/add    {"IDGroup", "IDSubject", "Half", "Weekday", "Period", "IDClassroom", "Parity", "Version"}
//   /api/timetable/lesson/N?version=V
// A success answers {"Result": "moved" | "swapped" | "added" | "removed",
// "Warnings": [the soft points it brings], "Version": the group's new
// version, "IDs": [the slots written]}. ?check=1 writes nothing and answers
// {"Result": "the edit can be made", "Warnings": [...]} when it could be
// made. Bad input: 400 {"Error"}. A version other than the group's: 409
// {"Error": "changed by another edit", "Version": the group's}. A hard rule: 409 {"Error": what it
// collides with, "Conflicts": [the colliding lessons as the views give
// them; empty for a rule without one]}. Another method: 405.
void MoveLesson(const http::Request& request, http::Response& response);
void SwapLessons(const http::Request& request, http::Response& response);
void AddLesson(const http::Request& request, http::Response& response);
void LessonRoute(const http::Request& request, http::Response& response);

// GET /api/timetable/workbook?by=group|teacher (group when absent), with
// ?parity as above: the stored timetable as an XLSX workbook to be saved
// as stored-timetable.xlsx, one sheet per group or teacher.
void TimetableWorkbook(const http::Request& request, http::Response& response);

}  // namespace api
