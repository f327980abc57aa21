#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>

#include "http/fibers.hpp"
#include "http/message.hpp"

namespace http {

namespace asio = boost::asio;

// What a handler made of a request: its answer, or none at all.
struct Outcome {
    bool aborted = false;
    Response response;
    // Held until the answer is sent (a large fiber slot).
    std::shared_ptr<void> hold;
};

// Runs `handler` here: one that throws AbortRequest leaves no answer, one
// that throws anything else gets 500; either is reported.
Outcome runHandler(const Handler& handler, const Request& request);

// Runs the handler on the pool and resumes the caller on its own executor.
// A plain post each way: a coroutine spawned on the pool would add a second
// hop through the pool's queue when it ends, waking another of its threads.
template <class Token>
auto runOnPool(asio::thread_pool& pool, const Handler& serving, const Request& request, Token&& token) {
    return asio::async_initiate<Token, void(Outcome)>(
        [&pool, &serving, &request](auto handler) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool, [&serving, &request, handler = std::move(handler),
                              work = std::move(work)]() mutable {
                Outcome outcome = runHandler(serving, request);
                auto executor = work.get_executor();
                asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
                work.reset();
            });
        },
        token);
}

// Runs the handler on a fiber and resumes the caller on its own executor.
template <class Token>
auto runOnFiber(FiberPool& fibers, const Handler& serving, const Request& request, Runs runs,
                Token&& token) {
    return asio::async_initiate<Token, void(Outcome)>(
        [&fibers, &serving, &request, runs](auto handler) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            // The fiber starts on the loop of the connection.
            auto& near = work.get_executor().context();
            fibers.post(FiberPool::Job([&serving, &request, handler = std::move(handler),
                                        work = std::move(work)](std::shared_ptr<void> slot) mutable {
                Outcome outcome = runHandler(serving, request);
                outcome.hold = std::move(slot);
                auto executor = work.get_executor();
                asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
                work.reset();
            }), runs == Runs::onFiberLarge, near, request.method != "GET" && request.method != "HEAD");
        },
        token);
}

// The one handler of serve(options, handler), run where `placement` says.
Router routeAll(Handler handler, std::function<Runs(const Request&)> placement);

}  // namespace http
