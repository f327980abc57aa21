#!/bin/sh
# The completion search against the greedy week alone:
#  1. the XHSTT instances of ../shared/quality through the week route
#     (bench/quality_full.py): each whole instance under a week shape of its
#     own day, and the fit variant under our fixed day; the greedy week
#     (?complete=0), then the completed week; every week checked by the
#     measure's check and by our checker;
#  2. synthetic colleges whose load fits the week (bench/completion_bench:
#     times, lessons left, the checker's hard findings), median of 5 seeds.
#   bash bench/completion.sh [SEEDS]        (default 10; sizes 100 and 2000 groups)
# Needs python3-pymysql (scripts/install-deps.sh --bench); builds into
# build-bench/.
set -eu
cd "$(dirname "$0")/.."
seeds=${1:-10}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2 --target timetable-server timetable-export-inputs week_check completion_bench >/dev/null
echo "== XHSTT instances, the greedy week (?complete=0)"
/usr/bin/python3 bench/quality_full.py --query complete=0 --seeds "$seeds" --quiet
echo "== XHSTT instances, the completed week"
/usr/bin/python3 bench/quality_full.py --seeds "$seeds" --quiet
echo "== synthetic colleges, default budget"
./build-bench/bench/completion_bench 100 2000
