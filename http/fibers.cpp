#include "http/fibers.hpp"

#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "os/report.hpp"
#include "waiting/waiter.hpp"

namespace http {

namespace asio = boost::asio;
namespace context = boost::context;

namespace {

// Handlers, the storage layer and JSON writing run on these; the database
// client keeps its own stack for its non-blocking calls.
constexpr std::size_t stackSize = 256 * 1024;

using Executor = asio::io_context::executor_type;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                         Executor>;
using Yield = asio::basic_yield_context<Executor>;

// The database client's sockets are registered with the event loop's
// reactor directly, so that a wait costs no system call: a wait follows a
// read or write of the client that found the socket not ready, or a command
// just sent whose answer can only come after it, so the next readiness
// arrives as a new edge, and the socket's registration need not be renewed
// for it as a plain descriptor wait would (a call per wait). The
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

// The deadline of a fiber's socket wait. Its timer is set again only when
// a wait ends earlier than the time it is set for; otherwise, when it goes
// off, it ends the wait whose time has passed or waits on for the later
// one. A fiber that waits often within the same time-out so costs no timer
// operation per wait. The timer's handler can run after the fiber is gone,
// so this is shared with it.
struct Deadline : std::enable_shared_from_this<Deadline> {
    explicit Deadline(const Executor& executor) : timer(executor) {}

    void await(Registration& waiting, std::chrono::milliseconds timeout) {
        registration = &waiting;
        until = std::chrono::steady_clock::now() + timeout;
        if (!armed || until < armedFor) arm();
    }

    // Sets the timer for `until`; a wait it was set for ends as cancelled.
    void arm() {
        armedFor = until;
        armed = true;
        timer.expires_at(until);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->wentOff();
        });
    }

    void wentOff() {
        armed = false;
        if (registration == nullptr || registration->reactor == nullptr) return;
        if (std::chrono::steady_clock::now() >= until) {
            registration->reactor->cancel_ops(registration->fd, registration->data);
        } else {
            arm();
        }
    }

    Timer timer;
    Registration* registration = nullptr;  // the socket waited for, or null
    std::chrono::steady_clock::time_point until;
    std::chrono::steady_clock::time_point armedFor;
    bool armed = false;
};

// The waiter of one fiber: it suspends the fiber on its event loop.
class FiberWaiter final : public waiting::Waiter {
public:
    FiberWaiter(std::weak_ptr<void> loops, Yield yield)
        : loops_(std::move(loops)),
          yield_(std::move(yield)),
          loop_(&yield_.get_executor().context()),
          deadline_(std::make_shared<Deadline>(yield_.get_executor())) {}
    ~FiberWaiter() override { deadline_->timer.cancel(); }

    std::shared_ptr<void> watch(int fd) override {
        auto registration = std::make_shared<Registration>();
        registration->loops = loops_.lock();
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
        deadline_->await(registration, timeout);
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
        deadline_->registration = nullptr;
        return !ec;
    }

    void sleep(std::chrono::milliseconds pause) override {
        Timer timer(yield_.get_executor());
        timer.expires_after(pause);
        boost::system::error_code ignored;
        waiting::setCurrent(nullptr);
        timer.async_wait(yield_[ignored]);
        waiting::setCurrent(this);
    }

    // Suspends the fiber until `parked` (which holds its resumption) is
    // resumed with its next job.
    template <class Parked>
    void park(Parked& parked) {
        asio::async_initiate<const Yield&, void()>([&parked](auto handler) { parked.hold(std::move(handler)); },
                                                   yield_);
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

    // Not owned: a fiber parked at shutdown is ended by its loop's
    // destruction, which it must not hold off.
    std::weak_ptr<void> loops_;
    Yield yield_;
    asio::execution_context* loop_;
    std::shared_ptr<Deadline> deadline_;
};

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
// fiber. It holds the fiber's resumption; dropping that makes the loop end
// the fiber.
struct FiberPool::Parked {
    ~Parked() { drop(); }

    template <class Handler>
    void hold(Handler handler) {
        static_assert(sizeof(Handler) <= sizeof(held) && alignof(Handler) <= alignof(std::max_align_t));
        ::new (static_cast<void*>(held)) Handler(std::move(handler));
        resumeHeld = [](unsigned char* at) {
            auto& stored = *std::launder(reinterpret_cast<Handler*>(at));
            Handler resumption(std::move(stored));
            stored.~Handler();
            std::move(resumption)();
        };
        dropHeld = [](unsigned char* at) { std::launder(reinterpret_cast<Handler*>(at))->~Handler(); };
    }

    void resume() {
        dropHeld = nullptr;
        std::exchange(resumeHeld, nullptr)(held);
    }

    void drop() {
        resumeHeld = nullptr;
        if (dropHeld != nullptr) std::exchange(dropHeld, nullptr)(held);
    }

    Queued job;
    alignas(std::max_align_t) unsigned char held[32];
    void (*resumeHeld)(unsigned char*) = nullptr;
    void (*dropHeld)(unsigned char*) = nullptr;
};

FiberPool::FiberPool(std::shared_ptr<void> loops, std::size_t most, std::size_t mostLarge)
    : loops_(std::move(loops)),
      most_(std::max<std::size_t>(most, 1)),
      mostLarge_(std::clamp<std::size_t>(mostLarge, 1, most_)),
      stacks_(std::make_shared<Stacks>(most_)) {}

FiberPool::~FiberPool() {
    // Parked fibers are ended by their loops, or with them.
    std::lock_guard lock(mutex_);
    for (auto& [loop, fibers] : parked_) {
        for (auto& fiber : fibers) fiber->drop();
    }
    parked_.clear();
}

std::vector<std::shared_ptr<FiberPool::Parked>>& FiberPool::parkedOn(asio::io_context& loop) {
    for (auto& [on, fibers] : parked_) {
        if (on == &loop) return fibers;
    }
    return parked_.emplace_back(&loop, std::vector<std::shared_ptr<Parked>>{}).second;
}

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
    std::shared_ptr<Parked> parked;
    {
        std::lock_guard lock(mutex_);
        if (running_ >= most_) {
            waiting_.push_back(std::move(queued));
            return;
        }
        ++running_;
        // A fiber parked on the job's loop takes it, when this thread runs
        // that loop.
        if (queued.near->get_executor().running_in_this_thread()) {
            auto& fibers = parkedOn(*queued.near);
            if (!fibers.empty()) {
                parked = std::move(fibers.back());
                fibers.pop_back();
            }
        }
    }
    if (parked) {
        parked->job = std::move(queued);
        parked->resume();
        return;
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
            for (;;) {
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
                    if (!waiting_.empty()) {
                        current = std::move(waiting_.front());
                        waiting_.pop_front();
                        continue;
                    }
                    --running_;
                    // Kept for the next job on this loop, up to the most that
                    // can run at once.
                    auto& fibers = parkedOn(near);
                    if (fibers.size() >= most_) return;
                    if (!parked) parked = std::make_shared<Parked>();
                    fibers.push_back(parked);
                }
                waiter.park(*parked);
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
