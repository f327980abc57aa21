/*
 * Picks the longest-waiting idle connections under the registry's lock, then has each one's event
 * loop close its socket.
 */
#include "http/connection.hpp"

#include <algorithm>
#include <vector>

namespace http {

std::size_t Registry::closeIdlest(std::size_t count) {
    std::vector<std::shared_ptr<Connection>> idle;
    {
        std::lock_guard lock(mutex_);
        for (const auto& connection : live_) {
            if (connection->idle) idle.push_back(connection);
        }
        // With 2 idle and 5 asked for, 2 are closed.
        count = std::min(count, idle.size());
        std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                          [](const auto& a, const auto& b) { return a->idleSince < b->idleSince; });
        idle.resize(count);
        // Cleared under the same lock, so another call cannot pick and count these connections
        // again.
        for (const auto& connection : idle) connection->idle = false;
    }
    // A socket is only touched on its own event loop.
    for (auto& connection : idle) {
        // Fetched first, since the capture below moves the pointer away; the handler then keeps
        // the connection alive.
        auto executor = connection->stream.get_executor();
        asio::post(executor, [connection = std::move(connection)] {
            boost::system::error_code ignored;
            connection->stream.socket().close(ignored);
        });
    }
    return count;
}

}  // namespace http
