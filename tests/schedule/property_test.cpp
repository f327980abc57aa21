// Properties of generated weeks over many random colleges: what the
// placement rules guarantee for every group, teacher and room.

#include "schedule/generator.hpp"
#include "schedule/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace schedule {
namespace {

// One drawn college and what is needed to judge its weeks. Generate changes the counters inside
// gen as days are planned, while roomIsComputer and initial keep the values of the draw, so
// checkDay can compare the two.
struct College {
    Generator gen;
    std::map<std::string, bool> roomIsComputer;
    std::map<std::string, Subject> initial;  // keyed by group name + "/" + subject name
};

// Group names are G and subject names S with a number, so the slash makes each pair a distinct
// key, such as G3/S2.
std::string key(const std::string& group, const std::string& subject) { return group + "/" + subject; }

std::string label(char prefix, std::uint64_t number) {
    std::string text(1, prefix);
    text += std::to_string(number);
    return text;
}

// A small college drawn from `seed`: shared and computer rooms, teachers
// without rooms or missing from the teachers file, second teachers,
// blocked teachers, groups on both sides of the split size.
College randomCollege(std::uint64_t seed) {
    // One engine feeds each draw in order, so adding, removing or moving a call of upTo changes
    // the college that a given seed stands for.
    std::mt19937_64 draw(seed);
    // Both ends are included: upTo(4) == 0 holds one time in five, and an index into n items needs
    // upTo(n - 1).
    const auto upTo = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(draw); };
    College college;
    Generator& gen = college.gen;
    gen.Day = DayType::MONDAY;
    // Groups and Teachers must hold a map before the dereferences below, even if no teacher ends
    // up in the file.
    gen.Groups.emplace();
    gen.Teachers.emplace();

    const std::uint64_t roomCount = 2 + upTo(10);
    for (std::uint64_t r = 0; r < roomCount; ++r) college.roomIsComputer[label('R', r)] = upTo(2) == 0;
    const std::uint64_t teacherCount = 2 + upTo(10);
    std::vector<std::string> teachers;
    for (std::uint64_t t = 0; t < teacherCount; ++t) {
        const std::string name = label('T', t);
        teachers.push_back(name);
        // The name is already in the list that subjects draw from, so a subject may name a teacher
        // whom gen.Teachers lacks. checkDay looks teachers up with at(), which throws if such a
        // teacher was given a lesson.
        if (upTo(12) == 0) continue;  // not in the teachers file
        Teacher teacher{name, std::vector<Cabinet>{}};
        // Zero to three rooms. With zero the list exists but is empty, and the same room can be
        // drawn twice.
        for (std::uint64_t n = upTo(3); n > 0; --n) {
            const std::string room = label('R', upTo(roomCount - 1));
            teacher.Cabinets->push_back({room, college.roomIsComputer[room]});
        }
        (*gen.Teachers)[name] = teacher;
    }
    // One college in five has a blocked teacher, who may also be one of those missing from the
    // file.
    if (upTo(4) == 0) gen.Blocked[teachers[upTo(teacherCount - 1)]] = true;

    const std::uint64_t groupCount = 1 + upTo(20);
    for (std::uint64_t g = 0; g < groupCount; ++g) {
        const std::string name = label('G', g);
        Group& group = (*gen.Groups)[name];
        group.Name = name;
        group.Quantity = 10 + upTo(15);  // 10 to 25 students
        // Counting s down gives each subject of the group its own name. A draw of 0 leaves the
        // group without subjects, and it must still get a table.
        for (std::uint64_t s = upTo(8); s > 0; --s) {
            Subject subject;
            subject.Name = label('S', s);
            subject.Teacher = teachers[upTo(teacherCount - 1)];
            // The second teacher can come out the same as the first.
            if (upTo(4) == 0) subject.Teacher2 = teachers[upTo(teacherCount - 1)];
            subject.IsComputer = upTo(2) == 0;
            // One subject in seven starts without theory and is practical from the first day.
            subject.Theory = upTo(6);
            subject.Practice.A = subject.Practice.B = upTo(8);
            // SaveWeek is the weekly ceiling and WeekLessons what is left of it for each half, so
            // both start equal. At 0 the subject may have no lesson in the week.
            subject.SaveWeek = upTo(5);
            subject.WeekLessons = {subject.SaveWeek, subject.SaveWeek};
            group.Subjects[subject.Name] = subject;
            college.initial[key(name, subject.Name)] = subject;
        }
    }
    return college;
}

// Checks one generated day against the rules; `before` holds the subjects
// as they were when the day began.
void checkDay(const College& college, const DayList& day, DayType dayType,
              const std::map<std::string, Subject>& before, const std::string& where) {
    // This generator has already planned the day, so its counters are those after it.
    const Generator& gen = college.gen;
    ASSERT_TRUE(day) << where;
    // A group without lessons still has its table, so the sizes match exactly.
    ASSERT_EQ(day->size(), gen.Groups->size()) << where;

    for (std::size_t p = 0; p < NUM_TABLES; ++p) {
        // The maps start empty in each period, because a teacher or room may serve another group
        // in a different period.
        std::map<std::string, std::string> teacherIn;  // teacher -> group
        std::map<std::string, std::string> roomIn;
        for (const Schedule& table : *day) {
            const Row& row = table.Table[p];
            for (std::size_t h = 0; h < 2; ++h) {
                // An idle half is passed over, or the blank names of two idle groups would count
                // as a clash.
                if (row.Subject[h].empty()) continue;
                for (auto [seen, name] : {std::pair{&teacherIn, row.Teacher[h]}, std::pair{&roomIn, row.Cabinet[h]}}) {
                    // try_emplace keeps the first group seen. If T1 is stored with G0 and turns up
                    // again for G2, the stored G0 differs from G2 and the check fails. Both halves
                    // of one group pass here and are compared below.
                    const auto [it, added] = seen->try_emplace(name, table.Group);
                    EXPECT_EQ(it->second, table.Group) << where << " " << name << " twice in period " << p;
                }
            }
            // Within one group a teacher or room serves both halves only in
            // one whole-group lesson.
            if (!row.Subject[0].empty() && row.Teacher[0] == row.Teacher[1]) {
                EXPECT_EQ(row.Subject[0], row.Subject[1]) << where << " " << table.Group << " period " << p;
            }
            if (!row.Subject[0].empty() && row.Cabinet[0] == row.Cabinet[1]) {
                EXPECT_EQ(row.Subject[0], row.Subject[1]) << where << " " << table.Group << " period " << p;
            }
        }
    }

    for (const Schedule& table : *day) {
        const std::string at = where + " " + table.Group;
        EXPECT_EQ(table.Day, dayType) << at;
        const Group& group = gen.Groups->at(table.Group);
        std::map<std::string, Subgroup> lessons;  // per subject and half
        for (std::size_t h = 0; h < 2; ++h) {
            // Filled in rising order, so front and back are the first and last lesson of this
            // half.
            std::vector<std::size_t> periods;
            for (std::size_t p = 0; p < NUM_TABLES; ++p) {
                const Row& row = table.Table[p];
                if (row.Subject[h].empty()) continue;
                periods.push_back(p);
                (h == 0 ? lessons[row.Subject[h]].A : lessons[row.Subject[h]].B) += 1;

                const Subject& subject = group.Subjects.at(row.Subject[h]);
                // The second teacher takes the second half only, and only when a group above the
                // split size has the same subject in both halves. A smaller group keeps the first
                // teacher even if Teacher2 is set.
                const bool secondTeacher = h == 1 && row.Subject[0] == row.Subject[1] && !subject.Teacher2.empty() &&
                                           group.Quantity > MAX_COUNT_WITHOUT_SUBGROUPS;
                const std::string& teacher = secondTeacher ? subject.Teacher2 : subject.Teacher;
                EXPECT_EQ(row.Teacher[h], teacher) << at << " period " << p;
                // The rule is tied to the subject's first teacher, also on the half that Teacher2
                // takes.
                EXPECT_FALSE(gen.Blocked.contains(subject.Teacher)) << at;
                const auto& rooms = gen.Teachers->at(teacher).Cabinets;
                ASSERT_TRUE(rooms) << at;
                EXPECT_TRUE(std::any_of(rooms->begin(), rooms->end(),
                                        [&](const Cabinet& c) { return c.Name == row.Cabinet[h]; }))
                    << at << " room " << row.Cabinet[h] << " is not one of " << teacher << "'s";
                // Taken from the start of the day, since the counter in gen has already gone down.
                // A subject with Theory 1 that had its lesson today now shows 0, yet that lesson
                // was theory and needed no computer room.
                const bool practical = before.at(key(table.Group, subject.Name)).Theory == 0;
                if (subject.IsComputer && practical) {
                    EXPECT_TRUE(college.roomIsComputer.at(row.Cabinet[h])) << at << " period " << p;
                }
            }
            EXPECT_LE(periods.size(), MAX_COUNT_LESSONS_IN_DAY) << at << " half " << h;
            if (!periods.empty()) {
                // Periods 2, 3 and 4 give 4 - 2 + 1 = 3, the number of lessons. Periods 2 and 4
                // give 3 against 2, which is a gap.
                EXPECT_EQ(periods.back() - periods.front() + 1, periods.size()) << at << " half " << h << " has a gap";
            }
            for (const std::size_t p : periods) {
                // Periods count from 0. With 4 and 5 barred and no gaps allowed, a half's lessons
                // on these two days lie wholly before 4 or wholly after 5.
                if (dayType == DayType::WEDNESDAY || dayType == DayType::SATURDAY) {
                    EXPECT_TRUE(p != 4 && p != 5) << at << " period " << p;
                } else {
                    EXPECT_LT(p, 7u) << at;
                }
                EXPECT_NE(dayType, DayType::SUNDAY) << at;
            }
        }
        // Idle periods pass too, as both halves are then equally empty.
        if (group.Quantity <= MAX_COUNT_WITHOUT_SUBGROUPS) {
            for (const Row& row : table.Table) {
                EXPECT_EQ(row.Subject[0], row.Subject[1]) << at << " is split";
                EXPECT_EQ(row.Teacher[0], row.Teacher[1]) << at;
                EXPECT_EQ(row.Cabinet[0], row.Cabinet[1]) << at;
            }
        }

        // The counters went down by exactly the lessons in the table and
        // never below 0 (they would wrap to huge values).
        for (const auto& [name, subject] : group.Subjects) {
            // start is the state this morning and gives the day's differences; first is the state
            // at the draw and gives the upper bounds.
            const Subject& start = before.at(key(table.Group, name));
            const Subject& first = college.initial.at(key(table.Group, name));
            // A subject without a lesson today gets a fresh entry with zero counts, so its
            // counters must not have moved.
            const Subgroup given = lessons[name];
            // An upper bound is enough to catch a step below 0, because the wrapped value is far
            // larger than anything drawn.
            EXPECT_LE(subject.Theory, first.Theory) << at << " " << name;
            EXPECT_LE(subject.Practice.A, first.Practice.A) << at << " " << name;
            EXPECT_LE(subject.Practice.B, first.Practice.B) << at << " " << name;
            EXPECT_LE(subject.WeekLessons.A, subject.SaveWeek) << at << " " << name;
            EXPECT_LE(subject.WeekLessons.B, subject.SaveWeek) << at << " " << name;
            // On Sunday only the bounds above apply; lessons on that day are already ruled out in
            // the period loop.
            if (dayType == DayType::SUNDAY) continue;
            EXPECT_EQ(start.WeekLessons.A - subject.WeekLessons.A, given.A) << at << " " << name;
            EXPECT_EQ(start.WeekLessons.B - subject.WeekLessons.B, given.B) << at << " " << name;
            // A theory lesson is taken by both halves at once and counted once. The kind is fixed
            // for the whole day: a subject that starts with Theory 2 can have at most two lessons
            // today and does not go on to practice.
            if (start.Theory != 0) {
                EXPECT_EQ(start.Theory - subject.Theory, given.A) << at << " " << name;
                EXPECT_EQ(given.A, given.B) << at << " " << name;
            } else {
                // The halves are counted apart here, so A may go down by 2 while B goes down by 1.
                EXPECT_EQ(start.Practice.A - subject.Practice.A, given.A) << at << " " << name;
                EXPECT_EQ(start.Practice.B - subject.Practice.B, given.B) << at << " " << name;
            }
        }
    }
}

// Returns copies, so a snapshot taken before Generate keeps the old counters while the generator
// changes its own.
std::map<std::string, Subject> subjectsOf(const Generator& gen) {
    std::map<std::string, Subject> all;
    for (const auto& [groupName, group] : *gen.Groups) {
        for (const auto& [name, subject] : group.Subjects) all[key(groupName, name)] = subject;
    }
    return all;
}

TEST(Properties, TwoWeeksOfManyRandomColleges) {
    // Kinds of lesson seen, so that the colleges are known to reach every
    // branch: whole-group, half, and whole-group with a second teacher.
    std::uint64_t whole = 0;
    std::uint64_t halves = 0;
    std::uint64_t doubles = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        College college = randomCollege(seed);
        // The same seed draws the college and drives its generator, so the seed in a failure
        // message is enough to repeat the case. The source is declared outside the day loop
        // because the generator keeps a pointer to it.
        RandomSource random(seed);
        college.gen.Random = &random;
        for (int d = 0; d < 14; ++d) {
            // The day and the counters have to be read before Generate, which changes the
            // counters.
            const DayType dayType = college.gen.Day;
            const auto before = subjectsOf(college.gen);
            const DayList day = college.gen.Generate();
            checkDay(college, day, dayType, before, "seed " + std::to_string(seed) + " day " + std::to_string(d));
            // Reservations of teachers must not carry over into the next day.
            EXPECT_TRUE(college.gen.Reserved.Teachers.empty());
            for (const Schedule& table : *day) {
                for (const Row& row : table.Table) {
                    if (!row.Subject[0].empty() && row.Subject[0] == row.Subject[1]) {
                        ++whole;
                        if (row.Teacher[0] != row.Teacher[1]) ++doubles;
                    } else {
                        // Counts filled halves, so a period with two different subjects adds 2 and
                        // one with an idle half adds 1.
                        halves += (row.Subject[0].empty() ? 0u : 1u) + (row.Subject[1].empty() ? 0u : 1u);
                    }
                }
            }
            // Each day builds on the counters left by the one before, so going on after a failure
            // would only repeat it in later days.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Without these floors the rules could pass simply because hardly any lessons of a kind were
    // placed.
    EXPECT_GT(whole, 1000u);
    EXPECT_GT(halves, 1000u);
    EXPECT_GT(doubles, 100u);
}

}  // namespace
}  // namespace schedule
