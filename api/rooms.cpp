#include "api/checks.hpp"
#include "api/resources.hpp"

// Classrooms and buildings: the classroom resource as its departures from
// the plain pattern, and lookups with routes of their own.
namespace api {
namespace {

// A room name of spaces alone, or one another room has: the week, publish
// and the generator's files know a room by its name.
std::optional<resource::FieldError> checkClassroom(storage::Database& db, const Classroom& body,
                                                   storage::Status& status) {
    if (auto failed = checks::blank(body.Name, "room name", "Name")) return failed;
    const std::string_view name = checks::trimmed(body.Name);
    if (name.empty()) return std::nullopt;
    const auto others = checks::othersNamed(db, body, &Classroom::Name, name, status);
    if (!others.empty()) return checks::duplicate("a room of this name", "Name", others.front().ID);
    return std::nullopt;
}

}  // namespace

// Creates and updates are logged twice and a create prints the stored row
// ({ID Placequantity Iscomputer IDBuilding Name}); an unreadable create body
// goes to the error log after its envelope, an unreadable update body to the
// console. Any method but "GET" on an identifier is refused before it is
// parsed; a bad identifier goes to the error log; every integer is read,
// negative ones included. A name of spaces alone, or one another room has,
// is refused with the write's failure message, its "Field" and "Code".
const http::Route routes::classroom = resource::route(resource::Declaration<Classroom>{
    .prefix = "/api/classroom/",
    .messages = {.createFailed = "error add new classroom", .created = "added new classroom",
                 .updateFailed = "error update Classroom", .updated = "Successfully updated Classroom"},
    .logging = resource::Logging::writesTwice,
    .methods = resource::notSupportedAtOnce,
    .bound = resource::Bound::none,
    .reports = {.unreadableCreate = resource::Report::showErrorAfter,
                .unreadableUpdate = resource::Report::consoleAfter,
                .badId = resource::Report::showErrorAfter},
    .afterCreate = resource::AfterCreate::printRecord,
    .check = checkClassroom,
});
const http::Handler& ClassroomRoute = routes::classroom.handler;

// One handler for the two exact routes below: the last word of the path
// (after the classroom prefix) picks the kind.
const http::Handler GetClassroomByComputer = resource::jsonRoute(resource::byField(
    &Classroom::Iscomputer,
    {.strip = "/api/classroom/",
     .key = resource::LookupRules::Key::named,
     .shape = resource::LookupRules::Shape::arrayOrEmpty,
     .names = {{"computer", storage::Value(true)}, {"lecture", storage::Value(false)}}}));
const http::Route routes::classroomsComputer = resource::lookup("/api/classroom/computer", GetClassroomByComputer);
const http::Route routes::classroomsLecture = resource::lookup("/api/classroom/lecture", GetClassroomByComputer);

// The first classroom whose name is the rest of the path (decoded, so %20 is
// a space), or the zero classroom.
const http::Route routes::classroomByName =
    resource::lookup("/api/classroom/name/", &Classroom::Name,
                     {.key = resource::LookupRules::Key::text, .shape = resource::LookupRules::Shape::firstOrZero});
const http::Handler& ClassroomByNumber = routes::classroomByName.handler;

// Buildings, read-only: every method served alike, no token asked; the
// identifier is bound as text, so the database's comparison decides the row
// and there is never a "strconv error".
const http::Route routes::building = resource::route(resource::Declaration<Building>{
    .prefix = "/api/building/",
    .logging = resource::Logging::once,
    .methods = resource::everyMethodServed,
    .bound = resource::Bound::none,
    .byId = resource::textKey,
    .writes = http::Writes::readOnly,
});
const http::Handler& GetBuilding = routes::building.handler;

}  // namespace api
