// The completion search's picture of a week: lessons as items, and for
// each group half, teacher and room the item that holds each period.

#include "schedule/week_grid.hpp"

#include "schedule/rules.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <tuple>

namespace schedule {

// Holds a week as a flat list of lesson items that refer to groups, teachers and rooms by index,
// with lookup tables that tell which item sits in each slot. The constructor reads the items from
// the week's tables, adds the lessons still owed as unplaced items, decides which may move and
// where, and has settle build the tables. After that, place and remove change one item at a time
// and keep cells, day masks, the cost of free periods and the list of group days with gaps in step
// through mark and recount. writeTo turns the items back into timetable rows.
int gapsIn(DayMask mask) {
    if (mask == 0) return 0;
    const int first = std::countr_zero(mask);
    // The 15 is the top bit of a 16-bit mask. With periods 0, 3 and 5 taken, first is 0 and last
    // is 5, a span of 6 periods less 3 taken, so 3 gaps.
    const int last = 15 - std::countl_zero(mask);
    return last - first + 1 - std::popcount(mask);
}

namespace {

// How far `a` is above `b`; 0 when it is not.
constexpr std::uint64_t above(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

// The order of steps matters: teachers with a record get their indexes before the week is read,
// addOwed counts the lessons read from the week, and settle comes last because the numbers of
// teachers and rooms that size its tables must be final.
WeekGrid::WeekGrid(const std::vector<DayList>& week, const GroupMap& before, const TeacherMap& teachers,
                   const WeekShape& shape)
    : shape_(shape) {
    for (const auto& [name, group] : before) {
        // Names are taken in map order, which keeps them sorted for the binary search in
        // groupIndex and makes a group's index its position in the map, as addOwed assumes.
        groupNames_.push_back(name);
        split_.push_back(isSplit(group.Quantity));
    }
    std::map<std::string, bool> computerRoom;
    for (const auto& [name, record] : teachers) {
        // The reference is taken after teacherIndex may have grown teachers_, and stays valid in
        // the loop body since roomIndex adds to the room tables alone.
        TeacherEntry& entry = teachers_[static_cast<std::size_t>(teacherIndex(name))];
        entry.unavailable = record.Unavailable;
        if (!record.Cabinets) continue;
        for (const Cabinet& room : *record.Cabinets) {
            entry.rooms.emplace_back(roomIndex(room.Name), room.IsComputer);
            // One teacher's list marking the room as a computer room is enough, whatever the other
            // lists say.
            computerRoom[room.Name] = computerRoom[room.Name] || room.IsComputer;
        }
    }
    // Teachers added from here on are named by a lesson or subject but have no record, so their
    // unavailable periods and rooms are unknown; their indexes start at this number.
    const std::size_t knownTeachers = teachers_.size();

    for (const DayList& list : week) {
        if (!list) continue;
        for (const Schedule& table : *list) {
            // Day indexes start at 0 for Monday, so Sunday has none.
            if (table.Day == DayType::SUNDAY) continue;
            const int group = groupIndex(table.Group);
            if (group == NOBODY) continue;
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                const Row& row = table.Table[p];
                // The bits of halves are 1 for half A, 2 for half B and 3 for the whole group. The
                // second teacher or room is filled in only where a whole-group lesson differs
                // between the halves.
                const auto add = [&](std::uint8_t halves, std::size_t h) {
                    LessonItem& item = items_.emplace_back();
                    item.group = group;
                    item.halves = halves;
                    item.subject = row.Subject[h];
                    item.teacher[0] = teacherIndex(row.Teacher[h]);
                    item.room[0] = roomIndex(row.Cabinet[h]);
                    item.day = static_cast<int>(table.Day) - 1;
                    item.period = static_cast<int>(p);
                    if (halves == 3 && row.Teacher[1] != row.Teacher[0]) item.teacher[1] = teacherIndex(row.Teacher[1]);
                    if (halves == 3 && row.Cabinet[1] != row.Cabinet[0]) item.room[1] = roomIndex(row.Cabinet[1]);
                    item.twoRooms = item.teacher[1] != NOBODY || item.room[1] != NOBODY;
                };
                // The same subject in both halves is read as one whole-group lesson, so it moves
                // as a unit; different subjects become separate half items.
                if (!row.Subject[0].empty() && row.Subject[0] == row.Subject[1]) {
                    add(3, 0);
                    continue;
                }
                for (std::size_t h = 0; h < 2; ++h) {
                    if (!row.Subject[h].empty()) add(static_cast<std::uint8_t>(1U << h), h);
                }
            }
        }
    }
    const std::size_t greedyItems = items_.size();
    addOwed(before);

    // Which lessons need a computer room, may move, and from which day.
    std::map<std::pair<int, std::string>, std::vector<std::size_t>> wholeOf;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        LessonItem& item = items_[i];
        const bool knownTeacher = static_cast<std::size_t>(item.teacher[0]) < knownTeachers &&
                                  (item.teacher[1] == NOBODY || static_cast<std::size_t>(item.teacher[1]) < knownTeachers);
        // Without a teacher record there is nothing to check a new period against, so the lesson
        // keeps its place, or stays unplaced if it is owed.
        if (!knownTeacher) item.movable = false;
        const auto& subjects = before.at(groupNames_[static_cast<std::size_t>(item.group)]).Subjects;
        const auto subject = subjects.find(item.subject);
        if (subject == subjects.end()) {
            item.movable = false;  // a lesson of no subject the group has: left where it is
        } else if (item.halves != 3) {
            // A lesson of a single half counts as practice.
            item.needsComputer = needsComputerRoom(subject->second.IsComputer, true);
        } else if (!split(item.group)) {
            // In a group that is not split, theory and practice look alike, so these lessons are
            // collected and told apart by subject below. Whole-group lessons of a split group are
            // theory and need no computer room.
            wholeOf[{item.group, item.subject}].push_back(i);
        }
    }
    for (const auto& [key, list] : wholeOf) {
        const Subject& subject = before.at(groupNames_[static_cast<std::size_t>(key.first)]).Subjects.at(key.second);
        if (!subject.IsComputer || subject.Theory >= list.size()) continue;  // every one of them theory
        int lastElsewhere = NOBODY;
        for (const std::size_t i : list) {
            LessonItem& item = items_[i];
            if (subject.Theory == 0) {
                item.needsComputer = true;
                continue;
            }
            const bool inComputerRoom =
                item.room[0] != NOBODY && computerRoom[roomNames_[static_cast<std::size_t>(item.room[0])]];
            // With theory and practice mixed, a placed lesson outside a computer room is pinned
            // and stands for theory, while the others are held to computer rooms.
            if (item.placed() && !inComputerRoom) {
                item.movable = false;
                lastElsewhere = std::max(lastElsewhere, item.day);
            }
            item.needsComputer = true;
        }
        // The subject's remaining lessons may start only after the last pinned one: with pinned
        // lessons on days 0 and 2, firstDay becomes 3.
        for (const std::size_t i : list) items_[i].firstDay = lastElsewhere + 1;
    }
    owed_ = items_.size() - greedyItems;
    settle();
}

// The lessons each subject still owes after the week, as unplaced items.
void WeekGrid::addOwed(const GroupMap& before) {
    std::map<std::pair<int, std::string>, std::array<std::uint64_t, 3>> given;  // whole, half A, half B
    for (const LessonItem& item : items_) {
        auto& count = given[{item.group, item.subject}];
        // Maps the halves bits 3, 1 and 2 to the counters for whole group, half A and half B.
        ++count[item.halves == 3 ? 0 : item.halves == 1 ? 1 : 2];
    }
    int group = 0;
    for (const auto& [groupName, record] : before) {
        for (const auto& [name, subject] : record.Subjects) {
            // A subject without lessons in the week gets a fresh entry of three zeros here.
            const auto [whole, a, b] = given[{group, name}];
            const auto owe = [&](std::uint8_t halves, std::uint64_t count, bool twoTeachers) {
                for (; count > 0; --count) {
                    LessonItem& item = items_.emplace_back();
                    item.group = group;
                    item.halves = halves;
                    item.subject = name;
                    item.teacher[0] = teacherIndex(subject.Teacher);
                    item.twoRooms = twoTeachers;
                    if (twoTeachers && subject.Teacher2 != subject.Teacher) item.teacher[1] = teacherIndex(subject.Teacher2);
                }
            };
            if (!split(group)) {
                // A group that is not split keeps its practice count in Practice.A. With SaveWeek
                // 4, Theory 2, Practice.A 1 and one lesson given, 3 are allowed and 2 are owed.
                const std::uint64_t allowed = std::min(subject.SaveWeek, subject.Theory + subject.Practice.A);
                owe(3, above(allowed, whole), false);
                continue;
            }
            const std::uint64_t missingA = above(subject.SaveWeek, whole + a);
            const std::uint64_t missingB = above(subject.SaveWeek, whole + b);
            // A theory lesson serves both halves, so it is owed only while both still lack
            // lessons. With SaveWeek 5, Theory 2, one whole lesson, two of A and one of B, A
            // misses 2 and B misses 3, which leaves 1 theory lesson.
            const std::uint64_t theory = std::min({above(subject.Theory, whole), missingA, missingB});
            // A large group with two teachers sits in two rooms at once.
            owe(3, theory, !subject.Teacher2.empty());
            // The subtraction cannot wrap, as theory is at most missingA and missingB. Continuing
            // the example with 3 practice lessons per half, A owes min(2 - 1, 3 - 2) = 1 and B
            // owes min(3 - 1, 3 - 1) = 2.
            owe(1, std::min(missingA - theory, above(subject.Practice.A, a)), false);
            owe(2, std::min(missingB - theory, above(subject.Practice.B, b)), false);
        }
        // Advances for each group, even one without subjects, to match the indexes of groupNames_.
        ++group;
    }
}

int WeekGrid::groupIndex(const std::string& name) const {
    const auto found = std::lower_bound(groupNames_.begin(), groupNames_.end(), name);
    return found != groupNames_.end() && *found == name ? static_cast<int>(found - groupNames_.begin()) : NOBODY;
}

// Unlike roomIndex, this gives even an empty name an entry and never returns NOBODY, so an item's
// first teacher can be used as an index unchecked.
int WeekGrid::teacherIndex(const std::string& name) {
    const auto [found, added] = teacherByName_.try_emplace(name, static_cast<int>(teachers_.size()));
    if (added) teachers_.push_back({name, {}, {}});
    return found->second;
}

int WeekGrid::roomIndex(const std::string& name) {
    // A lesson without a room holds no room cell, so roomless lessons do not collide with each
    // other.
    if (name.empty()) return NOBODY;
    const auto [found, added] = roomByName_.try_emplace(name, static_cast<int>(roomNames_.size()));
    if (added) roomNames_.push_back(name);
    return found->second;
}

// Rebuilds every table from the items alone. The costs are summed from scratch after the marking,
// which is why mark is called here without recount.
void WeekGrid::settle() {
    groupAt_.assign(groupNames_.size() * WEEK_SLOTS * 2, NOBODY);
    teacherAt_.assign(teachers_.size() * WEEK_SLOTS, NOBODY);
    roomAt_.assign(roomNames_.size() * WEEK_SLOTS, NOBODY);
    groupMask_.assign(groupNames_.size() * TEACHING_DAYS * 2, 0);
    teacherMask_.assign(teachers_.size() * TEACHING_DAYS, 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].placed()) mark(static_cast<int>(i), static_cast<int>(i));
    }
    groupCost_ = 0;
    gapDays_.clear();
    gapDayAt_.assign(groupNames_.size() * TEACHING_DAYS, NOBODY);
    for (std::size_t g = 0; g < groupNames_.size(); ++g) {
        for (std::size_t d = 0; d < TEACHING_DAYS; ++d) {
            // A group's gaps weigh double against a teacher's, here and in recount alike; the two
            // must use the same weight or the running cost drifts.
            groupCost_ += 2L * groupGaps(static_cast<int>(g), groupDay(static_cast<int>(g), d, 0), groupDay(static_cast<int>(g), d, 1));
            noteGapDay(static_cast<int>(g), d);
        }
    }
    cost_ = groupCost_;
    for (std::size_t t = 0; t < teachers_.size(); ++t) {
        for (std::size_t d = 0; d < TEACHING_DAYS; ++d) cost_ += gapsIn(teacherDay(static_cast<int>(t), d));
    }
}

// Enters `value` (the item, or NOBODY) in every cell the item holds, and
// sets or clears its period in the day masks.
void WeekGrid::mark(int index, int value) {
    const LessonItem& item = items_[static_cast<std::size_t>(index)];
    const auto day = static_cast<std::size_t>(item.day);
    const auto period = static_cast<std::size_t>(item.period);
    // Numbers the periods of the week day by day; the same slot number is used in the group,
    // teacher and room tables.
    const std::size_t slot = day * NUM_TABLES + period;
    const auto bit = static_cast<DayMask>(1U << period);
    const auto apply = [&](DayMask& mask) { mask = value == NOBODY ? static_cast<DayMask>(mask & ~bit) : static_cast<DayMask>(mask | bit); };
    const auto g = static_cast<std::size_t>(item.group);
    for (std::size_t h = 0; h < 2; ++h) {
        if (!item.hasHalf(h)) continue;
        // Cells are overwritten without a look at who held them, so the slot must be free for the
        // item's halves, teachers and rooms beforehand.
        groupAt_[(g * WEEK_SLOTS + slot) * 2 + h] = value;
        apply(groupMask_[(g * TEACHING_DAYS + day) * 2 + h]);
    }
    for (const int t : item.teacher) {
        if (t == NOBODY) continue;
        teacherAt_[static_cast<std::size_t>(t) * WEEK_SLOTS + slot] = value;
        apply(teacherMask_[static_cast<std::size_t>(t) * TEACHING_DAYS + day]);
    }
    for (const int r : item.room) {
        // Rooms have no day mask because their free periods cost nothing.
        if (r != NOBODY) roomAt_[static_cast<std::size_t>(r) * WEEK_SLOTS + slot] = value;
    }
}

// Called with -1 before a change and +1 after it, so the totals move by the difference. A teacher
// whose lesson fills a single gap goes from 1 to 0, which lowers cost_ by 1.
void WeekGrid::recount(int group, std::size_t day, int t1, int t2, long sign) {
    const long groupCost = 2L * groupGaps(group, groupDay(group, day, 0), groupDay(group, day, 1));
    long cost = groupCost;
    if (t1 != NOBODY) cost += gapsIn(teacherDay(t1, day));
    // The same teacher in both places is counted once.
    if (t2 != NOBODY && t2 != t1) cost += gapsIn(teacherDay(t2, day));
    groupCost_ += sign * groupCost;
    cost_ += sign * cost;
    // The list is updated only after the change, when the masks show the new state.
    if (sign > 0) noteGapDay(group, day);
}

// Keeps the list of group days with a free period inside true for one day.
void WeekGrid::noteGapDay(int group, std::size_t day) {
    const std::size_t key = static_cast<std::size_t>(group) * TEACHING_DAYS + day;
    const bool gap = groupGaps(group, groupDay(group, day, 0), groupDay(group, day, 1)) > 0;
    int& at = gapDayAt_[key];
    if (gap && at == NOBODY) {
        at = static_cast<int>(gapDays_.size());
        gapDays_.push_back(static_cast<int>(key));
    } else if (!gap && at != NOBODY) {
        // Removal fills the hole with the last entry, so the list keeps no order: dropping 9 from
        // 7, 9, 4 leaves 7, 4. Clearing at must come last, since the removed key may itself be the
        // last entry.
        const int last = gapDays_.back();
        gapDays_[static_cast<std::size_t>(at)] = last;
        gapDayAt_[static_cast<std::size_t>(last)] = at;
        gapDays_.pop_back();
        at = NOBODY;
    }
}

// The item must be unplaced: its old cells are not cleared here, so a move is remove followed by
// place.
void WeekGrid::place(int index, int day, int period, std::array<int, 2> rooms) {
    LessonItem& item = items_[static_cast<std::size_t>(index)];
    const auto d = static_cast<std::size_t>(day);
    recount(item.group, d, item.teacher[0], item.teacher[1], -1);
    item.day = day;
    item.period = period;
    item.room = rooms;
    mark(index, index);
    recount(item.group, d, item.teacher[0], item.teacher[1], +1);
}

void WeekGrid::remove(int index) {
    LessonItem& item = items_[static_cast<std::size_t>(index)];
    if (!item.placed()) return;
    const auto d = static_cast<std::size_t>(item.day);
    recount(item.group, d, item.teacher[0], item.teacher[1], -1);
    mark(index, NOBODY);
    recount(item.group, d, item.teacher[0], item.teacher[1], +1);
    // The day is cleared last because mark and recount need it to find the cells and the day.
    // Period and rooms keep their old values.
    item.day = NOBODY;
}

void WeekGrid::writeTo(std::vector<DayList>& week) const {
    std::map<std::pair<std::size_t, std::string>, Schedule*> tables;
    for (DayList& list : week) {
        if (!list) continue;
        for (Schedule& table : *list) {
            if (table.Day == DayType::SUNDAY || groupIndex(table.Group) == NOBODY) continue;
            // Emptied first so that a moved lesson does not also remain in its old period. Sunday
            // tables and those of unknown groups were never read into items and are left as they
            // are.
            table.Table = {};
            tables[{static_cast<std::size_t>(table.Day) - 1, table.Group}] = &table;
        }
    }
    const auto nameOf = [](const std::vector<std::string>& names, int i) {
        return i == NOBODY ? std::string() : names[static_cast<std::size_t>(i)];
    };
    for (const LessonItem& item : items_) {
        if (!item.placed()) continue;
        const auto found = tables.find({static_cast<std::size_t>(item.day), groupNames_[static_cast<std::size_t>(item.group)]});
        // A lesson on a day for which the week has no table of its group is not written.
        if (found == tables.end()) continue;
        Row& row = found->second->Table[static_cast<std::size_t>(item.period)];
        const std::string teacher = teachers_[static_cast<std::size_t>(item.teacher[0])].name;
        const std::string room = nameOf(roomNames_, item.room[0]);
        for (std::size_t h = 0; h < 2; ++h) {
            if (!item.hasHalf(h)) continue;
            row.Subject[h] = item.subject;
            row.Teacher[h] = teacher;
            row.Cabinet[h] = room;
        }
        // A whole-group lesson given in two places: half B with the second
        // teacher, in the second room.
        if (item.halves == 3 && item.teacher[1] != NOBODY) row.Teacher[1] = teachers_[static_cast<std::size_t>(item.teacher[1])].name;
        // Overrides the first room that the loop above wrote to both halves; without a second
        // room, half B shares the first.
        if (item.halves == 3 && item.room[1] != NOBODY) row.Cabinet[1] = nameOf(roomNames_, item.room[1]);
    }
}

}  // namespace schedule
