/*
 * Keeps a separate current waiter for each thread and supplies the blocking pause that pauseHere
 * falls back on when the thread has none.
 */
#include "waiting/waiter.hpp"

#include <condition_variable>
#include <mutex>

namespace waiting {
namespace {

thread_local Waiter* running = nullptr;

// Blocks its thread on a condition.
class ThreadPause final : public Pause {
public:
    bool wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        // The flag is tested under the mutex before sleeping, so a wake() that came first returns
        // true at once, and a spurious wakeup does not end the wait.
        return signal_.wait_for(lock, timeout, [this] { return woken_; });
    }

    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        signal_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool woken_ = false;
};

}  // namespace

std::shared_ptr<Pause> Waiter::pause() { return std::make_shared<ThreadPause>(); }

Waiter* current() { return running; }

void setCurrent(Waiter* waiter) { running = waiter; }

std::shared_ptr<Pause> pauseHere() {
    if (Waiter* waiter = current()) return waiter->pause();
    return std::make_shared<ThreadPause>();
}

}  // namespace waiting
