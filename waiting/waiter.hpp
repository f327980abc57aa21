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
};

// The waiter of the fiber running on this thread, or null.
Waiter* current();

// Set by the fiber that runs, cleared before it suspends.
void setCurrent(Waiter* waiter);

}  // namespace waiting
