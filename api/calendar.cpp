#include <string>
#include <vector>

#include "api/checks.hpp"
#include "api/resources.hpp"

// The calendar and the curriculum: the bell schedule, semesters, subject
// types, study plans, the subjects of a plan and the group timetable. Each
// is the plain pattern (attestation.cpp) with its own messages; what else
// sets one apart is said in its declaration.
namespace api {

resource::SharedList<Lesson> Lessons;
resource::SharedList<Semester> Semesters;
resource::SharedList<Scheduleofgroup> ScheduleOfGroups;

namespace {

using Rules = resource::LookupRules;

// The day headers of one weekday, named in lower case; there is no Sunday.
std::vector<Rules::Name> weekdays() {
    std::vector<Rules::Name> days;
    for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday"}) {
        Rules::Name& name = days.emplace_back();
        name.text = day;
        name.value = std::string(day);
    }
    return days;
}

}  // namespace

const http::Route routes::bellSchedule = resource::route(resource::Declaration<Lesson>{
    .prefix = "/api/bellschedule/",
    .messages = {.createFailed = "error add new Lesson", .created = "added new Lesson",
                 .updateFailed = "error update Lesson", .updated = "updated Lesson"},
    .list = &Lessons,
});
const http::Handler& BellScheduleRoute = routes::bellSchedule.handler;

// No create or update: every method goes on to the path. A remainder that
// holds "weeks/" asks for the semesters of that many weeks, whatever the
// method; its key is what follows "/api/semester/weeks/" in the whole path.
const http::Route routes::semester = resource::route(resource::Declaration<Semester>{
    .prefix = "/api/semester/",
    .list = &Semesters,
    .query = {"weeks/", resource::byField(&Semester::Weeksquantity,
                                          {.strip = "/api/semester/weeks/", .shape = Rules::Shape::arrayOrEmpty,
                                           .onlyGet = false})},
});
const http::Handler& SemesterRoute = routes::semester.handler;

namespace {

// A semester of no weeks would give its subjects no weekly lessons.
std::optional<resource::FieldError> checkSemester(storage::Database&, const Semester& semester, storage::Status&) {
    if (semester.Weeksquantity == 0) return resource::FieldError{"the weeks must be a positive number", "Weeksquantity"};
    return std::nullopt;
}

}  // namespace

// Semesters as a resource of our own, beside the read-only one above: the
// pages add and change them here, so that a new college can enter its
// teaching load. It answers like the teaching load: HTTP statuses, the
// row's ID with each result, every field set on an update, a check.
const http::Route routes::semesters = resource::route(resource::Declaration<Semester>{
    .prefix = "/api/semesters/",
    .messages = {.createFailed = "error add semester", .created = "added semester",
                 .updateFailed = "error update semester", .updated = "updated semester"},
    .logging = resource::Logging::once,
    .methods = resource::Methods{resource::Refusal::everywhere, resource::notSupported},
    .bound = resource::Bound::none,
    .byId = resource::missingAnswers("no such semester"),
    .updateOf = resource::UpdateOf::existingRow,
    .failures = resource::Failures::httpStatus,
    .results = resource::Results::messageAndId,
    .updateSets = resource::UpdateSets::everyField,
    .check = checkSemester,
});

// Create and update messages differ in letter case; both are sent as written.
const http::Route routes::subjecttype = resource::route(resource::Declaration<Subjecttype>{
    .prefix = "/api/subjecttype/",
    .messages = {.createFailed = "error add new Subjecttype", .created = "added new Subjecttype",
                 .updateFailed = "error update subjecttype", .updated = "updated subjecttype"},
});
const http::Handler& SubjecttypeRoute = routes::subjecttype.handler;

const http::Route routes::studyplan = resource::route(resource::Declaration<Studyplan>{
    .prefix = "/api/studyplan/",
    .messages = {.createFailed = "error add new StudyPlan", .created = "added new StudyPlan",
                 .updateFailed = "error update StudyPlan", .updated = "updated StudyPlan"},
});
const http::Handler& StudyplanRoute = routes::studyplan.handler;

// Any identifier from 0 up is read; a missing row is the zero record.
const http::Route routes::subjectofplan = resource::route(resource::Declaration<Subjectofplan>{
    .prefix = "/api/subjectofplan/",
    .messages = {.createFailed = "error add new Subjectofplan", .created = "added new Subjectofplan",
                 .updateFailed = "error update Subjectofplan", .updated = "updated Subjectofplan"},
    .bound = resource::Bound::negativeOnly,
});
const http::Handler& SubjectofplanRoute = routes::subjectofplan.handler;

// A remainder that holds "day/" asks for the day headers (not the slots) of
// the weekday left after removing it, whatever the method; create and update
// are dispatched before that.
const http::Route routes::groupSchedule = resource::route(resource::Declaration<Scheduleofgroup>{
    .prefix = "/api/groupschedule/",
    .messages = {.createFailed = "error add new ScheduleOfGroup", .created = "added new ScheduleOfGroup",
                 .updateFailed = "error update ScheduleOfGroup", .updated = "updated ScheduleOfGroup"},
    .list = &ScheduleOfGroups,
    .query = {"day/", resource::byField(&Schedule::Weekday,
                                        {.from = Rules::From::remainder, .strip = "day/", .key = Rules::Key::named,
                                         .shape = Rules::Shape::arrayOrEmpty, .onlyGet = false,
                                         .names = weekdays(), .unknownName = "undefined day error"})},
});
const http::Handler& ScheduleOfGroupRoute = routes::groupSchedule.handler;

}  // namespace api
