#pragma once

#include <cstddef>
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
// At most `most` fibers run at once; further jobs wait in order for one to
// finish. A fiber's stack is kept for the next one.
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

    FiberPool(std::shared_ptr<boost::asio::io_context> io, std::size_t most);
    ~FiberPool();
    FiberPool(const FiberPool&) = delete;
    FiberPool& operator=(const FiberPool&) = delete;

    // Runs `job` on a fiber, at once when fewer than `most` run.
    void post(Job job);

private:
    struct Stacks;
    void spawn(Job first);

    std::shared_ptr<boost::asio::io_context> io_;
    const std::size_t most_;
    std::unique_ptr<Stacks> stacks_;
    std::mutex mutex_;
    std::size_t running_ = 0;
    std::deque<Job> queue_;
};

}  // namespace http
