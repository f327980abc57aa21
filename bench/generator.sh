#!/bin/sh
# Builds the generator benchmark in Release mode and runs it.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target generator_bench -j2
./build-bench/bench/generator_bench
