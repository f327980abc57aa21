// Every route of the table reaches the handler it names: one request per
// route to the server binary, over the private test database, each answered
// in a way that only that handler answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database.hpp"
#include "harness.hpp"
#include "storage/database.hpp"

namespace {

using harness::Server;
using harness::WorkDir;

using harness::testDsn;

// Makes a template that contains no partials, so the rendered page must equal this text byte for
// byte. The file name inside it is the only part that differs between pages.
std::string page(const char* file) { return std::string("<!DOCTYPE html>\n<p>") + file + "</p>\n"; }

// Page templates whose output names the file, so that each page tells which
// template set it was built from.
const char* const pageFiles[] = {"index.html",    "login.html",    "specialty.html", "bellschedule.html",
                                 "schedule.html", "api.html",      "subject.html",   "group.html",
                                 "groupcard.html", "teacherscard.html", "teacher.html", "classroom.html",
                                 "cycle.html"};

// Gives each test a known database, a work directory with pages and files, and a running server
// over both. The rows and files here and the answers in the tests belong together: a changed value
// here changes the expected bodies below.
class RoutesOverHttp : public ::testing::Test {
protected:
    // The server is started last, after the rows and files it serves are in place. A fatal failure
    // in here makes googletest skip the test body, so the tests can use db and server without
    // checking them.
    void SetUp() override {
        db = harness::openTestDatabase();
        // The helper exec reads through this pointer, so the set-up cannot go on without it.
        ASSERT_NE(db, nullptr);
        // The database outlives a test, and tests leave rows behind: the concurrent one alone adds
        // 1000 modules. Emptying the tables first lets the fixed identifiers below be inserted
        // again. The names are quoted with backticks because group is a reserved word in SQL.
        for (const char* table : {"teacher", "classroom", "building", "group", "subject", "professionalmodule",
                                  "subjectofgroup", "semester"})
            exec(std::string("TRUNCATE TABLE `") + table + "`");
        // The inserts name no columns, so the values must follow the column order of the tables.
        exec("INSERT INTO `teacher` VALUES (1, 'Abc', 1, 'Def', 'Ghi')");
        // One room has the computer flag set and the other does not, so the computer and lecture
        // routes each return a different single row.
        exec("INSERT INTO `classroom` VALUES (1, 30, 1, 1, '101'), (2, 25, 0, 2, '202')");
        exec("INSERT INTO `building` VALUES (1, 'Main'), (2, 'North')");
        // The group has identifier 1 and specialty 2. The request for specialty 2 therefore finds
        // it only if the route filters by specialty and not by the group's own identifier.
        exec("INSERT INTO `group` VALUES (1, 2, 2023, 1, 'IS-21', 25)");
        exec("INSERT INTO `subject` VALUES (3, 'Databases', 'DB', 1, 1)");
        // The 72 and the 18 weeks of the semester below fit the answer expected from
        // GetDataGroups: 72 as two halves of 36, and 36 over 18 weeks is 2.
        exec("INSERT INTO `subjectofgroup` VALUES (1, 3, 1, 1, 1, 0, 72)");
        exec("INSERT INTO `semester` VALUES (1, 18)");

        // Replaces the pages with the one-line templates, so a page answer tells which file it was
        // built from.
        for (const char* file : pageFiles) harness::writeFile(dir.path() / "html" / file, page(file));
        std::filesystem::create_directory(dir.path() / "static");
        harness::writeFile(dir.path() / "static" / "hello.txt", "a static file\n");
        harness::writeFile(dir.path() / "models.txt", "the models\n");
        // Holds the same token that the /api/logs row sends in its Authorization header. The
        // /test/ row sends none, so both outcomes of the check occur.
        harness::writeFile(dir.path() / "tokens.json", R"([{"Name":"tester","Token":"t0ken"}])");

        // Points the server at the database that was filled above, so that the test and the server
        // see the same rows.
        server = std::make_unique<Server>(dir.path(),
                                          std::map<std::string, std::string>{{"TIMETABLE_DATABASE", testDsn()}});
        ASSERT_TRUE(server->waitUntilListening()) << server->out() << server->err();
    }

    // The fatal check returns from this function only. After SetUp, googletest skips the test
    // body; inside a test body, the lines after a failed call still run.
    void exec(const std::string& sql) { ASSERT_TRUE(db->execute(sql, {})) << sql; }

    // Members are destroyed in reverse order: the server goes first, while its work directory and
    // the database handle still exist. Moving dir below server would remove the directory under a
    // running server.
    WorkDir dir;
    std::shared_ptr<storage::Database> db;
    std::unique_ptr<Server> server;
};

// One request and the answer that identifies its handler. The handler field is text for the
// failure messages and is not compared with anything.
struct Route {
    const char* handler;
    const char* method;
    const char* target;
    int status;
    // Compared in full, line feed included, unless bodyIsPrefix is set.
    std::string body;
    std::optional<std::pair<const char*, std::string>> header = {};  // one header the answer must carry
    // Empty means that no Authorization header is sent. The loop reads its first character, so it
    // must not be null.
    const char* authorization = "";
    bool bodyIsPrefix = false;  // for binary answers: the body only begins so
};

// Builds the server's JSON error line, with its closing line feed. The message is put in as it is,
// so it must not contain a quote or a backslash.
std::string error(const char* message) { return std::string("{\"Error\":\"") + message + "\"}\n"; }

TEST_F(RoutesOverHttp, EveryRouteReachesItsHandler) {
    // The stored 1 and 0 of the computer flag come back as true and false, and the fields follow
    // the order of the answer, since bodies are compared as text.
    const std::string room1 = R"({"ID":1,"Placequantity":30,"Iscomputer":true,"IDBuilding":1,"Name":"101"})";
    const std::string room2 = R"({"ID":2,"Placequantity":25,"Iscomputer":false,"IDBuilding":2,"Name":"202"})";
    const std::string subject3 = R"({"ID":3,"Name":"Databases","Shortname":"DB","ID_professionalmodule":1,"IDStype":1})";
    // The first half of each pair stays a pointer to a literal, which is the type the header field
    // of Route holds.
    const auto json = std::make_pair("Content-Type", std::string("application/json"));
    const auto text = std::make_pair("Content-Type", std::string("text/plain; charset=utf-8"));
    const auto plan = std::make_pair("Location", std::string("/plan/"));
    const auto html = std::make_pair("Content-Type", std::string("text/html; charset=utf-8"));

    // Many rows use PATCH, whose broken body makes a handler answer with its own error text; the
    // wording after "error update" differs from row to row. The other rows are told apart by data,
    // a page name or a header.
    const Route routes[] = {
        {"handleFileServer", "GET", "/static/hello.txt", 200, "a static file\n"},
        {"TeacherRoute", "PATCH", "/api/teacher/", 200, error("error update teacher"), json},
        {"ClassroomRoute", "PATCH", "/api/classroom/", 200, error("error update Classroom"), json},
        {"GetClassroomByComputer", "GET", "/api/classroom/computer", 200, "[" + room1 + "]\n", json},
        {"GetClassroomByComputer", "GET", "/api/classroom/lecture", 200, "[" + room2 + "]\n", json},
        {"ClassroomByNumber", "GET", "/api/classroom/name/202", 200, room2 + "\n", json},
        {"GroupRoute", "PATCH", "/api/group/", 200, error("error update Group"), json},
        {"GetGroupBySpecialty", "GET", "/api/group/specialty/2", 200,
         R"([{"ID":1,"IDSpecialty":2,"Year":2023,"IDTeacher":1,"Groupnumber":"IS-21","Studentsquantity":25}])" "\n",
         json},
        // No input files: every day of the week is null.
        {"Generate", "GET", "/api/schedule/generate", 200, "[null,null,null,null,null,null,null]\n", text},
        {"GetWorkbook", "GET", "/api/schedule/workbook", 200, "PK",
         std::make_pair("Content-Disposition", std::string("attachment; filename=\"timetable.xlsx\"")), "", true},
        {"RefreshInputs", "POST", "/api/schedule/inputs", 200, "{\"Result\":\"inputs written\",\"Groups\":1,\"Teachers\":1}\n",
         json},
        {"GetSubjectByModule", "GET", "/api/subject/module/1", 200, "[" + subject3 + "]\n", json},
        {"SubjectRoute", "GET", "/api/subject/9", 200, error("error getting subject"), json},
        {"ModuleApi", "PATCH", "/api/module/", 200, error("error update module"), json},
        {"CycleApi", "PATCH", "/api/cycle/", 200, error("error update cycle"), json},
        {"SpecialtyRoute", "PATCH", "/api/specialty/", 200, error("error update specialty"), json},
        {"GetBuilding", "GET", "/api/building/2", 200, "{\"ID\":2,\"Address\":\"North\"}\n", json},
        {"ScheduleOfGroupRoute", "PATCH", "/api/groupschedule/", 200, error("error update ScheduleOfGroup"), json},
        {"BellScheduleRoute", "PATCH", "/api/bellschedule/", 200, error("error update Lesson"), json},
        {"AttestationRoute", "PATCH", "/api/attestation/", 200, error("error update Attestation"), json},
        {"SemesterRoute", "GET", "/api/semester/weeks/18", 200, "[{\"ID\":1,\"Weeksquantity\":18}]\n", json},
        {"StudyplanRoute", "PATCH", "/api/studyplan/", 200, error("error update StudyPlan"), json},
        {"SubjectofplanRoute", "PATCH", "/api/subjectofplan/", 200, error("error update Subjectofplan"), json},
        {"SubjecttypeRoute", "PATCH", "/api/subjecttype/", 200, error("error update subjecttype"), json},
        {"testPage", "GET", "/api/logs", 200, "", {}, "Bearer t0ken"},
        {"GetDataTeachers", "GET", "/api/getteachers", 200,
         R"([{"name":"Abc De.Gh.","cabinets":[{"name":"101","is_computer":true}]}])" "\n", text},
        {"GetDataGroups", "POST", "/api/getgroups/anything", 200,
         R"([{"Name":"DB","Teacher":"Abc De.Gh.","Teacher2":"Abc De.Gh.","IsComputer":false,"SaveWeek":0,)"
         R"("Theory":0,"Practice":{"A":36,"B":36},"WeekLessons":{"A":2,"B":2}}])" "\n",
         text},
        {"indexPage", "GET", "/favicon.ico", 302, "<a href=\"/plan/\">Found</a>.\n\n", plan},
        {"planPage", "GET", "/plan/", 200, page("index.html"), html},
        {"teacherPage", "GET", "/teacher/", 200, page("teacher.html"), html},
        {"classroomPage", "GET", "/classroom/", 200, page("classroom.html"), html},
        {"groupCardPage", "GET", "/groupcard/", 200, page("groupcard.html"), html},
        {"schedulePage", "GET", "/schedule/", 200, page("schedule.html"), html},
        {"teacherCardPage", "GET", "/teachercard/", 200, page("teacherscard.html"), html},
        {"groupPage", "GET", "/group/", 200, page("group.html"), html},
        {"cyclePage", "GET", "/cycle/", 200, page("cycle.html"), html},
        {"subjectPage", "GET", "/subject/", 200, page("subject.html"), html},
        {"specialtyPage", "GET", "/specialty/", 200, page("specialty.html"), html},
        {"bellPage", "GET", "/bellschedule/", 200, page("bellschedule.html"), html},
        {"apiPage", "GET", "/api/", 200, page("api.html"), html},
        {"loginPage", "GET", "/auth/", 200, page("login.html"), html},
        {"downloadModels", "GET", "/api/modelsDownload", 200, "the models\n",
         std::make_pair("Content-Disposition", std::string("attachment; filename=\"models.txt\""))},
        {"wekanRedirect", "GET", "/wekan", 301, "<a href=\"http://board.example:8080\">Moved Permanently</a>.\n\n",
         std::make_pair("Location", std::string(Server::taskboard))},
        {"testPage", "GET", "/test/anything", 200, ""},
    };
    // A guard on the list itself: a row that is added or lost must be matched by a change of this
    // number.
    ASSERT_EQ(std::size(routes), 44u);

    for (const Route& route : routes) {
        const std::string where = std::string(route.handler) + ": " + route.method + " " + route.target;
        // Each row gets a fresh connection, so an answer that is missing or cut short cannot shift
        // the answers of the rows after it.
        harness::Connection connection(server->port());
        std::string head = std::string(route.method) + " " + route.target + " HTTP/1.1\r\nHost: test\r\n";
        if (*route.authorization) head += std::string("Authorization: ") + route.authorization + "\r\n";
        // A lone opening brace is JSON that breaks off, so decoding it fails and the handler
        // reports its own update error.
        const std::string body = std::string(route.method) == "PATCH" ? "{" : "";
        // The length is stated for an empty body too, as 0, so the server knows where each request
        // ends. With Connection: close it need not keep the connection for more.
        connection.send(head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                        body);
        const auto reply = connection.receive();
        if (!reply) {
            ADD_FAILURE() << "no answer: " << where;
            // Goes on with the next row, so one dead route does not hide the results of the
            // others.
            continue;
        }
        EXPECT_EQ(reply->status, route.status) << where;
        if (route.bodyIsPrefix) {
            // The workbook is a zip archive, which begins with the letters PK. The rest of it is
            // not compared.
            EXPECT_TRUE(reply->body.starts_with(route.body)) << where;
        } else {
            EXPECT_EQ(reply->body, route.body) << where;
        }
        if (route.header) {
            // A missing header fails as well, since an empty optional does not equal any string.
            EXPECT_EQ(reply->header(route.header->first), route.header->second) << where;
        }
    }
    // The token route printed its verdict for each of its two routes.
    EXPECT_TRUE(server->waitForStdout("Access granted\n")) << server->out();
    EXPECT_TRUE(server->waitForStdout("Access denied\n")) << server->out();
}

// The newer read routes answer HEAD as they answer GET, without the body:
// the same status and headers, the length of the body GET gets.
TEST_F(RoutesOverHttp, NewerRoutesAnswerHeadAsGet) {
    // Each row is compared with its own GET answer and names no status, so error answers can be
    // listed beside good ones.
    const struct {
        const char* target;
        bool sameLength = true;  // false where two answers may differ in length (times in them)
    } targets[] = {
        {"/api/teachingload/"},
        {"/api/teachingload/1"},
        {"/api/teachingload/9"},  // 404
        {"/api/teachingload/x"},  // 400
        {"/api/teachingload/group/1"},
        {"/api/teachingload/teacher/1"},
        {"/api/timetable/group/1"},
        {"/api/timetable/teacher/1"},
        {"/api/timetable/room/1"},
        {"/api/timetable/day/monday"},
        {"/api/timetable/lesson/1"},
        {"/api/timetable/move"},  // 405: a write route turns a read away alike
        {"/api/unavailability/teacher/1"},
        {"/api/schedule/week?seed=7", false},
        {"/api/schedule/publish"},
        {"/api/timetable/workbook?by=group", false},
    };
    for (const auto& t : targets) {
        // GET and HEAD are two separate requests, so an answer built anew may differ in length
        // between them; the rows marked false allow for that.
        const auto get = harness::request(server->port(), "GET", t.target);
        const auto head = harness::request(server->port(), "HEAD", t.target);
        ASSERT_TRUE(get && head) << t.target;
        EXPECT_EQ(head->status, get->status) << t.target;
        EXPECT_EQ(head->header("Content-Type"), get->header("Content-Type")) << t.target;
        // Both sides may lack the header, which counts as equal. The check fails when only one of
        // the two has it or when the values differ.
        EXPECT_EQ(head->header("Content-Disposition"), get->header("Content-Disposition")) << t.target;
        if (t.sameLength) {
            // The length is measured on the body that GET delivered and not taken from its header,
            // so a header that is wrong in both answers would still be noticed.
            EXPECT_EQ(head->header("Content-Length"), std::to_string(get->body.size())) << t.target;
        }
        EXPECT_TRUE(head->body.empty()) << t.target;
    }
}

// The subject, module and cycle routes over the wire: decoded paths, the
// longer prefix of the subjects by module, empty bodies and the log lines.
TEST_F(RoutesOverHttp, SubjectModuleAndCycleRoutes) {
    // SetUp does not empty this table, so it is done here, before the list of cycles is compared
    // in full.
    exec("TRUNCATE TABLE `cycle`");
    exec("INSERT INTO `cycle` VALUES (1, 'General', 'G')");
    // Module 3 has the same identifier as subject 3, but that subject belongs to module 1. The
    // subjects of module 3 are therefore none, while the module itself can be read.
    exec("INSERT INTO `professionalmodule` VALUES (3, 'Networks', 'PM.03', 1)");
    const std::string subject3 = R"({"ID":3,"Name":"Databases","Shortname":"DB","ID_professionalmodule":1,"IDStype":1})";
    const std::string module3 = R"({"ID":3,"Name":"Networks","Shortname":"PM.03","IDCycle":1})";
    struct Case {
        const char* method;
        const char* target;
        std::string body;
    };
    // In the first two rows %33 decodes to 3 and %31 to 1. A list without rows is the word null,
    // an unknown identifier gives an error text, and +3 is read as 3. The list of cycles is
    // requested before the DELETE on cycle 1.
    const Case cases[] = {
        {"GET", "/api/subject/%33", subject3 + "\n"},
        {"GET", "/api/subject/module/%31", "[" + subject3 + "]\n"},
        {"GET", "/api/subject/module/3", "null\n"},
        {"GET", "/api/subject/module/", error("strconv error")},
        {"POST", "/api/subject/module/1", ""},
        {"DELETE", "/api/subject/3", error("It is not GET method")},
        {"DELETE", "/api/subject/", ""},
        {"GET", "/api/module/+3", module3 + "\n"},
        {"GET", "/api/module/7", error("error getting teacher")},
        {"GET", "/api/cycle/", R"([{"ID":1,"Name":"General","Shortname":"G"}])" "\n"},
        {"GET", "/api/cycle/abc", error("strconv error")},
        {"DELETE", "/api/cycle/1", ""},
        {"PUT", "/api/module/", ""},
    };
    for (const Case& c : cases) {
        const auto reply = harness::request(server->port(), c.method, c.target);
        // Fatal, because the log checks after the loop count on every request having been served.
        ASSERT_TRUE(reply) << c.method << ' ' << c.target;
        EXPECT_EQ(reply->status, 200) << c.method << ' ' << c.target;
        EXPECT_EQ(reply->body, c.body) << c.method << ' ' << c.target;
        EXPECT_EQ(reply->header("Content-Type"), "application/json") << c.method << ' ' << c.target;
    }
    // One API log line per request, lists included; the bad identifier went
    // to the error log.
    const auto log = harness::lines(harness::readFile(dir.path() / "log" / "Requests_API.log"));
    // There are 13 cases, so 13 lines: a request that was logged twice or not at all shows as a
    // different count.
    EXPECT_EQ(log.size(), std::size(cases));
    const auto errors = harness::lines(harness::readFile(dir.path() / "log" / "error.log"));
    // Two cases answer "strconv error", the empty module identifier and abc, yet one line is
    // expected here. The check is fatal because the next line reads the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("parsing \"abc\""), std::string::npos) << errors[0];
}

// Many clients creating at once: every create is answered with the create
// message and adds exactly one row.
TEST_F(RoutesOverHttp, ConcurrentCreatesAddOneRowEach) {
    // Fifty clients with 20 creates each make 1000 rows.
    constexpr int connections = 50;
    constexpr int perConnection = 20;
    const int failures = harness::runClients(
        *server, connections, [&](int t, harness::Connection& connection, std::atomic<int>& wrong) {
            // A client sends its creates one after another on one kept connection, waiting for
            // each answer. The overlap comes from the other clients.
            for (int i = 0; i < perConnection; ++i) {
                // The number in the name is unique across clients: client 2 uses 40 to 59, so its
                // sixth create is Module 45. The count of distinct names below relies on that.
                const std::string body = R"({"Name":"Module )" + std::to_string(t * perConnection + i) +
                                         R"(","Shortname":"PM","IDCycle":1})";
                connection.send("POST /api/module/ HTTP/1.1\r\nHost: test\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
                const auto reply = connection.receive();
                // The counter is atomic because the clients add to it from their own threads. A
                // missing answer counts as wrong, and the client goes on.
                if (!reply || reply->body != "{\"Result\":\"added new cycle\"}\n") ++wrong;
            }
        });
    EXPECT_EQ(failures, 0);
    // Both counts start at 0, so a query that delivers no row fails the comparison below instead
    // of passing unnoticed.
    std::size_t rows = 0;
    std::size_t distinct = 0;
    // SetUp emptied the table, so the total holds just the rows of this test. A lost create lowers
    // the total, and a create applied twice makes it larger than the number of distinct names.
    db->query("SELECT COUNT(*), COUNT(DISTINCT `name`) FROM `professionalmodule`", {},
              [&](const storage::ResultRow& row) {
                  rows = static_cast<std::size_t>(std::stoull(row.cells[0].value_or("0")));
                  distinct = static_cast<std::size_t>(std::stoull(row.cells[1].value_or("0")));
              });
    EXPECT_EQ(rows, std::size_t{connections * perConnection});
    EXPECT_EQ(distinct, rows);
}

}  // namespace
