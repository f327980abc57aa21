#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <thread>

#include "waiting/waiter.hpp"

namespace testing_support {

// Makes the client use its non-blocking calls, as on a fiber of the
// server, but waits for the socket by polling on this thread; current for
// its lifetime, with the deadline it is given (none by default).
class PollingWaiter final : public waiting::Waiter {
public:
    explicit PollingWaiter(waiting::Clock::time_point deadline = waiting::Clock::time_point::max())
        : deadline_(deadline) {
        waiting::setCurrent(this);
    }
    ~PollingWaiter() override { waiting::setCurrent(nullptr); }
    std::shared_ptr<void> watch(int fd) override { return std::make_shared<int>(fd); }
    bool wait(void* watched, bool forWrite, std::chrono::milliseconds timeout) override {
        pollfd probe{*static_cast<int*>(watched), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        return ::poll(&probe, 1, static_cast<int>(timeout.count())) > 0;
    }
    void sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
    waiting::Clock::time_point deadline() const override { return deadline_; }

private:
    waiting::Clock::time_point deadline_;
};

}  // namespace testing_support
