#include "api/checks.hpp"
#include "college/generator_data.hpp"
#include "api/resources.hpp"

#include <unordered_map>

// The teaching load: who teaches which subject to which group, in which
// semester, with which attestation and how many hours (the rows of
// `subjectofgroup`, from which the generator's input is made). Unlike the
// older resources it checks what it writes, answers failures with an HTTP
// status, sets every field on an update and deletes.
namespace api {
namespace {

// The columns of `subjectofgroup` are INT UNSIGNED: a larger number is the
// client's mistake, not a write for the database to refuse.
constexpr std::uint64_t largestStored = 4294967295;

template <class T>
std::optional<resource::FieldError> mustExist(storage::Database& db, std::uint64_t id, std::string_view what,
                                              std::string_view field, storage::Status& status) {
    T row{};
    status = storage::readByKey(db, static_cast<std::int64_t>(id), row);
    if (status || status.kind() == storage::Status::unreachable) return std::nullopt;
    return resource::FieldError{"no " + std::string(what) + " with ID " + std::to_string(id), std::string(field)};
}

// A second line of the same group, subject, teacher and semester: its hours
// belong on the first one, which the week would otherwise count twice.
std::optional<resource::FieldError> sameLine(storage::Database& db, const Subjectofgroup& load,
                                             storage::Status& status) {
    std::vector<Subjectofgroup> rows;
    const storage::Status read = storage::readWhere(db, &Subjectofgroup::IDGroup, storage::Value(load.IDGroup), rows);
    if (read.kind() == storage::Status::unreachable) status = read;
    for (const Subjectofgroup& row : rows) {
        if (row.ID != load.ID && row.IDSubject == load.IDSubject && row.IDTeacher == load.IDTeacher &&
            row.IDSemester == load.IDSemester) {
            return checks::duplicate("a load line of this group, subject, teacher and semester", "IDSubject", row.ID);
        }
    }
    return std::nullopt;
}

// Every referenced row exists, the hours are positive and no other line has
// the same group, subject, teacher and semester; checked in the order of
// the fields.
std::optional<resource::FieldError> checkLoad(storage::Database& db, const Subjectofgroup& load,
                                              storage::Status& status) {
    using Found = std::optional<resource::FieldError>;
    for (const auto& check : {
             +[](storage::Database& d, const Subjectofgroup& l, storage::Status& s) -> Found {
                 return mustExist<Subject>(d, l.IDSubject, "subject", "IDSubject", s);
             },
             +[](storage::Database& d, const Subjectofgroup& l, storage::Status& s) -> Found {
                 return mustExist<Group>(d, l.IDGroup, "group", "IDGroup", s);
             },
             +[](storage::Database& d, const Subjectofgroup& l, storage::Status& s) -> Found {
                 return mustExist<Teacher>(d, l.IDTeacher, "teacher", "IDTeacher", s);
             },
             +[](storage::Database& d, const Subjectofgroup& l, storage::Status& s) -> Found {
                 return mustExist<Semester>(d, l.IDSemester, "semester", "IDSemester", s);
             },
             +[](storage::Database& d, const Subjectofgroup& l, storage::Status& s) -> Found {
                 return mustExist<Attestation>(d, l.IDAttestation, "attestation form", "IDAttestation", s);
             },
         }) {
        if (Found failed = check(db, load, status); failed || status.kind() == storage::Status::unreachable) {
            return failed;
        }
    }
    status = storage::Status::ok;
    if (load.Hoursquantity == 0) return resource::FieldError{"the hours must be a positive number", "Hoursquantity"};
    if (load.Hoursquantity > largestStored) {
        return resource::FieldError{"the hours must be at most " + std::to_string(largestStored), "Hoursquantity"};
    }
    if (load.ID > largestStored) {
        return resource::FieldError{"the ID must be at most " + std::to_string(largestStored), "ID"};
    }
    return sameLine(db, load, status);
}

// "WeeklyLessons": the weekly lessons of the generator's input for the
// row's hours and its semester's weeks.
storage::Status weeklyLessonsOf(storage::Database& db, std::span<const Subjectofgroup> rows,
                                std::vector<std::string>& added) {
    std::vector<Semester> semesters;
    if (const storage::Status status = storage::readAll(db, semesters); !status) return status;
    std::unordered_map<std::uint64_t, std::uint64_t> weeks;
    for (const Semester& s : semesters) weeks.try_emplace(s.ID, s.Weeksquantity);
    added.clear();
    for (const Subjectofgroup& row : rows) {
        const auto found = weeks.find(row.IDSemester);
        const std::uint64_t weekly = college::weeklyLessons(row.Hoursquantity, found == weeks.end() ? 0 : found->second);
        added.push_back(",\"WeeklyLessons\":" + std::to_string(weekly));
    }
    return storage::Status::ok;
}

// A bad key answers 400, another method 405, no rows [].
constexpr resource::LookupRules LOAD_LOOKUP{.shape = resource::LookupRules::Shape::arrayOrEmpty,
                                           .failures = resource::Failures::httpStatus};

}  // namespace

const http::Route routes::teachingLoad = resource::route(resource::Declaration<Subjectofgroup>{
    .prefix = "/api/teachingload/",
    .messages = {.createFailed = "error add teaching load", .created = "added teaching load",
                 .updateFailed = "error update teaching load", .updated = "updated teaching load",
                 .deleteFailed = "error delete teaching load", .deleted = "deleted teaching load"},
    .logging = resource::Logging::once,
    .methods = resource::Methods{resource::Refusal::everywhere, resource::notSupported},
    .bound = resource::Bound::none,
    .byId = resource::missingAnswers("no such teaching load"),
    .updateOf = resource::UpdateOf::existingRow,
    .failures = resource::Failures::httpStatus,
    .results = resource::Results::messageAndId,
    .updateSets = resource::UpdateSets::everyField,
    .check = checkLoad,
    .added = weeklyLessonsOf,
});
const http::Handler& TeachingLoadRoute = routes::teachingLoad.handler;

const http::Route routes::teachingLoadOfGroup =
    resource::lookup("/api/teachingload/group/", &Subjectofgroup::IDGroup, LOAD_LOOKUP, weeklyLessonsOf);
const http::Handler& GetTeachingLoadByGroup = routes::teachingLoadOfGroup.handler;

const http::Route routes::teachingLoadOfTeacher =
    resource::lookup("/api/teachingload/teacher/", &Subjectofgroup::IDTeacher, LOAD_LOOKUP, weeklyLessonsOf);
const http::Handler& GetTeachingLoadByTeacher = routes::teachingLoadOfTeacher.handler;

}  // namespace api
