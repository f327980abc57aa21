#!/usr/bin/env bash
# Answer times while the database stalls: the sample college in a private
# MariaDB, the server in front of it, a few requests so that the pool holds
# connections, then MariaDB stopped with SIGSTOP and COUNT concurrent
# GET /api/teacher/N (bench/burst.py), which prints min, median, 90th
# percentile and max of the answer times and the statuses. A page is timed
# during the burst; after SIGCONT the script times how long until a teacher
# is served again. The server is the build of this tree, or BINARY.
# Usage: bench/stall.sh [COUNT, default 300] [ROUNDS, default 1]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. bench/common.sh
count=${1:-300}
rounds=${2:-1}

binary=$(bench_binary)

bench_workdir timetable-stall

bench_database "$work/db"
db_pid=$(cat "$work/db/mysqld.pid")
mariadb_sql "$work/db" bench <db/sample.sql

bench_server "$work" "bench:$password@tcp(127.0.0.1:$dbport)/bench?parseTime=true&charset=utf8&loc=Local"

paths=()
for n in $(seq 1 16); do paths+=("/api/teacher/$n"); done
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 30 "http://127.0.0.1:$port$1"; }
for round in $(seq 1 "$rounds"); do
  for path in "${paths[@]}"; do status "$path" >/dev/null; done
  kill -STOP "$db_pid"
  sleep 0.2
  python3 bench/burst.py "$port" "$count" "${paths[@]}" &
  burst=$!
  sleep 0.5
  page=$(curl -s -o /dev/null -w '%{time_total}' --max-time 30 "http://127.0.0.1:$port/plan/")
  wait "$burst"
  echo "page /plan/ during the burst: ${page} s"
  kill -CONT "$db_pid"
  back=$(date +%s.%N)
  until [ "$(status /api/teacher/1)" = 200 ]; do sleep 0.05; done
  awk -v now="$(date +%s.%N)" -v back="$back" 'BEGIN { printf "served again %.2f s after SIGCONT\n", now - back }' 
done
