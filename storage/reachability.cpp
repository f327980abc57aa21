#include "storage/reachability.hpp"

#include <algorithm>

namespace storage {

Reachability::Admission Reachability::admit(Clock::time_point now) {
    if (!down_.load(std::memory_order_acquire)) return Admission::go;
    std::lock_guard lock(mutex_);
    if (!down_.load(std::memory_order_relaxed)) return Admission::go;
    if (probing_ || now - lastTry_ < probeInterval) return Admission::refuse;
    probing_ = true;
    lastTry_ = now;
    return Admission::probe;
}

void Reachability::settle(Admission admitted, Clock::time_point started, Outcome outcome) {
    if (admitted == Admission::refuse) return;
    // The usual case, an answer while the server is reachable, changes
    // nothing and takes no lock.
    if (admitted == Admission::go && (outcome == Outcome::failed ||
                                      (outcome == Outcome::answered && !down_.load(std::memory_order_acquire))))
        return;
    std::lock_guard lock(mutex_);
    if (admitted == Admission::probe) probing_ = false;
    switch (outcome) {
        case Outcome::answered: down_.store(false, std::memory_order_release); break;
        case Outcome::silent:
            down_.store(true, std::memory_order_release);
            lastTry_ = std::max(lastTry_, started);
            break;
        case Outcome::failed: break;
    }
}

}  // namespace storage
