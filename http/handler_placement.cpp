/*
 * Turns a handler's run into an Outcome, so that what the handler throws becomes data the caller
 * can act on: an aborted flag or a 500 answer. The router built here pairs one shared handler with
 * a placement chosen per request.
 */
#include "http/handler_placement.hpp"

#include <exception>
#include <string>
#include <utility>

#include "os/report.hpp"

namespace http {

Outcome runHandler(const Handler& handler, const Request& request) {
    Outcome outcome;
    try {
        handler(request, outcome.response);
    } catch (const AbortRequest& abort) {
        os::report("http: request from " + request.remoteAddress + " aborted: " + abort.what());
        outcome.aborted = true;
    } catch (const std::exception& error) {
        os::report("http: handler failed serving " + request.remoteAddress + ": " + error.what());
        // Starts afresh, so headers or body the handler had already set do not leak into the 500
        // answer.
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    } catch (...) {
        os::report("http: handler failed serving " + request.remoteAddress);
        outcome.response = Response{};
        outcome.response.status = 500;
        outcome.response.body = "500 Internal Server Error";
    }
    return outcome;
}

// The one handler of serve(options, handler), run where `placement` says.
Router routeAll(Handler handler, std::function<Runs(const Request&)> placement) {
    // Copies of the returned router share this one handler object, so the reference handed out
    // stays valid while any copy lives.
    auto only = std::make_shared<const Handler>(std::move(handler));
    return [only, placement = std::move(placement)](const Request& request) {
        // An empty placement function means Runs::here; calling it unchecked would throw.
        return Dispatch{referTo(*only), placement ? placement(request) : Runs::here};
    };
}

}  // namespace http
