/*
 * Turns the outcomes of the dated use cases into HTTP answers and parses the few inputs their
 * routes share. The answer functions fill a small described struct and write it as JSON with its
 * status. queryDate answers a bad date itself, so its caller must stop on false, while idAfter
 * only returns none and leaves the answer to the caller.
 */
#include "api/date_answers.hpp"

#include "api/json.hpp"
#include "api/resource.hpp"

#include <boost/describe.hpp>

#include <charconv>

namespace api::dated {

namespace {

// The member names are the keys of the JSON answer, so renaming one changes what clients receive.
struct FieldError {
    std::string Error;
    std::string Field;
};
BOOST_DESCRIBE_STRUCT(FieldError, (), (Error, Field))

struct ConflictAnswer {
    std::string Error;
    std::string Conflict;
    std::vector<college::DatedLesson> Conflicts;
    std::uint64_t Version = 0;
};
BOOST_DESCRIBE_STRUCT(ConflictAnswer, (), (Error, Conflict, Conflicts, Version))

struct WriteResult {
    std::string Result;
    std::uint64_t ID = 0;
};
BOOST_DESCRIBE_STRUCT(WriteResult, (), (Result, ID))

}  // namespace

void answerBad(http::Response& response, std::string_view field, std::string_view message) {
    answerJson(response, 400, FieldError{std::string(message), std::string(field)});
}

void answerFailed(http::Response& response, const college::DateOutcome& out, std::string_view what) {
    using Kind = college::DateOutcome::Kind;
    switch (out.kind) {
        case Kind::done:
        // Nothing is written for a success: the caller has to answer it.
        case Kind::checked: return;
        case Kind::badInput: return answerJson(response, 400, FieldError{out.message, out.field});
        case Kind::unprocessable: return answerJson(response, 422, FieldError{out.message, out.field});
        case Kind::notFound: return resource::answerError(response, 404, out.message);
        case Kind::conflict:
            return answerJson(response, 409, ConflictAnswer{out.message, std::string(college::conflictName(out.conflict)),
                                                            out.conflicts, out.version});
        case Kind::failed:
            // An unreachable database is answered before the table lookup below, which has to
            // query the database again.
            if (json::answeredUnavailable(out.status, response)) return;
            if (out.status.code() == storage::Status::noSuchTable) {
                // When the lookup finds no missing table, control falls through to the general
                // message in `what`.
                if (const auto table = college::missingDateTable(resource::database())) {
                    return resource::answerError(response, 500, json::missingTableMessage(*table));
                }
            }
            return resource::answerError(response, 500, what);
    }
}

void answerResult(http::Response& response, unsigned status, std::string_view result, std::uint64_t id) {
    answerJson(response, status, WriteResult{std::string(result), id});
}

std::optional<std::uint64_t> idAfter(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), id);
    // The whole rest must be a positive number: "12" gives 12, while "", "0", "-1", "12/x" and a
    // number beyond 64 bits give none.
    if (path.empty() || ec != std::errc{} || end != path.data() + path.size() || id == 0) return std::nullopt;
    return id;
}

bool queryDate(const http::Request& request, const char* name, std::optional<college::Date>& date,
               http::Response& response) {
    const std::optional<std::string> text = request.queryValue(name);
    // An absent parameter leaves `date` as it was, so callers pass in an empty one.
    if (!text) return true;
    date = college::dateNamed(*text);
    if (date) return true;
    std::string field(name);
    // Makes the field name from the parameter name, "date" to "Date"; this works only for a name
    // that begins with a lower-case ASCII letter.
    field[0] = static_cast<char>(field[0] - 'a' + 'A');
    answerBad(response, field, field + " must be a date YYYY-MM-DD, not \"" + *text + "\"");
    return false;
}

bool checkOnly(const http::Request& request) {
    const std::optional<std::string> value = request.queryValue("check");
    // Any value but "0" and "false" asks for a check only, so even ?check=no writes nothing.
    return value && *value != "0" && *value != "false";
}

}  // namespace api::dated
