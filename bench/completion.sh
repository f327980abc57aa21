#!/bin/sh
# The completion search against the greedy week alone:
#  1. the quality measure on the XHSTT instances of ../shared/quality (the
#     fit variant must be placed whole, with 0 hard violations), the greedy
#     week (?complete=0) and the completed week, over build/timetable-server;
#  2. synthetic colleges whose load fits the week (bench/completion_bench:
#     times, lessons left, the checker's hard findings), median of 5 seeds.
#   bash bench/completion.sh [SEEDS]        (default 5; sizes 100 and 2000 groups)
# Needs a build in build/ (the server) and python3-pymysql
# (scripts/install-deps.sh --bench).
set -eu
cd "$(dirname "$0")/.."
seeds=${1:-5}
echo "== XHSTT instances, the greedy week (?complete=0)"
/usr/bin/python3 bench/quality_week.py --query complete=0 --seeds "$seeds" --quiet
echo "== XHSTT instances, the completed week"
/usr/bin/python3 bench/quality_week.py --seeds "$seeds" --quiet
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target completion_bench -j2 >/dev/null
echo "== synthetic colleges, default budget"
./build-bench/bench/completion_bench 100 2000
