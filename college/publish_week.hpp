#pragma once

// Publishing a generated week: the week as the generation endpoints answer
// it is resolved against the college's tables (group numbers, subject
// short names within each group's load, the generator's teacher names, room
// names, period k as the (k+1)-th bell row), checked for double bookings,
// and stored in one transaction in place of the stored timetable of its
// groups for the chosen parity.

#include "college/generator_data.hpp"
#include "model/records.hpp"
#include "storage/database.hpp"
#include "college/timetable_records.hpp"

#include <boost/describe.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace college {

// The request body: {"Days": [seven day lists], "Parity": "even" | "odd" |
// "both"}. Each day list holds the tables of one day, each table a group's
// eleven periods; each period names, per half, the subject, teacher and
// room ("" where the half is free).
struct WeekRow {
    std::vector<std::string> Subject;
    std::vector<std::string> Teacher;
    std::vector<std::string> Cabinet;
};
BOOST_DESCRIBE_STRUCT(WeekRow, (), (Subject, Teacher, Cabinet))

struct WeekTable {
    std::optional<std::uint64_t> Day;
    std::string Group;
    std::vector<WeekRow> Table;
};
BOOST_DESCRIBE_STRUCT(WeekTable, (), (Day, Group, Table))

struct PublishRequest {
    std::optional<std::vector<std::optional<std::vector<WeekTable>>>> Days;
    std::string Parity;
};
BOOST_DESCRIBE_STRUCT(PublishRequest, (), (Days, Parity))

// Reads the body; false with the reader's message when it is not such an
// object.
bool readPublishRequest(std::string_view body, PublishRequest& request, std::string& error);

// One lesson of a resolved week, for each parity it is stored under.
struct PlannedLesson {
    std::uint64_t weekday = 0;  // 1 Monday ... 6 Saturday
    std::uint64_t period = 0;   // 0 ... 10
    std::uint64_t bell = 0;     // the `lesson` row of the period
    std::string half;           // "", "A" or "B"
    bool practice = false;
    std::uint64_t group = 0;
    std::uint64_t subject = 0;
    std::uint64_t teacher = 0;
    std::uint64_t classroom = 0;
};

struct Plan {
    std::vector<std::uint64_t> groups;  // every group of the week, in order of appearance
    std::vector<Parity> parities;
    std::vector<PlannedLesson> lessons;
};

// What became of a resolution: the plan, or every problem found (then the
// plan is not to be stored).
struct Resolution {
    Plan plan;
    std::vector<std::string> problems;
};

// Resolves the request against `references`. A period whose two halves name
// the same subject, teacher and room is one whole-group lesson; any other
// taken half is a lesson of that half (so a large group taught by two
// teachers at once gives one lesson per half). A lesson is practice when it
// is a half's, or its subject is of the practical kind (1). Problems: the
// request's shape (seven days, eleven periods of two halves, a known
// parity, a table's Day other than its place, lessons on Sunday, a group
// twice in a day), and names that do not resolve (unknown or ambiguous
// group, a subject outside the group's load, unknown teacher or room, a
// period without a bell row).
Resolution resolveWeek(const PublishRequest& request, const References& references);

// The double bookings of `plan`, by the checker's rules of a busy teacher
// and a busy room (schedule/checker.hpp): a teacher or room that the plan
// holds twice at once, or that a stored lesson of a group outside the plan
// holds then, in one of the plan's parities. `stored` are the stored
// lessons of those parities; the plan's own groups' are not looked at (the
// publish replaces them).
std::vector<std::string> doubleBookings(const Plan& plan, const std::vector<StoredLesson>& stored,
                                        const References& references);

// Stores `plan` in one transaction: for each parity and group, the day
// headers and slots of that parity and their own rows are deleted, then
// each day with lessons gets a header and each lesson a slot with its rows
// (its halves, its room, its teacher); each group's version goes up by one.
// Gives the transaction's status: `refused` with Status::duplicateKey when a
// teacher, room or half was taken meanwhile by another writer.
storage::Status storePlan(storage::Database& db, const Plan& plan);

// The number of slots that storing `plan` writes.
std::size_t storedSlots(const Plan& plan);

// What became of a publish.
struct PublishOutcome {
    enum class Kind {
        published,  // stored: `groups` groups, `lessons` slots
        refused,    // the week does not resolve or double-books: `problems` say why; nothing written
        busy,       // other writers kept winning every attempt (college/contention.hpp); nothing written
        failed,     // the database refused or was out of reach at the step `what` names (`status`)
    };
    Kind kind = Kind::failed;
    std::vector<std::string> problems;
    std::size_t groups = 0;
    std::size_t lessons = 0;
    storage::Status status;
    std::string what;
};

// Publishes `request`: reads the references, resolves the week, checks it
// against itself and the stored lessons of its parities, and stores it in
// place of its groups' timetable of those parities. A store that another
// writer won is made again from the reading (college/contention.hpp), so
// that the check names what the other writer stored.
PublishOutcome publishWeek(storage::Database& db, const PublishRequest& request);

}  // namespace college
