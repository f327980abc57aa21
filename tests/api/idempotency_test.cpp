// Creates with an Idempotency-Key header, driven through the route handlers
// against the test database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/idempotency.hpp"
#include "api/resources.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;

// What one request came to, including the text the handler printed to standard output while it
// ran.
struct Answer {
    unsigned status = 0;
    std::string body;
    bool replayed = false;
    std::string console;
};

// Calls the handler directly, with no server or socket in between. The headers are passed on
// exactly as given, so a test can choose the case of a header name or leave the key out.
Answer post(const http::Handler& handler, const std::string& path, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    testing_support::emptyLogFiles();
    http::Request request;
    request.method = "POST";
    request.path = path;
    request.target = path;
    request.remoteAddress = "127.0.0.1:50000";
    request.headers = headers;
    request.body = std::move(body);
    http::Response response;
    Answer answer;
    // The handler fills the response during the capture, so the answer's other fields are copied
    // only afterwards.
    answer.console = testing_support::captureStdout([&] { handler(request, response); });
    answer.status = response.status;
    answer.body = response.body;
    // The presence of the header alone marks a replay; its value is not looked at.
    answer.replayed = response.findHeader(idempotency::replayedHeader) != nullptr;
    return answer;
}

// Ends with the newline the handlers write, since bodies are compared whole.
const std::string added = "{\"Result\":\"added new teacher\"}\n";
const std::string ivan = R"({"Name":"Иван","IDClassroom":1,"Surname":"Иванов","Patronymic":"Иванович"})";
const std::string maria = R"({"Name":"Мария","IDClassroom":2,"Surname":"Смирнова","Patronymic":"Петровна"})";

// Each test starts with no teachers, classrooms or keys, so the row counts in the tests are
// absolute. Truncating also restarts the numbering, which makes the first new row ID 1.
class IdempotencyTest : public testing_support::DatabaseTest {
protected:
    // The base class is set up first, because the statements below need its database.
    void SetUp() override {
        DatabaseTest::SetUp();
        sql("TRUNCATE TABLE `teacher`");
        sql("TRUNCATE TABLE `classroom`");
        sql("TRUNCATE TABLE `idempotency_key`");
    }
    std::size_t teachers() { return storage::readAll<Teacher>(*db).size(); }
    Answer create(std::string body, std::string key) {
        return post(TeacherRoute, "/api/teacher/", std::move(body), {{"Idempotency-Key", std::move(key)}});
    }
};

TEST_F(IdempotencyTest, AKeySentAgainIsAnsweredAsTheFirstTimeAndWritesNothing) {
    const Answer first = create(ivan, "create-ivan-1");
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, added);
    EXPECT_FALSE(first.replayed);
    EXPECT_EQ(teachers(), 1u);

    // The header name is in lower case this time: HTTP header names are compared without regard to
    // case, so the key must still be found.
    const Answer again = post(TeacherRoute, "/api/teacher/", ivan, {{"idempotency-key", "create-ivan-1"}});
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.body, added);
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(teachers(), 1u);

    // The same key with another request is refused; so is a key that is
    // no key. Neither writes.
    const struct {
        std::string body;
        std::string key;
        unsigned status;
    } refused[] = {
        {maria, "create-ivan-1", 422},
        {ivan, "", 400},
        {ivan, std::string(256, 'k'), 400},
        {ivan, "bad\x01key", 400},
        {ivan, "ключ", 400},
    };
    // A usable key that already stands for another body gives 422. A key that is empty, 256
    // characters long, or holds a control byte or non-ASCII letters gives 400.
    for (const auto& c : refused) {
        const Answer answer = create(c.body, c.key);
        EXPECT_EQ(answer.status, c.status) << c.key;
        EXPECT_TRUE(answer.body.starts_with("{\"Error\":\"Idempotency-Key ")) << answer.body;
    }
    // Body and key are those of the first create and only the route differs, so a key is tied to
    // the path as well as to the body.
    EXPECT_EQ(post(ClassroomRoute, "/api/classroom/", ivan, {{"Idempotency-Key", "create-ivan-1"}}).status, 422u);
    EXPECT_EQ(teachers(), 1u);
    EXPECT_TRUE(storage::readAll<Classroom>(*db).empty());

    // Another key is another create; a request without a key is the plain one.
    EXPECT_EQ(create(ivan, "create-ivan-2").body, added);
    EXPECT_EQ(post(TeacherRoute, "/api/teacher/", ivan, {}).body, added);
    // One row from the first create, one from the second key and one without a key. Equal teachers
    // are not merged; only the key prevents a repeat.
    EXPECT_EQ(teachers(), 3u);
}

TEST_F(IdempotencyTest, AFailedCreateKeepsNoKey) {
    // An unreadable body, then a name the column cannot hold: both answer
    // the resource's failure and keep nothing, so the key still creates.
    EXPECT_EQ(create("{", "create-1").body, "{\"Error\":\"error add new teacher\"}\n");
    // Readable JSON this time, so the failure comes later than with the body above, at the write
    // itself.
    const std::string tooLong = R"({"Name":")" + std::string(300, 'x') + R"("})";
    EXPECT_EQ(create(tooLong, "create-1").body, "{\"Error\":\"error add new teacher\"}\n");
    EXPECT_EQ(teachers(), 0u);
    // Had either failure left a row, the create below would be refused for its different body or
    // answered with the old error.
    EXPECT_EQ(storage::countRows<IdempotencyKey>(*db), 0u);
    // The refused insert was provoked on purpose, so what it left in the list is dropped.
    failures->clear();
    EXPECT_EQ(create(ivan, "create-1").body, added);
    EXPECT_EQ(teachers(), 1u);
}

TEST_F(IdempotencyTest, AKeyKeptLongerThanADayIsTakenOver) {
    // The time in whole seconds at which a key is out of date by one minute: now, less the keeping
    // time, less 60. With a keeping time of one day that is 86460 seconds ago. The minute keeps
    // the test off the exact limit.
    const auto old = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch() - idempotency::keptFor)
                         .count() - 60;
    // Were this row still honoured, the create below would get its stored answer or a refusal
    // instead of the usual message.
    sql("INSERT INTO `idempotency_key` (`key`, `request`, `status`, `answer`, `created`) VALUES "
        "('old-key', 'POST /api/teacher/ 2 0', 200, 'old answer', " + std::to_string(old) + ")");
    const Answer answer = create(ivan, "old-key");
    EXPECT_EQ(answer.body, added);
    EXPECT_FALSE(answer.replayed);
    EXPECT_EQ(teachers(), 1u);
    // The key now stands for the new create, so sending it once more is a replay.
    EXPECT_TRUE(create(ivan, "old-key").replayed);
    EXPECT_EQ(teachers(), 1u);
    // The new create took the place of the old row and did not add a second one beside it.
    EXPECT_EQ(storage::countRows<IdempotencyKey>(*db), 1u);
}

TEST_F(IdempotencyTest, ARecordPrintedOnCreateIsNotPrintedOnAReplay) {
    const std::string room = R"({"Placequantity":30,"Iscomputer":true,"IDBuilding":2,"Name":"101"})";
    const Answer first = post(ClassroomRoute, "/api/classroom/", room, {{"Idempotency-Key", "room-101"}});
    EXPECT_EQ(first.body, "{\"Result\":\"added new classroom\"}\n");
    // The printed record starts with the ID the database gave, 1 in the emptied table, followed by
    // the fields in the order of the body.
    EXPECT_NE(first.console.find("{1 30 true 2 101}"), std::string::npos) << first.console;
    const Answer again = post(ClassroomRoute, "/api/classroom/", room, {{"Idempotency-Key", "room-101"}});
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.console.find("{1 30"), std::string::npos) << again.console;
    EXPECT_EQ(storage::readAll<Classroom>(*db).size(), 1u);
}

TEST_F(IdempotencyTest, WithoutTheKeyTableACreateWorksAsWithoutAKey) {
    // Renaming hides the table but keeps its definition, so it can be put back as it was.
    sql("RENAME TABLE `idempotency_key` TO `idempotency_key_away`");
    const Answer first = create(ivan, "create-1");
    const Answer second = create(ivan, "create-1");
    // Put back before the checks, so that the table is there again whatever they find.
    sql("RENAME TABLE `idempotency_key_away` TO `idempotency_key`");
    EXPECT_EQ(first.body, added);
    EXPECT_EQ(second.body, added);
    EXPECT_FALSE(second.replayed);
    // With nowhere to remember the key, the second request creates a row of its own.
    EXPECT_EQ(teachers(), 2u);
    failures->clear();
}

// A keyed create answers what the same create answers without a key, for
// each kind of answer (a message; a message with the new row's ID) and for
// an insert the database refuses; a replay answers it again.
TEST_F(IdempotencyTest, AKeyedCreateAnswersAsThePlainCreate) {
    // Left open after the last key: each case appends its hours and the closing brace.
    const std::string load =
        R"({"IDSubject":1,"IDGroup":1,"IDTeacher":1,"IDSemester":1,"IDAttestation":1,"Hoursquantity":)";
    const struct {
        const http::Handler* route;
        std::string path;
        std::string body;
        std::string table;
        unsigned status;
    } cases[] = {
        {&TeacherRoute, "/api/teacher/", ivan, "teacher", 200},
        {&TeacherRoute, "/api/teacher/", R"({"Name":")" + std::string(300, 'x') + R"("})", "teacher", 200},
        {&TeachingLoadRoute, "/api/teachingload/", load + "68}", "subjectofgroup", 200},
        // More hours than the table's check lets in: refused by the database.
        {&TeachingLoadRoute, "/api/teachingload/", load + "5000}", "subjectofgroup", 500},
    };
    // The limit is far below what the column can hold, so 5000 hours get past the handler's range
    // check and fail only at the insert, while 68 pass both.
    sql("ALTER TABLE `subjectofgroup` ADD CONSTRAINT `few_hours` CHECK (`hoursquantity` < 1000)");
    // Gives both runs of a case the same starting point, numbering included, so that an answer
    // with a new ID can be compared byte for byte. Emptying the key table lets all cases use the
    // same key. The load bodies name row 1 of each table filled here.
    const auto reset = [&] {
        for (const char* table : {"teacher", "subject", "group", "semester", "attestation", "subjectofgroup",
                                  "idempotency_key"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
        sql("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1)");
        sql("INSERT INTO `group` VALUES (1, 1, 2024, 1, 'ИС-21', 25)");
        sql("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна')");
        sql("INSERT INTO `semester` VALUES (1, 17)");
        sql("INSERT INTO `attestation` VALUES (1, 'Экзамен', 'Э')");
    };
    // Counts in SQL because the table is known only by its name here, not by its record type.
    const auto rows = [&](const std::string& table) {
        std::uint64_t n = 0;
        db->query("SELECT COUNT(*) FROM `" + table + "`", {},
                  [&](const storage::ResultRow& row) { n = std::stoull(row.cells[0].value_or("0")); });
        return n;
    };
    for (const auto& c : cases) {
        reset();
        const Answer plain = post(*c.route, c.path, c.body, {});
        const std::uint64_t plainRows = rows(c.table);
        // Without this second reset the keyed load line would be refused as a duplicate of the
        // plain one, and the teacher count would be one too high.
        reset();
        const Answer keyed = post(*c.route, c.path, c.body, {{"Idempotency-Key", "same-create"}});
        EXPECT_EQ(keyed.status, c.status) << c.body;
        EXPECT_EQ(keyed.status, plain.status) << c.body;
        EXPECT_EQ(keyed.body, plain.body) << c.body;
        EXPECT_FALSE(keyed.replayed);
        EXPECT_EQ(rows(c.table), plainRows) << c.body;
        // The name that is too long answers 200 with an error body, so the status alone does not
        // tell whether a create succeeded; the last check of the loop looks at the body too.
        const Answer again = post(*c.route, c.path, c.body, {{"Idempotency-Key", "same-create"}});
        EXPECT_EQ(again.status, plain.status) << c.body;
        EXPECT_EQ(again.body, plain.body) << c.body;
        // Holds for both outcomes: a replay writes nothing, and a failed create that runs again
        // fails again.
        EXPECT_EQ(rows(c.table), plainRows) << c.body;
        // Only a create that succeeded is kept; a refused one runs again.
        EXPECT_EQ(again.replayed, plain.status == 200 && plain.body.starts_with("{\"Result\"")) << c.body;
    }
    // The constraint belongs to the table and would outlast this test.
    sql("ALTER TABLE `subjectofgroup` DROP CONSTRAINT `few_hours`");
    failures->clear();
}

}  // namespace
