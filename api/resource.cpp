/*
 * Holds the parts of the resource pattern that don't depend on the record type: path and
 * identifier parsing, the database handle, the answer envelopes and the wrappers that make routes.
 * The templates of the header call these while serving a request. Where a helper takes a Failures
 * value, only httpStatus makes it set a status; otherwise the status stays as it was.
 */
#include "api/resource.hpp"

#include "api/json_handler.hpp"

#include <boost/describe.hpp>

#include <charconv>

#include "settings/settings.hpp"

namespace api {

std::string replacePath(std::string_view path, std::string_view text) {
    const std::size_t at = path.find(text);
    if (at == std::string_view::npos) return std::string(path);
    // Built from the two parts, so that a short remainder needs no allocation.
    std::string result;
    // The match proves that the text is no longer than the path, so the subtraction can't wrap.
    // "/api/group/12" without "/api/group/" gives "12".
    result.reserve(path.size() - text.size());
    result.append(path.substr(0, at)).append(path.substr(at + text.size()));
    return result;
}

namespace resource {

storage::Database& database() {
    // Looked at on each call, so a handle set later takes over from the fallback, which is made
    // once, on the first call that needs it.
    if (settings::DB) return *settings::DB;
    static const std::shared_ptr<storage::Database> unset = [] {
        std::string error;
        return storage::Database::open("", error);
    }();
    return *unset;
}

bool parseId(std::string_view text, std::int64_t& id, std::string& error) {
    const auto fail = [&](std::string_view reason) {
        error = "strconv.ParseInt: parsing " + jsonio::quoted(text) + ": " + std::string(reason);
        return false;
    };
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // A lone sign leaves no digits and a second sign is no digit, so "-" and "+-5" both fail here.
    // Empty text fails too, which the call of front() below relies on.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return fail("invalid syntax");
    // from_chars takes a '-' but no '+'.
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    // The minus stays in the number, so the lowest 64-bit value parses as well.
    // 9223372036854775808, one past the largest, is reported as out of range.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) return fail("value out of range");
    if (ec != std::errc{} || end != number.data() + number.size()) return fail("invalid syntax");
    // Written only on success: after a failure the caller's id is unchanged.
    id = value;
    return true;
}

void writeError(http::Response& response, std::string_view message) {
    response.write(json::errorText(message));
}

void writeResult(http::Response& response, std::string_view message) {
    response.write(json::resultText(message));
}

// The client sees `message`, the log gets `text`. No status is set here, so callers that want one
// set it afterwards. A `how` that matches none of the three tests reports nothing.
void failWith(const http::Request& request, http::Response& response, std::string_view message,
              std::string_view text, Report how) {
    if (how == Report::showErrorBefore) logging::showError(request, text);
    writeError(response, message);
    if (how == Report::consoleAfter) logging::printLine(text);
    if (how == Report::showErrorAfter) logging::showError(request, text);
}

void refuse(const Methods& methods, http::Response& response, Failures failures) {
    if (failures == Failures::httpStatus) response.status = 405;
    if (!methods.message.empty()) writeError(response, methods.message);
}

void answerError(http::Response& response, unsigned status, std::string_view message) {
    response.status = status;
    response.setHeader("Content-Type", "application/json");
    response.body = json::errorText(message);
}

void writeFailure(http::Response& response, Failures failures, unsigned status, std::string_view message) {
    if (failures == Failures::httpStatus) response.status = status;
    writeError(response, message);
}

namespace {

// Two types rather than one with an empty Code, so that an error without a code has no such key in
// its JSON.
struct FieldErrorAnswer {
    std::string Error;
    std::string Field;
};
BOOST_DESCRIBE_STRUCT(FieldErrorAnswer, (), (Error, Field))

struct CodedFieldErrorAnswer {
    std::string Error;
    std::string Field;
    std::string Code;
};
BOOST_DESCRIBE_STRUCT(CodedFieldErrorAnswer, (), (Error, Field, Code))

struct ResultWithId {
    std::string Result;
    std::uint64_t ID = 0;
};
BOOST_DESCRIBE_STRUCT(ResultWithId, (), (Result, ID))

template <class T>
void writeLine(http::Response& response, const T& value) {
    std::string text;
    jsonio::appendCompact(text, value);
    text.push_back('\n');
    response.write(text);
}

}  // namespace

void writeFieldError(http::Response& response, const FieldError& error, Failures failures,
                     std::string_view writeFailed) {
    // A resource of the older pattern keeps its own failure message and
    // status; the field and the code tell a page what to say.
    std::string message = error.message;
    // A load line with 0 hours answers 422 with the check's own text. A group number of spaces on
    // a create answers "error add new Group", and only Field and Code tell the reason.
    if (failures == Failures::httpStatus) {
        response.status = 422;
    } else {
        message = std::string(writeFailed);
    }
    if (error.code.empty()) {
        writeLine(response, FieldErrorAnswer{std::move(message), error.field});
    } else {
        writeLine(response, CodedFieldErrorAnswer{std::move(message), error.field, error.code});
    }
}

void writeResult(http::Response& response, Results results, std::string_view message, std::uint64_t id) {
    if (results == Results::message) {
        writeResult(response, message);
        return;
    }
    writeLine(response, ResultWithId{std::string(message), id});
}

http::Handler jsonRoute(Query::Answer answer) {
    return jsonHandler([answer = std::move(answer)](const http::Request& request, http::Response& response) {
        // The whole path is passed as the remainder; cutting off a prefix is left to the answer.
        answer(request, response, request.path);
    });
}

http::Route lookup(std::string pattern, http::Handler handler, http::Head head) {
    // The members not named here keep the defaults of http::Route, whereas route() also sets
    // `writes` and `reads`.
    return {.pattern = std::move(pattern), .handler = std::move(handler), .runs = http::Runs::onFiber, .head = head};
}

}  // namespace resource
}  // namespace api
