#pragma once

// What keeps each unplaced lesson out of a finished week, found by asking
// the rules at every period its group could take.

#include "schedule/generator.hpp"
#include "schedule/rules.hpp"

#include <vector>

namespace schedule {

// For each entry of `unplaced` (unplacedLessons of `week`) other than those
// that had no lessons left to place or are held outside the weekly grid,
// asks the rules about the lesson the week still owes at every period of
// Monday to Saturday, and sets:
// - Blocker: one sentence naming what stands in the way, day by day, e.g.
//   "every free period of ИС-21 on Monday-Friday has teacher Иванов И.И.
//   busy or unavailable; Saturday is full (3 lessons)";
// - Reason: the short name of the blocker that weighs most: "the teacher
//   has no room" when the lesson's teacher has no room of their own at all,
//   "the daily limit" only when every day of the group is full, "the
//   teacher is fully booked", "the teacher is unavailable then", "no free
//   room of the needed kind", or "no period fits the day's layout" (no free
//   period, or one that the hard rules allow but that would leave a free
//   period inside a day);
// - BlockerKind and BlockerName: the teacher or the group whose week shows
//   the blocker ("teacher" or "group").
// `before` are the groups before the week, `teachers` the week's teachers;
// only the periods `shape` holds are asked, under its daily limit.
void explainUnplaced(std::vector<Unplaced>& unplaced, const std::vector<DayList>& week, const GroupMap& before,
                     const TeacherMap& teachers, const WeekShape& shape = WeekShape::fixed());

}  // namespace schedule
