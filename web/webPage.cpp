#include "web/webPage.hpp"

#include <optional>
#include <kainjow/mustache.hpp>
#include <memory>
#include <vector>

#include "api/token.hpp"
#include "logging/log.hpp"
#include "color/color.hpp"
#include "http/answers.hpp"
#include "os/file.hpp"
#include "http/files.hpp"

namespace web {

namespace mustache = kainjow::mustache;

namespace {

struct TemplateFile {
    std::string baseName;
    std::string text;
};

// Nested partial expansions allowed in one page; a template that includes
// itself stops here instead of exhausting the stack.
constexpr int maxPartialExpansions = 64;

// The one pattern of every page: exact path, templates loaded afresh, log,
// render with no data. Every file of the set is available to the first as a
// partial under its base name ("{{> nav.html}}").
void renderPage(const http::Request& request, http::Response& response, std::string_view path,
                const std::vector<std::string>& files, OtherPaths other) {
    if (request.path != path) {
        if (other == OtherPaths::notFound) http::notFound(request, response);
        return;
    }
    auto set = std::make_shared<std::vector<TemplateFile>>();
    for (const std::string& filePath : files) {
        TemplateFile loaded;
        loaded.baseName = filePath.substr(filePath.rfind('/') + 1);
        std::optional<std::string> text = os::readFile(filePath);
        if (!text || !mustache::mustache(*text).is_valid()) throw http::AbortRequest("can't load hmtl files");
        loaded.text = std::move(*text);
        set->push_back(std::move(loaded));
    }
    logging::showRequest(request);

    auto expansions = std::make_shared<int>(0);
    mustache::data partials(mustache::data::type::object);
    for (std::size_t i = 0; i < set->size(); ++i) {
        partials.set((*set)[i].baseName, mustache::partial([set, i, expansions]() -> std::string {
                         return ++*expansions > maxPartialExpansions ? std::string() : (*set)[i].text;
                     }));
    }
    // A failure part-way leaves what was rendered so far as the page.
    mustache::mustache page(set->front().text);
    page.render(partials, [&response](const std::string& text) { response.write(text); });
}

}  // namespace

http::Route page(std::string path, std::vector<std::string> files, OtherPaths other) {
    std::string pattern = path;
    return {.pattern = std::move(pattern),
            .handler = [path = std::move(path), files = std::move(files), other](const http::Request& request,
                                                                                 http::Response& response) {
                renderPage(request, response, path, files, other);
            }};
}

void indexPage(const http::Request& request, http::Response& response) {
    http::redirect(request, response, "/plan/", 302);
}

http::Handler wekanRedirect(std::string taskboardAddress) {
    return [address = std::move(taskboardAddress)](const http::Request& request,
                                                    http::Response& response) {
        if (address.empty()) {
            http::notFound(request, response);
        } else {
            http::redirect(request, response, address, 301);
        }
    };
}

void testPage(const http::Request& request, http::Response& /*response*/) {
    logging::printLine(api::CheckToken(request) ? "Access granted" : "Access denied");
}

void downloadModels(const http::Request& request, http::Response& response) {
    response.setHeader("Content-Disposition", "attachment; filename=\"models.txt\"");
    http::serveSingleFile(request, response, "models.txt");
}

}  // namespace web
