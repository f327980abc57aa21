// The completion search is an ejection chain: an owed lesson goes into the
// period where it displaces the fewest lessons (and adds the fewest free
// periods), the lessons it displaces become owed in its place, and so on.
// A displaced lesson may not return to the period it left for a few steps
// (a tabu), which keeps the chain from undoing itself; now and then a period
// is taken at random, which carries it out of a dead end. While the week
// has more free periods than the greedy one, now and then a lesson beside
// one is taken out to be placed again: first the lessons at the ends of a
// group's day with a free period inside, which a large college would
// otherwise take long to find at random. The best week seen (fewest lessons
// owed, then fewest free periods; never more free periods in the groups'
// days, nor more weight of them in all, than the greedy week had) is the
// answer.

#include "schedule/completion.hpp"

#include "schedule/random.hpp"
#include "schedule/rules.hpp"
#include "schedule/week_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <random>

namespace schedule {
namespace {

using Clock = std::chrono::steady_clock;

// A displaced lesson keeps out of the period it left for this many steps,
// plus a random few.
constexpr std::uint64_t TABU_STEPS = 7;
// What a step weighs: a displaced lesson, a free period added to a
// group's day and one added to a teacher's day. A free period in a group's
// day weighs more than a displaced lesson, so that the chain prefers to go on
// over leaving one.
constexpr long DISPLACED_WEIGHT = 4;
constexpr long GROUP_GAP_WEIGHT = 8;
constexpr long TEACHER_GAP_WEIGHT = 1;
// While the week has more free periods than the greedy one, one step in
// this many takes out a lesson beside a free period to be placed again.
constexpr std::uint64_t REPAIR_STEP = 3;
constexpr int REPAIR_TRIES = 64;
// One step in this many takes a period at random among those allowed.
constexpr std::uint64_t RANDOM_STEP = 25;
// The search takes at most this many steps for each millisecond of its
// budget, so that a seed and a budget give the same week on any machine
// that is fast enough to take them in time (a step takes a few
// microseconds); the clock stops it on one that is not.
constexpr std::uint64_t STEPS_PER_MS = 50;
constexpr std::size_t MAX_DISPLACED = 8;

// One period an owed lesson could take, and what taking it costs.
struct Option {
    int day = 0;
    int period = 0;
    std::array<int, 2> rooms{NOBODY, NOBODY};
    std::array<int, MAX_DISPLACED> displaced{};
    std::size_t count = 0;
    long score = 0;

    bool displaces(int item) const { return std::find(displaced.begin(), displaced.begin() + static_cast<long>(count), item) != displaced.begin() + static_cast<long>(count); }
    // Adds the item holding a cell (none: nothing); false when it may not move.
    bool displace(const WeekGrid& grid, int item) {
        if (item == NOBODY || displaces(item)) return true;
        if (!grid.item(item).movable || count == MAX_DISPLACED) return false;
        displaced[count++] = item;
        return true;
    }
};

struct Place {
    int day = NOBODY;
    int period = 0;
    std::array<int, 2> rooms{NOBODY, NOBODY};
};

class Search {
public:
    Search(WeekGrid& grid, std::uint64_t seed, Clock::time_point deadline, std::uint64_t steps, SearchWatch* watch)
        : grid_(grid), engine_(seed), deadline_(deadline), steps_(steps), watch_(watch),
          tabuSlot_(grid.items().size(), NOBODY), tabuUntil_(grid.items().size(), 0) {
        for (std::size_t i = 0; i < grid.items().size(); ++i) {
            if (!grid.items()[i].placed()) owed_.push_back(static_cast<int>(i));
        }
        owedAtStart_ = bestOwed_ = owed_.size();
        startCost_ = bestCost_ = grid.softCost();
        startGroupCost_ = grid.groupCost();
        report();
    }

    // Runs until nothing is owed, the deadline or the last step, and leaves
    // the best week in the grid; false when it found none better than the
    // greedy one.
    bool run() {
        bool improved = false;
        for (step_ = 1; step_ <= steps_; ++step_) {
            if (owed_.empty()) {
                if (settled()) break;
                if (!unsettle()) break;
            } else if (!settled() && draw(REPAIR_STEP) == 0) {
                unsettle();
            }
            if (step_ % 32 == 0 && (Clock::now() >= deadline_ || cancelled())) break;
            const std::size_t pick = draw(owed_.size());
            const int item = owed_[pick];
            bool onlyTabu = false;
            const std::optional<Option> option = choose(item, onlyTabu);
            if (!option) {
                // A lesson that no period could ever take leaves the search.
                if (!onlyTabu) dropOwed(pick, true);
                continue;
            }
            apply(item, pick, *option);
            const std::size_t owedNow = owed_.size() + dropped_;
            const long cost = grid_.softCost();
            if (settled() && (owedNow < bestOwed_ || (owedNow == bestOwed_ && cost < bestCost_))) {
                bestOwed_ = owedNow;
                bestCost_ = cost;
                snapshot();
                improved = true;
                report();
            }
        }
        // A week that owes as much as the greedy one is not worth a change.
        if (!improved || bestOwed_ >= owedAtStart_) return false;
        restore();
        return true;
    }

private:
    bool cancelled() const { return watch_ != nullptr && watch_->cancel.load(std::memory_order_relaxed); }

    // Lessons of the best week so far, for a watcher.
    void report() const {
        if (watch_ == nullptr) return;
        watch_->lessons.store(grid_.items().size(), std::memory_order_relaxed);
        watch_->placed.store(grid_.items().size() - bestOwed_, std::memory_order_relaxed);
    }

    // Whether the week's free periods are no worse than the greedy week's:
    // none more inside the groups' days, and no more weight in all.
    bool settled() const { return grid_.softCost() <= startCost_ && grid_.groupCost() <= startGroupCost_; }

    std::size_t draw(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }

    void dropOwed(std::size_t pick, bool forGood) {
        owed_[pick] = owed_.back();
        owed_.pop_back();
        if (forGood) ++dropped_;
    }

    // Whether the lesson's group or teacher has a free period inside the day.
    bool besideGap(const LessonItem& item) const {
        const auto day = static_cast<std::size_t>(item.day);
        if (grid_.groupGaps(item.group, grid_.groupDay(item.group, day, 0), grid_.groupDay(item.group, day, 1)) > 0) {
            return true;
        }
        for (const int t : item.teacher) {
            if (t != NOBODY && gapsIn(grid_.teacherDay(t, day)) > 0) return true;
        }
        return false;
    }

    // A movable lesson at either end of a group's day that has a free period
    // inside: taking it out shortens the day around the free period.
    int endOfGapDay() {
        const std::vector<int>& days = grid_.groupGapDays();
        if (days.empty()) return NOBODY;
        const int key = days[draw(days.size())];
        const int group = key / static_cast<int>(TEACHING_DAYS);
        const auto day = static_cast<std::size_t>(key % static_cast<int>(TEACHING_DAYS));
        const std::size_t h = grid_.split(group) ? draw(2) : 0;
        const DayMask mask = grid_.groupDay(group, day, h);
        if (gapsIn(mask) == 0) return NOBODY;  // the other half's day has the free period
        const auto period = static_cast<std::size_t>(draw(2) == 0 ? std::countr_zero(mask) : 15 - std::countl_zero(mask));
        const int item = grid_.groupAt(group, day, period, h);
        return item != NOBODY && grid_.item(item).movable ? item : NOBODY;
    }

    // With more free periods than the greedy week had, a lesson is taken
    // out, to be placed again where it adds fewest: one at the end of a
    // group's day with a free period while the groups have more of them,
    // else one of a day with a free period, or failing that any lesson.
    bool unsettle() {
        const std::size_t count = grid_.items().size();
        int item = NOBODY;
        for (int tries = 0; tries < REPAIR_TRIES && item == NOBODY && grid_.groupCost() > startGroupCost_; ++tries) {
            item = endOfGapDay();
        }
        for (int tries = 0; tries < REPAIR_TRIES && item == NOBODY; ++tries) {
            const auto i = static_cast<int>(draw(count));
            const LessonItem& lesson = grid_.item(i);
            if (lesson.placed() && lesson.movable && besideGap(lesson)) item = i;
        }
        for (int tries = 0; tries < REPAIR_TRIES && item == NOBODY; ++tries) {
            const auto i = static_cast<int>(draw(count));
            if (grid_.item(i).placed() && grid_.item(i).movable) item = i;
        }
        if (item == NOBODY) return false;
        forbidReturn(item);
        grid_.remove(item);
        owed_.push_back(item);
        return true;
    }

    void forbidReturn(int item) {
        const LessonItem& lesson = grid_.item(item);
        tabuSlot_[static_cast<std::size_t>(item)] = lesson.day * static_cast<int>(NUM_TABLES) + lesson.period;
        tabuUntil_[static_cast<std::size_t>(item)] = step_ + TABU_STEPS + draw(TABU_STEPS);
    }

    // The cheapest period for `item` (ties broken at random), or now and then
    // a random one; none when no period is open to it. `onlyTabu` tells that
    // the only periods open to it are those it may not return to yet.
    std::optional<Option> choose(int item, bool& onlyTabu) {
        std::optional<Option> best;
        std::size_t ties = 0;
        std::vector<Option> all;
        const bool randomStep = draw(RANDOM_STEP) == 0;
        for (int day = 0; day < static_cast<int>(TEACHING_DAYS); ++day) {
            for (int period = 0; period < static_cast<int>(NUM_TABLES); ++period) {
                Option option;
                if (!evaluate(item, day, period, option)) continue;
                const auto& tabu = tabuSlot_[static_cast<std::size_t>(item)];
                if (tabu == day * static_cast<int>(NUM_TABLES) + period && tabuUntil_[static_cast<std::size_t>(item)] > step_) {
                    onlyTabu = true;
                    continue;
                }
                if (randomStep) {
                    all.push_back(option);
                } else if (!best || option.score < best->score) {
                    best = option;
                    ties = 1;
                } else if (option.score == best->score && draw(++ties) == 0) {
                    best = option;
                }
            }
        }
        if (randomStep && !all.empty()) return all[draw(all.size())];
        if (best) onlyTabu = false;
        return best;
    }

    // Whether `item` may take the period, and if so at what cost.
    bool evaluate(int index, int day, int period, Option& option) const {
        const LessonItem& item = grid_.item(index);
        const auto d = static_cast<std::size_t>(day);
        const auto p = static_cast<std::size_t>(period);
        if (day < item.firstDay || !grid_.holds(d, p)) return false;
        for (const int t : item.teacher) {
            if (t != NOBODY && isUnavailableAt(t, d, p)) return false;
        }
        option.day = day;
        option.period = period;
        for (std::size_t h = 0; h < 2; ++h) {
            if (item.hasHalf(h) && !option.displace(grid_, grid_.groupAt(item.group, d, p, h))) return false;
        }
        for (const int t : item.teacher) {
            if (t != NOBODY && !option.displace(grid_, grid_.teacherAt(t, d, p))) return false;
        }
        if (!keepDailyLimit(item, d, option)) return false;
        if (!chooseRooms(item, d, p, option)) return false;
        option.score = DISPLACED_WEIGHT * static_cast<long>(option.count) + addedGaps(item, d, p, option);
        return true;
    }

    bool isUnavailableAt(int t, std::size_t day, std::size_t period) const {
        return grid_.teacher(t).unavailable[static_cast<std::size_t>(teachingDay(day))][period];
    }

    // The group's day as it would be without the displaced lessons.
    DayMask groupDayWithout(const LessonItem& item, std::size_t day, std::size_t h, const Option& option) const {
        DayMask mask = grid_.groupDay(item.group, day, h);
        for (std::size_t i = 0; i < option.count; ++i) {
            const LessonItem& other = grid_.item(option.displaced[i]);
            if (other.group == item.group && static_cast<std::size_t>(other.day) == day && other.hasHalf(h)) {
                mask = static_cast<DayMask>(mask & ~(1U << other.period));
            }
        }
        return mask;
    }

    // A half at its daily limit gives up one of its other lessons that day:
    // the last one, or else the first.
    bool keepDailyLimit(const LessonItem& item, std::size_t day, Option& option) const {
        for (std::size_t h = 0; h < 2; ++h) {
            if (!item.hasHalf(h)) continue;
            const DayMask mask = groupDayWithout(item, day, h, option);
            if (!grid_.dailyLimitReached(static_cast<std::uint64_t>(std::popcount(mask)))) continue;
            const auto last = static_cast<std::size_t>(15 - std::countl_zero(mask));
            const auto first = static_cast<std::size_t>(std::countr_zero(mask));
            if (!option.displace(grid_, grid_.groupAt(item.group, day, last, h)) &&
                !option.displace(grid_, grid_.groupAt(item.group, day, first, h))) {
                return false;
            }
        }
        return true;
    }

    // A suitable room of the teacher for each place the lesson needs: a free
    // one where there is one, else one whose lesson moves out.
    bool chooseRooms(const LessonItem& item, std::size_t day, std::size_t period, Option& option) const {
        for (std::size_t k = 0; k < (item.twoRooms ? 2U : 1U); ++k) {
            const int owner = k == 1 && item.teacher[1] != NOBODY ? item.teacher[1] : item.teacher[0];
            int taken = NOBODY;
            for (const auto& [room, isComputer] : grid_.teacher(owner).rooms) {
                if (!roomSuits(item.needsComputer, isComputer) || (k == 1 && room == option.rooms[0])) continue;
                const int holder = grid_.roomAt(room, day, period);
                if (holder == NOBODY || option.displaces(holder)) {
                    option.rooms[k] = room;
                    taken = NOBODY;
                    break;
                }
                if (taken == NOBODY && grid_.item(holder).movable) {
                    taken = room;
                }
            }
            if (option.rooms[k] != NOBODY) continue;
            if (taken == NOBODY || !option.displace(grid_, grid_.roomAt(taken, day, period))) return false;
            option.rooms[k] = taken;
        }
        return true;
    }

    // The weight of the free periods the lesson adds to its group's and its
    // teachers' day.
    long addedGaps(const LessonItem& item, std::size_t day, std::size_t period, const Option& option) const {
        const auto bit = static_cast<DayMask>(1U << period);
        const DayMask a = grid_.groupDay(item.group, day, 0);
        const DayMask b = grid_.groupDay(item.group, day, 1);
        const DayMask newA = item.hasHalf(0) ? static_cast<DayMask>(groupDayWithout(item, day, 0, option) | bit) : a;
        const DayMask newB = item.hasHalf(1) ? static_cast<DayMask>(groupDayWithout(item, day, 1, option) | bit) : b;
        long added = GROUP_GAP_WEIGHT * (grid_.groupGaps(item.group, newA, newB) - grid_.groupGaps(item.group, a, b));
        for (const int t : item.teacher) {
            if (t == NOBODY) continue;
            const DayMask mask = grid_.teacherDay(t, day);
            added += TEACHER_GAP_WEIGHT * (gapsIn(static_cast<DayMask>(mask | bit)) - gapsIn(mask));
        }
        return added;
    }

    void apply(int item, std::size_t pick, const Option& option) {
        dropOwed(pick, false);
        for (std::size_t i = 0; i < option.count; ++i) {
            const int displaced = option.displaced[i];
            forbidReturn(displaced);
            grid_.remove(displaced);
            owed_.push_back(displaced);
        }
        grid_.place(item, option.day, option.period, option.rooms);
    }

    void snapshot() {
        best_.resize(grid_.items().size());
        for (std::size_t i = 0; i < best_.size(); ++i) {
            const LessonItem& item = grid_.items()[i];
            best_[i] = item.placed() ? Place{item.day, item.period, item.room} : Place{};
        }
    }

    void restore() {
        for (std::size_t i = 0; i < best_.size(); ++i) grid_.remove(static_cast<int>(i));
        for (std::size_t i = 0; i < best_.size(); ++i) {
            if (best_[i].day != NOBODY) grid_.place(static_cast<int>(i), best_[i].day, best_[i].period, best_[i].rooms);
        }
    }

    WeekGrid& grid_;
    std::mt19937_64 engine_;
    Clock::time_point deadline_;
    std::uint64_t steps_;
    SearchWatch* watch_;
    std::vector<int> owed_;
    std::size_t dropped_ = 0;
    std::vector<int> tabuSlot_;
    std::vector<std::uint64_t> tabuUntil_;
    std::uint64_t step_ = 0;
    std::size_t owedAtStart_ = 0;
    std::size_t bestOwed_ = 0;
    long startCost_ = 0;
    long startGroupCost_ = 0;
    long bestCost_ = 0;
    std::vector<Place> best_;
};

// Lessons in the week as the list of unplaced lessons counts them: per half
// of a split group, once for any other group.
std::size_t placedCount(const WeekGrid& grid) {
    std::size_t count = 0;
    for (const LessonItem& item : grid.items()) {
        if (item.placed()) count += grid.split(item.group) ? static_cast<std::size_t>(std::popcount(item.halves)) : 1U;
    }
    return count;
}

}  // namespace

namespace {

Completion search(std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                  RandomSource& random, Clock::time_point start, Clock::time_point deadline, std::uint64_t steps,
                  const WeekShape& shape, SearchWatch* watch) {
    Completion done;
    WeekGrid grid(week, before, teachers, shape);
    if (grid.owedAtStart() > 0) {
        const std::size_t placedBefore = placedCount(grid);
        Search search(grid, random.upTo(UINT64_MAX), deadline, steps, watch);
        if (search.run()) {
            grid.writeTo(week);
            done.Placed = placedCount(grid) - placedBefore;
        }
    }
    done.Searched_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return done;
}

}  // namespace

Completion completeWeek(std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                        RandomSource& random, std::chrono::milliseconds budget, const WeekShape& shape,
                        SearchWatch* watch) {
    if (budget <= std::chrono::milliseconds::zero()) return {};
    const Clock::time_point start = Clock::now();
    return search(week, before, teachers, random, start, start + budget,
                  STEPS_PER_MS * static_cast<std::uint64_t>(budget.count()), shape, watch);
}

Completion completeWeekInSteps(std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                               RandomSource& random, std::uint64_t steps, const WeekShape& shape,
                               SearchWatch* watch) {
    if (steps == 0) return {};
    return search(week, before, teachers, random, Clock::now(), Clock::time_point::max(), steps, shape, watch);
}

}  // namespace schedule
