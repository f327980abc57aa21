/*
 * Exercises the in-memory workbook, its saving to disk and the generator code that turns a day of
 * timetables into a sheet. save(), bytes() and WriteXLSX return an optional error text, so
 * ASSERT_FALSE around them means success. Sheet contents are checked on the in-memory model
 * through cell(), while files on disk are compared as bytes, by size or by their first two
 * characters. Tests that write files do so in a TempDir, whose listing afterwards shows whether a
 * stray file was left behind.
 */
#include "schedule/workbook.hpp"

#include "schedule/generator.hpp"
#include "schedule/layout.hpp"
#include "schedule/localdata.hpp"
#include "workbook_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace schedule {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    // The path is built from the process id, suite and test name, so test processes running side
    // by side do not share a directory. It needs a running test, because current_test_info() is
    // null outside one. A second TempDir in the same test would get the same path and wipe the
    // first.
    TempDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / ("workbook-test-" + std::to_string(getpid()) + "-" +
                                             test->test_suite_name() + "-" + test->name());
        // A directory left by an earlier run with the same process id would otherwise add its
        // files to the listings.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Two copies would both delete the directory, the first while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // The overload taking an error code does not throw on a failed removal; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Reads the whole file in one go after asking for its size. A missing file gives an empty string,
// on which substr(0, 2) is still valid, so the caller's comparison fails instead of throwing.
std::string readBytes(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    std::string bytes(size, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// The order of directory_iterator is unspecified, so callers compare the result with an empty list
// or a single name. Subdirectories are listed too, but not entered.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

// Text of the cell at `row` and `column` (both from 1); none when the row has
// no such cell.
std::optional<std::string> cell(const Worksheet& sheet, std::size_t row, std::size_t column) {
    // Zero is tested first, since row - 1 would wrap round to a huge index. Returning none keeps a
    // cell that does not exist apart from one that exists with empty text, and the layout tests
    // rely on that difference.
    if (row == 0 || row > sheet.rows().size()) return std::nullopt;
    const auto& cells = sheet.rows()[row - 1].cells();
    if (column == 0 || column > cells.size()) return std::nullopt;
    return cells[column - 1];
}

// Callers compare the whole vector, which checks the number and order of the sheets as well as
// their names.
std::vector<std::string> sheetNames(const Workbook& workbook) {
    std::vector<std::string> names;
    for (const Worksheet& sheet : workbook.sheets()) names.push_back(sheet.name());
    return names;
}

TEST(WorkbookSheetName, RejectsWhatASpreadsheetRejects) {
    struct Case {
        std::string name;
        std::string error;
    };
    // The expected texts are fragments looked up with find(), so the wording around them may
    // change without breaking the test.
    const std::vector<Case> cases = {
        {"", "the sheet name is empty"},
        {std::string(32, 'x'), "is longer than 31 characters"},
        {"Понедельник-и-ещё-очень-длинный-х", "is longer than 31 characters"},
        {"a[b", "contains the character ["},
        {"a]b", "contains the character ]"},
        {"a:b", "contains the character :"},
        {"a*b", "contains the character *"},
        {"a?b", "contains the character ?"},
        {"a/b", "contains the character /"},
        {"a\\b", "contains the character \\"},
        {"'quoted", "starts or ends with an apostrophe"},
        {"quoted'", "starts or ends with an apostrophe"},
        {"bad\xff", "is not valid UTF-8"},
        {"INIT", "already has a sheet named \"Init\""},
        {"лист", "already has a sheet named \"ЛИСТ\""},
    };
    for (const Case& c : cases) {
        Workbook workbook;
        // These two sheets are there for the last two cases: INIT and лист must be refused as
        // duplicates, so names are compared without regard to case, for Cyrillic letters as well
        // as Latin ones.
        ASSERT_TRUE(workbook.addSheet("Init").sheet);
        ASSERT_TRUE(workbook.addSheet("ЛИСТ").sheet);
        const AddedSheet added = workbook.addSheet(c.name);
        EXPECT_EQ(added.sheet, nullptr) << c.name;
        EXPECT_NE(added.error.find(c.error), std::string::npos) << c.name << ": " << added.error;
        // A refused name must leave the workbook with just the two sheets it had.
        EXPECT_EQ(workbook.sheets().size(), 2U) << c.name;
    }
}

TEST(WorkbookSheetName, AcceptsNamesUpToTheLimit) {
    Workbook workbook;
    // The Cyrillic name has 31 characters but takes 58 bytes in UTF-8, so a limit counted in bytes
    // would refuse it. The last name shows that an apostrophe is allowed inside a name, though not
    // at its ends.
    for (const std::string& name : {std::string(31, 'x'), std::string("Понедельник-и-ещё-очень-длинный"),
                                   std::string("Monday-1"), std::string("Monday-2"),
                                   std::string("it's")}) {
        const AddedSheet added = workbook.addSheet(name);
        ASSERT_NE(added.sheet, nullptr) << name << ": " << added.error;
        EXPECT_EQ(added.sheet->name(), name);
    }
    EXPECT_EQ(workbook.sheets().size(), 5U);
}

TEST(WorksheetRow, MergeRightStaysWithinTheRowAndDoesNotOverlap) {
    WorksheetRow row;
    // The cells must exist before the merges, which are checked against the number of cells in the
    // row.
    for (int i = 0; i < 6; ++i) row.addCell("c");
    // The arguments are the first column and how many further columns join it, so this covers
    // columns 2 to 4. A true result stands for an error, as with save().
    EXPECT_FALSE(row.mergeRight(2, 2));
    EXPECT_TRUE(row.mergeRight(3, 0));   // nothing to merge with
    EXPECT_TRUE(row.mergeRight(0, 1));   // columns start at 1
    EXPECT_TRUE(row.mergeRight(5, 2));   // column 7 does not exist
    EXPECT_TRUE(row.mergeRight(4, 1));   // overlaps 2..4
    EXPECT_TRUE(row.mergeRight(1, 1));   // overlaps 2..4
    // Columns 5 and 6 start right after the first merge and end at the last cell, so this is the
    // largest range still free on the right.
    EXPECT_FALSE(row.mergeRight(5, 1));
    // Five calls were refused in between, and none of them may have left a merge behind.
    ASSERT_EQ(row.merges().size(), 2U);
    EXPECT_EQ(row.merges()[1].column, 5U);
    EXPECT_EQ(row.merges()[1].extra, 1U);
}

TEST(Worksheet, ColumnWidthsAreKeptPerColumnAndRangesChecked) {
    Worksheet sheet("S");
    EXPECT_FALSE(sheet.setColumnWidth(2, 10, 30));
    // A later call overrides a column inside an earlier range: column 4 becomes 10 while 3 and 5
    // stay at 30.
    EXPECT_FALSE(sheet.setColumnWidth(4, 4, 10));
    EXPECT_TRUE(sheet.setColumnWidth(0, 3, 10));
    EXPECT_TRUE(sheet.setColumnWidth(5, 4, 10));
    // An xlsx sheet ends at column 16384, so this range runs one column too far. The two calls
    // after it try widths just outside the allowed 0 to 255.
    EXPECT_TRUE(sheet.setColumnWidth(1, 16385, 10));
    EXPECT_TRUE(sheet.setColumnWidth(1, 1, -1));
    EXPECT_TRUE(sheet.setColumnWidth(1, 1, 256));
    std::map<std::size_t, double> expected;
    // Column 1 is missing from the expected map although several refused calls included it, so a
    // range with an error must not be applied in part.
    for (std::size_t column = 2; column <= 10; ++column) expected[column] = 30;
    expected[4] = 10;
    EXPECT_EQ(sheet.columnWidths(), expected);
}

TEST(WorkbookSave, MissingDirectoryIsReportedAndNothingIsPrinted) {
    TempDir dir;
    Workbook workbook;
    workbook.addSheet("Init");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The directory "missing" is never created, so the file cannot be opened. Both output streams
    // are captured to show that the failure is reported through the returned text alone.
    const auto error = workbook.save(dir.file("missing/book.xlsx"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The fatal check comes after both captures have been read, so leaving the test here cannot
    // leave the streams redirected for later tests.
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("missing/book.xlsx"), std::string::npos) << *error;
    EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(WorkbookSave, FailedSaveKeepsTheEarlierFile) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    Workbook workbook;
    workbook.addSheet("Init");
    ASSERT_FALSE(workbook.save(path));
    const std::string saved = readBytes(path);
    // Also guards the comparisons below: had the file been unreadable, saved would be empty and
    // would equal another failed read.
    ASSERT_EQ(saved.substr(0, 2), "PK");  // a zip container

    struct Case {
        std::string text;
        std::string error;
    };
    // The first text ends in a lead byte whose continuation byte is missing. The second is one
    // character over the 32767 that a cell may hold.
    const std::vector<Case> cases = {
        {"bad\xc3", "the text of sheet \"Bad\" row 1 column 2 is not valid UTF-8"},
        {std::string(32768, 'x'), "the text of sheet \"Bad\" row 1 column 2 is longer than 32767"},
    };
    for (const Case& c : cases) {
        Workbook broken;
        Worksheet& sheet = *broken.addSheet("Bad").sheet;
        WorksheetRow& row = sheet.addRow();
        row.addCell("fine");
        // The bad text goes into the second cell so that the message has to name column 2, counted
        // from 1.
        row.addCell(c.text);
        // The save goes to the path that already holds a good file. addCell() accepted the text,
        // and the error shows up only here.
        const auto error = broken.save(path);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_EQ(readBytes(path), saved);
        // A partly written temporary file left beside the book would show up as a second name.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"book.xlsx"});
    }
}

TEST(WorkbookSave, SavingAgainReplacesTheFileWithAllSheets) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    Workbook workbook;
    workbook.addSheet("Init");
    ASSERT_FALSE(workbook.save(path));
    const auto first = fs::file_size(path);
    // The workbook stays usable after a save: sheets added now go into the next file together with
    // the earlier ones.
    Worksheet& sheet = *workbook.addSheet("Second").sheet;
    for (int i = 0; i < 50; ++i) sheet.addRow().addCell("line " + std::to_string(i));
    ASSERT_FALSE(workbook.save(path));
    // The file is not parsed here; growth in size stands for the fifty extra rows.
    EXPECT_GT(fs::file_size(path), first);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"book.xlsx"});
}

// bytes() writes through a file of its own in TMPDIR and removes it, also
// when the save fails.
TEST(WorkbookBytes, GivesTheSavedFileAndLeavesNothingBehind) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // The value is copied before setenv() runs, because changing the variable can invalidate the
    // pointer from getenv(). Afterwards old serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    Workbook workbook;
    // Two days starting from Saturday give sheets numbered by weekday, 6 and then 0, so the count
    // wraps at the end of the week. The second day has no groups and still gets its sheet.
    ASSERT_FALSE(addWeekSheets(workbook, {fixture::fourGroups(), DayList()}, DayType::SATURDAY));
    EXPECT_EQ(sheetNames(workbook), (std::vector<std::string>{"Init", "Saturday-6", "Sunday-0"}));
    std::string bytes;
    EXPECT_FALSE(workbook.bytes(bytes));
    ASSERT_FALSE(workbook.save(dir.file("book.xlsx")));
    // Two separate saves must agree byte for byte, so nothing that differs between saves, such as
    // a temporary name, may end up in the file.
    EXPECT_EQ(bytes, readBytes(dir.file("book.xlsx")));
    // The test's own file is removed first, so that anything still listed can only come from
    // bytes().
    fs::remove(dir.file("book.xlsx"));
    EXPECT_TRUE(filesIn(dir.path()).empty());

    Worksheet& broken = *workbook.addSheet("Broken").sheet;
    broken.addRow().addCell("\xff");  // not UTF-8: the save is refused
    const auto error = workbook.bytes(bytes);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not valid UTF-8"), std::string::npos) << *error;
    EXPECT_TRUE(filesIn(dir.path()).empty());

    ::setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
    EXPECT_TRUE(workbook.bytes(bytes));
    // A variable that was not set has to be removed again, since an empty TMPDIR is not the same
    // as none.
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST(CreateXLSX, MakesTheInitSheetAndSavesTheFile) {
    TempDir dir;
    const std::string path = dir.file("template.xlsx");
    auto [workbook, fileName] = CreateXLSX(path);
    ASSERT_TRUE(workbook);
    EXPECT_EQ(fileName, path);
    EXPECT_EQ(sheetNames(*workbook), std::vector<std::string>{"Init"});
    // The Init sheet is a bare placeholder without rows; the days are added later as further
    // sheets.
    EXPECT_TRUE(workbook->sheets()[0].rows().empty());
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(CreateXLSX, GivesNoWorkbookWhenTheFileCannotBeSaved) {
    TempDir dir;
    // Here the parent directory exists and the target name itself is the obstacle, a different
    // failure from the missing parent.
    fs::create_directory(dir.path() / "taken.xlsx");  // a directory where the file should go
    for (const std::string& path : {dir.file("missing/template.xlsx"), dir.file("taken.xlsx")}) {
        ::testing::internal::CaptureStderr();
        auto [workbook, fileName] = CreateXLSX(path);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(workbook) << path;
        // A caller can test either part of the result: on failure the workbook is null and the
        // name is empty.
        EXPECT_EQ(fileName, "") << path;
    }
    // The failed save must not remove or replace what was standing at the path.
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.xlsx"));
}

// A generator whose Day follows the day just generated.
Generator afterDay(DayType generated) {
    Generator generator;
    // WriteXLSX names its sheet after the day before Day, so the generator is set one day ahead.
    // The modulo closes the week: for Saturday, (6 + 1) % 7 gives 0, which is Sunday.
    generator.Day = static_cast<DayType>((static_cast<int>(generated) + 1) % 7);
    return generator;
}

TEST(WriteXLSX, FourGroupsFillTwoBlocks) {
    TempDir dir;
    auto [workbook, fileName] = CreateXLSX(dir.file("book.xlsx"));
    ASSERT_TRUE(workbook);
    Generator generator = afterDay(DayType::MONDAY);
    ASSERT_FALSE(generator.WriteXLSX(*workbook, fileName, fixture::fourGroups(), 1));

    ASSERT_EQ(sheetNames(*workbook), (std::vector<std::string>{"Init", "Monday-1"}));
    const Worksheet& sheet = workbook->sheets()[1];
    // A block takes 13 rows and holds up to three groups side by side, so four groups need 2 * 13
    // = 26 rows.
    ASSERT_EQ(sheet.rows().size(), 26U);
    for (std::size_t block = 0; block < 2; ++block) {
        const std::size_t top = 13 * block + 1;
        EXPECT_EQ(cell(sheet, top, 1), "Пара");
        for (std::size_t i = 1; i < 13; ++i) EXPECT_EQ(cell(sheet, top + i, 1), std::to_string(i - 1));
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_EQ(sheet.rows()[top - 1 + i].height(), 30.0);
            // One period column plus three columns for each group: 1 + 3 * 3 = 10 in the full
            // first block and 1 + 3 = 4 in the second, which holds Г-4 alone.
            EXPECT_EQ(sheet.rows()[top - 1 + i].cells().size(), block == 0 ? 10U : 4U);
        }
    }

    const std::vector<std::string> groups = {"Г-1", "Г-2", "Г-3", "Г-4"};
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // Turns a group's index into the corner of its area. Index 2 gives row 1, column 8; index
        // 3 starts the second block at row 13 * 1 + 1 = 14, column 2.
        const std::size_t top = 13 * (index / 3) + 1;
        const std::size_t column = 3 * (index % 3) + 2;
        EXPECT_EQ(cell(sheet, top, column), "Группа " + groups[index]);
        // The two cells right of the title exist with empty text, since a merge may only cover
        // cells that are in the row.
        EXPECT_EQ(cell(sheet, top, column + 1), "");
        EXPECT_EQ(cell(sheet, top, column + 2), "");
        EXPECT_EQ(cell(sheet, top + 1, column), "Предмет");
        EXPECT_EQ(cell(sheet, top + 1, column + 1), "Преподаватель");
        EXPECT_EQ(cell(sheet, top + 1, column + 2), "Кабинет");
    }
    const auto& firstMerges = sheet.rows()[0].merges();
    ASSERT_EQ(firstMerges.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
        // Each group title spans its own three columns, starting at 2, 5 and 8.
        EXPECT_EQ(firstMerges[k].column, 3 * k + 2);
        EXPECT_EQ(firstMerges[k].extra, 2U);
    }
    ASSERT_EQ(sheet.rows()[13].merges().size(), 1U);
    EXPECT_EQ(sheet.rows()[13].merges()[0].column, 2U);
    for (std::size_t row = 2; row <= 26; ++row) {
        if (row != 14) {
            EXPECT_TRUE(sheet.rows()[row - 1].merges().empty()) << row;
        }
    }

    // Periods 0 and 10 of Г-1 on the period rows 3 and 13; Г-4 in the second block.
    EXPECT_EQ(cell(sheet, 3, 2), "Математика");
    EXPECT_EQ(cell(sheet, 3, 3), "Иванов И.И.");
    EXPECT_EQ(cell(sheet, 3, 4), "101");
    EXPECT_EQ(cell(sheet, 13, 2), "Физика");
    EXPECT_EQ(cell(sheet, 16, 2), "Литература");
    EXPECT_EQ(cell(sheet, 16, 4), "7");
    // Г-1 has no lesson in period 1, yet the cell is present and empty. A cell that was never
    // written would give none and fail here.
    EXPECT_EQ(cell(sheet, 4, 2), "");

    std::map<std::size_t, double> widths;
    for (std::size_t column = 2; column <= 10; ++column) widths[column] = 30;
    // The third column of each group holds the room and is narrowed to 10; subject and teacher
    // columns keep 30.
    widths[4] = widths[7] = widths[10] = 10;
    EXPECT_EQ(sheet.columnWidths(), widths);
}

TEST(WriteXLSX, PeriodCellsShowHalvesAndSecondTeachers) {
    struct Case {
        Row row;
        std::string subject, teacher, room;
    };
    // In each pair the first value belongs to half A and the second to half B. Equal values are
    // shown once, and this is decided separately for subject, teacher and room. When only half B
    // has a lesson, its text starts with a line break, so it stays on the second line; a lesson
    // for half A alone gets no trailing break.
    const std::vector<Case> cases = {
        {Row{}, "", "", ""},
        {Row{{"X", "X"}, {"T", "T"}, {"R", "R"}}, "X", "T", "R"},
        {Row{{"X", "Y"}, {"T1", "T2"}, {"R1", "R2"}}, "X (A)\nY (B)", "T1\nT2", "R1\nR2"},
        {Row{{"X", ""}, {"T1", ""}, {"R1", ""}}, "X (A)", "T1", "R1"},
        {Row{{"", "Y"}, {"", "T2"}, {"", "R2"}}, "\nY (B)", "\nT2", "\nR2"},
        {Row{{"X", "X"}, {"T1", "T2"}, {"R1", "R2"}}, "X", "T1\nT2", "R1\nR2"},
        // The same teacher in two rooms: the teacher once, both rooms.
        {Row{{"X", "Y"}, {"T", "T"}, {"R1", "R2"}}, "X (A)\nY (B)", "T", "R1\nR2"},
    };
    TempDir dir;
    Workbook workbook;
    Generator generator = afterDay(DayType::TUESDAY);
    int iter = 0;
    for (const Case& c : cases) {
        Schedule schedule = fixture::table("G");
        // Period p of the first block is on row p + 3, so period 7 is read back from row 10 below.
        schedule.Table[7] = c.row;
        // The number must grow with every case, because all the sheets go into one workbook and a
        // repeated name would be refused.
        ASSERT_FALSE(generator.WriteXLSX(workbook, dir.file("book.xlsx"),
                                         std::vector<Schedule>{schedule}, ++iter));
        const Worksheet& sheet = workbook.sheets().back();
        EXPECT_EQ(cell(sheet, 10, 2), c.subject) << iter;
        EXPECT_EQ(cell(sheet, 10, 3), c.teacher) << iter;
        EXPECT_EQ(cell(sheet, 10, 4), c.room) << iter;
    }
}

TEST(WriteXLSX, DayWithoutGroupsFillsOnlyThePeriodColumn) {
    TempDir dir;
    Workbook workbook;
    Generator generator = afterDay(DayType::SUNDAY);
    // An absent day and a day with an empty list of groups must give the same sheet.
    for (const DayList& day : {DayList(), DayList(std::vector<Schedule>{})}) {
        // Counting the sheets already present gives 0 and then 1, so the two names differ.
        const int iter = static_cast<int>(workbook.sheets().size());
        ASSERT_FALSE(generator.WriteXLSX(workbook, dir.file("book.xlsx"), day, iter));
        const Worksheet& sheet = workbook.sheets().back();
        EXPECT_EQ(sheet.name(), "Sunday-" + std::to_string(iter));
        // One full block is written even when there is no group to put in it.
        ASSERT_EQ(sheet.rows().size(), 13U);
        for (const WorksheetRow& row : sheet.rows()) {
            EXPECT_EQ(row.cells().size(), 1U);
            EXPECT_EQ(row.height(), 30.0);
        }
        EXPECT_EQ(cell(sheet, 1, 1), "Пара");
        EXPECT_EQ(cell(sheet, 2, 1), "0");
        EXPECT_EQ(cell(sheet, 13, 1), "11");
        // With no group position in use, no room column is narrowed and columns 2 to 10 all keep
        // 30.
        std::map<std::size_t, double> widths;
        for (std::size_t column = 2; column <= 10; ++column) widths[column] = 30;
        EXPECT_EQ(sheet.columnWidths(), widths);
    }
}

TEST(WriteXLSX, RoomColumnsNarrowForThePositionsWritten) {
    TempDir dir;
    Workbook workbook;
    Generator generator = afterDay(DayType::FRIDAY);
    // Entry count - 1 lists the room columns expected to be narrow. The fourth and fifth groups
    // sit below the first two in a second block and reuse columns 4 and 7, so the set stops
    // growing at three.
    const std::vector<std::set<std::size_t>> narrow = {{4}, {4, 7}, {4, 7, 10}, {4, 7, 10}, {4, 7, 10}};
    std::vector<Schedule> tables;
    for (std::size_t count = 1; count <= narrow.size(); ++count) {
        std::string group = "G";
        group += std::to_string(count);
        // The list keeps growing, so each round writes all earlier groups and one more.
        tables.push_back(fixture::table(group));
        ASSERT_FALSE(generator.WriteXLSX(workbook, dir.file("book.xlsx"), tables, static_cast<int>(count)));
        for (const auto& [column, width] : workbook.sheets().back().columnWidths()) {
            EXPECT_EQ(width, narrow[count - 1].contains(column) ? 10.0 : 30.0)
                << count << " groups, column " << column;
        }
    }
}

TEST(WriteXLSX, SheetNameIsTheDayBeforeTheGeneratorsDay) {
    struct Case {
        DayType day;
        int iter;
        std::string name;
    };
    // Going back from Sunday has to wrap round to Saturday. The number is appended after a hyphen
    // as it is, so -7 gives two hyphens in a row.
    const std::vector<Case> cases = {
        {DayType::SUNDAY, 6, "Saturday-6"},   {DayType::MONDAY, 0, "Sunday-0"},
        {DayType::TUESDAY, 1, "Monday-1"},    {DayType::WEDNESDAY, 2, "Tuesday-2"},
        {DayType::THURSDAY, 3, "Wednesday-3"}, {DayType::FRIDAY, 4, "Thursday-4"},
        {DayType::SATURDAY, 5, "Friday-5"},   {DayType::SATURDAY, -7, "Friday--7"},
    };
    TempDir dir;
    Workbook workbook;
    for (const Case& c : cases) {
        Generator generator;
        generator.Day = c.day;
        ASSERT_FALSE(generator.WriteXLSX(workbook, dir.file("book.xlsx"), DayList(), c.iter));
        EXPECT_EQ(workbook.sheets().back().name(), c.name);
    }
}

TEST(WriteXLSX, SheetThatCannotBeAddedIsReportedAndNothingIsSaved) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    auto [workbook, fileName] = CreateXLSX(path);
    ASSERT_TRUE(workbook);
    Generator generator = afterDay(DayType::MONDAY);
    ASSERT_FALSE(generator.WriteXLSX(*workbook, fileName, fixture::fourGroups(), 1));
    // With the good file gone, its reappearance would reveal that one of the failing calls below
    // had saved.
    fs::remove(path);

    const auto duplicate = generator.WriteXLSX(*workbook, fileName, fixture::fourGroups(), 1);
    ASSERT_TRUE(duplicate);
    EXPECT_NE(duplicate->find("Monday-1"), std::string::npos) << *duplicate;

    // Nine lies outside the weekday values 0 to 6. The message must name this value itself and not
    // the day before it.
    generator.Day = static_cast<DayType>(9);
    const auto badDay = generator.WriteXLSX(*workbook, fileName, fixture::fourGroups(), 2);
    ASSERT_TRUE(badDay);
    EXPECT_EQ(*badDay, "day 9 is not a day of the week");

    // Init and the first Monday-1 remain; neither failed call may leave a half-made sheet.
    EXPECT_EQ(workbook->sheets().size(), 2U);
    EXPECT_FALSE(fs::exists(path));
}

TEST(WriteXLSX, SaveErrorIsReturnedAfterTheSheetIsAdded) {
    TempDir dir;
    Workbook workbook;
    workbook.addSheet("Init");
    Generator generator = afterDay(DayType::MONDAY);
    const auto error = generator.WriteXLSX(workbook, dir.file("missing/book.xlsx"), DayList(), 1);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
    // The sheet is added before the save and stays when the save fails. Repeating the call with
    // the same number would therefore meet a duplicate name.
    EXPECT_EQ(sheetNames(workbook), (std::vector<std::string>{"Init", "Monday-1"}));
}

// A lesson for only one half of the group counts too.
bool hasLesson(const Schedule& schedule, const std::string& subject) {
    for (const Row& row : schedule.Table) {
        if (row.Subject[0] == subject || row.Subject[1] == subject) return true;
    }
    return false;
}

// Runs the test body inside a fresh working directory, since Template writes
// to the relative path output/template.xlsx.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    // The working directory belongs to the whole process. It is restored here because TearDown()
    // runs before dir_ is destroyed, and the directory should not be removed while the process is
    // still in it.
    void TearDown() override { fs::current_path(previous_); }


    TempDir dir_;
    fs::path previous_;
};

TEST_F(TemplateTest, GeneratesTheRestOfTheWeekOnACopy) {
    Generator generator = fixture::smallGenerator(DayType::WEDNESDAY);
    // These entries give the before and after comparison something to catch in Reserved and
    // Blocked, beyond groups and teachers.
    generator.Reserved.Teachers["Other"][2] = true;
    generator.Blocked["Nobody"] = true;
    // The packed text serves as a snapshot of the generator, compared again after the call.
    const std::string before = packJSON(generator);

    const std::vector<DayList> days = generator.Template();

    EXPECT_EQ(packJSON(generator), before);
    // The result is indexed by weekday and has seven entries even for a partial week. Starting
    // from Wednesday, 0 to 2 stay unset and 3 to 6 are filled.
    ASSERT_EQ(days.size(), 7U);
    for (std::size_t day = 0; day < 3; ++day) EXPECT_FALSE(days[day]) << day;
    for (std::size_t day = 3; day < 7; ++day) {
        ASSERT_TRUE(days[day]) << day;
        ASSERT_EQ(days[day]->size(), 1U) << day;
        EXPECT_EQ(static_cast<std::size_t>((*days[day])[0].Day), day);
        EXPECT_EQ((*days[day])[0].Group, "G");
        EXPECT_TRUE(hasLesson((*days[day])[0], "Math")) << day;
    }
    EXPECT_FALSE(fs::exists("output"));  // no workbook without Debug
}

TEST_F(TemplateTest, FromSundayGivesAllSevenDays) {
    Generator generator = fixture::smallGenerator(DayType::SUNDAY);
    const std::vector<DayList> days = generator.Template();
    ASSERT_EQ(days.size(), 7U);
    for (std::size_t day = 0; day < 7; ++day) ASSERT_TRUE(days[day]) << day;
    // Sunday has a table for the group, but one without the lesson, which is different from an
    // unset day.
    EXPECT_FALSE(hasLesson((*days[0])[0], "Math"));  // nothing is placed on Sunday
    EXPECT_TRUE(hasLesson((*days[1])[0], "Math"));
    EXPECT_EQ(generator.Day, DayType::SUNDAY);
}

TEST_F(TemplateTest, DebugWritesTheWorkbookWhenTheOutputDirectoryExists) {
    // Template() does not create this directory itself, as the next test shows, so it has to be
    // there beforehand.
    fs::create_directory("output");
    Generator generator = fixture::smallGenerator(DayType::FRIDAY);
    generator.Debug = true;
    ::testing::internal::CaptureStdout();  // the day loop's trace lines
    const std::vector<DayList> days = generator.Template();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(days[5] && days[6]);
    EXPECT_EQ(readBytes("output/template.xlsx").substr(0, 2), "PK");
    EXPECT_EQ(filesIn("output"), std::vector<std::string>{"template.xlsx"});
}

TEST_F(TemplateTest, DebugWithoutOutputDirectoryStillGenerates) {
    Generator generator = fixture::smallGenerator(DayType::FRIDAY);
    generator.Debug = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::vector<DayList> days = generator.Template();
    ::testing::internal::GetCapturedStdout();
    // The workbook cannot be written here, and that must neither print an error nor cost the
    // caller the generated days.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(days[5] && days[6]);
    EXPECT_TRUE(hasLesson((*days[5])[0], "Math"));
    EXPECT_FALSE(fs::exists("output"));
}

}  // namespace
}  // namespace schedule
