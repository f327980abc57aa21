"""Reads a downloaded week workbook with openpyxl and checks it against the
input files it was generated from.

usage: check_week_workbook.py BOOK.xlsx GROUPS.json TEACHERS.json

The sheets are Init, then Monday-1 to Saturday-6 and Sunday-0; every day
sheet heads each group's three columns with its name, in byte order, three
groups per block of 13 rows; every lesson cell names subjects of its group;
Sunday has no lesson; and every group that has a subject its teacher can
give (a teacher with rooms, lessons left, a weekly allowance) has lessons in
the week.
"""
import json
import sys

import openpyxl

DAYS = ["Monday-1", "Tuesday-2", "Wednesday-3", "Thursday-4", "Friday-5", "Saturday-6", "Sunday-0"]


def fail(message):
    print("check_week_workbook: " + message)
    sys.exit(1)


def main():
    book_path, groups_path, teachers_path = sys.argv[1:4]
    book = openpyxl.load_workbook(book_path)
    if book.sheetnames != ["Init"] + DAYS:
        fail("sheets are %r" % book.sheetnames)
    with open(groups_path, encoding="utf-8") as f:
        groups = json.load(f)
    with open(teachers_path, encoding="utf-8") as f:
        teachers = {t["name"]: t for t in json.load(f)}

    names = sorted((g["name"] for g in groups), key=lambda n: n.encode("utf-8"))
    subjects = {g["name"]: {s["name"] for s in g["subjects"]} for g in groups}
    lessons = {name: 0 for name in names}
    for title in DAYS:
        sheet = book[title]
        for index, name in enumerate(names):
            block, position = divmod(index, 3)
            top, column = 13 * block + 1, 3 * position + 2
            heading = sheet.cell(top, column).value
            if heading != "Группа " + name:
                fail("%s: heading %r where group %s was due" % (title, heading, name))
            for period in range(11):
                text = sheet.cell(top + 2 + period, column).value
                for part in (text or "").split("\n"):
                    for mark in (" (A)", " (B)"):
                        if part.endswith(mark):
                            part = part[: -len(mark)]
                    if not part:
                        continue
                    if part not in subjects[name]:
                        fail("%s: %s has %r, not one of its subjects" % (title, name, part))
                    if title == "Sunday-0":
                        fail("Sunday has the lesson %r of %s" % (part, name))
                    lessons[name] += 1

    for group in groups:
        teachable = [
            s for s in group["subjects"]
            if (teachers.get(s["teacher"]) or {}).get("cabinets")
            and s["lessons"]["week"] > 0
            and (s["lessons"]["theory"] > 0 or s["lessons"]["practice"] > 0)
        ]
        if teachable and lessons[group["name"]] == 0:
            fail("group %s has no lesson in the week" % group["name"])
    print("check_week_workbook: %d lessons in %d groups" % (sum(lessons.values()), len(names)))


main()
