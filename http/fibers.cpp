#include "http/fibers.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "http/deadline.hpp"
#include "os/report.hpp"
#include "waiting/waiter.hpp"

namespace http {

namespace asio = boost::asio;
namespace context = boost::context;

namespace {

// Handlers, the storage layer and JSON writing run on these; the database
// client keeps its own stack for its non-blocking calls.
constexpr std::size_t stackSize = 256 * 1024;

using Clock = FiberPool::Clock;
using Executor = asio::io_context::executor_type;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;
using Yield = asio::basic_yield_context<Executor>;
using Descriptor = asio::posix::basic_stream_descriptor<Executor>;

// A socket the fibers wait on, registered with the event loop of the fiber
// that waits. A database connection is used by fibers on any loop, one at a
// time; a fiber on another loop than the registration's registers the
// socket anew with its own. Each wait renews the registration (one system
// call), so a socket that is ready already is reported at once.
class Watched {
public:
    Watched(std::shared_ptr<Loops> loops, int fd) : loops_(std::move(loops)), fd_(fd) {}
    ~Watched() { drop(); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // Registers the socket with `loop` unless it is already; false when the
    // loop cannot take it.
    bool registerWith(asio::io_context& loop) {
        if (descriptor_ && &descriptor_->get_executor().context() == &loop) return true;
        drop();
        descriptor_.emplace(loop.get_executor());
        boost::system::error_code ec;
        descriptor_->assign(fd_, ec);
        if (ec) descriptor_.reset();
        return descriptor_.has_value();
    }

    Descriptor& descriptor() { return *descriptor_; }
    int fd() const { return fd_; }

private:
    void drop() {
        // The client closes the socket itself.
        if (descriptor_) descriptor_->release();
        descriptor_.reset();
    }

    std::shared_ptr<Loops> loops_;  // the registration's loop lives while it does
    int fd_;
    std::optional<Descriptor> descriptor_;
};

class FiberWaiter;

// A fiber's wait for a wake-up from another thread: a timer of its loop,
// set for the time-out, that the wake-up cancels through the loop.
class FiberPause final : public waiting::Pause, public std::enable_shared_from_this<FiberPause> {
public:
    FiberPause(FiberWaiter& waiter, asio::io_context& loop) : waiter_(waiter), timer_(loop.get_executor()) {}

    bool wait(std::chrono::milliseconds timeout) override;

    void wake() override {
        woken_ = true;
        // The fiber runs on the loop until it suspends, so the cancel finds
        // its wait started.
        asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    }

private:
    FiberWaiter& waiter_;  // used only by the waiting fiber itself
    Timer timer_;
    std::atomic<bool> woken_{false};
};

// The waiter of one fiber: it suspends the fiber on its event loop. One
// deadline watches its socket waits and ends one whose time has passed.
class FiberWaiter final : public waiting::Waiter {
public:
    FiberWaiter(std::weak_ptr<Loops> loops, Yield yield)
        : loops_(std::move(loops)),
          yield_(std::move(yield)),
          loop_(yield_.get_executor().context()),
          deadline_(loop_, [this] {
              boost::system::error_code ignored;
              if (waitingOn_ != nullptr) waitingOn_->descriptor().cancel(ignored);
          }) {}

    // The job now running must be done by `due`; `atHome` when its
    // connection is on this fiber's loop.
    void startJob(Clock::time_point due, bool atHome) {
        jobDeadline_ = due;
        atHome_ = atHome;
    }

    // Posted to the loop, the task runs before the answer that the job posts
    // later, when the connection is on the same loop; an answer posted to
    // another loop might be sent first.
    bool later(void (*task)()) override {
        if (!atHome_) return false;
        asio::post(loop_, task);
        return true;
    }

    std::shared_ptr<void> watch(int fd) override {
        auto watched = std::make_shared<Watched>(loops_.lock(), fd);
        watched->registerWith(loop_);
        return watched;
    }

    bool wait(void* handle, bool forWrite, std::chrono::milliseconds timeout) override {
        auto& watched = *static_cast<Watched*>(handle);
        // A socket the event loop cannot take is waited on by the thread.
        if (!watched.registerWith(loop_)) {
            pollfd probe{watched.fd(), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
            return ::poll(&probe, 1, static_cast<int>(timeout.count())) > 0;
        }
        deadline_.expiresAfter(timeout);
        waitingOn_ = &watched;
        boost::system::error_code ec;
        suspend([&] {
            watched.descriptor().async_wait(forWrite ? Descriptor::wait_write : Descriptor::wait_read, yield_[ec]);
        });
        waitingOn_ = nullptr;
        deadline_.expiresNever();
        return !ec;
    }

    void sleep(std::chrono::milliseconds pause) override {
        Timer timer(loop_.get_executor());
        timer.expires_after(pause);
        boost::system::error_code ignored;
        suspend([&] { timer.async_wait(yield_[ignored]); });
    }

    std::shared_ptr<waiting::Pause> pause() override { return std::make_shared<FiberPause>(*this, loop_); }

    Clock::time_point deadline() const override { return jobDeadline_; }

    // Runs `start`, an asynchronous operation completing through the
    // fiber's yield, with no waiter current until the fiber resumes.
    template <class Start>
    void suspend(Start&& start) {
        waiting::setCurrent(nullptr);
        start();
        waiting::setCurrent(this);
    }

    const Yield& yield() const { return yield_; }

private:
    // Not owned: a fiber parked at shutdown is ended by its loop's
    // destruction, which it must not hold off.
    std::weak_ptr<Loops> loops_;
    Yield yield_;
    asio::io_context& loop_;
    Watched* waitingOn_ = nullptr;
    Deadline deadline_;
    Clock::time_point jobDeadline_ = Clock::time_point::max();
    bool atHome_ = false;
};

bool FiberPause::wait(std::chrono::milliseconds timeout) {
    if (!woken_) {
        timer_.expires_after(timeout);
        boost::system::error_code ignored;
        waiter_.suspend([&] { timer_.async_wait(waiter_.yield()[ignored]); });
    }
    return woken_;
}

}  // namespace

// Stacks of ended fibers, kept for the next ones, so that a new fiber
// costs no mapping and no page faults. Shared with the fibers, whose stacks
// may be given back after the pool is gone (a fiber ended by its loop's
// shutdown).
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

// A fiber between jobs, waiting on its loop for the next one: the pool
// hands it the job and resumes it there and then, instead of starting a
// fiber. Dropping its resumption makes the loop end the fiber.
struct FiberPool::Parked {
    Queued job;
    asio::any_completion_handler<void()> resumption;
};

FiberPool::FiberPool(std::shared_ptr<Loops> loops, std::size_t most, std::size_t mostLarge,
                     std::chrono::milliseconds timeout, std::chrono::milliseconds writeTimeout)
    : loops_(std::move(loops)),
      most_(std::max<std::size_t>(most, 1)),
      mostLarge_(std::clamp<std::size_t>(mostLarge, 1, most_)),
      timeout_(timeout),
      writeTimeout_(timeout.count() > 0 ? std::max(timeout, writeTimeout) : timeout),
      stacks_(std::make_shared<Stacks>(most_)) {}

FiberPool::~FiberPool() {
    // Parked fibers are ended by their loops, or with them.
    std::lock_guard lock(mutex_);
    for (auto& state : onLoops_) {
        for (auto& fiber : state.parked) fiber->resumption = nullptr;
    }
    onLoops_.clear();
}

FiberPool::OnLoop& FiberPool::on(asio::io_context& loop) {
    for (auto& state : onLoops_) {
        if (state.loop == &loop) return state;
    }
    return onLoops_.emplace_back(OnLoop{&loop, {}, false});
}

void FiberPool::post(Job job, bool large, asio::io_context& near, bool writes) {
    const std::chrono::milliseconds timeout = writes ? writeTimeout_ : timeout_;
    Queued queued{std::move(job), nullptr, &near, &near,
                  timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point::max()};
    if (large) {
        std::lock_guard lock(mutex_);
        if (runningLarge_ >= mostLarge_) {
            waitingLarge_.push_back(std::move(queued));
            watchQueues(near);
            return;
        }
        ++runningLarge_;
    }
    if (large) queued.slot = largeSlot();
    start(queued);
}

void FiberPool::start(Queued& queued) {
    {
        std::lock_guard lock(mutex_);
        if (running_ >= most_) {
            // In order of deadline: a large job that waited for its slot may
            // be due before jobs queued since.
            auto at = waiting_.end();
            while (at != waiting_.begin() && std::prev(at)->deadline > queued.deadline) --at;
            asio::io_context& near = *queued.near;
            waiting_.insert(at, std::move(queued));
            watchQueues(near);
            return;
        }
        ++running_;
    }
    runOn(*queued.near, std::move(queued));
}

void FiberPool::runOn(asio::io_context& loop, Queued queued) {
    queued.near = &loop;
    std::shared_ptr<Parked> parked;
    // A fiber parked on the loop takes the job, when this thread runs it.
    if (loop.get_executor().running_in_this_thread()) {
        std::lock_guard lock(mutex_);
        auto& fibers = on(loop).parked;
        if (!fibers.empty()) {
            parked = std::move(fibers.back());
            fibers.pop_back();
        }
    }
    if (!parked) {
        spawn(std::move(queued));
        return;
    }
    parked->job = std::move(queued);
    asio::any_completion_handler<void()> resumption(std::move(parked->resumption));
    std::move(resumption)();
}

void FiberPool::watchQueues(asio::io_context& loop) {
    if (on(loop).watching) return;
    Clock::time_point due = Clock::time_point::max();
    if (!waiting_.empty()) due = waiting_.front().deadline;
    if (!waitingLarge_.empty()) due = std::min(due, waitingLarge_.front().deadline);
    if (due != Clock::time_point::max()) watchQueuesAt(loop, due);
}

void FiberPool::watchQueuesAt(asio::io_context& loop, Clock::time_point due) {
    on(loop).watching = true;
    // A timer may be set from any thread; it goes off on its loop.
    auto timer = std::make_shared<Timer>(loop.get_executor());
    timer->expires_at(due);
    timer->async_wait([this, timer, &loop](const boost::system::error_code& ec) {
        if (!ec) runOverdue(loop);
    });
}

void FiberPool::runOverdue(asio::io_context& loop) {
    std::vector<Queued> overdue;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto* queue : {&waiting_, &waitingLarge_}) {
            while (!queue->empty() && queue->front().deadline <= now) {
                overdue.push_back(std::move(queue->front()));
                queue->pop_front();
            }
        }
        running_ += overdue.size();
        on(loop).watching = false;
        watchQueues(loop);
    }
    // One at a time, so that what else is ready on the loop goes on between.
    for (auto& queued : overdue) {
        asio::post(loop, [this, &loop, job = std::move(queued)]() mutable { runOn(loop, std::move(job)); });
    }
}

std::shared_ptr<void> FiberPool::largeSlot() {
    return std::shared_ptr<void>(static_cast<void*>(this),
                                 [](void* pool) { static_cast<FiberPool*>(pool)->releaseLarge(); });
}

void FiberPool::releaseLarge() {
    Queued next;
    {
        std::lock_guard lock(mutex_);
        if (waitingLarge_.empty()) {
            --runningLarge_;
            return;
        }
        // The slot passes to the oldest large job waiting for one.
        next = std::move(waitingLarge_.front());
        waitingLarge_.pop_front();
    }
    next.slot = largeSlot();
    start(next);
}

void FiberPool::spawn(Queued first) {
    struct Allocator {
        std::shared_ptr<Stacks> stacks;
        context::stack_context allocate() { return stacks->allocate(); }
        void deallocate(context::stack_context& stack) { stacks->deallocate(stack); }
    };
    asio::io_context& near = *first.near;
    asio::spawn(
        near.get_executor(), std::allocator_arg, Allocator{stacks_},
        [this, current = std::move(first), &near](Yield yield) mutable {
            FiberWaiter waiter(loops_, std::move(yield));
            std::shared_ptr<Parked> parked;
            bool queued = false;
            for (;;) {
                // A job taken from the queue starts on the loop's next turn,
                // so that jobs that end at once (their database known
                // unreachable) do not hold up the connections served there.
                if (queued) asio::post(waiter.yield());
                waiter.startJob(current.deadline, current.home == &near);
                waiting::setCurrent(&waiter);
                try {
                    current.job.run(std::move(current.slot));
                } catch (const std::exception& error) {
                    os::report(std::string("http: fiber job failed: ") + error.what());
                }
                waiting::setCurrent(nullptr);
                current = Queued{};
                {
                    std::lock_guard lock(mutex_);
                    // Overdue jobs run beyond the limit; the fibers they
                    // took end their turn after them.
                    queued = running_ <= most_ && !waiting_.empty();
                    if (queued) {
                        current = std::move(waiting_.front());
                        waiting_.pop_front();
                        continue;
                    }
                    --running_;
                    // Kept for the next job on this loop, up to the most that
                    // can run at once.
                    auto& fibers = on(near).parked;
                    if (fibers.size() >= most_) return;
                    if (!parked) parked = std::make_shared<Parked>();
                    fibers.push_back(parked);
                }
                // Held by swapping: the move assignment of Boost 1.81's
                // any_completion_handler wraps the handler in itself.
                asio::async_initiate<const Yield&, void()>(
                    [&parked](auto handler) {
                        asio::any_completion_handler<void()> held(std::move(handler));
                        parked->resumption.swap(held);
                    },
                    waiter.yield());
                current = std::move(parked->job);
            }
        },
        [](std::exception_ptr thrown) {
            if (!thrown) return;
            try {
                std::rethrow_exception(thrown);
            } catch (const std::exception& error) {
                os::report(std::string("http: fiber failed: ") + error.what());
            } catch (...) {
                os::report("http: fiber failed");
            }
        });
}

}  // namespace http
