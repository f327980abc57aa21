#pragma once

// The timetable layout of a workbook: one sheet per day, the day tables of
// all groups side by side, three groups per block of 13 rows.

#include "schedule/generator.hpp"
#include "schedule/workbook.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace schedule {

// "Sunday" to "Saturday" for the days 0 to 6.
std::string_view dayName(DayType day);

// Makes a workbook with the empty sheet "Init" and saves it to `fileName`.
// Gives the workbook and the file name, or no workbook and empty text when
// the sheet cannot be added or the file cannot be saved.
std::pair<std::unique_ptr<Workbook>, std::string> CreateXLSX(const std::string& fileName);

// Column of the room column of the group at `position` (0, 1 or 2) of a block.
constexpr int colWidthForCabinets(int position) { return 3 * position + 4; }

// Adds the sheet of `day` ("Monday-1" for MONDAY and iter 1) holding the
// day's tables in list order; a day without a list gets the period column
// only. Gives the reason when `day` is not a day of the week or the sheet
// cannot be added; nothing is added then.
std::optional<std::string> addDaySheet(Workbook& workbook, DayType day, const DayList& tables, int iter);

// A workbook of a generated week: the sheet "Init", then one sheet per
// element of `week` in its order, the first for `firstDay` and each next for
// the following day, named after the day and its number (Monday-1 to
// Saturday-6, Sunday-0).
std::optional<std::string> addWeekSheets(Workbook& workbook, const std::vector<DayList>& week, DayType firstDay);

}  // namespace schedule
