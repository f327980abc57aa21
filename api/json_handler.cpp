/*
 * Wraps an answering function in a route handler that logs the request and sets the JSON content
 * type before the answer runs. The form with a method nests its check inside that wrapper, so a
 * refused request is logged and typed too.
 */
#include "api/json_handler.hpp"

#include "api/json.hpp"
#include "api/resource_policies.hpp"
#include "logging/log.hpp"

#include <string>

namespace api {

http::Handler jsonHandler(JsonAnswer answer) {
    return [answer = std::move(answer)](const http::Request& request, http::Response& response) {
        logging::showAPIRequest(request);
        response.setHeader("Content-Type", "application/json");
        answer(request, response);
    };
}

http::Handler jsonHandler(std::string_view method, JsonAnswer answer) {
    // The method is copied into a string because the handler outlives the view it was given.
    return jsonHandler([method = std::string(method), answer = std::move(answer)](const http::Request& request,
                                                                                   http::Response& response) {
        if (request.method != method) {
            response.status = 405;
            response.body = json::errorText(resource::notSupported);
            return;
        }
        answer(request, response);
    });
}

}  // namespace api
