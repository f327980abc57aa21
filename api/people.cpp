#include "api/resources.hpp"

// Teachers, groups and specialties: each resource is its declaration, the
// lines below naming only where it departs from the plain pattern.
namespace api {

resource::SharedList<Teacher> Teachers;

// The plain pattern with a create: the list logged twice, identifiers up to
// the row count plus 1, "This method is not supported" on an identifier.
const http::Route routes::teacher = resource::route(resource::Declaration<Teacher>{
    .prefix = "/api/teacher/",
    .messages = {.createFailed = "error add new teacher", .created = "added new teacher",
                 .updateFailed = "error update teacher", .updated = "updated teacher"},
    .list = &Teachers,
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
