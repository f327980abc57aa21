/*
 * Drives the subject, module and cycle routes through their handlers against seeded tables and
 * compares exact JSON answers. Read tests go through expectCases, which also checks the status and
 * the number of log lines; write tests call a handler and then read the table directly to see what
 * was stored. Rows created by one step are still there for the next, so the order of statements
 * within a write test matters. The last test points settings::DB at an unreachable server, expects
 * 503 from requests that need data, and restores it before reading the tables again.
 */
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

// One request straight to a handler; every answer here is JSON.
Answer call(const http::Handler& handler, const std::string& method, const std::string& path,
            std::string body = {}) {
    Answer answer = testing_support::callRoute(handler, method, path, std::move(body));
    // This holds for empty bodies too, such as the answer to a DELETE.
    EXPECT_EQ(answer.contentType, "application/json") << method << ' ' << path;
    return answer;
}

// The message goes in unescaped, so it must not contain quotes or backslashes. The line end is
// part of the answer.
std::string error(const char* message) { return std::string("{\"Error\":\"") + message + "\"}\n"; }
std::string result(const char* message) { return std::string("{\"Result\":\"") + message + "\"}\n"; }

// Expected JSON for the rows that SetUp inserts; the two must be changed together. There is no
// line end here, so that the texts can be joined into lists.
const std::string cycle1 = R"({"ID":1,"Name":"Общепрофессиональный цикл","Shortname":"ОП"})";
const std::string cycle2 = R"({"ID":2,"Name":"Профессиональный цикл","Shortname":"П"})";
const std::string cycle4 = R"({"ID":4,"Name":"Общий гуманитарный цикл","Shortname":"ОГСЭ"})";
const std::string module1 = R"({"ID":1,"Name":"Разработка модулей ПО","Shortname":"ПМ.01","IDCycle":2})";
const std::string module2 = R"({"ID":2,"Name":"Сопровождение ИС","Shortname":"ПМ.02","IDCycle":2})";
const std::string module3 = R"({"ID":3,"Name":"Администрирование сетей","Shortname":"ПМ.03","IDCycle":1})";
const std::string subject1 = R"({"ID":1,"Name":"Математика","Shortname":"Мат","ID_professionalmodule":0,"IDStype":1})";
const std::string subject2 =
    R"({"ID":2,"Name":"Программирование","Shortname":"Прог","ID_professionalmodule":1,"IDStype":2})";
const std::string subject3 =
    R"({"ID":3,"Name":"Базы данных","Shortname":"БД","ID_professionalmodule":1,"IDStype":2})";
const std::string subject5 =
    R"({"ID":5,"Name":"Компьютерные сети","Shortname":"КС","ID_professionalmodule":3,"IDStype":2})";

class SubjectsTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Emptying with TRUNCATE restarts the numbering, which the write tests count on when they
        // expect new identifiers.
        for (const char* table : {"cycle", "professionalmodule", "subject"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        // Identifier 3 is left free to serve as a missing cycle; the next one the database gives
        // out is 5.
        sql("INSERT INTO `cycle` VALUES (1, 'Общепрофессиональный цикл', 'ОП'), (2, 'Профессиональный цикл', 'П'), "
            "(4, 'Общий гуманитарный цикл', 'ОГСЭ')");
        sql("INSERT INTO `professionalmodule` VALUES (1, 'Разработка модулей ПО', 'ПМ.01', 2), "
            "(2, 'Сопровождение ИС', 'ПМ.02', 2), (3, 'Администрирование сетей', 'ПМ.03', 1)");
        // Inserted out of order: by-module answers come in identifier order.
        sql("INSERT INTO `subject` VALUES (3, 'Базы данных', 'БД', 1, 2), (1, 'Математика', 'Мат', 0, 1), "
            "(5, 'Компьютерные сети', 'КС', 3, 2), (2, 'Программирование', 'Прог', 1, 2)");
    }
};

// One read request and its outcome. body is the expected answer, not something sent, and
// errorLines needs naming just for requests that write to the error log.
struct Case {
    const char* method;
    std::string path;
    std::string body;
    std::size_t errorLines = 0;
};

// Sends each case without a request body and checks status, answer and log counts. The path in the
// failure text tells which case broke.
void expectCases(const http::Handler& handler, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Answer answer = call(handler, c.method, c.path);
        // Error envelopes such as "strconv error" also travel with status 200, so the body is what
        // tells success from failure.
        EXPECT_EQ(answer.status, 200u) << c.method << ' ' << c.path;
        EXPECT_EQ(answer.body, c.body) << c.method << ' ' << c.path;
        // Every request, lists included, is logged exactly once.
        EXPECT_EQ(answer.apiLines, 1u) << c.method << ' ' << c.path;
        EXPECT_EQ(answer.errorLines, c.errorLines) << c.method << ' ' << c.path;
    }
}

TEST_F(SubjectsTest, SubjectReads) {
    const std::string strconv = error("strconv error");
    const std::string missing = error("error getting subject");
    const std::string notGet = error("It is not GET method");
    // Three outcomes are kept apart. A number without a row, up to 9223372036854775807, gives the
    // missing message; text that does not parse, including that number plus one or a trailing
    // slash, gives "strconv error" and one error log line; another method is refused on an
    // identifier but gets an empty body on the list.
    expectCases(SubjectRoute, {
        {"GET", "/api/subject/", "[" + subject1 + "," + subject2 + "," + subject3 + "," + subject5 + "]\n"},
        {"GET", "/api/subject/3", subject3 + "\n"},
        {"GET", "/api/subject/+5", subject5 + "\n"},  // beyond the row count: there is no bound
        {"GET", "/api/subject/0", missing},
        {"GET", "/api/subject/-1", missing},
        {"GET", "/api/subject/4", missing},
        {"GET", "/api/subject/9223372036854775807", missing},
        {"GET", "/api/subject/abc", strconv, 1},
        {"GET", "/api/subject/3/", strconv, 1},
        {"GET", "/api/subject/9223372036854775808", strconv, 1},
        {"DELETE", "/api/subject/3", notGet},
        {"PUT", "/api/subject/abc", notGet},  // not parsed for other methods
        {"DELETE", "/api/subject/", ""},
        {"PUT", "/api/subject/", ""},
    });
    // expectCases counts error log lines without reading them, so the request is repeated here to
    // look for the reason itself.
    call(SubjectRoute, "GET", "/api/subject/abc");
    EXPECT_NE(readFile("log/error.log").find("strconv.ParseInt: parsing \"abc\": invalid syntax"), std::string::npos);
    // Comes last because the cases above need the seeded rows. An empty table answers an empty
    // array.
    sql("TRUNCATE TABLE `subject`");
    expectCases(SubjectRoute, {{"GET", "/api/subject/", "[]\n"}});
    EXPECT_TRUE(failures->empty());
}

TEST_F(SubjectsTest, SubjectsByModule) {
    const std::string strconv = error("strconv error");
    // A module without subjects answers null, unlike the [] of the plain list. Module 0 is an
    // ordinary value and finds subject 1, while -1 is refused with the same text as "x". None of
    // the refusals writes to the error log, in contrast to a bad identifier on SubjectRoute.
    expectCases(GetSubjectByModule, {
        {"GET", "/api/subject/module/1", "[" + subject2 + "," + subject3 + "]\n"},
        {"GET", "/api/subject/module/+3", "[" + subject5 + "]\n"},
        {"GET", "/api/subject/module/0", "[" + subject1 + "]\n"},
        {"GET", "/api/subject/module/2", "null\n"},
        {"GET", "/api/subject/module/-1", strconv},
        {"GET", "/api/subject/module/x", strconv},
        {"GET", "/api/subject/module/1/", strconv},
        {"GET", "/api/subject/module/", strconv},
        {"POST", "/api/subject/module/1", ""},
        {"DELETE", "/api/subject/module/", ""},
    });
}

TEST_F(SubjectsTest, ModuleAndCycleReads) {
    const std::string strconv = error("strconv error");
    // Both resources use this text for a row that is not there, so it is what the handlers must
    // send, although it speaks of a teacher.
    const std::string missing = error("error getting teacher");
    // Unlike SubjectRoute, a DELETE on an identifier gets an empty body and no message. "abc" is
    // not parsed in that case, which shows in the missing error log line.
    expectCases(ModuleApi, {
        {"GET", "/api/module/", "[" + module1 + "," + module2 + "," + module3 + "]\n"},
        {"GET", "/api/module/+3", module3 + "\n"},
        {"GET", "/api/module/7", missing},
        {"GET", "/api/module/0", missing},
        {"GET", "/api/module/-2", missing},
        {"GET", "/api/module/abc", strconv, 1},
        {"DELETE", "/api/module/3", ""},
        {"DELETE", "/api/module/abc", ""},
        {"PUT", "/api/module/", ""},
    });
    expectCases(CycleApi, {
        {"GET", "/api/cycle/", "[" + cycle1 + "," + cycle2 + "," + cycle4 + "]\n"},
        {"GET", "/api/cycle/4", cycle4 + "\n"},
        {"GET", "/api/cycle/3", missing},
        {"GET", "/api/cycle/abc", strconv, 1},
        {"DELETE", "/api/cycle/3", ""},
        {"DELETE", "/api/cycle/", ""},
    });
    // With the table empty, the list answers [] while a single cycle still answers the missing
    // message.
    sql("TRUNCATE TABLE `cycle`");
    expectCases(CycleApi, {{"GET", "/api/cycle/", "[]\n"}, {"GET", "/api/cycle/1", missing}});
    EXPECT_TRUE(failures->empty());
}

TEST_F(SubjectsTest, ModuleAndCycleWrites) {
    // Both lambdas read the table anew at each call, so they can be used before and after a write.
    auto cycles = [&] { return json::listText(storage::readAll<Cycle>(*db)); };
    auto modules = [&] { return json::listText(storage::readAll<Professionalmodule>(*db)); };
    const std::string storedCycles = "[" + cycle1 + "," + cycle2 + "," + cycle4 + "]\n";

    // The path of a create is not looked at; both resources answer with the cycle texts.
    EXPECT_EQ(call(ModuleApi, "POST", "/api/module/5", R"({"Name":"Веб-разработка","Shortname":"ПМ.04","IDCycle":2})")
                  .body,
              result("added new cycle"));
    // The new module got 4, the next free number, and not the 5 from the path.
    EXPECT_EQ(modules(), "[" + module1 + "," + module2 + "," + module3 +
                             R"(,{"ID":4,"Name":"Веб-разработка","Shortname":"ПМ.04","IDCycle":2}])" "\n");
    const Answer unreadable = call(ModuleApi, "POST", "/api/module/", "{");
    EXPECT_EQ(unreadable.body, error("error add new cycle"));
    // A create reports the reason for an unreadable body on the console and leaves the error log
    // alone; for updates it is the other way round, as the failed cases below check.
    EXPECT_NE(unreadable.console.find("\njson: "), std::string::npos) << unreadable.console;
    EXPECT_EQ(unreadable.errorLines, 0u);
    EXPECT_EQ(call(CycleApi, "POST", "/api/cycle/", R"({"Name":"Естественнонаучный","Shortname":"ЕН"})").body,
              result("added new cycle"));
    // An insert the database refuses (the identifier is taken).
    EXPECT_EQ(call(CycleApi, "POST", "/api/cycle/", R"({"ID":1,"Name":"again"})").body, error("error add new cycle"));
    // The taken identifier 1 is the one refused statement so far. Clearing the list lets the check
    // at the end cover just the updates.
    EXPECT_EQ(failures->size(), 1u);
    failures->clear();
    // Cycle 5 is the one created above. Without removing it, the comparison with storedCycles and
    // the use of back() for cycle 4 would both fail.
    sql("DELETE FROM `cycle` WHERE `id` = 5");

    // Module 2 moves to cycle 4 and keeps its names; the same body changes no cycle.
    const std::string moved = R"({"ID":2,"IDCycle":4})";
    EXPECT_EQ(call(ModuleApi, "PATCH", "/api/module/", moved).body, result("updated module"));
    // One bracket, the text of module 1 and one comma come before module 2, hence size + 2. The
    // position also shows that the record before it kept its length.
    EXPECT_EQ(modules().find(R"({"ID":2,"Name":"Сопровождение ИС","Shortname":"ПМ.02","IDCycle":4})"),
              module1.size() + 2);
    // IDCycle is no field of a cycle, so the body names row 2 and nothing to change in it. That
    // still counts as a success.
    EXPECT_EQ(call(CycleApi, "PATCH", "/api/cycle/", moved).body, result("updated cycle"));
    EXPECT_EQ(cycles(), storedCycles);
    // The row comes from the body, not the path, and lower-case field names are accepted.
    EXPECT_EQ(call(CycleApi, "UPDATE", "/api/cycle/anything", R"({"id":4,"name":"ОГСЭ цикл"})").body,
              result("updated cycle"));
    EXPECT_EQ(json::recordText(storage::readAll<Cycle>(*db).back()),
              R"({"ID":4,"Name":"ОГСЭ цикл","Shortname":"ОГСЭ"})" "\n");

    // Unreadable bodies go to the error log; a body naming no row changes nothing.
    const std::tuple<const http::Handler*, const char*, const char*> failed[] = {
        {&ModuleApi, "", "error update module"},
        {&ModuleApi, R"({"ID":"2"})", "error update module"},
        {&CycleApi, "[1]", "error update cycle"},
    };
    for (const auto& [handler, body, message] : failed) {
        // The handler is called directly and an update does not use the path, so a prefix of no
        // resource will do.
        const Answer answer = call(*handler, "PATCH", "/api/x/", body);
        EXPECT_EQ(answer.body, error(message)) << body;
        EXPECT_EQ(answer.errorLines, 1u) << body;
    }
    const std::string before = modules();
    // This body reads well but names no row, so it fails with the same text and without an error
    // log line. An identifier of 0, as in the cycle request after it, is treated like a missing
    // one.
    const Answer noId = call(ModuleApi, "PATCH", "/api/module/", R"({"Name":"без номера"})");
    EXPECT_EQ(noId.body, error("error update module"));
    EXPECT_EQ(noId.errorLines, 0u);
    EXPECT_EQ(call(CycleApi, "PATCH", "/api/cycle/", R"({"ID":0,"Name":"без номера"})").body,
              error("error update cycle"));
    EXPECT_EQ(modules(), before);
    EXPECT_TRUE(failures->empty());
}

TEST_F(SubjectsTest, SubjectWrites) {
    // Fetches one row by key, past the handler, to compare what was stored. The row starts zeroed,
    // so no field is left undefined.
    auto subject = [&](int id) {
        Subject row{};
        storage::readByKey(*db, id, row);
        return json::recordText(row);
    };
    EXPECT_EQ(call(SubjectRoute, "POST", "/api/subject/7",
                   R"({"Name":"Физика","Shortname":"Физ","ID_professionalmodule":0,"IDStype":1})").body,
              result("added new Subject"));
    // Identifier 6 follows the highest seeded one, 5; the 7 in the path had no effect.
    EXPECT_EQ(subject(6), R"({"ID":6,"Name":"Физика","Shortname":"Физ","ID_professionalmodule":0,"IDStype":1})" "\n");
    // A number where a text belongs makes the whole body unreadable, although the JSON itself is
    // well formed.
    const Answer unreadable = call(SubjectRoute, "POST", "/api/subject/", R"({"Name":1})");
    EXPECT_EQ(unreadable.body, error("error add new Subject"));
    EXPECT_EQ(unreadable.errorLines, 0u);
    // At least the request's log line and the reason; the error log stays as it was.
    EXPECT_GE(countLines(unreadable.console), 2u);

    EXPECT_EQ(call(SubjectRoute, "PATCH", "/api/subject/", R"({"ID":3,"Shortname":"БД2","IDStype":3})").body,
              result("updated subject"));
    // Shortname and IDStype are new; Name and ID_professionalmodule were not in the body and keep
    // their values.
    EXPECT_EQ(subject(3), R"({"ID":3,"Name":"Базы данных","Shortname":"БД2","ID_professionalmodule":1,"IDStype":3})" "\n");
    // No subject 99 exists, yet the answer is the usual success text.
    EXPECT_EQ(call(SubjectRoute, "UPDATE", "/api/subject/3", R"({"ID":99,"Name":"нет такого"})").body,
              result("updated subject"));
    // An empty body counts as unreadable, so unlike the create above it leaves its reason in the
    // error log.
    const Answer empty = call(SubjectRoute, "PATCH", "/api/subject/", "");
    EXPECT_EQ(empty.body, error("error update subject"));
    EXPECT_EQ(empty.errorLines, 1u);
    EXPECT_EQ(call(SubjectRoute, "PATCH", "/api/subject/", R"({"Name":"без номера"})").body,
              error("error update subject"));
    // Four seeded subjects plus the one created: the update for 99 inserted nothing.
    EXPECT_EQ(storage::readAll<Subject>(*db).size(), 5u);
    EXPECT_TRUE(failures->empty());
}

// A database that cannot be reached answers 503, never "no data", a missing
// row or a write's success; nothing is changed.
TEST_F(SubjectsTest, AnUnreachableDatabaseAnswers503) {
    // Held so that the shared settings::DB can be restored at the end of the test.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string openError;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", openError);
    // Rows that exist and rows that do not are both asked for: subject 3 and subject 9 must give
    // the same 503, since without the database nobody can tell them apart.
    const std::tuple<const http::Handler*, const char*, const char*, const char*> requests[] = {
        {&SubjectRoute, "GET", "/api/subject/", ""},
        {&SubjectRoute, "GET", "/api/subject/3", ""},
        {&SubjectRoute, "GET", "/api/subject/9", ""},
        {&SubjectRoute, "POST", "/api/subject/", R"({"Name":"Химия"})"},
        {&SubjectRoute, "PATCH", "/api/subject/", R"({"ID":3,"Name":"X"})"},
        {&GetSubjectByModule, "GET", "/api/subject/module/1", ""},
        {&GetSubjectByModule, "GET", "/api/subject/module/9", ""},
        {&ModuleApi, "GET", "/api/module/", ""},
        {&ModuleApi, "GET", "/api/module/7", ""},
        {&ModuleApi, "POST", "/api/module/", R"({"Name":"ПМ"})"},
        {&CycleApi, "GET", "/api/cycle/1", ""},
        {&CycleApi, "UPDATE", "/api/cycle/", R"({"ID":1,"Name":"X"})"},
    };
    for (const auto& [handler, method, path, body] : requests) {
        const Answer answer = call(*handler, method, path, body);
        // These checks must stay non-fatal. An ASSERT that failed here would leave the test before
        // settings::DB is put back.
        EXPECT_EQ(answer.status, 503u) << method << ' ' << path;
        EXPECT_EQ(answer.body, error("database unavailable")) << method << ' ' << path;
    }
    // What needs no database still answers as usual.
    EXPECT_EQ(call(CycleApi, "DELETE", "/api/cycle/1").body, "");
    // The identifier fails to parse before a lookup is tried, so the outage does not show.
    EXPECT_EQ(call(SubjectRoute, "GET", "/api/subject/abc").body, error("strconv error"));
    settings::DB = working;
    // The seeded counts, so neither the subject nor the module create left a row, and cycle 1
    // still has its name after the refused update.
    EXPECT_EQ(storage::readAll<Subject>(*db).size(), 4u);
    EXPECT_EQ(storage::readAll<Professionalmodule>(*db).size(), 3u);
    EXPECT_EQ(json::recordText(storage::readAll<Cycle>(*db).front()), cycle1 + "\n");
}

}  // namespace
