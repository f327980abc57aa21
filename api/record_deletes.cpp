/*
 * Serves deletion by path. The handler checks the method, deleteOfPath splits the path into a kind
 * and an identifier, college::deleteRecord does the work, and answerDelete turns the outcome into
 * a status and a JSON body. A step that fails answers and ends the request, so the database sees
 * only a known kind and a positive identifier.
 */
#include "api/record_deletes.hpp"

#include "api/json.hpp"
#include "api/json_handler.hpp"
#include "api/resource.hpp"
#include "college/record_deletes.hpp"
#include "jsonio/quote.hpp"
#include "jsonio/writer.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace api {
namespace {

constexpr std::string_view PREFIX = "/api/records/";

struct Refusal {
    std::string Error;
    std::vector<college::Reference> References;
};
BOOST_DESCRIBE_STRUCT(Refusal, (), (Error, References))

void answer(http::Response& response, unsigned status, std::string_view error) {
    response.status = status;
    response.body = json::errorText(error);
}

void answerDelete(http::Response& response, const college::DeleteOutcome& out, std::string_view kind,
                  std::uint64_t id) {
    using Kind = college::DeleteOutcome::Kind;
    const std::string named = std::string(kind) + " " + std::to_string(id);
    switch (out.kind) {
        case Kind::deleted:
            // The kind goes into the JSON unquoted, so it has to be a name that recordKindNamed
            // has accepted, as deleteOfPath ensures.
            response.write("{\"Result\":\"deleted " + std::string(kind) + "\",\"ID\":" + std::to_string(id) + "}\n");
            return;
        case Kind::missing: return answer(response, 404, "no " + named);
        case Kind::referenced: {
            response.status = 409;
            std::string body;
            jsonio::appendCompact(body, Refusal{named + " is still referred to; nothing was deleted", out.references});
            body += '\n';
            response.body = std::move(body);
            return;
        }
        case Kind::failed:
            // An unreachable database is answered here; other failures go on to the 500 with the
            // outcome's own text.
            if (json::answeredUnavailable(out.status, response)) return;
            return answer(response, 500, out.what);
    }
}

void deleteOfPath(const http::Request& request, http::Response& response) {
    std::string_view rest = request.path;
    if (!rest.starts_with(PREFIX)) return answer(response, 404, "unknown path: " + request.path);
    rest.remove_prefix(PREFIX.size());
    const std::size_t slash = rest.find('/');
    // For "teacher/12" the kind is "teacher" and the identifier "12". Without a slash the whole
    // rest is taken, so the 404 can still quote it.
    const std::string_view kindName = rest.substr(0, slash);
    const std::optional<college::RecordKind> kind = college::recordKindNamed(kindName);
    if (slash == std::string_view::npos || !kind) {
        return answer(response, 404, "unknown kind of record: " + jsonio::quoted(kindName) +
                                         " (teacher, group, classroom or subject)");
    }
    const std::string_view idText = rest.substr(slash + 1);
    std::int64_t id = 0;
    std::string parseError;
    // parseId accepts zero and a minus sign, hence the second test: "0" and "-3" answer 400, while
    // "+5" deletes row 5.
    if (!resource::parseId(idText, id, parseError) || id <= 0) {
        return answer(response, 400, "the record must be named by a positive number, not " + jsonio::quoted(idText));
    }
    const auto key = static_cast<std::uint64_t>(id);
    answerDelete(response, college::deleteRecord(resource::database(), *kind, key), kindName, key);
}

}  // namespace

void RecordsRoute(const http::Request& request, http::Response& response) {
    // Built on the first call and kept; the language runs this once even when first requests
    // arrive together.
    static const http::Handler handler = jsonHandler("DELETE", deleteOfPath);
    handler(request, response);
}

}  // namespace api
