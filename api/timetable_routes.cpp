/*
 * Turns requests on the stored timetable into calls of the college functions, and their outcomes
 * into JSON or a workbook. Edits run from editRoute or removeLessonOfPath to answerEdit, a publish
 * from publishBody to answerPublish, and the views through readOrAnswer. The exported functions at
 * the end only pass the request to a handler built once for one HTTP method, except the workbook,
 * which does its own logging and method check. When readOrAnswer returns false the response is
 * already written and the caller must simply return, whereas parityOf and parseCount leave the
 * answer to their caller.
 */
#include "api/timetable_routes.hpp"

#include "api/date_answers.hpp"
#include "api/date_routes.hpp"
#include "api/json.hpp"
#include "api/json_handler.hpp"
#include "api/resource.hpp"
#include "jsonio/writer.hpp"
#include "logging/log.hpp"
#include "college/hand_edits.hpp"
#include "college/lesson_reads.hpp"
#include "college/checker_view.hpp"
#include "college/publish_week.hpp"
#include "college/timetable_workbook.hpp"

#include <algorithm>
#include <charconv>

namespace api {
namespace {

using namespace college;
using resource::answerError;
using resource::answeredUnavailable;
using resource::database;

// Problems listed in one refusal at most; the rest are counted.
constexpr std::size_t MAX_PROBLEMS = 200;

// The body of a 422. The member names are the keys clients read, so renaming one changes the
// answer.
struct Refusal {
    std::string Error;
    std::vector<std::string> Problems;
};
BOOST_DESCRIBE_STRUCT(Refusal, (), (Error, Problems))

void refuse(http::Response& response, std::vector<std::string> problems) {
    // With 250 problems the first 200 stay and a last line says "… and 50 more", so the list sent
    // has 201 entries.
    if (problems.size() > MAX_PROBLEMS) {
        // Counted before the resize, which loses the original size.
        const std::size_t more = problems.size() - MAX_PROBLEMS;
        problems.resize(MAX_PROBLEMS);
        problems.push_back("… and " + std::to_string(more) + " more");
    }
    response.status = 422;
    response.setHeader("Content-Type", "application/json");
    // The JSON is appended to the body, so whatever was there has to go first.
    response.body.clear();
    jsonio::appendCompact(response.body, Refusal{"the week was not published", std::move(problems)});
    response.body += '\n';
}

// Answers a failed read or write of the stored timetable: 503 when the
// database is out of reach, 500 naming a missing table of our own, else
// 500 with `what`.
void answerFailure(storage::Status status, http::Response& response, std::string_view what) {
    // Reachability comes first, because naming the missing table below needs the database again.
    if (answeredUnavailable(status, response)) return;
    // The status says only that some table is missing; missingTable finds which. When it names
    // none, the general message at the end is used.
    if (status.code() == storage::Status::noSuchTable) {
        if (const auto table = missingTable(database())) {
            answerError(response, 500, api::json::missingTableMessage(*table));
            return;
        }
    }
    answerError(response, 500, what);
}

// The stored lessons that `filter` picks; false when the read failed and
// that has been answered.
bool readOrAnswer(const Filter& filter, std::vector<StoredLesson>& lessons, http::Response& response) {
    // An id without lessons is a successful read that leaves the list empty, so false stands for a
    // failed read alone.
    const storage::Status status = readLessons(database(), filter, lessons);
    if (!status) answerFailure(status, response, "the database refused to read the stored timetable");
    return static_cast<bool>(status);
}

// The parity of ?parity=: none for both, or false when it is not a parity.
bool parityOf(const http::Request& request, std::optional<Parity>& parity) {
    // An absent parameter leaves `parity` as it was, which is none in a fresh Filter. An unknown
    // word also leaves none but returns false, so the caller must test the result or a misspelt
    // parity would be read as both.
    const std::optional<std::string> text = request.queryValue("parity");
    if (!text) return true;
    parity = parityNamed(*text);
    return parity.has_value();
}

// The whole text must be one unsigned number: "12" gives 12, while "", "-1", "12a" and a number
// too large for 64 bits are refused. After "12a" `value` already holds 12, so it must not be used
// when the result is false.
bool parseCount(std::string_view text, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

struct EditDone {
    std::string Result;
    std::vector<std::string> Warnings;
    std::uint64_t Version = 0;
    std::vector<std::uint64_t> IDs;
};
BOOST_DESCRIBE_STRUCT(EditDone, (), (Result, Warnings, Version, IDs))

struct EditChecked {
    // No version or ids here, unlike EditDone: a check writes nothing, so there is no new version
    // and no written slot to report.
    std::string Result;
    std::vector<std::string> Warnings;
};
BOOST_DESCRIBE_STRUCT(EditChecked, (), (Result, Warnings))

// The group's version now, so that a page with none of its lessons to read
// it from can go on.
struct EditChanged {
    std::string Error;
    std::string Conflict;  // "version"
    std::uint64_t Version = 0;
};
BOOST_DESCRIBE_STRUCT(EditChanged, (), (Error, Conflict, Version))

struct EditRefused {
    std::string Error;
    std::string Conflict;  // "collision", or "busy" when other writers kept winning
    std::vector<StoredLesson> Conflicts;
};
BOOST_DESCRIBE_STRUCT(EditRefused, (), (Error, Conflict, Conflicts))

using json::answerJson;

// Takes the outcome by value so that the colliding lessons can be moved into the answer.
void answerEdit(http::Response& response, EditOutcome out) {
    using Kind = EditOutcome::Kind;
    switch (out.kind) {
        case Kind::done:
            return answerJson(response, 200, EditDone{out.message, out.warnings, out.version, out.ids});
        case Kind::checked: return answerJson(response, 200, EditChecked{out.message, out.warnings});
        case Kind::badInput: return answerError(response, 400, out.message);
        // Both this kind and `refused` answer 409. This one carries the current version, so the
        // page can try again with it; the other carries the lessons in the way.
        case Kind::changed:
            return answerJson(response, 409,
                              EditChanged{out.message, std::string(conflictName(out.conflict)), out.version});
        case Kind::refused:
            return answerJson(response, 409, EditRefused{out.message, std::string(conflictName(out.conflict)),
                                                         std::move(out.conflicts)});
        // One call serves both, since answerFailure tells 503 from 500 by the status itself.
        case Kind::unreachable:
        case Kind::failed: return answerFailure(out.status, response, "the database refused the edit");
    }
}

// {"Error", "Conflict"}: what a 409 says happened, for the page to read.
struct Contended {
    std::string Error;
    std::string Conflict;
};
BOOST_DESCRIBE_STRUCT(Contended, (), (Error, Conflict))

void answerPublish(http::Response& response, PublishOutcome out) {
    using Kind = PublishOutcome::Kind;
    switch (out.kind) {
        case Kind::published:
            // Written by hand because the only variable parts are counts, which need no JSON
            // escaping.
            response.write("{\"Result\":\"published\",\"Groups\":" + std::to_string(out.groups) +
                           ",\"Lessons\":" + std::to_string(out.lessons) + "}\n");
            return;
        case Kind::refused: return refuse(response, std::move(out.problems));
        case Kind::busy:
            return answerJson(response, 409, Contended{"the stored timetable is being changed by another request; "
                                                       "publish again",
                                                       std::string(conflictName(Conflict::busy))});
        case Kind::failed: return answerFailure(out.status, response, out.what);
    }
}

// ?check=1 asks whether an edit could be made, writing nothing; ?undo=1
// puts back what an earlier edit took away (Mode::restore).
Mode modeOf(const http::Request& request) {
    // Any value present counts as set except "0" and "false", so ?check=yes works like ?check=1.
    const auto set = [&](const char* name) {
        const std::optional<std::string> value = request.queryValue(name);
        return value && *value != "0" && *value != "false";
    };
    // Check is tested first, so ?check=1&undo=1 is still only a check and does not restore
    // anything.
    if (set("check")) return Mode::check;
    return set("undo") ? Mode::restore : Mode::write;
}

// The POST route of an edit: the body read into `Body`, then `edit`.
template <class Body>
http::Handler editRoute(EditOutcome (*edit)(storage::Database&, const Body&, Mode)) {
    // `Body` is deduced from the edit's own parameter. The pointer is captured by value, because
    // the handler outlives this call.
    return jsonHandler("POST", [edit](const http::Request& request, http::Response& response) {
        Body body;
        std::string error;
        // A body that cannot be read ends here with 400, before the database is asked for or the
        // edit called.
        if (!jsonio::read(request.body, body, jsonio::requestBody, error)) {
            return answerError(response, 400, "the body must be a JSON object: " + error);
        }
        answerEdit(response, edit(database(), body, modeOf(request)));
    });
}

void removeLessonOfPath(const http::Request& request, http::Response& response) {
    std::uint64_t id = 0;
    // For /api/timetable/lesson/12 the text parsed is "12". A 0 parses as a number but is refused
    // with the same message.
    if (!parseCount(api::replacePath(request.path, "/api/timetable/lesson/"), id) || id == 0) {
        return answerError(response, 400, "the lesson must be named by its number: /api/timetable/lesson/N?version=V");
    }
    // Stays none when the query has no version, so removeLesson can tell a missing version from
    // version 0.
    std::optional<std::uint64_t> version;
    if (const std::optional<std::string> text = request.queryValue("version")) {
        std::uint64_t value = 0;
        // An empty ?version= is refused here too, as parseCount takes no empty text.
        if (!parseCount(*text, value)) return answerError(response, 400, "version must be a number, not \"" + *text + "\"");
        version = value;
    }
    answerEdit(response, removeLesson(database(), id, version, modeOf(request)));
}

void publishBody(const http::Request& request, http::Response& response) {
    PublishRequest week;
    std::string error;
    // An unreadable body gets the same 422 shape as a week that is refused later, so a client has
    // one form of refusal to handle.
    if (!readPublishRequest(request.body, week, error)) {
        refuse(response, {"the body is not a week to publish: " + error});
        return;
    }
    answerPublish(response, publishWeek(database(), week));
}

void lessonsOfPath(const http::Request& request, http::Response& response) {
    Filter filter;
    if (!parityOf(request, filter.parity)) {
        answerError(response, 400, "parity must be even or odd");
        return;
    }
    // "group/12" splits into kind "group" and key "12". Both are views into `rest`, which must
    // stay alive and unchanged while they are used.
    const std::string rest = api::replacePath(request.path, "/api/timetable/");
    const std::size_t slash = rest.find('/');
    const std::string_view kind = std::string_view(rest).substr(0, slash);
    const std::string_view key = slash == std::string::npos ? std::string_view() : std::string_view(rest).substr(slash + 1);
    static constexpr std::pair<std::string_view, Filter::By> kinds[] = {
        {"group", Filter::By::group}, {"teacher", Filter::By::teacher}, {"room", Filter::By::room},
        {"day", Filter::By::weekday}};
    const auto found = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return k.first == kind; });
    // A path without a slash has its whole rest as `kind`, so "group" alone would be found in the
    // table; testing the slash as well makes it a 404.
    if (slash == std::string::npos || found == std::end(kinds)) {
        answerError(response, 404, "no such timetable: use group/N, teacher/N, room/N or day/monday ... day/saturday");
        return;
    }
    filter.by = found->second;
    // A day is picked by its name, the other three kinds by number, so only they go through
    // parseCount.
    if (filter.by == Filter::By::weekday) {
        if (!weekdayNumbered(key)) {
            answerError(response, 400, "the day must be one of monday ... saturday");
            return;
        }
        filter.weekday = std::string(key);
    } else if (!parseCount(key, filter.id)) {
        answerError(response, 400, "strconv error");
        return;
    } else {
        // ?date= or ?from=&to=: the lessons of those dates, changes applied.
        const auto by = filter.by == Filter::By::group     ? DatedFilter::By::group
                        : filter.by == Filter::By::teacher ? DatedFilter::By::teacher
                                                           : DatedFilter::By::room;
        // True means the dated view has written the answer; the stored week is read only after
        // false. Day paths never reach this call.
        if (answerDatedView(request, response, DatedFilter{by, filter.id})) return;
    }
    std::vector<StoredLesson> lessons;
    if (!readOrAnswer(filter, lessons, response)) return;
    jsonio::appendCompact(response.body, lessons);
    response.body += '\n';
}

}  // namespace

// Each handler is built on first use, so that a caller may copy it before
// this file's objects are made.
void MoveLesson(const http::Request& request, http::Response& response) {
    // Naming moveLesson is enough to fix the type the body is read into.
    static const http::Handler handler = editRoute(moveLesson);
    handler(request, response);
}

void SwapLessons(const http::Request& request, http::Response& response) {
    // A local static is initialised once even when several threads make the first request
    // together.
    static const http::Handler handler = editRoute(swapLessons);
    handler(request, response);
}

void AddLesson(const http::Request& request, http::Response& response) {
    static const http::Handler handler = editRoute(addLesson);
    handler(request, response);
}

void LessonRoute(const http::Request& request, http::Response& response) {
    // A removal has no body to read, so it does not go through editRoute.
    static const http::Handler handler = jsonHandler("DELETE", removeLessonOfPath);
    handler(request, response);
}

void PublishWeek(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler("POST", publishBody);
    handler(request, response);
}

void TimetableRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler("GET", lessonsOfPath);
    handler(request, response);
}

void TimetableWorkbook(const http::Request& request, http::Response& response) {
    // The answer is a file and not JSON, so jsonHandler is not used and its logging and method
    // check are done here.
    logging::showAPIRequest(request);
    if (request.method != "GET") {
        answerError(response, 405, api::resource::notSupported);
        return;
    }
    Filter filter;
    const std::string by = request.queryValue("by").value_or("group");
    if (!parityOf(request, filter.parity) || (by != "group" && by != "teacher")) {
        answerError(response, 400, "by must be group or teacher, parity even or odd");
        return;
    }
    // ?date= puts the changes of that date first, on a sheet of their own.
    std::optional<Date> date;
    // False means the bad date has been answered; an absent one leaves `date` none.
    if (!dated::queryDate(request, "date", date, response)) return;
    std::vector<DayChanges> days;
    if (date) {
        // The same date is both ends of the range, so exactly one day is expected back.
        const DateOutcome read = readDayChanges(database(), *date, *date, days);
        if (read.kind != DateOutcome::Kind::done) {
            dated::answerFailed(response, read, "the database refused to read the changes");
            return;
        }
        // days.front() below relies on this: any other count is answered as a failed read.
        if (days.size() != 1) {
            answerError(response, 500, "the database refused to read the changes");
            return;
        }
    }
    std::vector<StoredLesson> lessons;
    if (!readOrAnswer(filter, lessons, response)) return;
    schedule::Workbook workbook;
    std::string bytes;
    // Holds the message of the first step that failed. Each later step runs only while it is none.
    std::optional<std::string> failed;
    if (date) failed = addChangesSheet(workbook, days.front());
    if (!failed)
        failed = addTimetableSheets(workbook, lessons, by == "group" ? SheetsBy::group : SheetsBy::teacher,
                                    college::weekShape());
    if (!failed) failed = workbook.bytes(bytes);
    if (failed) {
        // The detail goes to the log; the client gets a fixed text.
        logging::showError(request, *failed);
        answerError(response, 500, "cannot build the workbook");
        return;
    }
    // Set only once the bytes exist, so that the error answers above do not go out with the
    // headers of a download.
    response.setHeader("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    response.setHeader("Content-Disposition", "attachment; filename=\"stored-timetable.xlsx\"");
    response.write(bytes);
}

}  // namespace api
