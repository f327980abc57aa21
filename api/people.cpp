#include "api/resources.hpp"

#include "api/generatordata.hpp"
#include "jsonio/quote.hpp"
#include "storage/operations.hpp"

// Teachers, groups and specialties: each resource is its declaration, the
// lines below naming only where it departs from the plain pattern.
namespace api {

resource::SharedList<Teacher> Teachers;

namespace {

// "ID/shortname": the name under which the exports and the generator know
// the teacher (teacherShortName), as a JSON string; null when ID is no
// number or names no teacher. The teacher's card asks for it.
void answerShortName(const http::Request&, http::Response& response, std::string_view remainder) {
    std::int64_t id = 0;
    std::string error;
    Teacher teacher;
    storage::Status found = storage::Status::noRow;
    if (resource::parseId(remainder.substr(0, remainder.find('/')), id, error)) {
        found = storage::readByKey(resource::database(), id, teacher);
        if (resource::answeredUnavailable(found, response)) return;
    }
    response.write(found == storage::Status::ok ? jsonio::quoted(teacherShortName(teacher)) + "\n" : "null\n");
}

}  // namespace

// The plain pattern with a create: the list logged twice, identifiers up to
// the row count plus 1, "This method is not supported" on an identifier;
// "ID/shortname" answers the teacher's short name.
const http::Route routes::teacher = resource::route(resource::Declaration<Teacher>{
    .prefix = "/api/teacher/",
    .messages = {.createFailed = "error add new teacher", .created = "added new teacher",
                 .updateFailed = "error update teacher", .updated = "updated teacher"},
    .list = &Teachers,
    .query = {.marker = "/shortname", .answer = answerShortName},
});
const http::Handler& TeacherRoute = routes::teacher.handler;

// Groups answer "It is not GET method" to every other method, bare prefix
// included; a bad identifier and an unreadable body are answered and
// nothing more; only a negative identifier fails the bound. An update names
// an existing row, or it fails and changes nothing.
const http::Route routes::group = resource::route(resource::Declaration<Group>{
    .prefix = "/api/group/",
    .messages = {.createFailed = "error add new Group", .created = "added new Group",
                 .updateFailed = "error update Group", .updated = "Successfully updated Group"},
    .logging = resource::Logging::once,
    .methods = resource::notGetEverywhere,
    .bound = resource::Bound::negativeOnly,
    .reports = resource::nothingReported,
    .updateOf = resource::UpdateOf::existingRow,
});
const http::Handler& GroupRoute = routes::group.handler;

// The groups of one specialty, in identifier order, or null.
const http::Route routes::groupsOfSpecialty = resource::lookup("/api/group/specialty/", &Group::IDSpecialty);
const http::Handler& GetGroupBySpecialty = routes::groupsOfSpecialty.handler;

// Specialties: the list logged once and only for "GET" (another method on
// the bare prefix fails to parse the empty text); only a negative
// identifier fails the bound; "It is not GET method" once the identifier
// has passed.
const http::Route routes::specialty = resource::route(resource::Declaration<Specialty>{
    .prefix = "/api/specialty/",
    .messages = {.createFailed = "error add new Specialty", .created = "added new Specialty",
                 .updateFailed = "error update specialty", .updated = "updated specialty"},
    .logging = resource::Logging::once,
    .methods = resource::notGetAfterChecks,
    .bound = resource::Bound::negativeOnly,
});
const http::Handler& SpecialtyRoute = routes::specialty.handler;

}  // namespace api
