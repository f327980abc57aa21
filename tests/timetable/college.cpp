/*
 * Fills the test database with a small college and brings timetables into forms that tests can
 * compare. SetUp empties the tables and inserts rows with fixed numbers; generate reads them back,
 * writes them out as the generator's input files and runs the generator on those. The resulting
 * week can be sent to the server as a publish body, and both the week and the lessons read back
 * can be turned into the same map of rows, so that equality shows whether anything was lost on the
 * way. The helpers report problems as non-fatal expectations and carry on.
 */
#include "tests/timetable/college.hpp"

#include <filesystem>

#include "college/generator_data.hpp"
#include "jsonio/reader.hpp"
#include "schedule/random.hpp"
#include "storage/operations.hpp"

namespace college {

// TRUNCATE also restarts the AUTO_INCREMENT counters, which DELETE would not, so tests can count
// on the first row they add being number 1. The names go into the statement as they are, since SQL
// takes no parameters for identifiers.
void CollegeTest::truncate(const std::vector<std::string>& tables) {
    for (const std::string& table : tables) sql("TRUNCATE TABLE `" + table + "`");
}

void CollegeTest::SetUp() {
    DatabaseTest::SetUp();
    testing_support::emptyLogFiles();
    // The rows below have fixed numbers, so anything an earlier test left in these tables would
    // collide with them or change what the generator gets.
    truncate({"lesson", "semester", "attestation", "classroom", "teacher", "subject", "group", "subjectofgroup",
              "schedule", "scheduleofgroup", "timetable_slot", "timetable_group_busy", "timetable_room_busy",
              "timetable_version"});
    sql("INSERT INTO `lesson` VALUES (1, '08:30', '09:15'), (2, '09:20', '10:05'), (3, '10:15', '11:00'), "
        "(4, '11:05', '11:50'), (5, '12:30', '13:15'), (6, '13:20', '14:05'), (7, '14:15', '15:00'), "
        "(8, '15:05', '15:50'), (9, '16:00', '16:45'), (10, '16:50', '17:35'), (11, '17:45', '18:30')");
    sql("INSERT INTO `semester` VALUES (1, 10)");
    sql("INSERT INTO `attestation` VALUES (1, 'Экзамен', 'Э')");
    sql("INSERT INTO `classroom` VALUES (1, 30, 0, 1, '101'), (2, 30, 0, 1, '102'), (3, 15, 1, 1, '201'), "
        "(4, 15, 1, 1, '202'), (5, 30, 0, 2, '101'), (6, 30, 1, 2, '301')");
    sql("INSERT INTO `teacher` VALUES (1, 'Анна', 1, 'Смирнова', 'Сергеевна'), (2, 'Игорь', 3, 'Кузнецов', 'Павлович'), "
        "(3, 'Елена', 2, 'Попова', 'Викторовна'), (4, 'Иван', 4, 'Иванов', 'Иванович'), "
        "(5, 'Иван', 5, 'Ивлев', 'Игоревич'), (6, 'Олег', 6, 'Орлов', 'Олегович'), (7, 'Юлия', 6, 'Юдина', 'Юрьевна')");
    sql("INSERT INTO `subject` VALUES (1, 'Математика', 'Мат', 1, 1), (2, 'Основы алгоритмизации', 'ОАиП', 1, 0), "
        "(3, 'Физика', 'Физ', 1, 1), (4, 'История', 'Ист', 1, 1), (5, 'Базы данных', 'БД', 1, 0)");
    sql("INSERT INTO `group` VALUES (1, 1, 2023, 1, 'ИС-21', 25), (2, 1, 2023, 3, 'ПК-21', 14), "
        "(3, 1, 2023, 6, 'ТМ-21', 20)");
    // Hours over 10 weeks, halved: 60 hours give 3 lessons a week, 40 give 2.
    sql("INSERT INTO `subjectofgroup` VALUES (1, 1, 1, 1, 1, 1, 60), (2, 2, 1, 2, 1, 1, 40), (3, 2, 1, 4, 1, 1, 40), "
        "(4, 4, 1, 5, 1, 1, 40), (5, 1, 2, 1, 1, 1, 40), (6, 3, 2, 3, 1, 1, 60), (7, 4, 2, 4, 1, 1, 40), "
        "(8, 5, 3, 6, 1, 1, 40), (9, 5, 3, 7, 1, 1, 40), (10, 3, 3, 3, 1, 1, 40)");
}

// Takes the same way as real input: database, JSON files, generator. The same rows and the same
// seed are meant to give the same week, so a test can name a seed instead of storing a timetable.
std::vector<schedule::DayList> CollegeTest::generate(std::uint64_t seed) {
    college::CollegeTables tables;
    EXPECT_TRUE(college::readCollegeTables(*db, college::INPUT_FILES, tables));
    // The process number in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::string dir = (std::filesystem::temp_directory_path() / ("timetable-test-inputs-" + std::to_string(::getpid()))).string();
    EXPECT_EQ(college::writeInputFiles(college::inputFiles(tables), dir), std::nullopt);
    schedule::RandomSource random(seed);
    schedule::Generator gen;
    gen.Day = schedule::DayType::MONDAY;
    // The generator gets only a pointer, so `random` has to outlive the call of generateWeek at
    // the end.
    gen.Random = &random;
    gen.Groups = schedule::ReadGroups(dir + "/groups.json");
    gen.Teachers = schedule::ReadTeachers(dir + "/teachers.json");
    // The directory goes before the result of the reading is checked, so it is removed even when
    // the reading failed.
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(gen.Groups && gen.Teachers);
    return schedule::generateWeek(gen);
}

std::string CollegeTest::storedTables() {
    std::string text;
    // Every table in the order of its first columns, which make its key.
    const std::pair<const char*, const char*> tables[] = {
        {"schedule", "1"},          {"scheduleofgroup", "1"},          {"timetable_slot", "1"},
        {"timetable_group_busy", "1, 2, 3, 4, 5"}, {"timetable_room_busy", "1, 2, 3, 4"}, {"timetable_version", "1"}};
    // ORDER BY takes positions in the select list, so "1, 2, 3, 4" sorts by the first four
    // columns. Without a fixed order, two reads of unchanged tables could give different texts.
    for (const auto& [table, order] : tables) {
        text += std::string(table) + ":\n";
        EXPECT_TRUE(db->query(std::string("SELECT * FROM `") + table + "` ORDER BY " + order, {},
                              [&](const storage::ResultRow& row) {
                                  // NULL is written as a word, so that it differs from an empty
                                  // cell, which leaves only the space.
                                  for (const auto& cell : row.cells) text += (cell ? *cell : "NULL") + " ";
                                  text += "\n";
                              }));
    }
    return text;
}

// The week's JSON is spliced in as text and the parity is put between quotes without escaping, so
// it must be a plain word such as odd or even.
std::string publishBody(const std::vector<schedule::DayList>& week, const std::string& parity) {
    std::string days = schedule::weekJSON(week);
    days.pop_back();  // its line feed
    return "{\"Days\":" + days + ",\"Parity\":\"" + parity + "\"}";
}

// An answer that cannot be read fails the test with the error and the whole answer in the message;
// the caller then goes on with whatever was read.
std::vector<college::StoredLesson> lessonsOf(const std::string& answer) {
    std::vector<college::StoredLesson> lessons;
    std::string error;
    EXPECT_TRUE(jsonio::read(answer, lessons, jsonio::inputFile, error)) << error << "\n" << answer;
    return lessons;
}

Rows rowsOf(const std::vector<schedule::DayList>& week) {
    Rows rows;
    for (const schedule::DayList& day : week) {
        // A day may hold no value, and then adds no rows.
        if (!day) continue;
        for (const schedule::Schedule& table : *day) {
            // The position in the table is the period itself, counted from 0.
            for (std::uint64_t p = 0; p < table.Table.size(); ++p) {
                const schedule::Row& row = table.Table[p];
                // A period free in both halves gets no entry. The map made from stored lessons has
                // entries only where there is a lesson, so an empty row here would make equal
                // timetables differ.
                if (row.Subject[0].empty() && row.Subject[1].empty()) continue;
                rows[{table.Group, static_cast<std::uint64_t>(table.Day), p}] = {row.Subject, row.Teacher, row.Cabinet};
            }
        }
    }
    return rows;
}

// A period split between the halves is stored as two lessons. Both lead to the same key, and the
// second fills the other column of the cells the first one made.
Rows rowsOf(const std::vector<college::StoredLesson>& lessons, const std::string& parity) {
    Rows rows;
    for (const college::StoredLesson& l : lessons) {
        if (l.Parity != parity) continue;
        // A weekday name that is not known becomes 0, which is outside 1..6, so the row shows up
        // as a difference instead of vanishing.
        Cells& cells = rows[{l.Group, college::weekdayNumbered(l.Weekday).value_or(0), l.Period}];
        for (std::size_t h = 0; h < 2; ++h) {
            // Column 0 is half A and column 1 half B: a lesson of B skips column 0, one of A skips
            // column 1, and one for the whole group fills both.
            if (l.Half == (h == 0 ? "B" : "A")) continue;
            cells[0][h] = l.Subject;
            cells[1][h] = l.Teacher;
            cells[2][h] = l.Room;
        }
    }
    return rows;
}

// Keeps only the halves this teacher teaches. If half A has Игорь and half B Анна, the row for
// Анна has empty strings in column 0 and her lesson in column 1.
Rows taughtBy(const Rows& rows, const std::string& teacher) {
    Rows taught;
    for (const auto& [key, cells] : rows) {
        Cells mine;
        for (std::size_t h = 0; h < 2; ++h) {
            if (cells[1][h] != teacher) continue;
            for (std::size_t i = 0; i < 3; ++i) mine[i][h] = cells[i][h];
        }
        // Cells with no subject in either half mean the teacher was not found in the row, which is
        // then left out.
        if (!mine[0][0].empty() || !mine[0][1].empty()) taught[key] = mine;
    }
    return taught;
}

}  // namespace college
