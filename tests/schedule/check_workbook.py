"""Reads workbooks back with openpyxl and checks sheet names and order, cell
texts, merged ranges, column widths and row heights.

  /usr/bin/python3 check_workbook.py fixture DIR
      the files workbook_fixture wrote into DIR
  /usr/bin/python3 check_workbook.py week FILE GROUP...
      the week that timetable-generate --xlsx wrote, starting on Monday,
      for the groups given in name order"""

import sys

import openpyxl
from openpyxl.utils import get_column_letter

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def widths(sheet):
    """Width of each column whose width is set, by column number."""
    out = {}
    for dim in sheet.column_dimensions.values():
        if dim.customWidth or dim.width:
            for column in range(dim.min, dim.max + 1):
                out[column] = dim.width
    return out


def check_widths(sheet, narrow):
    # The file stores the width plus the cell padding (about 0.71).
    got = widths(sheet)
    check(sorted(got) == list(range(2, 11)),
          f"{sheet.title}: widths set for columns {sorted(got)}, expected 2 to 10")
    for column, width in got.items():
        expected = 10 if column in narrow else 30
        check(expected <= width < expected + 1,
              f"{sheet.title}: column {column} width {width}, expected {expected}")


def check_heights(sheet, rows):
    for row in range(1, rows + 1):
        dim = sheet.row_dimensions[row]
        check(dim.height == 30 and dim.customHeight,
              f"{sheet.title}: row {row} height {dim.height} custom {dim.customHeight}")
    check(sheet.max_row == rows, f"{sheet.title}: {sheet.max_row} rows, expected {rows}")


def check_grid(sheet, expected, rows, columns):
    """Every cell of the area holds exactly the expected text, or nothing."""
    for row in range(1, rows + 1):
        for column in range(1, columns + 1):
            cell = sheet.cell(row=row, column=column)
            want = expected.get((row, column))
            name = f"{sheet.title}!{get_column_letter(column)}{row}"
            check(cell.value == want, f"{name}: {cell.value!r}, expected {want!r}")
            if cell.value is not None:
                check(cell.data_type == "s", f"{name}: stored as {cell.data_type}, not text")


def period_labels(expected, top):
    expected[(top, 1)] = "Пара"
    for i in range(1, 13):
        expected[(top + i, 1)] = str(i - 1)


def group_heading(expected, top, column, group):
    expected[(top, column)] = "Группа " + group
    expected[(top + 1, column)] = "Предмет"
    expected[(top + 1, column + 1)] = "Преподаватель"
    expected[(top + 1, column + 2)] = "Кабинет"


def lesson(expected, top, column, period, subject, teacher, room):
    row = top + 2 + period
    expected[(row, column)] = subject
    expected[(row, column + 1)] = teacher
    expected[(row, column + 2)] = room


def merged(sheet):
    return sorted(str(r) for r in sheet.merged_cells.ranges)


def check_fixture(path):
    book = openpyxl.load_workbook(path)
    check(book.sheetnames == ["Init", "Monday-1", "Tuesday-2"], f"sheets {book.sheetnames}")
    if failures:
        return

    init = book["Init"]
    check(init.max_row == 1 and init.max_column == 1 and init["A1"].value is None,
          "Init is not empty")

    day = book["Monday-1"]
    expected = {}
    period_labels(expected, 1)
    period_labels(expected, 14)
    group_heading(expected, 1, 2, "Г-1")
    group_heading(expected, 1, 5, "Г-2")
    group_heading(expected, 1, 8, "Г-3")
    group_heading(expected, 14, 2, "Г-4")
    lesson(expected, 1, 2, 0, "Математика", "Иванов И.И.", "101")
    lesson(expected, 1, 2, 10, "Физика", "Петров П.П.", "102")
    lesson(expected, 1, 5, 1, "Информатика (A)\nХимия (B)", "Сидоров С.С.\nОрлова О.О.", "201\n305")
    lesson(expected, 1, 5, 2, "\nХимия (B)", "\nОрлова О.О.", "\n305")
    lesson(expected, 1, 5, 3, "Информатика (A)", "Сидоров С.С.", "201")
    lesson(expected, 1, 8, 4, "История", "Козлов К.К.\nЗайцев З.З.", "110\n111")
    lesson(expected, 14, 2, 0, "Литература", "Смирнова С.С.", "7")
    # Heights first: reading cells beyond the last row makes openpyxl add rows.
    check_heights(day, 26)
    check_grid(day, expected, 26, 12)
    check(merged(day) == ["B14:D14", "B1:D1", "E1:G1", "H1:J1"], f"Monday-1 merges {merged(day)}")
    check_widths(day, {4, 7, 10})

    empty = book["Tuesday-2"]
    expected = {}
    period_labels(expected, 1)
    check_heights(empty, 13)
    check_grid(empty, expected, 14, 12)
    check(merged(empty) == [], f"Tuesday-2 merges {merged(empty)}")
    check_widths(empty, set())


def check_template(path):
    book = openpyxl.load_workbook(path)
    names = ["Init", "Wednesday-3", "Thursday-4", "Friday-5", "Saturday-6"]
    check(book.sheetnames == names, f"template sheets {book.sheetnames}")
    for name in book.sheetnames[1:]:
        sheet = book[name]
        check(sheet["B1"].value == "Группа G", f"{name}!B1: {sheet['B1'].value!r}")
        check(merged(sheet) == ["B1:D1"], f"{name} merges {merged(sheet)}")
        subjects = [sheet.cell(row=row, column=2).value for row in range(3, 14)]
        check("Math" in subjects, f"{name}: no Math lesson in {subjects}")
        check_heights(sheet, 13)
        check_widths(sheet, {4})


def check_week(path, groups):
    book = openpyxl.load_workbook(path)
    names = ["Init", "Monday-1", "Tuesday-2", "Wednesday-3", "Thursday-4", "Friday-5",
             "Saturday-6", "Sunday-0"]
    check(book.sheetnames == names, f"week sheets {book.sheetnames}")
    blocks = max(1, (len(groups) + 2) // 3)
    for name in book.sheetnames[1:]:
        sheet = book[name]
        check_heights(sheet, 13 * blocks)
        for index, group in enumerate(groups):
            row = 13 * (index // 3) + 1
            column = 3 * (index % 3) + 2
            got = sheet.cell(row=row, column=column).value
            check(got == "Группа " + group, f"{name}: heading of {group} is {got!r}")
        check_widths(sheet, {3 * position + 4 for position in range(min(3, len(groups)))})
    sunday = book["Sunday-0"]
    lessons = [cell.value for row in sunday.iter_rows(min_row=3, min_col=2) for cell in row
               if cell.value not in (None, "Пара", "Предмет", "Преподаватель", "Кабинет")
               and not str(cell.value).startswith("Группа ")]
    check(lessons == [], f"Sunday has lessons {lessons}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "fixture":
        check_fixture(sys.argv[2] + "/fixture.xlsx")
        check_template(sys.argv[2] + "/output/template.xlsx")
    elif len(sys.argv) >= 4 and sys.argv[1] == "week":
        check_week(sys.argv[2], sys.argv[3:])
    else:
        print(__doc__)
        return 2
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
