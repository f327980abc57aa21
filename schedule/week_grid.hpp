#pragma once

// The week as the completion search sees it: every lesson of a generated
// week, and every lesson it still owes, as an item with its place (or none),
// and who is busy in each period by index, so that a move is a few array
// writes. Built from the week's lists, written back into them.

#include "schedule/generator.hpp"
#include "schedule/rules.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace schedule {

inline constexpr std::size_t WEEK_SLOTS = TEACHING_DAYS * NUM_TABLES;
inline constexpr int NOBODY = -1;

// The periods taken in one day, bit i for period i.
using DayMask = std::uint16_t;

// Free periods between the first and the last taken one.
int gapsIn(DayMask mask);

// One lesson: a whole-group lesson (both halves) or one half's.
struct LessonItem {
    int group = NOBODY;
    std::uint8_t halves = 3;  // bit 0 half A, bit 1 half B
    std::string subject;
    // The teacher of the lesson (of half A, for a whole-group lesson given
    // by two) and the second teacher, who takes half B in a room of their own.
    std::array<int, 2> teacher{NOBODY, NOBODY};
    // A whole-group lesson given in two rooms at once (by two teachers, or
    // by one): half B sits in room[1].
    bool twoRooms = false;
    bool needsComputer = false;
    // A lesson that must stay where it is (see WeekGrid's constructor).
    bool movable = true;
    // The first day (0 Monday) it may be held on.
    int firstDay = 0;
    int day = NOBODY;  // NOBODY: not placed
    int period = 0;
    std::array<int, 2> room{NOBODY, NOBODY};

    bool placed() const { return day != NOBODY; }
    bool hasHalf(std::size_t h) const { return (halves >> h) & 1U; }
};

struct TeacherEntry {
    std::string name;
    std::vector<std::pair<int, bool>> rooms;  // own rooms: index, has computers
    WeekRows unavailable{};
};

class WeekGrid {
public:
    // The lessons of `week` (the lists of generateWeek from MONDAY) and
    // those its groups still owe: per subject of `before` (the groups before
    // the week), the weekly lessons the week did not give, as far as the
    // subject has theory and practice left; whole-group theory first, then
    // practice (per half in a split group). A lesson whose teacher is not
    // among `teachers` cannot move. A whole-group lesson of a computer
    // subject is practice once the subject's theory ran out on an earlier
    // day, so where the week may hold both kinds of it, each such lesson
    // that moves or is added goes into a computer room on a day after the
    // last one holding it elsewhere, and those held elsewhere stay. Only
    // the periods `shape` holds may take a lesson, and a half takes at most
    // its daily limit.
    WeekGrid(const std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
             const WeekShape& shape = WeekShape::fixed());

    const std::vector<LessonItem>& items() const { return items_; }
    const LessonItem& item(int i) const { return items_[static_cast<std::size_t>(i)]; }
    const TeacherEntry& teacher(int t) const { return teachers_[static_cast<std::size_t>(t)]; }
    const std::string& groupName(int group) const { return groupNames_[static_cast<std::size_t>(group)]; }
    std::size_t owedAtStart() const { return owed_; }
    // Whether `period` of `day` may take a lesson: the week's shape holds it.
    bool holds(std::size_t day, std::size_t period) const { return shape_.holds(day, period); }
    // Whether a half with `lessonsSoFar` lessons on a day may take no more.
    bool dailyLimitReached(std::uint64_t lessonsSoFar) const { return shape_.dailyLimitReached(lessonsSoFar); }

    int groupAt(int group, std::size_t day, std::size_t period, std::size_t half) const {
        return groupAt_[((static_cast<std::size_t>(group) * WEEK_SLOTS) + day * NUM_TABLES + period) * 2 + half];
    }
    int teacherAt(int t, std::size_t day, std::size_t period) const {
        return teacherAt_[static_cast<std::size_t>(t) * WEEK_SLOTS + day * NUM_TABLES + period];
    }
    int roomAt(int room, std::size_t day, std::size_t period) const {
        return roomAt_[static_cast<std::size_t>(room) * WEEK_SLOTS + day * NUM_TABLES + period];
    }
    DayMask groupDay(int group, std::size_t day, std::size_t half) const {
        return groupMask_[(static_cast<std::size_t>(group) * TEACHING_DAYS + day) * 2 + half];
    }
    DayMask teacherDay(int t, std::size_t day) const {
        return teacherMask_[static_cast<std::size_t>(t) * TEACHING_DAYS + day];
    }
    // Whether the group's halves are counted apart (a split group).
    bool split(int group) const { return split_[static_cast<std::size_t>(group)]; }

    void place(int item, int day, int period, std::array<int, 2> rooms);
    void remove(int item);

    // The soft cost of the week: free periods inside a group's (each half's)
    // day count two, inside a teacher's day one.
    long softCost() const { return cost_; }
    // The part of it that the groups' free periods make.
    long groupCost() const { return groupCost_; }
    // The group days (group * TEACHING_DAYS + day) that have a free period
    // inside, in no particular order.
    const std::vector<int>& groupGapDays() const { return gapDays_; }

    // Gaps of the group's counted halves on `day` if its masks were `a`, `b`.
    int groupGaps(int group, DayMask a, DayMask b) const {
        return split(group) ? gapsIn(a) + gapsIn(b) : gapsIn(a);
    }

    // Writes every item's place into `week`, whose lists it was built from:
    // each group's table of Monday to Saturday is rewritten.
    void writeTo(std::vector<DayList>& week) const;

private:
    int groupIndex(const std::string& name) const;
    int teacherIndex(const std::string& name);
    int roomIndex(const std::string& name);
    void addOwed(const GroupMap& before);
    void settle();
    void mark(int item, int value);
    void recount(int group, std::size_t day, int t1, int t2, long sign);
    void noteGapDay(int group, std::size_t day);

    std::vector<LessonItem> items_;
    std::vector<std::string> groupNames_;
    std::vector<bool> split_;
    std::vector<TeacherEntry> teachers_;
    std::unordered_map<std::string, int> teacherByName_;
    std::vector<std::string> roomNames_;
    std::unordered_map<std::string, int> roomByName_;
    std::vector<int> groupAt_;
    std::vector<int> teacherAt_;
    std::vector<int> roomAt_;
    std::vector<DayMask> groupMask_;
    std::vector<DayMask> teacherMask_;
    std::size_t owed_ = 0;
    WeekShape shape_;
    long cost_ = 0;
    long groupCost_ = 0;
    std::vector<int> gapDays_;
    std::vector<int> gapDayAt_;  // per group day: its place in gapDays_, or NOBODY
};

}  // namespace schedule
