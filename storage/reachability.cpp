/*
 * Keeps one flag per server and a count of the raised flags, so that admission costs a single
 * atomic load while some flag is still clear. Once all are raised, admit decides under the mutex
 * who may probe. A probe has to be settled with a host in range, because settle is what clears
 * probing_.
 */
#include "storage/reachability.hpp"

#include <algorithm>

namespace storage {

Reachability::Reachability(std::size_t hosts)
    : hosts_(std::max<std::size_t>(hosts, 1)), down_(std::make_unique<std::atomic<bool>[]>(hosts_)) {
    for (std::size_t host = 0; host < hosts_; ++host) down_[host].store(false, std::memory_order_relaxed);
}

Reachability::Admission Reachability::admit(Clock::time_point now) {
    if (downCount_.load(std::memory_order_acquire) < hosts_) return Admission::go;
    std::lock_guard lock(mutex_);
    // Read again because a settle may have lowered the count before the lock was taken.
    if (downCount_.load(std::memory_order_relaxed) < hosts_) return Admission::go;
    if (probing_ || now - lastTry_ < probeInterval) return Admission::refuse;
    probing_ = true;
    lastTry_ = now;
    return Admission::probe;
}

void Reachability::settle(Admission admitted, Clock::time_point started, Outcome outcome, std::size_t host) {
    if (admitted == Admission::refuse || host >= hosts_) return;
    // The usual case, an answer from a server that is reachable, changes
    // nothing and takes no lock.
    if (admitted == Admission::go && (outcome == Outcome::failed || (outcome == Outcome::answered && !down(host))))
        return;
    std::lock_guard lock(mutex_);
    if (admitted == Admission::probe) probing_ = false;
    switch (outcome) {
        case Outcome::answered:
            // exchange returns the old flag, so a repeated report leaves the count alone.
            if (down_[host].exchange(false, std::memory_order_acq_rel)) downCount_.fetch_sub(1);
            break;
        case Outcome::silent:
            if (!down_[host].exchange(true, std::memory_order_acq_rel)) downCount_.fetch_add(1);
            // An operation started at 10.0 s and settled after a probe from 10.4 s leaves 10.4 s
            // standing.
            lastTry_ = std::max(lastTry_, started);
            break;
        case Outcome::failed: break;
    }
}

}  // namespace storage
