// The workbook of a date: its sheet «Замены DD.MM» lists every change of
// the date by group and period, each kind saying what the lesson had and
// has; the route puts it before the timetable's sheets and answers a bad
// date 400 naming the field.
#include <gtest/gtest.h>

#include "api/date_routes.hpp"
#include "api/timetable_routes.hpp"
#include "college/day_changes.hpp"
#include "college/timetable_workbook.hpp"
#include "settings/settings.hpp"
#include "tests/timetable/dated_college.hpp"

#include <vector>

namespace {

using testing_support::RouteAnswer;

// Both tests start from the four changes of makeChanges. One reads the cells of the sheet itself,
// the other asks the route for the finished file and only counts its sheets.
class ChangesWorkbookTest : public college::DatedTest {
protected:
    // One change of each kind on Tuesday 2027-01-12, for Елена (3) away.
    void makeChanges() {
        // The absence is posted first because two of the changes below refer to it as IDAbsence 1,
        // the number it gets in the table SetUp has emptied.
        ASSERT_EQ(call(api::AbsencesRoute, "POST", "/api/absences/",
                       R"({"IDTeacher":3,"From":"2027-01-12","To":"2027-01-12","Note":"больничный"})")
                      .status,
                  201u);
        // The order matters for the last one. Slot 22 moves into room 2 in period 2, where slot 31
        // is taught by the pattern, so the cancel of slot 31 has to come before it to free the
        // room.
        const char* changes[] = {
            R"("IDSlot":11,"Kind":"substitute","IDTeacher":1,"IDAbsence":1)",
            R"("IDSlot":12,"Kind":"move","Period":3,"Note":"перенос")",
            R"("IDSlot":31,"Kind":"cancel","IDAbsence":1)",
            R"("IDSlot":22,"Kind":"room","IDClassroom":2)",
        };
        // Each accepted change raises the date's version by one, so the four posts carry 0, 1, 2
        // and 3. A post with any other number would be refused as stale.
        std::uint64_t version = 0;
        for (const char* fields : changes) {
            const RouteAnswer answer = call(api::DayChangesRoute, "POST", "/api/timetable/changes",
                                            std::string(R"({"Date":"2027-01-12",)") + fields + ",\"Version\":" +
                                                std::to_string(version++) + "}");
            ASSERT_EQ(answer.status, 200u) << fields << ": " << answer.body;
        }
    }

    // An xlsx file is a zip archive, which keeps the names of its entries uncompressed, so they
    // can be searched for in the raw bytes. Counting starts at sheet1.xml and stops at the first
    // number not found.
    static std::size_t sheetsIn(const std::string& xlsx) {
        std::size_t n = 0;
        while (xlsx.find("xl/worksheets/sheet" + std::to_string(n + 1) + ".xml") != std::string::npos) ++n;
        return n;
    }
};

TEST_F(ChangesWorkbookTest, TheSheetListsEachChangeByGroupAndPeriodSayingWhatItWasAndIs) {
    makeChanges();
    std::vector<college::DayChanges> days;
    const college::Date tuesday = *college::dateNamed("2027-01-12");
    // With the same date as both ends, the range gives exactly one entry in `days`, whether or not
    // the date has changes.
    ASSERT_EQ(college::readDayChanges(*settings::DB, tuesday, tuesday, days).kind, college::DateOutcome::Kind::done);
    ASSERT_EQ(days.size(), 1u);
    schedule::Workbook workbook;
    // No value means the sheet was added.
    ASSERT_EQ(college::addChangesSheet(workbook, days.front()), std::nullopt);
    ASSERT_EQ(workbook.sheets().size(), 1u);
    const schedule::Worksheet& sheet = workbook.sheets().front();
    EXPECT_EQ(sheet.name(), "Замены 12.01");
    std::vector<std::vector<std::string>> rows;
    for (const schedule::WorksheetRow& row : sheet.rows()) rows.push_back(row.cells());
    // A title row, a header row and one row for each of the four changes.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0][0], "Замены на 12.01.2027");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Группа", "Пара", "Дисциплина", "Что меняется", "Стало", "Было",
                                                 "Причина", "Примечание"}));
    // ИС-21, then ПК-21 (its name on its first row only) by period, then ТМ-21.
    const std::vector<std::vector<std::string>> expected = {
        {"ИС-21", "2", "Мат", "другая аудитория", "ауд. 102", "ауд. 101", "", ""},
        {"ПК-21", "1", "Физ", "замена преподавателя", "Анна С.С.", "Елена П.В.", "больничный", ""},
        {"", "2", "Ист", "перенос", "3-я пара", "2-я пара", "перенос", ""},
        {"ТМ-21", "2", "Физ", "отмена", "занятия нет", "Елена П.В.", "больничный", ""},
    };
    // The first two rows were checked above, so expected[0] is compared with rows[2] and
    // expected[3] with rows[5].
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i + 2], expected[i]) << "row " << i + 2;

    // A day without changes says so.
    schedule::Workbook empty;
    // Only the date is filled in and the list of changes stays empty, so no database read is
    // needed for this case.
    college::DayChanges none;
    none.Date = "2027-01-13";
    ASSERT_EQ(college::addChangesSheet(empty, none), std::nullopt);
    EXPECT_EQ(empty.sheets().front().name(), "Замены 13.01");
    EXPECT_EQ(empty.sheets().front().rows().back().cells(), std::vector<std::string>{"Замен на этот день нет."});
}

TEST_F(ChangesWorkbookTest, TheRouteAddsTheSheetOfItsDateAndRefusesABadDate) {
    makeChanges();
    // The workbook without a date is the baseline: the dated one with the same grouping must have
    // exactly one sheet more. The one by teacher has no such counterpart here, so it is only asked
    // for more than one sheet.
    const RouteAnswer pattern = call(api::TimetableWorkbook, "GET", "/api/timetable/workbook");
    const RouteAnswer dated = call(api::TimetableWorkbook, "GET", "/api/timetable/workbook?by=teacher&date=2027-01-12");
    const RouteAnswer byGroup = call(api::TimetableWorkbook, "GET", "/api/timetable/workbook?date=2027-01-12");
    ASSERT_EQ(pattern.status, 200u) << pattern.body;
    ASSERT_EQ(byGroup.status, 200u) << byGroup.body;
    ASSERT_EQ(dated.status, 200u) << dated.body;
    EXPECT_EQ(sheetsIn(byGroup.body), sheetsIn(pattern.body) + 1);
    EXPECT_GT(sheetsIn(dated.body), 1u);

    // A day February does not have, a date in another notation, and a parameter that is present
    // but empty, which must not pass for a request without a date.
    for (const char* bad : {"2027-02-30", "12.01.2027", ""}) {
        const RouteAnswer answer = call(api::TimetableWorkbook, "GET", std::string("/api/timetable/workbook?date=") + bad);
        EXPECT_EQ(answer.status, 400u) << bad;
        EXPECT_NE(answer.body.find(R"("Field":"Date")"), std::string::npos) << bad << ": " << answer.body;
    }
}

}  // namespace
