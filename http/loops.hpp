#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace http {

// The event loops, one per serving thread; a connection and the fibers
// that serve it stay on the loop it was given, so a fiber always resumes on
// the thread that started it (the database client's non-blocking calls
// expect that). Shared: the fibers' socket registrations keep the loops
// alive, as they may outlive serving.
struct Loops {
    explicit Loops(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) contexts.push_back(std::make_shared<boost::asio::io_context>(1));
    }
    boost::asio::io_context& next() { return *contexts[turn++ % contexts.size()]; }
    void stop() {
        for (auto& context : contexts) context->stop();
    }

    std::vector<std::shared_ptr<boost::asio::io_context>> contexts;
    std::size_t turn = 0;
};

}  // namespace http
