// The names under which the exports and the input files give the teachers
// to the generator: short names, made unique where teachers share one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "college/generator_data.hpp"

namespace {

using api::Teacher;

// The names grow only as far as they must: short name, then the surname in brackets, then "№" with
// the ID, then a counter in square brackets. In the third case only the two namesakes carry a
// number; the third teacher shares their short name but is already told apart by the surname.
TEST(TeacherNames, SharedShortNamesGetTheSurnameAndWhereNeededTheNumber) {
    const struct {
        // An initial is two bytes long: one Cyrillic letter in UTF-8 but two Latin ones, so "Ghi"
        // gives "Gh". An empty surname leaves nothing before the first dot and only the number in
        // the brackets.
        std::vector<Teacher> teachers;
        // The name at each position belongs to the teacher at the same position.
        std::vector<std::string> names;
    } cases[] = {
        {{{1, "Иван", 0, "Иванов", "Иванович"}, {2, "Анна", 0, "Смирнова", "Сергеевна"}},
         {"Иван И.И.", "Анна С.С."}},
        {{{1, "Иван", 0, "Иванов", "Иванович"}, {2, "Иван", 0, "Ивлев", "Игоревич"}, {3, "Анна", 0, "Смирнова", "Сергеевна"}},
         {"Иван И.И. (Иванов)", "Иван И.И. (Ивлев)", "Анна С.С."}},
        // Namesakes: the surname is shared too.
        {{{4, "Иван", 0, "Иванов", "Иванович"}, {9, "Иван", 0, "Иванов", "Ильич"}, {5, "Иван", 0, "Ивлев", "Игоревич"}},
         {"Иван И.И. (Иванов, №4)", "Иван И.И. (Иванов, №9)", "Иван И.И. (Ивлев)"}},
        {{{7, "Abc", 0, "", "Ghi"}, {8, "Abc", 0, "", "Ghi"}}, {"Abc .Gh. (№7)", "Abc .Gh. (№8)"}},
        // One teacher twice (no table holds that, but the names stay apart).
        {{{1, "Иван", 0, "Иванов", "Иванович"}, {1, "Иван", 0, "Иванов", "Иванович"}},
         {"Иван И.И. (Иванов, №1) [1]", "Иван И.И. (Иванов, №1) [2]"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> names = college::uniqueTeacherNames(c.teachers);
        EXPECT_EQ(names, c.names);
        // The search below compares neighbours only, so equal names must first be brought
        // together; a copy is sorted.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "names must be unique";
    }
}

TEST(TeacherNames, TheExportsAndTheInputFilesUseTheSameUniqueNames) {
    college::CollegeTables tables;
    tables.teachers = {{1, "Иван", 1, "Иванов", "Иванович"}, {2, "Иван", 2, "Ивлев", "Игоревич"}};
    tables.classrooms = {{1, 30, false, 1, "101"}, {2, 30, false, 1, "102"}};
    tables.groups = {{1, 1, 2024, 1, "ИС-21", 20}};
    tables.subjects = {{1, "Математика", "Мат", 1, 1}, {2, "Физика", "Физ", 1, 1}};
    tables.semesters = {{1, 10}};
    // Both teachers have a line with the same group, so each clashing name must reach the subjects
    // and the input files.
    tables.subjectsOfGroups = {{1, 1, 1, 1, 1, 1, 40}, {2, 2, 1, 2, 1, 1, 40}};

    const auto teachers = college::exportTeachers(tables);
    // Stops the test here, as the lines below dereference the result.
    ASSERT_TRUE(teachers.has_value());
    ASSERT_EQ(teachers->size(), 2u);
    EXPECT_EQ((*teachers)[0].Name, "Иван И.И. (Иванов)");
    EXPECT_EQ((*teachers)[1].Name, "Иван И.И. (Ивлев)");
    EXPECT_EQ((*teachers)[1].Cabinets->front().Name, "102");

    const auto subjects = college::exportSubjects(tables);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].subject.Teacher, "Иван И.И. (Иванов)");
    EXPECT_EQ(subjects[1].subject.Teacher2, "Иван И.И. (Ивлев)");

    const college::InputFiles files = college::inputFiles(tables);
    EXPECT_NE(files.groups.find("\"teacher\": \"Иван И.И. (Ивлев)\""), std::string::npos) << files.groups;
    EXPECT_NE(files.teachers.find("\"name\": \"Иван И.И. (Иванов)\""), std::string::npos) << files.teachers;
}

}  // namespace
