#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace boost::asio {
class io_context;
}

namespace http {

// Handlers that wait on sockets (the database client) run on fibers of the
// serving threads: a fiber waits through the waiter it makes current
// (waiting::current()), and its thread serves other connections meanwhile.
// At most `most` fibers run at once, and of them at most `mostLarge` jobs
// marked large (whole tables: their answers are held in memory until sent);
// further jobs wait, and start oldest first as slots free up. A fiber's stack
// is kept for the next one.
class FiberPool {
public:
    // A move-only piece of work.
    class Job {
    public:
        Job() = default;
        template <class F>
        explicit Job(F work) : work_(std::make_unique<Work<F>>(std::move(work))) {}
        void run() { work_->run(); }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void run() = 0;
        };
        template <class F>
        struct Work final : Base {
            explicit Work(F task) : work(std::move(task)) {}
            void run() override { work(); }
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
        std::uint64_t order;
    };
    void spawn(Job first, bool large, boost::asio::io_context& near);
    // Under the lock: the oldest queued job that may start now.
    bool takeNext(Job& job, bool& large);

    std::shared_ptr<void> loops_;
    const std::size_t most_;
    const std::size_t mostLarge_;
    std::unique_ptr<Stacks> stacks_;
    std::mutex mutex_;
    std::size_t running_ = 0;
    std::size_t runningLarge_ = 0;
    std::uint64_t next_ = 0;
    std::deque<Queued> light_;
    std::deque<Queued> large_;
};

}  // namespace http
