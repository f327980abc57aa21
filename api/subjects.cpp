#include "api/resources.hpp"

namespace api {

namespace {

// The subject route answers a missing row with its own message, reads any
// integer without a bound, turns other methods away before parsing and logs
// every request once; the list has no second log line.
const resource::Declaration<Subject> subjectResource{
    .prefix = "/api/subject/",
    .messages = {.createFailed = "error add new Subject", .created = "added new Subject",
                 .updateFailed = "error update subject", .updated = "updated subject"},
    .logging = resource::Logging::once,
    .methods = resource::notGetAtOnce,
    .bound = resource::Bound::none,
    .byId = resource::missingAnswers("error getting subject"),
    .reports = resource::badIdLogged,
};

// Modules and cycles are one handler each, with the same create texts and
// the same missing-row message; methods other than the served ones get an
// empty body.
template <storage::StoredRecord T>
resource::Declaration<T> moduleOrCycle(std::string_view prefix, std::string_view updateFailed,
                                       std::string_view updated) {
    return {
        .prefix = prefix,
        .messages = {.createFailed = "error add new cycle", .created = "added new cycle",
                     .updateFailed = updateFailed, .updated = updated},
        .logging = resource::Logging::once,
        .methods = resource::emptyForOtherMethods,
        .bound = resource::Bound::none,
        .byId = resource::missingAnswers("error getting teacher"),
        .reports = resource::badIdLogged,
    };
}

}  // namespace

const http::Route routes::subject = resource::route(subjectResource);
const http::Handler& SubjectRoute = routes::subject.handler;

// The subjects of one professional module, in identifier order, or null.
const http::Route routes::subjectsOfModule =
    resource::lookup("/api/subject/module/", &Subject::ID_professionalmodule);
const http::Handler& GetSubjectByModule = routes::subjectsOfModule.handler;

const http::Route routes::module = resource::route(
    moduleOrCycle<Professionalmodule>("/api/module/", "error update module", "updated module"));
const http::Handler& ModuleApi = routes::module.handler;

const http::Route routes::cycle =
    resource::route(moduleOrCycle<Cycle>("/api/cycle/", "error update cycle", "updated cycle"));
const http::Handler& CycleApi = routes::cycle.handler;

}  // namespace api
