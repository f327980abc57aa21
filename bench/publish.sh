#!/bin/sh
# Builds the publish benchmark in Release mode and runs it against a private
# MariaDB (scripts/with-test-db.sh starts and removes it): the time to
# publish a generated week of 100 groups.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target publish_bench -j2
bash scripts/with-test-db.sh ./build-bench/bench/publish_bench
