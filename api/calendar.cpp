#include <string>
#include <vector>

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
    for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
        days.emplace_back(day, storage::Value(std::in_place_type<std::string>, day));
    return days;
}

}  // namespace

const http::Handler BellScheduleRoute = resource::handler(resource::Declaration<Lesson>{
    .prefix = "/api/bellschedule/",
    .messages = {.createFailed = "error add new Lesson", .created = "added new Lesson",
                 .updateFailed = "error update Lesson", .updated = "updated Lesson"},
    .list = &Lessons,
});

// No create or update: every method goes on to the path. A remainder that
// holds "weeks/" asks for the semesters of that many weeks, whatever the
// method; its key is what follows "/api/semester/weeks/" in the whole path.
const http::Handler SemesterRoute = resource::handler(resource::Declaration<Semester>{
    .prefix = "/api/semester/",
    .list = &Semesters,
    .query = {"weeks/", resource::byField(&Semester::Weeksquantity,
                                          {.strip = "/api/semester/weeks/", .shape = Rules::Shape::arrayOrEmpty,
                                           .onlyGet = false})},
});

// Create and update messages differ in letter case; both are sent as written.
const http::Handler SubjecttypeRoute = resource::handler(resource::Declaration<Subjecttype>{
    .prefix = "/api/subjecttype/",
    .messages = {.createFailed = "error add new Subjecttype", .created = "added new Subjecttype",
                 .updateFailed = "error update subjecttype", .updated = "updated subjecttype"},
});

const http::Handler StudyplanRoute = resource::handler(resource::Declaration<Studyplan>{
    .prefix = "/api/studyplan/",
    .messages = {.createFailed = "error add new StudyPlan", .created = "added new StudyPlan",
                 .updateFailed = "error update StudyPlan", .updated = "updated StudyPlan"},
});

// Any identifier from 0 up is read; a missing row is the zero record.
const http::Handler SubjectofplanRoute = resource::handler(resource::Declaration<Subjectofplan>{
    .prefix = "/api/subjectofplan/",
    .messages = {.createFailed = "error add new Subjectofplan", .created = "added new Subjectofplan",
                 .updateFailed = "error update Subjectofplan", .updated = "updated Subjectofplan"},
    .bound = resource::Bound::negativeOnly,
});

// A remainder that holds "day/" asks for the day headers (not the slots) of
// the weekday left after removing it, whatever the method; create and update
// are dispatched before that.
const http::Handler ScheduleOfGroupRoute = resource::handler(resource::Declaration<Scheduleofgroup>{
    .prefix = "/api/groupschedule/",
    .messages = {.createFailed = "error add new ScheduleOfGroup", .created = "added new ScheduleOfGroup",
                 .updateFailed = "error update ScheduleOfGroup", .updated = "updated ScheduleOfGroup"},
    .list = &ScheduleOfGroups,
    .query = {"day/", resource::byField(&Schedule::Weekday,
                                        {.from = Rules::From::remainder, .strip = "day/", .key = Rules::Key::named,
                                         .shape = Rules::Shape::arrayOrEmpty, .onlyGet = false,
                                         .names = weekdays(), .unknownName = "undefined day error"})},
});

}  // namespace api
