#pragma once

// The endpoints that join the college database and the timetable generator.

#include "http/message.hpp"
#include "schedule/completion.hpp"
#include "schedule/generator.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include <chrono>
#include <string_view>

namespace api {

// The answer of /api/schedule/week. TeacherIds gives the key of each
// teacher that Days or Unplaced names, GroupIds that of each group Unplaced
// names, for the pages to link to their records and weeks and to name the
// teachers from their records.
struct GeneratedWeek {
    std::uint64_t Seed = 0;
    std::vector<schedule::DayList> Days;
    std::optional<schedule::Completion> Completed;
    std::vector<schedule::Unplaced> Unplaced;
    std::map<std::string, std::uint64_t> TeacherIds;
    std::map<std::string, std::uint64_t> GroupIds;
};
BOOST_DESCRIBE_STRUCT(GeneratedWeek, (), (Seed, Days, Completed, Unplaced, TeacherIds, GroupIds))


// The generator's input files, relative to the working directory.
inline constexpr std::string_view INPUT_DIR = "input";
inline constexpr std::string_view GROUPS_FILE = "input/groups.json";
inline constexpr std::string_view TEACHERS_FILE = "input/teachers.json";

// Where the generation endpoints take the generator's inputs from: the two
// input files as they lie in `input/` (the default, for one instance), or
// the database on every request, built as POST /api/schedule/inputs would
// write the files, so that every instance of a cluster generates from the
// same data. Set once at start-up, before the server listens.
enum class GeneratorInputs { files, database };
void useGeneratorInputs(GeneratorInputs inputs);

// How long /api/schedule/week lets the completion search run when the
// request does not say (schedule::DEFAULT_COMPLETION_BUDGET until set).
// Set once at start-up, before the server listens.
void useCompletionBudget(std::chrono::milliseconds budget);

// /api/schedule/generate: logs the request; a GET is answered with a week
// generated from the inputs as read now (seven day lists from MONDAY,
// null where a day has no list); any other method gets an empty body. No
// content type is set. With the inputs from the database, a database out
// of reach answers 503 {"Error":"database unavailable"} and one that
// refuses a read the error envelope, both as JSON.
void Generate(const http::Request& request, http::Response& response);

// /api/schedule/workbook: logs the request; a GET generates a week as
// Generate does and answers it as an XLSX workbook (the sheet "Init", then
// one sheet per day from Monday-1 to Sunday-0) to be saved as
// timetable.xlsx; any other method gets an empty body. The workbook passes
// through a temporary file of the request's own, removed before the answer.
void GetWorkbook(const http::Request& request, http::Response& response);

// /api/schedule/week/workbook: a POST of {"Days":[seven day lists as
// /api/schedule/week answers them]} answers that very week laid out as the
// workbook of /api/schedule/workbook (sheets, rows and cells alike), so that
// a page downloads the week it shows. A body that is not such an object, or
// holds another number of days, answers 400; another method 405.
void ShownWeekWorkbook(const http::Request& request, http::Response& response);

// /api/schedule/inputs: logs the request; a POST writes the input files
// from the database (see college::inputFiles) and answers {"Result":"inputs
// written","Groups":n,"Teachers":n}, or the error envelope; with the
// database out of reach, status 503 and {"Error":"database unavailable"}.
// Any other method gets an empty body.
void RefreshInputs(const http::Request& request, http::Response& response);

// /api/schedule/week: logs the request; a GET generates a week from the
// database (the records the input files would hold, without writing them),
// completes it (schedule::completeWeek) and answers {"Seed":n,"Days":[seven
// day lists as Generate gives them],"Completed":{"Placed":n,"Searched_ms":t},
// "Unplaced":[{"Group","Subject","Teacher","Half","Needed","Placed",
// "Reason",...}],"TeacherIds":{name:key},"GroupIds":{name:key}} (see
// schedule::unplacedLessons and explainUnplaced; the keys of the teachers and
// groups the unplaced lessons name). ?seed=n repeats the week of
// that seed over the same data; without it a seed is drawn and answered.
// ?complete=0 answers the greedy week alone ("Completed":null);
// ?budget_ms=n (0 to 60000) bounds the search instead of the setting.
// A bad seed, complete or budget answers 400, another method 405, an
// unreachable database 503.
void GetWeek(const http::Request& request, http::Response& response);

// /api/schedule/shape: a GET answers the week's shape as the week route
// uses it: {"Days":[{"Weekday":"monday","Periods":[0,1,...]}, ... six days],
// "DailyLimit":n,"Bells":rows of the bell schedule,"Setting":whether the
// college's week_shape setting gave it}. Another method 405, an unreachable
// database 503.
void GetWeekShape(const http::Request& request, http::Response& response);

// /api/getteachers: every method, no request log; the teacher export.
void GetDataTeachers(const http::Request& request, http::Response& response);

// /api/getgroups/: every method, no request log; the subject export, with
// one console line "{ID Weeksquantity}" per subject-of-group row.
void GetDataGroups(const http::Request& request, http::Response& response);

}  // namespace api
