#pragma once

// Deleting a teacher, group, room or subject, where nothing else refers to
// it. The resources themselves delete none of them (their DELETE answers as
// it always has); this route is the pages' «Удалить».

#include "http/message.hpp"

namespace api {

// DELETE /api/records/KIND/N, KIND one of teacher, group, classroom, subject.
//
// Deletes the record when no other row names it and answers
// {"Result":"deleted teacher","ID":n}. When rows still name it, nothing is
// deleted and the answer is 409
// {"Error":"…","References":[{"Table":"subjectofgroup","Column":"id_teacher",
// "Count":3,"What":"teaching load lines"}, …]}, one entry per table and column
// that holds it (the page words them and links where they are edited).
// An identifier that is not a positive number answers 400, an unknown kind
// or a record that does not exist 404, another method 405; a refused
// statement 500, an unreachable database 503 {"Error":"database unavailable"}.
void RecordsRoute(const http::Request& request, http::Response& response);

}  // namespace api
