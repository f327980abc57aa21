/*
 * Turns what a Galera node reports into decisions: whether it may take requests, what a failed
 * statement's code means for running it again, how long to pause first, and which time-outs the
 * cluster works with. The functions share no state; only the random generator outlives a call, one
 * per thread. Provider settings pass through failover, which splits them into pairs and hands each
 * value to isoDuration, and a value that cannot be read leaves the default in place.
 */
#include "storage/galera.hpp"

#include <mysqld_error.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

namespace storage::galera {

NodeState nodeState(const std::optional<std::string>& wsrepOn, const std::optional<std::string>& stateComment) {
    // An absent wsrep_on counts as off; the default NodeState then takes requests and has an empty
    // state text.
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
    // Adding 1 keeps the pause above zero: the first retry waits 1 to 8 ms, the fourth and later
    // ones 1 to 64 ms.
    return std::chrono::milliseconds(1 + spread() % most);
}

}  // namespace storage::galera

namespace storage::galera {

std::optional<std::chrono::milliseconds> isoDuration(std::string_view text) {
    if (text.empty() || text.front() != 'P') return std::nullopt;
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    std::size_t at = 1;
    while (at < text.size()) {
        if (text[at] == 'T') {
            if (inTime) return std::nullopt;
            inTime = true;
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
        // A letter needs a number before it and a number needs a letter after it, so "PTS" and
        // "PT5" are both refused.
        if (at == begin || at == text.size()) return std::nullopt;
        double number = 0;
        try {
            std::size_t used = 0;
            number = std::stod(std::string(text.substr(begin, at - begin)), &used);
            // The scan lets several dots through, but stod stops at the second: "1.2.3" uses 3 of
            // 5 characters and is refused.
            if (used != at - begin) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Zero stands for a letter not allowed at this place. M before the T would mean months,
        // which have no fixed length.
        double unit = 0;
        switch (text[at]) {
            case 'D': unit = inTime ? 0 : 86400; break;
            case 'H': unit = inTime ? 3600 : 0; break;
            case 'M': unit = inTime ? 60 : 0; break;
            case 'S': unit = inTime ? 1 : 0; break;
            default: break;
        }
        if (unit == 0) return std::nullopt;
        seconds += number * unit;
        any = true;
        ++at;
    }
    if (!any) return std::nullopt;
    // Adding 0.5 rounds to the nearest millisecond: "PT1M30S" sums to 60 + 30 seconds and gives
    // 90000.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

Failover failover(std::string_view providerOptions) {
    Failover result;
    // "name = value" pairs separated by semicolons, with spaces around.
    const auto trimmed = [](std::string_view text) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text;
    };
    while (!providerOptions.empty()) {
        const std::size_t end = std::min(providerOptions.find(';'), providerOptions.size());
        const std::string_view pair = providerOptions.substr(0, end);
        // The last pair may lack its semicolon; both limits to the size keep the cut inside the
        // text and let the loop end.
        providerOptions.remove_prefix(std::min(end + 1, providerOptions.size()));
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = trimmed(pair.substr(0, equals));
        const auto value = isoDuration(trimmed(pair.substr(equals + 1)));
        if (!value) continue;
        if (name == "evs.suspect_timeout") result.suspect = *value;
        if (name == "evs.inactive_timeout") result.inactive = *value;
    }
    return result;
}

}  // namespace storage::galera
