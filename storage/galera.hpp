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

// One row: @@wsrep_on and the node's wsrep_local_state_comment (NULL on a
// server without the provider). A server that does not know @@wsrep_on
// refuses the statement: it is no cluster node either.
inline constexpr std::string_view stateQuery =
    "SELECT @@wsrep_on, (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
    " WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT')";

// The answer to stateQuery: whether the server takes new requests (a
// server with wsrep off always does, a node only while "Synced"), and the
// state it told, for the failure text.
struct NodeState {
    bool takesRequests = true;
    std::string state;
};
NodeState nodeState(const std::optional<std::string>& wsrepOn, const std::optional<std::string>& stateComment);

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
