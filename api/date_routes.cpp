/*
 * Answers the requests for terms, absences, day changes, dated views and calendar feeds. The
 * functions named for a path sort out path and method, parse the input, call a college function
 * and turn its DateOutcome into an answer, with answerFailed for whatever is not ok. The public
 * routes wrap them in jsonHandler, except the calendar feed, which logs and sets its headers
 * itself because its success is not JSON. Wherever a parser returns false it has already answered,
 * so the caller must return without writing again.
 */
#include "api/date_routes.hpp"

#include "api/date_answers.hpp"
#include "api/json_handler.hpp"
#include "api/resource.hpp"
#include "college/absences.hpp"
#include "college/calendar_feed.hpp"
#include "logging/log.hpp"
#include "college/proposals.hpp"
#include "college/day_changes.hpp"
#include "college/dated_lessons.hpp"
#include "college/terms.hpp"
#include "jsonio/reader.hpp"

namespace api {
namespace {

using namespace college;
using namespace dated;
using resource::database;

constexpr std::string_view TERMS = "/api/terms/";

void termsOfPath(const http::Request& request, http::Response& response) {
    const std::string_view path = request.path;
    // Tested before the number is parsed, since "day" is no number and would be answered 400
    // below.
    if (path == std::string(TERMS) + "day") {
        if (request.method != "GET") return resource::answerError(response, 405, resource::notSupported);
        std::optional<Date> date;
        if (!queryDate(request, "date", date, response)) return;
        // queryDate also returns true for an absent parameter, so a missing date needs its own
        // answer.
        if (!date) return answerBad(response, "Date", "name the date: /api/terms/day?date=YYYY-MM-DD");
        std::vector<TermSpan> spans;
        if (const storage::Status status = readCalendar(database(), spans); !status) {
            // Wrapping the plain storage status as an outcome gives it the same failure answers as
            // the other calls.
            return answerFailed(response, DateOutcome::failure(status), "cannot read the terms");
        }
        return answerJson(response, 200, dayAnswer(dayFacts(spans, *date)));
    }
    const bool whole = path == TERMS;
    const std::optional<std::uint64_t> id = idAfter(path, TERMS);
    // A bad name is refused before the method is looked at. Past this line, a path that is not the
    // whole collection has an id, which is why *id below needs no further test.
    if (!whole && !id) return resource::answerError(response, 400, "the term must be named by a positive number");
    // Answers 400 itself when the body cannot be read. Field stays empty because the fault lies in
    // the body as a whole, not in one named field.
    const auto readBody = [&](Term& term) {
        std::string error;
        if (jsonio::read(request.body, term, jsonio::requestBody, error)) return true;
        answerBad(response, "", "the body must be a term as a JSON object: " + error);
        return false;
    };
    if (request.method == "GET") {
        if (whole) {
            std::vector<Term> terms;
            const DateOutcome out = readTerms(database(), terms);
            return out.ok() ? answerJson(response, 200, terms) : answerFailed(response, out, "cannot read the terms");
        }
        Term term;
        const DateOutcome out = readTerm(database(), *id, term);
        return out.ok() ? answerJson(response, 200, term) : answerFailed(response, out, "cannot read the term");
    }
    if (request.method == "POST" && whole) {
        Term term;
        if (!readBody(term)) return;
        // Key 0 stands for a term not stored yet. idAfter refuses 0, so a PUT can never be taken
        // for an addition.
        const DateOutcome out = saveTerm(database(), 0, term);
        return out.ok() ? answerResult(response, 201, "added term", out.id)
                        : answerFailed(response, out, "the term could not be saved");
    }
    if (request.method == "PUT" && id) {
        Term term;
        if (!readBody(term)) return;
        const DateOutcome out = saveTerm(database(), *id, term);
        return out.ok() ? answerResult(response, 200, "updated term", out.id)
                        : answerFailed(response, out, "the term could not be saved");
    }
    if (request.method == "DELETE" && id) {
        const DateOutcome out = removeTerm(database(), *id);
        return out.ok() ? answerResult(response, 200, "deleted term", out.id)
                        : answerFailed(response, out, "the term could not be removed");
    }
    // Also reached by a known method on the wrong kind of path, such as POST to one term or DELETE
    // on the whole collection.
    resource::answerError(response, 405, resource::notSupported);
}

constexpr std::string_view ABSENCES = "/api/absences/";
constexpr std::string_view PROPOSALS = "/proposals";

// The answer to a new absence: the usual result and ID, with the lessons the absence touches.
struct AbsenceAdded {
    std::string Result;
    std::uint64_t ID = 0;
    std::vector<DatedLesson> Lessons;
};
BOOST_DESCRIBE_STRUCT(AbsenceAdded, (), (Result, ID, Lessons))

// ?from=&to=, both or neither; false when answered (a bad date).
bool queryRange(const http::Request& request, std::optional<Date>& from, std::optional<Date>& to,
                http::Response& response) {
    // The || stops at the first bad date, so `to` is not parsed after `from` has been answered and
    // only one error is written.
    if (!queryDate(request, "from", from, response) || !queryDate(request, "to", to, response)) return false;
    // Field names the end that is missing: ?from=2024-03-01 alone is answered with "To".
    if (from.has_value() != to.has_value()) {
        answerBad(response, from ? "To" : "From", "name both ends of the range: ?from=YYYY-MM-DD&to=YYYY-MM-DD");
        return false;
    }
    // Both ends are set here, as one alone was refused above. Equal dates pass and make a range of
    // one day.
    if (from && *to < *from) {
        answerBad(response, "To", "the range ends before it begins");
        return false;
    }
    // True with both ends empty means that no range was asked for; callers that need one must test
    // for it.
    return true;
}

void absencesOfPath(const http::Request& request, http::Response& response) {
    const std::string_view path = request.path;
    // The paths are told apart in order: the collection, then the proposals of an absence, then a
    // single absence. The proposals must come before the plain number, which would refuse their
    // suffix.
    if (path == ABSENCES) {
        if (request.method == "GET") {
            std::optional<Date> from;
            std::optional<Date> to;
            if (!queryRange(request, from, to, response)) return;
            std::vector<Absence> absences;
            // Without a range both ends go on as none.
            const DateOutcome out = listAbsences(database(), from, to, absences);
            return out.ok() ? answerJson(response, 200, absences) : answerFailed(response, out, "cannot read the absences");
        }
        if (request.method != "POST") return resource::answerError(response, 405, resource::notSupported);
        AbsenceRequest body;
        std::string error;
        if (!jsonio::read(request.body, body, jsonio::requestBody, error)) {
            return answerBad(response, "", "the body must be an absence as a JSON object: " + error);
        }
        AbsenceWithLessons added;
        const DateOutcome out = addAbsence(database(), body, added);
        if (!out.ok()) return answerFailed(response, out, "the absence could not be saved");
        return answerJson(response, 201, AbsenceAdded{"added absence", added.ID, std::move(added.Lessons)});
    }
    if (path.ends_with(PROPOSALS)) {
        // "/api/absences/12/proposals" loses its last 10 characters and leaves "/api/absences/12",
        // so the id is 12. "/api/absences/proposals" leaves "/api/absences", which lacks the
        // prefix's final slash, and gives none.
        const auto id = idAfter(path.substr(0, path.size() - PROPOSALS.size()), ABSENCES);
        if (!id) return resource::answerError(response, 400, "the absence must be named by a positive number");
        if (request.method != "GET") return resource::answerError(response, 405, resource::notSupported);
        std::vector<LessonProposals> proposals;
        const DateOutcome out = proposeForAbsence(database(), *id, proposals);
        return out.ok() ? answerJson(response, 200, proposals) : answerFailed(response, out, "cannot read the proposals");
    }
    const auto id = idAfter(path, ABSENCES);
    if (!id) return resource::answerError(response, 400, "the absence must be named by a positive number");
    if (request.method == "GET") {
        AbsenceWithLessons absence;
        const DateOutcome out = readAbsence(database(), *id, absence);
        return out.ok() ? answerJson(response, 200, absence) : answerFailed(response, out, "cannot read the absence");
    }
    if (request.method != "DELETE") return resource::answerError(response, 405, resource::notSupported);
    const DateOutcome out = removeAbsence(database(), *id);
    return out.ok() ? answerResult(response, 200, "deleted absence", *id)
                    : answerFailed(response, out, "the absence could not be removed");
}

// Unlike the two prefixes above, this one has no final slash, so the slash is added where a number
// is parsed after it.
constexpr std::string_view CHANGES = "/api/timetable/changes";

// Shared by a removed, a made and a merely checked change; Result tells them apart.
struct ChangeDone {
    std::string Result;
    std::uint64_t ID = 0;
    std::uint64_t Version = 0;
    std::vector<std::string> Warnings;
};
BOOST_DESCRIBE_STRUCT(ChangeDone, (), (Result, ID, Version, Warnings))

struct RangeOfChanges {
    std::vector<DayChanges> Days;
};
BOOST_DESCRIBE_STRUCT(RangeOfChanges, (), (Days))

void changesOfPath(const http::Request& request, http::Response& response) {
    const std::string_view path = request.path;
    // Anything but the exact collection path must name one change, and only DELETE is served
    // there.
    if (path != CHANGES) {
        const auto id = idAfter(path, std::string(CHANGES) + "/");
        if (!id) return resource::answerError(response, 400, "the change must be named by a positive number");
        if (request.method != "DELETE") return resource::answerError(response, 405, resource::notSupported);
        std::optional<std::uint64_t> version;
        if (const auto text = request.queryValue("version")) {
            // Borrows idAfter's strict parsing by putting a slash in front: "5" becomes "/5" and
            // gives 5. As idAfter refuses 0, the next line lets the text "0" through; "00" or an
            // empty text is still answered 400.
            version = idAfter("/" + *text, "/");
            if (!version && *text == "0") version = 0;
            if (!version) return answerBad(response, "Version", "version must be a number, not \"" + *text + "\"");
        }
        // No version parameter is passed on as none, which is different from version 0.
        const DateOutcome out = removeChange(database(), *id, version);
        if (!out.ok()) return answerFailed(response, out, "the change could not be removed");
        return answerJson(response, 200, ChangeDone{"removed change", *id, out.version, out.warnings});
    }
    if (request.method == "POST") {
        ChangeRequest body;
        std::string error;
        if (!jsonio::read(request.body, body, jsonio::requestBody, error)) {
            return answerBad(response, "", "the body must be a change as a JSON object: " + error);
        }
        const DateOutcome out = makeChange(database(), body, checkOnly(request));
        if (!out.ok()) return answerFailed(response, out, "the change could not be saved");
        // A checked change is ok just as a made one is, so the kind decides which of the two the
        // answer reports.
        const char* result = out.kind == DateOutcome::Kind::checked ? "the change can be made" : "changed";
        return answerJson(response, 200, ChangeDone{result, out.id, out.version, out.warnings});
    }
    if (request.method != "GET") return resource::answerError(response, 405, resource::notSupported);
    std::optional<Date> date;
    std::optional<Date> from;
    std::optional<Date> to;
    // Both forms are parsed before either is used, so a malformed range is answered 400 even
    // beside a good date.
    if (!queryDate(request, "date", date, response) || !queryRange(request, from, to, response)) return;
    // Testing `from` alone is enough, because queryRange lets through both ends or neither.
    if (!date && !from) return answerBad(response, "Date", "name the date: ?date=YYYY-MM-DD, or ?from=&to=");
    std::vector<DayChanges> days;
    // A single date is read as the range from that day to itself, and it wins when a range is
    // given too.
    const DateOutcome out = readDayChanges(database(), date ? *date : *from, date ? *date : *to, days);
    if (!out.ok()) return answerFailed(response, out, "cannot read the changes");
    // One date is answered as a bare object, a range as {"Days": [...]}. front() relies on a
    // successful read giving an entry for the date even when nothing changed on it.
    if (date) return answerJson(response, 200, days.front());
    answerJson(response, 200, RangeOfChanges{std::move(days)});
}

}  // namespace

// True means that the response is written, be it lessons or an error, and the caller must stop;
// false leaves the response untouched for the undated view.
bool answerDatedView(const http::Request& request, http::Response& response, DatedFilter filter) {
    // Looks only at whether a parameter is present, not at its value, so a malformed date gets a
    // 400 and does not fall back to the undated view.
    const bool dated = request.queryValue("date").has_value() || request.queryValue("from").has_value() ||
                       request.queryValue("to").has_value();
    if (!dated) return false;
    std::optional<Date> date;
    std::optional<Date> from;
    std::optional<Date> to;
    // Once this passes, either `date` is set or both ends of the range are, because at least one
    // parameter was present and each present one was parsed. The dereferences below depend on
    // that.
    if (!queryDate(request, "date", date, response) || !queryRange(request, from, to, response)) return true;
    std::vector<DatedLesson> lessons;
    const DateOutcome out = readDatedLessons(database(), date ? *date : *from, date ? *date : *to, filter, lessons);
    if (!out.ok()) {
        answerFailed(response, out, "the database refused to read the timetable of the date");
        return true;
    }
    answerJson(response, 200, lessons);
    return true;
}

void AbsencesRoute(const http::Request& request, http::Response& response) {
    // Built on the first request and reused by later ones; C++ makes this initialisation happen
    // once even when requests run in parallel.
    static const http::Handler handler = jsonHandler(absencesOfPath);
    handler(request, response);
}

void DayChangesRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler(changesOfPath);
    handler(request, response);
}

void CalendarFeedRoute(const http::Request& request, http::Response& response) {
    logging::showAPIRequest(request);
    // Set early for the error answers; the calendar type is set only once the feed has been built.
    response.setHeader("Content-Type", "application/json");
    if (request.method != "GET") return resource::answerError(response, 405, resource::notSupported);
    static constexpr std::pair<std::string_view, DatedFilter::By> kinds[] = {
        {"/api/calendar/group/", DatedFilter::By::group}, {"/api/calendar/teacher/", DatedFilter::By::teacher}};
    std::string_view path = request.path;
    if (!path.ends_with(".ics")) {
        return resource::answerError(response, 404, "no such calendar: use /api/calendar/group/N.ics or teacher/N.ics");
    }
    // Drops ".ics", since idAfter wants nothing but digits after the prefix:
    // "/api/calendar/group/5.ics" becomes "/api/calendar/group/5" and gives 5.
    path.remove_suffix(4);
    for (const auto& [prefix, by] : kinds) {
        if (!path.starts_with(prefix)) continue;
        const auto id = idAfter(path, prefix);
        if (!id) return resource::answerError(response, 400, "the calendar must be named by a positive number");
        // The day is counted in UTC, as system_clock is, not in the server's local time.
        const Date today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        std::string text;
        // The feed is built into a separate string, so a failure leaves the body free for the
        // error answer.
        const DateOutcome out = calendarFeed(database(), DatedFilter{by, *id}, today, text);
        if (!out.ok()) return answerFailed(response, out, "cannot read the timetable of the term");
        response.setHeader("Content-Type", "text/calendar; charset=utf-8");
        response.body = std::move(text);
        return;
    }
    // Reached when the path ends in ".ics" but matches neither prefix.
    resource::answerError(response, 404, "no such calendar: use /api/calendar/group/N.ics or teacher/N.ics");
}

void TermsRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler(termsOfPath);
    handler(request, response);
}

}  // namespace api
