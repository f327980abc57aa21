#include "storage/together.hpp"

#include <algorithm>
#include <exception>

namespace storage::detail {

Turn takeTurn(Line& line, InLine& me, waiting::Waiter& waiter, std::chrono::milliseconds unbounded) {
    if (!line.busy) {
        line.busy = true;
        return Turn::lead;
    }
    line.waiting.push_back(&me);
    // A fiber ended while it waits (its loop destroyed) leaves the line, so
    // that no read is handed to it.
    struct Leave {
        Line& line;
        InLine& me;
        int exceptions = std::uncaught_exceptions();
        ~Leave() {
            if (std::uncaught_exceptions() == exceptions) return;
            if (auto found = std::find(line.waiting.begin(), line.waiting.end(), &me); found != line.waiting.end())
                line.waiting.erase(found);
        }
    } leave{line, me};
    while (!me.done && !me.leads) {
        me.pause = waiter.pause();
        const waiting::Clock::time_point deadline = waiter.deadline();
        const std::chrono::milliseconds timeout =
            deadline == waiting::Clock::time_point::max()
                ? unbounded
                : std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - waiting::Clock::now()),
                           std::chrono::milliseconds(1));
        if (me.pause->wait(timeout) || me.done || me.leads) continue;
        // Past its time while still in line, it leaves and reads alone. Once
        // taken into a read it waits for that read, which ends by its
        // leader's deadline, no later than its own.
        if (auto found = std::find(line.waiting.begin(), line.waiting.end(), &me); found != line.waiting.end()) {
            line.waiting.erase(found);
            return Turn::alone;
        }
    }
    if (me.done) return Turn::done;
    // A read handed over past its own deadline would fail those it reads
    // for: the next of them leads instead, and it reads alone (which fails
    // at once).
    if (!me.others.empty() && waiter.deadline() <= waiting::Clock::now()) {
        InLine* next = me.others.front();
        next->others.assign(me.others.begin() + 1, me.others.end());
        me.others.clear();
        next->leads = true;
        if (next->pause) next->pause->wake();
        return Turn::alone;
    }
    return Turn::lead;
}

void passOn(Line& line, InLine& me) {
    for (InLine* other : me.others) {
        other->done = true;
        if (other->pause) other->pause->wake();
    }
    if (line.waiting.empty()) {
        line.busy = false;
        return;
    }
    const auto taken = static_cast<std::ptrdiff_t>(std::min(line.waiting.size(), mostTogether));
    InLine* next = line.waiting.front();
    next->others.assign(line.waiting.begin() + 1, line.waiting.begin() + taken);
    line.waiting.erase(line.waiting.begin(), line.waiting.begin() + taken);
    next->leads = true;
    if (next->pause) next->pause->wake();
}

}  // namespace storage::detail
