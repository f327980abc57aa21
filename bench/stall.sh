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
. scripts/mariadb.sh
count=${1:-300}
rounds=${2:-1}

binary=${BINARY:-}
if [ -z "$binary" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-bench -j2 --target timetable-server >/dev/null
  binary="$root/build-bench/timetable-server"
fi

work=$(mktemp -d /tmp/timetable-stall.XXXXXX)
server_pid=""
db_pid=""
cleanup() {
  [ -n "$db_pid" ] && kill -CONT "$db_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  mariadb_stop "$work/db"
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

dbport=$(free_port)
mariadb_start "$work/db" "$dbport"
db_pid=$(cat "$work/db/mysqld.pid")
password="bench$RANDOM$RANDOM"
mariadb_sql "$work/db" <<SQL
CREATE DATABASE bench CHARACTER SET utf8mb4;
CREATE USER 'bench'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON bench.* TO 'bench'@'127.0.0.1';
SQL
mariadb_sql "$work/db" bench <db/schema.sql
mariadb_sql "$work/db" bench <db/sample.sql

mkdir -p "$work/run/log"
cp -r html "$work/run/html"
port=$(free_port)
(
  cd "$work/run"
  TIMETABLE_DATABASE="bench:$password@tcp(127.0.0.1:$dbport)/bench?parseTime=true&charset=utf8&loc=Local" \
    TIMETABLE_LISTEN="127.0.0.1:$port" exec "$binary" >/dev/null 2>&1
) &
server_pid=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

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
