#include "api/date_routes.hpp"

#include "api/date_answers.hpp"
#include "api/json_handler.hpp"
#include "api/resource.hpp"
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
    if (path == std::string(TERMS) + "day") {
        if (request.method != "GET") return resource::answerError(response, 405, resource::notSupported);
        std::optional<Date> date;
        if (!queryDate(request, "date", date, response)) return;
        if (!date) return answerBad(response, "Date", "name the date: /api/terms/day?date=YYYY-MM-DD");
        std::vector<TermSpan> spans;
        if (const storage::Status status = readCalendar(database(), spans); !status) {
            return answerFailed(response, DateOutcome::failure(status), "cannot read the terms");
        }
        return answerJson(response, 200, dayAnswer(dayFacts(spans, *date)));
    }
    const bool whole = path == TERMS;
    const std::optional<std::uint64_t> id = idAfter(path, TERMS);
    if (!whole && !id) return resource::answerError(response, 400, "the term must be named by a positive number");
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
    resource::answerError(response, 405, resource::notSupported);
}

}  // namespace

void TermsRoute(const http::Request& request, http::Response& response) {
    static const http::Handler handler = jsonHandler(termsOfPath);
    handler(request, response);
}

}  // namespace api
