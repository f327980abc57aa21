#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "storage/dsn.hpp"

namespace storage {

// The servers a data source names and which of them take requests: the
// pool asks it where a new connection goes and whether a pooled one may
// serve. The servers are preferred in the order listed: every connection
// goes to the first one in service, and goes back to it when it returns,
// so each service instance may name its own node first.
//
// A server is taken out of service when a connection to it fails, when it
// answers that it is not ready, or when its state is not "Synced"; it is
// tried again once `recheck` has passed. The state of a server in service
// is confirmed on a pooled connection at least every `recheck`. With a
// single server none of this applies: it is always the one used.
//
// A server that has left a statement unanswered for `stuckAfter` may be
// busy (a write held while the cluster decides about a lost node) or hung
// (a frozen process, a cut network: no answer and no reset). One of the
// callers that wait for it checks which, by opening a new connection: a
// hung server does not greet it. While that check is under way the server
// is suspect: new connections go to the others first, and its pooled
// connections are closed when another server serves.
class Hosts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds recheck{2};
    static constexpr std::chrono::milliseconds stuckAfter{500};
    // `addresses` in order of preference; none (a unix socket) counts as one.
    explicit Hosts(std::vector<Address> addresses);

    std::size_t size() const { return addresses_.size(); }
    bool cluster() const { return addresses_.size() > 1; }
    const Address& address(std::size_t host) const { return addresses_[host]; }

    // The servers a new connection tries, in order: each in service or due
    // to be tried again (such a one is claimed, so that one caller tries it
    // and the others go on for `recheck`). When none is, every server in
    // order, as a last resort.
    std::vector<std::size_t> connectOrder(Clock::time_point now);

    enum class Idle {
        use,
        check,  // its state is due to be confirmed first (claimed for this caller)
        close,    // out of service, or suspect while another serves
        replace,  // a server listed earlier is in service or due: a new connection takes its room
    };
    // What to do with a pooled connection to `host`.
    Idle forIdle(std::size_t host, Clock::time_point now);

    // A connection reached `host` and found it taking requests.
    void inService(std::size_t host, Clock::time_point now);
    // A connection to `host` failed, or it is not ready or not synced.
    void outOfService(std::size_t host, Clock::time_point now);
    bool isInService(std::size_t host) const;

    // A caller has waited for an answer from `host` since `since`: true
    // when it is to check the server now (claimed: the others go on
    // waiting). Nobody checks before `stuckAfter` of waiting, nor while a
    // check is under way, nor within `stuckAfter` of the last check that
    // found the server answering.
    bool claimCheck(std::size_t host, Clock::time_point since, Clock::time_point now);
    // The claimed check is over: `answers` tells whether the server greeted.
    void checked(std::size_t host, bool answers, Clock::time_point now);
    bool suspect(std::size_t host) const;

private:
    struct State {
        bool inService = true;
        Clock::time_point since{};  // last confirmed, marked out, or claimed
        bool claimed = false;       // out of service, to be tried by the next new connection
        bool checking = false;      // suspect: a check of whether it answers is under way
        Clock::time_point answeredCheck{};  // when a check last found it answering
    };
    // Under the mutex: whether a server other than `host` is in service and
    // not suspect.
    bool anotherServes(std::size_t host) const;
    bool due(const State& state, Clock::time_point now) const { return now - state.since >= recheck; }

    std::vector<Address> addresses_;
    mutable std::mutex mutex_;
    std::vector<State> states_;
};

}  // namespace storage
