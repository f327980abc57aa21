#pragma once

// The rules of a timetable, one named predicate each. Lesson placement
// (placement.cpp) keeps them while it builds a day; the checker
// (checker.hpp) holds a stored or generated week, or one proposed change of
// it, to the very same functions. A rule that only the checker applies
// says why the generator needs no test of it.

#include "schedule/generator.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace schedule {

constexpr std::size_t halfIndex(SubgroupType half) { return static_cast<std::size_t>(half); }

// --- Who is free (hard rules) -----------------------------------------------

// A half (A or B) of a period is taken when its subject entry is not empty;
// a period index past the table counts as not taken.
inline bool halfTaken(const Schedule& table, std::size_t period, SubgroupType half) {
    return period < NUM_TABLES && !table.Table[period].Subject[halfIndex(half)].empty();
}

inline bool anyHalfTaken(const Schedule& table, std::size_t period) {
    return halfTaken(table, period, SubgroupType::A) || halfTaken(table, period, SubgroupType::B);
}

// A whole-group lesson needs both halves free: it cannot join a period of
// which one half is taken (Generator::cellIsReserved covers the rest).
inline bool wholeGroupMeetsHalf(SubgroupType subgroup, const Schedule& table, std::size_t period) {
    return subgroup == SubgroupType::ALL && anyHalfTaken(table, period);
}

// The group, or the half, cannot take a lesson at `period`.
inline bool groupIsBusy(SubgroupType subgroup, const Schedule& table, std::size_t period) {
    return Generator::cellIsReserved(subgroup, table, period) || wholeGroupMeetsHalf(subgroup, table, period);
}

// A teacher's or room's row says busy at `period`; past the table nobody is.
inline bool isBusy(const BusyRow& row, std::size_t period) { return period < NUM_TABLES && row[period]; }

// The teacher has marked the period of that day as one they cannot teach.
inline bool isUnavailable(const Teacher& teacher, DayType day, std::size_t period) {
    return period < NUM_TABLES && teacher.Unavailable[static_cast<std::size_t>(day)][period];
}

// --- Which room (hard rules) ------------------------------------------------

// Practice of a computer subject is held in a computer room; theory may be
// held in any room.
constexpr bool needsComputerRoom(bool computerSubject, bool practice) { return computerSubject && practice; }

constexpr bool roomSuits(bool needsComputer, bool roomIsComputer) { return !needsComputer || roomIsComputer; }

// The generator splits a group of more than MAX_COUNT_WITHOUT_SUBGROUPS
// students into two halves for practice.
constexpr bool isSplit(std::uint64_t students) { return students > MAX_COUNT_WITHOUT_SUBGROUPS; }

// Students of a half (the larger half of an odd group) or of the whole group.
constexpr std::uint64_t studentsIn(std::uint64_t students, SubgroupType subgroup) {
    return subgroup == SubgroupType::ALL ? students : (students + 1) / 2;
}

// A room holds the students when it has a seat for each. A room whose seats
// are not recorded (0) is taken to hold any group. The generator's input
// files carry no seats, so only the checker applies this rule.
constexpr bool roomHasSeats(std::uint64_t seats, std::uint64_t students) { return seats == 0 || seats >= students; }

// --- When (hard rules) -----------------------------------------------------

// The periods a day may hold: Wednesday and Saturday keep periods 4 and 5
// free, the other days end before period 7 (lesson placement's day rule).
constexpr bool dayHoldsPeriod(DayType day, std::size_t period) {
    if (period >= NUM_TABLES) return false;
    if (day == DayType::WEDNESDAY || day == DayType::SATURDAY) return period != 4 && period != 5;
    return period < 7;
}

// Monday to Saturday, the teaching days 0 to 5 (DayType 1 to 6).
inline constexpr std::size_t TEACHING_DAYS = 6;

constexpr DayType teachingDay(std::size_t day) { return static_cast<DayType>(day + 1); }

// The shape of a teaching week: which periods of each teaching day may hold
// a lesson (bit p of `periods[d]` for period p of day d, 0 Monday), so a day
// without bits has no lessons, and how many lessons a group, or each half of
// it, takes a day at most. The fixed shape is the day rule above with the
// daily limit MAX_COUNT_LESSONS_IN_DAY; a college may set its own.
struct WeekShape {
    std::array<std::uint16_t, TEACHING_DAYS> periods{};
    std::uint64_t dailyLimit = MAX_COUNT_LESSONS_IN_DAY;

    static constexpr WeekShape fixed() {
        WeekShape shape;
        for (std::size_t d = 0; d < TEACHING_DAYS; ++d) {
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                if (dayHoldsPeriod(teachingDay(d), p)) shape.periods[d] = static_cast<std::uint16_t>(shape.periods[d] | (1U << p));
            }
        }
        return shape;
    }

    // Period `period` of teaching day `day` (0 Monday) may hold a lesson.
    constexpr bool holds(std::size_t day, std::size_t period) const {
        return day < TEACHING_DAYS && period < NUM_TABLES && ((periods[day] >> period) & 1U) != 0;
    }
    // The same by DayType: Sunday holds nothing.
    constexpr bool holds(DayType day, std::size_t period) const {
        return day != DayType::SUNDAY && holds(static_cast<std::size_t>(day) - 1, period);
    }
    // Another lesson may not follow `lessonsSoFar` lessons of a half on a day.
    constexpr bool dailyLimitReached(std::uint64_t lessonsSoFar) const { return lessonsSoFar >= dailyLimit; }

    // The same shape without the periods from `count` on (those the bell
    // schedule has no row for).
    constexpr WeekShape firstPeriods(std::size_t count) const {
        WeekShape shape = *this;
        const unsigned keep = count >= NUM_TABLES ? 0x7FFU : (1U << count) - 1U;
        for (auto& day : shape.periods) day = static_cast<std::uint16_t>(day & keep);
        return shape;
    }

    friend constexpr bool operator==(const WeekShape&, const WeekShape&) = default;
};

// --- How a day looks (soft rules) -------------------------------------------

// Another lesson may follow `lessonsSoFar` lessons of a half on one day
// only below MAX_COUNT_LESSONS_IN_DAY.
constexpr bool dailyLimitReached(std::uint64_t lessonsSoFar) { return lessonsSoFar >= MAX_COUNT_LESSONS_IN_DAY; }

// A lesson at `period` leaves a free period before it: the period just
// before is free although an earlier one is taken. `taken(i)` tells
// whether period i is taken (for a half of a group, or for a teacher).
template <class Taken>
bool leavesGapBefore(std::size_t period, Taken&& taken) {
    if (period <= 1 || taken(period - 1)) return false;
    for (std::size_t i = 0; i < period - 1; ++i) {
        if (taken(i)) return true;
    }
    return false;
}

// The room is one of the teacher's own. The generator picks rooms only
// from that list, so only the checker applies this rule.
inline bool isOwnRoom(const Teacher& teacher, std::string_view room) {
    if (!teacher.Cabinets) return false;
    for (const Cabinet& own : *teacher.Cabinets) {
        if (own.Name == room) return true;
    }
    return false;
}

}  // namespace schedule
