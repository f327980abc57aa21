/*
 * Keeps one timer behind a deadline that moves often. Setting a time mostly just stores it; the
 * timer, on going off, compares the clock with the stored time and either waits on or runs the
 * action.
 */
#include "http/deadline.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <optional>

namespace http {

namespace asio = boost::asio;

struct Deadline::Watch : std::enable_shared_from_this<Watch> {
    using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

    Watch(asio::io_context& loop, std::function<void()> action)
        : timer(loop.get_executor()), expire(std::move(action)) {}

    void arm(Clock::time_point at) {
        armedFor = at;
        // Each arming takes a new number, which its handler must still find current.
        const std::uint64_t armedTurn = ++turn;
        timer.expires_at(at);
        timer.async_wait([self = shared_from_this(), armedTurn](const boost::system::error_code& ec) {
            // A handler that was due when the timer was set again is stale.
            if (!ec && armedTurn == self->turn) self->wentOff();
        });
    }

    void wentOff() {
        armedFor.reset();
        if (!expire || due == Clock::time_point::max()) return;
        if (Clock::now() < due) {
            // Armed for second 10 with the time since moved to 12, the timer goes off at 10 and is
            // set again for 12.
            arm(due);
            return;
        }
        expire();
    }

    Timer timer;
    std::function<void()> expire;  // emptied when the deadline goes
    Clock::time_point due = Clock::time_point::max();
    std::optional<Clock::time_point> armedFor;  // what the timer waits for
    std::uint64_t turn = 0;
};

Deadline::Deadline(asio::io_context& loop, std::function<void()> expire)
    : watch_(std::make_shared<Watch>(loop, std::move(expire))) {}

Deadline::~Deadline() {
    // A handler already queued outlives the cancel and holds the watch, so the action is emptied
    // first.
    watch_->expire = nullptr;
    if (watch_->armedFor) watch_->timer.cancel();
}

void Deadline::expiresAt(Clock::time_point due) {
    watch_->due = due;
    // Only an earlier time touches a running timer; a later one is picked up when it goes off.
    if (!watch_->armedFor || *watch_->armedFor > due) watch_->arm(due);
}

// The timer keeps running and finds nothing due.
void Deadline::expiresNever() { watch_->due = Clock::time_point::max(); }

}  // namespace http
