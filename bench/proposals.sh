#!/bin/sh
# Builds the proposals benchmark in Release mode and runs it against a
# private MariaDB (scripts/with-test-db.sh starts and removes it): the time
# to propose what may be done for a teacher absent a whole week in a
# college of 100 groups.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target proposals_bench -j2
bash scripts/with-test-db.sh ./build-bench/bench/proposals_bench
