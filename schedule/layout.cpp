// The timetable layout: where the tables of a day go on its sheet.

#include "schedule/layout.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace schedule {
namespace {

// Indexed by the numeric value of DayType, so the order must stay Sunday = 0 to Saturday = 6.
constexpr std::array<std::string_view, 7> DAY_NAMES{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rows of one block: the heading row, the column titles and the periods.
constexpr std::size_t BLOCK_ROWS = NUM_TABLES + 2;
// With three columns per group after the period column, a block spans columns 1 to 10; the widths
// set in addDaySheet and colWidthForCabinets rely on the same count.
constexpr std::size_t GROUPS_PER_BLOCK = 3;

// A cell of a period: one entry when both halves agree, else half A's entry
// and, when half B has one, a line feed and half B's.
std::string halvesText(const std::array<std::string, 2>& entries, std::string_view markA,
                       std::string_view markB) {
    // Also covers a period free for both halves, which gives an empty cell without marks.
    if (entries[0] == entries[1]) return entries[0];
    std::string text = entries[0];
    if (!entries[0].empty()) text += markA;
    // When only half B has an entry the text still starts with the line feed, so B's entry stays
    // on the second line of the cell.
    if (!entries[1].empty()) {
        text += '\n';
        text += entries[1];
        text += markB;
    }
    return text;
}

// Cells are appended to the rows, not addressed by column. The rows must already hold their period
// cell, and the tables of a block must be written left to right, each adding exactly three cells
// to every row.
void writeTable(std::deque<WorksheetRow>& rows, std::size_t firstRow, const Schedule& table) {
    WorksheetRow& heading = rows[firstRow];
    const std::size_t column = heading.addCell("Группа " + table.Group);
    heading.addCell({});
    heading.addCell({});
    heading.mergeRight(column, 2);

    WorksheetRow& titles = rows[firstRow + 1];
    titles.addCell("Предмет");
    titles.addCell("Преподаватель");
    titles.addCell("Кабинет");

    for (std::size_t period = 0; period < NUM_TABLES; ++period) {
        const Row& lesson = table.Table[period];
        WorksheetRow& row = rows[firstRow + 2 + period];
        row.addCell(halvesText(lesson.Subject, " (A)", " (B)"));
        row.addCell(halvesText(lesson.Teacher, "", ""));
        row.addCell(halvesText(lesson.Cabinet, "", ""));
    }
}

DayType nextDay(DayType day) { return static_cast<DayType>((static_cast<int>(day) + 1) % 7); }

}  // namespace

std::string_view dayName(DayType day) {
    // A negative day turns into a huge index, so the one comparison below rejects both ends.
    const auto index = static_cast<std::size_t>(day);
    return index < DAY_NAMES.size() ? DAY_NAMES[index] : std::string_view();
}

std::pair<std::unique_ptr<Workbook>, std::string> CreateXLSX(const std::string& fileName) {
    auto workbook = std::make_unique<Workbook>();
    if (!workbook->addSheet("Init").sheet) return {nullptr, std::string()};
    if (workbook->save(fileName)) return {nullptr, std::string()};
    return {std::move(workbook), fileName};
}

std::optional<std::string> addDaySheet(Workbook& workbook, DayType day, const DayList& tables, int iter) {
    const std::string_view name = dayName(day);
    if (name.empty()) return "day " + std::to_string(static_cast<int>(day)) + " is not a day of the week";

    const std::size_t count = tables ? tables->size() : 0;
    // Rounds up: 4 groups give (4 + 2) / 3 = 2 blocks. The minimum of 1 keeps the period column on
    // a day without tables.
    const std::size_t blocks = std::max<std::size_t>(1, (count + GROUPS_PER_BLOCK - 1) / GROUPS_PER_BLOCK);

    const AddedSheet added = workbook.addSheet(std::string(name) + "-" + std::to_string(iter));
    if (!added.sheet) return added.error;
    Worksheet& sheet = *added.sheet;

    sheet.setColumnWidth(2, 10, COL_W);
    // All rows are made before any table, because writeTable reaches them by index.
    for (std::size_t block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < BLOCK_ROWS; ++i) {
            WorksheetRow& row = sheet.addRow();
            row.setHeight(ROW_H);
            // Periods are shown counting from 1: row i = 2 holds period 0 and is labelled 1.
            row.addCell(i == 0 ? std::string("Пара") : std::to_string(i - 1));
        }
    }

    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t position = index % GROUPS_PER_BLOCK;
        // The division comes first: index 4 gives block 1, so first row 13, at position 1 with its
        // room column at 7.
        writeTable(sheet.rows(), index / GROUPS_PER_BLOCK * BLOCK_ROWS, (*tables)[index]);
        const auto column = static_cast<std::size_t>(colWidthForCabinets(static_cast<int>(position)));
        sheet.setColumnWidth(column, column, COL_W_CAB);
    }
    return std::nullopt;
}

std::optional<std::string> addWeekSheets(Workbook& workbook, const std::vector<DayList>& week, DayType firstDay) {
    if (auto added = workbook.addSheet("Init"); !added.sheet) return added.error;
    DayType day = firstDay;
    for (const DayList& tables : week) {
        // An error ends the week here, and the sheets added before it stay in the workbook.
        if (auto error = addDaySheet(workbook, day, tables, static_cast<int>(day))) return error;
        day = nextDay(day);
    }
    return std::nullopt;
}

}  // namespace schedule
