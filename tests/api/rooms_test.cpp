// Classrooms and buildings, driven through their route handlers against the
// test database.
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

// Empties the log files before the request, so that what they hold afterwards comes from this
// request alone.
Answer call(const http::Handler& handler, const std::string& method, const std::string& path,
            std::string body = {}) {
    testing_support::emptyLogFiles();
    return testing_support::callRoute(handler, method, path, std::move(body));
}

using Case = testing_support::RouteCase;
using testing_support::check;

const std::string strconv = "{\"Error\":\"strconv error\"}\n";
const std::string notSupported = "{\"Error\":\"This method is not supported\"}\n";

// Expected JSON for the seeded rows, to be kept in step with the inserts in SetUp; the stored 1
// and 0 of the third column read as true and false. These constants have no line end because they
// are also joined into lists.
const std::string room1 = R"({"ID":1,"Placequantity":30,"Iscomputer":true,"IDBuilding":1,"Name":"101"})";
const std::string room2 = R"({"ID":2,"Placequantity":60,"Iscomputer":false,"IDBuilding":1,"Name":"102"})";
const std::string room3 = R"({"ID":3,"Placequantity":15,"Iscomputer":true,"IDBuilding":2,"Name":"Лаб 3"})";
const std::string room5 = R"({"ID":5,"Placequantity":25,"Iscomputer":false,"IDBuilding":2,"Name":"Актовый \u003cзал\u003e"})";
// What a well-formed lookup without a match answers. It is used as a whole body, so it carries the
// line end, added by a second literal because a raw one would take \n literally.
const std::string zeroRoom = R"({"ID":0,"Placequantity":0,"Iscomputer":false,"IDBuilding":0,"Name":""})" "\n";

const std::string building1 = R"({"ID":1,"Address":"ул. Ленина, 1"})";
const std::string building2 = R"({"ID":2,"Address":"ул. Мира, 5"})";
const std::string zeroBuilding = R"({"ID":0,"Address":""})" "\n";

class RoomsTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Besides removing old rows, TRUNCATE restarts the numbering. With 5 as the highest seeded
        // identifier, the next created room gets 6.
        for (const char* table : {"classroom", "building"}) sql(std::string("TRUNCATE TABLE `") + table + "`");
        // Rows 1, 2, 3 and 5: a gap in the numbering.
        sql("INSERT INTO `classroom` VALUES (1, 30, 1, 1, '101'), (2, 60, 0, 1, '102'), (3, 15, 1, 2, 'Лаб 3'), "
            "(5, 25, 0, 2, 'Актовый <зал>')");
        sql("INSERT INTO `building` VALUES (1, 'ул. Ленина, 1'), (2, 'ул. Мира, 5')");
    }

    // Reads the table directly, past the handlers, and renders it as the list route does, so
    // stored state can be compared with expected JSON.
    std::string classrooms() { return json::listText(storage::readAll<Classroom>(*db)); }
};

TEST_F(RoomsTest, ClassroomReadsHaveNoBoundAndRefuseOtherMethodsAtOnce) {
    // Identifier order, no spaces between records, one line end after the closing bracket.
    const std::string all = "[" + room1 + "," + room2 + "," + room3 + "," + room5 + "]\n";
    // After the expected body come three counts: request log lines, console lines and error log
    // lines. A bad identifier therefore reads 1, 2, 1, since its reason is printed as well as
    // logged. The last text, where given, must turn up in the output. Identifiers 4, -1 and the
    // largest 64-bit number all parse and answer the zero room, as no bound is applied.
    const Case cases[] = {
        // The list is logged once; other methods get an empty body.
        {&ClassroomRoute, "GET", "/api/classroom/", "", all, 1, 1, 0},
        {&ClassroomRoute, "DELETE", "/api/classroom/", "", "", 1, 1, 0},
        {&ClassroomRoute, "GET", "/api/classroom/5", "", room5 + "\n", 1, 1, 0},
        {&ClassroomRoute, "GET", "/api/classroom/4", "", zeroRoom, 1, 1, 0},
        {&ClassroomRoute, "GET", "/api/classroom/-1", "", zeroRoom, 1, 1, 0},
        {&ClassroomRoute, "GET", "/api/classroom/9223372036854775807", "", zeroRoom, 1, 1, 0},
        // A bad identifier: the envelope, then the error log.
        {&ClassroomRoute, "GET", "/api/classroom/abc", "", strconv, 1, 2, 1, "parsing \"abc\": invalid syntax"},
        {&ClassroomRoute, "GET", "/api/classroom/lecture/", "", strconv, 1, 2, 1},
        // Refused before the identifier is parsed.
        {&ClassroomRoute, "DELETE", "/api/classroom/3", "", notSupported, 1, 1, 0},
        {&ClassroomRoute, "DELETE", "/api/classroom/abc", "", notSupported, 1, 1, 0},
        {&ClassroomRoute, "PUT", "/api/classroom/-1", "", notSupported, 1, 1, 0},
    };
    for (const Case& c : cases) check(c);
    // Lookups without a row and refused requests must not count as failed statements.
    EXPECT_TRUE(failures->empty());
}

TEST_F(RoomsTest, ClassroomWritesAreLoggedTwice) {
    const std::string added = "{\"Result\":\"added new classroom\"}\n";
    const std::string addFailed = "{\"Error\":\"error add new classroom\"}\n";
    const std::string updated = "{\"Result\":\"Successfully updated Classroom\"}\n";
    const std::string updateFailed = "{\"Error\":\"error update Classroom\"}\n";
    // Longer than the database accepts for a name, so both the create and the update that use it
    // are refused there.
    const std::string tooLong = std::string(300, 'x');
    // The order matters, as the cases build on one another: the first create gets identifier 6 and
    // the second 7. The path of a write is not used to pick the row: UPDATE on "/api/classroom/1"
    // changes room 2, named in the body. Field names match in lower case too, and an update for
    // the absent room 9 still answers success.
    const Case cases[] = {
        // The stored row is printed with the identifier the database gave it.
        {&ClassroomRoute, "POST", "/api/classroom/", R"({"Placequantity":40,"Iscomputer":true,"IDBuilding":2,"Name":"Ауд 7"})",
         added, 2, 3, 0, "\n{6 40 true 2 Ауд 7}\n"},
        {&ClassroomRoute, "POST", "/api/classroom/x", R"({"Name":"201"})", added, 2, 3, 0, "\n{7 0 false 0 201}\n"},
        // An unreadable create body goes to the error log after its envelope.
        {&ClassroomRoute, "POST", "/api/classroom/", "{", addFailed, 2, 3, 1, "Error:"},
        {&ClassroomRoute, "POST", "/api/classroom/", R"({"Name":")" + tooLong + "\"}", addFailed, 2, 2, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":5,"Placequantity":30})", updated, 2, 2, 0},
        {&ClassroomRoute, "UPDATE", "/api/classroom/1", R"({"id":2,"iscomputer":true,"name":"102а"})", updated, 2, 2, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":9,"Placequantity":30})", updated, 2, 2, 0},
        // An unreadable update body: its reason as a plain console line.
        {&ClassroomRoute, "PATCH", "/api/classroom/", "not json", updateFailed, 2, 3, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":1,"Iscomputer":1})", updateFailed, 2, 3, 0},
        // No row named, or a value the database refuses: nothing changes.
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"Placequantity":99})", updateFailed, 2, 2, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":1,"Name":")" + tooLong + "\"}", updateFailed, 2, 2, 0},
    };
    for (const Case& c : cases) check(c);
    // These are the create and the update with the long name. The update without an identifier
    // fails as well but leaves no entry.
    EXPECT_EQ(failures->size(), 2u);  // the two refused writes
    failures->clear();
    // An update touches just the fields in its body: room 5 keeps its name and building while its
    // places go from 25 to 30, and room 2 keeps its 60 places. Room 9 was not created.
    EXPECT_EQ(classrooms(),
              "[" + room1 + "," + R"({"ID":2,"Placequantity":60,"Iscomputer":true,"IDBuilding":1,"Name":"102а"},)" +
                  room3 + "," +
                  R"({"ID":5,"Placequantity":30,"Iscomputer":false,"IDBuilding":2,"Name":"Актовый \u003cзал\u003e"},)"
                  R"({"ID":6,"Placequantity":40,"Iscomputer":true,"IDBuilding":2,"Name":"Ауд 7"},)"
                  R"({"ID":7,"Placequantity":0,"Iscomputer":false,"IDBuilding":0,"Name":"201"}])" "\n");
}

// A second room of one name, or a name of spaces alone, is refused with the
// write's own failure message, the field and a code, and prints no row.
TEST_F(RoomsTest, DuplicateAndBlankRoomNamesAreRefused) {
    const std::string before = classrooms();
    // "102" belongs to room 2 and "101" to room 1, so both are duplicates for another row. Room 3
    // may take "лаб 3 ", which differs from its present name in case and a trailing space: a row
    // is not a duplicate of itself. The counts 2, 2, 0 leave no room for a printed record.
    const Case cases[] = {
        {&ClassroomRoute, "POST", "/api/classroom/", R"({"Name":"102","Placequantity":20})",
         R"({"Error":"error add new classroom","Field":"Name","Code":"duplicate"})" "\n", 2, 2, 0},
        {&ClassroomRoute, "POST", "/api/classroom/", R"({"Name":"  "})",
         R"({"Error":"error add new classroom","Field":"Name","Code":"blank"})" "\n", 2, 2, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":3,"Name":"лаб 3 ","Placequantity":16})",
         "{\"Result\":\"Successfully updated Classroom\"}\n", 2, 2, 0},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":3,"Name":"101"})",
         R"({"Error":"error update Classroom","Field":"Name","Code":"duplicate"})" "\n", 2, 2, 0},
    };
    for (const Case& c : cases) check(c);
    // Of the four writes one took effect, and the name is stored as sent, trailing space included.
    EXPECT_EQ(classrooms(), "[" + room1 + "," + room2 + "," +
                                R"({"ID":3,"Placequantity":16,"Iscomputer":true,"IDBuilding":2,"Name":"лаб 3 "},)" +
                                room5 + "]\n");
    // Guards against a comparison with a table that no request changed.
    EXPECT_NE(before, classrooms());
}

TEST_F(RoomsTest, LookupsByKindNameAndBuilding) {
    // "computer" selects rooms 1 and 3, "lecture" the other two. A name is compared as one whole
    // value, so "101' OR '1'='1" matches no room and gives the zero record, as does an empty name.
    // Other methods get an empty body from the classroom lookups, while GetBuilding ignores both
    // method and body: PATCH with a new address answers the stored one.
    const Case cases[] = {
        {&GetClassroomByComputer, "GET", "/api/classroom/computer", "", "[" + room1 + "," + room3 + "]\n", 1, 1, 0},
        {&GetClassroomByComputer, "GET", "/api/classroom/lecture", "", "[" + room2 + "," + room5 + "]\n", 1, 1, 0},
        {&GetClassroomByComputer, "POST", "/api/classroom/computer", "", "", 1, 1, 0},
        {&GetClassroomByComputer, "DELETE", "/api/classroom/lecture", "", "", 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/101", "", room1 + "\n", 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/Лаб 3", "", room3 + "\n", 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/Актовый <зал>", "", room5 + "\n", 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/999", "", zeroRoom, 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/", "", zeroRoom, 1, 1, 0},
        {&ClassroomByNumber, "GET", "/api/classroom/name/101' OR '1'='1", "", zeroRoom, 1, 1, 0},
        {&ClassroomByNumber, "POST", "/api/classroom/name/101", "", "", 1, 1, 0},
        // Buildings: every method alike, the identifier compared by the database.
        {&GetBuilding, "GET", "/api/building/", "", "[" + building1 + "," + building2 + "]\n", 1, 1, 0},
        {&GetBuilding, "POST", "/api/building/", "", "[" + building1 + "," + building2 + "]\n", 1, 1, 0},
        {&GetBuilding, "GET", "/api/building/2", "", building2 + "\n", 1, 1, 0},
        {&GetBuilding, "DELETE", "/api/building/1", "", building1 + "\n", 1, 1, 0},
        {&GetBuilding, "PATCH", "/api/building/1", R"({"ID":1,"Address":"X"})", building1 + "\n", 1, 1, 0},
        {&GetBuilding, "GET", "/api/building/3", "", zeroBuilding, 1, 1, 0},
        {&GetBuilding, "GET", "/api/building/-1", "", zeroBuilding, 1, 1, 0},
        {&GetBuilding, "GET", "/api/building/abc", "", zeroBuilding, 1, 1, 0},
    };
    for (const Case& c : cases) check(c);

    // Has to follow the cases above, which need the seeded rooms. Without rows both list routes
    // answer an empty array, not null.
    sql("TRUNCATE TABLE `classroom`");
    EXPECT_EQ(call(GetClassroomByComputer, "GET", "/api/classroom/computer").body, "[]\n");
    EXPECT_EQ(call(ClassroomRoute, "GET", "/api/classroom/").body, "[]\n");
    EXPECT_TRUE(failures->empty());
}

TEST_F(RoomsTest, AnUnreachableDatabaseAnswers503) {
    // The handlers reach the database through settings::DB, which is shared beyond this test, so
    // the working one is kept here to be put back.
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string error;
    // Nothing is expected to listen on port 1 of the local machine, so requests meet a failed
    // connection and not an empty database.
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", error);
    const std::tuple<const http::Handler*, const char*, const char*, const char*> requests[] = {
        {&ClassroomRoute, "GET", "/api/classroom/", ""},
        {&ClassroomRoute, "GET", "/api/classroom/3", ""},
        {&ClassroomRoute, "POST", "/api/classroom/", R"({"Name":"301"})"},
        {&ClassroomRoute, "PATCH", "/api/classroom/", R"({"ID":3,"Name":"301"})"},
        {&GetClassroomByComputer, "GET", "/api/classroom/computer", ""},
        {&GetClassroomByComputer, "GET", "/api/classroom/lecture", ""},
        {&ClassroomByNumber, "GET", "/api/classroom/name/101", ""},
        {&GetBuilding, "GET", "/api/building/", ""},
        {&GetBuilding, "GET", "/api/building/1", ""},
    };
    // The answers are gathered first and checked after the working database is back in place, so
    // the swap lasts no longer than the requests.
    std::vector<Answer> answers;
    for (const auto& [handler, method, path, body] : requests) answers.push_back(call(*handler, method, path, body));
    settings::DB = working;
    // answers and requests run in parallel: entry i of one belongs to entry i of the other.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].status, 503u) << std::get<2>(requests[i]);
        EXPECT_EQ(answers[i].body, "{\"Error\":\"database unavailable\"}\n") << std::get<2>(requests[i]);
    }
    // A create the database never saw prints no row.
    EXPECT_EQ(answers[2].console.find(" 301}"), std::string::npos) << answers[2].console;
}

}  // namespace
