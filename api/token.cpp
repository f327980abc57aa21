#include "api/token.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "api/json.hpp"
#include "logging/log.hpp"
#include "jsonio/utf8.hpp"

namespace api {

namespace {

constexpr const char* tokenFile = "tokens.json";

bool readWhole(const char* path, std::string& text, std::string& error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("open ") + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read ") + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

const char* kindOf(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "boolean";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
        default: return "number";
    }
}

// The decoder's messages name kinds and fields, never a value of the file.
bool decodeTokens(std::string_view text, std::vector<token>& tokens, std::string& error) {
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, {}, options);
    if (ec) {
        error = "tokens: " + ec.message();
        return false;
    }
    if (root.is_null()) return true;
    if (!root.is_array()) {
        error = std::string("tokens: cannot read ") + kindOf(root) + " as a list of tokens";
        return false;
    }
    for (const auto& element : root.as_array()) {
        token record;
        if (element.is_object()) {
            for (const auto& member : element.as_object()) {
                const std::string_view key = member.key();
                std::string* field = nullptr;
                const char* fieldName = nullptr;
                if (json::keyMatches(key, "Name", false)) {
                    field = &record.Name;
                    fieldName = "Name";
                } else if (json::keyMatches(key, "Token", false)) {
                    field = &record.Token;
                    fieldName = "Token";
                }
                if (field == nullptr || member.value().is_null()) continue;
                if (!member.value().is_string()) {
                    error = std::string("tokens: cannot read ") + kindOf(member.value()) + " as the text of " +
                            fieldName;
                    return false;
                }
                *field = jsonio::validUtf8(std::string(member.value().as_string()));
            }
        } else if (!element.is_null()) {
            error = std::string("tokens: cannot read ") + kindOf(element) + " as a token";
            return false;
        }
        tokens.push_back(std::move(record));
    }
    return true;
}

// Equal bytes, in a time that depends on the lengths only, never on where
// the first difference lies.
bool sameSecret(std::string_view presented, std::string_view known) {
    const std::size_t longest = std::max(presented.size(), known.size());
    unsigned difference = presented.size() == known.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        const auto a = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
        const auto b = static_cast<unsigned char>(i < known.size() ? known[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

}  // namespace

std::vector<token> getTokens() {
    std::string text;
    std::string error;
    if (!readWhole(tokenFile, text, error)) {
        logging::printError(error);
        return {};
    }
    std::vector<token> tokens;
    if (!decodeTokens(text, tokens, error)) {
        logging::printError(error);
        return {};
    }
    return tokens;
}

bool CheckToken(const http::Request& request) {
    std::string presented(request.header("Authorization"));
    constexpr std::string_view scheme = "Bearer ";
    if (const auto at = presented.find(scheme); at != std::string::npos) presented.erase(at, scheme.size());
    // Every listed token is compared, so the time taken does not tell which
    // one matched.
    bool granted = false;
    for (const token& known : getTokens()) {
        if (!known.Token.empty() && sameSecret(presented, known.Token)) granted = true;
    }
    return granted;
}

http::Handler writesNeedToken(http::Handler next) {
    return [next = std::move(next)](const http::Request& request, http::Response& response) {
        if (request.method == "GET" || request.method == "HEAD" || CheckToken(request)) {
            next(request, response);
            return;
        }
        response.status = 401;
        response.setHeader("Content-Type", "application/json");
        response.setHeader("WWW-Authenticate", "Bearer");
        response.body = json::errorText("access denied");
    };
}

}  // namespace api
