/*
 * Compares the token a request presents with those listed in a JSON file, and builds on that a
 * handler that guards writes and one that reports the state. CheckToken has getTokens read the
 * file anew each time, so an edited list counts from the next check without a restart. A file that
 * cannot be read or decoded is logged and gives an empty list, which matches nothing, so guarded
 * writes are then refused.
 */
#include "api/token.hpp"

#include <optional>

#include "api/json.hpp"
#include "jsonio/reader.hpp"
#include "logging/log.hpp"
#include "os/file.hpp"
#include "jsonio/utf8.hpp"

namespace api {

namespace {

constexpr const char* tokenFile = "tokens.json";

// The reader's messages are not passed on: one that names a value could
// show a token.
bool decodeTokens(std::string_view text, std::vector<token>& tokens, std::string& error) {
    jsonio::Value root;
    if (!jsonio::parse(text, jsonio::inputFile, root, error)) {
        error = "tokens: the file is not JSON";
        return false;
    }
    // A null root is let through to the decoder along with an array.
    if (root.kind != jsonio::Value::Kind::null && root.kind != jsonio::Value::Kind::array) {
        error = "tokens: the file is not a list of tokens";
        return false;
    }
    jsonio::Decoder decoder;
    decoder.read(root, tokens);
    if (!decoder.error.empty()) {
        // All or nothing: one bad entry also drops the good ones decoded before it.
        tokens.clear();
        error = "tokens: an entry is not a record of texts Name and Token";
        return false;
    }
    return true;
}

// Equal bytes, in a time that depends on the lengths only, never on where
// the first difference lies.
bool sameSecret(std::string_view presented, std::string_view known) {
    const std::size_t longest = std::max(presented.size(), known.size());
    // Needed because the loop pads the shorter text with zeros: without it "abc" would equal "abc"
    // followed by a zero byte.
    unsigned difference = presented.size() == known.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        const auto a = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
        const auto b = static_cast<unsigned char>(i < known.size() ? known[i] : 0);
        // Differences are collected, with no early exit; one unequal byte leaves a bit set for
        // good.
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

}  // namespace

std::vector<token> getTokens() {
    os::ReadFailure failure;
    const std::optional<std::string> text = os::readFile(tokenFile, &failure);
    if (!text) {
        logging::printError(failure.message);
        return {};
    }
    std::string error;
    std::vector<token> tokens;
    if (!decodeTokens(*text, tokens, error)) {
        logging::printError(error);
        return {};
    }
    return tokens;
}

bool CheckToken(const http::Request& request) {
    std::string presented(request.header("Authorization"));
    constexpr std::string_view scheme = "Bearer ";
    // "Bearer abc" becomes "abc", the form in which the file lists tokens.
    if (const auto at = presented.find(scheme); at != std::string::npos) presented.erase(at, scheme.size());
    // Every listed token is compared, so the time taken does not tell which
    // one matched.
    bool granted = false;
    for (const token& known : getTokens()) {
        // An entry with an empty token is skipped, or a request presenting nothing would match it.
        if (!known.Token.empty() && sameSecret(presented, known.Token)) granted = true;
    }
    return granted;
}

http::Handler writesNeedToken(http::Handler next) {
    return [next = std::move(next)](const http::Request& request, http::Response& response) {
        // Reads pass before CheckToken is called, so they never open the token file.
        if (request.isRead() || CheckToken(request)) {
            next(request, response);
            return;
        }
        response.status = 401;
        response.setHeader("Content-Type", "application/json");
        response.setHeader("WWW-Authenticate", "Bearer");
        response.body = json::errorText("access denied");
    };
}

http::Handler accessAnswer(bool protectWrites) {
    return [protectWrites](const http::Request& request, http::Response& response) {
        response.setHeader("Content-Type", "application/json");
        // Checked even when writes are not protected, so the two fields are independent of each
        // other.
        const bool valid = CheckToken(request);
        response.body = std::string("{\"Protected\":") + (protectWrites ? "true" : "false") +
                        ",\"Valid\":" + (valid ? "true" : "false") + "}\n";
    };
}

}  // namespace api
