// The checker: each day and parity of a week is rebuilt in the generator's
// own shapes (a day table per group, a busy row per teacher and room) and
// every rule is asked through the predicates of rules.hpp.

#include "schedule/checker.hpp"

#include "schedule/rules.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <utility>

namespace schedule {
namespace {

std::string_view parityName(Parity parity) { return parity == Parity::even ? "even weeks" : "odd weeks"; }

std::string when(DayType day, Parity parity) {
    std::string text = "on ";
    text += weekdayName(day);
    text += ", ";
    text += parityName(parity);
    return text;
}

std::string when(DayType day, std::size_t period, Parity parity) {
    std::string text = "on ";
    text += weekdayName(day);
    text += ", period ";
    text += std::to_string(period);
    text += ", ";
    text += parityName(parity);
    return text;
}

// Returns a pointer into the map, or null for an unknown key, so callers can treat missing facts
// as a case of their own. The transparent comparator std::less<> allows the search by string_view
// without building a string.
template <class Facts>
const Facts* find(const std::map<std::string, Facts, std::less<>>& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

using Lessons = std::vector<const WeekLesson*>;

// Sorted and free of duplicates, because a whole-group lesson stands in both half cells and would
// be listed twice. The fixed order also keeps findings comparable between two checks.
std::vector<std::uint64_t> idsOf(const Lessons& lessons) {
    std::vector<std::uint64_t> ids;
    for (const WeekLesson* lesson : lessons) ids.push_back(lesson->id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Two half entries of one subject of one group at one period are one
// whole-group lesson given in two places.
bool halvesOfOneLesson(const WeekLesson& a, const WeekLesson& b) {
    // Teacher and room are not compared, and the caller sees to it that both lessons share a day,
    // parity and period. Without this exception one teacher entered for both halves would collide
    // with himself.
    return a.group == b.group && a.subject == b.subject && a.half != SubgroupType::ALL &&
           b.half != SubgroupType::ALL && a.half != b.half;
}

// One day of one parity, filled lesson by lesson.
class DayCheck {
public:
    // Keeps a reference to `college` and later pointers to the lessons, so both must outlive this
    // object.
    DayCheck(DayType day, Parity parity, const College& college) : day_(day), parity_(parity), college_(college) {}

    // Tests `lesson` against the lessons entered so far, then enters it.
    void add(const WeekLesson& lesson, std::vector<Finding>& out) {
        const std::size_t p = lesson.period;
        // The tables have NUM_TABLES slots, so a lesson beyond them is neither tested nor entered
        // and gives no finding.
        if (p >= NUM_TABLES) return;
        // Creates the group's day on its first lesson, so dayPoints later walks exactly the groups
        // that have one.
        GroupDay& group = groups_[lesson.group];
        // Null both for a lesson without a teacher and for a teacher the college does not know;
        // the rules on unavailability and own rooms are then skipped, while the busy test works on
        // the key alone.
        const Teacher* teacher = lesson.teacher.empty() ? nullptr : find(college_.teachers, lesson.teacher);

        if (groupIsBusy(lesson.half, group.table, p)) {
            Lessons occupants;
            // Only the halves the new lesson takes are looked at: a lesson of half A meets an
            // earlier one of A or of the whole group, not one of B.
            for (const SubgroupType h : halvesOf(lesson.half)) {
                if (const WeekLesson* o = group.who[p][halfIndex(h)]) occupants.push_back(o);
            }
            report(out, Rule::groupBusy, lesson, idsOf(occupants),
                   groupName(lesson.group, lesson.half) + " already has a lesson " + when(day_, p, parity_));
        }
        if (!lesson.teacher.empty()) {
            occupied(out, Rule::teacherBusy, teachers_[lesson.teacher], lesson,
                     teacherName(lesson.teacher) + " already teaches ");
        }
        if (!lesson.room.empty()) {
            occupied(out, Rule::roomBusy, rooms_[lesson.room], lesson, roomName(lesson.room) + " is already taken ");
        }
        if (teacher != nullptr && isUnavailable(*teacher, day_, p)) {
            report(out, Rule::teacherUnavailable, lesson, {},
                   teacherName(lesson.teacher) + " is unavailable " + when(day_, p, parity_));
        }
        // Without a shape no period counts as closed.
        if (college_.shape && !college_.shape->holds(day_, p)) {
            report(out, Rule::closedPeriod, lesson, {},
                   groupName(lesson.group, lesson.half) + " has a lesson " + when(day_, p, parity_) +
                       ", a period the week does not hold");
        }
        if (!lesson.room.empty()) roomRules(lesson, teacher, out);
        // Entering comes last, so a lesson is not tested against itself. It is entered even when a
        // rule failed, so that later lessons are tested against it too.
        enter(lesson, group);
    }

    // The points of the whole day: lesson counts and free periods.
    void dayPoints(std::vector<Finding>& out) const {
        for (const auto& [key, group] : groups_) {
            // Gives a test of one half's periods for the rules that count or look for gaps. The
            // inner lambda copies h, since the parameter is gone by the time it runs, and refers
            // to the group, which stays in the map.
            const auto takenBy = [&](SubgroupType h) { return [&, h](std::size_t i) { return halfTaken(group.table, i, h); }; };
            bool sameHalves = true;
            for (std::size_t i = 0; i < NUM_TABLES; ++i) {
                // Compares only which periods are taken, not the lessons in them: different half
                // lessons of A and B at the same periods count as equal as well.
                sameHalves = sameHalves && takenBy(SubgroupType::A)(i) == takenBy(SubgroupType::B)(i);
            }
            // A day of whole-group lessons only is told of once, for the group.
            const std::vector<SubgroupType> halves =
                sameHalves ? std::vector{SubgroupType::A} : std::vector{SubgroupType::A, SubgroupType::B};
            for (const SubgroupType h : halves) {
                std::uint64_t lessons = 0;
                for (std::size_t i = 0; i < NUM_TABLES; ++i) {
                    if (takenBy(h)(i)) ++lessons;
                }
                // Exactly the limit is allowed. With a limit of 3, a fourth lesson gives one
                // finding for the day, however many more follow.
                if (lessons > college_.dailyLimit()) {
                    point(out, Rule::dailyLimit,
                          groupName(key, sameHalves ? SubgroupType::ALL : h) + " has " + std::to_string(lessons) +
                              " lessons " + when(day_, parity_) + ", more than " +
                              std::to_string(college_.dailyLimit()));
                }
            }
            // A run of free periods that both halves have is the group's.
            const std::vector<Run> inA = gapRuns(takenBy(SubgroupType::A));
            // Runs are compared as whole pairs. If A has the run 2 to 3 and B has it too, the
            // group is told of once; if B has only 2 to 2, each half gets its own finding.
            const std::vector<Run> inB = gapRuns(takenBy(SubgroupType::B));
            const auto has = [](const std::vector<Run>& runs, const Run& run) {
                return std::find(runs.begin(), runs.end(), run) != runs.end();
            };
            for (const Run& run : inA) {
                gap(out, Rule::groupGap, groupName(key, has(inB, run) ? SubgroupType::ALL : SubgroupType::A), run);
            }
            for (const Run& run : inB) {
                // Runs that A shares were already told of for the whole group in the loop above.
                if (!has(inA, run)) gap(out, Rule::groupGap, groupName(key, SubgroupType::B), run);
            }
        }
        for (const auto& [key, busy] : teachers_) {
            for (const Run& run : gapRuns([&](std::size_t i) { return isBusy(busy.row, i); })) {
                gap(out, Rule::teacherGap, teacherName(key), run);
            }
        }
    }

private:
    // The day of one group in two forms: the table that the predicates of rules.hpp read, and
    // beside it the lesson behind each half of each period, from which findings take their ids.
    // Both are written together in enter.
    struct GroupDay {
        Schedule table;
        std::array<std::array<const WeekLesson*, 2>, NUM_TABLES> who{};
    };
    // The day of one teacher or room. Each period holds a list rather than one lesson, because two
    // halves of one lesson, or lessons that already collide, may share it.
    struct Occupancy {
        BusyRow row{};
        std::array<Lessons, NUM_TABLES> who;
    };

    // Whole-group lessons are handled as both halves throughout, so the loops over halves need no
    // case of their own for them.
    static std::vector<SubgroupType> halvesOf(SubgroupType subgroup) {
        if (subgroup == SubgroupType::ALL) return {SubgroupType::A, SubgroupType::B};
        return {subgroup};
    }

    // What remains after leaving out the other half of the same lesson; an empty result means that
    // the shared teacher or room is allowed.
    static Lessons colliding(const Lessons& occupants, const WeekLesson& lesson) {
        Lessons others;
        for (const WeekLesson* o : occupants) {
            if (!halvesOfOneLesson(*o, lesson)) others.push_back(o);
        }
        return others;
    }

    // A teacher or room busy at the lesson's period with another lesson.
    void occupied(std::vector<Finding>& out, Rule rule, const Occupancy& busy, const WeekLesson& lesson,
                  const std::string& what) const {
        const std::size_t p = lesson.period;
        // The period is below NUM_TABLES here, since add has already turned away others.
        if (!isBusy(busy.row, p)) return;
        if (const Lessons others = colliding(busy.who[p], lesson); !others.empty()) {
            report(out, rule, lesson, idsOf(others), what + when(day_, p, parity_));
        }
    }

    void roomRules(const WeekLesson& lesson, const Teacher* teacher, std::vector<Finding>& out) const {
        const RoomFacts* room = find(college_.rooms, lesson.room);
        const bool needsComputer = needsComputerRoom(lesson.computerSubject, lesson.practice);
        // A room the college does not know counts as one without computers, so a lesson that needs
        // them is reported there.
        if (!roomSuits(needsComputer, room != nullptr && room->isComputer)) {
            report(out, Rule::computerRoom, lesson, {},
                   "practice of a computer subject needs a computer room, and " + roomName(lesson.room) +
                       " has no computers");
        }
        // Seats are compared only for a known group, as the number of students comes from its
        // facts. For a half lesson studentsIn is given the half.
        if (const GroupFacts* group = find(college_.groups, lesson.group)) {
            const std::uint64_t students = studentsIn(group->students, lesson.half);
            // An unknown room gets 0, the same figure generatorCollege gives its rooms;
            // roomHasSeats decides what 0 means.
            const std::uint64_t seats = room == nullptr ? 0 : room->seats;
            if (!roomHasSeats(seats, students)) {
                report(out, Rule::roomSeats, lesson, {},
                       roomName(lesson.room) + " has " + std::to_string(seats) + " seats for " +
                           std::to_string(students) + " students of " + groupName(lesson.group, lesson.half));
            }
        }
        // Needs the teacher's facts: for an unknown teacher no room is called foreign.
        if (teacher != nullptr && !isOwnRoom(*teacher, lesson.room)) {
            report(out, Rule::foreignRoom, lesson, {},
                   roomName(lesson.room) + " is not one of the rooms of " + teacherName(lesson.teacher));
        }
    }

    void enter(const WeekLesson& lesson, GroupDay& group) {
        const std::size_t p = lesson.period;
        group.table.Group = lesson.group;
        Row& row = group.table.Table[p];
        for (const SubgroupType h : halvesOf(lesson.half)) {
            const std::size_t i = halfIndex(h);
            // A half is taken when its subject entry is not empty.
            row.Subject[i] = lesson.subject.empty() ? "?" : lesson.subject;
            row.Teacher[i] = lesson.teacher;
            row.Cabinet[i] = lesson.room;
            // One pointer per half, so a later lesson replaces an earlier one it collides with.
            // With lessons 5, 6 and 7 in one slot, 6 is reported with 5 and 7 with 6, whereas the
            // lists of a teacher or room would give 7 both 5 and 6.
            group.who[p][i] = &lesson;
        }
        if (!lesson.teacher.empty()) {
            Occupancy& teacher = teachers_[lesson.teacher];
            teacher.row[p] = true;
            teacher.who[p].push_back(&lesson);
        }
        if (!lesson.room.empty()) {
            Occupancy& room = rooms_[lesson.room];
            room.row[p] = true;
            room.who[p].push_back(&lesson);
        }
    }

    // The first and last period of a run of free periods.
    using Run = std::pair<std::size_t, std::size_t>;

    // The runs of free periods that a later lesson closes: each ends before
    // a period at which a lesson leaves a gap before it.
    template <class Taken>
    static std::vector<Run> gapRuns(Taken taken) {
        std::vector<Run> runs;
        // Starts at a value no period has. The run is computed from `last`, so leavesGapBefore
        // must not answer true at the first taken period.
        std::size_t last = NUM_TABLES;  // the last taken period seen
        for (std::size_t c = 0; c < NUM_TABLES; ++c) {
            if (!taken(c)) continue;
            // With periods 1, 2 and 5 taken, the lesson at 5 closes the run 3 to 4. Free periods
            // after the last lesson are not looked at, since no taken period follows them.
            if (leavesGapBefore(c, taken)) runs.emplace_back(last + 1, c - 1);
            last = c;
        }
        return runs;
    }

    void gap(std::vector<Finding>& out, Rule rule, const std::string& who, const Run& run) const {
        // Both gap rules come through here and differ only in these words.
        const std::string what = rule == Rule::groupGap ? " has a free period inside the day " : " has a free period between lessons ";
        const std::string periods = run.first == run.second ? "at period " + std::to_string(run.first)
                                                            : "at periods " + std::to_string(run.first) + " to " +
                                                                  std::to_string(run.second);
        point(out, rule, who + what + when(day_, parity_) + ", " + periods);
    }

    void report(std::vector<Finding>& out, Rule rule, const WeekLesson& lesson, std::vector<std::uint64_t> with,
                std::string message) const {
        out.push_back(Finding{rule, lesson.id, std::move(with), std::move(message)});
    }

    void point(std::vector<Finding>& out, Rule rule, std::string message) const {
        // A point belongs to a day and not to one lesson, so it carries lesson id 0 and no
        // colliding ids. The ids generatedLessons gives start at 1 and do not clash with it.
        out.push_back(Finding{rule, 0, {}, std::move(message)});
    }

    // Falls back to the key when the college has no facts for the group, so a message can still
    // name it; teacherName and roomName do the same.
    std::string groupName(std::string_view key, SubgroupType half) const {
        const GroupFacts* facts = find(college_.groups, key);
        std::string name = "group " + std::string(facts != nullptr ? std::string_view(facts->name) : key);
        if (half == SubgroupType::ALL) return name;
        return std::string("half ") + (half == SubgroupType::A ? "A" : "B") + " of " + name;
    }

    std::string teacherName(std::string_view key) const {
        const Teacher* facts = find(college_.teachers, key);
        return "teacher " + std::string(facts != nullptr ? std::string_view(facts->Name) : key);
    }

    std::string roomName(std::string_view key) const {
        const RoomFacts* facts = find(college_.rooms, key);
        return "room " + std::string(facts != nullptr ? std::string_view(facts->name) : key);
    }

    const DayType day_;
    const Parity parity_;
    const College& college_;
    // Ordered maps make the points of a day come out by key, so the same lessons in the same order
    // give the same findings in the same order.
    std::map<std::string, GroupDay, std::less<>> groups_;
    std::map<std::string, Occupancy, std::less<>> teachers_;
    std::map<std::string, Occupancy, std::less<>> rooms_;
};

using DayKey = std::pair<DayType, Parity>;

DayKey dayOf(const WeekLesson& lesson) { return {lesson.day, lesson.parity}; }

// The findings of `lessons`, day by day in the given order of lessons.
std::vector<Finding> check(const Lessons& lessons, const College& college) {
    // Groups the lessons by day and parity, so even and odd weeks do not collide with each other.
    // The map sorts the days, while the lessons of one day keep the given order: of two that
    // collide, the later one is reported.
    std::map<DayKey, Lessons> days;
    for (const WeekLesson* lesson : lessons) days[dayOf(*lesson)].push_back(lesson);
    std::vector<Finding> findings;
    for (const auto& [key, dayLessons] : days) {
        // Marks where this day's findings begin, so the partition below moves hard ones to the
        // front of their own day only and leaves earlier days alone. It is stable, so the order
        // within each kind is kept.
        const std::size_t first = findings.size();
        DayCheck day(key.first, key.second, college);
        for (const WeekLesson* lesson : dayLessons) day.add(*lesson, findings);
        day.dayPoints(findings);
        std::stable_partition(findings.begin() + static_cast<std::ptrdiff_t>(first), findings.end(),
                              [](const Finding& f) { return isHard(f.rule); });
    }
    return findings;
}

}  // namespace

std::string_view ruleName(Rule rule) {
    switch (rule) {
        case Rule::groupBusy: return "group busy";
        case Rule::teacherBusy: return "teacher busy";
        case Rule::roomBusy: return "room busy";
        case Rule::computerRoom: return "computer room needed";
        case Rule::roomSeats: return "too few seats";
        case Rule::teacherUnavailable: return "teacher unavailable";
        case Rule::closedPeriod: return "period outside the week";
        case Rule::dailyLimit: return "more than three lessons a day";
        case Rule::groupGap: return "free period in the group's day";
        case Rule::teacherGap: return "free period between the teacher's lessons";
        case Rule::foreignRoom: return "not the teacher's room";
    }
    // Reached only by a value outside the enum; without a default case a compiler can warn when a
    // new rule has no name.
    return "rule";
}

std::vector<Finding> checkWeek(const std::vector<WeekLesson>& week, const College& college) {
    // Pointers into `week`, used only during this call; findings carry copied ids and their own
    // text.
    Lessons all;
    all.reserve(week.size());
    for (const WeekLesson& lesson : week) all.push_back(&lesson);
    return check(all, college);
}

// Checks the touched days as they were and as they would be, and reports only what the change
// brings in, so faults already in the week do not block an unrelated edit.
ChangeCheck checkChange(const std::vector<WeekLesson>& week, const Change& change, const College& college) {
    const std::set<std::uint64_t> removed(change.removed.begin(), change.removed.end());
    // The days that lose or gain a lesson. Moving a lesson from Monday to Tuesday touches both.
    // All other days would be equal on both sides, so leaving them out saves work without losing a
    // finding.
    std::set<DayKey> touched;
    for (const WeekLesson& lesson : week) {
        // An id in `removed` that the week does not hold touches no day and has no effect.
        if (removed.contains(lesson.id)) touched.insert(dayOf(lesson));
    }
    for (const WeekLesson& lesson : change.added) touched.insert(dayOf(lesson));

    Lessons before;
    Lessons after;
    for (const WeekLesson& lesson : week) {
        if (!touched.contains(dayOf(lesson))) continue;
        before.push_back(&lesson);
        if (!removed.contains(lesson.id)) after.push_back(&lesson);
    }
    // Added lessons come after the existing ones, so in a collision between the two the added
    // lesson is the one reported.
    for (const WeekLesson& lesson : change.added) after.push_back(&lesson);

    std::vector<Finding> known = check(before, college);
    ChangeCheck result;
    for (Finding& finding : check(after, college)) {
        // Matched one for one, so duplicates are counted: two equal findings before and three
        // after leave one that is new. Findings that only the old week had are dropped.
        if (const auto same = std::find(known.begin(), known.end(), finding); same != known.end()) {
            known.erase(same);  // each finding of before answers for one of after
            continue;
        }
        (isHard(finding.rule) ? result.refused : result.warnings).push_back(std::move(finding));
    }
    return result;
}

// --- Generated weeks -------------------------------------------------------

std::vector<WeekLesson> generatedLessons(const std::vector<DayList>& week, const GroupMap& groups, Parity parity) {
    // Theory left of each group's subject at the start of each day.
    std::map<std::pair<std::string, std::string>, std::uint64_t> theoryLeft;
    // Starts from the theory hours in `groups`, which must therefore be the groups as they were
    // before the week. The amounts carry over from day to day, so `week` has to be in calendar
    // order.
    for (const auto& [groupName, group] : groups) {
        for (const auto& [name, subject] : group.Subjects) theoryLeft[{groupName, name}] = subject.Theory;
    }
    // An unknown group or subject counts as not a computer one.
    const auto isComputer = [&](const std::string& group, const std::string& subject) {
        const auto g = groups.find(group);
        if (g == groups.end()) return false;
        const auto s = g->second.Subjects.find(subject);
        return s != g->second.Subjects.end() && s->second.IsComputer;
    };

    std::vector<WeekLesson> lessons;
    for (const DayList& day : week) {
        // A day may be a null pointer, which stands for no lessons.
        if (!day) continue;
        for (const Schedule& table : *day) {
            std::map<std::string, std::uint64_t> wholeLessons;  // whole-group lessons of each subject today
            // Appends one lesson from cell h of the row. `half` says whom it is for and h where to
            // read, since a whole-group lesson is read from cell 0.
            const auto add = [&](std::size_t period, SubgroupType half, std::size_t h) {
                const Row& row = table.Table[period];
                const std::string& subject = row.Subject[h];
                WeekLesson& lesson = lessons.emplace_back();
                // The size after appending, so ids run 1, 2, 3 in the order of the result.
                lesson.id = lessons.size();
                lesson.day = table.Day;
                lesson.period = period;
                lesson.parity = parity;
                lesson.group = table.Group;
                lesson.half = half;
                lesson.subject = subject;
                lesson.teacher = row.Teacher[h];
                lesson.room = row.Cabinet[h];
                lesson.computerSubject = isComputer(table.Group, subject);
                // Half lessons are practice; a day's whole-group lessons are
                // theory while the subject began the day with theory left.
                const bool whole = row.Subject[0] == row.Subject[1];
                // Say 1 hour of theory is left and the day has two whole-group lessons: both
                // become theory, because the amount is lowered only after the day. It then stands
                // at 0, and the next day's are practice. A subject missing from the map is created
                // with 0 and so counts as practice.
                lesson.practice = !whole || theoryLeft[{table.Group, subject}] == 0;
            };
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                const Row& row = table.Table[p];
                const bool whole = !row.Subject[0].empty() && row.Subject[0] == row.Subject[1];
                // Counted also when the halves have different teachers or rooms; such a lesson
                // uses up theory once, not once per half.
                if (whole) ++wholeLessons[row.Subject[0]];
                // Only a row alike in subject, teacher and room becomes one whole-group lesson.
                // The same subject in two places becomes an A and a B lesson, which
                // halvesOfOneLesson later keeps from colliding.
                if (whole && row.Teacher[0] == row.Teacher[1] && row.Cabinet[0] == row.Cabinet[1]) {
                    add(p, SubgroupType::ALL, 0);
                    continue;
                }
                if (!row.Subject[0].empty()) add(p, SubgroupType::A, 0);
                if (!row.Subject[1].empty()) add(p, SubgroupType::B, 1);
            }
            // Runs after all periods of the day, so each lesson above saw the amount the day began
            // with.
            for (const auto& [subject, count] : wholeLessons) {
                std::uint64_t& left = theoryLeft[{table.Group, subject}];
                // The minimum keeps the unsigned amount from wrapping: 1 left and 2 lessons give
                // 0.
                left -= std::min(left, count);
            }
        }
    }
    return lessons;
}

// Gives the checker the facts a generated week has. Names serve as keys, matching the group,
// teacher and room texts that generatedLessons copies from the tables.
College generatorCollege(const GroupMap& groups, const TeacherMap& teachers) {
    College college;
    for (const auto& [name, group] : groups) college.groups[name] = GroupFacts{name, group.Quantity};
    for (const auto& [name, teacher] : teachers) {
        college.teachers[name] = teacher;
        // The list of rooms is held by pointer and may be absent; such a teacher adds no rooms.
        if (!teacher.Cabinets) continue;
        // A room listed by several teachers is one entry, and the last one written stays. Seats
        // are set to 0 because this function takes no seat count from the room.
        for (const Cabinet& room : *teacher.Cabinets) college.rooms[room.Name] = RoomFacts{room.Name, room.IsComputer, 0};
    }
    return college;
}

}  // namespace schedule
