#pragma once

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "http/deadline.hpp"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Every connection, coroutine and timer runs on one event loop, run by one
// thread: its executor is named outright, with no strand and no type erasure.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;
template <class T>
using awaitable = asio::awaitable<T, Executor>;
constexpr asio::use_awaitable_t<Executor> use_awaitable;
constexpr auto asTuple = asio::experimental::as_tuple(use_awaitable);

// A socket whose reads and writes end, with the socket closed, once the
// time set for them has passed; one deadline per connection watches the
// time, so a request costs no timer operation of its own.
class Stream {
public:
    using executor_type = Executor;

    explicit Stream(Socket socket)
        : socket_(std::move(socket)), deadline_(socket_.get_executor().context(), [this] {
              boost::system::error_code ignored;
              socket_.close(ignored);
          }) {}

    executor_type get_executor() { return socket_.get_executor(); }
    Socket& socket() { return socket_; }

    void expires_after(Clock::duration timeout) { deadline_.expiresAfter(timeout); }
    void expires_at(Clock::time_point due) { deadline_.expiresAt(due); }
    void expires_never() { deadline_.expiresNever(); }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return socket_.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return socket_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    Socket socket_;
    Deadline deadline_;
};

struct Connection {
    explicit Connection(Socket socket) : stream(std::move(socket)) {}
    Stream stream;
    std::string remoteAddress;
    // Guarded by the registry's mutex: waiting for the first byte of a request.
    bool idle = false;
    Clock::time_point idleSince;
    std::list<std::shared_ptr<Connection>>::iterator position;
};

// The open connections, so that the idlest can be closed when descriptors
// run short.
class Registry {
public:
    std::size_t add(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(mutex_);
        connection->position = live_.insert(live_.end(), connection);
        return live_.size();
    }
    void remove(Connection& connection) {
        std::lock_guard lock(mutex_);
        live_.erase(connection.position);
    }
    void setIdle(Connection& connection, bool idle) {
        std::lock_guard lock(mutex_);
        connection.idle = idle;
        if (idle) connection.idleSince = Clock::now();
    }

    // Closes up to `count` connections that wait for a request, the longest
    // waiting first; returns how many it closed.
    std::size_t closeIdlest(std::size_t count);

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Connection>> live_;
};

}  // namespace http
