#include "http/fibers.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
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

using Executor = asio::io_context::executor_type;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                         Executor>;
using Yield = asio::basic_yield_context<Executor>;

// The database client's sockets are registered with the event loop's
// reactor directly, so that a wait costs no system call: a wait follows a
// read or write of the client that found the socket not ready, so the next
// readiness arrives as a new edge, and the socket's registration need not
// be renewed for it as a plain descriptor wait would (a call per wait). The
// reactor's interface is that of the Boost release this is built with.
static_assert(BOOST_VERSION == 108100, "the reactor's interface is that of Boost 1.81");
using Reactor = asio::detail::reactor;

// A socket registered with one event loop. A database connection is used
// by fibers on any loop, one at a time; a fiber on another loop than the
// registration's registers the socket anew with its own.
struct Registration {
    ~Registration() { drop(); }
    void drop() {
        if (reactor == nullptr) return;
        // The client closes the socket itself.
        reactor->deregister_descriptor(fd, data, false);
        reactor->cleanup_descriptor_data(data);
        reactor = nullptr;
        data = nullptr;
        loop = nullptr;
    }
    std::shared_ptr<void> loops;
    int fd = -1;
    Reactor* reactor = nullptr;
    Reactor::per_descriptor_data data = nullptr;
    asio::execution_context* loop = nullptr;
};

// A wait for readiness that looks at the socket only when the reactor
// reports it: the reactor tries a new operation at once ("speculatively"),
// which for this one is not yet armed and so not done.
template <class Handler>
class ReadinessOp final : public asio::detail::reactor_op {
public:
    explicit ReadinessOp(Handler handler)
        : reactor_op(boost::system::error_code(), &ReadinessOp::perform, &ReadinessOp::complete),
          handler_(std::move(handler)) {}
    void arm() { armed_ = true; }

private:
    static status perform(reactor_op* base) { return static_cast<ReadinessOp*>(base)->armed_ ? done : not_done; }
    static void complete(void* owner, asio::detail::operation* base, const boost::system::error_code&, std::size_t) {
        auto* op = static_cast<ReadinessOp*>(base);
        const boost::system::error_code ec = op->ec_;
        Handler handler(std::move(op->handler_));
        delete op;
        // Without an owner the loop is being destroyed: the fiber is not resumed.
        if (owner != nullptr) std::move(handler)(ec);
    }

    Handler handler_;
    bool armed_ = false;
};

// The wait a waiter's timer may end: the timer's handler can run after the
// wait is over (it expired as the socket became ready), so it acts only on
// the wait it was set for.
struct Deadline {
    std::uint64_t wait = 0;
    Registration* registration = nullptr;
};

// The waiter of one fiber: it suspends the fiber on its event loop.
class FiberWaiter final : public waiting::Waiter {
public:
    FiberWaiter(std::shared_ptr<void> loops, Yield yield)
        : loops_(std::move(loops)),
          yield_(std::move(yield)),
          loop_(&yield_.get_executor().context()),
          timer_(yield_.get_executor()),
          deadline_(std::make_shared<Deadline>()) {}

    std::shared_ptr<void> watch(int fd) override {
        auto registration = std::make_shared<Registration>();
        registration->loops = loops_;
        registration->fd = fd;
        registerHere(*registration);
        return registration;
    }

    bool wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) override {
        auto& registration = *static_cast<Registration*>(watched);
        // A socket the event loop cannot take is waited on by the thread.
        if (registration.loop != loop_ && !registerHere(registration)) {
            pollfd probe{registration.fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
            return ::poll(&probe, 1, static_cast<int>(timeout.count())) > 0;
        }
        // The timer cancels the socket's wait when it expires first.
        const std::uint64_t wait = ++deadline_->wait;
        deadline_->registration = &registration;
        timer_.expires_after(timeout);
        timer_.async_wait([deadline = deadline_, wait](const boost::system::error_code& ec) {
            Registration* waiting = deadline->registration;
            if (!ec && deadline->wait == wait && waiting != nullptr && waiting->reactor != nullptr) {
                waiting->reactor->cancel_ops(waiting->fd, waiting->data);
            }
        });
        boost::system::error_code ec;
        waiting::setCurrent(nullptr);
        // Started once the fiber is suspended; its completion resumes it.
        asio::async_initiate<const Yield&, void(boost::system::error_code)>(
            [&registration, forWrite](auto handler) {
                auto* op = new ReadinessOp<decltype(handler)>(std::move(handler));
                registration.reactor->start_op(forWrite ? Reactor::write_op : Reactor::read_op, registration.fd,
                                               registration.data, op, false, true);
                op->arm();
            },
            yield_[ec]);
        waiting::setCurrent(this);
        ++deadline_->wait;
        deadline_->registration = nullptr;
        timer_.cancel();
        return !ec;
    }

    void sleep(std::chrono::milliseconds pause) override {
        ++deadline_->wait;
        timer_.expires_after(pause);
        boost::system::error_code ignored;
        waiting::setCurrent(nullptr);
        timer_.async_wait(yield_[ignored]);
        waiting::setCurrent(this);
    }

private:
    bool registerHere(Registration& registration) {
        registration.drop();
        auto& reactor = asio::use_service<Reactor>(*loop_);
        if (reactor.register_descriptor(registration.fd, registration.data) != 0) {
            reactor.cleanup_descriptor_data(registration.data);
            registration.data = nullptr;
            return false;
        }
        registration.reactor = &reactor;
        registration.loop = loop_;
        return true;
    }

    std::shared_ptr<void> loops_;
    Yield yield_;
    asio::execution_context* loop_;
    Timer timer_;
    std::shared_ptr<Deadline> deadline_;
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

FiberPool::FiberPool(std::shared_ptr<void> loops, std::size_t most, std::size_t mostLarge)
    : loops_(std::move(loops)),
      most_(std::max<std::size_t>(most, 1)),
      mostLarge_(std::clamp<std::size_t>(mostLarge, 1, most_)),
      stacks_(std::make_unique<Stacks>(most_)) {}

FiberPool::~FiberPool() = default;

void FiberPool::post(Job job, bool large, asio::io_context& near) {
    if (large) {
        std::lock_guard lock(mutex_);
        if (runningLarge_ >= mostLarge_) {
            waitingLarge_.push_back({std::move(job), nullptr, &near});
            return;
        }
        ++runningLarge_;
    }
    start({std::move(job), large ? largeSlot() : nullptr, &near});
}

void FiberPool::start(Queued queued) {
    {
        std::lock_guard lock(mutex_);
        if (running_ >= most_) {
            waiting_.push_back(std::move(queued));
            return;
        }
        ++running_;
    }
    spawn(std::move(queued));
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
    start(std::move(next));
}

void FiberPool::spawn(Queued first) {
    struct Allocator {
        Stacks* stacks;
        context::stack_context allocate() { return stacks->allocate(); }
        void deallocate(context::stack_context& stack) { stacks->deallocate(stack); }
    };
    asio::io_context& near = *first.near;
    asio::spawn(
        near.get_executor(), std::allocator_arg, Allocator{stacks_.get()},
        [this, current = std::move(first)](Yield yield) mutable {
            FiberWaiter waiter(loops_, std::move(yield));
            for (;;) {
                waiting::setCurrent(&waiter);
                try {
                    current.job.run(std::move(current.slot));
                } catch (const std::exception& error) {
                    report(std::string("http: fiber job failed: ") + error.what());
                }
                waiting::setCurrent(nullptr);
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    --running_;
                    return;
                }
                current = std::move(waiting_.front());
                waiting_.pop_front();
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
