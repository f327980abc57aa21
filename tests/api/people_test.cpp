// Teachers, groups and specialties, driven through their route handlers
// against the test database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/resources.hpp"
#include "settings/settings.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;
using testing_support::countLines;
using testing_support::readFile;

using Answer = testing_support::RouteAnswer;

// The log files are emptied before the request, so whatever is read back from them afterwards
// belongs to this one call and not to an earlier one. A request without a body can leave the last
// argument out.
Answer call(const http::Handler& handler, const std::string& method, const std::string& path,
            std::string body = {}) {
    testing_support::emptyLogFiles();
    return testing_support::callRoute(handler, method, path, std::move(body));
}

using Case = testing_support::RouteCase;
using testing_support::check;

// These answers are compared as whole bodies, so the line break that closes each one is part of
// the expected text.
const std::string strconv = "{\"Error\":\"strconv error\"}\n";
const std::string notGet = "{\"Error\":\"It is not GET method\"}\n";
const std::string notSupported = "{\"Error\":\"This method is not supported\"}\n";

// The keys stand in the column order of the row that SetUp inserts. The record texts carry no line
// break of their own, so a test can join them with commas into a list or add "\n" for a single
// answer.
const std::string teacher1 = R"({"ID":1,"Name":"Иван","IDClassroom":1,"Surname":"Иванов","Patronymic":"Иванович"})";
const std::string teacher2 = R"({"ID":2,"Name":"Мария","IDClassroom":2,"Surname":"Смирнова","Patronymic":"Петровна"})";
// This teacher has room 0 and an empty patronymic. Both still appear in the answer, as 0 and "",
// and are neither dropped nor turned into null.
const std::string teacher3 = R"({"ID":3,"Name":"Олег","IDClassroom":0,"Surname":"Кузнецов","Patronymic":""})";
// The answer for an accepted identifier that has no row is a record with every field at zero or
// empty. It is used only as a whole answer, so it already ends in the line break.
const std::string zeroTeacher = R"({"ID":0,"Name":"","IDClassroom":0,"Surname":"","Patronymic":""})" "\n";

// Groups 1 and 3 share specialty 2, group 2 alone has specialty 1, and no group has specialty 3 or
// 9. The lookup by specialty can therefore be shown with several groups, one group and none.
const std::string group1 = R"({"ID":1,"IDSpecialty":2,"Year":2023,"IDTeacher":1,"Groupnumber":"ИС-21","Studentsquantity":25})";
const std::string group2 = R"({"ID":2,"IDSpecialty":1,"Year":2023,"IDTeacher":2,"Groupnumber":"ПК-21","Studentsquantity":14})";
const std::string group3 = R"({"ID":3,"IDSpecialty":2,"Year":2024,"IDTeacher":3,"Groupnumber":"ИС-31","Studentsquantity":20})";
const std::string zeroGroup =
    R"({"ID":0,"IDSpecialty":0,"Year":0,"IDTeacher":0,"Groupnumber":"","Studentsquantity":0})" "\n";

// The texts match the rows inserted by SetUp. Each has its own code, so a mixed-up row shows in
// the comparison.
const std::string specialty1 = R"({"ID":1,"Code":"09.02.07","Name":"Информационные системы","IDDuration":4})";
const std::string specialty2 = R"({"ID":2,"Code":"09.02.06","Name":"Сетевое администрирование","IDDuration":4})";
const std::string specialty3 = R"({"ID":3,"Code":"38.02.01","Name":"Экономика","IDDuration":3})";
const std::string zeroSpecialty = R"({"ID":0,"Code":"","Name":"","IDDuration":0})" "\n";

// Every test starts from the same three teachers, three groups and three specialties, so a test
// may change the tables without undoing it. Tests that provoke refused writes count the entries in
// failures and then clear them; several others expect the list to be empty.
class PeopleTest : public testing_support::DatabaseTest {
protected:
    // The base set-up runs first because the statements after it use what the base class provides.
    // The expected texts at the top of the file must be changed together with these rows.
    void SetUp() override {
        DatabaseTest::SetUp();
        // The backquotes are needed because GROUP is a reserved word in SQL. Emptying the tables
        // first lets the inserts below use the fixed identifiers 1 to 3.
        for (const char* table : {"teacher", "group", "specialty"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        // The values are given by position: identifier, name, room, surname, patronymic. A change
        // in the column order of the table would have to be followed here.
        sql("INSERT INTO `teacher` VALUES (1, 'Иван', 1, 'Иванов', 'Иванович'), "
            "(2, 'Мария', 2, 'Смирнова', 'Петровна'), (3, 'Олег', 0, 'Кузнецов', '')");
        // Here the positions are identifier, specialty, year, teacher, group number and number of
        // students, so group 1 belongs to specialty 2 and teacher 1.
        sql("INSERT INTO `group` VALUES (1, 2, 2023, 1, 'ИС-21', 25), (2, 1, 2023, 2, 'ПК-21', 14), "
            "(3, 2, 2024, 3, 'ИС-31', 20)");
        sql("INSERT INTO `specialty` VALUES (1, '09.02.07', 'Информационные системы', 4), "
            "(2, '09.02.06', 'Сетевое администрирование', 4), (3, '38.02.01', 'Экономика', 3)");
    }

    // T selects the record type and thereby the table that is read.
    template <class T>
    std::string table() {
        // The rows are read straight from storage through the fixture's own db, not through a
        // route. What a write left behind is thus checked independently of the GET handlers. The
        // text has the form of a list answer, line break included.
        return json::listText(storage::readAll<T>(*db));
    }
};

// With three rows, an identifier without a row is accepted from 0 up to 4, the row count plus 1,
// and gives the zero record; 5 and -1 are refused. The range is checked before the method: DELETE
// on 3 is an unsupported method, but DELETE on 5 is a strconv error. A leading plus is read as
// part of the number, while a trailing slash makes the text unreadable.
TEST_F(PeopleTest, TeacherReadsFollowThePlainPattern) {
    // In the rows with a strconv error the second number rises from 1 to 2, and the last text is
    // what the extra output must show. A number that parses but is out of range prints <nil> in
    // place of a parse error; "abc" prints the parse error itself.
    const Case cases[] = {
        {&TeacherRoute, "GET", "/api/teacher/", "", "[" + teacher1 + "," + teacher2 + "," + teacher3 + "]\n", 2, 2, 0},
        {&TeacherRoute, "DELETE", "/api/teacher/", "", "", 2, 2, 0},
        {&TeacherRoute, "GET", "/api/teacher/2", "", teacher2 + "\n", 1, 1, 0},
        {&TeacherRoute, "GET", "/api/teacher/+3", "", teacher3 + "\n", 1, 1, 0},
        {&TeacherRoute, "GET", "/api/teacher/0", "", zeroTeacher, 1, 1, 0},
        {&TeacherRoute, "GET", "/api/teacher/4", "", zeroTeacher, 1, 1, 0},
        {&TeacherRoute, "GET", "/api/teacher/5", "", strconv, 1, 2, 0, "\n<nil>\n"},
        {&TeacherRoute, "GET", "/api/teacher/-1", "", strconv, 1, 2, 0, "\n<nil>\n"},
        {&TeacherRoute, "GET", "/api/teacher/abc", "", strconv, 1, 2, 0, "parsing \"abc\": invalid syntax\n"},
        {&TeacherRoute, "GET", "/api/teacher/3/", "", strconv, 1, 2, 0, "invalid syntax"},
        {&TeacherRoute, "DELETE", "/api/teacher/3", "", notSupported, 1, 1, 0},
        {&TeacherRoute, "PUT", "/api/teacher/4", "", notSupported, 1, 1, 0},
        {&TeacherRoute, "DELETE", "/api/teacher/5", "", strconv, 1, 2, 0, "<nil>"},
    };
    for (const Case& c : cases) check(c);

    // A stored row is served even beyond the row count plus 1.
    sql("INSERT INTO `teacher` VALUES (9, 'Пётр', 0, 'Орлов', '')");
    // There are now four rows, so the bound is 5, yet 9 is answered because its row exists.
    EXPECT_EQ(call(TeacherRoute, "GET", "/api/teacher/9").body,
              R"({"ID":9,"Name":"Пётр","IDClassroom":0,"Surname":"Орлов","Patronymic":""})" "\n");
    // 6 is above the bound of 4 + 1 and has no row, so it is refused. The bound therefore matters
    // only for identifiers without a row.
    EXPECT_EQ(call(TeacherRoute, "GET", "/api/teacher/6").body, strconv);
    // Bad paths and refused methods do not count as failures.
    EXPECT_TRUE(failures->empty());
}

// The teacher's card asks the server for the name under which the exports
// and the generator know the teacher: one Cyrillic letter per initial, an
// empty patronymic giving none; null for a missing teacher or a bad id.
TEST_F(PeopleTest, TeacherShortNameIsTheExportsName) {
    // The expected text is the name, a space, then the first letters of surname and patronymic,
    // each followed by a dot. Teacher 1 gives "Иван И.И."; teacher 3 has no patronymic, so only
    // its dot remains and the text ends in two dots. Cyrillic letters take two bytes in UTF-8, so
    // cutting off a single byte would give broken text.
    const struct {
        const char* path;
        const char* body;
    } cases[] = {
        {"/api/teachershortname/1", "\"Иван И.И.\"\n"},
        {"/api/teachershortname/3", "\"Олег К..\"\n"},
        {"/api/teachershortname/9", "null\n"},
        {"/api/teachershortname/x", "null\n"},
    };
    for (const auto& c : cases) {
        // The trace names the path in a failure message, since all rows share the same
        // expectations below.
        SCOPED_TRACE(c.path);
        const Answer answer = call(routes::teacherShortName.handler, "GET", c.path);
        // The status is 200 for a missing teacher and a bad identifier too, so a caller has to
        // tell them by the null in the body.
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.contentType, "application/json");
    }
    // The teacher resource keeps its own answer below an identifier.
    EXPECT_EQ(call(TeacherRoute, "GET", "/api/teacher/1/shortname").body, strconv);
}

// The rows run in order on one set of tables, and the comparison at the end shows their combined
// effect. An update changes only the fields that carry a non-zero or non-empty value, so
// {"ID":2,"Surname":"Соколова"} leaves the name and the room alone.
TEST_F(PeopleTest, TeacherWrites) {
    const std::string added = "{\"Result\":\"added new teacher\"}\n";
    const std::string addFailed = "{\"Error\":\"error add new teacher\"}\n";
    const std::string updated = "{\"Result\":\"updated teacher\"}\n";
    const std::string updateFailed = "{\"Error\":\"error update teacher\"}\n";
    // A name of 300 characters is readable as JSON but too long to be stored, so the refusal comes
    // from the write itself and not from parsing.
    const std::string tooLong = std::string(300, 'x');
    // In the UPDATE row the keys are in lower case and still match, room 5 is stored, and the
    // empty name leaves "Олег" in place. Identifier 99 has no row, yet the answer is "updated
    // teacher": for teachers that answer does not prove that a row was there.
    const Case cases[] = {
        // The path of a write is not looked at.
        {&TeacherRoute, "POST", "/api/teacher/7",
         R"({"Name":"Анна","IDClassroom":2,"Surname":"Петрова","Patronymic":"Ивановна"})", added, 1, 1, 0},
        // An unreadable create body: its reason on the console, nothing in the error log.
        {&TeacherRoute, "POST", "/api/teacher/", "{", addFailed, 1, 2, 0},
        {&TeacherRoute, "POST", "/api/teacher/", R"({"Name":")" + tooLong + "\"}", addFailed, 1, 1, 0},
        {&TeacherRoute, "PATCH", "/api/teacher/x", R"({"ID":2,"Surname":"Соколова"})", updated, 1, 1, 0},
        {&TeacherRoute, "UPDATE", "/api/teacher/", R"({"id":3,"idclassroom":5,"name":""})", updated, 1, 1, 0},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":99,"Name":"Никто"})", updated, 1, 1, 0},
        // No row named: nothing changes.
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"Name":"Никто"})", updateFailed, 1, 1, 0},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":0,"Name":"Никто"})", updateFailed, 1, 1, 0},
        // An unreadable update body goes to the error log first.
        {&TeacherRoute, "PATCH", "/api/teacher/", "", updateFailed, 1, 2, 1, "Error:"},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":"1","Name":"Никто"})", updateFailed, 1, 2, 1},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":1,"Name":")" + tooLong + "\"}", updateFailed, 1, 1, 0},
    };
    for (const Case& c : cases) check(c);
    // Only the two names that are too long are counted. Unreadable bodies and updates without an
    // identifier fail without an entry here.
    EXPECT_EQ(failures->size(), 2u);  // the two refused writes
    failures->clear();
    // Teacher 1 is unchanged although two updates name it, one with the identifier as a string and
    // one with the name that is too long. The accepted create received identifier 4.
    EXPECT_EQ(table<Teacher>(),
              "[" + teacher1 + "," +
                  R"({"ID":2,"Name":"Мария","IDClassroom":2,"Surname":"Соколова","Patronymic":"Петровна"},)"
                  R"({"ID":3,"Name":"Олег","IDClassroom":5,"Surname":"Кузнецов","Patronymic":""},)"
                  R"({"ID":4,"Name":"Анна","IDClassroom":2,"Surname":"Петрова","Patronymic":"Ивановна"}])" "\n");
}

// The method is looked at before the path, the reverse of the teacher route: DELETE on "abc" says
// that it is not GET and reports no number error. There is no limit tied to the row count, so
// 9223372036854775807, the largest signed 64-bit number, still gives the zero record, while one
// more overflows and is a strconv error.
TEST_F(PeopleTest, GroupsRefuseEveryOtherMethodAndHaveNoUpperBound) {
    // All rows expect the same counts, 1, 1, 0, because a bad path here adds no extra output. The
    // lookup by specialty answers null, not an empty list, when no group matches, and an empty
    // body for a method other than GET.
    const Case cases[] = {
        {&GroupRoute, "GET", "/api/group/", "", "[" + group1 + "," + group2 + "," + group3 + "]\n", 1, 1, 0},
        {&GroupRoute, "DELETE", "/api/group/", "", notGet, 1, 1, 0},
        {&GroupRoute, "PUT", "/api/group/", "", notGet, 1, 1, 0},
        {&GroupRoute, "DELETE", "/api/group/3", "", notGet, 1, 1, 0},
        {&GroupRoute, "DELETE", "/api/group/abc", "", notGet, 1, 1, 0},
        {&GroupRoute, "GET", "/api/group/3", "", group3 + "\n", 1, 1, 0},
        {&GroupRoute, "GET", "/api/group/7", "", zeroGroup, 1, 1, 0},
        {&GroupRoute, "GET", "/api/group/9223372036854775807", "", zeroGroup, 1, 1, 0},
        // Path errors are answered and nothing more.
        {&GroupRoute, "GET", "/api/group/-1", "", strconv, 1, 1, 0},
        {&GroupRoute, "GET", "/api/group/abc", "", strconv, 1, 1, 0},
        {&GroupRoute, "GET", "/api/group/9223372036854775808", "", strconv, 1, 1, 0},
        // Groups of a specialty, in identifier order, or null.
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/2", "", "[" + group1 + "," + group3 + "]\n", 1, 1, 0},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/+1", "", "[" + group2 + "]\n", 1, 1, 0},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/9", "", "null\n", 1, 1, 0},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/abc", "", strconv, 1, 1, 0},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/-1", "", strconv, 1, 1, 0},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/", "", strconv, 1, 1, 0},
        {&GetGroupBySpecialty, "POST", "/api/group/specialty/2", "", "", 1, 1, 0},
    };
    for (const Case& c : cases) check(c);
    EXPECT_TRUE(failures->empty());
}

// Unlike a teacher update, a group update fails when the identifier has no row, as ID 9 shows. As
// with teachers, the row is chosen by the identifier in the body: the path /api/group/9 goes with
// an update of group 3.
TEST_F(PeopleTest, GroupWritesWorkOnTheTableAndStaySilent) {
    const std::string added = "{\"Result\":\"added new Group\"}\n";
    const std::string addFailed = "{\"Error\":\"error add new Group\"}\n";
    const std::string updated = "{\"Result\":\"Successfully updated Group\"}\n";
    const std::string updateFailed = "{\"Error\":\"error update Group\"}\n";
    // 100 characters do not fit into 64, so the body parses and the write is refused.
    const std::string tooLong = std::string(100, 'x');  // the group number holds 64
    // The accepted create and the two accepted updates touch different rows, so each change can be
    // seen separately in the final table.
    const Case cases[] = {
        {&GroupRoute, "POST", "/api/group/",
         R"({"IDSpecialty":3,"Year":2025,"IDTeacher":2,"Groupnumber":"ЭК-11","Studentsquantity":22})", added, 1, 1, 0},
        // Unreadable bodies are neither printed nor logged.
        {&GroupRoute, "POST", "/api/group/", "{", addFailed, 1, 1, 0},
        {&GroupRoute, "POST", "/api/group/", R"({"Groupnumber":")" + tooLong + "\"}", addFailed, 1, 1, 0},
        // Non-zero fields of an existing row change; the others stay.
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":2,"IDSpecialty":2,"Groupnumber":"ИС-22"})", updated, 1, 1, 0},
        {&GroupRoute, "UPDATE", "/api/group/9", R"({"id":3,"studentsquantity":18})", updated, 1, 1, 0},
        // A missing row, or none named: nothing changes.
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":9,"Groupnumber":"Нет"})", updateFailed, 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", R"({"Groupnumber":"Нет"})", updateFailed, 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", "", updateFailed, 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", "[1]", updateFailed, 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":1,"Groupnumber":")" + tooLong + "\"}", updateFailed, 1, 1, 0},
    };
    for (const Case& c : cases) check(c);
    // These are the create and the update with the long number; the updates that find no row add
    // no entry.
    EXPECT_EQ(failures->size(), 2u);  // the two refused writes
    failures->clear();
    // The specialty went from 1 to 2 and the number changed; year, teacher and the 14 students
    // were not in the body and stay.
    const std::string moved =
        R"({"ID":2,"IDSpecialty":2,"Year":2023,"IDTeacher":2,"Groupnumber":"ИС-22","Studentsquantity":14})";
    // Only the number of students changed, from 20 to 18, through keys written in lower case.
    const std::string resized =
        R"({"ID":3,"IDSpecialty":2,"Year":2024,"IDTeacher":3,"Groupnumber":"ИС-31","Studentsquantity":18})";
    // The create body names no identifier; the new row gets 4.
    const std::string added4 =
        R"({"ID":4,"IDSpecialty":3,"Year":2025,"IDTeacher":2,"Groupnumber":"ЭК-11","Studentsquantity":22})";
    // Group 1 is still as inserted, so the refused long number left no partial change.
    EXPECT_EQ(table<Group>(), "[" + group1 + "," + moved + "," + resized + "," + added4 + "]\n");
    // The lookup by specialty sees the update at once.
    EXPECT_EQ(call(GetGroupBySpecialty, "GET", "/api/group/specialty/2").body,
              "[" + group1 + "," + moved + "," + resized + "]\n");
    // Group 2 was the only one of specialty 1 and has moved to specialty 2, so nothing is left to
    // list.
    EXPECT_EQ(call(GetGroupBySpecialty, "GET", "/api/group/specialty/1").body, "null\n");
}

// A second group of one number and names of spaces alone are refused with
// the write's own failure message, the field and a code; nothing is
// written. A record keeps its own name. A second teacher of one full name
// is the page's to refuse (see checkTeacher).
TEST_F(PeopleTest, DuplicateAndBlankNamesAreRefused) {
    // Builds the longer refusal, for example {"Error":"error add new
    // Group","Field":"Groupnumber","Code":"duplicate"} and a line break. The order of the keys
    // matters because bodies are compared as text.
    const auto refused = [](const char* message, const char* field, const char* code) {
        return std::string(R"({"Error":")") + message + R"(","Field":")" + field + R"(","Code":")" + code + "\"}\n";
    };
    // Group 2 may not take "ИС-31", which group 3 holds, but group 1 may send its own "ИС-21"
    // again, so the comparison leaves out the record being updated. In the last row the raw string
    // holds a JSON escape for a tab, which counts as blank. A blank name is refused, whereas an
    // empty one in an update means that the field stays as it is.
    const Case cases[] = {
        {&GroupRoute, "POST", "/api/group/", R"({"Groupnumber":"ИС-21","Studentsquantity":20})",
         refused("error add new Group", "Groupnumber", "duplicate"), 1, 1, 0},
        // Compared as the database compares names: letter case and spaces around aside.
        {&GroupRoute, "POST", "/api/group/", R"({"Groupnumber":" ис-21 "})",
         refused("error add new Group", "Groupnumber", "duplicate"), 1, 1, 0},
        {&GroupRoute, "POST", "/api/group/", R"({"Groupnumber":"   "})",
         refused("error add new Group", "Groupnumber", "blank"), 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":2,"Groupnumber":"ИС-31"})",
         refused("error update Group", "Groupnumber", "duplicate"), 1, 1, 0},
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":1,"Groupnumber":"ИС-21","Studentsquantity":26})",
         "{\"Result\":\"Successfully updated Group\"}\n", 1, 1, 0},
        {&TeacherRoute, "POST", "/api/teacher/", R"({"Surname":" ","Name":"Мария"})",
         refused("error add new teacher", "Surname", "blank"), 1, 1, 0},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":3,"Name":"\t"})",
         refused("error update teacher", "Name", "blank"), 1, 1, 0},
    };
    for (const Case& c : cases) check(c);
    // The text of group 1 ends in "25}". Cutting those three characters and adding "26}" gives the
    // one change that was accepted.
    EXPECT_EQ(table<Group>(),
              "[" + group1.substr(0, group1.size() - 3) + "26}," + group2 + "," + group3 + "]\n");
    // Both teacher writes were refused, so the table is as SetUp left it.
    EXPECT_EQ(table<Teacher>(), "[" + teacher1 + "," + teacher2 + "," + teacher3 + "]\n");
}

// The number is checked before the method, so DELETE on -1 is a strconv error while DELETE on 2 is
// refused as not GET. There is no upper limit from the row count: 999999 gives the zero record,
// and DELETE on it gets the same refusal as on an existing row.
TEST_F(PeopleTest, SpecialtiesListOnlyForGetAndRefuseAfterTheChecks) {
    // As with teachers, a strconv error brings a second line of output: <nil> for -1, which parses
    // but is negative, and the parse error for "abc" or empty text.
    const Case cases[] = {
        {&SpecialtyRoute, "GET", "/api/specialty/", "",
         "[" + specialty1 + "," + specialty2 + "," + specialty3 + "]\n", 1, 1, 0},
        // The bare prefix with another method fails to parse the empty text.
        {&SpecialtyRoute, "DELETE", "/api/specialty/", "", strconv, 1, 2, 0, "parsing \"\": invalid syntax\n"},
        {&SpecialtyRoute, "GET", "/api/specialty/2", "", specialty2 + "\n", 1, 1, 0},
        {&SpecialtyRoute, "GET", "/api/specialty/999999", "", zeroSpecialty, 1, 1, 0},
        {&SpecialtyRoute, "GET", "/api/specialty/-1", "", strconv, 1, 2, 0, "\n<nil>\n"},
        {&SpecialtyRoute, "GET", "/api/specialty/abc", "", strconv, 1, 2, 0, "parsing \"abc\""},
        {&SpecialtyRoute, "DELETE", "/api/specialty/2", "", notGet, 1, 1, 0},
        {&SpecialtyRoute, "DELETE", "/api/specialty/999999", "", notGet, 1, 1, 0},
        {&SpecialtyRoute, "DELETE", "/api/specialty/-1", "", strconv, 1, 2, 0, "<nil>"},
    };
    for (const Case& c : cases) check(c);
    EXPECT_TRUE(failures->empty());
}

// Updates follow the teacher pattern: the identifier must be in the body and fields not sent are
// kept. An unreadable update also reaches the error log, an unreadable create does not.
TEST_F(PeopleTest, SpecialtyWrites) {
    const std::string updated = "{\"Result\":\"updated specialty\"}\n";
    const std::string updateFailed = "{\"Error\":\"error update specialty\"}\n";
    const Case cases[] = {
        {&SpecialtyRoute, "POST", "/api/specialty/", R"({"Code":"09.02.03","Name":"Программирование","IDDuration":3})",
         "{\"Result\":\"added new Specialty\"}\n", 1, 1, 0},
        {&SpecialtyRoute, "POST", "/api/specialty/", "{", "{\"Error\":\"error add new Specialty\"}\n", 1, 2, 0},
        {&SpecialtyRoute, "PATCH", "/api/specialty/", R"({"ID":2,"Name":"Сети"})", updated, 1, 1, 0},
        {&SpecialtyRoute, "PATCH", "/api/specialty/", R"({"Name":"Без номера"})", updateFailed, 1, 1, 0},
        {&SpecialtyRoute, "UPDATE", "/api/specialty/", "", updateFailed, 1, 2, 1, "Error:"},
    };
    for (const Case& c : cases) check(c);
    // Specialty 2 has a new name but keeps its code and duration, and the created one is stored as
    // 4.
    EXPECT_EQ(table<Specialty>(),
              "[" + specialty1 + "," + R"({"ID":2,"Code":"09.02.06","Name":"Сети","IDDuration":4},)" + specialty3 +
                  R"(,{"ID":4,"Code":"09.02.03","Name":"Программирование","IDDuration":3}])" "\n");
    // No row here gets as far as a write that the database refuses, so nothing is recorded.
    EXPECT_TRUE(failures->empty());
}

// An unreachable database must not look like a missing record. Teacher 9 would otherwise be a
// strconv error and group 7 a zero record; here both have to be 503.
TEST_F(PeopleTest, AnUnreachableDatabaseAnswers503) {
    // This copy of the shared pointer keeps the working database alive while the setting points
    // elsewhere.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    // The address is a local port where no database is expected, and the timeout of one second
    // limits the wait for each attempt to connect.
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    // The handlers are held by pointer, and the path is the third element, which the messages
    // below pick out with std::get<2>.
    const std::tuple<const http::Handler*, const char*, const char*, const char*> requests[] = {
        {&TeacherRoute, "GET", "/api/teacher/", ""},
        {&TeacherRoute, "GET", "/api/teacher/2", ""},
        {&TeacherRoute, "GET", "/api/teacher/9", ""},
        {&TeacherRoute, "POST", "/api/teacher/", R"({"Name":"Анна"})"},
        {&TeacherRoute, "PATCH", "/api/teacher/", R"({"ID":2,"Name":"Анна"})"},
        {&GroupRoute, "GET", "/api/group/", ""},
        {&GroupRoute, "GET", "/api/group/7", ""},
        {&GroupRoute, "POST", "/api/group/", R"({"Groupnumber":"X"})"},
        {&GroupRoute, "PATCH", "/api/group/", R"({"ID":2,"Groupnumber":"X"})"},
        {&GetGroupBySpecialty, "GET", "/api/group/specialty/2", ""},
        {&SpecialtyRoute, "GET", "/api/specialty/", ""},
        {&SpecialtyRoute, "GET", "/api/specialty/2", ""},
        {&SpecialtyRoute, "PATCH", "/api/specialty/", R"({"ID":2,"Name":"X"})"},
    };
    // Answers are only collected while the setting is swapped and are compared after it has been
    // put back.
    std::vector<Answer> answers;
    for (const auto& [handler, method, path, body] : requests) answers.push_back(call(*handler, method, path, body));
    // Refusals that no count decides need no row, hence no database.
    const Case refusals[] = {
        {&SpecialtyRoute, "DELETE", "/api/specialty/2", "", notGet, 1, 1, 0},
        {&SpecialtyRoute, "PUT", "/api/specialty/999999", "", notGet, 1, 1, 0},
        {&GroupRoute, "DELETE", "/api/group/2", "", notGet, 1, 1, 0},
    };
    // The teacher route is not among these refusals because its answer to a wrong method depends
    // on the row count, as DELETE on 3 and on 5 shows above.
    for (const Case& c : refusals) check(c);
    // The working database must be back before the test ends, because settings::DB is shared with
    // whatever runs next.
    settings::DB = working;
    // Answers and requests were filled in the same order, so one index fits both.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].status, 503u) << std::get<2>(requests[i]);
        EXPECT_EQ(answers[i].body, "{\"Error\":\"database unavailable\"}\n") << std::get<2>(requests[i]);
    }
    // The create and the update sent meanwhile changed nothing in the working database.
    EXPECT_EQ(table<Group>(), "[" + group1 + "," + group2 + "," + group3 + "]\n");
}

}  // namespace
