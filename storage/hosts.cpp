#include "storage/hosts.hpp"

#include <utility>

namespace storage {

Hosts::Hosts(std::vector<Address> addresses) : addresses_(std::move(addresses)) {
    if (addresses_.empty()) addresses_.emplace_back();
    states_.resize(addresses_.size());
}

std::vector<std::size_t> Hosts::connectOrder(Clock::time_point now) {
    std::vector<std::size_t> order;
    std::lock_guard lock(mutex_);
    for (std::size_t host = 0; host < states_.size(); ++host) {
        State& state = states_[host];
        if (state.inService || state.claimed) {
            state.claimed = false;
            order.push_back(host);
        } else if (due(state, now)) {
            state.since = now;
            order.push_back(host);
        }
    }
    if (order.empty()) {
        for (std::size_t host = 0; host < states_.size(); ++host) order.push_back(host);
    }
    return order;
}

Hosts::Idle Hosts::forIdle(std::size_t host, Clock::time_point now) {
    if (!cluster()) return Idle::use;
    std::lock_guard lock(mutex_);
    State& own = states_[host];
    if (!own.inService) return Idle::close;
    for (std::size_t earlier = 0; earlier < host; ++earlier) {
        State& state = states_[earlier];
        if (state.inService) return Idle::close;
        if (due(state, now)) {
            // The caller's new connection tries it first; the others wait.
            state.since = now;
            state.claimed = true;
            return Idle::close;
        }
    }
    if (!due(own, now)) return Idle::use;
    own.since = now;
    return Idle::check;
}

void Hosts::inService(std::size_t host, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    states_[host] = {true, now, false};
}

void Hosts::outOfService(std::size_t host, Clock::time_point now) {
    if (!cluster()) return;
    std::lock_guard lock(mutex_);
    states_[host] = {false, now, false};
}

bool Hosts::isInService(std::size_t host) const {
    std::lock_guard lock(mutex_);
    return states_[host].inService;
}

}  // namespace storage
