/*
 * Publishes a generated week: turns its names into database rows, checks the result against the
 * stored timetable and replaces the timetable of the groups it covers. publishWeek drives the
 * steps in a fixed order: read the references, resolveWeek, read the stored lessons,
 * doubleBookings, storePlan. The Plan passes between them and holds the lessons once, however many
 * parities they are stored for. Problems in the request are collected and returned together,
 * before anything is written. When another writer gets in between, the whole sequence runs again
 * from fresh reads, up to a fixed number of attempts.
 */
#include "college/publish_week.hpp"

#include "college/checker_view.hpp"
#include "college/contention.hpp"
#include "college/lesson_reads.hpp"

#include "jsonio/reader.hpp"
#include "schedule/generator.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace college {

// Only the JSON is read here; the parity, the number of days and the names are checked later, by
// resolveWeek.
bool readPublishRequest(std::string_view body, PublishRequest& request, std::string& error) {
    return jsonio::read(body, request, jsonio::requestBody, error);
}

namespace {

constexpr std::uint64_t SUNDAY_INDEX = 6;  // Days[6]: the generator's Sunday

// The index counts from 0 and weekdayName from 1, so index 0 asks for weekday 1. Sunday is named
// here because stored weekdays end with Saturday.
std::string dayName(std::uint64_t index) {
    return index == SUNDAY_INDEX ? "sunday" : std::string(weekdayName(index + 1));
}

// The college's names, each resolved to its rows.
class Names {
public:
    // Several maps keep pointers into the tables of `r`, so the References must outlive this
    // object and its vectors must not change meanwhile.
    explicit Names(const References& r) : references_(r) {
        const college::CollegeTables& t = r.college;
        // All IDs of a number are kept, not just the first, so that group() can tell an ambiguous
        // number from an unknown one.
        for (const api::Group& g : t.groups) groups_[g.Groupnumber].push_back(g.ID);
        // The names run parallel to the teachers: names[i] belongs to t.teachers[i]. A request has
        // to spell a teacher in this unique form to be found.
        const std::vector<std::string> names = college::uniqueTeacherNames(t.teachers);
        for (std::size_t i = 0; i < t.teachers.size(); ++i) {
            teachers_.try_emplace(names[i], &t.teachers[i]);
            teacherNames_.try_emplace(t.teachers[i].ID, names[i]);
        }
        for (const api::Classroom& c : t.classrooms) {
            rooms_[c.Name].push_back(&c);
            roomNames_.try_emplace(c.ID, c.Name);
        }
        for (const api::Subject& s : t.subjects) subjects_.try_emplace(s.ID, &s);
        for (const api::Subjectofgroup& row : t.subjectsOfGroups) load_[row.IDGroup].push_back(&row);
        for (const api::Group& g : t.groups) groupNames_.try_emplace(g.ID, g.Groupnumber);
    }

    // The group of that number, or a problem.
    std::optional<std::uint64_t> group(const std::string& number, std::string& problem) const {
        const auto found = groups_.find(number);
        if (found == groups_.end()) {
            problem = "group " + number + " is not in the database";
            return std::nullopt;
        }
        if (found->second.size() > 1) {
            problem = "group number " + number + " names " + std::to_string(found->second.size()) + " groups";
            return std::nullopt;
        }
        return found->second.front();
    }

    const api::Teacher* teacher(const std::string& name) const {
        const auto found = teachers_.find(name);
        return found == teachers_.end() ? nullptr : found->second;
    }

    // The room of that name: the teacher's own room when it has that name
    // (the generator takes a teacher's rooms from their own), else the one
    // room so named; none, with a problem, when there is none or several.
    std::optional<std::uint64_t> room(const std::string& name, const api::Teacher& teacher,
                                      std::string& problem) const {
        const auto found = rooms_.find(name);
        if (found == rooms_.end()) {
            problem = "room " + name + " is not in the database";
            return std::nullopt;
        }
        // Two rooms named "12" with IDs 4 and 9 are no problem for a teacher whose own room is 9,
        // who gets 9. A teacher with any other own room gets the problem below.
        for (const api::Classroom* c : found->second) {
            if (c->ID == teacher.IDClassroom) return c->ID;
        }
        if (found->second.size() > 1) {
            problem = "room name " + name + " names " + std::to_string(found->second.size()) + " rooms";
            return std::nullopt;
        }
        return found->second.front()->ID;
    }

    // The subject of that short name in the group's load: where several
    // subjects share it, the one the teacher gives.
    const api::Subject* subject(std::uint64_t group, const std::string& shortName, std::uint64_t teacher,
                                std::string& problem) const {
        // Sets, because a group's load may list one subject in several rows, for instance with
        // different teachers; that must still count as one subject.
        std::set<std::uint64_t> named;
        std::set<std::uint64_t> taught;
        if (const auto rows = load_.find(group); rows != load_.end()) {
            for (const api::Subjectofgroup* row : rows->second) {
                const auto s = subjects_.find(row->IDSubject);
                if (s == subjects_.end() || s->second->Shortname != shortName) continue;
                named.insert(row->IDSubject);
                if (row->IDTeacher == teacher) taught.insert(row->IDSubject);
            }
        }
        // If subjects 5 and 8 share the short name and the teacher gives only 8, the result is 8;
        // a teacher who gives both or neither leaves it undecided. With a single subject of that
        // name, who teaches it is not asked.
        const std::set<std::uint64_t>& candidates = named.size() > 1 ? taught : named;
        if (candidates.size() == 1) return subjects_.at(*candidates.begin());
        problem = named.empty() ? "subject " + shortName + " is not in the group's teaching load"
                                : "subject " + shortName + " names several subjects of the group's teaching load";
        return nullptr;
    }

    const std::string& teacherName(std::uint64_t id) const { return nameOf(teacherNames_, id); }
    const std::string& roomName(std::uint64_t id) const { return nameOf(roomNames_, id); }
    const std::string& groupName(std::uint64_t id) const { return nameOf(groupNames_, id); }
    const References& references() const { return references_; }

private:
    static const std::string& nameOf(const std::unordered_map<std::uint64_t, std::string>& names, std::uint64_t id) {
        // The callers get a reference, so an unknown ID needs a string that lives on after the
        // call.
        static const std::string none;
        const auto found = names.find(id);
        return found == names.end() ? none : found->second;
    }

    const References& references_;
    std::unordered_map<std::string, std::vector<std::uint64_t>> groups_;
    std::unordered_map<std::string, const api::Teacher*> teachers_;
    std::unordered_map<std::string, std::vector<const api::Classroom*>> rooms_;
    std::unordered_map<std::uint64_t, const api::Subject*> subjects_;
    // The load rows by group, so that subject() looks only at what the group is taught.
    std::unordered_map<std::uint64_t, std::vector<const api::Subjectofgroup*>> load_;
    std::unordered_map<std::uint64_t, std::string> teacherNames_;
    std::unordered_map<std::uint64_t, std::string> roomNames_;
    std::unordered_map<std::uint64_t, std::string> groupNames_;
};

// What one half of a period names.
struct HalfLesson {
    std::string half;  // "", "A" or "B"
    std::string subject;
    std::string teacher;
    std::string room;
};

// The lessons of one period: one for the whole group when both halves name
// the same, else one per taken half.
std::vector<HalfLesson> lessonsOf(const WeekRow& row) {
    // Both halves must agree in subject, teacher and room to become one lesson with an empty half.
    // The same subject and teacher in rooms "12" and "14" gives two lessons, A and B. Entries 0
    // and 1 are read unchecked, so the row must have passed wellShaped first.
    if (!row.Subject[0].empty() && row.Subject[0] == row.Subject[1] && row.Teacher[0] == row.Teacher[1] &&
        row.Cabinet[0] == row.Cabinet[1]) {
        return {{"", row.Subject[0], row.Teacher[0], row.Cabinet[0]}};
    }
    std::vector<HalfLesson> lessons;
    for (std::size_t h = 0; h < 2; ++h) {
        // The subject alone decides whether a half is taken: a teacher or room without a subject
        // is ignored, while a subject without them goes on to resolve(), which reports it.
        if (!row.Subject[h].empty()) lessons.push_back({h == 0 ? "A" : "B", row.Subject[h], row.Teacher[h], row.Cabinet[h]});
    }
    return lessons;
}

bool wellShaped(const WeekRow& row) {
    return row.Subject.size() == 2 && row.Teacher.size() == 2 && row.Cabinet.size() == 2;
}

// Fills a Resolution from the request's tables. Problems are noted and the work goes on wherever
// it can, so one answer lists as many of them as possible. Both the plan and the problems are
// written straight into the caller's object, which must outlive the resolver.
class Resolver {
public:
    Resolver(const References& references, Resolution& out) : names_(references), out_(out) {}

    void day(std::uint64_t index, const std::vector<WeekTable>& tables) {
        // Holds IDs and starts anew each day: a group has one table a day, but may appear on every
        // day.
        std::set<std::uint64_t> seen;
        for (const WeekTable& table : tables) {
            const std::string where = dayName(index) + ", group " + table.Group;
            // The optional Day counts from Sunday as 0, while the index counts from Monday as 0:
            // index 0 must say 1, index 5 must say 6, and index 6 must say 0. A wrong day is
            // noted, and the table is still read for further problems.
            if (table.Day && *table.Day != (index + 1) % 7) {
                problem(where + ": the table says day " + std::to_string(*table.Day) + ", not " +
                        std::to_string((index + 1) % 7));
            }
            // A row's position is its period, so a table of another length cannot be matched to
            // the periods.
            if (table.Table.size() != schedule::NUM_TABLES) {
                problem(where + ": " + std::to_string(table.Table.size()) + " periods instead of " +
                        std::to_string(schedule::NUM_TABLES));
                continue;
            }
            // Sunday is settled before the group is looked up: an empty Sunday table passes even
            // when its group is unknown, and it does not add the group to the plan.
            if (index == SUNDAY_INDEX) {
                const bool empty = std::all_of(table.Table.begin(), table.Table.end(), [](const WeekRow& row) {
                    return std::all_of(row.Subject.begin(), row.Subject.end(), [](const auto& s) { return s.empty(); });
                });
                if (!empty) problem(where + ": lessons on Sunday; only Monday to Saturday are stored");
                continue;
            }
            std::string failure;
            const std::optional<std::uint64_t> group = names_.group(table.Group, failure);
            if (!group) {
                problem(dayName(index) + ": " + failure);
                continue;
            }
            // The second table is skipped, since its lessons would otherwise be planned on top of
            // the first one's.
            if (!seen.insert(*group).second) {
                problem(where + ": the group has two tables that day");
                continue;
            }
            // The group joins the plan even if its table holds no lesson. Storing empties all
            // weekdays of each planned group, so a request that brings only its Monday also clears
            // its Tuesday to Saturday for the chosen parities.
            if (std::find(out_.plan.groups.begin(), out_.plan.groups.end(), *group) == out_.plan.groups.end()) {
                out_.plan.groups.push_back(*group);
            }
            for (std::size_t period = 0; period < table.Table.size(); ++period) {
                const WeekRow& row = table.Table[period];
                const std::string at = where + ", period " + std::to_string(period);
                if (!wellShaped(row)) {
                    problem(at + ": Subject, Teacher and Cabinet must hold two entries each (halves A and B)");
                    continue;
                }
                // Stored weekdays count from 1, the day lists from 0.
                for (const HalfLesson& lesson : lessonsOf(row)) resolve(at, index + 1, period, *group, lesson);
            }
        }
    }

    void problem(std::string text) { out_.problems.push_back(std::move(text)); }

private:
    void resolve(const std::string& at, std::uint64_t weekday, std::size_t period, std::uint64_t group,
                 const HalfLesson& lesson) {
        const std::string what = at + (lesson.half.empty() ? "" : " (half " + lesson.half + ")") + ": ";
        // The teacher comes first because the subject and the room are both looked up with their
        // help; without a teacher neither can be decided.
        const api::Teacher* teacher = names_.teacher(lesson.teacher);
        if (teacher == nullptr) {
            problem(what + (lesson.teacher.empty() ? "no teacher" : "teacher " + lesson.teacher + " is not in the database"));
            return;
        }
        std::string failure;
        const api::Subject* subject = names_.subject(group, lesson.subject, teacher->ID, failure);
        // No return yet, so that a bad room or a missing bell is reported along with the subject.
        if (subject == nullptr) problem(what + failure);
        std::optional<std::uint64_t> room;
        if (lesson.room.empty()) {
            problem(what + "no room");
        } else if (room = names_.room(lesson.room, *teacher, failure); !room) {
            problem(what + failure);
        }
        const std::vector<api::Lesson>& bells = names_.references().bells;
        // Tested before bells[period] is read below; the bell table may have fewer rows than a day
        // has periods.
        if (period >= bells.size()) {
            problem(what + "the bell schedule has no row for period " + std::to_string(period));
            return;
        }
        if (subject == nullptr || !room) return;
        // A lesson for half a group counts as practice whatever the type of its subject; for a
        // whole group the type decides.
        out_.plan.lessons.push_back({weekday, period, bells[period].ID, lesson.half,
                                     !lesson.half.empty() || subject->IDStype == 1, group, subject->ID, teacher->ID,
                                     *room});
    }

    Names names_;
    Resolution& out_;
};

}  // namespace

Resolution resolveWeek(const PublishRequest& request, const References& references) {
    Resolution out;
    Resolver resolver(references, out);
    // Each lesson is then stored twice, once for odd and once for even weeks, from a single entry
    // in the plan.
    if (request.Parity == "both") {
        out.plan.parities = {Parity::odd, Parity::even};
    } else if (const std::optional<Parity> parity = parityNamed(request.Parity)) {
        out.plan.parities = {*parity};
    } else {
        // The days are still looked through after this, to gather their problems too. The plan
        // then has no parity, but the problem noted here makes publishWeek refuse it before it is
        // used.
        resolver.problem("Parity must be \"even\", \"odd\" or \"both\"");
    }
    // An absent Days counts as zero lists and gets the same message as a list of the wrong length.
    const std::size_t days = request.Days ? request.Days->size() : 0;
    if (days != 7) {
        resolver.problem("Days must hold seven day lists (Monday to Saturday, then Sunday), not " +
                         std::to_string(days));
        return out;
    }
    for (std::uint64_t index = 0; index < days; ++index) {
        // A day without a list is passed over, as if it had no tables.
        if (const auto& tables = (*request.Days)[index]) resolver.day(index, *tables);
    }
    return out;
}

// Builds the week as it would be after publishing, from the stored lessons of the other groups and
// the plan's lessons once per parity, and runs the schedule checker over it. `stored` should cover
// the parities of the plan, since a clash can only be found with lessons that are passed in.
std::vector<std::string> doubleBookings(const Plan& plan, const std::vector<StoredLesson>& stored,
                                        const References& references) {
    const Names names(references);
    const CheckerView view(references.college);
    // Stored lessons of these groups are about to be deleted; left in, a week published a second
    // time would clash with its own earlier copy.
    const std::set<std::uint64_t> replaced(plan.groups.begin(), plan.groups.end());
    // The stored lessons go by their slots, the plan's by ids above them.
    std::vector<schedule::WeekLesson> week;
    std::map<std::uint64_t, const StoredLesson*> storedById;
    for (const StoredLesson& lesson : stored) {
        if (replaced.contains(lesson.IDGroup)) continue;
        week.push_back(view.lesson(placementOf(lesson), lesson.ID));
        storedById.emplace(lesson.ID, &lesson);
    }
    std::map<std::uint64_t, const PlannedLesson*> planned;
    // Leaves just enough room at the top of the range. With 3 lessons and 2 parities it starts 6
    // below the maximum, and as `next` is raised before each use, the ids run from maximum - 5 to
    // the maximum itself without wrapping.
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max() - plan.lessons.size() * plan.parities.size();
    for (const Parity parity : plan.parities) {
        for (const PlannedLesson& l : plan.lessons) {
            const Placement placement{.slot = 0, .group = l.group, .subject = l.subject, .teacher = l.teacher,
                                      .classroom = l.classroom, .weekday = l.weekday, .period = l.period,
                                      .parity = parity, .half = l.half, .practice = l.practice};
            week.push_back(view.lesson(placement, ++next));
            // Both parities of a lesson get their own id but point to the same entry of the plan,
            // which must not change while the map is in use.
            planned.emplace(next, &l);
        }
    }
    // Turns an id from a finding back into words. The wording tells a group of the published week
    // from one that already stands in the stored timetable.
    const auto groupOf = [&](std::uint64_t id) {
        if (const auto p = planned.find(id); p != planned.end()) return "group " + names.groupName(p->second->group);
        const auto s = storedById.find(id);
        return s == storedById.end() ? std::string("another lesson")
                                     : "group " + s->second->Group + " in the stored timetable";
    };
    std::vector<std::string> problems;
    for (const schedule::Finding& finding : schedule::checkWeek(week, view.college())) {
        // The checker judges by other rules as well; only a busy teacher, a busy room and a closed
        // period keep a week from being published.
        if (finding.rule != schedule::Rule::teacherBusy && finding.rule != schedule::Rule::roomBusy &&
            finding.rule != schedule::Rule::closedPeriod) {
            continue;
        }
        // One finding may involve several lessons, so the text names the group of the lesson
        // itself and then the group of each one it clashes with.
        std::string problem = finding.message + ": " + groupOf(finding.lesson);
        for (const std::uint64_t other : finding.with) problem += " and " + groupOf(other);
        problems.push_back(std::move(problem));
    }
    return problems;
}

// Each lesson takes one slot per parity: 20 lessons for both parities make 40.
std::size_t storedSlots(const Plan& plan) { return plan.lessons.size() * plan.parities.size(); }

namespace {

using storage::qualifiedColumn;
using storage::tableOf;

// Statements over the groups of a plan, for one parity: the parity is bound
// first, then the groups, a piece of the list at a time (storage::inPieces).
class GroupStatements {
public:
    // `text(groupsIn)` gives the statement for the condition on the groups.
    template <class Text>
    explicit GroupStatements(Text text) {
        // `length` is an exponent: the texts hold 1, 2, 4 and so on up to 128 group placeholders.
        // A list of any size can thus be served by eight fixed statements.
        for (std::size_t length = 0; length < texts_.size(); ++length) {
            texts_[length] = text(" IN " + storage::placeholders(std::size_t{1} << length));
        }
    }

    // Runs `run(sql, params)` for each piece of `groups`.
    template <class Run>
    storage::Status forGroups(const std::vector<std::uint64_t>& groups, bool even, Run&& run) const {
        std::vector<storage::Value> params;
        return storage::inPieces(groups.size(), [&](std::size_t first, std::size_t count, std::size_t length) {
            // The vector is reused, so assign() drops the groups of the previous piece and puts
            // the parity back in front. This order must match the statements, where the parity
            // condition stands before the IN list.
            params.assign(1, storage::Value(even));
            for (std::size_t i = first; i < first + count; ++i) params.emplace_back(groups[i]);
            return run(texts_[length], std::span<const storage::Value>(params));
        });
    }

private:
    std::array<std::string, 8> texts_;
};

// The statements that empty the stored timetable of the groups for one
// parity: their slots, then their day headers, then their own rows.
const std::vector<GroupStatements>& emptyingStatements() {
    using api::Schedule;
    using api::Scheduleofgroup;
    // Built at the first call and kept. The order of the vector is the order in which storeParity
    // runs the statements.
    static const std::vector<GroupStatements> statements = [] {
        const auto where = [](auto parityField, auto groupField) {
            return [=](const std::string& groupsIn) {
                return " WHERE " + qualifiedColumn(parityField) + " = ? AND " + qualifiedColumn(groupField) + groupsIn;
            };
        };
        const auto deleteFrom = [&](auto parityField, auto groupField, std::string table) {
            return GroupStatements([=](const std::string& groupsIn) {
                return "DELETE FROM " + table + where(parityField, groupField)(groupsIn);
            });
        };
        std::vector<GroupStatements> all;
        // A slot has no parity of its own here and is reached through its day header, so this must
        // run while the headers still exist; after them the join would find nothing to delete. It
        // uses MySQL's DELETE with a join, which names the table to delete from before FROM.
        all.emplace_back([&](const std::string& groupsIn) {
            return "DELETE " + tableOf<Scheduleofgroup>() + " FROM " + tableOf<Scheduleofgroup>() + " JOIN " +
                   tableOf<Schedule>() + " ON " + qualifiedColumn(&Schedule::ID) + " = " +
                   qualifiedColumn(&Scheduleofgroup::IDSchedule) +
                   where(&Schedule::IsEvenWeek, &Schedule::IDGroup)(groupsIn);
        });
        all.push_back(deleteFrom(&Schedule::IsEvenWeek, &Schedule::IDGroup, tableOf<Schedule>()));
        // These three tables carry group and parity themselves and need no join. The room rows
        // name their group for the same reason: it lets a group's rooms be released with it.
        all.push_back(deleteFrom(&TimetableSlot::IsEvenWeek, &TimetableSlot::IDGroup, tableOf<TimetableSlot>()));
        all.push_back(deleteFrom(&GroupBusy::IsEvenWeek, &GroupBusy::IDGroup, tableOf<GroupBusy>()));
        all.push_back(deleteFrom(&RoomBusy::IsEvenWeek, &RoomBusy::IDGroup, tableOf<RoomBusy>()));
        return all;
    }();
    return statements;
}

// The day headers of the groups for one parity.
const GroupStatements& headersOfGroups() {
    using api::Schedule;
    static const GroupStatements statement([](const std::string& groupsIn) {
        return "SELECT * FROM " + tableOf<Schedule>() + " WHERE " + qualifiedColumn(&Schedule::IsEvenWeek) +
               " = ? AND " + qualifiedColumn(&Schedule::IDGroup) + groupsIn;
    });
    return statement;
}

// The slots under the day headers of the groups for one parity.
const GroupStatements& slotsOfGroups() {
    using api::Schedule;
    using api::Scheduleofgroup;
    static const GroupStatements statement([](const std::string& groupsIn) {
        // Selects the columns of the slot table only; a bare * would add those of the day header,
        // which has an ID too.
        return "SELECT " + tableOf<Scheduleofgroup>() + ".* FROM " + tableOf<Scheduleofgroup>() + " JOIN " +
               tableOf<Schedule>() + " ON " + qualifiedColumn(&Schedule::ID) + " = " +
               qualifiedColumn(&Scheduleofgroup::IDSchedule) + " WHERE " + qualifiedColumn(&Schedule::IsEvenWeek) +
               " = ? AND " + qualifiedColumn(&Schedule::IDGroup) + groupsIn;
    });
    return statement;
}

// One more write of each group of the plan.
storage::Status countWrites(storage::Transaction& tx, const std::vector<std::uint64_t>& groups) {
    // A group without a version row gets one with 1; for a group that has one, the insert meets
    // its key and adds 1 instead. The count therefore never goes back when a timetable is
    // replaced.
    static const std::array<std::string, 8> texts = [] {
        const std::string version = storage::quoteIdentifier(storage::columnOf(&TimetableVersion::Version));
        std::array<std::string, 8> sql;
        for (std::size_t length = 0; length < sql.size(); ++length) {
            std::string text = "INSERT INTO " + tableOf<TimetableVersion>() + " (" +
                               storage::quoteIdentifier(storage::columnOf(&TimetableVersion::IDGroup)) + ", " +
                               version + ") VALUES ";
            // One "(?, 1)" per group: length 2 gives four of them. The 1 is part of the text, so
            // only the group IDs are bound.
            for (std::size_t i = 0; i < (std::size_t{1} << length); ++i) text += i == 0 ? "(?, 1)" : ", (?, 1)";
            sql[length] = text + " ON DUPLICATE KEY UPDATE " + version + " = " + version + " + 1";
        }
        return sql;
    }();
    std::vector<storage::Value> params;
    return storage::inPieces(groups.size(), [&](std::size_t first, std::size_t count, std::size_t length) {
        // Each group must be in the list only once, or it would be counted twice; Resolver::day
        // adds a group only when it is not there yet.
        params.assign(groups.begin() + static_cast<std::ptrdiff_t>(first),
                      groups.begin() + static_cast<std::ptrdiff_t>(first + count));
        return tx.execute(texts[length], params);
    });
}

// Replaces the plan's groups' stored timetable of one parity. The day
// headers and slots go in many at a time and are numbered by the database;
// they are read back by their groups (no other header of those groups and
// that parity is left) to learn their IDs. Two slots that read back alike
// are two halves given the same subject in the same room at once, and
// either ID serves either half.
storage::Status storeParity(storage::Transaction& tx, const Plan& plan, Parity parity) {
    const bool even = parity == Parity::even;
    const auto execute = [&](const std::string& sql, std::span<const storage::Value> params) {
        return tx.execute(sql, params);
    };
    // The old rows go first, so that the new ones do not meet them and the reading back below
    // finds only what this call inserted.
    for (const GroupStatements& statement : emptyingStatements()) {
        if (const storage::Status status = statement.forGroups(plan.groups, even, execute); !status) return status;
    }

    std::vector<api::Schedule> days;
    std::set<std::pair<std::uint64_t, std::uint64_t>> dayOf;  // group, weekday
    // One header for each group and weekday that has a lesson: three lessons on Monday and one on
    // Tuesday make two headers, and a free day gets none.
    for (const PlannedLesson& l : plan.lessons) {
        if (dayOf.insert({l.group, l.weekday}).second) {
            days.push_back({.IDGroup = l.group, .IsEvenWeek = even, .Weekday = std::string(weekdayName(l.weekday))});
        }
    }
    if (const storage::Status status = storage::insertRows<api::Schedule>(tx, days, storage::Keys::assigned); !status) {
        return status;
    }
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> headers;  // group, weekday -> header
    const storage::Status readHeaders = headersOfGroups().forGroups(plan.groups, even, [&](const std::string& sql, auto params) {
        std::vector<api::Schedule> rows;
        const storage::Status status = storage::readQuery(tx, sql, params, rows);
        // A weekday that cannot be numbered is filed under 0, which no planned lesson asks for, as
        // their weekdays start at 1.
        for (const api::Schedule& row : rows) headers[{row.IDGroup, weekdayNumbered(row.Weekday).value_or(0)}] = row.ID;
        return status;
    });
    if (!readHeaders) return readHeaders;

    using SlotKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;  // header, bell, subject, room
    std::vector<api::Scheduleofgroup> slots;
    // Runs parallel to plan.lessons: keys[i] is used further down to find the slot of lesson i
    // again.
    std::vector<SlotKey> keys;
    slots.reserve(plan.lessons.size());
    for (const PlannedLesson& l : plan.lessons) {
        const std::uint64_t header = headers[{l.group, l.weekday}];
        slots.push_back({.IDSubject = l.subject, .IDGroup = l.group, .IDSchedule = header, .IDLessonnumber = l.bell,
                         .IDClassroom = l.classroom});
        keys.emplace_back(header, l.bell, l.subject, l.classroom);
    }
    if (const storage::Status status = storage::insertRows<api::Scheduleofgroup>(tx, slots, storage::Keys::assigned);
        !status) {
        return status;
    }
    // A list for each key, since both halves of a group may have the same subject in the same room
    // and then share all four parts.
    std::map<SlotKey, std::vector<std::uint64_t>> stored;
    const storage::Status readSlots = slotsOfGroups().forGroups(plan.groups, even, [&](const std::string& sql, auto params) {
        std::vector<api::Scheduleofgroup> rows;
        const storage::Status status = storage::readQuery(tx, sql, params, rows);
        for (const api::Scheduleofgroup& row : rows) {
            stored[{row.IDSchedule, row.IDLessonnumber, row.IDSubject, row.IDClassroom}].push_back(row.ID);
        }
        return status;
    });
    if (!readSlots) return readSlots;

    std::vector<TimetableSlot> own;
    std::vector<GroupBusy> busy;
    std::vector<RoomBusy> rooms;
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> roomsHeld;  // room, weekday, period
    own.reserve(plan.lessons.size());
    for (std::size_t i = 0; i < plan.lessons.size(); ++i) {
        const PlannedLesson& l = plan.lessons[i];
        std::vector<std::uint64_t>& ids = stored[keys[i]];
        if (ids.empty()) return storage::Status(storage::Status::refused);  // the slots did not read back
        // Each ID is removed once it is given out, so two lessons with the same key get two
        // different slots.
        const std::uint64_t id = ids.back();
        ids.pop_back();
        own.push_back({id, l.group, l.weekday, l.period, even, l.half, l.practice, l.subject, l.teacher, l.classroom});
        // A lesson for the whole group takes both halves and gives two rows, A and B; one for half
        // B gives only the B row. Whole and half lessons can thus be compared half by half,
        // without a special case for the empty half.
        for (const char* half : {"A", "B"}) {
            if (l.half.empty() || l.half == half) busy.push_back({l.group, l.weekday, l.period, even, half, id});
        }
        // Plans hold no room of two groups at once, so a room seen again is
        // the other half of the same group.
        if (roomsHeld.insert({l.classroom, l.weekday, l.period}).second) {
            rooms.push_back({l.classroom, l.weekday, l.period, even, l.group});
        }
    }
    // These inserts come last because their rows carry slot IDs that are known only after the
    // reading back.
    if (storage::Status status = storage::insertRows<TimetableSlot>(tx, own); !status) return status;
    if (storage::Status status = storage::insertRows<GroupBusy>(tx, busy); !status) return status;
    return storage::insertRows<RoomBusy>(tx, rooms);
}

}  // namespace

storage::Status storePlan(storage::Database& db, const Plan& plan) {
    // All parities and the version counts go into one transaction, which ends at the first status
    // that is a failure.
    return db.transaction("publish a week", [&](storage::Transaction& tx) {
        for (const Parity parity : plan.parities) {
            if (const storage::Status status = storeParity(tx, plan, parity); !status) return status;
        }
        // Outside the loop, so a week published for both parities raises each group's version by
        // 1, not by 2.
        return countWrites(tx, plan.groups);
    });
}

namespace {

PublishOutcome outcome(PublishOutcome::Kind kind) {
    PublishOutcome out;
    out.kind = kind;
    return out;
}

PublishOutcome refusedFor(std::vector<std::string> problems) {
    PublishOutcome out = outcome(PublishOutcome::Kind::refused);
    out.problems = std::move(problems);
    return out;
}

PublishOutcome failedAt(storage::Status status, std::string what) {
    PublishOutcome out = outcome(PublishOutcome::Kind::failed);
    out.status = status;
    out.what = std::move(what);
    return out;
}

}  // namespace

PublishOutcome publishWeek(storage::Database& db, const PublishRequest& request) {
    // Keeps the status of the last attempt that another writer beat; it decides the answer after
    // the loop.
    storage::Status lost;
    for (int attempt = 0; attempt < useCaseAttempts; ++attempt) {
        // Read anew in each attempt, since the other writer may also have changed what the names
        // resolve to.
        References references;
        if (const storage::Status status = readReferences(db, references); !status) {
            return failedAt(status, "the database refused to read the college's tables");
        }
        Resolution resolved = resolveWeek(request, references);
        if (!resolved.problems.empty()) return refusedFor(std::move(resolved.problems));
        std::vector<StoredLesson> stored;
        for (const Parity parity : resolved.plan.parities) {
            std::vector<StoredLesson> ofParity;
            Filter everything;
            // Reads all groups, not just those of the plan, because a teacher or room is usually
            // taken by some other group. Parities that are not published are left unread.
            everything.parity = parity;
            if (const storage::Status status = readLessons(db, everything, ofParity); !status) {
                return failedAt(status, "the database refused to read the stored timetable");
            }
            stored.insert(stored.end(), ofParity.begin(), ofParity.end());
        }
        // Checked before writing because this gives messages that name the groups on both sides,
        // which a rejected insert would not.
        if (auto conflicts = doubleBookings(resolved.plan, stored, references); !conflicts.empty()) {
            return refusedFor(std::move(conflicts));
        }
        const storage::Status status = storePlan(db, resolved.plan);
        if (status) {
            PublishOutcome out = outcome(PublishOutcome::Kind::published);
            out.groups = resolved.plan.groups.size();
            out.lessons = storedSlots(resolved.plan);
            return out;
        }
        // Another writer took a teacher, room or half meanwhile, or held a
        // lock: the next attempt reads again, and the check names what won.
        if (!anotherWriterWon(status)) return failedAt(status, "the database refused to store the week");
        lost = status;
    }
    // Reached only when every attempt lost. A duplicate key means that something in the week is
    // now taken, so the user is told to reload; otherwise the answer is `busy`, with no problem to
    // list.
    if (lost.code() == storage::Status::duplicateKey) {
        return refusedFor({"a teacher, room or group of the week was booked by another change meanwhile; "
                           "reload the stored timetable and publish again"});
    }
    return outcome(PublishOutcome::Kind::busy);
}

}  // namespace college
