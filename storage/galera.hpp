#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the pool needs to know of a MariaDB Galera cluster: how to ask a
// server whether it is a node that may take requests, and what the
// cluster's own refusals mean for the statement that met them. A server
// outside a cluster answers the same question and always may.
namespace storage::galera {

// One row: @@wsrep_on, the node's wsrep_local_state_comment (NULL on a
// server without the provider) and @@wsrep_provider_options (the
// provider's settings, the cluster's time-outs among them). It does not
// wait for the node to catch up with the cluster (wsrep_sync_wait), which
// the cluster may hold while it evicts a lost node. A server that does
// not know these variables refuses the statement: it is no cluster node
// either.
inline constexpr std::string_view stateQuery =
    "SET STATEMENT wsrep_sync_wait = 0 FOR"
    " SELECT @@wsrep_on, (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
    " WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'), @@wsrep_provider_options";

// The answer to stateQuery: whether the server takes new requests (a
// server with wsrep off always does, a node only while "Synced"), and the
// state it told, for the failure text.
struct NodeState {
    bool takesRequests = true;
    std::string state;
};
NodeState nodeState(const std::optional<std::string>& wsrepOn, const std::optional<std::string>& stateComment);

// How long the cluster takes to give up a node that went silent, from the
// provider's settings: a node silent for evs.suspect_timeout is suspected,
// and evicted once the others agree; one silent for evs.inactive_timeout is
// evicted whatever the others say. Until then no write commits anywhere
// (each waits until every node in the view has received it), so a write
// held by the failover waits up to `inactive`. The defaults are Galera's.
struct Failover {
    std::chrono::milliseconds suspect{5000};
    std::chrono::milliseconds inactive{15000};
    friend bool operator==(const Failover&, const Failover&) = default;
};
// The two time-outs of a wsrep_provider_options text ("a = 1; evs.suspect_timeout
// = PT5S; ..."); one that is missing or unreadable keeps its default.
Failover failover(std::string_view providerOptions);
// An ISO 8601 duration as Galera writes them ("PT5S", "PT1M30S", "PT0.5S",
// "P1D"); none when `text` is not one.
std::optional<std::chrono::milliseconds> isoDuration(std::string_view text);

// What a failed statement's error code says about running it again.
enum class AfterError {
    fail,       // nothing the cluster did: the failure stands
    again,      // refused by certification (or a deadlock): the server rolled
                // the whole transaction back, so it may run again as it was
    elsewhere,  // the node is not ready or not in the primary component: it
                // ran nothing, and another server should take the request
};
AfterError afterError(unsigned code);

// How many times one operation is run again after `again` or `elsewhere`
// before its failure stands.
inline constexpr unsigned retryLimit = 4;

// The pause before the retry number `retry` (1, 2, ...) after a
// certification failure: a few milliseconds, growing and spread at random,
// so that two writers of one row do not meet again at once.
std::chrono::milliseconds pauseBeforeRetry(unsigned retry);

}  // namespace storage::galera
