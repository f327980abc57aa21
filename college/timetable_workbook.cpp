/*
 * Lays out stored lessons and one day's changes as sheets of a workbook. addTimetableSheets sorts
 * lessons into one sheet per group or teacher, lets frameOf settle which days and periods to draw,
 * then has addGrid fill a table for each parity that has lessons. addChangesSheet writes a single
 * sheet with a row per change. Both answer nothing on success or the workbook's error text, and
 * sheets added before an error are not taken back. Lessons are held by pointer into the caller's
 * data and not copied.
 */
#include "college/timetable_workbook.hpp"

#include "jsonio/utf8.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <tuple>

namespace college {
namespace {

// Indexed from Monday at 0, one less than the numbers weekdayNumbered gives. The size also bounds
// the day arrays below.
constexpr std::array<std::string_view, 6> DAY_TITLES = {"Понедельник", "Вторник", "Среда",
                                                        "Четверг",     "Пятница", "Суббота"};
// Periods 0 to 10; a lesson with a higher number is not drawn.
constexpr std::size_t PERIODS = 11;
// What a period the college's week shape closes shows in place of a lesson.
constexpr std::string_view CLOSED = "—";
constexpr std::size_t MAX_NAME = 28;  // of a sheet's 31, room for " (n)"

// `name` as a sheet may be called: the characters a sheet name may not
// hold become '-', it is cut to MAX_NAME characters, and apostrophes at its
// ends are dropped.
std::string sheetName(const std::string& name) {
    const std::string text = jsonio::validUtf8(name);
    std::string out;
    std::size_t characters = 0;
    // Counts characters, not bytes: 28 Cyrillic letters take 56 bytes and are all kept.
    for (std::size_t at = 0; at < text.size() && characters < MAX_NAME; ++characters) {
        // At least 1, so the loop moves on even where no valid sequence is found.
        const std::size_t length = std::max<std::size_t>(1, jsonio::validSequenceLength(std::string_view(text).substr(at)));
        const char c = text[at];
        // The forbidden characters are single bytes, so longer sequences are copied whole.
        const bool forbidden = length == 1 && (std::string_view("[]:*?/\\").find(c) != std::string_view::npos ||
                                               static_cast<unsigned char>(c) < 0x20);
        out += forbidden ? std::string("-") : text.substr(at, length);
        at += length;
    }
    while (!out.empty() && out.front() == '\'') out.erase(out.begin());
    while (!out.empty() && out.back() == '\'') out.pop_back();
    // A name that was empty or nothing but apostrophes has no characters left, and the sheet still
    // has to be called something.
    return out.empty() ? std::string("Лист") : out;
}

// A sheet named after `title`, as " (2)", " (3)" ... where the name is
// taken already.
schedule::AddedSheet addNamedSheet(schedule::Workbook& workbook, const std::string& title) {
    const std::string base = sheetName(title);
    schedule::AddedSheet added = workbook.addSheet(base);
    // Two long titles can be cut to the same base. Any failure of addSheet, not just a taken name,
    // leads to another try; after " (999)" the last error is returned.
    for (int n = 2; !added.sheet && n < 1000; ++n) added = workbook.addSheet(base + " (" + std::to_string(n) + ")");
    return added;
}

// The second line names whom the sheet's title does not: the teacher on a group's sheet, the group
// on a teacher's. For half B in room 12, a teacher's sheet shows the subject with " (подгр. Б)"
// and below it the group with ", ауд. 12".
std::string lessonText(const StoredLesson& lesson, SheetsBy by) {
    std::string text = lesson.Subject;
    // The half in Cyrillic, as the pages write it.
    if (!lesson.Half.empty()) text += lesson.Half == "A" ? " (подгр. А)" : " (подгр. Б)";
    text += '\n';
    if (by == SheetsBy::group) {
        text += lesson.Teacher;
    } else {
        text += lesson.Group;
    }
    if (!lesson.Room.empty()) text += ", ауд. " + lesson.Room;
    return text;
}

// Which weekdays (0 Monday) and periods a sheet draws: with the college's
// shape, the days and periods it holds, else every day and period; and in
// either case those where a lesson of the sheet stands, so that a lesson
// published before the shape changed is still shown.
struct Frame {
    // Day indexes into DAY_TITLES, ascending like the periods below; a grid has a column for each
    // day and a row for each period.
    std::vector<std::size_t> days;
    std::vector<std::size_t> periods;
    // Points at the optional given to frameOf, so a Frame must not outlive it, and closed() may be
    // called only once it is set.
    const std::optional<schedule::WeekShape>* shape = nullptr;

    // A period the shape does not hold on that day: drawn as closed, not
    // as a free slot.
    bool closed(std::size_t day, std::size_t period) const {
        return shape->has_value() && !(*shape)->holds(day, period);
    }
    // The extra one is the leading column with the period's number and time.
    std::size_t columns() const { return 1 + days.size(); }
};

// Days and periods are marked separately, so the frame is a full rectangle: if Monday holds
// periods 0 to 3 and Saturday 0 and 1, Saturday still gets cells for 2 and 3, which are drawn as
// closed. Lessons of both parities count, so the two grids of a sheet have the same columns.
Frame frameOf(const std::array<std::vector<const StoredLesson*>, 2>& byParity,
              const std::optional<schedule::WeekShape>& shape) {
    std::array<bool, DAY_TITLES.size()> day{};
    std::array<bool, PERIODS> period{};
    for (std::size_t d = 0; d < DAY_TITLES.size(); ++d) {
        for (std::size_t p = 0; p < PERIODS; ++p) {
            if (shape && !shape->holds(d, p)) continue;
            day[d] = true;
            period[p] = true;
        }
    }
    for (const auto& lessons : byParity) {
        for (const StoredLesson* lesson : lessons) {
            const std::uint64_t weekday = weekdayNumbered(lesson->Weekday).value_or(0);
            // An unrecognised weekday gives 0 and a period above 10 would overrun the array;
            // addGrid skips the same lessons.
            if (weekday == 0 || lesson->Period >= PERIODS) continue;
            day[weekday - 1] = true;
            period[lesson->Period] = true;
        }
    }
    Frame frame;
    frame.shape = &shape;
    for (std::size_t d = 0; d < day.size(); ++d) {
        if (day[d]) frame.days.push_back(d);
    }
    for (std::size_t p = 0; p < period.size(); ++p) {
        if (period[p]) frame.periods.push_back(p);
    }
    return frame;
}

void addGrid(schedule::Worksheet& sheet, Parity parity, const std::vector<const StoredLesson*>& lessons, SheetsBy by,
             const Frame& frame) {
    schedule::WorksheetRow& heading = sheet.addRow();
    const std::size_t first = heading.addCell(parity == Parity::even ? "Чётная неделя" : "Нечётная неделя");
    // Blank cells fill the rest of the merged heading. With six days there are 7 columns, and
    // mergeRight is told of the 6 beyond the first.
    for (std::size_t i = 1; i < frame.columns(); ++i) heading.addCell({});
    if (frame.columns() > 1) heading.mergeRight(first, frame.columns() - 1);

    schedule::WorksheetRow& titles = sheet.addRow();
    titles.addCell("Пара");
    for (const std::size_t day : frame.days) titles.addCell(std::string(DAY_TITLES[day]));

    // Gathered in full before the rows are written, since lessons may come in any order while rows
    // go out period by period.
    std::array<std::array<std::string, DAY_TITLES.size()>, PERIODS> cells;
    std::array<std::string, PERIODS> times;
    for (const StoredLesson* lesson : lessons) {
        const std::uint64_t weekday = weekdayNumbered(lesson->Weekday).value_or(0);
        if (weekday == 0 || lesson->Period >= PERIODS) continue;
        std::string& cell = cells[lesson->Period][weekday - 1];
        // Lessons can share a slot, such as halves A and B of a group, and are stacked in one
        // cell.
        if (!cell.empty()) cell += "\n";
        cell += lessonText(*lesson, by);
        // The first lesson with a start time sets the time for the whole row; later ones do not
        // change it.
        if (times[lesson->Period].empty() && !lesson->Timestart.empty()) {
            times[lesson->Period] = lesson->Timestart + "–" + lesson->Timeend;
        }
    }
    for (const std::size_t period : frame.periods) {
        schedule::WorksheetRow& row = sheet.addRow();
        row.setHeight(45);
        // Periods are numbered from 1 for staff: the first one is «1 пара».
        row.addCell(std::to_string(period + 1) + (times[period].empty() ? "" : "\n" + times[period]));
        for (const std::size_t day : frame.days) {
            std::string& cell = cells[period][day];
            // The closed mark needs an empty cell, so a lesson standing in a closed period is
            // still shown. Each cell is visited once, which allows the move.
            row.addCell(cell.empty() && frame.closed(day, period) ? std::string(CLOSED) : std::move(cell));
        }
    }
}

// What a change makes of its lesson, as the sheet's columns say it: what
// happens, what it has on the date, what the pattern had.
struct ChangeCells {
    std::string what;
    std::string now;
    std::string was;
};

// Kind decides which values are set against each other. A move from period 2 to 4 gives "4-я пара"
// now and "2-я пара" before, with the room added only if the change names a different one. An
// unknown Kind is shown as its raw text with the other two cells empty.
ChangeCells changeCells(const ChangeView& change) {
    const DatedLesson& lesson = change.Lesson;
    if (change.Kind == "substitute") return {"замена преподавателя", change.Teacher, lesson.Teacher};
    if (change.Kind == "room") return {"другая аудитория", "ауд. " + change.Room, "ауд. " + lesson.Room};
    if (change.Kind == "move") {
        const bool roomToo = !change.Room.empty() && change.Room != lesson.Room;
        return {"перенос", std::to_string(change.Period) + "-я пара" + (roomToo ? ", ауд. " + change.Room : ""),
                std::to_string(lesson.Period) + "-я пара"};
    }
    if (change.Kind == "cancel") return {"отмена", "занятия нет", lesson.Teacher};
    return {change.Kind, {}, {}};
}

// DD.MM.YYYY of a YYYY-MM-DD.
std::string russianDate(const std::string& date) {
    // Only the length is tested, and text of another length comes back unchanged. 2026-09-07
    // becomes 07.09.2026.
    if (date.size() != 10) return date;
    return date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4);
}

// The order must match the addCell calls for each change in addChangesSheet. The count also sets
// the width of the merged title and the last column to be sized.
constexpr std::array<std::string_view, 8> CHANGE_TITLES = {"Группа", "Пара", "Дисциплина", "Что меняется",
                                                           "Стало",  "Было", "Причина",    "Примечание"};

}  // namespace

std::optional<std::string> addChangesSheet(schedule::Workbook& workbook, const DayChanges& day) {
    const std::string date = russianDate(day.Date);
    // The first five characters are the day and month, which gives a name such as "Замены 07.09".
    const schedule::AddedSheet added = addNamedSheet(workbook, "Замены " + date.substr(0, 5));
    if (!added.sheet) return added.error;
    schedule::Worksheet& sheet = *added.sheet;
    sheet.setColumnWidth(1, 1, 14);
    sheet.setColumnWidth(2, 2, 6);
    sheet.setColumnWidth(3, 3, 30);
    sheet.setColumnWidth(4, 4, 20);
    sheet.setColumnWidth(5, CHANGE_TITLES.size(), 24);
    schedule::WorksheetRow& title = sheet.addRow();
    const std::size_t first = title.addCell("Замены на " + date);
    for (std::size_t i = 1; i < CHANGE_TITLES.size(); ++i) title.addCell({});
    title.mergeRight(first, CHANGE_TITLES.size() - 1);
    schedule::WorksheetRow& titles = sheet.addRow();
    for (const std::string_view column : CHANGE_TITLES) titles.addCell(std::string(column));

    std::vector<const ChangeView*> changes;
    for (const ChangeView& change : day.Changes) changes.push_back(&change);
    // Rows of one group must stand together for the naming below to work. Within a group they go
    // by period, then the whole group before halves A and B; equal ones keep their order in `day`.
    std::stable_sort(changes.begin(), changes.end(), [](const ChangeView* a, const ChangeView* b) {
        return std::tie(a->Lesson.Group, a->Lesson.Period, a->Lesson.Half) <
               std::tie(b->Lesson.Group, b->Lesson.Period, b->Lesson.Half);
    });
    // The group of the row before, null at the first row. It points into `day`, which outlives the
    // loop.
    const std::string* group = nullptr;
    for (const ChangeView* change : changes) {
        const DatedLesson& lesson = change->Lesson;
        ChangeCells cells = changeCells(*change);
        std::string subject = lesson.Subject;
        if (!lesson.Half.empty()) subject += lesson.Half == "A" ? " (подгр. А)" : " (подгр. Б)";
        schedule::WorksheetRow& row = sheet.addRow();
        // A group is named on its first row only, as the printed sheet does.
        row.addCell(group && *group == lesson.Group ? std::string() : lesson.Group);
        group = &lesson.Group;
        row.addCell(std::to_string(lesson.Period));
        row.addCell(std::move(subject));
        row.addCell(std::move(cells.what));
        row.addCell(std::move(cells.now));
        row.addCell(std::move(cells.was));
        row.addCell(change->Why);
        // A note that only repeats the reason is left blank.
        row.addCell(change->Note == change->Why ? std::string() : change->Note);
    }
    if (changes.empty()) sheet.addRow().addCell("Замен на этот день нет.");
    return std::nullopt;
}

std::optional<std::string> addTimetableSheets(schedule::Workbook& workbook, const std::vector<StoredLesson>& lessons,
                                              SheetsBy by, const std::optional<schedule::WeekShape>& shape) {
    // Sheets by name; within one, the lessons of each parity.
    std::map<std::string, std::array<std::vector<const StoredLesson*>, 2>> sheets;
    for (const StoredLesson& lesson : lessons) {
        // A lesson without a teacher has no teacher's sheet to stand on; sheets by group still
        // show it.
        if (by == SheetsBy::teacher && lesson.IDTeacher == 0) continue;
        const std::string& name = by == SheetsBy::group ? lesson.Group : lesson.Teacher;
        // Index 0 is odd and 1 even, as the loop over PARITIES below expects; any text other than
        // "even" counts as odd.
        sheets[name][lesson.Parity == parityName(Parity::even) ? 1 : 0].push_back(&lesson);
    }
    for (const auto& [name, byParity] : sheets) {
        const schedule::AddedSheet added = addNamedSheet(workbook, name);
        if (!added.sheet) return added.error;
        schedule::Worksheet& sheet = *added.sheet;
        const Frame frame = frameOf(byParity, shape);
        sheet.setColumnWidth(1, 1, 12);
        // There are no day columns when the shape holds nothing and no lesson can be placed, and
        // the range would then run from 2 to 1.
        if (frame.columns() > 1) sheet.setColumnWidth(2, frame.columns(), 28);
        schedule::WorksheetRow& title = sheet.addRow();
        const std::size_t first = title.addCell((by == SheetsBy::group ? "Группа " : "Преподаватель ") + name);
        for (std::size_t i = 1; i < frame.columns(); ++i) title.addCell({});
        if (frame.columns() > 1) title.mergeRight(first, frame.columns() - 1);
        // The odd week comes first, and a parity without lessons gets no grid at all.
        for (const Parity parity : PARITIES) {
            const auto& chosen = byParity[parity == Parity::even ? 1 : 0];
            if (!chosen.empty()) addGrid(sheet, parity, chosen, by, frame);
        }
    }
    // Also reached when every lesson was skipped for want of a teacher. The sheet added here keeps
    // the workbook from being left without one by this call.
    if (sheets.empty()) {
        const schedule::AddedSheet added = workbook.addSheet("Расписание");
        if (!added.sheet) return added.error;
        added.sheet->addRow().addCell("В расписании нет занятий.");
    }
    return std::nullopt;
}

}  // namespace college
