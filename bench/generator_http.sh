#!/usr/bin/env bash
# Requests per second of /api/schedule/generate and of the workbook download
# on the sample college: a private MariaDB holding db/sample.sql, the input
# files written from it by timetable-export-inputs, then wrk against the
# server (2 threads, 8 connections).
# Usage: bench/generator_http.sh [SECONDS per measurement, default 10]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -z "${TIMETABLE_TEST_DATABASE:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-bench -j2 --target timetable-server timetable-export-inputs >/dev/null
  exec bash scripts/with-test-db.sh bash "$0" "$@"
fi
. scripts/mariadb.sh
seconds=${1:-10}

work=$(mktemp -d /tmp/timetable-bench.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mariadb --no-defaults --socket="$TIMETABLE_TEST_DB_SOCKET" -uroot timetable_test <db/sample.sql
cp -r html "$work/html"
mkdir "$work/log"
cd "$work"
export TIMETABLE_DATABASE="$TIMETABLE_TEST_DATABASE"
"$root/build-bench/timetable-export-inputs"
port=$(free_port)
TIMETABLE_LISTEN="127.0.0.1:$port" "$root/build-bench/timetable-server" >server.out 2>&1 &
server_pid=$!
for _ in $(seq 1 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/api/schedule/generate" && break
  sleep 0.1
done

for target in /api/schedule/generate /api/schedule/workbook; do
  echo "== $target"
  wrk -t2 -c8 -d"${seconds}s" "http://127.0.0.1:$port$target" | grep -E "Requests/sec|Latency|Non-2xx"
done
