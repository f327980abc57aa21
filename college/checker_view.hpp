#pragma once

// The stored timetable as the checker of schedule/checker.hpp sees it: the
// college's groups, teachers (with their own room and unavailable periods)
// and rooms as a schedule::College keyed by identifier, and each lesson as
// a schedule::WeekLesson. Edits and publish hold lessons to the rules
// through here, so that both apply the generator's own rules.

#include "college/generator_data.hpp"
#include "schedule/checker.hpp"
#include "college/timetable_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace college {

// One lesson wherever it stands: stored, planned by an edit or by a publish.
struct Placement {
    std::uint64_t slot = 0;     // the `scheduleofgroup` id; 0 for a lesson not stored yet
    std::uint64_t group = 0;
    std::uint64_t subject = 0;
    std::uint64_t teacher = 0;  // 0: not known
    std::uint64_t classroom = 0;
    std::uint64_t weekday = 0;  // 1 Monday ... 6 Saturday
    std::uint64_t period = 0;   // 0 ... 10
    Parity parity = Parity::even;
    std::string half;           // "", "A" or "B"
    bool practice = false;
};

Placement placementOf(const StoredLesson& lesson);

// The checker's key of a row: its identifier as text.
std::string keyOf(std::uint64_t id);

// The college's week shape from its settings, or none for the fixed day.
// Start-up sets it once before the server serves; afterwards it is only
// read. The checker's view, the week route and its search all take it.
void useWeekShape(std::optional<schedule::WeekShape> shape);
const std::optional<schedule::WeekShape>& weekShape();

class CheckerView {
public:
    // `tables` must hold the teachers, classrooms, groups, subjects and
    // unavailable periods (college::INPUT_FILES). The college's week shape
    // is weekShape().
    explicit CheckerView(const college::CollegeTables& tables);

    const schedule::College& college() const { return college_; }

    // The lesson as the checker takes it, under the id `id`: a subject of
    // type 0 is a computer subject (the generator's export reads it so).
    schedule::WeekLesson lesson(const Placement& placement, std::uint64_t id) const;

private:
    schedule::College college_;
    std::unordered_set<std::uint64_t> computerSubjects_;
};

}  // namespace college
