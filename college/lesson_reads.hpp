#pragma once

// Reading the stored timetable: the lessons under the day headers of
// `schedule`, each with what its `timetable_slot` row adds.

#include "storage/database.hpp"
#include "college/timetable_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace college {

// Which stored lessons a read picks.
struct Filter {
    enum class By : std::uint8_t { everything, group, teacher, room, weekday };
    By by = By::everything;
    std::uint64_t id = 0;          // the group, teacher or room
    std::string weekday;           // "monday" ... "saturday"
    std::optional<Parity> parity;  // none: both parities
};

// The stored lessons that `filter` picks, ordered by weekday, period, group
// name, half, parity and slot. A lesson is left out when its day header
// names no weekday from Monday to Saturday, or it has no row of its own and
// its period is no row of the bell schedule. Names of rows that do not
// exist are empty. Gives the read's failure: `refused` with
// Status::noSuchTable when a table is missing (missingTable tells which).
template <class Session>
storage::Status readLessons(Session& db, const Filter& filter, std::vector<StoredLesson>& lessons);

// The first table of OWN_TABLES that the database lacks, or none (also when
// the question itself fails).
std::optional<std::string> missingTable(storage::Database& db);

}  // namespace college
