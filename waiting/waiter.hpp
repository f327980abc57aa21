#pragma once

#include <chrono>
#include <memory>

// How code that must not block its thread waits for a socket. The server
// runs the handlers that talk to the database on fibers of its serving
// threads and makes a waiter current while such a fiber runs; the database
// client then waits through it, so that the thread serves other connections
// meanwhile. On a plain thread there is no current waiter and the client
// blocks as usual.
namespace waiting {

using Clock = std::chrono::steady_clock;

// A wait that another thread ends: a caller waits for a pooled connection
// that another request gives back. One caller waits on it, once.
class Pause {
public:
    virtual ~Pause() = default;

    // Suspends the caller until wake() is called (also before the wait
    // began) or `timeout` passes; true when woken.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;

    // Ends the wait; safe from any thread.
    virtual void wake() = 0;
};

class Waiter {
public:
    virtual ~Waiter() = default;

    // Registers the socket `fd` with the event loop for later waits; never
    // null (a socket the loop cannot take is waited on by blocking). The
    // handle must be dropped before the socket is closed; dropping it never
    // closes the socket.
    virtual std::shared_ptr<void> watch(int fd) = 0;

    // Suspends the caller until the socket of `watched` is ready for
    // writing (`forWrite`) or reading, or `timeout` passes; false on time-out.
    virtual bool wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) = 0;

    // Suspends the caller for `pause`.
    virtual void sleep(std::chrono::milliseconds pause) = 0;

    // A pause of the caller, for one wait that another thread ends. By
    // default the thread blocks.
    virtual std::shared_ptr<Pause> pause();

    // Runs `task` on this thread once the work ready here now has run, before
    // the thread waits for more and before anything that the running job
    // posts to its connection afterwards (its answer); false when it cannot,
    // and the caller does the work itself. By default it cannot.
    virtual bool later(void (* /*task*/)()) { return false; }

    // The time by which the work running here must be done, waits for the
    // database included: its request's deadline. Clock::time_point::max()
    // when there is none.
    virtual Clock::time_point deadline() const { return Clock::time_point::max(); }
};

// The waiter of the fiber running on this thread, or null.
Waiter* current();

// Set by the fiber that runs, cleared before it suspends.
void setCurrent(Waiter* waiter);

// A pause for the caller: through the current waiter, or one that blocks
// the thread.
std::shared_ptr<Pause> pauseHere();

}  // namespace waiting
