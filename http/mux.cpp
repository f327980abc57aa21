#include "http/mux.hpp"

#include <stdexcept>

#include "http/answers.hpp"

namespace http {

std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element == "..") {
            if (!elements.empty()) elements.pop_back();
        } else if (!element.empty() && element != ".") {
            elements.push_back(element);
        }
        start = end + 1;
    }
    std::string cleaned;
    for (const auto element : elements) {
        cleaned.push_back('/');
        cleaned.append(element);
    }
    if (cleaned.empty() || (path.ends_with('/'))) cleaned.push_back('/');
    return cleaned;
}

std::string escapePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$&'()*+,;=:@/").find(ch) != std::string_view::npos;
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

}  // namespace

bool splitTarget(std::string_view method, std::string_view target, std::string& path,
                 std::string& rawQuery) {
    path.clear();
    rawQuery.clear();
    if (target == "*") return true;
    if (method == "CONNECT" && !target.starts_with('/')) return !target.empty();
    if (!target.starts_with('/')) {
        // Absolute form: scheme "://" authority, then the path.
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || scheme == 0) return false;
        target.remove_prefix(scheme + 3);
        const std::size_t pathStart = target.find_first_of("/?");
        target = pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart);
    }
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) {
        rawQuery = target.substr(question + 1);
        target = target.substr(0, question);
    }
    return percentDecode(target, path);
}

void Mux::handle(std::string pattern, Handler handler) {
    for (const auto& route : routes_) {
        if (route.pattern == pattern) throw std::logic_error("pattern registered twice: " + pattern);
    }
    routes_.push_back({std::move(pattern), std::move(handler)});
}

bool Mux::isPrefixPattern(std::string_view pattern) const {
    for (const auto& route : routes_) {
        if (route.pattern == pattern && pattern.ends_with('/')) return true;
    }
    return false;
}

const Mux::Route* Mux::find(std::string_view path) const {
    const Route* best = nullptr;
    for (const auto& route : routes_) {
        if (route.pattern == path) return &route;
        if (route.pattern.ends_with('/') && path.starts_with(route.pattern) &&
            (best == nullptr || route.pattern.size() > best->pattern.size())) {
            best = &route;
        }
    }
    return best;
}

void Mux::serve(const Request& request, Response& response) const {
    if (request.target == "*") {
        response.status = 400;
        response.setHeader("Connection", "close");
        return;
    }
    const std::string_view query = request.rawQuery;
    auto withQuery = [&](std::string location) {
        if (!query.empty()) location.append("?").append(query);
        return location;
    };
    if (request.method != "CONNECT") {
        const std::string cleaned = cleanPath(request.path);
        if (cleaned != request.path) {
            redirect(request, response, withQuery(escapePath(cleaned)), 301);
            return;
        }
    }
    bool exact = false;
    for (const auto& route : routes_) exact = exact || route.pattern == request.path;
    if (!exact && !request.path.empty() && isPrefixPattern(request.path + "/")) {
        redirect(request, response, withQuery(escapePath(request.path + "/")), 301);
        return;
    }
    const Route* route = find(request.path);
    if (route == nullptr) {
        response.status = 404;
        response.setHeader("Content-Type", "text/plain; charset=utf-8");
        response.body = "404 page not found\n";
        return;
    }
    route->handler(request, response);
}

}  // namespace http
