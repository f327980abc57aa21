#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

namespace storage {

// Which servers of a data source are known to be unreachable, each judged
// on its own. Once an operation has waited for a server and heard nothing
// in time (it was silent for `silence` or longer), that server is known
// unreachable, and the operations after it go to the others. Only when
// every server is known unreachable are operations refused at once,
// without waiting their own time-outs, except one probe at a time, at most
// one a second, which tries the servers as usual. Any answer from a server
// (a result, or an error it sent) shows it is back. A data source with one
// server is the case of one host: silence from it refuses everything until
// a probe hears from it again.
class Reachability {
public:
    using Clock = std::chrono::steady_clock;

    // Silence this long from a server that was asked something marks it
    // unreachable; a shorter wait, cut by its request's deadline, does not.
    static constexpr std::chrono::milliseconds silence{500};
    // Probes start at most this often.
    static constexpr std::chrono::seconds probeInterval{1};

    // How an operation that is about to ask the servers goes ahead.
    enum class Admission {
        go,      // some server is not known to be unreachable
        probe,   // all are, and this one tries them
        refuse,  // all are, and this one is not to wait for them
    };
    // What an operation that went ahead heard from the server it asked.
    enum class Outcome {
        answered,  // anything the server sent
        silent,    // nothing within `silence` or longer
        failed,    // nothing, for another reason (no connection, refused at once)
    };

    // One admitted operation; it settles as failed unless told otherwise.
    class Attempt {
    public:
        Attempt(Reachability& reachability, Clock::time_point started)
            : reachability_(reachability), started_(started), admission_(reachability.admit(started)) {}
        ~Attempt() { settle(Outcome::failed); }
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;

        bool refused() const { return admission_ == Admission::refuse; }
        // How it went on server `host` (its place in the data source).
        void settle(Outcome outcome, std::size_t host = 0) {
            if (settled_) return;
            settled_ = true;
            reachability_.settle(admission_, started_, outcome, host);
        }

    private:
        Reachability& reachability_;
        const Clock::time_point started_;
        const Admission admission_;
        bool settled_ = false;
    };

    // `hosts`: the servers of the data source (at least one).
    explicit Reachability(std::size_t hosts = 1);

    Admission admit(Clock::time_point now);
    // Tells how an operation admitted at `started` went on server `host`.
    void settle(Admission admitted, Clock::time_point started, Outcome outcome, std::size_t host = 0);
    // Tells what one server did outside an admitted operation (a connection
    // opened, a check of a server that seemed stuck); the probes wait a
    // second from `found`.
    void heard(std::size_t host) { settle(Admission::go, Clock::time_point{}, Outcome::answered, host); }
    void silentFrom(std::size_t host, Clock::time_point found) {
        settle(Admission::go, found, Outcome::silent, host);
    }

    // Whether server `host` is known unreachable.
    bool down(std::size_t host) const { return down_[host].load(std::memory_order_acquire); }

private:
    const std::size_t hosts_;
    std::unique_ptr<std::atomic<bool>[]> down_;
    std::atomic<std::size_t> downCount_{0};
    std::mutex mutex_;
    bool probing_ = false;
    // When the last operation that found a server silent, or the last
    // probe, started.
    Clock::time_point lastTry_{};
};

}  // namespace storage
