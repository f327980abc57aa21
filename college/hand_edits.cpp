// An edit in four steps, each attempt afresh: read the college and the
// lessons the edit takes out, make its plan (bad input stops here), hold
// the plan to the rules against the stored lessons of the days it touches,
// and write it in one transaction. The transaction locks the group's
// version row first, so that edits of one group follow one another; edits
// of different groups meet only on the keys of the tables of our own, and
// one that meets another's row is tried again, where the checker then
// names the lesson that won.

#include "college/hand_edits.hpp"

#include "college/generator_data.hpp"
#include "model/records.hpp"
#include "schedule/checker.hpp"
#include "schedule/rules.hpp"
#include "storage/operations.hpp"
#include "college/checker_view.hpp"
#include "college/contention.hpp"
#include "college/lesson_reads.hpp"
#include "college/publish_week.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace college {
namespace {

using Kind = EditOutcome::Kind;
using storage::Status;

EditOutcome outcome(Kind kind, std::string message = {}) {
    EditOutcome out;
    out.kind = kind;
    out.message = std::move(message);
    return out;
}

// The group's timetable is at `version`, not at the one the edit named.
EditOutcome staleVersion(std::uint64_t version) {
    EditOutcome changed = outcome(Kind::changed, "changed by another edit");
    changed.conflict = Conflict::version;
    changed.version = version;
    return changed;
}

EditOutcome failure(Status status) {
    EditOutcome out = outcome(status.kind() == Status::unreachable ? Kind::unreachable : Kind::failed);
    out.status = status;
    return out;
}

// A stored slot an edit takes out, with its `scheduleofgroup` row.
struct Taken {
    TimetableSlot slot;
    api::Scheduleofgroup row;
};

// An edit, made from the request against what the attempt read.
struct EditPlan {
    std::uint64_t group = 0;
    std::uint64_t version = 0;         // the version the request names
    std::vector<Taken> taken;          // slots taken out: moved, swapped or removed
    std::vector<Placement> placed;     // lessons put in: moved ones keep their slot, new ones have slot 0
    std::set<std::uint64_t> dropped;   // taken slots removed for good
    std::string done;                  // the Result of a success
};

// What an attempt reads before it plans.
struct Reads {
    References references;  // the college's tables and the bell rows
};

// Reads a stored slot with its own row; none with a bad-input outcome when
// there is no such lesson or it was stored without its teacher.
std::optional<Taken> readTaken(storage::Database& db, std::uint64_t id, EditOutcome& out) {
    Taken taken;
    const auto key = static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
    Status status = storage::readByKey(db, key, taken.row);
    if (status.kind() == Status::noRow) {
        out = outcome(Kind::badInput, "no lesson " + std::to_string(id) + " in the stored timetable");
        return std::nullopt;
    }
    if (!status) {
        out = failure(status);
        return std::nullopt;
    }
    status = storage::readByKey(db, key, taken.slot);
    if (status.kind() == Status::noRow) {
        out = outcome(Kind::badInput, "lesson " + std::to_string(id) +
                                          " was entered without its teacher and cannot be checked: "
                                          "publish the group's week again or add the lesson anew");
        return std::nullopt;
    }
    if (!status) {
        out = failure(status);
        return std::nullopt;
    }
    return taken;
}

Placement placementOf(const TimetableSlot& slot) {
    return Placement{.slot = slot.ID,
                     .group = slot.IDGroup,
                     .subject = slot.IDSubject,
                     .teacher = slot.IDTeacher,
                     .classroom = slot.IDClassroom,
                     .weekday = slot.Weekday,
                     .period = slot.Period,
                     .parity = slot.IsEvenWeek ? Parity::even : Parity::odd,
                     .half = slot.Half,
                     .practice = slot.IsPractice};
}

// The weekday and period of a request, or a bad-input message.
std::optional<std::string> badPlace(const std::optional<std::string>& weekday, const std::optional<std::uint64_t>& period,
                                    const References& references) {
    if (!weekday) return "Weekday is missing";
    if (!weekdayNumbered(*weekday)) {
        return "Weekday must be one of monday, tuesday, wednesday, thursday, friday, saturday, not \"" + *weekday + "\"";
    }
    if (!period) return "Period is missing";
    if (*period >= schedule::NUM_TABLES) {
        return "Period must be 0 to " + std::to_string(schedule::NUM_TABLES - 1) + ", not " + std::to_string(*period);
    }
    if (*period >= references.bells.size()) {
        return "the bell schedule has no row for period " + std::to_string(*period);
    }
    return std::nullopt;
}

bool roomExists(const References& references, std::uint64_t room) {
    const auto& rooms = references.college.classrooms;
    return std::any_of(rooms.begin(), rooms.end(), [&](const api::Classroom& c) { return c.ID == room; });
}

// --- Checking ----------------------------------------------------------------

// The stored lessons of the days and parities a plan touches.
Status readTouched(storage::Database& db, const EditPlan& plan, std::vector<StoredLesson>& lessons) {
    std::set<std::pair<std::uint64_t, Parity>> days;
    for (const Taken& t : plan.taken) days.emplace(t.slot.Weekday, t.slot.IsEvenWeek ? Parity::even : Parity::odd);
    for (const Placement& p : plan.placed) days.emplace(p.weekday, p.parity);
    lessons.clear();
    for (const auto& [weekday, parity] : days) {
        Filter filter{.by = Filter::By::weekday, .weekday = std::string(weekdayName(weekday)), .parity = parity};
        std::vector<StoredLesson> ofDay;
        if (const Status status = readLessons(db, filter, ofDay); !status) return status;
        lessons.insert(lessons.end(), ofDay.begin(), ofDay.end());
    }
    return Status::ok;
}

// The rules an undo is held to: that the place is free.
bool takesAPlace(schedule::Rule rule) {
    return rule == schedule::Rule::groupBusy || rule == schedule::Rule::teacherBusy ||
           rule == schedule::Rule::roomBusy;
}

// Holds the plan to the rules: none when it may be made (its warnings in
// `out`), else the refusal. An undo (Mode::restore) is refused only for a
// place held meanwhile.
std::optional<EditOutcome> check(const EditPlan& plan, const std::vector<StoredLesson>& stored,
                                 const References& references, Mode mode, EditOutcome& out) {
    const CheckerView view(references.college);
    std::vector<schedule::WeekLesson> week;
    week.reserve(stored.size());
    for (const StoredLesson& lesson : stored) week.push_back(view.lesson(placementOf(lesson), lesson.ID));
    schedule::Change change;
    for (const Taken& t : plan.taken) change.removed.push_back(t.slot.ID);
    // A new lesson goes by an id no stored one has.
    std::uint64_t fresh = std::numeric_limits<std::uint64_t>::max();
    for (const Placement& p : plan.placed) change.added.push_back(view.lesson(p, p.slot != 0 ? p.slot : fresh--));

    schedule::ChangeCheck result = schedule::checkChange(week, change, view.college());
    for (const schedule::Finding& f : result.warnings) out.warnings.push_back(f.message);
    if (result.accepted()) return std::nullopt;

    EditOutcome refusal = outcome(Kind::refused);
    std::set<std::uint64_t> colliding;
    for (const schedule::Finding& f : result.refused) {
        if (mode == Mode::restore && !takesAPlace(f.rule)) {
            out.warnings.push_back(f.message);
            continue;
        }
        refusal.message += (refusal.message.empty() ? "" : "; ") + f.message;
        colliding.insert(f.with.begin(), f.with.end());
    }
    if (refusal.message.empty()) return std::nullopt;
    for (const StoredLesson& lesson : stored) {
        if (colliding.erase(lesson.ID) > 0) refusal.conflicts.push_back(lesson);
    }
    return refusal;
}

// --- Writing -----------------------------------------------------------------

std::string column(auto field) { return storage::quoteIdentifier(storage::columnOf(field)); }

// The statements of a write, each built once from the described records.
struct Statements {
    std::string lockVersion;   // group
    std::string readVersion;   // group
    std::string currentVersion;  // group, without a lock
    std::string bumpVersion;   // group
    std::string dropSlot;      // slot
    std::string dropHalves;    // slot
    std::string findHeader;    // group, weekday, parity
    std::string anyInHeader;   // header
    std::string dropRoom;      // room, weekday, period, parity, group
    std::string anyInRoom;     // group, room, weekday, period, parity

    Statements() {
        using storage::tableOf;
        const std::string version = tableOf<TimetableVersion>();
        lockVersion = "INSERT INTO " + version + " (" + column(&TimetableVersion::IDGroup) + ", " +
                      column(&TimetableVersion::Version) + ") VALUES (?, 0) ON DUPLICATE KEY UPDATE " +
                      column(&TimetableVersion::Version) + " = " + column(&TimetableVersion::Version);
        currentVersion = "SELECT * FROM " + version + " WHERE " + column(&TimetableVersion::IDGroup) + " = ?";
        readVersion = currentVersion + " FOR UPDATE";
        bumpVersion = "UPDATE " + version + " SET " + column(&TimetableVersion::Version) + " = " +
                      column(&TimetableVersion::Version) + " + 1 WHERE " + column(&TimetableVersion::IDGroup) + " = ?";
        dropSlot = "DELETE FROM " + tableOf<TimetableSlot>() + " WHERE " + column(&TimetableSlot::ID) + " = ?";
        dropHalves = "DELETE FROM " + tableOf<GroupBusy>() + " WHERE " + column(&GroupBusy::IDSlot) + " = ?";
        findHeader = "SELECT * FROM " + tableOf<api::Schedule>() + " WHERE " + column(&api::Schedule::IDGroup) +
                     " = ? AND " + column(&api::Schedule::Weekday) + " = ? AND " +
                     column(&api::Schedule::IsEvenWeek) + " = ? ORDER BY " + column(&api::Schedule::ID) + " LIMIT 1";
        anyInHeader = "SELECT * FROM " + tableOf<api::Scheduleofgroup>() + " WHERE " +
                        column(&api::Scheduleofgroup::IDSchedule) + " = ? LIMIT 1";
        dropRoom = "DELETE FROM " + tableOf<RoomBusy>() + " WHERE " + column(&RoomBusy::IDClassroom) + " = ? AND " +
                   column(&RoomBusy::Weekday) + " = ? AND " + column(&RoomBusy::Period) + " = ? AND " +
                   column(&RoomBusy::IsEvenWeek) + " = ? AND " + column(&RoomBusy::IDGroup) + " = ?";
        anyInRoom = "SELECT * FROM " + tableOf<TimetableSlot>() + " WHERE " + column(&TimetableSlot::IDGroup) +
                      " = ? AND " + column(&TimetableSlot::IDClassroom) + " = ? AND " +
                      column(&TimetableSlot::Weekday) + " = ? AND " + column(&TimetableSlot::Period) + " = ? AND " +
                      column(&TimetableSlot::IsEvenWeek) + " = ? LIMIT 1";
    }
};

const Statements& statements() {
    static const Statements built;
    return built;
}

// Locks the group's version row (creating it at 0) and reads it.
Status lockVersion(storage::Transaction& tx, std::uint64_t group, std::uint64_t& version) {
    const storage::Value id(group);
    if (const Status status = tx.execute(statements().lockVersion, std::span(&id, 1)); !status) return status;
    std::vector<TimetableVersion> rows;
    if (const Status status = storage::readQuery(tx, statements().readVersion, std::span(&id, 1), rows); !status) {
        return status;
    }
    version = rows.empty() ? 0 : rows.front().Version;
    return Status::ok;
}

// The day header of the group for that weekday and parity, made when it has none.
Status headerOf(storage::Transaction& tx, const Placement& p, std::uint64_t& header) {
    const bool even = p.parity == Parity::even;
    const storage::Value key[] = {p.group, std::string(weekdayName(p.weekday)), even};
    std::vector<api::Schedule> found;
    if (const Status status = storage::readQuery(tx, statements().findHeader, key, found); !status) return status;
    if (!found.empty()) {
        header = found.front().ID;
        return Status::ok;
    }
    api::Schedule day{.IDGroup = p.group, .IsEvenWeek = even, .Weekday = std::string(weekdayName(p.weekday))};
    if (const Status status = storage::insert(tx, day); !status) return status;
    header = day.ID;
    return Status::ok;
}

// The group's room row of a place: held when a slot of the group sits in
// that room then, gone when none does.
Status settleRoom(storage::Transaction& tx, std::uint64_t group, const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool>& place) {
    const auto& [room, weekday, period, even] = place;
    const storage::Value drop[] = {room, weekday, period, even, group};
    if (const Status status = tx.execute(statements().dropRoom, drop); !status) return status;
    const storage::Value held[] = {group, room, weekday, period, even};
    std::vector<TimetableSlot> slots;
    if (const Status status = storage::readQuery(tx, statements().anyInRoom, held, slots); !status) return status;
    if (slots.empty()) return Status::ok;
    const RoomBusy row{room, weekday, period, even, group};
    return storage::insertRows<RoomBusy>(tx, std::span(&row, 1));
}

// Writes the plan; `moved` is set when the group's version was no longer
// the one the plan names (nothing is written then).
Status store(storage::Transaction& tx, const EditPlan& plan, const References& references, bool& moved,
             EditOutcome& out) {
    std::uint64_t version = 0;
    if (const Status status = lockVersion(tx, plan.group, version); !status) return status;
    if (version != plan.version) {
        moved = true;
        out.version = version;
        return Status::refused;
    }
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool>> rooms;  // room, weekday, period, even
    std::set<std::uint64_t> oldHeaders;
    for (const Taken& t : plan.taken) {
        const storage::Value id(t.slot.ID);
        if (const Status status = tx.execute(statements().dropSlot, std::span(&id, 1)); !status) return status;
        if (const Status status = tx.execute(statements().dropHalves, std::span(&id, 1)); !status) return status;
        if (plan.dropped.contains(t.slot.ID)) {
            if (const Status status = storage::removeByKey<api::Scheduleofgroup>(tx, t.slot.ID); !status) return status;
        }
        if (t.slot.IDClassroom != 0) rooms.emplace(t.slot.IDClassroom, t.slot.Weekday, t.slot.Period, t.slot.IsEvenWeek);
        oldHeaders.insert(t.row.IDSchedule);
    }
    std::vector<TimetableSlot> slots;
    std::vector<GroupBusy> halves;
    for (const Placement& p : plan.placed) {
        std::uint64_t header = 0;
        if (const Status status = headerOf(tx, p, header); !status) return status;
        api::Scheduleofgroup row{.ID = p.slot, .IDSubject = p.subject, .IDGroup = p.group, .IDSchedule = header,
                                 .IDLessonnumber = references.bells.at(p.period).ID, .IDClassroom = p.classroom};
        const Status written = p.slot == 0 ? storage::insert(tx, row) : storage::updateEvery(tx, row);
        if (!written) return written;
        const bool even = p.parity == Parity::even;
        slots.push_back({row.ID, p.group, p.weekday, p.period, even, p.half, p.practice, p.subject, p.teacher,
                         p.classroom});
        for (const char* half : {"A", "B"}) {
            if (p.half.empty() || p.half == half) halves.push_back({p.group, p.weekday, p.period, even, half, row.ID});
        }
        if (p.classroom != 0) rooms.emplace(p.classroom, p.weekday, p.period, even);
        out.ids.push_back(row.ID);
    }
    if (const Status status = storage::insertRows<TimetableSlot>(tx, slots); !status) return status;
    if (const Status status = storage::insertRows<GroupBusy>(tx, halves); !status) return status;
    for (const auto& place : rooms) {
        if (const Status status = settleRoom(tx, plan.group, place); !status) return status;
    }
    // A day header left without slots goes too.
    for (const std::uint64_t header : oldHeaders) {
        const storage::Value id(header);
        std::vector<api::Scheduleofgroup> left;
        if (const Status status = storage::readQuery(tx, statements().anyInHeader, std::span(&id, 1), left); !status) {
            return status;
        }
        if (!left.empty()) continue;
        if (const Status status = storage::removeByKey<api::Schedule>(tx, header); !status) return status;
    }
    const storage::Value id(plan.group);
    if (const Status status = tx.execute(statements().bumpVersion, std::span(&id, 1)); !status) return status;
    out.version = version + 1;
    return Status::ok;
}

// Runs an edit: `makePlan` turns the request into a plan against what the
// attempt read, or gives the outcome that ends it (bad input, a failure).
using MakePlan = std::function<std::optional<EditOutcome>(storage::Database&, const Reads&, EditPlan&)>;

EditOutcome run(storage::Database& db, Mode mode, const MakePlan& makePlan) {
    for (int attempt = 0; attempt < useCaseAttempts; ++attempt) {
        Reads reads;
        if (const Status status = readReferences(db, reads.references); !status) return failure(status);
        EditPlan plan;
        if (auto ended = makePlan(db, reads, plan)) return std::move(*ended);

        const storage::Value group(plan.group);
        std::vector<TimetableVersion> current;
        if (const Status status = storage::readQuery(db, statements().currentVersion, std::span(&group, 1), current);
            !status) {
            return failure(status);
        }
        if (const std::uint64_t now = current.empty() ? 0 : current.front().Version; now != plan.version) {
            return staleVersion(now);
        }

        std::vector<StoredLesson> stored;
        if (const Status status = readTouched(db, plan, stored); !status) return failure(status);
        EditOutcome out;
        if (auto refusal = check(plan, stored, reads.references, mode, out)) return std::move(*refusal);
        if (mode == Mode::check) {
            out.kind = Kind::checked;
            out.message = "the edit can be made";
            out.version = plan.version;
            return out;
        }

        bool moved = false;
        // The body may run again (a cluster's certification): it starts afresh.
        const Status status = db.transaction("edit the stored timetable", [&](storage::Transaction& tx) {
            moved = false;
            out.ids.clear();
            return store(tx, plan, reads.references, moved, out);
        });
        // Another edit of the group landed between the reading and the lock.
        if (moved) return staleVersion(out.version);
        if (status) {
            out.kind = Kind::done;
            out.message = plan.done;
            return out;
        }
        // Another writer took a teacher, room or half meanwhile, or held a
        // lock: the next attempt reads again, and the checker names what won.
        if (!anotherWriterWon(status)) return failure(status);
    }
    EditOutcome busy = outcome(Kind::refused, "the stored timetable kept being changed by other edits meanwhile; try again");
    busy.conflict = Conflict::busy;
    return busy;
}

std::optional<EditOutcome> missing(const char* key) { return outcome(Kind::badInput, std::string(key) + " is missing"); }

}  // namespace

EditOutcome moveLesson(storage::Database& db, const MoveRequest& request, Mode mode) {
    return run(db, mode, [&](storage::Database& database, const Reads& reads, EditPlan& plan) -> std::optional<EditOutcome> {
        if (!request.ID) return missing("ID");
        if (!request.Version) return missing("Version");
        if (auto bad = badPlace(request.Weekday, request.Period, reads.references)) {
            return outcome(Kind::badInput, *bad);
        }
        const std::uint64_t room = request.IDClassroom.value_or(0);
        if (room != 0 && !roomExists(reads.references, room)) {
            return outcome(Kind::badInput, "no room " + std::to_string(room));
        }
        EditOutcome ended;
        const auto taken = readTaken(database, *request.ID, ended);
        if (!taken) return ended;
        Placement moved = placementOf(taken->slot);
        moved.weekday = *weekdayNumbered(*request.Weekday);
        moved.period = *request.Period;
        if (room != 0) moved.classroom = room;
        plan = EditPlan{.group = taken->slot.IDGroup, .version = *request.Version, .taken = {*taken},
                    .placed = {moved}, .dropped = {}, .done = "moved"};
        return std::nullopt;
    });
}

EditOutcome swapLessons(storage::Database& db, const SwapRequest& request, Mode mode) {
    return run(db, mode, [&](storage::Database& database, const Reads&, EditPlan& plan) -> std::optional<EditOutcome> {
        if (!request.ID) return missing("ID");
        if (!request.With) return missing("With");
        if (!request.Version) return missing("Version");
        if (*request.ID == *request.With) return outcome(Kind::badInput, "a lesson cannot be swapped with itself");
        EditOutcome ended;
        const auto first = readTaken(database, *request.ID, ended);
        if (!first) return ended;
        const auto second = readTaken(database, *request.With, ended);
        if (!second) return ended;
        if (first->slot.IDGroup != second->slot.IDGroup) {
            return outcome(Kind::badInput, "a swap exchanges two lessons of one group: lessons " +
                                               std::to_string(*request.ID) + " and " + std::to_string(*request.With) +
                                               " belong to different groups");
        }
        // Each takes the other's day and period and keeps its room.
        Placement a = placementOf(first->slot);
        Placement b = placementOf(second->slot);
        std::swap(a.weekday, b.weekday);
        std::swap(a.period, b.period);
        plan = EditPlan{.group = first->slot.IDGroup, .version = *request.Version, .taken = {*first, *second},
                    .placed = {a, b}, .dropped = {}, .done = "swapped"};
        return std::nullopt;
    });
}

EditOutcome addLesson(storage::Database& db, const AddRequest& request, Mode mode) {
    return run(db, mode, [&](storage::Database&, const Reads& reads, EditPlan& plan) -> std::optional<EditOutcome> {
        const college::CollegeTables& college = reads.references.college;
        if (!request.IDGroup) return missing("IDGroup");
        if (!request.IDSubject) return missing("IDSubject");
        if (!request.Version) return missing("Version");
        if (auto bad = badPlace(request.Weekday, request.Period, reads.references)) {
            return outcome(Kind::badInput, *bad);
        }
        const auto group = std::find_if(college.groups.begin(), college.groups.end(),
                                        [&](const api::Group& g) { return g.ID == *request.IDGroup; });
        if (group == college.groups.end()) return outcome(Kind::badInput, "no group " + std::to_string(*request.IDGroup));
        const std::string half = request.Half.value_or("");
        if (half != "" && half != "A" && half != "B") {
            return outcome(Kind::badInput, "Half must be \"\", \"A\" or \"B\", not \"" + half + "\"");
        }
        if (!half.empty() && !schedule::isSplit(group->Studentsquantity)) {
            return outcome(Kind::badInput, "group " + group->Groupnumber + " has " +
                                               std::to_string(group->Studentsquantity) +
                                               " students and is not split into halves");
        }
        std::vector<Parity> parities;
        const std::string parity = request.Parity.value_or("");
        if (parity == "both") {
            parities = {Parity::odd, Parity::even};
        } else if (const auto one = parityNamed(parity)) {
            parities = {*one};
        } else {
            return outcome(Kind::badInput, "Parity must be \"even\", \"odd\" or \"both\", not \"" + parity + "\"");
        }
        // The teacher comes from the group's load; an undo puts back the
        // removed lesson's own.
        const auto load = std::find_if(college.subjectsOfGroups.begin(), college.subjectsOfGroups.end(),
                                       [&](const api::Subjectofgroup& row) {
                                           return row.IDGroup == group->ID && row.IDSubject == *request.IDSubject;
                                       });
        const bool restoring = mode == Mode::restore && request.IDTeacher.has_value();
        if (load == college.subjectsOfGroups.end() && !restoring) {
            return outcome(Kind::badInput, "group " + group->Groupnumber + " does not study subject " +
                                               std::to_string(*request.IDSubject) + ": it is not in its teaching load");
        }
        const auto subject = std::find_if(college.subjects.begin(), college.subjects.end(),
                                          [&](const api::Subject& s) { return s.ID == *request.IDSubject; });
        const std::uint64_t teacherId = restoring ? *request.IDTeacher : load->IDTeacher;
        const auto teacher = std::find_if(college.teachers.begin(), college.teachers.end(),
                                          [&](const api::Teacher& t) { return t.ID == teacherId; });
        std::uint64_t room = request.IDClassroom.value_or(0);
        if (room == 0 && teacher != college.teachers.end() && roomExists(reads.references, teacher->IDClassroom)) {
            room = teacher->IDClassroom;
        }
        if (room == 0) return outcome(Kind::badInput, "IDClassroom is missing and the teacher has no room of their own");
        if (!roomExists(reads.references, room)) return outcome(Kind::badInput, "no room " + std::to_string(room));

        plan = EditPlan{.group = group->ID, .version = *request.Version, .taken = {}, .placed = {}, .dropped = {},
                    .done = "added"};
        for (const Parity p : parities) {
            plan.placed.push_back(Placement{
                .slot = 0,
                .group = group->ID,
                .subject = *request.IDSubject,
                .teacher = teacherId,
                .classroom = room,
                .weekday = *weekdayNumbered(*request.Weekday),
                .period = *request.Period,
                .parity = p,
                .half = half,
                // A half's lesson is practice, and so is one of a practical subject.
                .practice = restoring && request.Practice
                                ? *request.Practice
                                : !half.empty() || (subject != college.subjects.end() && subject->IDStype == 1),
            });
        }
        return std::nullopt;
    });
}

EditOutcome removeLesson(storage::Database& db, std::uint64_t id, std::optional<std::uint64_t> version, Mode mode) {
    return run(db, mode, [&](storage::Database& database, const Reads&, EditPlan& plan) -> std::optional<EditOutcome> {
        if (!version) return outcome(Kind::badInput, "version is missing: name it as ?version=N");
        EditOutcome ended;
        const auto taken = readTaken(database, id, ended);
        if (!taken) return ended;
        plan = EditPlan{.group = taken->slot.IDGroup, .version = *version, .taken = {*taken}, .placed = {},
                    .dropped = {id}, .done = "removed"};
        return std::nullopt;
    });
}

}  // namespace college
