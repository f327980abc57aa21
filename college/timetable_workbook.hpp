#pragma once

// The stored timetable as a workbook: one sheet per group or per teacher,
// each holding a grid per parity (periods down, numbered from 1, the
// teaching days across), and, for a date, a sheet of that date's changes.

#include "schedule/rules.hpp"
#include "schedule/workbook.hpp"
#include "college/day_changes.hpp"
#include "college/timetable_records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace college {

enum class SheetsBy : std::uint8_t { group, teacher };

// Adds a sheet for every group (or teacher) that `lessons` name, in order
// of their names; a lesson without a teacher is left out of the teacher
// sheets. A sheet is named after its group or teacher, shortened and made
// fit for a sheet name where needed. Gives the reason when a sheet cannot
// be added. With the college's week `shape` a grid draws only the days and
// periods the shape holds (a period it closes on one day while another day
// holds it reads "—"), and those where a lesson stands; without one, all
// six days and eleven periods.
std::optional<std::string> addTimetableSheets(schedule::Workbook& workbook, const std::vector<StoredLesson>& lessons,
                                              SheetsBy by, const std::optional<schedule::WeekShape>& shape = std::nullopt);

// Adds the sheet «Замены DD.MM» of `day`: a row per change, by group (in
// name order) and period, saying what the lesson had and what it has on
// the date, and why. Gives the reason when the sheet cannot be added.
std::optional<std::string> addChangesSheet(schedule::Workbook& workbook, const DayChanges& day);

}  // namespace college
