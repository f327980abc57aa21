// Teachers' unavailable periods: the route against the test database, and
// the generator's input files that pass them on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "college/generator_data.hpp"
#include "api/unavailability.hpp"
#include "settings/settings.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;
using namespace college;
using Answer = testing_support::RouteAnswer;

const http::Handler route = UnavailabilityRoute;

// Emptying the logs before each request makes `apiLines` count that request alone, so a test may
// make several calls and still expect 1.
Answer call(const std::string& method, const std::string& path, std::string body = {}) {
    testing_support::emptyLogFiles();
    return testing_support::callRoute(route, method, path, std::move(body));
}

// The message is pasted in without escaping, so a quote inside it must arrive already escaped for
// JSON: `\\\"sunday\\\"` in the source becomes `\"sunday\"` in the body. The closing newline is
// part of the expected answer.
std::string error(const std::string& message) { return "{\"Error\":\"" + message + "\"}\n"; }

class UnavailabilityTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The tests share one database and the rows below have fixed keys, so leftovers would
        // collide with them. Clearing `unavailableperiod` also gives each test teachers with empty
        // lists.
        for (const char* table : {"teacher", "classroom", "unavailableperiod"}) {
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        }
        // Teacher 1 carries the number of classroom 1 and teacher 2 carries 0, which matches no
        // classroom. The input file test relies on this: one teacher gets a cabinet, the other
        // gets null.
        sql("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна'), (2, 'Игорь', 0, 'Кузнецов', 'Павлович')");
        sql("INSERT INTO `classroom` VALUES (1, 30, 0, 1, '101')");
    }

    // Only the body is returned, so a refused request shows up as an error text that differs from
    // the expected list.
    std::string periodsOf(const std::string& teacher) { return call("GET", "/api/unavailability/teacher/" + teacher).body; }
};

TEST_F(UnavailabilityTest, PutReplacesTheWholeListAndGetAnswersItInDayAndPeriodOrder) {
    // A known teacher without periods answers an empty array; 404 is kept for a teacher who is not
    // in the table.
    EXPECT_EQ(periodsOf("1"), "[]\n");
    // The four entries are out of order and name Monday 3 twice, so three are saved. Periods 0 and
    // 10 are the two ends of the accepted range.
    Answer put = call("PUT", "/api/unavailability/teacher/1",
                      R"([{"Weekday":"friday","Period":10},{"Weekday":"monday","Period":3},)"
                      R"({"Weekday":"monday","Period":0},{"Weekday":"monday","Period":3}])");
    EXPECT_EQ(put.status, 200u);
    EXPECT_EQ(put.contentType, "application/json");
    EXPECT_EQ(put.body, "{\"Result\":\"saved unavailable periods\",\"Periods\":3}\n");
    EXPECT_EQ(put.apiLines, 1u);
    EXPECT_EQ(periodsOf("1"), R"([{"Weekday":"monday","Period":0},{"Weekday":"monday","Period":3},)"
                              R"({"Weekday":"friday","Period":10}])" "\n");
    // Saving for one teacher must not show up in the list of another.
    EXPECT_EQ(periodsOf("2"), "[]\n");

    // This list shares no entry with the one before, so merging instead of replacing would leave
    // four periods rather than one.
    put = call("PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"saturday","Period":5}])");
    EXPECT_EQ(put.body, "{\"Result\":\"saved unavailable periods\",\"Periods\":1}\n");
    EXPECT_EQ(periodsOf("1"), R"([{"Weekday":"saturday","Period":5}])" "\n");
    EXPECT_EQ(call("PUT", "/api/unavailability/teacher/1", "[]").body,
              "{\"Result\":\"saved unavailable periods\",\"Periods\":0}\n");
    EXPECT_EQ(periodsOf("1"), "[]\n");
    EXPECT_TRUE(failures->empty());
}

TEST_F(UnavailabilityTest, BadInputIsAnsweredAndChangesNothing) {
    // A period is stored first because a refused PUT that cleared the list could not be noticed on
    // an empty one.
    ASSERT_EQ(call("PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"tuesday","Period":2}])").status, 200u);
    const std::string kept = periodsOf("1");
    // The text stops after "not " so that each case can append the value it sent, in escaped
    // quotes.
    const std::string days = "Weekday must be one of monday, tuesday, wednesday, thursday, friday, saturday, not ";
    // Entries are counted from 1, and one bad entry refuses the whole list: in the second case the
    // valid Monday 1 must not be saved either. Day names must match in case. A period of 11 can be
    // read as a number and fails the range check, while -1 already fails in the JSON reader, hence
    // the different messages.
    const struct {
        const char* method;
        std::string path;
        std::string body;
        unsigned status;
        std::string answer;
    } cases[] = {
        {"PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"sunday","Period":1}])", 400,
         error("entry 1: " + days + "\\\"sunday\\\"")},
        {"PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"monday","Period":1},{"Weekday":"Monday","Period":1}])",
         400, error("entry 2: " + days + "\\\"Monday\\\"")},
        {"PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"monday","Period":11}])", 400,
         error("entry 1: Period must be 0 to 10, not 11")},
        {"PUT", "/api/unavailability/teacher/1", R"([{"Period":1}])", 400, error("entry 1: Weekday is missing")},
        {"PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"monday"}])", 400, error("entry 1: Period is missing")},
        {"PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"monday","Period":-1}])", 400,
         error("the body must be a JSON array of {\\\"Weekday\\\", \\\"Period\\\"}: json: cannot read number -1 into "
               "an unsigned 64-bit integer (field Period)")},
        {"PUT", "/api/unavailability/teacher/1", R"({"Weekday":"monday","Period":1})", 400,
         error("the body must be a JSON array of {\\\"Weekday\\\", \\\"Period\\\"}: json: cannot read object into a list")},
        {"PUT", "/api/unavailability/teacher/1", " null ", 400,
         error("the body must be a JSON array of {\\\"Weekday\\\", \\\"Period\\\"}: null is no array ([] clears the list)")},
        {"PUT", "/api/unavailability/teacher/1", "monday 1", 400,
         error("the body must be a JSON array of {\\\"Weekday\\\", \\\"Period\\\"}: json: syntax error")},
        {"GET", "/api/unavailability/teacher/abc", "", 400,
         error("the teacher must be named by a positive number, not \\\"abc\\\"")},
        {"PUT", "/api/unavailability/teacher/0", "[]", 400,
         error("the teacher must be named by a positive number, not \\\"0\\\"")},
        {"GET", "/api/unavailability/teacher/", "", 400, error("the teacher must be named by a positive number, not \\\"\\\"")},
        {"GET", "/api/unavailability/teacher/9", "", 404, error("no teacher 9")},
        {"PUT", "/api/unavailability/teacher/9", "[]", 404, error("no teacher 9")},
        {"DELETE", "/api/unavailability/teacher/1", "", 405, error("This method is not supported")},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body;
        EXPECT_EQ(answer.body, c.answer) << c.method << " " << c.path << " " << c.body;
        // The list is read again after every case, so a change is reported next to the request
        // that caused it.
        EXPECT_EQ(periodsOf("1"), kept) << c.body;
    }
}

TEST_F(UnavailabilityTest, InputFilesPassThePeriodsOnAndLeaveTheKeyOutForTeachersWithout) {
    // Wednesday is sent before Monday, while the file expected below lists Monday first.
    ASSERT_EQ(call("PUT", "/api/unavailability/teacher/2",
                   R"([{"Weekday":"wednesday","Period":4},{"Weekday":"monday","Period":1}])").status, 200u);
    CollegeTables tables;
    ASSERT_TRUE(readCollegeTables(*db, INPUT_FILES, tables));
    // The text is compared whole, tabs included. A name is the first name with the initials of
    // surname and patronymic: Игорь, Кузнецов, Павлович gives "Игорь К.П.". A teacher without a
    // room keeps the key `cabinets` with null, but one without periods has no `unavailable` key at
    // all.
    EXPECT_EQ(inputFiles(tables).teachers,
              "[\n\t{\n\t\t\"name\": \"Анна С.С.\",\n\t\t\"cabinets\": [\n\t\t\t{\n\t\t\t\t\"name\": \"101\",\n"
              "\t\t\t\t\"is_computer\": false\n\t\t\t}\n\t\t]\n\t},\n\t{\n\t\t\"name\": \"Игорь К.П.\",\n"
              "\t\t\"cabinets\": null,\n\t\t\"unavailable\": [\n\t\t\t{\n\t\t\t\t\"weekday\": \"monday\",\n"
              "\t\t\t\t\"period\": 1\n\t\t\t},\n\t\t\t{\n\t\t\t\t\"weekday\": \"wednesday\",\n\t\t\t\t\"period\": 4\n"
              "\t\t\t}\n\t\t]\n\t}\n]\n");
    // The generator reads them back.
    const auto teachers = schedule::parseTeachers(inputFiles(tables).teachers);
    ASSERT_TRUE(teachers);
    // `Unavailable` is indexed by day and then by period, so this is the Wednesday 4 sent above.
    EXPECT_TRUE(teachers->at("Игорь К.П.").Unavailable[static_cast<std::size_t>(schedule::DayType::WEDNESDAY)][4]);
    // The teacher export of the generation endpoints keeps its form.
    EXPECT_EQ(exportTeachers(tables)->at(1).Name, "Игорь К.П.");
    EXPECT_TRUE(failures->empty());
}

// A college whose database has no table of unavailable periods: the input
// files are those it always had, and the route names the missing table.
TEST_F(UnavailabilityTest, ACollegeWithoutTheTableWorksAsBefore) {
    // This first read finds the table present but empty, which gives the text that the read
    // without the table must equal.
    CollegeTables before;
    ASSERT_TRUE(readCollegeTables(*db, INPUT_FILES, before));
    const std::string teachersFile = inputFiles(before).teachers;
    EXPECT_EQ(teachersFile.find("unavailable"), std::string::npos);

    // Renaming keeps the table's definition, so it can be put back as it was.
    sql("RENAME TABLE `unavailableperiod` TO `unavailableperiod_away`");
    CollegeTables without;
    const storage::Status status = readCollegeTables(*db, INPUT_FILES, without);
    const Answer get = call("GET", "/api/unavailability/teacher/1");
    const Answer put = call("PUT", "/api/unavailability/teacher/1", "[]");
    // The table returns before any result is checked, because the set-up of every test truncates
    // it and would fail without it.
    sql("RENAME TABLE `unavailableperiod_away` TO `unavailableperiod`");

    // A missing table does not make the read fail; the teachers simply come out without periods.
    EXPECT_TRUE(status);
    EXPECT_EQ(inputFiles(without).teachers, teachersFile);
    const std::string missing = error("the table unavailableperiod is missing: create it with db/schema.sql");
    EXPECT_EQ(get.status, 500u);
    EXPECT_EQ(get.body, missing);
    EXPECT_EQ(put.status, 500u);
    EXPECT_EQ(put.body, missing);
    // Asking the catalogue is no failure: nothing goes to the error line.
    EXPECT_TRUE(failures->empty());
}

TEST_F(UnavailabilityTest, AnUnreachableDatabaseAnswers503) {
    // This copy keeps the working database alive while the global setting points to another one.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string ignored;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", ignored);
    const Answer get = call("GET", "/api/unavailability/teacher/1");
    const Answer put = call("PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"monday","Period":1}])");
    const Answer bad = call("PUT", "/api/unavailability/teacher/1", R"([{"Weekday":"sunday","Period":1}])");
    // The setting is restored before the checks because it is global: `periodsOf` below and later
    // tests need the working database.
    settings::DB = working;
    for (const Answer& answer : {get, put}) {
        EXPECT_EQ(answer.status, 503u);
        EXPECT_EQ(answer.body, error("database unavailable"));
    }
    // Bad input is told as such whatever the database.
    EXPECT_EQ(bad.status, 400u);
    // Asked of the working database again, the list is still empty, so neither PUT was saved
    // there.
    EXPECT_EQ(periodsOf("1"), "[]\n");
}

}  // namespace
