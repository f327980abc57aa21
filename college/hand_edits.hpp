#pragma once

// Hand edits of the stored timetable: move a lesson, swap two, add one from
// the group's teaching load, remove one. Each edit names the version of the
// group's stored timetable it was made on, is held to the generator's rules
// by the checker (schedule/checker.hpp) before anything is written, and is
// written in one transaction whose keys (timetable_slot, timetable_group_busy,
// timetable_room_busy) keep a teacher, a half of a group and a room in one
// place at a time even against another server writing at once.

#include "college/contention.hpp"
#include "storage/database.hpp"
#include "college/timetable_records.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace college {

// The bodies. A key left out stays empty and is answered as missing where
// the edit needs it.
struct MoveRequest {
    std::optional<std::uint64_t> ID;
    std::optional<std::string> Weekday;
    std::optional<std::uint64_t> Period;
    std::optional<std::uint64_t> IDClassroom;  // none or 0: the lesson keeps its room
    std::optional<std::uint64_t> Version;
};
BOOST_DESCRIBE_STRUCT(MoveRequest, (), (ID, Weekday, Period, IDClassroom, Version))

struct SwapRequest {
    std::optional<std::uint64_t> ID;
    std::optional<std::uint64_t> With;
    std::optional<std::uint64_t> Version;
};
BOOST_DESCRIBE_STRUCT(SwapRequest, (), (ID, With, Version))

struct AddRequest {
    std::optional<std::uint64_t> IDGroup;
    std::optional<std::uint64_t> IDSubject;
    std::optional<std::string> Half;           // "", "A" or "B"; none: the whole group
    std::optional<std::string> Weekday;
    std::optional<std::uint64_t> Period;
    std::optional<std::uint64_t> IDClassroom;  // none or 0: the teacher's own room
    std::optional<std::string> Parity;         // "even", "odd" or "both"
    std::optional<std::uint64_t> Version;
    // Read only when an undo puts back a removed lesson: its own teacher and
    // whether it was practice (else the load's teacher and the subject's kind).
    std::optional<std::uint64_t> IDTeacher;
    std::optional<bool> Practice;
};
BOOST_DESCRIBE_STRUCT(AddRequest, (),
                      (IDGroup, IDSubject, Half, Weekday, Period, IDClassroom, Parity, Version, IDTeacher, Practice))

// What became of an edit.
struct EditOutcome {
    enum class Kind {
        done,         // written: `message` says what, `version` is the group's new version
        checked,      // a check only: it could be made, with these warnings
        badInput,     // 400: `message` says what is wrong; nothing read further
        changed,      // 409: the group's timetable is no longer at the version named; `version` is its own
        refused,      // 409: a hard rule refuses it (`message` and `conflicts` say why), or other
                      // writers kept winning (`conflict` is busy)
        unreachable,  // 503
        failed,       // 500: `status` is the database's refusal
    };
    Kind kind = Kind::failed;
    std::string message;
    std::vector<std::string> warnings;      // the soft points it brings
    std::vector<StoredLesson> conflicts;    // the lessons it collides with
    Conflict conflict = Conflict::collision;  // for `changed` and `refused`: what the 409 says happened
    std::uint64_t version = 0;
    std::vector<std::uint64_t> ids;         // the slots written (a move's, a swap's two, an add's new ones)
    storage::Status status;
};

enum class Mode {
    write,
    check,    // everything up to the writing, which is left out
    // An undo: it puts back what an earlier edit took away, as it was. A
    // place held meanwhile by another lesson (the group, its teacher or its
    // room busy) refuses it as ever; the other rules only warn, for the
    // lesson stood so before the edit.
    restore,
};

EditOutcome moveLesson(storage::Database& db, const MoveRequest& request, Mode mode);
EditOutcome swapLessons(storage::Database& db, const SwapRequest& request, Mode mode);
// Parity "both" adds one lesson for each parity.
EditOutcome addLesson(storage::Database& db, const AddRequest& request, Mode mode);
EditOutcome removeLesson(storage::Database& db, std::uint64_t id, std::optional<std::uint64_t> version, Mode mode);

}  // namespace college
