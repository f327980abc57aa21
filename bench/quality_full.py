"""The week route on the XHSTT instances of ../shared/quality (or
$XHSTT_QUALITY), each whole instance under a week shape of its own day:

    /usr/bin/python3 bench/quality_full.py [--seeds 10] [--variant full fit]
                                           [--only NAME ...] [--query complete=0]

For "full" (the whole instance) the college gets a "week_shape" setting with
the instance's days and periods and a daily limit its load needs (the most
lessons a published solution gives one group on one day; with --limit load
the least that holds the largest load of a group), and a bell row for each
of those periods. For "fit" (the lessons a published solution puts
inside our fixed day) the college keeps the fixed day, as the measure of
../shared/quality runs it. For each seed the script asks
GET /api/schedule/week?seed=S (completed by default; --query adds to the
query, e.g. complete=0 for the greedy week alone) and checks the week twice:
with the measure's own check (clashes, unavailable periods, wrong teacher or
room, more than the load, and the shape's periods and daily limit) and with
our checker (bench/week_check over the college exported by
timetable-export-inputs). It prints one line per seed and a table.

MariaDB and the server run on free loopback ports, in a scratch folder that
is removed afterwards, so that the script may run beside anything else.
TIMETABLE_BUILD names the build folder holding timetable-server,
timetable-export-inputs and bench/week_check (default build-bench).
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
from collections import Counter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUALITY = os.environ.get("XHSTT_QUALITY", os.path.join(ROOT, "..", "shared", "quality"))
sys.path.insert(0, QUALITY)

import convert  # noqa: E402
import measure  # noqa: E402
from xhstt import Instance  # noqa: E402

BUILD = os.environ.get("TIMETABLE_BUILD", os.path.join(ROOT, "build-bench"))
WEEKDAYS = convert.WEEKDAYS
FIXED_LIMIT = convert.DAILY_LIMIT


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def solution_daily_limit(inst, college):
    """The most lessons that the clean published solutions give one group on
    one day: the least daily limit under which a known complete week holds."""
    most = 1
    for sol in inst.solutions:
        check = inst.check_solution(sol)
        if check["missing"] or check["clashes"] or check["unavailable"]:
            continue
        per_day = Counter()
        for eid, t, _ in check["lessons"]:
            group, _ = college._event_owner(inst.event_by_id[eid])
            per_day[(group, college.slot_of_time[t][0])] += 1
        most = max(most, max(per_day.values()))
    return most


def load_daily_limit(inst, college):
    """The least daily limit that lets the largest weekly load of a group fit
    the instance's days at all."""
    load = Counter()
    for line in college.lines:
        load[line["group"]] += line["count"]
    return max(1, -(-max(load.values()) // len(inst.days)))


def full_shape(inst, college, limit):
    """The instance's own day as a week_shape setting: its days (Monday on),
    the periods each has, and a daily limit: what its published solutions
    need ("solution") or what its largest load needs ("load")."""
    days = {WEEKDAYS[d]: list(range(inst.periods_per_day[d])) for d in range(len(inst.days))}
    need = solution_daily_limit if limit == "solution" else load_daily_limit
    return {"days": days, "daily_limit": need(inst, college)}


def fixed_shape():
    """Our fixed day in the setting's spelling (what the route uses without one)."""
    days = {WEEKDAYS[wd - 1]: [p for p in range(convert.NUM_PERIODS) if convert.service_allows(wd, p)]
            for wd in range(1, 7)}
    return {"days": days, "daily_limit": FIXED_LIMIT}


def add_bells(dbname, count):
    import pymysql
    conn = pymysql.connect(host="127.0.0.1", port=measure.DB_PORT, user=measure.DB_USER,
                           password=measure.DB_PASSWORD, database=dbname, charset="utf8mb4", autocommit=True)
    with conn.cursor() as cur:
        cur.executemany("INSERT INTO lesson (timestart, timeend) VALUES (%s, %s)",
                        [(f"{8 + p}:00", f"{8 + p}:45") for p in range(count)])
    conn.close()


def export_inputs(dbname, into):
    env = dict(os.environ)
    env["TIMETABLE_DATABASE"] = (f"{measure.DB_USER}:{measure.DB_PASSWORD}@tcp(127.0.0.1:{measure.DB_PORT})/"
                                 f"{dbname}?parseTime=true&charset=utf8&loc=Local")
    os.makedirs(into, exist_ok=True)
    subprocess.run([os.path.join(BUILD, "timetable-export-inputs"), into], cwd=into, env=env, check=True,
                   capture_output=True)


def our_checker(inputs, shape_file, weeks):
    """Hard findings and every rule found, per week file, by our checker."""
    out = subprocess.run([os.path.join(BUILD, "bench", "week_check"), inputs, shape_file, *weeks],
                         check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        path, rest = line.split(" lessons=", 1)
        fields = rest.split(" ")
        found[path] = {"hard": int(fields[1].split("=")[1]), "rules": " ".join(fields[2:])}
    return found


def holds(shape):
    periods = {(WEEKDAYS.index(day) + 1, p) for day, ps in shape["days"].items() for p in ps}
    return lambda wd, p: (wd, p) in periods


def same_shape(server, shape, dbname):
    """Stops the run unless the route builds its weeks in `shape` (a build
    older than the shape route is taken at its word)."""
    try:
        status, body = server.get("/api/schedule/shape")
    except urllib.error.HTTPError as e:
        if e.code == 404:
            return
        raise
    answer = json.loads(body)
    used = {day["Weekday"].lower(): day["Periods"] for day in answer["Days"] if day["Periods"]}
    if status != 200 or used != shape["days"] or answer["DailyLimit"] != shape["daily_limit"]:
        raise SystemExit(f"{dbname}: the week route's shape {body!r} is not the one written {shape}")


def run_instance(path, variant, seeds, query, scratch, limit):
    inst = Instance(path)
    college = convert.College(inst, variant)
    college.check_names()
    shape = full_shape(inst, college, limit) if variant == "full" else fixed_shape()
    slug = os.path.splitext(os.path.basename(path))[0].lower()[:40]
    dbname = f"xq_{slug}_{variant}"
    measure.load_college(college, dbname)
    run = measure.run_dir()
    settings = os.path.join(run, "settings.json")
    if variant == "full":
        add_bells(dbname, max(inst.periods_per_day))
        with open(settings, "w") as f:
            json.dump({"week_shape": shape}, f)
    elif os.path.exists(settings):
        os.remove(settings)
    inputs = os.path.join(scratch, dbname)
    export_inputs(dbname, inputs)
    shape_file = os.path.join(inputs, "shape.json")
    with open(shape_file, "w") as f:
        json.dump(shape, f)
    # The measure's own day rules become the shape's.
    measure.service_allows = holds(shape)
    measure.DAILY_LIMIT = shape["daily_limit"]

    server = measure.Server(dbname, free_port())
    runs = []
    try:
        same_shape(server, shape, dbname)
        for seed in range(1, seeds + 1):
            t0 = time.perf_counter()
            status, body = server.get(f"/api/schedule/week?seed={seed}{query}")
            ms = (time.perf_counter() - t0) * 1000
            if status != 200:
                raise SystemExit(f"{dbname}: seed {seed}: status {status}")
            week_file = os.path.join(inputs, f"week-{seed}.json")
            with open(week_file, "wb") as f:
                f.write(body)
            answer = json.loads(body)
            lessons, halves = measure.lessons_of_answer(answer, college)
            placed, hard, violations, rules = measure.check_week(lessons, college)
            hard += halves + rules["over the daily limit"] + rules["period the day rule refuses"]
            reasons = Counter()
            for u in answer.get("Unplaced") or []:
                reasons[u["Reason"] or "(no reason)"] += u["Needed"] - u["Placed"]
            completed = answer.get("Completed") or {}
            runs.append({"seed": seed, "ms": ms, "placed": placed, "hard": hard, "violations": violations,
                         "gaps": rules["free period inside a day"], "reasons": reasons, "file": week_file,
                         "search_ms": completed.get("Searched_ms"), "by_search": completed.get("Placed")})
    finally:
        server.stop()
    checked = our_checker(inputs, shape_file, [r["file"] for r in runs])
    for r in runs:
        r["checker"] = checked[r["file"]]
    return {"instance": os.path.basename(path).replace(".xml", ""), "variant": variant, "shape": shape,
            "required": college.required(), "runs": runs}


def describe_shape(inst_shape):
    if inst_shape == fixed_shape():
        return f"fixed day, limit {inst_shape['daily_limit']}"
    days = inst_shape["days"]
    periods = sorted({len(ps) for ps in days.values()})
    return f"{len(days)} days x {'/'.join(map(str, periods))} periods, limit {inst_shape['daily_limit']}"


def report(r):
    for x in r["runs"]:
        why = ", ".join(f"{k}: {n}" for k, n in x["reasons"].most_common())
        extra = (" violations " + json.dumps(dict(+x["violations"]))) if +x["violations"] else ""
        print(f"   {r['instance']} {r['variant']} seed {x['seed']:>2}: placed {x['placed']}/{r['required']}"
              f" hard {x['hard']} (checker {x['checker']['hard']}) free periods {x['gaps']}"
              f" {x['ms']:.0f} ms (search {x['search_ms']} ms, placed {x['by_search']}); checker: "
              f"{x['checker']['rules'] or '-'}; unplaced: {why or '-'}{extra}", flush=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def table(results, query):
    print(f"\nweek route{(' with ' + query.lstrip('&')) if query else ''}, "
          f"{len(results[0]['runs'])} seeds per instance")
    print("| instance | variant | shape | lessons | placed median (min-max) | % | hard: measure | hard: checker "
          "| free periods median | search placed median | search ms median | ms median |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        runs = r["runs"]
        placed = [x["placed"] for x in runs]
        med = statistics.median(placed)
        by_search = median(x["by_search"] for x in runs)
        search_ms = median(x["search_ms"] for x in runs)
        print(f"| {r['instance']} | {r['variant']} | {describe_shape(r['shape'])} | {r['required']} | "
              f"{med:g} ({min(placed)}-{max(placed)}) | {100.0 * med / r['required']:.1f} | "
              f"{sum(x['hard'] for x in runs)} | {sum(x['checker']['hard'] for x in runs)} | "
              f"{statistics.median(x['gaps'] for x in runs):g} | {'-' if by_search is None else f'{by_search:g}'} | "
              f"{'-' if search_ms is None else f'{search_ms:g}'} | "
              f"{statistics.median(x['ms'] for x in runs):.0f} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=10)
    ap.add_argument("--variant", nargs="*", default=["full", "fit"], choices=["full", "fit"])
    ap.add_argument("--only", nargs="*", help="instance file names (or prefixes) to run")
    ap.add_argument("--query", default="", help="added to each week request, e.g. complete=0")
    ap.add_argument("--limit", choices=["solution", "load"], default="solution",
                    help="full: the daily limit the published solutions need, or the least the load needs")
    ap.add_argument("--quiet", action="store_true", help="only the table")
    args = ap.parse_args()
    query = "&" + args.query if args.query else ""
    inst_dir = os.environ.get("XHSTT_DIR") or os.path.join(QUALITY, "instances")
    files = [f for f in measure.INSTANCES if os.path.exists(os.path.join(inst_dir, f))]
    if args.only:
        files = [f for f in files if any(f.startswith(o) for o in args.only)]
    if not files:
        raise SystemExit(f"no instances found in {inst_dir}")
    measure.SERVER = os.environ.get("TIMETABLE_SERVER", os.path.join(BUILD, "timetable-server"))
    measure.SCHEMA = os.path.join(ROOT, "db", "schema.sql")
    scratch = tempfile.mkdtemp(prefix="quality-full.")
    measure.STATE = scratch
    measure.DB_PORT = free_port()
    results = []
    try:
        measure.start_mariadb()
        for variant in args.variant:
            for f in files:
                r = run_instance(os.path.join(inst_dir, f), variant, args.seeds, query, scratch, args.limit)
                results.append(r)
                if not args.quiet:
                    report(r)
    finally:
        measure.stop_mariadb()
        time.sleep(0.5)
        shutil.rmtree(scratch, ignore_errors=True)
    table(results, query)


if __name__ == "__main__":
    main()
