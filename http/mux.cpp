#include "http/mux.hpp"

#include <boost/url/grammar/string_token.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <stdexcept>

#include "http/answers.hpp"

namespace http {

namespace {

// Whether cleanPath gives `path` back as it is: it starts with a slash and
// has no empty, "." or ".." element (a slash at its end is kept).
bool isClean(std::string_view path) {
    if (!path.starts_with('/')) return false;
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string cleanPath(std::string_view path) {
    if (isClean(path)) return std::string(path);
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

std::string escapePath(std::string_view path, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           keep.find(ch) != std::string_view::npos;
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

// The percent-decoded form of `text`; false on a malformed escape.
bool percentDecode(std::string_view text, std::string& out) {
    const auto encoded = boost::urls::make_pct_string_view(text);
    if (encoded.has_error()) return false;
    // Into `out` as it is, so that its buffer is reused.
    encoded->decode({}, boost::urls::string_token::assign_to(out));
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
        // Absolute form: scheme, authority, then the path and query.
        const auto uri = boost::urls::parse_absolute_uri(target);
        if (uri.has_error() || !uri->has_authority()) return false;
        if (uri->has_query()) rawQuery = uri->encoded_query();
        return percentDecode(uri->encoded_path(), path);
    }
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) {
        rawQuery = target.substr(question + 1);
        target = target.substr(0, question);
    }
    return percentDecode(target, path);
}

void Mux::handle(Route route) {
    if (byPattern_.contains(route.pattern)) throw std::logic_error("pattern registered twice: " + route.pattern);
    if (route.head == Head::asGet) {
        route.handler = [handler = std::move(route.handler)](const Request& request, Response& response) {
            if (request.method != "HEAD") {
                handler(request, response);
                return;
            }
            Request get = request;
            get.method = "GET";
            handler(get, response);
        };
    }
    byPattern_.emplace(route.pattern, routes_.size());
    if (route.pattern.ends_with('/')) prefixStems_.emplace(route.pattern.substr(0, route.pattern.size() - 1));
    routes_.push_back(std::move(route));
}

bool Mux::isPrefixPatternOf(std::string_view path) const { return prefixStems_.contains(path); }

const Route* Mux::find(std::string_view path, bool& own) const {
    own = false;
    if (const auto exact = byPattern_.find(path); exact != byPattern_.end()) {
        own = true;
        return &routes_[exact->second];
    }
    // The prefix patterns a path begins with end at one of its slashes:
    // the longest first.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos;
         slash = slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1)) {
        if (const auto prefix = byPattern_.find(path.substr(0, slash + 1)); prefix != byPattern_.end()) {
            return &routes_[prefix->second];
        }
    }
    return nullptr;
}

// Where a request for `path` must be sent instead, if anywhere: the cleaned
// path, with a slash appended when only the prefix pattern with one exists,
// in one hop.
std::optional<std::string> Mux::redirectTarget(const Request& request) const {
    // Most paths are clean already: they are looked at without a copy.
    const bool clean = request.method == "CONNECT" || isClean(request.path);
    std::string cleaned = clean ? std::string() : cleanPath(request.path);
    const std::string_view path = clean ? std::string_view(request.path) : std::string_view(cleaned);
    const bool exact = byPattern_.contains(path);
    if (!exact && !path.empty() && isPrefixPatternOf(path)) return std::string(path) + "/";
    if (clean) return std::nullopt;
    if (cleaned == request.path) return std::nullopt;
    return cleaned;
}

namespace {

void badTarget(const Request&, Response& response) {
    response.status = 400;
    response.setHeader("Connection", "close");
}

void noRoute(const Request&, Response& response) { plainNotFound(response); }

}  // namespace

Dispatch Mux::route(const Request& request) const {
    if (request.target == "*") return {badTarget};
    if (std::optional<std::string> elsewhere = redirectTarget(request)) {
        std::string location = escapePath(*elsewhere);
        if (!request.rawQuery.empty()) location.append("?").append(request.rawQuery);
        return {[location = std::move(location)](const Request& redirected, Response& response) {
            redirect(redirected, response, location, 301);
        }};
    }
    bool own = false;
    const Route* found = find(request.path, own);
    if (found == nullptr) return {noRoute};
    const bool wholeTable = own && request.isRead() && found->reads == Reads::wholeTable;
    const Runs runs = found->runs == Runs::onFiber && wholeTable ? Runs::onFiberLarge : found->runs;
    // The route's handler is referred to, not copied for each request.
    return {referTo(found->handler), runs};
}

}  // namespace http
