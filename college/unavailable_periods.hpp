#pragma once

// A teacher's unavailable periods (the table of our own
// `unavailableperiod`): reading them and replacing them whole, each giving
// a typed outcome. The generator's input files pass them on and the
// checker keeps the teacher out of them.

#include "schedule/generator.hpp"
#include "storage/database.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace college {

// A weekday (Monday to Saturday) and a period of it.
using DayPeriod = std::pair<schedule::DayType, std::uint64_t>;

struct PeriodsOutcome {
    enum class Kind {
        done,       // read or replaced: `periods` as they now stand
        noTeacher,  // no teacher has the ID; nothing written
        noTable,    // the database lacks the table; nothing written
        failed,     // the database refused or was out of reach (`status`) at the step `what` names
    };
    Kind kind = Kind::failed;
    std::set<DayPeriod> periods;
    storage::Status status;
    std::string what;
};

// The teacher's periods, each once, in day and period order.
PeriodsOutcome teacherPeriods(storage::Database& db, std::uint64_t teacher);

// Replaces the teacher's periods with `periods` in one transaction.
PeriodsOutcome replaceTeacherPeriods(storage::Database& db, std::uint64_t teacher, const std::set<DayPeriod>& periods);

}  // namespace college
