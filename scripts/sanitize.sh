#!/usr/bin/env bash
# Usage: scripts/sanitize.sh [--target NAME]... [ctest arguments]
# Builds everything with the address and undefined-behaviour sanitizers into
# build-sanitize/ and runs the whole test suite once against a private
# MariaDB server. Any sanitizer finding fails its test. With --target only
# the named targets are built; name their tests in the ctest arguments, for
# example the line of shared reads:
#   scripts/sanitize.sh --target line_test -R LineTest
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

targets=()
while [ "${1:-}" = --target ]; do
  [ -n "${2:-}" ] || { echo "sanitize: --target needs a name" >&2; exit 2; }
  targets+=(--target "$2")
  shift 2
done

bash scripts/install-deps.sh
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIMETABLE_SANITIZE=ON \
  $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
cmake --build build-sanitize -j2 "${targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec bash scripts/with-test-db.sh ctest --test-dir build-sanitize --output-on-failure -j2 "$@"
