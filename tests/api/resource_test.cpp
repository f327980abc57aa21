/*
 * Checks the pieces a resource route is built from, then whole handlers made from small
 * declarations. The first two tests call replacePath and parseId directly; the others seed a few
 * tables, turn a resource::Declaration or a byField lookup into a handler, send it a hand-made
 * request and compare the exact JSON text that comes back. Standard output is captured while a
 * handler runs, because some declared behaviour shows there or in the error log and not in the
 * answer. Tables and log files outlive a test, so the fixtures empty them before inserting their
 * rows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/records.hpp"
#include "api/resource.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;

TEST(ReplacePath, RemovesTheFirstOccurrenceOnly) {
    // With the route prefix removed, what is left is the identifier text, or an empty string when
    // the path is the bare prefix.
    EXPECT_EQ(replacePath("/api/attestation/2", "/api/attestation/"), "2");
    EXPECT_EQ(replacePath("/api/attestation/", "/api/attestation/"), "");
    // The match starts after "/x" and takes its closing slash with it, so "/x" is joined straight
    // to "api/a/". The second occurrence, now without its leading slash, stays.
    EXPECT_EQ(replacePath("/x/api/a/api/a/", "/api/a/"), "/xapi/a/");
    // A path that lacks the text comes back unchanged, not empty.
    EXPECT_EQ(replacePath("/api/b/", "/api/a/"), "/api/b/");
}

TEST(ParseId, TakesSignedDecimalIntegersOnly) {
    // An explicit sign and leading zeros are accepted, and both ends of the 64-bit range still
    // parse.
    const std::pair<const char*, std::int64_t> good[] = {
        {"0", 0}, {"+2", 2}, {"-1", -1}, {"007", 7},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
    for (const auto& [text, value] : good) {
        std::int64_t id = 0;
        std::string error;
        EXPECT_TRUE(resource::parseId(text, id, error)) << text;
        EXPECT_EQ(id, value) << text;
    }
    // Two reasons are told apart: text that is not a number, and a number one step outside the
    // 64-bit range, such as INT64_MAX + 1. "2/" matters for routes, since removing the prefix from
    // a path leaves a trailing slash in the identifier.
    const std::pair<const char*, const char*> bad[] = {
        {"", "strconv.ParseInt: parsing \"\": invalid syntax"},
        {"abc", "strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {"2/", "strconv.ParseInt: parsing \"2/\": invalid syntax"},
        {"+", "strconv.ParseInt: parsing \"+\": invalid syntax"},
        {"+-1", "strconv.ParseInt: parsing \"+-1\": invalid syntax"},
        {" 1", "strconv.ParseInt: parsing \" 1\": invalid syntax"},
        {"1e3", "strconv.ParseInt: parsing \"1e3\": invalid syntax"},
        {"9223372036854775808", "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
        {"-9223372036854775809", "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
    };
    for (const auto& [text, message] : bad) {
        std::int64_t id = 0;
        std::string error;
        EXPECT_FALSE(resource::parseId(text, id, error)) << text;
        EXPECT_EQ(error, message);
    }
}

// The variants of the pattern that other resources declare.
class ResourcePatternTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // One test checks the offset of an entry in log/error.log, which holds only if the file
        // starts empty.
        testing_support::emptyLogFiles();
        // TRUNCATE also restarts the automatic numbering, so the first classroom a test creates
        // gets identifier 1.
        for (const char* table : {"subject", "subjectofplan", "classroom"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        sql("INSERT INTO `subject` VALUES (3, 'Математика', 'Мат', 1, 1)");
        sql("INSERT INTO `subjectofplan` VALUES (1, 1, 3, 156)");
    }

    // Builds a new handler from the declaration for this one request and returns the answer body
    // together with what the handler printed. Nothing is carried between calls except through the
    // database and the log files.
    template <class T>
    static std::pair<std::string, std::string> call(const resource::Declaration<T>& declaration,
                                                    const std::string& method, const std::string& path,
                                                    std::string body = {}) {
        http::Request request;
        request.method = method;
        request.path = path;
        request.remoteAddress = "127.0.0.1:1";
        request.body = std::move(body);
        http::Response response;
        std::string console =
            testing_support::captureStdout([&] { resource::handler(declaration)(request, response); });
        return {response.body, console};
    }
};

TEST_F(ResourcePatternTest, ByKeyWithMissingMessageAndNoBound) {
    // With Bound::none an identifier is looked up whatever its size or sign, and missingAnswers
    // supplies the text for a key without a row. notGetAtOnce refuses another method on an
    // identifier, and badIdLogged sends the parse reason to the error log.
    const resource::Declaration<Subject> subjects{
        .prefix = "/api/subject/",
        .messages = {.createFailed = "error add new Subject", .created = "added new Subject"},
        .logging = resource::Logging::once,
        .methods = resource::notGetAtOnce,
        .bound = resource::Bound::none,
        .byId = resource::missingAnswers("error getting subject"),
        .reports = resource::badIdLogged,
    };
    EXPECT_EQ(call(subjects, "GET", "/api/subject/3").first,
              "{\"ID\":3,\"Name\":\"Математика\",\"Shortname\":\"Мат\",\"ID_professionalmodule\":1,\"IDStype\":1}\n");
    // These three parse as numbers but name no row, so they get the missing message and not
    // "strconv error".
    for (const char* path : {"/api/subject/0", "/api/subject/-1", "/api/subject/4"})
        EXPECT_EQ(call(subjects, "GET", path).first, "{\"Error\":\"error getting subject\"}\n") << path;
    EXPECT_EQ(call(subjects, "DELETE", "/api/subject/3").first, "{\"Error\":\"It is not GET method\"}\n");

    const auto [body, console] = call(subjects, "GET", "/api/subject/abc");
    EXPECT_EQ(body, "{\"Error\":\"strconv error\"}\n");
    // The client sees just the short text; the full reason is in the log. Offset 8 means that
    // eight characters precede "Error:" and that no earlier request of this test left an entry
    // there.
    EXPECT_EQ(testing_support::readFile("log/error.log").find("Error:strconv.ParseInt: parsing \"abc\": invalid syntax\n"), 8u);

    // Create: added, unreadable body, and an insert the database refuses.
    EXPECT_EQ(call(subjects, "POST", "/api/subject/x", R"({"Name":"Физика","IDStype":1})").first,
              "{\"Result\":\"added new Subject\"}\n");
    // The seeded row plus the new one: the "x" in the path did not hinder the create.
    EXPECT_EQ(storage::readAll<Subject>(*db).size(), 2u);
    const auto unreadable = call(subjects, "POST", "/api/subject/", "{");
    EXPECT_EQ(unreadable.first, "{\"Error\":\"error add new Subject\"}\n");
    // The reason for an unreadable body is printed at the start of its own console line, while the
    // answer carries the declared createFailed text.
    EXPECT_NE(unreadable.second.find("\njson: "), std::string::npos) << unreadable.second;
    EXPECT_EQ(call(subjects, "POST", "/api/subject/", R"({"ID":3,"Name":"again"})").first,
              "{\"Error\":\"error add new Subject\"}\n");
    // Just the insert with the taken identifier 3 is recorded. The body "{" gives the client the
    // same answer but adds no entry here.
    EXPECT_EQ(failures->size(), 1u);
    failures->clear();
}

TEST_F(ResourcePatternTest, NegativeOnlyBoundAndPrintedCreate) {
    const resource::Declaration<Subjectofplan> plans{
        .prefix = "/api/subjectofplan/",
        .bound = resource::Bound::negativeOnly,
    };
    // negativeOnly lets even the largest identifier through to the lookup. This declaration sets
    // no byId rule, so a key without a row answers a record of zeros instead of an error.
    EXPECT_EQ(call(plans, "GET", "/api/subjectofplan/9223372036854775807").first,
              "{\"ID\":0,\"IDPlan\":0,\"IDSubject\":0,\"Hoursquantitytotal\":0}\n");
    const auto negative = call(plans, "GET", "/api/subjectofplan/-1");
    EXPECT_EQ(negative.first, "{\"Error\":\"strconv error\"}\n");
    // -1 parses correctly and is turned away by the bound, so there is no parse error to print and
    // the console shows <nil> in its place.
    EXPECT_NE(negative.second.find("\n<nil>\n"), std::string::npos);

    const resource::Declaration<Classroom> rooms{
        .prefix = "/api/classroom/",
        .messages = {.createFailed = "error add new classroom", .created = "added new classroom"},
        .logging = resource::Logging::writesTwice,
        .afterCreate = resource::AfterCreate::printRecord,
    };
    const auto created =
        call(rooms, "POST", "/api/classroom/", R"({"Placequantity":30,"Iscomputer":true,"IDBuilding":2,"Name":"101"})");
    EXPECT_EQ(created.first, "{\"Result\":\"added new classroom\"}\n");
    // printRecord shows the row as stored: the request gave no identifier, yet the line starts
    // with 1, the number the database assigned.
    EXPECT_NE(created.second.find("\n{1 30 true 2 101}\n"), std::string::npos) << created.second;
    // Three line ends: two from writesTwice and one from the printed record.
    EXPECT_EQ(std::count(created.second.begin(), created.second.end(), '\n'), 3);  // logged twice
}

}  // namespace

namespace {

// Queries inside a route and lookups with routes of their own, declared by
// the field they select on.
class ResourceLookupTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        testing_support::emptyLogFiles();
        for (const char* table : {"semester", "group", "building", "schedule"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        // Values repeat on purpose for the lookups: semesters 1 and 3 share 16 weeks, and groups 1
        // and 3 share specialty 2, so a query can return several rows.
        sql("INSERT INTO `semester` VALUES (1, 16), (2, 18), (3, 16)");
        sql("INSERT INTO `group` VALUES (1, 2, 2023, 1, 'ИС-21', 25), (2, 1, 2023, 2, 'ПК-21', 14), "
            "(3, 2, 2024, 3, 'ИС-31', 20)");
        sql("INSERT INTO `building` VALUES (1, 'ул. Ленина, 1'), (2, 'ул. Мира, 5')");
        sql("INSERT INTO `schedule` VALUES (1, 0, 1, 0, 'monday'), (2, 0, 2, 1, 'tuesday')");
    }

    // Returns the body alone; what the handler prints is captured and dropped.
    static std::string call(const http::Handler& handler, const std::string& method, const std::string& path) {
        http::Request request;
        request.method = method;
        request.path = path;
        http::Response response;
        testing_support::captureStdout([&] { handler(request, response); });
        return response.body;
    }
};

TEST_F(ResourceLookupTest, QueriesAndLookupsAnswerByTheirRules) {
    using Rules = resource::LookupRules;
    // A path under "weeks/" goes to the query instead of the identifier lookup. Stripping
    // "/api/semester/weeks/" from "/api/semester/weeks/16" leaves 16, which selects semesters 1
    // and 3. arrayOrEmpty makes no match answer [], and onlyGet = false makes DELETE answer like
    // GET.
    const auto semesters = resource::handler(resource::Declaration<Semester>{
        .prefix = "/api/semester/",
        .query = {"weeks/", resource::byField(&Semester::Weeksquantity,
                                              {.strip = "/api/semester/weeks/", .shape = Rules::Shape::arrayOrEmpty,
                                               .onlyGet = false})},
    });
    // The default rules differ from those set for semesters: no match answers null, and a method
    // other than GET gets an empty body.
    const auto bySpecialty = resource::jsonRoute(
        resource::byField(&Group::IDSpecialty, {.strip = "/api/group/specialty/"}));
    // textKey hands the identifier over without parsing it, so "abc" gives a zero record where the
    // other handlers here answer "strconv error". everyMethodServed makes POST return the list.
    const auto buildings = resource::handler(resource::Declaration<Building>{
        .prefix = "/api/building/",
        .logging = resource::Logging::once,
        .methods = resource::everyMethodServed,
        .bound = resource::Bound::none,
        .byId = resource::textKey,
    });
    // The accepted day names, each with the value to select on. Sunday is left out, so asking for
    // it gives the unknownName text.
    std::vector<Rules::Name> days;
    for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
        days.push_back({day, storage::Value(std::string(day))});
    // The rule works on what follows the prefix, and "day/" may sit inside a word. "monday/"
    // contains it, and taking it out leaves "mon", an unknown name; "monday" without the slash
    // does not contain it and is treated as an identifier, hence "strconv error".
    const auto timetable = resource::handler(resource::Declaration<Scheduleofgroup>{
        .prefix = "/api/groupschedule/",
        .query = {"day/", resource::byField(&Schedule::Weekday,
                                            {.from = Rules::From::remainder, .strip = "day/", .key = Rules::Key::named,
                                             .shape = Rules::Shape::arrayOrEmpty, .onlyGet = false,
                                             .names = days, .unknownName = "undefined day error"})},
    });

    const std::string sixteen = "[{\"ID\":1,\"Weeksquantity\":16},{\"ID\":3,\"Weeksquantity\":16}]\n";
    const std::string strconv = "{\"Error\":\"strconv error\"}\n";
    // Handlers are held by pointer, so the four objects above must outlive this table.
    const std::tuple<const http::Handler*, const char*, const char*, std::string> cases[] = {
        {&semesters, "GET", "/api/semester/weeks/16", sixteen},
        {&semesters, "DELETE", "/api/semester/weeks/16", sixteen},
        {&semesters, "GET", "/api/semester/weeks/17", "[]\n"},
        {&semesters, "GET", "/api/semester/weeks/-1", strconv},
        {&semesters, "GET", "/api/semester/weeks/x", strconv},
        {&bySpecialty, "GET", "/api/group/specialty/1",
         "[{\"ID\":2,\"IDSpecialty\":1,\"Year\":2023,\"IDTeacher\":2,\"Groupnumber\":\"ПК-21\",\"Studentsquantity\":14}]\n"},
        {&bySpecialty, "GET", "/api/group/specialty/9", "null\n"},
        {&bySpecialty, "GET", "/api/group/specialty/abc", strconv},
        {&bySpecialty, "POST", "/api/group/specialty/1", ""},
        {&buildings, "POST", "/api/building/", "[{\"ID\":1,\"Address\":\"ул. Ленина, 1\"},{\"ID\":2,\"Address\":\"ул. Мира, 5\"}]\n"},
        {&buildings, "GET", "/api/building/2", "{\"ID\":2,\"Address\":\"ул. Мира, 5\"}\n"},
        {&buildings, "GET", "/api/building/abc", "{\"ID\":0,\"Address\":\"\"}\n"},
        {&timetable, "DELETE", "/api/groupschedule/day/monday",
         "[{\"ID\":1,\"IsShort\":false,\"IDGroup\":1,\"IsEvenWeek\":false,\"Weekday\":\"monday\"}]\n"},
        {&timetable, "GET", "/api/groupschedule/day/sunday", "{\"Error\":\"undefined day error\"}\n"},
        {&timetable, "GET", "/api/groupschedule/monday/", "{\"Error\":\"undefined day error\"}\n"},
        {&timetable, "GET", "/api/groupschedule/monday", strconv},
    };
    for (const auto& [handler, method, path, expected] : cases)
        EXPECT_EQ(call(*handler, method, path), expected) << method << ' ' << path;
    // Groups of specialty 2 come in identifier order.
    EXPECT_EQ(call(bySpecialty, "GET", "/api/group/specialty/2").find("\"ID\":1"), 2u);
    // Refused identifiers and unknown names must not turn into failed statements.
    EXPECT_TRUE(failures->empty());
}

}  // namespace
