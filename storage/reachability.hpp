#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace storage {

// Whether a database server is known to be unreachable. Once an operation
// has waited for the server and heard nothing in time (it was silent for
// `silence` or longer), operations no longer wait each their own time-out:
// they are refused at once, except one probe at a time, at most one a
// second, which tries the server as usual. Any answer from the server (a
// result, or an error it sent) shows it is back, and the operations after
// it go ahead as usual.
class Reachability {
public:
    using Clock = std::chrono::steady_clock;

    // Silence this long from a server that was asked something marks it
    // unreachable; a shorter wait, cut by its request's deadline, does not.
    static constexpr std::chrono::milliseconds silence{500};
    // Probes start at most this often.
    static constexpr std::chrono::seconds probeInterval{1};

    // How an operation that is about to ask the server goes ahead.
    enum class Admission {
        go,      // the server is not known to be unreachable
        probe,   // it is, and this one tries it
        refuse,  // it is, and this one is not to wait for it
    };
    // What an operation that went ahead heard from the server.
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
        void settle(Outcome outcome) {
            if (settled_) return;
            settled_ = true;
            reachability_.settle(admission_, started_, outcome);
        }

    private:
        Reachability& reachability_;
        const Clock::time_point started_;
        const Admission admission_;
        bool settled_ = false;
    };

    Admission admit(Clock::time_point now);
    // Tells how an operation admitted at `started` went.
    void settle(Admission admitted, Clock::time_point started, Outcome outcome);

private:
    std::atomic<bool> down_{false};
    std::mutex mutex_;
    bool probing_ = false;
    // When the last operation that found the server silent, or the last
    // probe, started.
    Clock::time_point lastTry_{};
};

}  // namespace storage
