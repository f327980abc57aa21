#!/bin/sh
# Builds the subject export benchmark in Release mode and runs it against a
# private MariaDB (scripts/with-test-db.sh starts and removes it).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target generator_export -j2
bash scripts/with-test-db.sh ./build-bench/bench/generator_export
