/*
 * Finds headers by scanning the list in order, ignoring letter case, and decodes a query parameter
 * only when a handler asks for it.
 */
#include "http/message.hpp"

#include <boost/beast/core.hpp>
#include <boost/url/parse_query.hpp>
#include <algorithm>

namespace http {

using boost::beast::iequals;

// The view points into `headers` and must not be used after that list changes.
std::string_view Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return {};
}

std::optional<std::string> Request::queryValue(std::string_view name) const {
    const auto params = boost::urls::parse_query(rawQuery);
    if (!params) return std::nullopt;
    for (const auto& param : *params) {
        if (param.key != name) continue;
        std::string value;
        param.value.decode({}, boost::urls::string_token::assign_to(value));
        return value;
    }
    return std::nullopt;
}

void Response::setHeader(std::string_view name, std::string value) {
    // Erasing first leaves one entry per name: setting "connection" drops an earlier "Connection"
    // and puts the new one last.
    std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

const std::string* Response::findHeader(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return &value;
    }
    return nullptr;
}

}  // namespace http
