#pragma once

// Lesson placement, the rules behind Generator::tryGenerate; used only
// inside the generator library.

#include "schedule/generator.hpp"

#include <vector>

namespace schedule {

// Places as many lessons of `subject` into `schedule` as the rules allow;
// changes the subject's counters, `countl` and the generator's reservations.
void placeLessons(Generator& gen, SubgroupType subgroup, SubjectType subjtype, const Group& group,
                  Subject& subject, Schedule& schedule, Subgroup& countl,
                  const std::vector<Schedule>* dayTemplate);

}  // namespace schedule
