#pragma once

// The completion search: after the greedy pass of generateWeek, places the
// lessons that the week still owes by moving lessons already placed where
// that makes room. Every hard rule of rules.hpp holds in the completed week
// (who is free, which room, a teacher's unavailable periods, the periods a
// day holds, the daily limit). The completed week has no more free periods
// inside the groups' days than the greedy one, and no more weight of free
// periods in all (one inside a group's day weighs two, inside a teacher's
// day one).

#include "schedule/generator.hpp"
#include "schedule/rules.hpp"

#include <boost/describe/class.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace schedule {

class RandomSource;

inline constexpr std::chrono::milliseconds DEFAULT_COMPLETION_BUDGET{2000};

// What the search did: the lessons it added to the week, and for how long
// it searched.
struct Completion {
    std::uint64_t Placed = 0;
    std::uint64_t Searched_ms = 0;
};
BOOST_DESCRIBE_STRUCT(Completion, (), (Placed, Searched_ms))

// What a caller on another thread may follow of a running search, and how
// it stops one. The search writes `placed` and `lessons` (the lessons of the
// best week it has found so far, and of the whole week, counted as the
// search moves them: a lesson both halves of a group take together counts
// once) when it starts and whenever it finds a better week,
// and reads `cancel` as often as it reads the clock: a cancelled search
// ends as one whose budget has run out.
struct SearchWatch {
    std::atomic<std::uint64_t> placed{0};
    std::atomic<std::uint64_t> lessons{0};
    std::atomic<bool> cancel{false};
};

// Completes `week` (the lists of generateWeek from MONDAY, built from
// `before`, the groups as they were before the week, and `teachers`) in
// place. The search draws one seed from `random` and is otherwise
// deterministic: it takes a number of steps in proportion to `budget`, so
// the same week, groups, draw and budget give the same completed week
// unless the clock stops the search first (on a machine too slow or too
// busy to take the steps in time). It stops as soon as nothing is left and
// at the latest when `budget` has passed; a budget of 0 leaves the week as
// it is and draws nothing. When it cannot place anything, the week is left
// byte for byte as it was. Only the periods `shape` holds take a lesson it
// places, and no half goes past the shape's daily limit. A `watch`, when
// given, is kept up to date as described at SearchWatch.
Completion completeWeek(std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                        RandomSource& random, std::chrono::milliseconds budget = DEFAULT_COMPLETION_BUDGET,
                        const WeekShape& shape = WeekShape::fixed(), SearchWatch* watch = nullptr);

// The same, bounded by `steps` steps of the search and by no clock: the
// very same week on any machine, for tests and benchmarks.
Completion completeWeekInSteps(std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                               RandomSource& random, std::uint64_t steps,
                               const WeekShape& shape = WeekShape::fixed(), SearchWatch* watch = nullptr);

}  // namespace schedule
