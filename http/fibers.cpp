#include "http/fibers.hpp"

#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "waiting/waiter.hpp"

namespace http {

namespace asio = boost::asio;
namespace context = boost::context;

namespace {

// Handlers, the storage layer and JSON writing run on these; the database
// client keeps its own stack for its non-blocking calls.
constexpr std::size_t stackSize = 256 * 1024;

void report(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

// The waiter of one fiber: it suspends the fiber on the event loop.
class FiberWaiter final : public waiting::Waiter {
public:
    FiberWaiter(std::shared_ptr<asio::io_context> io, asio::yield_context yield)
        : io_(std::move(io)), yield_(std::move(yield)), timer_(yield_.get_executor()) {}

    std::shared_ptr<void> watch(int fd) override {
        auto descriptor = std::make_unique<asio::posix::stream_descriptor>(*io_);
        boost::system::error_code ec;
        descriptor->assign(fd, ec);
        if (ec) return nullptr;
        // The handle keeps the event loop alive; the client closes the socket.
        return std::shared_ptr<void>(descriptor.release(), [io = io_](void* watched) {
            auto* registered = static_cast<asio::posix::stream_descriptor*>(watched);
            registered->release();
            delete registered;
        });
    }

    bool wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) override {
        auto& descriptor = *static_cast<asio::posix::stream_descriptor*>(watched);
        timer_.expires_after(timeout);
        const auto which = forWrite ? asio::posix::descriptor_base::wait_write
                                    : asio::posix::descriptor_base::wait_read;
        waiting::setCurrent(nullptr);
        auto [order, socketError, timerError] =
            asio::experimental::make_parallel_group(descriptor.async_wait(which, asio::deferred),
                                                    timer_.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), yield_);
        // The fiber may go on on another serving thread.
        waiting::setCurrent(this);
        return order[0] == 0;
    }

    void sleep(std::chrono::milliseconds pause) override {
        timer_.expires_after(pause);
        boost::system::error_code ignored;
        waiting::setCurrent(nullptr);
        timer_.async_wait(yield_[ignored]);
        waiting::setCurrent(this);
    }

private:
    std::shared_ptr<asio::io_context> io_;
    asio::yield_context yield_;
    asio::steady_timer timer_;
};

}  // namespace

// Stacks of ended fibers, kept for the next ones, so that a fiber per
// request costs no mapping and no page faults.
struct FiberPool::Stacks {
    explicit Stacks(std::size_t most) : keep(most) {}
    ~Stacks() {
        for (auto& stack : free) context::protected_fixedsize_stack(stackSize).deallocate(stack);
    }

    context::stack_context allocate() {
        {
            std::lock_guard lock(mutex);
            if (!free.empty()) {
                const context::stack_context stack = free.back();
                free.pop_back();
                return stack;
            }
        }
        return context::protected_fixedsize_stack(stackSize).allocate();
    }

    void deallocate(context::stack_context& stack) {
        {
            std::lock_guard lock(mutex);
            if (free.size() < keep) {
                free.push_back(stack);
                return;
            }
        }
        context::protected_fixedsize_stack(stackSize).deallocate(stack);
    }

    const std::size_t keep;
    std::mutex mutex;
    std::vector<context::stack_context> free;
};

FiberPool::FiberPool(std::shared_ptr<asio::io_context> io, std::size_t most, std::size_t mostLarge)
    : io_(std::move(io)),
      most_(std::max<std::size_t>(most, 1)),
      mostLarge_(std::clamp<std::size_t>(mostLarge, 1, most_)),
      stacks_(std::make_unique<Stacks>(most_)) {}

FiberPool::~FiberPool() = default;

void FiberPool::post(Job job, bool large) {
    {
        std::lock_guard lock(mutex_);
        if (running_ >= most_ || (large && runningLarge_ >= mostLarge_)) {
            (large ? large_ : light_).push_back({std::move(job), next_++});
            return;
        }
        ++running_;
        if (large) ++runningLarge_;
    }
    spawn(std::move(job), large);
}

bool FiberPool::takeNext(Job& job, bool& large) {
    const bool largeMayStart = !large_.empty() && runningLarge_ < mostLarge_;
    if (!largeMayStart && light_.empty()) return false;
    large = largeMayStart && (light_.empty() || large_.front().order < light_.front().order);
    auto& queue = large ? large_ : light_;
    job = std::move(queue.front().job);
    queue.pop_front();
    if (large) ++runningLarge_;
    return true;
}

void FiberPool::spawn(Job first, bool large) {
    struct Allocator {
        Stacks* stacks;
        context::stack_context allocate() { return stacks->allocate(); }
        void deallocate(context::stack_context& stack) { stacks->deallocate(stack); }
    };
    asio::spawn(
        asio::make_strand(*io_), std::allocator_arg, Allocator{stacks_.get()},
        [this, job = std::move(first), large](asio::yield_context yield) mutable {
            FiberWaiter waiter(io_, std::move(yield));
            for (;;) {
                waiting::setCurrent(&waiter);
                try {
                    job.run();
                } catch (const std::exception& error) {
                    report(std::string("http: fiber job failed: ") + error.what());
                }
                waiting::setCurrent(nullptr);
                std::lock_guard lock(mutex_);
                if (large) --runningLarge_;
                if (!takeNext(job, large)) {
                    --running_;
                    return;
                }
            }
        },
        [](std::exception_ptr thrown) {
            if (!thrown) return;
            try {
                std::rethrow_exception(thrown);
            } catch (const std::exception& error) {
                report(std::string("http: fiber failed: ") + error.what());
            } catch (...) {
                report("http: fiber failed");
            }
        });
}

}  // namespace http
