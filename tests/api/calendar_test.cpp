/*
 * Sends requests to the routes of the timetable resources and compares status, exact body and
 * number of console lines with what a freshly seeded database should give. The table-driven tests
 * hand their cases to one shared runner, which plays them in order on the same tables, and then
 * read the tables back to show what was and was not stored. Other tests swap settings::DB for an
 * unreachable database, alter the columns of a table, or create rows from several threads; the
 * swap and the altered columns are undone within the same test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/resources.hpp"
#include "settings/settings.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;

using Answer = testing_support::RouteAnswer;

// One request and what it must answer: the exact body, and how many lines
// reach the console (the request's log lines plus any reported text).
struct Case {
    const char* method;
    std::string path;
    std::string requestBody;
    std::string body;
    // A by-id, create or update request logs one line and a list request two; a reported parse or
    // body error adds one. GET on ID 5 with three rows stored thus gives 1 + 1 = 2.
    std::size_t consoleLines;
};

const std::string strconvError = "{\"Error\":\"strconv error\"}\n";
const std::string notSupported = "{\"Error\":\"This method is not supported\"}\n";
const std::string unavailable = "{\"Error\":\"database unavailable\"}\n";

// The message is inserted without escaping, so it must hold no quote or backslash. The closing
// newline belongs to the expected body.
std::string errorEnvelope(const std::string& message) { return "{\"Error\":\"" + message + "\"}\n"; }
std::string resultEnvelope(const std::string& message) { return "{\"Result\":\"" + message + "\"}\n"; }

class CalendarTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        testing_support::emptyLogFiles();
        // Truncating in MySQL also restarts the automatic IDs, which the create tests rely on:
        // with lessons 1 to 3 stored, the next one created gets ID 4.
        for (const char* table :
             {"lesson", "semester", "subjecttype", "studyplan", "subjectofplan", "schedule", "scheduleofgroup"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        sql("INSERT INTO `lesson` VALUES (1, '08:30', '10:00'), (2, '10:10', '11:40'), (3, '12:10', '13:40')");
        // The list comes in the server's order, which for `semester` may follow
        // its index on the weeks: these rows have the same order either way.
        sql("INSERT INTO `semester` VALUES (1, 16), (2, 18), (3, 18)");
        sql("INSERT INTO `subjecttype` VALUES (1, 'Общеобразовательный'), (2, 'Профильный')");
        sql("INSERT INTO `studyplan` VALUES (1, 1), (2, 2)");
        sql("INSERT INTO `subjectofplan` VALUES (1, 1, 3, 156), (2, 1, 4, 72)");
        // The values are ID, IsShort, IDGroup, IsEvenWeek and Weekday: row 2, stored as 1, 2, 1,
        // is answered as a short day of group 2 in an even week.
        sql("INSERT INTO `schedule` VALUES (1, 0, 1, 0, 'monday'), (2, 1, 2, 1, 'monday'), (3, 0, 1, 0, 'tuesday')");
        sql("INSERT INTO `scheduleofgroup` VALUES (1, 3, 1, 1, 1, 101), (2, 4, 1, 1, 2, 102)");
    }

    // Checks the content type of each answer, errors included, and leaves status and body to the
    // caller, so it also serves the test that expects 503.
    static Answer call(const http::Handler& route, const std::string& method, const std::string& path,
                       std::string body = {}) {
        Answer answer = testing_support::callRoute(route, method, path, std::move(body));
        EXPECT_EQ(answer.contentType, "application/json") << method << ' ' << path;
        return answer;
    }

    // The order of the cases matters: they share the tables, so a row created by one counts
    // towards the bound of the next. Status 200 is expected throughout, refusals included; tests
    // with other statuses run their own loops.
    static void expectCases(const http::Handler& route, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const Answer answer = call(route, c.method, c.path, c.requestBody);
            EXPECT_EQ(answer.status, 200u) << c.method << ' ' << c.path;
            EXPECT_EQ(answer.body, c.body) << c.method << ' ' << c.path << ' ' << c.requestBody;
            EXPECT_EQ(testing_support::countLines(answer.console), c.consoleLines)
                << c.method << ' ' << c.path << ' ' << c.requestBody << '\n'
                << answer.console;
        }
    }

    // Reads the table itself, not a route's answer or a package list, so it shows what was really
    // stored.
    template <class T>
    std::string rows() {
        return json::listText(storage::readAll<T>(*db));
    }

    static std::size_t errorLogLines() {
        return testing_support::countLines(testing_support::readFile("log/error.log"));
    }
};

// With three lessons, an ID without a row gets the zero record up to count + 1 = 4 and the strconv
// error from 5 on.
TEST_F(CalendarTest, BellSchedule) {
    const std::string lessons =
        "[{\"ID\":1,\"Timestart\":\"08:30\",\"Timeend\":\"10:00\"},"
        "{\"ID\":2,\"Timestart\":\"10:10\",\"Timeend\":\"11:40\"},"
        "{\"ID\":3,\"Timestart\":\"12:10\",\"Timeend\":\"13:40\"}]\n";
    const std::string two = "{\"ID\":2,\"Timestart\":\"10:10\",\"Timeend\":\"11:40\"}\n";
    const std::string zero = "{\"ID\":0,\"Timestart\":\"\",\"Timeend\":\"\"}\n";
    // DELETE on 2 is refused for its method but DELETE on 5 for its ID, so the bound comes first.
    // Creates and updates ignore the rest of the path: the POST goes to any/path, and the PATCH
    // sent to 7 changes row 1, named in its body. The blank timeend in the UPDATE leaves the
    // stored 11:40 alone, and its lower-case keys are matched all the same.
    expectCases(BellScheduleRoute, {
        {"GET", "/api/bellschedule/", "", lessons, 2},
        {"DELETE", "/api/bellschedule/", "", "", 2},
        {"GET", "/api/bellschedule/2", "", two, 1},
        {"GET", "/api/bellschedule/+2", "", two, 1},
        {"GET", "/api/bellschedule/0", "", zero, 1},
        {"GET", "/api/bellschedule/4", "", zero, 1},
        {"GET", "/api/bellschedule/5", "", strconvError, 2},
        {"GET", "/api/bellschedule/-1", "", strconvError, 2},
        {"GET", "/api/bellschedule/abc", "", strconvError, 2},
        {"GET", "/api/bellschedule/2/", "", strconvError, 2},
        {"DELETE", "/api/bellschedule/2", "", notSupported, 1},
        {"PUT", "/api/bellschedule/2", "", notSupported, 1},
        {"DELETE", "/api/bellschedule/5", "", strconvError, 2},
        {"POST", "/api/bellschedule/any/path", R"({"Timestart":"14:00","Timeend":"15:30"})",
         resultEnvelope("added new Lesson"), 1},
        {"POST", "/api/bellschedule/", "{", errorEnvelope("error add new Lesson"), 2},
        {"PATCH", "/api/bellschedule/7", R"({"ID":1,"Timeend":"10:05"})", resultEnvelope("updated Lesson"), 1},
        {"UPDATE", "/api/bellschedule/", R"({"id":2,"timestart":"10:15","timeend":""})",
         resultEnvelope("updated Lesson"), 1},
        {"UPDATE", "/api/bellschedule/", "", errorEnvelope("error update Lesson"), 2},
    });
    EXPECT_EQ(rows<Lesson>(),
              "[{\"ID\":1,\"Timestart\":\"08:30\",\"Timeend\":\"10:05\"},"
              "{\"ID\":2,\"Timestart\":\"10:15\",\"Timeend\":\"11:40\"},"
              "{\"ID\":3,\"Timestart\":\"12:10\",\"Timeend\":\"13:40\"},"
              "{\"ID\":4,\"Timestart\":\"14:00\",\"Timeend\":\"15:30\"}]\n");
    // Only the unreadable update reaches the error log; the unreadable create
    // goes to the console alone.
    EXPECT_EQ(errorLogLines(), 1u);
    // The create raised the count to 4 and so the bound to 5; 9 is still outside. It parses, so
    // the error printed is the nil one, unlike x below, which brings the parser's message.
    EXPECT_NE(call(BellScheduleRoute, "GET", "/api/bellschedule/9").console.find("\n<nil>\n"), std::string::npos);
    EXPECT_NE(call(BellScheduleRoute, "GET", "/api/bellschedule/x").console.find(
                  "\nstrconv.ParseInt: parsing \"x\": invalid syntax\n"),
              std::string::npos);
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, SemestersAndTheWeeksQuery) {
    const std::string semesters =
        "[{\"ID\":1,\"Weeksquantity\":16},{\"ID\":2,\"Weeksquantity\":18},{\"ID\":3,\"Weeksquantity\":18}]\n";
    const std::string eighteen = "[{\"ID\":2,\"Weeksquantity\":18},{\"ID\":3,\"Weeksquantity\":18}]\n";
    const std::string zero = "{\"ID\":0,\"Weeksquantity\":0}\n";
    // The weeks query answers GET, DELETE and POST alike, since the path alone selects it. It has
    // no upper bound: 17 matches no row and gives an empty list, not an error. Among the refused
    // writes the answer follows the path: UPDATE on 9 exceeds the bound of 4 and fails as an ID,
    // POST on 1 is refused for its method, and on the bare list path the body is empty.
    expectCases(SemesterRoute, {
        {"GET", "/api/semester/", "", semesters, 2},
        {"GET", "/api/semester/2", "", "{\"ID\":2,\"Weeksquantity\":18}\n", 1},
        {"GET", "/api/semester/4", "", zero, 1},
        {"GET", "/api/semester/5", "", strconvError, 2},
        {"GET", "/api/semester/weeks/18", "", eighteen, 1},
        {"DELETE", "/api/semester/weeks/18", "", eighteen, 1},
        {"POST", "/api/semester/weeks/16", "", "[{\"ID\":1,\"Weeksquantity\":16}]\n", 1},
        {"GET", "/api/semester/weeks/17", "", "[]\n", 1},
        {"GET", "/api/semester/weeks/+18", "", eighteen, 1},
        // The weeks query reports nothing beyond its envelope.
        {"GET", "/api/semester/weeks/x", "", strconvError, 1},
        {"GET", "/api/semester/weeks/-1", "", strconvError, 1},
        {"GET", "/api/semester/weeks/", "", strconvError, 1},
        // No create or update: those methods are ordinary ones here.
        {"POST", "/api/semester/1", R"({"Weeksquantity":20})", notSupported, 1},
        {"PATCH", "/api/semester/1", R"({"ID":1,"Weeksquantity":20})", notSupported, 1},
        {"UPDATE", "/api/semester/9", R"({"ID":1,"Weeksquantity":20})", strconvError, 2},
        {"POST", "/api/semester/", R"({"Weeksquantity":20})", "", 2},
        {"PATCH", "/api/semester/", R"({"ID":1,"Weeksquantity":20})", "", 2},
    });
    // Same text as the seed: none of the POST, PATCH and UPDATE bodies was stored.
    EXPECT_EQ(rows<Semester>(), semesters);
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, SubjectTypes) {
    const std::string zero = "{\"ID\":0,\"Name\":\"\"}\n";
    // The bound moves while the cases run. With two rows, 3 gives the zero record and 4 the
    // strconv error; after the POST there are three rows and 4 is count + 1, so the last case gets
    // the zero record. The bodies [] and 5 are valid JSON but no objects, and are refused like
    // broken text.
    expectCases(SubjecttypeRoute, {
        {"GET", "/api/subjecttype/", "",
         "[{\"ID\":1,\"Name\":\"Общеобразовательный\"},{\"ID\":2,\"Name\":\"Профильный\"}]\n", 2},
        {"GET", "/api/subjecttype/1", "", "{\"ID\":1,\"Name\":\"Общеобразовательный\"}\n", 1},
        {"GET", "/api/subjecttype/3", "", zero, 1},
        {"GET", "/api/subjecttype/4", "", strconvError, 2},
        {"DELETE", "/api/subjecttype/1", "", notSupported, 1},
        // Create and update differ in letter case.
        {"POST", "/api/subjecttype/", R"({"Name":"Практика"})", resultEnvelope("added new Subjecttype"), 1},
        {"PATCH", "/api/subjecttype/", R"({"ID":2,"Name":"Профессиональный"})",
         resultEnvelope("updated subjecttype"), 1},
        {"POST", "/api/subjecttype/", "[]", errorEnvelope("error add new Subjecttype"), 2},
        {"UPDATE", "/api/subjecttype/", "5", errorEnvelope("error update subjecttype"), 2},
        // The count read for the request now holds the new row.
        {"GET", "/api/subjecttype/4", "", zero, 1},
    });
    EXPECT_EQ(rows<Subjecttype>(),
              "[{\"ID\":1,\"Name\":\"Общеобразовательный\"},{\"ID\":2,\"Name\":\"Профессиональный\"},"
              "{\"ID\":3,\"Name\":\"Практика\"}]\n");
    // The line comes from the UPDATE with body 5; the failed create with [] writes none there.
    EXPECT_EQ(errorLogLines(), 1u);
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, StudyPlansCountTheirOwnRows) {
    // Many timetable slots must not widen the bound of the study plans.
    for (int slot = 0; slot < 8; ++slot) sql("INSERT INTO `scheduleofgroup` (`id_subject`) VALUES (1)");
    // The table scheduleofgroup now holds 2 + 8 = 10 rows. Counting those would put the bound at
    // 11 and give ID 4 a zero record; counting the two plans puts it at 3, so 4 is an error. The
    // POST sent to path 2 is still a create and fails on its empty body.
    expectCases(StudyplanRoute, {
        {"GET", "/api/studyplan/", "", "[{\"ID\":1,\"IDSpecialty\":1},{\"ID\":2,\"IDSpecialty\":2}]\n", 2},
        {"GET", "/api/studyplan/2", "", "{\"ID\":2,\"IDSpecialty\":2}\n", 1},
        {"GET", "/api/studyplan/3", "", "{\"ID\":0,\"IDSpecialty\":0}\n", 1},
        {"GET", "/api/studyplan/4", "", strconvError, 2},
        {"POST", "/api/studyplan/2", "", errorEnvelope("error add new StudyPlan"), 2},
        {"POST", "/api/studyplan/", R"({"IDSpecialty":3})", resultEnvelope("added new StudyPlan"), 1},
        {"PATCH", "/api/studyplan/", R"({"ID":2,"IDSpecialty":5})", resultEnvelope("updated StudyPlan"), 1},
        {"PATCH", "/api/studyplan/", R"({"ID":2,"IDSpecialty":-5})", errorEnvelope("error update StudyPlan"), 2},
    });
    EXPECT_EQ(rows<Studyplan>(),
              "[{\"ID\":1,\"IDSpecialty\":1},{\"ID\":2,\"IDSpecialty\":5},{\"ID\":3,\"IDSpecialty\":3}]\n");
    // The update to -5 answered the failure message without leaving an entry here, so it was
    // turned down before the database had to refuse it.
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, SubjectsOfPlansHaveNoUpperBound) {
    const std::string zero = "{\"ID\":0,\"IDPlan\":0,\"IDSubject\":0,\"Hoursquantitytotal\":0}\n";
    // No count limits the ID here: 1000 and even 9223372036854775807, the largest signed 64-bit
    // value, give the zero record, and one more fails to parse. Negative IDs are still refused.
    // DELETE on 1000 therefore gets the method error, where a bounded route would complain about
    // the ID. The POST carries the key idepentwork, which the record does not have, and succeeds
    // regardless.
    expectCases(SubjectofplanRoute, {
        {"GET", "/api/subjectofplan/", "",
         "[{\"ID\":1,\"IDPlan\":1,\"IDSubject\":3,\"Hoursquantitytotal\":156},"
         "{\"ID\":2,\"IDPlan\":1,\"IDSubject\":4,\"Hoursquantitytotal\":72}]\n", 2},
        {"GET", "/api/subjectofplan/1", "", "{\"ID\":1,\"IDPlan\":1,\"IDSubject\":3,\"Hoursquantitytotal\":156}\n", 1},
        {"GET", "/api/subjectofplan/3", "", zero, 1},
        {"GET", "/api/subjectofplan/1000", "", zero, 1},
        {"GET", "/api/subjectofplan/9223372036854775807", "", zero, 1},
        {"GET", "/api/subjectofplan/9223372036854775808", "", strconvError, 2},
        {"GET", "/api/subjectofplan/-1", "", strconvError, 2},
        {"DELETE", "/api/subjectofplan/1000", "", notSupported, 1},
        {"POST", "/api/subjectofplan/", R"({"IDPlan":2,"IDSubject":5,"Hoursquantitytotal":36,"idepentwork":4})",
         resultEnvelope("added new Subjectofplan"), 1},
        {"PATCH", "/api/subjectofplan/", R"({"ID":2,"Hoursquantitytotal":80})",
         resultEnvelope("updated Subjectofplan"), 1},
        {"POST", "/api/subjectofplan/", R"({"IDPlan":"2"})", errorEnvelope("error add new Subjectofplan"), 2},
        {"PATCH", "/api/subjectofplan/", "{\"ID\":2,", errorEnvelope("error update Subjectofplan"), 2},
    });
    // Row 2 changed only in its hours, 72 to 80; plan and subject were absent from the update and
    // kept their values.
    EXPECT_EQ(rows<Subjectofplan>(),
              "[{\"ID\":1,\"IDPlan\":1,\"IDSubject\":3,\"Hoursquantitytotal\":156},"
              "{\"ID\":2,\"IDPlan\":1,\"IDSubject\":4,\"Hoursquantitytotal\":80},"
              "{\"ID\":3,\"IDPlan\":2,\"IDSubject\":5,\"Hoursquantitytotal\":36}]\n");
    EXPECT_NE(call(SubjectofplanRoute, "GET", "/api/subjectofplan/-1").console.find("\n<nil>\n"), std::string::npos);
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, GroupTimetableAndTheDayQuery) {
    const std::string slots =
        "[{\"ID\":1,\"IDSubject\":3,\"IDGroup\":1,\"IDSchedule\":1,\"IDLessonnumber\":1,\"IDClassroom\":101},"
        "{\"ID\":2,\"IDSubject\":4,\"IDGroup\":1,\"IDSchedule\":1,\"IDLessonnumber\":2,\"IDClassroom\":102}]\n";
    // These rows come from schedule, not from scheduleofgroup: the day query returns another
    // record type than the rest of the route, and the stored 0 and 1 appear as false and true.
    const std::string monday =
        "[{\"ID\":1,\"IsShort\":false,\"IDGroup\":1,\"IsEvenWeek\":false,\"Weekday\":\"monday\"},"
        "{\"ID\":2,\"IsShort\":true,\"IDGroup\":2,\"IsEvenWeek\":true,\"Weekday\":\"monday\"}]\n";
    const std::string undefinedDay = errorEnvelope("undefined day error");
    // The day must be a known one in lower case: saturday is known and merely has no rows, so it
    // gives an empty list, while sunday, Monday and a missing day give the undefined day error.
    // The path monday without a slash holds no "day/", so it is read as an ID and does not parse.
    expectCases(ScheduleOfGroupRoute, {
        {"GET", "/api/groupschedule/", "", slots, 2},
        {"GET", "/api/groupschedule/2", "",
         "{\"ID\":2,\"IDSubject\":4,\"IDGroup\":1,\"IDSchedule\":1,\"IDLessonnumber\":2,\"IDClassroom\":102}\n", 1},
        {"GET", "/api/groupschedule/3", "",
         "{\"ID\":0,\"IDSubject\":0,\"IDGroup\":0,\"IDSchedule\":0,\"IDLessonnumber\":0,\"IDClassroom\":0}\n", 1},
        {"GET", "/api/groupschedule/4", "", strconvError, 2},
        {"DELETE", "/api/groupschedule/1", "", notSupported, 1},
        // The day query answers day headers, whatever the method that reaches it.
        {"GET", "/api/groupschedule/day/monday", "", monday, 1},
        {"DELETE", "/api/groupschedule/day/monday", "", monday, 1},
        {"GET", "/api/groupschedule/day/tuesday", "",
         "[{\"ID\":3,\"IsShort\":false,\"IDGroup\":1,\"IsEvenWeek\":false,\"Weekday\":\"tuesday\"}]\n", 1},
        {"GET", "/api/groupschedule/day/saturday", "", "[]\n", 1},
        {"GET", "/api/groupschedule/day/sunday", "", undefinedDay, 1},
        {"GET", "/api/groupschedule/day/Monday", "", undefinedDay, 1},
        {"GET", "/api/groupschedule/day/", "", undefinedDay, 1},
        {"GET", "/api/groupschedule/monday/", "", undefinedDay, 1},  // "day/" removed leaves "mon"
        {"GET", "/api/groupschedule/monday", "", strconvError, 2},
        // Create and update come before the path is looked at.
        {"POST", "/api/groupschedule/day/monday",
         R"({"IDSubject":5,"IDGroup":2,"IDSchedule":2,"IDLessonnumber":1,"IDClassroom":201})",
         resultEnvelope("added new ScheduleOfGroup"), 1},
        {"PATCH", "/api/groupschedule/day/monday", R"({"ID":1,"IDLessonnumber":3,"IDClassroom":0})",
         resultEnvelope("updated ScheduleOfGroup"), 1},
        {"POST", "/api/groupschedule/", "{", errorEnvelope("error add new ScheduleOfGroup"), 2},
        {"UPDATE", "/api/groupschedule/", "true", errorEnvelope("error update ScheduleOfGroup"), 2},
    });
    // A room of 0 in the update keeps the stored room.
    EXPECT_EQ(rows<Scheduleofgroup>(),
              "[{\"ID\":1,\"IDSubject\":3,\"IDGroup\":1,\"IDSchedule\":1,\"IDLessonnumber\":3,\"IDClassroom\":101},"
              "{\"ID\":2,\"IDSubject\":4,\"IDGroup\":1,\"IDSchedule\":1,\"IDLessonnumber\":2,\"IDClassroom\":102},"
              "{\"ID\":3,\"IDSubject\":5,\"IDGroup\":2,\"IDSchedule\":2,\"IDLessonnumber\":1,\"IDClassroom\":201}]\n");
    // The cases above make 18 requests, and the one for the whole list logs twice: 18 + 1 = 19.
    // Error texts reach the console but not this log, which is why the console lines add up to 23.
    EXPECT_EQ(testing_support::countLines(testing_support::readFile("log/Requests_API.log")), 19u);
    EXPECT_TRUE(failures->empty());
}

// None of these IDs has a row, so each route has to consult the bound, and that reloads its list.
// 4 and 3 lie inside the bound and 9 outside it: the list is refreshed either way.
TEST_F(CalendarTest, BoundChecksRefreshThePackageLists) {
    call(BellScheduleRoute, "GET", "/api/bellschedule/4");
    call(SemesterRoute, "GET", "/api/semester/9");
    call(ScheduleOfGroupRoute, "GET", "/api/groupschedule/3");
    EXPECT_EQ(json::listText(Lessons.snapshot()), rows<Lesson>());
    EXPECT_EQ(json::listText(Semesters.snapshot()), rows<Semester>());
    EXPECT_EQ(json::listText(ScheduleOfGroups.snapshot()), rows<Scheduleofgroup>());
}

TEST_F(CalendarTest, ExistingRowsAreServedWhateverTheCount) {
    // Each new ID lies well past the bound of its table: four lessons put it at 5, and this one is
    // 9. An existing row has to win over the count.
    sql("INSERT INTO `lesson` VALUES (9, '18:00', '19:30')");
    sql("INSERT INTO `semester` VALUES (50, 20)");
    sql("INSERT INTO `subjecttype` VALUES (20, 'Факультатив')");
    sql("INSERT INTO `studyplan` VALUES (30, 7)");
    sql("INSERT INTO `scheduleofgroup` VALUES (40, 1, 2, 3, 4, 5)");
    const std::tuple<const http::Handler*, const char*, std::string> cases[] = {
        {&BellScheduleRoute, "/api/bellschedule/9", "{\"ID\":9,\"Timestart\":\"18:00\",\"Timeend\":\"19:30\"}\n"},
        {&SemesterRoute, "/api/semester/50", "{\"ID\":50,\"Weeksquantity\":20}\n"},
        {&SubjecttypeRoute, "/api/subjecttype/20", "{\"ID\":20,\"Name\":\"Факультатив\"}\n"},
        {&StudyplanRoute, "/api/studyplan/30", "{\"ID\":30,\"IDSpecialty\":7}\n"},
        {&ScheduleOfGroupRoute, "/api/groupschedule/40",
         "{\"ID\":40,\"IDSubject\":1,\"IDGroup\":2,\"IDSchedule\":3,\"IDLessonnumber\":4,\"IDClassroom\":5}\n"},
    };
    for (const auto& [route, path, expected] : cases) EXPECT_EQ(call(*route, "GET", path).body, expected) << path;
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, WritesWithoutARowOrRefusedAnswerTheFailureMessage) {
    struct Writable {
        const http::Handler* route;
        const char* prefix;
        const char* createFailed;
        const char* updateFailed;
        std::string noId;     // an update body that names no row
        std::string refused;  // an update the database refuses
        std::string duplicate;  // a create the database refuses
    };
    // The refused values are oversized: 40 characters for a VARCHAR(16) time, for instance, or
    // 5000000000, which is above 4294967295, the most that 32 unsigned bits hold. The create
    // bodies repeat an ID that the seed has already stored.
    const Writable writables[] = {
        {&BellScheduleRoute, "/api/bellschedule/", "error add new Lesson", "error update Lesson",
         R"({"Timestart":"07:00"})", R"({"ID":1,"Timestart":")" + std::string(40, '9') + "\"}",
         R"({"ID":1,"Timestart":"07:00"})"},
        {&SubjecttypeRoute, "/api/subjecttype/", "error add new Subjecttype", "error update subjecttype",
         R"({"ID":0,"Name":"X"})", R"({"ID":1,"Name":")" + std::string(300, 'x') + "\"}", R"({"ID":2,"Name":"X"})"},
        {&StudyplanRoute, "/api/studyplan/", "error add new StudyPlan", "error update StudyPlan",
         R"({"IDSpecialty":9})", R"({"ID":1,"IDSpecialty":5000000000})", R"({"ID":1})"},
        {&SubjectofplanRoute, "/api/subjectofplan/", "error add new Subjectofplan", "error update Subjectofplan",
         R"({"IDPlan":9,"IDSubject":9})", R"({"ID":1,"Hoursquantitytotal":5000000000})", R"({"ID":2})"},
        {&ScheduleOfGroupRoute, "/api/groupschedule/", "error add new ScheduleOfGroup",
         "error update ScheduleOfGroup", R"({"ID":0,"IDClassroom":9})", R"({"ID":1,"IDGroup":5000000000})",
         R"({"ID":1,"IDGroup":3})"},
    };
    // Taken as one text before any request, so a single comparison at the end covers five tables.
    const std::string before = rows<Lesson>() + rows<Subjecttype>() + rows<Studyplan>() + rows<Subjectofplan>() +
                               rows<Scheduleofgroup>();
    for (const Writable& w : writables) {
        // An update without an ID and one with ID 0 name no row and fail the same way; {} gives no
        // field to change either.
        EXPECT_EQ(call(*w.route, "PATCH", w.prefix, w.noId).body, errorEnvelope(w.updateFailed)) << w.noId;
        EXPECT_EQ(call(*w.route, "PATCH", w.prefix, "{}").body, errorEnvelope(w.updateFailed)) << w.prefix;
        EXPECT_EQ(call(*w.route, "UPDATE", w.prefix, w.refused).body, errorEnvelope(w.updateFailed)) << w.prefix;
        EXPECT_EQ(call(*w.route, "POST", w.prefix, w.duplicate).body, errorEnvelope(w.createFailed)) << w.duplicate;
    }
    EXPECT_EQ(rows<Lesson>() + rows<Subjecttype>() + rows<Studyplan>() + rows<Subjectofplan>() +
                  rows<Scheduleofgroup>(),
              before);
    // The updates that name no row add nothing here, so five resources with two refusals each make
    // ten.
    EXPECT_EQ(failures->size(), 10u);  // one refused update and one refused insert each
    failures->clear();
}

TEST_F(CalendarTest, AnUnreachableDatabaseAnswers503) {
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    // The requests fail at different points: reading a list or a row, counting for the bound,
    // querying by weeks or day, and writing. With three lessons ID 7 would get the strconv error,
    // but without a count the route cannot tell, so it must answer 503.
    const std::tuple<const http::Handler*, const char*, const char*, const char*> requests[] = {
        {&BellScheduleRoute, "GET", "/api/bellschedule/", ""},
        {&BellScheduleRoute, "GET", "/api/bellschedule/2", ""},
        {&BellScheduleRoute, "GET", "/api/bellschedule/7", ""},
        {&BellScheduleRoute, "POST", "/api/bellschedule/", R"({"Timestart":"07:00"})"},
        {&BellScheduleRoute, "PATCH", "/api/bellschedule/", R"({"ID":1,"Timestart":"07:00"})"},
        {&SemesterRoute, "GET", "/api/semester/", ""},
        {&SemesterRoute, "GET", "/api/semester/2", ""},
        {&SemesterRoute, "GET", "/api/semester/weeks/16", ""},
        {&SubjecttypeRoute, "GET", "/api/subjecttype/1", ""},
        {&SubjecttypeRoute, "POST", "/api/subjecttype/", R"({"Name":"X"})"},
        {&StudyplanRoute, "GET", "/api/studyplan/", ""},
        {&StudyplanRoute, "PATCH", "/api/studyplan/", R"({"ID":1,"IDSpecialty":3})"},
        {&SubjectofplanRoute, "GET", "/api/subjectofplan/1000", ""},
        {&SubjectofplanRoute, "POST", "/api/subjectofplan/", R"({"IDPlan":1})"},
        {&ScheduleOfGroupRoute, "GET", "/api/groupschedule/1", ""},
        {&ScheduleOfGroupRoute, "GET", "/api/groupschedule/day/monday", ""},
        {&ScheduleOfGroupRoute, "UPDATE", "/api/groupschedule/", R"({"ID":1,"IDClassroom":3})"},
    };
    for (const auto& [route, method, path, body] : requests) {
        const Answer answer = call(*route, method, path, body);
        EXPECT_EQ(answer.status, 503u) << method << ' ' << path;
        EXPECT_EQ(answer.body, unavailable) << method << ' ' << path;
    }
    // With no upper bound, a refused method needs no row.
    const Answer refused = call(SubjectofplanRoute, "DELETE", "/api/subjectofplan/1000");
    // Where a bound exists it is checked before the method, and that takes a row count; status 200
    // shows that none was needed here.
    EXPECT_EQ(refused.status, 200u);
    EXPECT_EQ(refused.body, notSupported);
    // The checks above are non-fatal, so a failed one does not skip this line and leave the
    // unreachable database in place.
    settings::DB = working;
    // Answers that need no database stay as they were.
    EXPECT_EQ(call(ScheduleOfGroupRoute, "GET", "/api/groupschedule/day/sunday").body,
              errorEnvelope("undefined day error"));
}

TEST_F(CalendarTest, BellScheduleReadsTimeColumns) {
    sql("TRUNCATE TABLE `lesson`");
    // Makes the table unlike the one the other tests use: real TIME columns that may be NULL, and
    // a column the record type has no field for. Reading must cope with all of this, and the
    // create must work though its body never mentions room_note.
    sql("ALTER TABLE `lesson` MODIFY `timestart` TIME NULL, MODIFY `timeend` TIME NULL, "
        "ADD COLUMN `room_note` VARCHAR(32) NULL");
    sql("INSERT INTO `lesson` VALUES (1, '08:30:00', '10:00:00', 'main'), (2, '10:10:00', NULL, NULL)");
    const Answer list = call(BellScheduleRoute, "GET", "/api/bellschedule/");
    const Answer created = call(BellScheduleRoute, "POST", "/api/bellschedule/", R"({"Timestart":"12:10","Timeend":"13:40"})");
    const Answer third = call(BellScheduleRoute, "GET", "/api/bellschedule/3");
    // Emptied before the columns change back, because the NULL end time of row 2 does not fit a
    // NOT NULL column. The definition has to be restored here: the fixture's own statements only
    // replace rows, and its three-value INSERT for lessons would fail on a table with a fourth
    // column.
    sql("TRUNCATE TABLE `lesson`");
    sql("ALTER TABLE `lesson` DROP COLUMN `room_note`, MODIFY `timestart` VARCHAR(16) NOT NULL DEFAULT '', "
        "MODIFY `timeend` VARCHAR(16) NOT NULL DEFAULT ''");

    // A TIME value comes back with seconds, and a NULL one as an empty string.
    EXPECT_EQ(list.body,
              "[{\"ID\":1,\"Timestart\":\"08:30:00\",\"Timeend\":\"10:00:00\"},"
              "{\"ID\":2,\"Timestart\":\"10:10:00\",\"Timeend\":\"\"}]\n");
    EXPECT_EQ(created.body, resultEnvelope("added new Lesson"));
    EXPECT_EQ(third.body, "{\"ID\":3,\"Timestart\":\"12:10:00\",\"Timeend\":\"13:40:00\"}\n");
    EXPECT_TRUE(failures->empty());
}

TEST_F(CalendarTest, ConcurrentCreatesAllLand) {
    constexpr int threads = 8;
    constexpr int perThread = 25;
    std::atomic<int> wrong{0};
    // A single capture covers the work of all threads, because stdout is shared by the process.
    // The joins sit inside it, so no thread is still printing, or using the locals captured by
    // reference, when it ends.
    testing_support::captureStdout([&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    http::Request request;
                    request.method = "POST";
                    request.path = "/api/groupschedule/";
                    request.remoteAddress = "127.0.0.1:1";
                    // Subject and lesson number are t + 1 and i + 1, so that neither is zero and
                    // no two bodies are alike.
                    request.body = "{\"IDSubject\":" + std::to_string(t + 1) + ",\"IDLessonnumber\":" +
                                   std::to_string(i + 1) + "}";
                    http::Response response;
                    ScheduleOfGroupRoute(request, response);
                    if (response.body != resultEnvelope("added new ScheduleOfGroup")) ++wrong;
                }
            });
        }
        for (auto& worker : workers) worker.join();
    });
    EXPECT_EQ(wrong.load(), 0);
    // 2 seeded slots plus 8 * 25 = 200 created ones make 202. Fewer would mean that success was
    // answered for a row that was lost.
    EXPECT_EQ(storage::readAll<Scheduleofgroup>(*db).size(), 2u + threads * perThread);
    EXPECT_TRUE(failures->empty());
}

}  // namespace

namespace {

// Our own semesters and attestation forms: created and changed with the
// row's ID in the answer, a semester of no weeks and a form without a name
// or with another's refused with the field, nothing written then; the
// plain resources answer as before.
TEST_F(CalendarTest, SemestersAndAttestationFormsAreAddedAndChangedThroughRoutesOfOurOwn) {
    // The fixture does not reset this table, so its rows are set here; with one form of ID 1, the
    // created one gets ID 2.
    sql("TRUNCATE TABLE `attestation`");
    sql("INSERT INTO `attestation` VALUES (1, 'Экзамен', 'Э')");
    // Unlike Case, this carries the status, since these routes refuse with 422 and 404, and leaves
    // the console lines unchecked.
    const struct {
        const http::Route* route;
        const char* method;
        const char* path;
        const char* body;
        unsigned status;
        const char* answer;
    } cases[] = {
        {&routes::semesters, "POST", "/api/semesters/", R"({"Weeksquantity":17})", 200,
         R"({"Result":"added semester","ID":4})"},
        {&routes::semesters, "POST", "/api/semesters/", R"({"Weeksquantity":0})", 422,
         R"({"Error":"the weeks must be a positive number","Field":"Weeksquantity"})"},
        {&routes::semesters, "PATCH", "/api/semesters/", R"({"ID":4,"Weeksquantity":22})", 200,
         R"({"Result":"updated semester","ID":4})"},
        {&routes::semesters, "PATCH", "/api/semesters/", R"({"ID":9,"Weeksquantity":22})", 404,
         R"({"Error":"no such semester"})"},
        {&routes::semesters, "GET", "/api/semesters/4", "", 200, R"({"ID":4,"Weeksquantity":22})"},
        {&routes::attestations, "POST", "/api/attestations/", R"({"Name":"Зачёт","Shortname":"З"})", 200,
         R"({"Result":"added attestation form","ID":2})"},
        {&routes::attestations, "POST", "/api/attestations/", R"({"Name":" экзамен "})", 422,
         R"x({"Error":"an attestation form of this name already exists (ID 1)","Field":"Name","Code":"duplicate"})x"},
        {&routes::attestations, "POST", "/api/attestations/", R"({"Shortname":"Х"})", 422,
         R"({"Error":"the name is empty","Field":"Name","Code":"blank"})"},
        {&routes::attestations, "PATCH", "/api/attestations/", R"({"ID":2,"Name":"Зачёт","Shortname":"Зч"})", 200,
         R"({"Result":"updated attestation form","ID":2})"},
        // The plain semester resource still has no create.
        {&routes::semester, "POST", "/api/semester/", R"({"Weeksquantity":5})", 200, ""},
    };
    // The cases build on each other: semester 4 is created, changed to 22 weeks and then read. The
    // name " экзамен " differs from the stored one only by case and spaces and counts as a
    // duplicate of ID 1, while the update of form 2 repeats its own name, Зачёт, and is accepted,
    // since a form is no duplicate of itself.
    for (const auto& c : cases) {
        const Answer answer = testing_support::callRoute(c.route->handler, c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body;
        // The table holds the answers without their closing newline, which is added here; the
        // plain semester POST expects an empty body and gets none.
        EXPECT_EQ(answer.body, c.answer + std::string(*c.answer ? "\n" : "")) << c.method << " " << c.path << " " << c.body;
    }
    EXPECT_EQ(json::listText(storage::readAll<Semester>(*db)),
              R"([{"ID":1,"Weeksquantity":16},{"ID":2,"Weeksquantity":18},{"ID":3,"Weeksquantity":18},{"ID":4,"Weeksquantity":22}])" "\n");
    // Form 2 carries the changed short name Зч; neither the duplicate nor the blank name took a
    // row.
    EXPECT_EQ(json::listText(storage::readAll<Attestation>(*db)),
              R"([{"ID":1,"Name":"Экзамен","Shortname":"Э"},{"ID":2,"Name":"Зачёт","Shortname":"Зч"}])" "\n");
}

}  // namespace
