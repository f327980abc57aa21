// Deleting a teacher, group, room or subject through /api/records/: each
// kind once referred to by every table that may name it and once free,
// against the test database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/record_deletes.hpp"
#include "settings/settings.hpp"
#include "storage/operations.hpp"
#include "tests/support/support.hpp"

namespace {

using Answer = testing_support::RouteAnswer;

// All requests go to the one records handler. The logs are emptied first, so that apiLines counts
// the lines of this request alone.
Answer call(const std::string& method, const std::string& path) {
    testing_support::emptyLogFiles();
    return testing_support::callRoute(api::RecordsRoute, method, path);
}

// The message is inserted as it stands, without escaping. A caller that expects quotation marks
// inside it has to pass them already escaped for JSON, hence the \\\" in the cases below.
std::string error(const std::string& message) { return "{\"Error\":\"" + message + "\"}\n"; }

// Sets up two records of each kind, one in use and one free, so that a refusal and a deletion can
// be tried side by side. The rows helper then counts what is left.
class RecordDeletesTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The list covers every table the tests fill or count; a leftover row in one of them could
        // refer to record 2 and block its deletion.
        for (const char* table : {"teacher", "group", "classroom", "subject", "subjectofgroup", "subjectofplan",
                                  "schedule", "scheduleofgroup", "timetable_slot", "unavailableperiod",
                                  "timetable_version"}) {
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        }
        // Record 1 of each kind is named by every table that may name it,
        // record 2 by none. Group 2 keeps a day header without lessons and
        // a version row, which go with it.
        sql("INSERT INTO `classroom` VALUES (1, 30, 0, 1, '101'), (2, 30, 0, 1, '102')");
        // Teacher 2 has room 0, which stands for no room, so classroom 2 stays free.
        sql("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна'), (2, 'Игорь', 0, 'Кузнецов', 'Павлович')");
        // Group 2 has teacher 0, so teacher 2 is curator of no group and can be deleted.
        sql("INSERT INTO `group` VALUES (1, 1, 2023, 1, 'ИСП-23-1', 25), (2, 1, 2024, 0, 'ИСП-24-1', 14)");
        sql("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1), (2, 'История', 'Ист', 1, 1)");
        // Two load lines name record 1, so the expected count for this table is 2 and differs from
        // the 1 of the others.
        sql("INSERT INTO `subjectofgroup` VALUES (1, 1, 1, 1, 1, 1, 68), (2, 1, 1, 1, 2, 1, 68)");
        sql("INSERT INTO `subjectofplan` (`id`, `id_plan`, `id_subject`, `hoursquantitytotal`) VALUES (1, 1, 1, 100)");
        // Group 1 has a day header as well, but the refusal below lists only its lesson and load
        // lines: a header by itself does not hold a group back.
        sql("INSERT INTO `schedule` VALUES (1, 0, 1, 0, 'monday'), (2, 0, 2, 0, 'tuesday')");
        sql("INSERT INTO `scheduleofgroup` VALUES (1, 1, 1, 1, 1, 1)");
        sql("INSERT INTO `timetable_slot` VALUES (1, 1, 1, 0, 0, '', 0, 1, 1, 1)");
        sql("INSERT INTO `unavailableperiod` VALUES (1, 1, 'monday', 3)");
        // The first value is the group. Like the day headers, these rows are not reported as
        // references.
        sql("INSERT INTO `timetable_version` VALUES (1, 1), (2, 4)");
    }

    // The default condition "1" is true for every row, so without a second argument the whole
    // table is counted. Both arguments become part of the SQL text, which is why the condition can
    // be any expression, such as "id = 2".
    std::size_t rows(const std::string& table, const std::string& where = "1") {
        std::size_t count = 0;
        db->query("SELECT COUNT(*) FROM `" + table + "` WHERE " + where, {},
                  [&](const storage::ResultRow& row) { count = std::stoul(*row.cells.at(0)); });
        return count;
    }
};

// Builds one entry of the References list. The keys must keep this order because the whole body is
// compared as text.
std::string reference(const char* table, const char* column, int count, const char* what) {
    return std::string("{\"Table\":\"") + table + "\",\"Column\":\"" + column + "\",\"Count\":" +
           std::to_string(count) + ",\"What\":\"" + what + "\"}";
}

// Record 1 is tried before record 2 for each kind, and the tables are not refilled in between.
// This works because the refused deletions leave everything that later kinds count on, such as
// teacher 1, whose own room is classroom 1.
TEST_F(RecordDeletesTest, ARecordGoesOnlyWhenNothingRefersToIt) {
    // The references are written in the order in which the answer must list them.
    const struct {
        const char* kind;
        const char* table;
        std::vector<std::string> references;  // of record 1
    } kinds[] = {
        {"teacher", "teacher",
         {reference("subjectofgroup", "id_teacher", 2, "teaching load lines"),
          reference("group", "id_teacher", 1, "groups the teacher is curator of"),
          reference("timetable_slot", "id_teacher", 1, "lessons of the approved timetable"),
          reference("unavailableperiod", "id_teacher", 1, "unavailable periods")}},
        {"group", "group",
         {reference("subjectofgroup", "id_group", 2, "teaching load lines"),
          reference("scheduleofgroup", "id_group", 1, "lessons of the approved timetable")}},
        {"classroom", "classroom",
         {reference("teacher", "id_classroom", 1, "teachers whose own room it is"),
          reference("scheduleofgroup", "id_classroom", 1, "lessons of the approved timetable")}},
        {"subject", "subject",
         {reference("subjectofgroup", "id_subject", 2, "teaching load lines"),
          reference("subjectofplan", "id_subject", 1, "study plan lines"),
          reference("scheduleofgroup", "id_subject", 1, "lessons of the approved timetable")}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const std::string prefix = std::string("/api/records/") + k.kind + "/";
        // The sum is 2 + 1 + 1 + 1 + 1 = 6 for each kind. The teacher and group tables also hold
        // references, but they lose their own record 2 along the way and are left out.
        const std::size_t before = rows("subjectofgroup") + rows("scheduleofgroup") + rows("timetable_slot") +
                                   rows("unavailableperiod") + rows("subjectofplan");

        Answer refused = call("DELETE", prefix + "1");
        EXPECT_EQ(refused.status, 409u);
        std::string listed;
        // The comma goes before each entry except the first.
        for (const std::string& r : k.references) listed += (listed.empty() ? "" : ",") + r;
        EXPECT_EQ(refused.body, std::string("{\"Error\":\"") + k.kind +
                                    " 1 is still referred to; nothing was deleted\",\"References\":[" + listed + "]}\n");
        EXPECT_EQ(refused.apiLines, 1u);
        // The row itself must survive the 409, not only the rows that refer to it.
        EXPECT_EQ(rows(k.table, "id = 1"), 1u);

        Answer deleted = call("DELETE", prefix + "2");
        EXPECT_EQ(deleted.status, 200u);
        EXPECT_EQ(deleted.contentType, "application/json");
        EXPECT_EQ(deleted.body, std::string("{\"Result\":\"deleted ") + k.kind + "\",\"ID\":2}\n");
        EXPECT_EQ(rows(k.table, "id = 2"), 0u);
        // Deleting record 2 must not take record 1 with it.
        EXPECT_EQ(rows(k.table, "id = 1"), 1u);
        // Nothing that referred to record 1 was touched.
        EXPECT_EQ(rows("subjectofgroup") + rows("scheduleofgroup") + rows("timetable_slot") +
                      rows("unavailableperiod") + rows("subjectofplan"),
                  before);

        // A repeated deletion is not reported as a success; the record is simply no longer found.
        EXPECT_EQ(call("DELETE", prefix + "2").status, 404u) << "deleted once";
    }
    // The free group took its empty day header and version row with it; the
    // other group kept its own.
    EXPECT_EQ(rows("schedule", "id_group = 2") + rows("timetable_version", "id_group = 2"), 0u);
    // One day header and one version row of group 1 make 2.
    EXPECT_EQ(rows("schedule", "id_group = 1") + rows("timetable_version", "id_group = 1"), 2u);
    // Refusals with 409 and 404 are ordinary answers and leave no entry here.
    EXPECT_TRUE(failures->empty());
}

// The slash after the kind is required: "teacher/" is a known kind with an empty number and gives
// 400, while "teacher" without it is an unknown kind and gives 404. Zero and negative numbers are
// refused like text, but 99 is a valid number without a row and gives 404.
TEST_F(RecordDeletesTest, BadRequestsAreAnsweredAndDeleteNothing) {
    const struct {
        const char* method;
        const char* path;
        unsigned status;
        std::string body;
    } cases[] = {
        {"DELETE", "/api/records/teacher/abc", 400, error("the record must be named by a positive number, not \\\"abc\\\"")},
        {"DELETE", "/api/records/teacher/0", 400, error("the record must be named by a positive number, not \\\"0\\\"")},
        {"DELETE", "/api/records/group/-1", 400, error("the record must be named by a positive number, not \\\"-1\\\"")},
        {"DELETE", "/api/records/teacher/", 400, error("the record must be named by a positive number, not \\\"\\\"")},
        {"DELETE", "/api/records/subject/99", 404, error("no subject 99")},
        {"DELETE", "/api/records/room/2", 404,
         error("unknown kind of record: \\\"room\\\" (teacher, group, classroom or subject)")},
        {"DELETE", "/api/records/teacher", 404,
         error("unknown kind of record: \\\"teacher\\\" (teacher, group, classroom or subject)")},
        {"GET", "/api/records/teacher/2", 405, error("This method is not supported")},
        {"POST", "/api/records/teacher/2", 405, error("This method is not supported")},
    };
    for (const auto& c : cases) {
        // Method and path together identify the row, since one path occurs with two methods.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer answer = call(c.method, c.path);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    // Four tables with two rows each make 8, so not even the free records named by GET and POST
    // were removed.
    EXPECT_EQ(rows("teacher") + rows("group") + rows("classroom") + rows("subject"), 8u);
}

// Teacher 2 is free and would be deleted if the database could be reached, so the 503 comes from
// the connection alone.
TEST_F(RecordDeletesTest, AnUnreachableDatabaseAnswers503) {
    const std::shared_ptr<storage::Database> working = settings::DB;
    std::string ignored;
    settings::DB = storage::Database::open("u:p@tcp(127.0.0.1:1)/college?timeout=1s", ignored);
    const Answer answer = call("DELETE", "/api/records/teacher/2");
    // The setting is put back before the checks, and the copy taken above has kept the working
    // database open until now.
    settings::DB = working;
    EXPECT_EQ(answer.status, 503u);
    EXPECT_EQ(answer.body, error("database unavailable"));
    // The row is counted in the working database, where the failed request must have left it.
    EXPECT_EQ(rows("teacher", "id = 2"), 1u);
}

}  // namespace
