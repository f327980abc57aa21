// Lesson placement: puts the lessons of one subject into one group's day
// table, one lesson per step over the 11 periods. Each rule of a step is a
// function of its own below, named after the rule, in the order the step
// applies them; the rules a week is checked by (who is free, which room,
// the daily limit, free periods) are the predicates of rules.hpp, which the
// checker asks too.

#include "schedule/placement.hpp"

#include "schedule/rules.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace schedule {
namespace {

constexpr SubgroupType other(SubgroupType subgroup) {
    return subgroup == SubgroupType::A ? SubgroupType::B : SubgroupType::A;
}

bool bothFree(const Schedule& schedule, std::size_t period) { return !anyHalfTaken(schedule, period); }

bool isFull(const Schedule& schedule, std::size_t period) {
    return halfTaken(schedule, period, SubgroupType::A) && halfTaken(schedule, period, SubgroupType::B);
}

bool isHalfTaken(const Schedule& schedule, std::size_t period) {
    return halfTaken(schedule, period, SubgroupType::A) != halfTaken(schedule, period, SubgroupType::B);
}

constexpr std::size_t LAST_PAIR = NUM_TABLES - 2;  // i runs to 9 where i+1 is looked at

// What a rule decides about the current step.
enum class Verdict { proceed, endStep, stopPass };

struct Candidate {
    Verdict verdict = Verdict::proceed;
    std::size_t lesson = 0;
};

// The state of one tryGenerate call and the rules it applies.
class Placement {
public:
    Placement(Generator& gen, SubgroupType subgroup, SubjectType subjtype, const Group& group,
              Subject& subject, Schedule& schedule, Subgroup& countl,
              const std::vector<Schedule>* dayTemplate)
        : gen_(gen),
          subgroup_(subgroup),
          subjtype_(subjtype),
          group_(group),
          subject_(subject),
          schedule_(schedule),
          countl_(countl),
          template_(dayTemplate) {}

    void run() {
        bool flag = false;
        for (;;) {
            pass();
            if (template_ == nullptr || flag) return;
            flag = true;
        }
    }

private:
    void pass() {
        hindrance_ = Hindrance::none;
        runSteps();
        if (gen_.Passes != nullptr) {
            gen_.Passes->push_back({group_.Name, subject_.Name, subgroup_, gen_.Day, hindrance_});
        }
    }

    void runSteps() {
        for (std::size_t lesson = 0; lesson < NUM_TABLES; ++lesson) {
            if (stopBeforeStep()) return;
            if (step(lesson) == Verdict::stopPass) return;
            // The loop goes on after the step's own index wherever the
            // lesson went.
        }
    }

    // Each stop notes its hindrance; the week's allowance used up is none.
    bool stopBeforeStep() {
        if (gen_.Shape ? Generator::isLimitLessons(subgroup_, countl_, gen_.Shape->dailyLimit)
                       : Generator::isLimitLessons(subgroup_, countl_)) {
            return stop(Hindrance::dailyLimit);
        }
        if (subjtype_ == SubjectType::THEORETICAL && !Generator::haveTheoreticalLessons(subject_)) {
            return stop(Hindrance::noLessonsLeft);
        }
        if (subjtype_ == SubjectType::PRACTICAL && !Generator::havePracticalLessons(subgroup_, subject_)) {
            return stop(Hindrance::noLessonsLeft);
        }
        if (gen_.inBlocked(subject_.Teacher)) return stop(Hindrance::teacherBlocked);
        return Generator::notHaveWeekLessons(subgroup_, subject_) && stop(Hindrance::none);
    }

    bool stop(Hindrance why) {
        hindrance_ = why;
        return true;
    }

    // A rule's refusal of the step notes the layout as its hindrance.
    Verdict refusedByLayout(Verdict verdict) {
        if (verdict != Verdict::proceed) hindrance_ = Hindrance::layout;
        return verdict;
    }

    Verdict step(std::size_t savedLesson) {
        const Candidate first = firstCandidate(savedLesson);
        if (first.verdict != Verdict::proceed) return refusedByLayout(first.verdict);
        std::size_t c = first.lesson;

        bool isAfter = false;
        while (!isAvailable(c)) {
            if (isAfter) return Verdict::stopPass;
            if (c == savedLesson) return Verdict::endStep;
            isAfter = true;
            c = secondCandidate(c);
        }

        if (const Verdict v = templateRule(c); v != Verdict::proceed) return refusedByLayout(v);
        if (const Verdict v = dayRule(c); v != Verdict::proceed) return refusedByLayout(v);
        if (const Verdict v = stepRule(c); v != Verdict::proceed) return refusedByLayout(v);
        if (const Verdict v = pairingRule(c); v != Verdict::proceed) return refusedByLayout(v);
        if (const Verdict v = gapRule(c); v != Verdict::proceed) return refusedByLayout(v);
        place(c);
        return Verdict::proceed;
    }

    // --- Candidates -----------------------------------------------------

    Candidate firstCandidate(std::size_t lesson) const {
        if (subgroup_ == SubgroupType::ALL) return firstCandidateForAll(lesson);
        return {Verdict::proceed, firstCandidateForHalf(lesson)};
    }

    // Half A ends where half B begins, or the reverse: no whole-group
    // lesson fits that day.
    bool halvesInterlock() const {
        for (std::size_t i = 0; i <= LAST_PAIR; ++i) {
            for (const SubgroupType h : {SubgroupType::A, SubgroupType::B}) {
                const SubgroupType o = other(h);
                if (halfTaken(schedule_, i, h) && !halfTaken(schedule_, i, o) && halfTaken(schedule_, i + 1, o) &&
                    !halfTaken(schedule_, i + 1, h)) {
                    return true;
                }
            }
        }
        return false;
    }

    // A single free period after half-taken periods and before the next
    // half-taken one is the candidate; two or more stop the pass. No
    // answer when there is no such gap.
    std::optional<Candidate> gapBetweenHalfLessons() const {
        bool cellSubgroupReserved = false;
        std::size_t indexNotReserved = 0;
        std::size_t cellIsNotReserved = 0;
        for (std::size_t p = 0; p < NUM_TABLES; ++p) {
            if (isHalfTaken(schedule_, p)) {
                if (cellIsNotReserved == 0) {
                    cellSubgroupReserved = true;
                } else if (cellIsNotReserved == 1) {
                    return Candidate{Verdict::proceed, indexNotReserved};
                } else {
                    return Candidate{Verdict::stopPass, 0};
                }
            } else if (bothFree(schedule_, p) && cellSubgroupReserved) {
                if (cellIsNotReserved == 0) indexNotReserved = p;
                ++cellIsNotReserved;
            }
        }
        return std::nullopt;
    }

    Candidate firstCandidateForAll(std::size_t lesson) const {
        if (halvesInterlock()) return {Verdict::stopPass, 0};
        if (const auto gap = gapBetweenHalfLessons()) return *gap;

        if (lesson > 1 && anyHalfTaken(schedule_, lesson - 1) && bothFree(schedule_, lesson + 1)) {
            return {Verdict::proceed, lesson};
        }
        for (std::size_t i = 0; i <= LAST_PAIR; ++i) {
            if (anyHalfTaken(schedule_, i + 1) && bothFree(schedule_, i)) return {Verdict::proceed, i};
        }
        return {Verdict::proceed, lesson};
    }

    std::size_t firstCandidateForHalf(std::size_t lesson) const {
        const SubgroupType h = subgroup_;
        if (lesson > 1 && halfTaken(schedule_, lesson - 1, h) && !halfTaken(schedule_, lesson + 1, h)) return lesson;
        for (std::size_t i = 0; i <= LAST_PAIR; ++i) {
            if (!halfTaken(schedule_, i, h) && halfTaken(schedule_, i + 1, h)) return i;
        }
        return lesson;
    }

    // Placing after the existing lessons.
    std::size_t secondCandidate(std::size_t candidate) const {
        for (std::size_t i = 0; i <= LAST_PAIR; ++i) {
            if (subgroup_ == SubgroupType::ALL) {
                if (anyHalfTaken(schedule_, i) && bothFree(schedule_, i + 1)) return i + 1;
            } else if (halfTaken(schedule_, i, subgroup_) && !halfTaken(schedule_, i + 1, subgroup_)) {
                return i + 1;
            }
        }
        return candidate;
    }

    // --- Availability ---------------------------------------------------

    bool hasSecondTeacher() const {
        return gen_.withSubgroups(group_.Name) && gen_.isDoubleLesson(group_.Name, subject_.Name);
    }

    // Tested in order, stopping at the first that holds, so the rooms are
    // looked for only when the earlier tests pass. A refusal notes its
    // hindrance.
    bool isAvailable(std::size_t c) {
        cabinet_.clear();
        cabinet2_.clear();
        if (Generator::cellIsReserved(subgroup_, schedule_, c)) return refuse(Hindrance::groupBusy);
        if (gen_.teacherIsReserved(subject_.Teacher, c)) return refuse(Hindrance::teacherBusy);
        if (gen_.teacherIsUnavailable(subject_.Teacher, c)) return refuse(Hindrance::teacherUnavailable);
        if (gen_.cabinetIsReserved(subgroup_, subject_, subject_.Teacher, c, cabinet_)) {
            return refuse(Hindrance::noRoom);
        }
        if (wholeGroupMeetsHalf(subgroup_, schedule_, c)) return refuse(Hindrance::groupBusy);
        if (hasSecondTeacher() && gen_.teacherIsReserved(subject_.Teacher2, c)) {
            return refuse(Hindrance::teacherBusy);
        }
        if (hasSecondTeacher() && gen_.teacherIsUnavailable(subject_.Teacher2, c)) {
            return refuse(Hindrance::teacherUnavailable);
        }
        if (hasSecondTeacher() && gen_.cabinetIsReserved(subgroup_, subject_, subject_.Teacher2, c, cabinet2_)) {
            return refuse(Hindrance::noRoom);
        }
        return true;
    }

    bool refuse(Hindrance why) {
        hindrance_ = why;
        return false;
    }

    // --- Rules after availability ---------------------------------------

    // Keep a period that the group had free in the template free again,
    // unless the group's own table has half of it taken.
    Verdict templateRule(std::size_t c) const {
        if (template_ == nullptr) return Verdict::proceed;
        for (const Schedule& entry : *template_) {
            if (entry.Group != group_.Name) continue;
            if (bothFree(entry, c) && !isHalfTaken(schedule_, c)) return Verdict::endStep;
            return Verdict::proceed;
        }
        return Verdict::proceed;
    }

    // Wednesday and Saturday keep periods 4 and 5 free; other days end
    // before period 7. A week's shape, when set, says instead which periods
    // the day holds.
    Verdict dayRule(std::size_t c) const {
        if (gen_.Shape) return gen_.Shape->holds(gen_.Day, c) ? Verdict::proceed : Verdict::endStep;
        const bool shortDay = gen_.Day == DayType::WEDNESDAY || gen_.Day == DayType::SATURDAY;
        if (!shortDay && c >= 7) return Verdict::stopPass;
        if (shortDay && (c == 4 || c == 5)) return Verdict::endStep;
        return Verdict::proceed;
    }

    // A whole-group lesson is not placed before a half-taken period that
    // is followed by a full one.
    Verdict stepRule(std::size_t c) const {
        if (subgroup_ != SubgroupType::ALL) return Verdict::proceed;
        for (std::size_t i = c; i <= LAST_PAIR; ++i) {
            if (isHalfTaken(schedule_, i) && isFull(schedule_, i + 1)) return Verdict::endStep;
        }
        return Verdict::proceed;
    }

    // A half lesson pairs with the other half's lesson; unpaired, it may
    // not follow a full period after which the other half still has
    // lessons.
    Verdict pairingRule(std::size_t c) const {
        if (subgroup_ == SubgroupType::ALL) return Verdict::proceed;
        const SubgroupType o = other(subgroup_);
        if (halfTaken(schedule_, c, o)) return Verdict::proceed;
        bool fullLessons = false;
        for (std::size_t i = 0; i < c; ++i) {
            if (isFull(schedule_, i)) {
                fullLessons = true;
            } else if (fullLessons && halfTaken(schedule_, i, o)) {
                return Verdict::stopPass;
            }
        }
        return Verdict::proceed;
    }

    // No free period between two lessons of a half: a lesson at c needs
    // the half busy at c-1 when it had any lesson before.
    Verdict gapRule(std::size_t c) const {
        const auto leavesGap = [&](SubgroupType h) {
            return leavesGapBefore(c, [&](std::size_t i) { return halfTaken(schedule_, i, h); });
        };
        if (subgroup_ == SubgroupType::ALL) {
            return leavesGap(SubgroupType::A) || leavesGap(SubgroupType::B) ? Verdict::stopPass
                                                                              : Verdict::proceed;
        }
        return leavesGap(subgroup_) ? Verdict::stopPass : Verdict::proceed;
    }

    // --- Placing --------------------------------------------------------

    void place(std::size_t c) {
        gen_.Reserved.Teachers[subject_.Teacher][c] = true;
        gen_.Reserved.Cabinets[cabinet_][c] = true;
        countLesson();
        writeRow(c);
    }

    // Every counter lowered here is above 0: stopBeforeStep has checked
    // the theory, practice and week counters of the halves concerned.
    void countLesson() {
        switch (subgroup_) {
            case SubgroupType::A:
                --subject_.WeekLessons.A;
                --subject_.Practice.A;
                ++countl_.A;
                break;
            case SubgroupType::B:
                --subject_.WeekLessons.B;
                --subject_.Practice.B;
                ++countl_.B;
                break;
            case SubgroupType::ALL:
                --subject_.WeekLessons.A;
                --subject_.WeekLessons.B;
                if (subjtype_ == SubjectType::THEORETICAL) {
                    --subject_.Theory;
                } else {
                    --subject_.Practice.A;
                    --subject_.Practice.B;
                }
                ++countl_.A;
                ++countl_.B;
                break;
        }
    }

    void writeRow(std::size_t c) {
        Row& row = schedule_.Table[c];
        if (subgroup_ != SubgroupType::ALL) {
            const std::size_t h = halfIndex(subgroup_);
            row.Teacher[h] = subject_.Teacher;
            row.Subject[h] = subject_.Name;
            row.Cabinet[h] = cabinet_;
            return;
        }
        row.Teacher = {subject_.Teacher, subject_.Teacher};
        row.Subject = {subject_.Name, subject_.Name};
        row.Cabinet = {cabinet_, cabinet_};
        // A large group with two teachers sits in two rooms at once, half B
        // with the second teacher.
        if (gen_.isDoubleLesson(group_.Name, subject_.Name) && gen_.withSubgroups(group_.Name)) {
            gen_.Reserved.Teachers[subject_.Teacher2][c] = true;
            gen_.Reserved.Cabinets[cabinet2_][c] = true;
            row.Teacher[1] = subject_.Teacher2;
            row.Cabinet[1] = cabinet2_;
        }
    }

    Generator& gen_;
    const SubgroupType subgroup_;
    const SubjectType subjtype_;
    const Group& group_;
    Subject& subject_;
    Schedule& schedule_;
    Subgroup& countl_;
    const std::vector<Schedule>* const template_;
    std::string cabinet_;
    std::string cabinet2_;
    Hindrance hindrance_ = Hindrance::none;  // the last one this pass met
};

}  // namespace

void placeLessons(Generator& gen, SubgroupType subgroup, SubjectType subjtype, const Group& group,
                  Subject& subject, Schedule& schedule, Subgroup& countl,
                  const std::vector<Schedule>* dayTemplate) {
    Placement(gen, subgroup, subjtype, group, subject, schedule, countl, dayTemplate).run();
}

}  // namespace schedule
