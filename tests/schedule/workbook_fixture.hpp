#pragma once

// Day tables shared by the workbook tests and the program that writes the
// workbook read back by check_workbook.py.

#include "schedule/generator.hpp"

#include <string>
#include <vector>

namespace schedule::fixture {

inline Schedule table(const std::string& group) {
    Schedule schedule;
    schedule.Day = DayType::MONDAY;
    schedule.Group = group;
    return schedule;
}

inline void wholeGroup(Schedule& schedule, std::size_t period, const std::string& subject,
                       const std::string& teacher, const std::string& room) {
    schedule.Table[period] = Row{{subject, subject}, {teacher, teacher}, {room, room}};
}

// Four groups, so two blocks; Г-2 has a split period, a period with half B
// only and a period with half A only; Г-3 a whole-group period given by two
// teachers in two rooms.
inline std::vector<Schedule> fourGroups() {
    Schedule first = table("Г-1");
    wholeGroup(first, 0, "Математика", "Иванов И.И.", "101");
    wholeGroup(first, 10, "Физика", "Петров П.П.", "102");

    Schedule second = table("Г-2");
    second.Table[1] = Row{{"Информатика", "Химия"}, {"Сидоров С.С.", "Орлова О.О."}, {"201", "305"}};
    second.Table[2] = Row{{"", "Химия"}, {"", "Орлова О.О."}, {"", "305"}};
    second.Table[3] = Row{{"Информатика", ""}, {"Сидоров С.С.", ""}, {"201", ""}};

    Schedule third = table("Г-3");
    third.Table[4] = Row{{"История", "История"}, {"Козлов К.К.", "Зайцев З.З."}, {"110", "111"}};

    Schedule fourth = table("Г-4");
    wholeGroup(fourth, 0, "Литература", "Смирнова С.С.", "7");

    return {first, second, third, fourth};
}

// One group of 10 with one theory subject whose teacher has one room.
inline Generator smallGenerator(DayType day) {
    Generator generator;
    generator.Day = day;
    Subject math;
    math.Name = "Math";
    math.Teacher = "T";
    math.SaveWeek = 20;
    math.Theory = 20;
    math.WeekLessons = {20, 20};
    generator.Groups = GroupMap{{"G", Group{"G", 10, {{"Math", math}}}}};
    generator.Teachers = TeacherMap{{"T", Teacher{"T", std::vector<Cabinet>{{"101", false}}}}};
    return generator;
}

}  // namespace schedule::fixture
