#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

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
class FiberPool {
public:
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

    // `loops` owns the event loops the fibers run on; the fibers' socket
    // registrations keep it alive.
    FiberPool(std::shared_ptr<void> loops, std::size_t most, std::size_t mostLarge);
    ~FiberPool();
    FiberPool(const FiberPool&) = delete;
    FiberPool& operator=(const FiberPool&) = delete;

    // Runs `job` on a fiber, at once when a slot is free; a new fiber runs on
    // `near` and stays there.
    void post(Job job, bool large, boost::asio::io_context& near);

    const std::shared_ptr<void>& keepAlive() const { return loops_; }

private:
    struct Stacks;
    struct Queued {
        Job job;
        std::shared_ptr<void> slot;
        boost::asio::io_context* near = nullptr;
    };
    struct Parked;
    // Starts `queued` on a fiber when one is free, else queues it.
    void start(Queued queued);
    void spawn(Queued first);
    // The fibers parked on `loop`; under the mutex.
    std::vector<std::shared_ptr<Parked>>& parkedOn(boost::asio::io_context& loop);
    // A large slot, given back (and passed to the next large job) when the
    // last copy is dropped.
    std::shared_ptr<void> largeSlot();
    void releaseLarge();

    std::shared_ptr<void> loops_;
    const std::size_t most_;
    const std::size_t mostLarge_;
    std::shared_ptr<Stacks> stacks_;
    std::mutex mutex_;
    std::size_t running_ = 0;
    std::size_t runningLarge_ = 0;
    std::deque<Queued> waiting_;       // for a fiber
    std::deque<Queued> waitingLarge_;  // for a large slot
    // Fibers between jobs, by the loop they run on.
    std::vector<std::pair<boost::asio::io_context*, std::vector<std::shared_ptr<Parked>>>> parked_;
};

}  // namespace http
