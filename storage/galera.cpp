#include "storage/galera.hpp"

#include <mysqld_error.h>

#include <random>

namespace storage::galera {

NodeState nodeState(const std::optional<std::string>& wsrepOn, const std::optional<std::string>& stateComment) {
    if (!wsrepOn || *wsrepOn == "0" || *wsrepOn == "OFF") return {};
    const std::string state = stateComment.value_or("");
    return {state == "Synced", state.empty() ? "unknown" : state};
}

AfterError afterError(unsigned code) {
    switch (code) {
        // Galera reports a certification failure as a deadlock; InnoDB's own
        // deadlock also rolls back the whole transaction.
        case ER_LOCK_DEADLOCK: return AfterError::again;
        // "WSREP has not yet prepared node for application use".
        case ER_UNKNOWN_COM_ERROR: return AfterError::elsewhere;
        default: return AfterError::fail;
    }
}

std::chrono::milliseconds pauseBeforeRetry(unsigned retry) {
    thread_local std::minstd_rand spread{std::random_device{}()};
    const unsigned most = 4U << (retry > 4 ? 4 : retry);  // 8, 16, 32, 64 ms
    return std::chrono::milliseconds(1 + spread() % most);
}

}  // namespace storage::galera
