#!/usr/bin/env bash
# The by-id case alone, for profiling: the server's threads held to CPU 1,
# wrk on CPU 0, one run of wrk against /api/attestation/ID over CONNECTIONS.
# Prints the server's CPU per request split into user and kernel, its
# system calls and context switches per request, and its resident size idle,
# at the peak and 10 s after the load. With PROFILE=1 it also records a
# cpu-clock profile of the server with perf and prints its top entries
# (PERF_EVENT and PERF_CALLGRAPH choose another event and call graph).
# With DSN=unix the server reaches MariaDB over its unix socket; with
# LIST=1 the requests are the list of all 10,000 rows instead (ROWS=N
# fills the table with N rows instead of 10,000), with
# CREATE=1 creates of teachers. DB_CPU=N holds MariaDB to CPU N. BINARY=path
# runs that server build instead of this tree's (to set two builds against
# each other, run them in turn).
# Usage: bench/byid.sh [SECONDS, default 10] [CONNECTIONS, default 16]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. bench/common.sh
seconds=${1:-10}
conns=${2:-16}

binary=$(bench_binary)

bench_workdir timetable-byid

bench_database "$work/db"
mariadb_sql "$work/db" bench -e "INSERT INTO attestation (name, shortname)
  SELECT CONCAT('Экзамен по дисциплине ', seq), CONCAT('Э', seq) FROM seq_1_to_${ROWS:-10000};"

if [ "${DSN:-tcp}" = unix ]; then
  source="bench:$password@unix($work/db/mysqld.sock)/bench?parseTime=true&charset=utf8&loc=Local"
else
  source="bench:$password@tcp(127.0.0.1:$dbport)/bench?parseTime=true&charset=utf8&loc=Local"
fi
bench_server "$work" "$source" taskset -c 1 ${WRAP:-}
sleep 1
rss() { awk '/^VmRSS/ {printf "%.1f", $2/1024}' "/proc/$server_pid/status"; }
hwm() { awk '/^VmHWM/ {printf "%.1f", $2/1024}' "/proc/$server_pid/status"; }
echo "idle RSS $(rss) MB, threads $(ls /proc/$server_pid/task | wc -l), load $(cut -d' ' -f1-3 /proc/loadavg)"

# DB_CPU=N holds MariaDB's threads to CPU N, off the server's core.
[ -n "${DB_CPU:-}" ] && taskset -a -p -c "$DB_CPU" "$(cat "$work/db/mysqld.pid")" >/dev/null
export BENCH_IDS=${ROWS:-10000}
target=(-s bench/byid.lua "http://127.0.0.1:$port/")
[ "${LIST:-0}" = 1 ] && target=("http://127.0.0.1:$port/api/attestation/")
[ "${CREATE:-0}" = 1 ] && target=(-s bench/create.lua "http://127.0.0.1:$port/api/teacher/")
# Warm-up: every database connection opened and its statements prepared.
taskset -c 0 wrk -t1 -c"$conns" -d2s "${target[@]}" >/dev/null
# AFTER_LIST=1: first the 10,000-row list over as many connections, then 5 s
# idle, as a run of bench/server.sh has before its next case.
if [ "${AFTER_LIST:-0}" = 1 ]; then
  taskset -c 0 wrk -t1 -c"$conns" -d5s --timeout 30s "http://127.0.0.1:$port/api/attestation/" >/dev/null
  sleep 5
fi

ticks_per_s=$(getconf CLK_TCK)
stat() { awk '{print $14, $15}' "/proc/$server_pid/stat"; }
db_pid=$(cat "$work/db/mysqld.pid")
db_ticks() { awk '{print $14 + $15}' "/proc/$db_pid/stat"; }
read -r user0 sys0 <<<"$(stat)"
db0=$(db_ticks)
perf_out="$work/perf-stat"
perf stat -e raw_syscalls:sys_enter,context-switches,page-faults -p "$server_pid" -o "$perf_out" -- sleep "$((seconds + 1))" &
perf_stat_pid=$!
if [ "${PROFILE:-0}" = 1 ]; then
  perf record -e "${PERF_EVENT:-cpu-clock}" ${PERF_CALLGRAPH:--g} -p "$server_pid" -o "$work/perf.data" -- sleep "$seconds" 2>/dev/null &
  perf_record_pid=$!
fi
if [ "${SYSCALLS:-0}" = 1 ]; then
  perf trace -s ${TRACE_OPTIONS:-} -p "$server_pid" -o "$work/trace" -- sleep "$seconds" 2>/dev/null &
  perf_trace_pid=$!
fi
out=$(taskset -c 0 wrk -t1 -c"$conns" -d"${seconds}s" --latency --timeout 30s "${target[@]}")
read -r user1 sys1 <<<"$(stat)"
db1=$(db_ticks)
wait "$perf_stat_pid"
requests=$(awk '/requests in/ {print $1}' <<<"$out")
awk -v u=$((user1 - user0)) -v s=$((sys1 - sys0)) -v d=$((db1 - db0)) -v n="$requests" -v hz="$ticks_per_s" 'BEGIN {
  printf "CPU per request: %.1f us (user %.1f, kernel %.1f); mariadbd %.1f us\n", (u + s) * 1e6 / hz / n, u * 1e6 / hz / n, s * 1e6 / hz / n, d * 1e6 / hz / n }'
awk -v n="$requests" '/raw_syscalls:sys_enter/ {gsub(/,/, "", $1); printf "system calls per request: %.2f\n", $1 / n}
  /context-switches/ {gsub(/,/, "", $1); printf "context switches per request: %.2f\n", $1 / n}
  /page-faults/ {gsub(/,/, "", $1); printf "page faults per request: %.3f\n", $1 / n}' "$perf_out"
awk '/Requests\/sec/ {print "requests/s:", $2} $1 == "99%" {print "p99:", $2} /Non-2xx|Socket errors/' <<<"$out"
if [ "${SYSCALLS:-0}" = 1 ]; then
  wait "$perf_trace_pid" || true
  if [ -n "${TRACE_KEEP:-}" ]; then cp "$work/trace" "$TRACE_KEEP"; fi
  echo "--- system calls per request, all threads (perf trace slows the server)"
  awk -v n="$requests" '$2 ~ /^[0-9]+$/ && NF >= 3 && $1 !~ /^-/ {c[$1] += $2} END {for (k in c) printf "%8.2f %s\n", c[k] / n, k}' "$work/trace" | sort -rn | head -20 || true
fi
echo "peak RSS $(hwm) MB, after load RSS $(rss) MB"
sleep 10
echo "10 s after load RSS $(rss) MB"
if [ "${PROFILE:-0}" = 1 ]; then
  wait "$perf_record_pid" || true
  if [ -n "${PERF_KEEP:-}" ]; then cp "$work/perf.data" "$PERF_KEEP"; fi
  echo "--- by shared object"
  perf report -i "$work/perf.data" --no-children --sort dso --stdio -g none >"$work/report-dso" 2>/dev/null || true
  grep '%' "$work/report-dso" | head -12 || true
  echo "--- top functions"
  perf report -i "$work/perf.data" --no-children --sort dso,sym --stdio -g none >"$work/report-sym" 2>/dev/null || true
  grep '%' "$work/report-sym" | head -40 || true
fi
