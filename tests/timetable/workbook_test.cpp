// The stored timetable's workbook: periods numbered from 1, the halves
// written in Cyrillic, and under the college's week shape only the days
// and periods the shape holds (a lesson outside it is still shown).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "college/timetable_workbook.hpp"

namespace {

using college::SheetsBy;
using college::StoredLesson;

StoredLesson lesson(std::string weekday, std::uint64_t period, std::string half = "") {
    StoredLesson l;
    l.ID = period + 1;
    l.Weekday = std::move(weekday);
    l.Period = period;
    l.Half = std::move(half);
    l.Parity = "odd";
    l.IDGroup = 1;
    l.Group = "ИС-21";
    l.IDSubject = 1;
    l.Subject = "ОАиП";
    l.IDTeacher = 1;
    l.Teacher = "Анна С.С.";
    l.IDClassroom = 1;
    l.Room = "201";
    return l;
}

// The grid's rows below the sheet's title, the parity's heading and the
// day titles: each row's cells.
std::vector<std::vector<std::string>> gridOf(const schedule::Workbook& workbook) {
    std::vector<std::vector<std::string>> rows;
    for (const schedule::WorksheetRow& row : workbook.sheets().front().rows()) rows.push_back(row.cells());
    return rows;
}

// Monday periods 1-4 (shown 2-5), Wednesday 1-2, Friday 1-4 and Tuesday,
// Thursday and Saturday closed, at most three lessons a day.
schedule::WeekShape threeDays() {
    schedule::WeekShape shape;
    shape.periods = {0b11110, 0, 0b00110, 0, 0b11110, 0};
    shape.dailyLimit = 3;
    return shape;
}

TEST(TimetableWorkbook, UnderAShapeDrawsOnlyItsDaysAndPeriods) {
    const std::vector<StoredLesson> lessons = {lesson("monday", 1, "A"), lesson("wednesday", 2),
                                               // Published before the shape closed Saturday.
                                               lesson("saturday", 6)};
    struct Case {
        const char* what;
        std::optional<schedule::WeekShape> shape;
        std::vector<std::string> days;
        std::vector<std::string> periods;  // the first cell of each period's row
    };
    const Case cases[] = {
        {"no shape", std::nullopt,
         {"Пара", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
        {"three days", threeDays(), {"Пара", "Понедельник", "Среда", "Пятница", "Суббота"}, {"2", "3", "4", "5", "7"}},
    };
    for (const Case& c : cases) {
        schedule::Workbook workbook;
        ASSERT_EQ(college::addTimetableSheets(workbook, lessons, SheetsBy::group, c.shape), std::nullopt) << c.what;
        const auto rows = gridOf(workbook);
        ASSERT_EQ(rows.size(), 3 + c.periods.size()) << c.what;
        EXPECT_EQ(rows[0].front(), "Группа ИС-21") << c.what;
        EXPECT_EQ(rows[0].size(), c.days.size()) << c.what;
        EXPECT_EQ(rows[1].front(), "Нечётная неделя") << c.what;
        EXPECT_EQ(rows[2], c.days) << c.what;
        std::vector<std::string> periods;
        for (std::size_t r = 3; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), c.days.size()) << c.what << " row " << r;
            periods.push_back(rows[r].front());
        }
        EXPECT_EQ(periods, c.periods) << c.what;
        // Monday's lesson is in the row of period «2», in Cyrillic «подгр. А».
        const auto& monday = rows[3 + (c.shape ? 0 : 1)];
        EXPECT_EQ(monday[0], "2") << c.what;
        EXPECT_EQ(monday[1], "ОАиП (подгр. А)\nАнна С.С., ауд. 201") << c.what;
        EXPECT_EQ(monday[1].find("подгр. A"), std::string::npos) << "a Latin A: " << c.what;
    }

    // Under the shape: Wednesday's closed period 4 (row «5») is marked, not
    // left as a free cell; Friday's open one is free; Saturday's lesson at
    // «7» is shown, and Saturday's other periods are closed.
    schedule::Workbook workbook;
    ASSERT_EQ(college::addTimetableSheets(workbook, lessons, SheetsBy::group, threeDays()), std::nullopt);
    const auto rows = gridOf(workbook);
    const std::vector<std::string> fifth = {"5", "", "—", "", "—"};
    EXPECT_EQ(rows[6], fifth);
    EXPECT_EQ(rows[7][0], "7");
    EXPECT_EQ(rows[7][4], "ОАиП\nАнна С.С., ауд. 201");
    EXPECT_EQ(rows[7][1], "—");
}

}  // namespace
