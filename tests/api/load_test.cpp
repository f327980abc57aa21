// The teaching load through its route handlers against the test database:
// reads with the weekly lessons, the checks of a write and their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/resources.hpp"
#include "settings/settings.hpp"
#include "storage/operations.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;
using testing_support::callRoute;
using testing_support::RouteAnswer;

// Row 1: 68 hours over 17 weeks, 2 lessons a week; row 2: 102 hours, 3;
// row 3: a semester of no weeks, none.
const std::string row1 =
    R"({"ID":1,"IDSubject":1,"IDGroup":1,"IDTeacher":1,"IDSemester":1,"IDAttestation":1,"Hoursquantity":68,"WeeklyLessons":2})";
// A lesson counts as two hours: 102 hours over 17 weeks are 6 a week, so 3 lessons. The texts
// carry no newline, so they can be joined into lists.
const std::string row2 =
    R"({"ID":2,"IDSubject":2,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":2,"Hoursquantity":102,"WeeklyLessons":3})";
// The number of weeks is the divisor, so a semester of 0 weeks must give 0 lessons.
const std::string row3 =
    R"({"ID":3,"IDSubject":2,"IDGroup":1,"IDTeacher":2,"IDSemester":2,"IDAttestation":1,"Hoursquantity":40,"WeeklyLessons":0})";

// Three load lines over two subjects, groups, teachers, semesters and attestation forms. The tests
// rely on these exact IDs, both for rows that exist and for ones that do not.
class LoadTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        testing_support::emptyLogFiles();
        for (const char* table : {"subject", "group", "teacher", "semester", "attestation", "subjectofgroup"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        sql("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1), (2, 'Физика', 'Физ', 1, 1)");
        sql("INSERT INTO `group` VALUES (1, 1, 2024, 1, 'ИС-21', 25), (2, 1, 2024, 2, 'ПК-21', 14)");
        sql("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна'), (2, 'Игорь', 2, 'Кузнецов', 'Павлович')");
        sql("INSERT INTO `semester` VALUES (1, 17), (2, 0)");
        sql("INSERT INTO `attestation` VALUES (1, 'Экзамен', 'Э'), (2, 'Зачёт', 'З')");
        sql("INSERT INTO `subjectofgroup` VALUES (1, 1, 1, 1, 1, 1, 68), (2, 2, 2, 2, 1, 2, 102), (3, 2, 1, 2, 2, 1, 40)");
    }

    // The whole stored table as one text, for comparing it before and after.
    std::string table() { return json::listText(storage::readAll<Subjectofgroup>(*db)); }
};

// One request and its full expected answer. The route is held by pointer and must outlive the
// case.
struct Case {
    const http::Handler* route;
    const char* method;
    std::string path;
    std::string body;
    unsigned status;
    std::string answer;
};

// Sends the request and compares status, body and content type, which is JSON for errors as well.
// The label names the request, as many cases fail on the same line.
void expect(const Case& c) {
    const RouteAnswer answer = callRoute(*c.route, c.method, c.path, c.body);
    const std::string label = std::string(c.method) + " " + c.path + " " + c.body;
    EXPECT_EQ(answer.status, c.status) << label;
    EXPECT_EQ(answer.body, c.answer) << label;
    EXPECT_EQ(answer.contentType, "application/json") << label;
}

// A single line that does not exist is 404, but a group or teacher without lines is an empty list
// with 200. Group 7 is not in the table at all, so the filtered reads do not tell an unknown group
// from an idle one. Lists are expected in order of ID.
TEST_F(LoadTest, ReadsAnswerTheRowsWithTheirWeeklyLessons) {
    const Case cases[] = {
        {&TeachingLoadRoute, "GET", "/api/teachingload/", "", 200, "[" + row1 + "," + row2 + "," + row3 + "]\n"},
        {&TeachingLoadRoute, "GET", "/api/teachingload/2", "", 200, row2 + "\n"},
        {&TeachingLoadRoute, "GET", "/api/teachingload/9", "", 404, "{\"Error\":\"no such teaching load\"}\n"},
        {&TeachingLoadRoute, "GET", "/api/teachingload/0", "", 404, "{\"Error\":\"no such teaching load\"}\n"},
        {&TeachingLoadRoute, "GET", "/api/teachingload/abc", "", 400, "{\"Error\":\"strconv error\"}\n"},
        {&TeachingLoadRoute, "PUT", "/api/teachingload/1", "", 405, "{\"Error\":\"This method is not supported\"}\n"},
        {&TeachingLoadRoute, "DELETE", "/api/teachingload/", "", 405, "{\"Error\":\"This method is not supported\"}\n"},
        {&GetTeachingLoadByGroup, "GET", "/api/teachingload/group/1", "", 200, "[" + row1 + "," + row3 + "]\n"},
        {&GetTeachingLoadByGroup, "GET", "/api/teachingload/group/7", "", 200, "[]\n"},
        {&GetTeachingLoadByGroup, "GET", "/api/teachingload/group/x", "", 400, "{\"Error\":\"strconv error\"}\n"},
        {&GetTeachingLoadByGroup, "POST", "/api/teachingload/group/1", "", 405, "{\"Error\":\"This method is not supported\"}\n"},
        {&GetTeachingLoadByTeacher, "GET", "/api/teachingload/teacher/2", "", 200, "[" + row2 + "," + row3 + "]\n"},
        {&GetTeachingLoadByTeacher, "GET", "/api/teachingload/teacher/3", "", 200, "[]\n"},
    };
    for (const Case& c : cases) expect(c);
}

TEST_F(LoadTest, AWriteNamingAMissingRowOrNoHoursIsRefusedWithTheFieldAndWritesNothing) {
    const std::string before = table();
    // Builds a valid record with one value replaced, so that each refusal has a single cause. The
    // unchanged record matches none of the three stored lines in group, subject, teacher and
    // semester, so the duplicate rule stays out of the way.
    const auto body = [](const std::string& field, const std::string& value) {
        std::string record =
            R"({"IDSubject":1,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":2,"Hoursquantity":34})";
        // Steps from the opening quote to the value: the name plus two quotes and a colon, 10
        // characters for IDGroup.
        const std::size_t at = record.find("\"" + field + "\":") + field.size() + 3;
        // The value ends at a comma, or at the brace for the last field. The field must be one
        // that the record has.
        return record.replace(at, record.find_first_of(",}", at) - at, value);
    };
    const struct {
        std::string field;
        std::string value;
        std::string message;
    } refusals[] = {
        {"IDSubject", "9", "no subject with ID 9"},
        {"IDGroup", "0", "no group with ID 0"},
        {"IDTeacher", "3", "no teacher with ID 3"},
        {"IDSemester", "5", "no semester with ID 5"},
        {"IDAttestation", "4", "no attestation form with ID 4"},
        {"Hoursquantity", "0", "the hours must be a positive number"},
        // More than the column holds is the client's mistake too, not a
        // refused write.
        {"Hoursquantity", "4294967296", "the hours must be at most 4294967295"},
        {"Hoursquantity", "1099511627776", "the hours must be at most 4294967295"},
    };
    // Each fault is sent as a create and as an update, and both must give the same answer. The two
    // large hours are 2^32 and 2^40: cut to 32 bits both would become 0, so the message about the
    // upper limit shows that the full value was checked.
    for (const auto& r : refusals) {
        const std::string answer = "{\"Error\":\"" + r.message + "\",\"Field\":\"" + r.field + "\"}\n";
        expect({&TeachingLoadRoute, "POST", "/api/teachingload/", body(r.field, r.value), 422, answer});
        // Drops the record's opening brace and puts the ID in front, which turns the create body
        // into an update of row 2.
        expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/",
                "{\"ID\":2," + body(r.field, r.value).substr(1), 422, answer});
    }
    // An update sets every field: one left out is 0, which names no teacher.
    expect({&TeachingLoadRoute, "UPDATE", "/api/teachingload/", R"({"ID":1,"IDSubject":2,"IDGroup":2})", 422,
            "{\"Error\":\"no teacher with ID 0\",\"Field\":\"IDTeacher\"}\n"});
    // The record itself is valid here, so the missing ID is the only thing to refuse.
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/", body("IDGroup", "1"), 422,
            "{\"Error\":\"the ID of the row to change is missing\",\"Field\":\"ID\"}\n"});
    // An unknown row to change is 404, unlike an unknown row named by a field, which is 422.
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/", "{\"ID\":9," + body("IDGroup", "1").substr(1), 404,
            "{\"Error\":\"no such teaching load\"}\n"});
    // A body that cannot be read is 400 and names no field, since no record came out of it.
    expect({&TeachingLoadRoute, "POST", "/api/teachingload/", "[]", 400, "{\"Error\":\"error add teaching load\"}\n"});
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/", R"({"ID":"1"})", 400,
            "{\"Error\":\"error update teaching load\"}\n"});
    // A create naming a row that exists, or an ID no row can have.
    expect({&TeachingLoadRoute, "POST", "/api/teachingload/", "{\"ID\":2," + body("IDGroup", "1").substr(1), 422,
            "{\"Error\":\"the ID 2 is taken: leave it out to have one given\",\"Field\":\"ID\"}\n"});
    // 4294967296 is one more than the largest 32-bit ID, so it is refused by range and not looked
    // up as taken.
    expect({&TeachingLoadRoute, "POST", "/api/teachingload/", "{\"ID\":4294967296," + body("IDGroup", "1").substr(1),
            422, "{\"Error\":\"the ID must be at most 4294967295\",\"Field\":\"ID\"}\n"});
    expect({&TeachingLoadRoute, "DELETE", "/api/teachingload/9", "", 404, "{\"Error\":\"no such teaching load\"}\n"});
    expect({&TeachingLoadRoute, "DELETE", "/api/teachingload/x", "", 400, "{\"Error\":\"strconv error\"}\n"});
    // One comparison for everything above: none of the refused requests may have added, changed or
    // removed a line.
    EXPECT_EQ(table(), before);
}

// A second line of one group, subject, teacher and semester is refused;
// a line keeps its own.
TEST_F(LoadTest, ASecondLineOfTheSameGroupSubjectTeacherAndSemesterIsRefused) {
    // The first literal needs its own delimiter because the text holds a closing bracket followed
    // by a quote, which would end a plain raw string.
    const std::string refused =
        R"x({"Error":"a load line of this group, subject, teacher and semester already exists (ID 2)",)x"
        R"("Field":"IDSubject","Code":"duplicate"})" "\n";
    // Attestation form and hours differ from row 2, and it is still a duplicate: only group,
    // subject, teacher and semester count.
    expect({&TeachingLoadRoute, "POST", "/api/teachingload/",
            R"({"IDSubject":2,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":1,"Hoursquantity":50})", 422,
            refused});
    // An update can run into the rule too: row 3 would move to the group and semester of row 2.
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/",
            R"({"ID":3,"IDSubject":2,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":1,"Hoursquantity":40})",
            422, refused});
    // Row 2 keeps its four values and changes only the hours, from 102 to 96. The search for
    // duplicates has to leave out the row being changed, or no line could be updated in place.
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/",
            R"({"ID":2,"IDSubject":2,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":2,"Hoursquantity":96})",
            200, "{\"Result\":\"updated teaching load\",\"ID\":2}\n"});
    EXPECT_EQ(storage::readAll<Subjectofgroup>(*db).size(), 3u);
}

TEST_F(LoadTest, CreateUpdateAndDeleteAnswerTheRowsID) {
    // No ID is sent, so the database gives the next one, and the answer must report it.
    expect({&TeachingLoadRoute, "POST", "/api/teachingload/",
            R"({"IDSubject":1,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":2,"Hoursquantity":34})", 200,
            "{\"Result\":\"added teaching load\",\"ID\":4}\n"});
    // Reads the row back to show that it was stored: 34 hours over 17 weeks are 2 a week, so 1
    // lesson.
    expect({&TeachingLoadRoute, "GET", "/api/teachingload/4", "", 200,
            R"({"ID":4,"IDSubject":1,"IDGroup":2,"IDTeacher":2,"IDSemester":1,"IDAttestation":2,"Hoursquantity":34,"WeeklyLessons":1})"
            "\n"});
    expect({&TeachingLoadRoute, "PATCH", "/api/teachingload/",
            R"({"ID":1,"IDSubject":2,"IDGroup":2,"IDTeacher":1,"IDSemester":2,"IDAttestation":1,"Hoursquantity":10})",
            200, "{\"Result\":\"updated teaching load\",\"ID\":1}\n"});
    // The lessons follow the new semester, which has 0 weeks, so they fall to 0.
    expect({&TeachingLoadRoute, "GET", "/api/teachingload/1", "", 200,
            R"({"ID":1,"IDSubject":2,"IDGroup":2,"IDTeacher":1,"IDSemester":2,"IDAttestation":1,"Hoursquantity":10,"WeeklyLessons":0})"
            "\n"});
    expect({&TeachingLoadRoute, "DELETE", "/api/teachingload/3", "", 200, "{\"Result\":\"deleted teaching load\",\"ID\":3}\n"});
    expect({&TeachingLoadRoute, "GET", "/api/teachingload/3", "", 404, "{\"Error\":\"no such teaching load\"}\n"});
    // Three lines, one created and one deleted.
    EXPECT_EQ(storage::readAll<Subjectofgroup>(*db).size(), 3u);
}

TEST_F(LoadTest, AnUnreachableDatabaseAnswers503) {
    // Holds on to the working connection while the shared setting points elsewhere.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    // Port 1 of the local machine stands for a server that does not answer, and the timeout of one
    // second keeps each request short.
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    // The write bodies leave out most fields and would otherwise be refused with 422. A row that
    // could not be looked up must not be reported as missing, so 503 is expected for them too.
    const Case cases[] = {
        {&TeachingLoadRoute, "GET", "/api/teachingload/", "", 503, ""},
        {&TeachingLoadRoute, "GET", "/api/teachingload/1", "", 503, ""},
        {&TeachingLoadRoute, "POST", "/api/teachingload/", R"({"IDSubject":1})", 503, ""},
        {&TeachingLoadRoute, "PATCH", "/api/teachingload/", R"({"ID":1,"IDSubject":1})", 503, ""},
        {&TeachingLoadRoute, "DELETE", "/api/teachingload/1", "", 503, ""},
        {&GetTeachingLoadByGroup, "GET", "/api/teachingload/group/1", "", 503, ""},
    };
    // Taken by copy because the table is constant and the common answer is filled in here.
    for (Case c : cases) {
        c.answer = "{\"Error\":\"database unavailable\"}\n";
        expect(c);
    }
    // The setting is global, so the working connection has to be back before anything else uses
    // it.
    settings::DB = working;
}

}  // namespace
