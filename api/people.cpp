#include "api/resources.hpp"

#include "api/checks.hpp"
#include "college/generator_data.hpp"
#include "jsonio/quote.hpp"
#include "storage/operations.hpp"

#include <tuple>

// Teachers, groups and specialties: each resource is its declaration, the
// lines below naming only where it departs from the plain pattern.
namespace api {

resource::SharedList<Teacher> Teachers;

namespace {

constexpr std::string_view shortNamePrefix = "/api/teachershortname/";

// "/api/teachershortname/ID": the name under which the exports and the
// generator know the teacher (its short name, made unique by
// teacherNamesById where several teachers share it), as a JSON string;
// null when ID is no number or names no teacher. The teacher's card asks
// for it. It is a route of its own: every path below "/api/teacher/" keeps
// its answers.
void answerShortName(const http::Request& request, http::Response& response, std::string_view) {
    std::string_view id_text = request.path;
    if (id_text.starts_with(shortNamePrefix)) id_text.remove_prefix(shortNamePrefix.size());
    std::int64_t id = 0;
    std::string error;
    if (!resource::parseId(id_text, id, error) || id <= 0) {
        response.write("null\n");
        return;
    }
    std::vector<Teacher> teachers;
    const storage::Status read = storage::readAll(resource::database(), teachers);
    if (resource::answeredUnavailable(read, response)) return;
    const auto names = college::teacherNamesById(teachers);
    const auto found = names.find(static_cast<std::uint64_t>(id));
    response.write(found != names.end() ? jsonio::quoted(found->second) + "\n" : "null\n");
}

using Found = std::optional<resource::FieldError>;

// A surname, name or patronymic of spaces alone. A second teacher of the
// same full name is not looked for here: the read it takes before every
// create would keep creates that arrive together from sharing their insert
// (a create would cost two statements instead of a share of one), and the
// exports and the generator already tell such teachers apart by their
// numbers (uniqueTeacherNames). The teachers' page refuses it.
Found checkTeacher(storage::Database&, const Teacher& body, storage::Status&) {
    for (const auto& [value, what, field] : {std::tuple{&body.Surname, "surname", "Surname"},
                                            std::tuple{&body.Name, "name", "Name"},
                                            std::tuple{&body.Patronymic, "patronymic", "Patronymic"}}) {
        if (Found failed = checks::blank(*value, what, field)) return failed;
    }
    return std::nullopt;
}

// A group number of spaces alone, or one another group has: the week and
// publish know a group by its number.
Found checkGroup(storage::Database& db, const Group& body, storage::Status& status) {
    if (Found failed = checks::blank(body.Groupnumber, "group number", "Groupnumber")) return failed;
    const std::string_view number = checks::trimmed(body.Groupnumber);
    if (number.empty()) return std::nullopt;
    const auto others = checks::othersNamed(db, body, &Group::Groupnumber, number, status);
    if (!others.empty()) return checks::duplicate("a group of this number", "Groupnumber", others.front().ID);
    return std::nullopt;
}

}  // namespace

// The plain pattern with a create: the list logged twice, identifiers up to
// the row count plus 1, "This method is not supported" on an identifier.
// A name part of spaces alone is refused like the group's.
const http::Route routes::teacher = resource::route(resource::Declaration<Teacher>{
    .prefix = "/api/teacher/",
    .messages = {.createFailed = "error add new teacher", .created = "added new teacher",
                 .updateFailed = "error update teacher", .updated = "updated teacher"},
    .list = &Teachers,
    .check = checkTeacher,
});
const http::Handler& TeacherRoute = routes::teacher.handler;

const http::Route routes::teacherShortName =
    resource::lookup(std::string(shortNamePrefix), resource::jsonRoute(answerShortName));

// Groups answer "It is not GET method" to every other method, bare prefix
// included; a bad identifier and an unreadable body are answered and
// nothing more; only a negative identifier fails the bound. An update names
// an existing row, or it fails and changes nothing. A number of spaces
// alone, or one another group has, is refused with the write's failure
// message, its "Field" and "Code" ("blank", "duplicate").
const http::Route routes::group = resource::route(resource::Declaration<Group>{
    .prefix = "/api/group/",
    .messages = {.createFailed = "error add new Group", .created = "added new Group",
                 .updateFailed = "error update Group", .updated = "Successfully updated Group"},
    .logging = resource::Logging::once,
    .methods = resource::notGetEverywhere,
    .bound = resource::Bound::negativeOnly,
    .reports = resource::nothingReported,
    .updateOf = resource::UpdateOf::existingRow,
    .check = checkGroup,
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
