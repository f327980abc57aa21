"""Prints the lessons of a week workbook as JSON, for the browser tests to
compare with the week the page showed.

usage: workbook_lessons.py BOOK.xlsx

The answer is {"Monday-1": {"group": {"0": ["subject", ...], ...}, ...}, ...}:
for every day sheet, each group by the heading of its three columns
("Группа NAME", three groups per block of 13 rows) and each period from 0
with a lesson, the subjects of its cell (the marks of the halves removed).
"""
import json
import sys

import openpyxl

BLOCK_ROWS = 13
PERIODS = 11


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    lessons = {}
    for sheet in book.worksheets[1:]:
        day = lessons.setdefault(sheet.title, {})
        for top in range(1, sheet.max_row + 1, BLOCK_ROWS):
            for position in range(3):
                column = 3 * position + 2
                heading = sheet.cell(top, column).value
                if not heading or not heading.startswith("Группа "):
                    continue
                periods = day.setdefault(heading[len("Группа "):], {})
                for period in range(PERIODS):
                    text = sheet.cell(top + 2 + period, column).value or ""
                    subjects = []
                    for part in text.split("\n"):
                        for mark in (" (A)", " (B)"):
                            if part.endswith(mark):
                                part = part[: -len(mark)]
                        if part:
                            subjects.append(part)
                    if subjects:
                        periods[str(period)] = sorted(subjects)
    json.dump(lessons, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
