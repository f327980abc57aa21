#!/usr/bin/python3
"""Reads a calendar feed with python3-icalendar and checks it against what
the feed must hold.

usage: check_calendar.py FEED EXPECTED
FEED is the calendar's bytes; EXPECTED has one line per lesson and date,
"UID STATUS". Prints one line per problem and exits 1 when there is any.
"""
import sys

from icalendar import Calendar

feed_path, expected_path = sys.argv[1], sys.argv[2]
raw = open(feed_path, "rb").read()
problems = []

# Content lines end with CRLF and are folded to 75 octets at most.
lines = raw.split(b"\r\n")
if lines[-1] != b"":
    problems.append("the feed does not end with CRLF")
for number, line in enumerate(lines[:-1], 1):
    if b"\n" in line or b"\r" in line:
        problems.append(f"line {number} holds a bare line break")
    if len(line) > 75:
        problems.append(f"line {number} is {len(line)} octets long")

calendar = Calendar.from_ical(raw)
if calendar.name != "VCALENDAR" or str(calendar.get("VERSION")) != "2.0" or not calendar.get("PRODID"):
    problems.append("no VCALENDAR with VERSION 2.0 and a PRODID")

events = {}
for event in calendar.walk("VEVENT"):
    uid = str(event.get("UID"))
    if uid in events:
        problems.append(f"UID {uid} twice")
    for key in ("DTSTAMP", "DTSTART", "DTEND", "SUMMARY"):
        if event.get(key) is None:
            problems.append(f"{uid} has no {key}")
    if event.get("DTSTART") is not None and event.get("DTEND") is not None:
        if not event.decoded("DTSTART") < event.decoded("DTEND"):
            problems.append(f"{uid} ends before it starts")
    events[uid] = str(event.get("STATUS"))

expected = {}
for line in open(expected_path, encoding="utf-8"):
    if line.strip():
        uid, status = line.split()
        expected[uid] = status
for uid in sorted(set(expected) - set(events)):
    problems.append(f"no event {uid}")
for uid in sorted(set(events) - set(expected)):
    problems.append(f"an event too many: {uid}")
for uid in sorted(set(events) & set(expected)):
    if events[uid] != expected[uid]:
        problems.append(f"{uid} is {events[uid]}, not {expected[uid]}")

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"{len(events)} events")
