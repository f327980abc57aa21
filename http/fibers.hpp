#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "http/loops.hpp"

namespace http {

// Handlers that wait on sockets (the database client) run on fibers of the
// serving threads: a fiber waits through the waiter it makes current
// (waiting::current()), and its thread serves other connections meanwhile.
// At most `most` fibers run at once; further jobs wait in order. Jobs
// marked large (whole tables) also need one of `mostLarge` slots, each held
// from the job's start until the caller drops the slot the job was given,
// once its answer is sent: a large answer is held in memory until then, and
// a client that reads slowly must not let them pile up. A fiber that has
// ended its job waits on its loop for the next job there, so that a job
// mostly starts without a new fiber; stacks of ended fibers are kept.
//
// Each job must be done within `timeout` of being posted: its wait for a
// fiber counts against that, and the rest is its waiter's deadline() for
// the database. A job still waiting when its time is up runs at once,
// beyond the limits (without a large slot), with its deadline passed, so
// that it answers without waiting for the database; a zero `timeout` sets
// no deadline. A job that may write is given `writeTimeout` instead, when
// that is longer (a write the database may hold for a while).
class FiberPool {
public:
    using Clock = std::chrono::steady_clock;

    // A move-only piece of work; it is given its large slot, or null.
    class Job {
    public:
        Job() = default;
        template <class F>
        explicit Job(F work) : work_(std::make_unique<Work<F>>(std::move(work))) {}
        void run(std::shared_ptr<void> slot) { work_->run(std::move(slot)); }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void run(std::shared_ptr<void> slot) = 0;
        };
        template <class F>
        struct Work final : Base {
            explicit Work(F task) : work(std::move(task)) {}
            void run(std::shared_ptr<void> slot) override { work(std::move(slot)); }
            F work;
        };
        std::unique_ptr<Base> work_;
    };

    // The fibers run on `loops`; their socket registrations keep them alive.
    FiberPool(std::shared_ptr<Loops> loops, std::size_t most, std::size_t mostLarge,
              std::chrono::milliseconds timeout = {}, std::chrono::milliseconds writeTimeout = {});
    ~FiberPool();
    FiberPool(const FiberPool&) = delete;
    FiberPool& operator=(const FiberPool&) = delete;

    // Runs `job` on a fiber, at once when a slot is free; a new fiber runs on
    // `near` (the loop of the calling thread) and stays there.
    // `writes`: the job may write (its request's method is neither GET nor HEAD).
    void post(Job job, bool large, boost::asio::io_context& near, bool writes = false);

    Loops& loops() const { return *loops_; }

private:
    struct Stacks;
    struct Queued {
        Job job;
        std::shared_ptr<void> slot;
        boost::asio::io_context* near = nullptr;
        boost::asio::io_context* home = nullptr;  // the loop of the job's connection
        Clock::time_point deadline = Clock::time_point::max();
    };
    struct Parked;
    // What the pool keeps for each loop: the fibers parked there between
    // jobs, and whether a timer there watches the queues for jobs whose
    // time is up.
    struct OnLoop {
        boost::asio::io_context* loop = nullptr;
        std::vector<std::shared_ptr<Parked>> parked;
        bool watching = false;
    };

    // Starts `queued` on a fiber when one is free, else queues it.
    void start(Queued& queued);
    // Runs `queued` on a fiber of `loop`, a parked one when there is one;
    // the caller runs on `loop`.
    void runOn(boost::asio::io_context& loop, Queued queued);
    void spawn(Queued first);
    // Under the mutex: what the pool keeps for `loop`.
    OnLoop& on(boost::asio::io_context& loop);
    // Under the mutex, on `loop`'s thread: has a timer there go off when the
    // first of the queued jobs is due, unless one is set already.
    void watchQueues(boost::asio::io_context& loop);
    void watchQueuesAt(boost::asio::io_context& loop, Clock::time_point due);
    // The timer went off: jobs whose time is up run at once.
    void runOverdue(boost::asio::io_context& loop);
    // A large slot, given back (and passed to the next large job) when the
    // last copy is dropped.
    std::shared_ptr<void> largeSlot();
    void releaseLarge();

    std::shared_ptr<Loops> loops_;
    const std::size_t most_;
    const std::size_t mostLarge_;
    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds writeTimeout_;
    std::shared_ptr<Stacks> stacks_;
    std::mutex mutex_;
    std::size_t running_ = 0;  // beyond most_ while overdue jobs run
    std::size_t runningLarge_ = 0;
    std::deque<Queued> waiting_;       // for a fiber, by deadline
    std::deque<Queued> waitingLarge_;  // for a large slot, by deadline
    std::vector<OnLoop> onLoops_;
};

}  // namespace http
