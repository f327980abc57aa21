#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "http/connection.hpp"
#include "http/fibers.hpp"
#include "http/message.hpp"
#include "http/server.hpp"
#include "os/report.hpp"

namespace http {

// The request bodies held in memory by all connections together.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t total) : total_(total) {}

    bool tryTake(std::uint64_t bytes) {
        std::uint64_t used = used_.load();
        do {
            if (bytes > total_ || used > total_ - bytes) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(std::uint64_t bytes) { used_ -= bytes; }
    std::uint64_t total() const { return total_; }

private:
    const std::uint64_t total_;
    std::atomic<std::uint64_t> used_{0};
};

// What the sessions of one server share.
struct Shared {
    // Finds each request's handler and where it runs.
    Router route;
    Limits limits;
    asio::thread_pool* pool;
    FiberPool* fibers;
    BodyBudget budget;
    Registry registry;
    // Beyond this many connections the idlest are closed, so that handlers
    // keep descriptors for the files they open.
    std::size_t connectionLimit;
};

// Serves one connection, reading its requests within the limits and
// answering each, until it ends; then leaves the registry and closes the
// socket.
awaitable<void> session(std::shared_ptr<Connection> connection, Shared& shared);

// Serves `socket` on its own until the connection ends, then calls `ended`.
template <class Ended>
void startSession(Shared& shared, Socket socket, std::string remoteAddress, Ended ended) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    connection->remoteAddress = std::move(remoteAddress);
    const std::size_t open = shared.registry.add(connection);
    if (open > shared.connectionLimit) shared.registry.closeIdlest(open - shared.connectionLimit);
    auto executor = connection->stream.get_executor();
    asio::co_spawn(executor, session(std::move(connection), shared), [ended](std::exception_ptr thrown) {
        ended();
        // A session that fails ends its connection only, never the server.
        if (!thrown) return;
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            os::report(std::string("http: connection failed: ") + error.what());
        } catch (...) {
            os::report("http: connection failed");
        }
    });
}

}  // namespace http
