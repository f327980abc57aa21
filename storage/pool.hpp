#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "waiting/waiter.hpp"

namespace storage {

// The connections to one server: at most `most` open, the idle ones kept
// for reuse (the last given back first), and the callers that found none
// waiting in line. A caller in line is paused (its fiber suspended, or its
// thread blocked) until one who gives a connection back hands it over, or
// hands over its room when the connection was closed; the first in line is
// served first.
template <class Connection>
class Pool {
public:
    using Clock = std::chrono::steady_clock;

    // What a caller got: an idle connection, or room to open a new one
    // (counted as open from then on), or neither when none came in time.
    struct Taken {
        std::unique_ptr<Connection> idle;
        bool room = false;
        explicit operator bool() const { return idle || room; }
    };

    explicit Pool(std::size_t most) : most_(most) {}

    // An idle connection or room for one, waiting in line up to `until`.
    Taken take(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        if (!idle_.empty()) {
            Taken taken{std::move(idle_.back()), false};
            idle_.pop_back();
            return taken;
        }
        if (open_ < most_) {
            ++open_;
            return {nullptr, true};
        }
        InLine me{waiting::pauseHere(), {}, false};
        line_.push_back(&me);
        const auto now = Clock::now();
        if (now < until) {
            lock.unlock();
            {
                // A fiber ended while it waits (its loop destroyed) unwinds
                // out of the wait: it leaves the line, or passes on what it
                // was handed, so that nobody writes to its stack afterwards.
                LeaveOnUnwind leave{*this, me};
                me.pause->wait(std::chrono::ceil<std::chrono::milliseconds>(until - now));
            }
            lock.lock();
        }
        if (!me.served) line_.erase(std::find(line_.begin(), line_.end(), &me));
        return std::move(me.handed);
    }

    // Takes back a connection that can serve again: the first caller in
    // line gets it, or it waits idle.
    void giveBack(std::unique_ptr<Connection> connection) {
        std::shared_ptr<waiting::Pause> wake;
        {
            std::lock_guard lock(mutex_);
            if (line_.empty()) {
                idle_.push_back(std::move(connection));
                return;
            }
            wake = serveFirst(Taken{std::move(connection), false});
        }
        wake->wake();
    }

    // A connection was closed, or one could not be opened: its room goes to
    // the first caller in line.
    void closed() {
        std::shared_ptr<waiting::Pause> wake;
        {
            std::lock_guard lock(mutex_);
            if (line_.empty()) {
                --open_;
                return;
            }
            wake = serveFirst(Taken{nullptr, true});
        }
        wake->wake();
    }

    // Connections open (idle or in use).
    std::size_t open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    struct InLine {
        std::shared_ptr<waiting::Pause> pause;
        Taken handed;
        bool served = false;
    };

    // Leaves the line when its scope is left by an exception (the mutex is
    // not held then): still in line, the entry is taken out; already served,
    // what it was handed goes to the next in line, or back to the pool.
    struct LeaveOnUnwind {
        Pool& pool;
        InLine& me;
        const int exceptions = std::uncaught_exceptions();
        ~LeaveOnUnwind() {
            if (std::uncaught_exceptions() <= exceptions) return;
            std::unique_lock lock(pool.mutex_);
            if (!me.served) {
                pool.line_.erase(std::find(pool.line_.begin(), pool.line_.end(), &me));
                return;
            }
            Taken handed = std::move(me.handed);
            lock.unlock();
            if (handed.idle) {
                pool.giveBack(std::move(handed.idle));
            } else if (handed.room) {
                pool.closed();
            }
        }
    };

    // Under the mutex; the caller wakes the pause returned once it has let
    // go of the mutex (the one in line may be gone by then, its pause not).
    std::shared_ptr<waiting::Pause> serveFirst(Taken taken) {
        InLine* first = line_.front();
        line_.pop_front();
        first->handed = std::move(taken);
        first->served = true;
        return first->pause;
    }

    const std::size_t most_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;
    std::deque<InLine*> line_;
};

}  // namespace storage
