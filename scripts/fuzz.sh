#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [SECONDS]    or    RUNS=N scripts/fuzz.sh
# Builds the libFuzzer targets of fuzz/ with clang and the address and
# undefined sanitizers into build-fuzz/, then runs each for SECONDS (default
# 60), or for N executions when RUNS is set, starting from its seed corpus
# in fuzz/corpus/<target>; TARGETS="record dsn" picks some of them. New inputs go
# to build-fuzz/corpus/<target>, crashing ones to build-fuzz/crashes/; the
# committed seeds stay as they are. Prints the executions per target; the
# exit status is 1 when any target found a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

bash scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DTIMETABLE_FUZZ=ON -DTIMETABLE_SANITIZE=ON \
  $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
read -r -a targets <<<"${TARGETS:-connection record dsn input_files}"
cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p build-fuzz/crashes
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  if [ -n "${RUNS:-}" ]; then limit=(-runs="$RUNS"); else limit=(-max_total_time="$seconds"); fi
  options=("${limit[@]}" -artifact_prefix=build-fuzz/crashes/"$target"- -print_final_stats=1)
  case $target in
    # The server's threads live as long as the process.
    connection) options+=(-dict=fuzz/http.dict -detect_leaks=0 -timeout=30) ;;
  esac
  log=build-fuzz/$target.log
  if ! build-fuzz/fuzz/fuzz_"$target" "${options[@]}" "$corpus" fuzz/corpus/"$target" >"$log" 2>&1; then
    failed=1
    echo "fuzz_$target: crash, see $log and build-fuzz/crashes/" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
  echo "fuzz_$target: ${runs:-?} executions in ${took:-$seconds} s"
done
exit $failed
