#!/usr/bin/env bash
# Load benchmark of the attestation and teacher resources: wrk against the
# server and, in the same run, the raw client sending the same prepared
# statements straight to the same MariaDB over the same number of
# connections. The server's threads are held to CPU 1 and wrk to CPU 0; the
# raw client runs on CPU 1 as the server did, so that the ratio compares
# what each costs, not how they share the cores. Under each case it
# prints the CPU time per request of the server, mariadbd and wrk, which the
# noise of a shared machine disturbs far less than the rates.
# Usage: bench/server.sh [SECONDS per measurement, default 10]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. bench/common.sh
seconds=${1:-10}

bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2 --target timetable-server bench-raw-client >/dev/null

work=$(mktemp -d /tmp/timetable-bench.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  mariadb_stop "$work/db"
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

bench_database "$work/db"

fill() {
  mariadb_sql "$work/db" bench -e "TRUNCATE attestation;
    INSERT INTO attestation (name, shortname)
    SELECT CONCAT('Экзамен по дисциплине ', seq), CONCAT('Э', seq) FROM seq_1_to_$1;"
}
fill_teachers() {
  mariadb_sql "$work/db" bench -e "TRUNCATE teacher;
    INSERT INTO teacher (name, id_classroom, surname, patronymic)
    SELECT CONCAT('Преподаватель ', seq), seq % 40, 'Иванов', 'Петрович' FROM seq_1_to_$1;"
}

binary="$root/build-bench/timetable-server"
bench_server "$work" "bench:$password@tcp(127.0.0.1:$dbport)/bench?parseTime=true&charset=utf8&loc=Local" taskset -c 1
sleep 1
rss() { awk '/^VmRSS/ {print int($2/1024)}' "/proc/$server_pid/status"; }
hwm() { awk '/^VmHWM/ {print int($2/1024)}' "/proc/$server_pid/status"; }
echo "server idle: RSS $(rss) MB, load average: $(cut -d" " -f1-3 /proc/loadavg)"

export BENCH_DB_PASSWORD=$password
db_pid=$(cat "$work/db/mysqld.pid")
ticks_per_s=$(getconf CLK_TCK)
# CPU time (user + system, in clock ticks) that process PID has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# CPU time per request, in ms, for TICKS over REQUESTS.
per_request() { awk -v t="$1" -v n="$2" -v hz="$ticks_per_s" 'BEGIN {printf "%.3f", (n > 0) ? (t * 1000 / hz / n) : 0}'; }

# wrk_run MODE RESOURCE CONNECTIONS -> "requests/s p99ms errors", MODE one
# of list, byid and create, RESOURCE the path under /api/; the CPU each
# process spent per request goes to $work/cpu.
wrk_run() {
  local mode=$1 resource=$2 c=$3 out threads=1 server0 db0 wrk_s
  # The raw client waits for every answer; so does wrk here, instead of
  # counting an answer slower than its default 2 s as an error.
  local args=(-t"$threads" -c"$c" -d"${seconds}s" --latency --timeout 30s)
  [ "$mode" != list ] && args+=(-s "bench/$mode.lua")
  server0=$(cpu_ticks "$server_pid")
  db0=$(cpu_ticks "$db_pid")
  local TIMEFORMAT='%U %S'
  { time out=$(BENCH_PATH="/api/$resource/" taskset -c 0 wrk "${args[@]}" "http://127.0.0.1:$port/api/$resource/"); } 2>"$work/wrk-time"
  local requests
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  echo "$requests" >"$work/requests"
  wrk_s=$(awk '{print $1 + $2}' "$work/wrk-time")
  echo "server $(per_request $(($(cpu_ticks "$server_pid") - server0)) "$requests")" \
    "mariadbd $(per_request $(($(cpu_ticks "$db_pid") - db0)) "$requests")" \
    "wrk $(per_request "$(awk -v s="$wrk_s" -v hz="$ticks_per_s" 'BEGIN {print s * hz}')" "$requests")" >"$work/cpu"
  local rps p99 errs
  rps=$(awk '/Requests\/sec/ {print int($2)}' <<<"$out")
  p99=$(awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; printf "%.2f", v}' <<<"$out")
  errs=$(awk '/Non-2xx/ {n+=$NF} /Socket errors/ {gsub(/,/,""); n+=$4+$6+$8+$10} END {print n+0}' <<<"$out")
  echo "$rps $p99 $errs"
}
# raw_run MODE TABLE CONNECTIONS, MODE one of list, byid and insert.
raw_run() {
  local db0 out
  db0=$(cpu_ticks "$db_pid")
  out=$(taskset -c 1 build-bench/bench/bench-raw-client 127.0.0.1 "$dbport" bench bench "$1" "$3" "$seconds" "$2")
  echo "$out"
  echo "mariadbd $(per_request $(($(cpu_ticks "$db_pid") - db0)) "$(awk -v s="$seconds" '{print int($1 * s)}' <<<"$out")")" >"$work/cpu-raw"
  # MariaDB ends the raw client's connections (up to 256 threads) after it
  # exits; the next case starts once that is done.
  sleep 3
}

printf '%-16s %5s | %10s %9s %6s | %10s %9s %6s | %6s\n' case conns "server r/s" "p99 ms" errors "raw r/s" "p99 ms" errors ratio
report() {
  local name=$1 c=$2 s=$3 r=$4
  read -r srps sp99 serr <<<"$s"
  read -r rrps rp99 rerr <<<"$r"
  printf '%-16s %5s | %10s %9s %6s | %10s %9s %6s | %6.2f\n' "$name" "$c" "$srps" "$sp99" "$serr" \
    "$rrps" "$rp99" "$rerr" "$(awk -v a="$srps" -v b="$rrps" 'BEGIN {print (b > 0 ? a / b : 0)}')"
  echo "    CPU ms per request: $(cat "$work/cpu") | raw: $(cat "$work/cpu-raw")"
}

fill 100
fill_teachers 100
for c in 16 256; do
  report "list 100 rows" "$c" "$(wrk_run list attestation "$c")" "$(raw_run list attestation "$c")"
  report "teacher list 100" "$c" "$(wrk_run list teacher "$c")" "$(raw_run list teacher "$c")"
done
fill 10000
fill_teachers 10000
export BENCH_IDS=10000
for c in 16 256; do
  report "by-id" "$c" "$(wrk_run byid attestation "$c")" "$(raw_run byid attestation "$c")"
  report "list 10000 rows" "$c" "$(wrk_run list attestation "$c")" "$(raw_run list attestation "$c")"
  report "teacher by-id" "$c" "$(wrk_run byid teacher "$c")" "$(raw_run byid teacher "$c")"
  report "teacher list 10k" "$c" "$(wrk_run list teacher "$c")" "$(raw_run list teacher "$c")"
done
# Creates last: they grow the teacher table.
teachers() { mariadb_sql "$work/db" bench -N -e 'SELECT COUNT(*) FROM teacher'; }
for c in 16 256; do
  before=$(teachers)
  served=$(wrk_run create teacher "$c")
  added=$(($(teachers) - before))
  report "teacher create" "$c" "$served" "$(raw_run insert teacher "$c")"
  # Requests still in flight when wrk stops are served but not counted.
  echo "    server creates: $(cat "$work/requests") answered, $added rows added"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "server after load: RSS $(rss) MB, peak RSS $(hwm) MB"
