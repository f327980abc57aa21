#include "http/message.hpp"

#include <algorithm>
#include <cctype>

namespace http {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return {};
}

void Response::setHeader(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

const std::string* Response::findHeader(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return &value;
    }
    return nullptr;
}

}  // namespace http
