/*
 * Checks the road from a record to SQL and back: column names derived from field names, data
 * source names taken apart, then inserts, updates and reads against a live test database. The
 * database tests write through `sql` or the storage operations and often compare what comes back
 * as JSON text, which pins the field order and the zero values too. The fixtures empty their
 * tables before a test, so identifiers begin at 1. A missing row counts as an ordinary answer,
 * whereas a refused statement lands in `failures`, and the test that provokes one clears the list
 * before it ends.
 */
#include <gtest/gtest.h>

#include "api/json.hpp"
#include "model/records.hpp"
#include "storage/dsn.hpp"
#include "storage/operations.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace api;
using storage::Value;

// An underscore goes before a capital that starts a new word, and a run of capitals counts as one
// word up to its last letter when a small letter follows. In "IDSpecialty" the S is followed by
// "p", so it opens a word and gives "id_specialty"; "IDStype" splits the same way into "id_stype".
// An underscore already in the name is not doubled, and "Iscomputer" has no inner capital to split
// at.
TEST(ColumnName, FollowsTheSnakeCaseRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"ID", "id"},
        {"Name", "name"},
        {"IDSpecialty", "id_specialty"},
        {"IDStype", "id_stype"},
        {"ID_professionalmodule", "id_professionalmodule"},
        {"IsEvenWeek", "is_even_week"},
        {"IsShort", "is_short"},
        {"Iscomputer", "iscomputer"},
        {"IDLessonnumber", "id_lessonnumber"},
        {"Hoursquantitytotal", "hoursquantitytotal"},
    };
    for (const auto& [field, column] : cases) EXPECT_EQ(storage::columnName(field), column) << field;
    EXPECT_EQ(storage::quoteIdentifier("group"), "`group`");
    EXPECT_EQ(storage::columnsOf<Subjectofplan>(),
              (std::vector<std::string>{"id", "id_plan", "id_subject", "hoursquantitytotal"}));
}

TEST(Dsn, ParsesBothFormsAndNeverEchoesThePassword) {
    std::string error;
    // The password holds both "@" and ")". Cutting at the first "@" would give the password "p"
    // and an address beginning with "ss)w", so the parser has to find the "@" that stands before
    // the protocol.
    auto tcp = storage::parseDsn("u:p@ss)w@tcp(db.local:3307)/college?parseTime=true&charset=utf8", error);
    ASSERT_TRUE(tcp) << error;
    EXPECT_EQ(tcp->user, "u");
    EXPECT_EQ(tcp->password, "p@ss)w");
    EXPECT_EQ(tcp->host, "db.local");
    EXPECT_EQ(tcp->port, 3307u);
    EXPECT_EQ(tcp->database, "college");
    auto unix = storage::parseDsn("u:pw@unix(/run/mysqld/mysqld.sock)/college", error);
    ASSERT_TRUE(unix) << error;
    EXPECT_EQ(unix->socketPath, "/run/mysqld/mysqld.sock");
    EXPECT_EQ(unix->database, "college");

    // The list breaks one part after another: no address, no database part, a port above 65535, an
    // unknown protocol, an empty database, an empty user, no protocol, an empty text, and
    // time-outs without a unit, of zero and of two hours.
    for (const char* bad : {"u:secret", "u:secret@tcp(h:3306)", "u:secret@tcp(h:99999)/db",
                            "u:secret@udp(h:1)/db", "u:secret@tcp(h:1)/", ":secret@tcp(h:1)/db",
                            "u:secret@h:1/db", "", "u:secret@tcp(h:1)/db?timeout=5",
                            "u:secret@tcp(h:1)/db?readTimeout=0s", "u:secret@tcp(h:1)/db?writeTimeout=2h"}) {
        error.clear();
        EXPECT_FALSE(storage::parseDsn(bad, error)) << bad;
        EXPECT_NE(error, "") << bad;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

TEST(Dsn, TimeOutsComeFromTheParameters) {
    std::string error;
    const auto defaults = storage::parseDsn("u:p@tcp(h:1)/db?parseTime=true&charset=utf8&loc=Local", error);
    ASSERT_TRUE(defaults) << error;
    // No time-out is given, so these are the defaults in seconds; the other parameters are
    // accepted and do not touch them.
    EXPECT_EQ(defaults->connectTimeout, 3u);
    EXPECT_EQ(defaults->readTimeout, 5u);
    EXPECT_EQ(defaults->writeTimeout, 5u);
    const auto set = storage::parseDsn("u:p@tcp(h:1)/db?timeout=1500ms&readTimeout=2s&writeTimeout=1m", error);
    ASSERT_TRUE(set) << error;
    // Time-outs are kept in whole seconds: 1500ms becomes 2 rather than being cut to 1, and 1m
    // becomes 60.
    EXPECT_EQ(set->connectTimeout, 2u);
    EXPECT_EQ(set->readTimeout, 2u);
    EXPECT_EQ(set->writeTimeout, 60u);
}

TEST(Dsn, OpenWithAMalformedNameGivesAHandleThatFails) {
    std::string error;
    // The closing parenthesis and the database are missing. The caller still gets a handle, and
    // the fault shows again at the first operation.
    auto db = storage::Database::open("root:secret@tcp(127.0.0.1:1", error);
    ASSERT_NE(db, nullptr);
    EXPECT_NE(error.find("invalid data source name"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos);
    std::vector<std::string> reported;
    db->setFailureReporter([&](std::string_view text) { reported.emplace_back(text); });
    EXPECT_TRUE(storage::readAll<Attestation>(*db).empty());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].find("secret"), std::string::npos);
}

class StorageTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        // The base comes first because it sets up the database that `sql` works on. TRUNCATE,
        // unlike DELETE, also restarts the numbering, which the tests rely on when they expect an
        // ID of 1.
        DatabaseTest::SetUp();
        for (const char* table : {"attestation", "group", "classroom", "schedule"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
    }
};

// ID 0 asks the table for a number and gets 1, which is written back into the record. The given 7
// is kept and moves the table's counter on, so the next 0 becomes 8 and not 2.
TEST_F(StorageTest, InsertNumbersIdZeroAndKeepsAGivenId) {
    Attestation first{0, "Экзамен", "Экз"};
    ASSERT_TRUE(storage::insert(*db, first));
    EXPECT_EQ(first.ID, 1u);
    Attestation chosen{7, "Зачёт", "Зач"};
    ASSERT_TRUE(storage::insert(*db, chosen));
    Attestation next{0, "", ""};  // zero values are written too
    ASSERT_TRUE(storage::insert(*db, next));
    EXPECT_EQ(next.ID, 8u);

    const auto rows = storage::readAll<Attestation>(*db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(json::listText(rows),
              "[{\"ID\":1,\"Name\":\"Экзамен\",\"Shortname\":\"Экз\"},"
              "{\"ID\":7,\"Name\":\"Зачёт\",\"Shortname\":\"Зач\"},"
              "{\"ID\":8,\"Name\":\"\",\"Shortname\":\"\"}]\n");

    Attestation duplicate{7, "again", ""};
    EXPECT_FALSE(storage::insert(*db, duplicate));
    ASSERT_EQ(failures->size(), 1u);
    EXPECT_NE(failures->front().find("Duplicate"), std::string::npos) << failures->front();
    failures->clear();
}

TEST_F(StorageTest, EmptyTableReadsAsEmptyList) {
    EXPECT_EQ(json::listText(storage::readAll<Attestation>(*db)), "[]\n");
    Attestation record{};
    EXPECT_FALSE(storage::readByKey(*db, 1, record));
    EXPECT_FALSE(storage::readFirstWhere(*db, &Attestation::ID, Value(std::int64_t{1}), record));
    EXPECT_EQ(json::recordText(record), "{\"ID\":0,\"Name\":\"\",\"Shortname\":\"\"}\n");
    EXPECT_TRUE(failures->empty());
}

TEST_F(StorageTest, UpdateSetsOnlyNonZeroFields) {
    Classroom room{0, 30, false, 2, "101"};
    ASSERT_TRUE(storage::insert(*db, room));

    // Only Iscomputer is non-zero here besides the key, so it alone is sent; 30, 2 and "101" must
    // survive.
    ASSERT_TRUE(storage::updateNonZero(*db, Classroom{room.ID, 0, true, 0, ""}));
    Classroom read{};
    ASSERT_TRUE(storage::readByKey(*db, 1, read));
    EXPECT_EQ(json::recordText(read),
              "{\"ID\":1,\"Placequantity\":30,\"Iscomputer\":true,\"IDBuilding\":2,\"Name\":\"101\"}\n");

    // false is a zero value: a flag never goes back through an update.
    ASSERT_TRUE(storage::updateNonZero(*db, Classroom{room.ID, 12, false, 0, "Лаборатория"}));
    ASSERT_TRUE(storage::readByKey(*db, 1, read));
    EXPECT_EQ(read.Placequantity, 12u);
    EXPECT_TRUE(read.Iscomputer);
    EXPECT_EQ(read.Name, "Лаборатория");

    // With a key given, having nothing to change or matching no row is still a success. Only ID 0
    // is turned down, since the update would have no row to name. None of the three adds a row or
    // reports a failure.
    EXPECT_TRUE(storage::updateNonZero(*db, Classroom{room.ID, 0, false, 0, ""}));   // nothing to send
    EXPECT_TRUE(storage::updateNonZero(*db, Classroom{99, 5, false, 0, ""}));        // no such row
    EXPECT_FALSE(storage::updateNonZero(*db, Classroom{0, 5, true, 1, "x"}));        // names no row
    EXPECT_EQ(storage::readAll<Classroom>(*db).size(), 1u);
    EXPECT_TRUE(failures->empty());
}

TEST_F(StorageTest, ReadWhereAndFirstWhere) {
    // Gives the rows 1 (true, "b"), 2 (false, "a") and 3 (true, "a"), so the flag matches 1 and 3
    // and the name "a" matches 2 and 3.
    for (auto [computer, name] : {std::pair{true, "b"}, {false, "a"}, {true, "a"}}) {
        Classroom room{0, 10, computer, 1, name};
        ASSERT_TRUE(storage::insert(*db, room));
    }
    const auto computers = storage::readWhere(*db, &Classroom::Iscomputer, Value(true));
    ASSERT_EQ(computers.size(), 2u);
    EXPECT_TRUE(computers[0].Iscomputer && computers[1].Iscomputer);
    EXPECT_EQ(storage::readWhere(*db, &Classroom::Iscomputer, Value(false)).size(), 1u);

    Classroom first{};
    ASSERT_TRUE(storage::readFirstWhere(*db, &Classroom::Name, Value(std::string("a")), first));
    EXPECT_EQ(first.ID, 2u);  // the lowest id of the matches
    // An identifier column compared with a text, as the building lookup does.
    ASSERT_TRUE(storage::readFirstWhere(*db, &Classroom::ID, Value(std::string("3")), first));
    EXPECT_EQ(first.ID, 3u);

    Schedule day{0, true, 4, false, "monday"};
    ASSERT_TRUE(storage::insert(*db, day));
    const auto monday = storage::readWhere(*db, &Schedule::Weekday, Value(std::string("monday")));
    ASSERT_EQ(monday.size(), 1u);
    EXPECT_EQ(json::recordText(monday[0]),
              "{\"ID\":1,\"IsShort\":true,\"IDGroup\":4,\"IsEvenWeek\":false,\"Weekday\":\"monday\"}\n");
    EXPECT_TRUE(storage::readWhere(*db, &Schedule::Weekday, Value(std::string("sunday"))).empty());
}

TEST_F(StorageTest, GroupTableIsReadAndWrittenLikeAnyOther) {
    Group group{0, 1, 2024, 3, "ИС-21", 24};
    ASSERT_TRUE(storage::insert(*db, group));
    ASSERT_TRUE(storage::updateNonZero(*db, Group{group.ID, 0, 0, 0, "ИС-22", 0}));
    Group read{};
    ASSERT_TRUE(storage::readByKey(*db, static_cast<std::int64_t>(group.ID), read));
    EXPECT_EQ(json::recordText(read),
              "{\"ID\":1,\"IDSpecialty\":1,\"Year\":2024,\"IDTeacher\":3,\"Groupnumber\":\"ИС-22\","
              "\"Studentsquantity\":24}\n");
    EXPECT_EQ(storage::countRows<Group>(*db), 1u);
    EXPECT_TRUE(failures->empty());
}

// A record over a table whose column types differ from the schema's.
struct Robust {
    static constexpr std::string_view table = "robust_test";
    std::uint64_t ID = 0;
    std::uint64_t Count = 0;
    bool IsOn = false;
    std::string Timestart;
    std::string Missing;  // no such column
};
// The description is what the storage and JSON code walk to find the fields, in this order; a
// member left out here would be neither read nor printed.
BOOST_DESCRIBE_STRUCT(Robust, (), (ID, Count, IsOn, Timestart, Missing))

TEST_F(StorageTest, ReadingDoesNotDependOnColumnTypes) {
    sql("DROP TABLE IF EXISTS `robust_test`");
    // `extra` has no field in the record and `Missing` has no column in the table, so the two must
    // be matched by name, not by position.
    sql("CREATE TABLE `robust_test` (`id` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
        " `extra` VARCHAR(10), `count` INT NULL, `is_on` BIT(1) NULL, `timestart` TIME NULL)");
    // Row 2 is NULL outside its key and row 3 has a negative count: both must read as zero values
    // rather than fail the whole read.
    sql("INSERT INTO `robust_test` VALUES (1, 'x', 42, b'1', '08:30:00'), (2, NULL, NULL, NULL, NULL),"
        " (3, 'y', -5, b'0', '13:05:00')");
    auto rows = storage::readAll<Robust>(*db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(json::recordText(rows[0]),
              "{\"ID\":1,\"Count\":42,\"IsOn\":true,\"Timestart\":\"08:30:00\",\"Missing\":\"\"}\n");
    EXPECT_EQ(json::recordText(rows[1]),
              "{\"ID\":2,\"Count\":0,\"IsOn\":false,\"Timestart\":\"\",\"Missing\":\"\"}\n");
    EXPECT_EQ(rows[2].Count, 0u);  // a negative count cannot be unsigned
    EXPECT_FALSE(rows[2].IsOn);
    // Row by row into one reused record: NULLs after values still read as zero.
    std::vector<std::string> streamed;
    EXPECT_TRUE(storage::forEachRow<Robust>(
        *db, [&](const Robust& row) { streamed.push_back(json::recordText(row)); }));
    ASSERT_EQ(streamed.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(streamed[i], json::recordText(rows[i]));

    // The same statement again after the table changed under the cached one.
    sql("ALTER TABLE `robust_test` MODIFY `is_on` TINYINT NULL, MODIFY `timestart` DATETIME NULL,"
        " MODIFY `count` DECIMAL(10,2) NULL, ADD COLUMN `later` INT DEFAULT 7");
    // A flag of 2 reads as true, a DECIMAL loses its fraction on the way into an unsigned field
    // (12.5 gives 12), and a DATETIME is kept as its text.
    sql("UPDATE `robust_test` SET `is_on` = 2, `timestart` = '2024-09-01 08:30:00', `count` = 12.5 WHERE `id` = 3");
    rows = storage::readAll<Robust>(*db);
    ASSERT_EQ(rows.size(), 3u);
    // Row 1's start time is not compared: turning TIME into DATETIME adds the current date, so its
    // text changes from day to day.
    EXPECT_TRUE(rows[0].IsOn);
    EXPECT_EQ(rows[0].Count, 42u);
    EXPECT_EQ(json::recordText(rows[2]),
              "{\"ID\":3,\"Count\":12,\"IsOn\":true,\"Timestart\":\"2024-09-01 08:30:00\",\"Missing\":\"\"}\n");
    sql("DROP TABLE `robust_test`");
    EXPECT_TRUE(failures->empty()) << failures->front();
}

// The records of the college's own tables over the column types a real
// database may use: flags as TINYINT or BIT, bell times as TIME or DATETIME,
// signed counts, NULLs and columns the records do not know. The tables are
// changed for the test and put back as the schema has them.
class ColumnTypeTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char* table : {"classroom", "lesson", "schedule", "group", "semester", "teacher"})
            sql(std::string("TRUNCATE TABLE `") + table + "`");
    }
    void TearDown() override {
        // The rows go first: NULLs and negative numbers left in them would not fit the NOT NULL
        // and UNSIGNED columns restored below. The base's TearDown comes last, because the
        // restoring still needs `db`.
        for (const char* table : {"classroom", "lesson", "schedule", "group", "semester", "teacher"})
            db->execute(std::string("TRUNCATE TABLE `") + table + "`", {});
        // "IF EXISTS" lets the restore also run after a test that stopped before adding the
        // columns.
        const char* restore[] = {
            "ALTER TABLE `classroom` MODIFY `iscomputer` TINYINT(1) NOT NULL DEFAULT 0,"
            " MODIFY `placequantity` INT UNSIGNED NOT NULL DEFAULT 0, MODIFY `id_building` INT UNSIGNED NOT NULL DEFAULT 0,"
            " MODIFY `name` VARCHAR(255) NOT NULL DEFAULT '', DROP COLUMN IF EXISTS `floor`",
            "ALTER TABLE `lesson` MODIFY `timestart` VARCHAR(16) NOT NULL DEFAULT '',"
            " MODIFY `timeend` VARCHAR(16) NOT NULL DEFAULT ''",
            "ALTER TABLE `schedule` MODIFY `is_short` TINYINT(1) NOT NULL DEFAULT 0,"
            " MODIFY `is_even_week` TINYINT(1) NOT NULL DEFAULT 0",
            "ALTER TABLE `group` MODIFY `year` INT UNSIGNED NOT NULL DEFAULT 0,"
            " MODIFY `studentsquantity` INT UNSIGNED NOT NULL DEFAULT 0, DROP COLUMN IF EXISTS `note`",
            "ALTER TABLE `semester` MODIFY `weeksquantity` INT UNSIGNED NOT NULL DEFAULT 0",
            "ALTER TABLE `teacher` MODIFY `patronymic` VARCHAR(255) NOT NULL DEFAULT '', DROP COLUMN IF EXISTS `email`",
        };
        // An expectation, not an assertion, so one failed statement does not keep the later tables
        // from being restored.
        for (const char* statement : restore) EXPECT_TRUE(db->execute(statement, {})) << statement;
        DatabaseTest::TearDown();
    }
};

TEST_F(ColumnTypeTest, RecordsReadOverOtherColumnTypes) {
    // `floor` is put in second place, which shifts the columns after it, so a read by position
    // would take floors for place quantities.
    sql("ALTER TABLE `classroom` MODIFY `iscomputer` BIT(1) NULL, MODIFY `placequantity` SMALLINT NULL,"
        " MODIFY `id_building` INT NULL, MODIFY `name` VARCHAR(255) NULL, ADD COLUMN `floor` INT NULL AFTER `id`");
    // No column list, so the values follow the altered order: in row 1 the 2 is the floor and the
    // 30 the place quantity.
    sql("INSERT INTO `classroom` VALUES (1, 2, 30, b'1', 1, '101'), (2, NULL, NULL, b'0', 1, '102'),"
        " (3, -1, 25, NULL, NULL, NULL)");
    sql("ALTER TABLE `lesson` MODIFY `timestart` TIME NULL, MODIFY `timeend` DATETIME NULL");
    sql("INSERT INTO `lesson` VALUES (1, '08:30:00', '2024-09-02 10:05:00'), (2, NULL, NULL)");
    sql("ALTER TABLE `schedule` MODIFY `is_short` BIT(1) NOT NULL, MODIFY `is_even_week` TINYINT NULL");
    // The 3 in the TINYINT flag must read as true, and the NULL in row 2 as false.
    sql("INSERT INTO `schedule` VALUES (1, b'1', 4, 3, 'monday'), (2, b'0', 4, NULL, 'tuesday')");
    sql("ALTER TABLE `group` MODIFY `year` SMALLINT NULL, MODIFY `studentsquantity` INT NULL,"
        " ADD COLUMN `note` TEXT NULL");
    sql("INSERT INTO `group` VALUES (1, 2, 2023, 1, 'ИС-21', 25, 'вечерняя'), (2, 2, NULL, 1, 'ИС-22', -3, NULL)");
    sql("ALTER TABLE `semester` MODIFY `weeksquantity` BIGINT NULL");
    sql("INSERT INTO `semester` VALUES (1, 18), (2, NULL)");
    sql("ALTER TABLE `teacher` MODIFY `patronymic` VARCHAR(255) NULL, ADD COLUMN `email` VARCHAR(64) NULL FIRST");
    sql("INSERT INTO `teacher` (`email`, `id`, `name`, `id_classroom`, `surname`, `patronymic`) VALUES"
        " ('a@b.c', 1, 'Иван', 1, 'Петров', NULL)");

    EXPECT_EQ(json::listText(storage::readAll<Classroom>(*db)),
              "[{\"ID\":1,\"Placequantity\":30,\"Iscomputer\":true,\"IDBuilding\":1,\"Name\":\"101\"},"
              "{\"ID\":2,\"Placequantity\":0,\"Iscomputer\":false,\"IDBuilding\":1,\"Name\":\"102\"},"
              "{\"ID\":3,\"Placequantity\":25,\"Iscomputer\":false,\"IDBuilding\":0,\"Name\":\"\"}]\n");
    // The computer-room lookup binds true against the BIT column.
    std::vector<Classroom> computers;
    EXPECT_TRUE(storage::readWhere(*db, &Classroom::Iscomputer, storage::Value(true), computers));
    // Row 2 holds b'0' and row 3 NULL, and a NULL never equals the bound value, so row 1 alone
    // matches.
    ASSERT_EQ(computers.size(), 1u);
    EXPECT_EQ(computers[0].ID, 1u);

    EXPECT_EQ(json::listText(storage::readAll<Lesson>(*db)),
              "[{\"ID\":1,\"Timestart\":\"08:30:00\",\"Timeend\":\"2024-09-02 10:05:00\"},"
              "{\"ID\":2,\"Timestart\":\"\",\"Timeend\":\"\"}]\n");
    EXPECT_EQ(json::listText(storage::readAll<Schedule>(*db)),
              "[{\"ID\":1,\"IsShort\":true,\"IDGroup\":4,\"IsEvenWeek\":true,\"Weekday\":\"monday\"},"
              "{\"ID\":2,\"IsShort\":false,\"IDGroup\":4,\"IsEvenWeek\":false,\"Weekday\":\"tuesday\"}]\n");
    // A negative count has no unsigned value and reads as zero, like NULL.
    EXPECT_EQ(json::listText(storage::readAll<Group>(*db)),
              "[{\"ID\":1,\"IDSpecialty\":2,\"Year\":2023,\"IDTeacher\":1,\"Groupnumber\":\"ИС-21\",\"Studentsquantity\":25},"
              "{\"ID\":2,\"IDSpecialty\":2,\"Year\":0,\"IDTeacher\":1,\"Groupnumber\":\"ИС-22\",\"Studentsquantity\":0}]\n");
    // In identifier order, though the weeks index alone covers this table.
    EXPECT_EQ(json::listText(storage::readAll<Semester>(*db)),
              "[{\"ID\":1,\"Weeksquantity\":18},{\"ID\":2,\"Weeksquantity\":0}]\n");
    Teacher teacher{};
    EXPECT_TRUE(storage::readByKey(*db, 1, teacher));
    EXPECT_EQ(json::recordText(teacher),
              "{\"ID\":1,\"Name\":\"Иван\",\"IDClassroom\":1,\"Surname\":\"Петров\",\"Patronymic\":\"\"}\n");

    // Writes go to the named columns whatever their types and places.
    Teacher added{0, "Анна", 2, "Сидорова", "Ивановна"};
    EXPECT_TRUE(storage::insert(*db, added));
    Classroom changed{};
    changed.ID = 2;
    changed.Iscomputer = true;
    // Only the flag is sent. Row 2 held b'0', so reading true back below shows that the bound
    // value was stored in the BIT column.
    EXPECT_TRUE(storage::updateNonZero(*db, changed));
    Classroom room{};
    EXPECT_TRUE(storage::readByKey(*db, 2, room));
    EXPECT_TRUE(room.Iscomputer);
    EXPECT_EQ(storage::readAll<Teacher>(*db).size(), 2u);
    EXPECT_TRUE(failures->empty()) << failures->front();
}

}  // namespace
