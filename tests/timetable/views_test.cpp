// The views of the stored timetable: what each picks, its answers to bad
// requests, slots stored without a row of their own, a missing table.
#include <gtest/gtest.h>

#include "tests/timetable/college.hpp"
#include "api/timetable_routes.hpp"

namespace {

using college::lessonsOf;
using testing_support::callRoute;
using testing_support::RouteAnswer;

// Reads a small, fixed timetable through the views and compares the JSON byte for byte. The
// fixture stores four lesson rows for one group, of which the views show two: one with a
// timetable_slot row and one without. The constants published and entered are the expected JSON of
// those two, and the view tests put them together in the order that each path should give. Other
// tests cover bad requests, missing tables and the workbook, and reuse the same rows.
class ViewsTest : public college::CollegeTest {
protected:
    void SetUp() override {
        CollegeTest::SetUp();
        // Two slots of group 2 on Tuesday: one published (teacher 3, half
        // B, odd weeks), one entered through the group timetable resource
        // only (no row of its own, period by its bell row, even weeks).
        sql("INSERT INTO `schedule` VALUES (1, 0, 2, 0, 'tuesday'), (2, 0, 2, 1, 'tuesday'), (3, 0, 2, 1, 'sunday')");
        // Rows 12 and 13 are there to be left out: 12 belongs to the Sunday schedule and 13 points
        // to lesson number 99. Neither appears in the expected answers, not even in those for
        // their own group.
        sql("INSERT INTO `scheduleofgroup` VALUES (10, 3, 2, 1, 2, 2), (11, 1, 2, 2, 1, 1), (12, 1, 2, 3, 1, 1), "
            "(13, 1, 2, 2, 99, 1)");
        // Only row 10 gets a slot. This is where its teacher and half are stored, as
        // scheduleofgroup has no place for them.
        sql("INSERT INTO `timetable_slot` VALUES (10, 2, 2, 1, 0, 'B', 1, 3, 3, 2)");
    }

    RouteAnswer get(const std::string& path, const char* method = "GET") {
        return callRoute(api::TimetableRoute, method, path);
    }
};

// Lesson number 2 is period 1, since periods count from 0. This setup stores no version for the
// group, and the view gives 0.
const std::string published =
    R"({"ID":10,"Weekday":"tuesday","Period":1,"Timestart":"09:20","Timeend":"10:05","Half":"B","Parity":"odd",)"
    R"("IDGroup":2,"Group":"ПК-21","IDSubject":3,"Subject":"Физ","IDTeacher":3,"Teacher":"Елена П.В.",)"
    R"("IDClassroom":2,"Room":"102","Version":0,"IsPractice":true})";
// Without a slot the lesson has no teacher and no half, so they read as 0 and empty text. The
// period comes from lesson number 1 and the parity from the schedule row.
const std::string entered =
    R"({"ID":11,"Weekday":"tuesday","Period":0,"Timestart":"08:30","Timeend":"09:15","Half":"","Parity":"even",)"
    R"("IDGroup":2,"Group":"ПК-21","IDSubject":1,"Subject":"Мат","IDTeacher":0,"Teacher":"","IDClassroom":1,"Room":"101",)"
    R"("Version":0,"IsPractice":false})";

TEST_F(ViewsTest, EachViewPicksItsLessonsInDayAndPeriodOrder) {
    // The entered lesson comes first although its ID is higher, because period 0 precedes period
    // 1. An unknown group gives an empty list with status 200, not a 404. Teacher 0 gives an empty
    // list too, so a lesson without a teacher is not found under that number.
    const struct {
        std::string path;
        std::string body;
    } cases[] = {
        {"/api/timetable/group/2", "[" + entered + "," + published + "]\n"},
        {"/api/timetable/group/2?parity=odd", "[" + published + "]\n"},
        {"/api/timetable/group/2?parity=even", "[" + entered + "]\n"},
        {"/api/timetable/group/1", "[]\n"},
        {"/api/timetable/group/77", "[]\n"},
        {"/api/timetable/teacher/3", "[" + published + "]\n"},
        {"/api/timetable/teacher/3?parity=even", "[]\n"},
        {"/api/timetable/teacher/0", "[]\n"},
        {"/api/timetable/room/1", "[" + entered + "]\n"},
        {"/api/timetable/room/2", "[" + published + "]\n"},
        {"/api/timetable/day/tuesday", "[" + entered + "," + published + "]\n"},
        {"/api/timetable/day/monday", "[]\n"},
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = get(c.path);
        EXPECT_EQ(answer.status, 200u) << c.path;
        EXPECT_EQ(answer.contentType, "application/json") << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
        EXPECT_EQ(answer.apiLines, 1u) << c.path;
    }
    // parity= is read from the query string, not the path.
    EXPECT_EQ(lessonsOf(get("/api/timetable/day/tuesday").body).size(), 2u);
}

TEST_F(ViewsTest, BadRequestsAreAnsweredWithAnErrorAndAStatus) {
    // The status depends on how far the path is understood. A known view with a bad value gives
    // 400, an unknown view gives 404, and a method other than GET gives 405. The final slash
    // matters: "group/" is a view with an empty id, while "group" is no view. Day names must be in
    // lower case, and parity=both, which a publish accepts, is refused here.
    const struct {
        const char* method;
        std::string path;
        unsigned status;
    } cases[] = {
        {"GET", "/api/timetable/group/abc", 400},    {"GET", "/api/timetable/group/-1", 400},
        {"GET", "/api/timetable/group/", 400},       {"GET", "/api/timetable/day/sunday", 400},
        {"GET", "/api/timetable/day/Monday", 400},   {"GET", "/api/timetable/group/2?parity=both", 400},
        {"GET", "/api/timetable/week/2", 404},       {"GET", "/api/timetable/group", 404},
        {"GET", "/api/timetable/", 404},             {"POST", "/api/timetable/group/2", 405},
        {"DELETE", "/api/timetable/group/2", 405},
    };
    for (const auto& c : cases) {
        const RouteAnswer answer = get(c.path, c.method);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(answer.body.rfind("{\"Error\":", 0), 0u) << c.path << ": " << answer.body;
        EXPECT_EQ(answer.contentType, "application/json");
    }
}

TEST_F(ViewsTest, AMissingTableOfTheStoredTimetableIsNamed) {
    // One table is moved away at a time, so the answer has to name that very table.
    for (const char* table : {"timetable_slot", "timetable_version"}) {
        sql(std::string("RENAME TABLE `") + table + "` TO `aside`");
        const RouteAnswer view = get("/api/timetable/group/2");
        // The week itself is a normal generated one, so the missing table is the only reason for
        // the publish to fail.
        const RouteAnswer publish =
            callRoute(api::PublishWeek, "POST", "/api/schedule/publish", college::publishBody(generate(1), "odd"));
        // The name is restored before any check, so the next round and the later tests find the
        // table.
        sql(std::string("RENAME TABLE `aside` TO `") + table + "`");
        const std::string named = std::string("{\"Error\":\"the table ") + table +
                                  " is missing: create it with db/schema.sql\"}\n";
        // The views read the lessons' versions too.
        EXPECT_EQ(view.status, 500u) << table;
        EXPECT_EQ(view.body, named);
        EXPECT_EQ(publish.status, 500u) << table;
        EXPECT_EQ(publish.body, named);
        failures->clear();  // the refused statements were reported, as they should be
    }
}

TEST_F(ViewsTest, TheWorkbookHasASheetPerGroupOrTeacher) {
    const RouteAnswer byGroup = callRoute(api::TimetableWorkbook, "GET", "/api/timetable/workbook");
    EXPECT_EQ(byGroup.status, 200u) << byGroup.body;
    EXPECT_EQ(byGroup.contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // An xlsx file is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(byGroup.body.substr(0, 2), "PK");
    // ZIP keeps the names of its entries uncompressed, so a sheet can be looked for in the raw
    // bytes without unpacking.
    EXPECT_NE(byGroup.body.find("xl/worksheets/sheet1.xml"), std::string::npos);
    EXPECT_EQ(byGroup.body.find("xl/worksheets/sheet2.xml"), std::string::npos);  // ПК-21 alone

    // A workbook can be split by group or by teacher; rooms have a view but no workbook.
    const RouteAnswer bad = callRoute(api::TimetableWorkbook, "GET", "/api/timetable/workbook?by=room");
    EXPECT_EQ(bad.status, 400u);
}

}  // namespace
