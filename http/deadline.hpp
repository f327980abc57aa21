#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace http {

// A time by which something must be over, and what is done when it has
// passed: a connection's socket closed, a fiber's wait ended. One timer
// watches it, set again only when the time moves earlier than the one it
// waits for; when it goes off before the time now set, it waits on for
// that. A connection or fiber that sets a new time for each read or wait,
// each a little later than the last, so costs about one timer operation
// per time-out instead of one per wait. It lives on one event loop and is
// used only from there.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // `expire` runs on `loop` once the time set has passed, never after the
    // deadline is gone.
    Deadline(boost::asio::io_context& loop, std::function<void()> expire);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void expiresAt(Clock::time_point due);
    void expiresAfter(Clock::duration timeout) { expiresAt(Clock::now() + timeout); }
    void expiresNever();

private:
    // Shared with the timer's handler, which may run after the deadline is
    // gone.
    struct Watch;
    std::shared_ptr<Watch> watch_;
};

}  // namespace http
