// The reasons of the unplaced list, from the finished week: each lesson it
// still owes is tried at every period of Monday to Saturday, and what each
// day answers is put into words.

#include "schedule/blockers.hpp"

#include "schedule/rules.hpp"
#include "schedule/week_grid.hpp"

#include <bit>
#include <cctype>
#include <set>
#include <string>

namespace schedule {
namespace {

// The verdict of one day. The last three mean that the group has free periods but none is usable:
// a teacher stands in the way at each, a room is missing at each, or some fail for one reason and
// some for the other.
enum class DayState { full, noFreePeriod, open, teacher, room, teacherOrRoom };

// What one day answers for one lesson.
struct DayAnswer {
    DayState state = DayState::noFreePeriod;
    int lessons = 0;              // of the fullest half, for a full day
    // Teacher numbers, kept as a set so that one who blocks several periods is named once and
    // equal days compare equal.
    std::set<int> teachers;       // the teachers in the way
    bool busy = false;            // one of them teaches then
    bool unavailable = false;     // one of them cannot teach then

    // Days are told together only when the whole answer matches, because phrase words the sentence
    // for all of them from a single answer.
    bool sameAs(const DayAnswer& other) const {
        return state == other.state && lessons == other.lessons && teachers == other.teachers && busy == other.busy &&
               unavailable == other.unavailable;
    }
};

std::string dayName(std::size_t day) {
    std::string name(weekdayName(teachingDay(day)));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // The name must not be empty.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// "Monday-Friday", "Monday, Wednesday", "Tuesday-Thursday, Saturday".
std::string daysText(const std::vector<std::size_t>& days) {
    std::string text;
    for (std::size_t i = 0; i < days.size();) {
        // Needs `days` in ascending order. Each round takes the longest run of consecutive days
        // from i to j: for 1, 2, 3, 5 the first run ends at j = 2 and becomes a range, the next
        // holds day 5 alone. A run of two is listed day by day.
        std::size_t j = i;
        while (j + 1 < days.size() && days[j + 1] == days[j] + 1) ++j;
        const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
        if (j - i >= 2) {
            add(dayName(days[i]) + "-" + dayName(days[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) add(dayName(days[k]));
        }
        i = j + 1;
    }
    return text;
}

// Whether the k-th room of the lesson can be found at all, whatever the time. The second room is
// looked for among the second teacher's rooms, or among the first teacher's when there is no
// second.
bool hasSuitableRoom(const WeekGrid& grid, const LessonItem& item, std::size_t k) {
    const int owner = k == 1 && item.teacher[1] != NOBODY ? item.teacher[1] : item.teacher[0];
    for (const auto& [room, isComputer] : grid.teacher(owner).rooms) {
        if (roomSuits(item.needsComputer, isComputer)) return true;
    }
    return false;
}

bool freeRoomAt(const WeekGrid& grid, const LessonItem& item, std::size_t day, std::size_t period) {
    // The room already taken for the first half of the search; a lesson in two rooms must not
    // count the same room twice.
    int first = NOBODY;
    for (std::size_t k = 0; k < (item.twoRooms ? 2U : 1U); ++k) {
        const int owner = k == 1 && item.teacher[1] != NOBODY ? item.teacher[1] : item.teacher[0];
        bool found = false;
        for (const auto& [room, isComputer] : grid.teacher(owner).rooms) {
            if (!roomSuits(item.needsComputer, isComputer) || room == first) continue;
            if (grid.roomAt(room, day, period) == NOBODY) {
                first = room;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Judges one day in two stages: first the daily limit, which settles the matter alone, then each
// period, where the group is asked first, the teachers second and the rooms last.
DayAnswer askDay(const WeekGrid& grid, const LessonItem& item, std::size_t day) {
    DayAnswer answer;
    for (std::size_t h = 0; h < 2; ++h) {
        if (!item.hasHalf(h)) continue;
        // The group's day comes as a bit mask of periods for one half, so the number of set bits
        // is its number of lessons.
        const int lessons = std::popcount(grid.groupDay(item.group, day, h));
        if (grid.dailyLimitReached(static_cast<std::uint64_t>(lessons))) {
            answer.state = DayState::full;
            // One half at the limit is enough to close the day to a whole-group lesson; the larger
            // count of the two is kept for the sentence.
            answer.lessons = std::max(answer.lessons, lessons);
        }
    }
    if (answer.state == DayState::full) return answer;
    std::size_t free = 0;
    std::size_t byTeacher = 0;
    std::size_t byRoom = 0;
    std::size_t open = 0;
    for (std::size_t p = 0; p < NUM_TABLES; ++p) {
        // Days before the lesson's first allowed day have all their periods skipped, so they end
        // with free at 0 and answer noFreePeriod.
        if (static_cast<int>(day) < item.firstDay || !grid.holds(day, p)) continue;
        bool groupFree = true;
        // A whole-group lesson needs both halves free, a half lesson only its own.
        for (std::size_t h = 0; h < 2; ++h) groupFree = groupFree && !(item.hasHalf(h) && grid.groupAt(item.group, day, p, h) != NOBODY);
        if (!groupFree) continue;
        ++free;
        bool teacherInTheWay = false;
        // The loop goes on after the first teacher found in the way, so that the answer names both
        // when both are. The busy and unavailable flags are joined over the whole day and over
        // both teachers, not kept for each.
        for (const int t : item.teacher) {
            if (t == NOBODY) continue;
            const bool unavailable = grid.teacher(t).unavailable[static_cast<std::size_t>(teachingDay(day))][p];
            const bool busy = grid.teacherAt(t, day, p) != NOBODY;
            if (!unavailable && !busy) continue;
            teacherInTheWay = true;
            answer.teachers.insert(t);
            answer.busy = answer.busy || busy;
            answer.unavailable = answer.unavailable || unavailable;
        }
        if (teacherInTheWay) {
            // Each free period lands in exactly one counter, so free equals byTeacher + byRoom +
            // open. Rooms are asked only when no teacher is in the way.
            ++byTeacher;
        } else if (!freeRoomAt(grid, item, day, p)) {
            ++byRoom;
        } else {
            ++open;
        }
    }
    // One open period outweighs all blocked ones. With 3 free periods, 2 blocked by a teacher and
    // 1 by a room, the answer is teacherOrRoom; with all 3 blocked by a teacher it is teacher.
    if (free == 0) {
        answer.state = DayState::noFreePeriod;
    } else if (open > 0) {
        answer.state = DayState::open;
    } else if (byRoom == 0) {
        answer.state = DayState::teacher;
    } else {
        answer.state = byTeacher == 0 ? DayState::room : DayState::teacherOrRoom;
    }
    return answer;
}

std::string teachersText(const WeekGrid& grid, const std::set<int>& teachers) {
    std::string text = teachers.size() > 1 ? "teachers " : "teacher ";
    bool first = true;
    for (const int t : teachers) {
        text += (first ? "" : " and ") + grid.teacher(t).name;
        first = false;
    }
    return text;
}

std::string phrase(const WeekGrid& grid, const std::string& group, const DayAnswer& answer,
                   const std::vector<std::size_t>& days) {
    const std::string when = daysText(days);
    const bool many = days.size() > 1;
    // Has a meaning only for the two states that name teachers; the other cases do not use it.
    const std::string how = answer.busy && answer.unavailable ? "busy or unavailable" : answer.busy ? "busy" : "unavailable";
    switch (answer.state) {
        case DayState::full:
            return when + (many ? " are full (" : " is full (") + std::to_string(answer.lessons) +
                   (many ? " lessons each)" : " lessons)");
        case DayState::noFreePeriod: return when + (many ? " have" : " has") + " no free period of " + group;
        case DayState::open:
            return "on " + when + " a free period of " + group +
                   " is open, but a lesson there would leave a free period inside a day";
        case DayState::teacher:
            return "every free period of " + group + " on " + when + " has " + teachersText(grid, answer.teachers) + " " + how;
        case DayState::room:
            return "on " + when + " no room of the needed kind is free in any free period of " + group;
        case DayState::teacherOrRoom:
            return "on " + when + " each free period of " + group + " has " + teachersText(grid, answer.teachers) + " " +
                   how + " or no room of the needed kind free";
    }
    // Reached only by a value outside the enum.
    return when;
}

// Fills the reason and blocker of one entry. A lesson whose teacher has no suitable room is
// settled at once, since no day could help; otherwise the six days are asked, worded, and then
// weighed for the short reason.
void explain(Unplaced& entry, const WeekGrid& grid, const LessonItem& item) {
    const std::string group = entry.Half.empty() ? entry.Group : entry.Group + " (half " + entry.Half + ")";
    for (std::size_t k = 0; k < (item.twoRooms ? 2U : 1U); ++k) {
        if (hasSuitableRoom(grid, item, k)) continue;
        const int owner = k == 1 && item.teacher[1] != NOBODY ? item.teacher[1] : item.teacher[0];
        // A teacher without any room is told apart from one whose rooms are
        // of another kind: the planner fixes the first on the teacher's card.
        if (grid.teacher(owner).rooms.empty()) {
            entry.Reason = "the teacher has no room";
            entry.Blocker = "teacher " + grid.teacher(owner).name + " has no room of their own";
        } else {
            entry.Reason = "no free room of the needed kind";
            entry.Blocker = "teacher " + grid.teacher(owner).name + " has no room of the needed kind";
        }
        entry.BlockerKind = "teacher";
        entry.BlockerName = grid.teacher(owner).name;
        return;
    }
    std::vector<DayAnswer> answers;
    for (std::size_t day = 0; day < TEACHING_DAYS; ++day) answers.push_back(askDay(grid, item, day));

    // Days that answer alike are told together, in the order of the first.
    std::vector<bool> told(TEACHING_DAYS, false);
    std::string text;
    for (std::size_t day = 0; day < TEACHING_DAYS; ++day) {
        if (told[day]) continue;
        std::vector<std::size_t> alike;
        // Starting at `day` is enough, as earlier days are already told; it also gives phrase its
        // days in ascending order.
        for (std::size_t other = day; other < TEACHING_DAYS; ++other) {
            if (!told[other] && answers[other].sameAs(answers[day])) {
                alike.push_back(other);
                told[other] = true;
            }
        }
        text += (text.empty() ? "" : "; ") + phrase(grid, group, answers[day], alike);
    }
    entry.Blocker = text;

    std::size_t full = 0;
    std::size_t open = 0;
    std::size_t teacherDays = 0;
    std::size_t roomDays = 0;
    // Stays true only while no teacher-blocked day has a busy teacher; one busy day turns the
    // reason into "fully booked".
    bool onlyUnavailable = true;
    std::set<int> teachers;
    for (const DayAnswer& answer : answers) {
        full += answer.state == DayState::full;
        open += answer.state == DayState::open;
        if (answer.state == DayState::teacher || answer.state == DayState::teacherOrRoom) {
            ++teacherDays;
            onlyUnavailable = onlyUnavailable && !answer.busy;
            teachers.insert(answer.teachers.begin(), answer.teachers.end());
        }
        roomDays += answer.state == DayState::room;
    }
    // An open period decides first. The second part covers a week of full days and days without a
    // free period, such as 5 full and 1 without.
    if (open > 0 || (teacherDays == 0 && roomDays == 0 && full < TEACHING_DAYS)) {
        entry.Reason = "no period fits the day's layout";
    } else if (full == TEACHING_DAYS) {
        // Comes after the open test, though a week of six full days cannot have an open one.
        entry.Reason = "the daily limit";
    } else if (teacherDays >= roomDays) {
        // A tie goes to the teacher: 3 full days, 2 blocked by a teacher and 1 by rooms give a
        // teacher reason. At least one teacher day exists here, so `teachers` is not empty and its
        // first element can be read; with several, the lowest number is named.
        entry.Reason = onlyUnavailable ? "the teacher is unavailable then" : "the teacher is fully booked";
        entry.BlockerKind = "teacher";
        entry.BlockerName = grid.teacher(*teachers.begin()).name;
        return;
    } else {
        entry.Reason = "no free room of the needed kind";
    }
    // Shared by the layout, daily limit and room reasons, which are seen in the group's week.
    entry.BlockerKind = "group";
    entry.BlockerName = entry.Group;
}

}  // namespace

void explainUnplaced(std::vector<Unplaced>& unplaced, const std::vector<DayList>& week, const GroupMap& before,
                     const TeacherMap& teachers, const WeekShape& shape) {
    // Built once from the finished week and only read afterwards, so the answer for one entry does
    // not depend on the others.
    const WeekGrid grid(week, before, teachers, shape);
    for (Unplaced& entry : unplaced) {
        if (entry.Reason == "no lessons left to place" || entry.Reason == OUTSIDE_THE_GRID) continue;
        // An entry for the whole group has an empty Half and is matched through half 0, which its
        // lesson also covers.
        const std::size_t half = entry.Half == "B" ? 1 : 0;
        for (const LessonItem& item : grid.items()) {
            // The first owed lesson with the same group, subject and half stands for the entry.
            // When none matches, the entry keeps what it had.
            if (item.placed() || !item.hasHalf(half) || item.subject != entry.Subject ||
                grid.groupName(item.group) != entry.Group) {
                continue;
            }
            explain(entry, grid, item);
            break;
        }
    }
}

}  // namespace schedule
