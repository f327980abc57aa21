/*
 * Keeps one state per server under a mutex and answers which server a connection should use.
 * Callers report what they met through inService, outOfService and checked, and those reports
 * steer connectOrder and forIdle. Whoever is given a try or a check is recorded before the lock is
 * released, so concurrent callers do not all probe the same server.
 */
#include "storage/hosts.hpp"

#include <utility>

namespace storage {

Hosts::Hosts(std::vector<Address> addresses) : addresses_(std::move(addresses)) {
    // An empty list gets one default Address, so index 0 exists even for a unix socket.
    if (addresses_.empty()) addresses_.emplace_back();
    states_.resize(addresses_.size());
}

std::vector<std::size_t> Hosts::connectOrder(Clock::time_point now) {
    std::vector<std::size_t> order;
    std::vector<std::size_t> suspects;
    std::lock_guard lock(mutex_);
    for (std::size_t host = 0; host < states_.size(); ++host) {
        State& state = states_[host];
        std::vector<std::size_t>& into = state.checking ? suspects : order;
        // A claimed server had its `since` renewed by forIdle and no longer looks due, so the flag
        // is what lets it in here, once.
        if (state.inService || state.claimed) {
            state.claimed = false;
            into.push_back(host);
        } else if (due(state, now)) {
            state.since = now;
            into.push_back(host);
        }
    }
    order.insert(order.end(), suspects.begin(), suspects.end());
    if (order.empty()) {
        for (std::size_t host = 0; host < states_.size(); ++host) order.push_back(host);
    }
    return order;
}

Hosts::Idle Hosts::forIdle(std::size_t host, Clock::time_point now) {
    if (!cluster()) return Idle::use;
    std::lock_guard lock(mutex_);
    State& own = states_[host];
    // A suspect server's connection is kept when no other server serves, since closing it would
    // gain nothing.
    if (!own.inService || (own.checking && anotherServes(host))) return Idle::close;
    for (std::size_t earlier = 0; earlier < host; ++earlier) {
        State& state = states_[earlier];
        // One under a check of whether it answers is passed over meanwhile.
        if (state.inService && !state.checking) return Idle::replace;
        if (state.inService) continue;
        if (due(state, now)) {
            // The caller's new connection tries it first; the others wait.
            state.since = now;
            state.claimed = true;
            return Idle::replace;
        }
    }
    if (!due(own, now)) return Idle::use;
    // Stamped before the check has run, so one caller confirms the state and the others keep using
    // their connections.
    own.since = now;
    return Idle::check;
}

void Hosts::inService(std::size_t host, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    State& state = states_[host];
    state.inService = true;
    state.since = now;
    state.claimed = false;
}

void Hosts::outOfService(std::size_t host, Clock::time_point now) {
    if (!cluster()) return;
    std::lock_guard lock(mutex_);
    State& state = states_[host];
    state.inService = false;
    state.since = now;
    state.claimed = false;
}

bool Hosts::claimCheck(std::size_t host, Clock::time_point since, Clock::time_point now) {
    if (!cluster() || now - since < stuckAfter) return false;
    std::lock_guard lock(mutex_);
    State& state = states_[host];
    // Both limits are 500 ms: after a check that was answered, a long write is not probed again
    // until that time has passed.
    if (state.checking || now - state.answeredCheck < stuckAfter) return false;
    state.checking = true;
    return true;
}

// Ends the suspicion only. A server that did not answer stays in service until outOfService is
// called for it.
void Hosts::checked(std::size_t host, bool answers, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    State& state = states_[host];
    state.checking = false;
    if (answers) state.answeredCheck = now;
}

bool Hosts::suspect(std::size_t host) const {
    std::lock_guard lock(mutex_);
    return states_[host].checking;
}

// Takes no lock itself: forIdle already holds the mutex, which cannot be locked twice by one
// thread.
bool Hosts::anotherServes(std::size_t host) const {
    for (std::size_t other = 0; other < states_.size(); ++other) {
        if (other != host && states_[other].inService && !states_[other].checking) return true;
    }
    return false;
}

bool Hosts::isInService(std::size_t host) const {
    std::lock_guard lock(mutex_);
    return states_[host].inService;
}

}  // namespace storage
