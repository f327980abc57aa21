#!/usr/bin/env bash
# Requests/s and p99 through the balancer with one service instance and
# with two, on a cluster of three Galera nodes on this machine
# (scripts/cluster.sh, in .local/cluster-bench, removed afterwards): by-id
# reads over 10,000 attestations, creates of teachers, and creates with an
# Idempotency-Key. Nothing is pinned to a core: on a shared machine of two
# cores the ratio between the two setups says more than the rates; the load
# average is printed before and after. Each case runs ROUNDS times, one
# setup after the other, and the median round of each is shown.
# Usage: bench/cluster.sh [SECONDS per run, default 10] [CONNECTIONS, default 16] [ROUNDS, default 3]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
conns=${2:-16}
rounds=${3:-3}
export TIMETABLE_CLUSTER_DIR=$root/.local/cluster-bench
export TIMETABLE_CLUSTER_INSTANCES=2

one_pid_file=$TIMETABLE_CLUSTER_DIR/haproxy-one.pid
cleanup() {
  if [ -f "$one_pid_file" ] && tr '\0' ' ' <"/proc/$(cat "$one_pid_file")/cmdline" 2>/dev/null | grep -q haproxy; then
    kill "$(cat "$one_pid_file")" 2>/dev/null || true
  fi
  bash scripts/cluster.sh down >/dev/null 2>&1 || true
  rm -rf "$TIMETABLE_CLUSTER_DIR"
}
trap cleanup EXIT
cleanup

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target timetable-server >/dev/null
bash scripts/cluster.sh up
. "$TIMETABLE_CLUSTER_DIR/ports"
mariadb --no-defaults --socket="$TIMETABLE_CLUSTER_DIR/node1/mysqld.sock" -uroot timetable -e "
  INSERT INTO attestation (id, name, shortname)
  SELECT seq, CONCAT('Экзамен по дисциплине ', seq), CONCAT('Э', seq) FROM seq_1_to_10000;"

# The same balancer in front of instance 1 alone, on a port of its own.
one_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -e '/server instance2 /d' -e "s/bind 127.0.0.1:$balancer_port/bind 127.0.0.1:$one_port/" \
  "$TIMETABLE_CLUSTER_DIR/haproxy.cfg" >"$TIMETABLE_CLUSTER_DIR/haproxy-one.cfg"
haproxy -D -f "$TIMETABLE_CLUSTER_DIR/haproxy-one.cfg" -p "$one_pid_file"
sleep 2

# measure PORT SCRIPT PATH -> "requests/s p99ms errors"
measure() {
  local out
  out=$(BENCH_IDS=10000 BENCH_PATH=$3 wrk -t2 -c"$conns" -d"${seconds}s" --latency --timeout 30s -s "bench/$2" \
    "http://127.0.0.1:$1$3")
  awk '/Requests\/sec/ {rps=int($2)}
       $1=="99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; p99=v}
       /Non-2xx/ {e+=$NF} /Socket errors/ {gsub(/,/,""); e+=$4+$6+$8+$10}
       END {printf "%d %.2f %d\n", rps, p99, e}' <<<"$out"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s | %9s %8s %6s | %9s %8s %6s | %5s\n' case "1 inst r/s" "p99 ms" errors "2 inst r/s" "p99 ms" errors ratio
for bench_case in "by-id:byid.lua:/api/attestation/" "create:create.lua:/api/teacher/" "create+key:create_keyed.lua:/api/teacher/"; do
  IFS=: read -r name script path <<<"$bench_case"
  # A short run first: every connection open and every statement prepared.
  BENCH_IDS=10000 BENCH_PATH=$path wrk -t2 -c"$conns" -d2s -s "bench/$script" "http://127.0.0.1:$balancer_port$path" >/dev/null
  : >"$TIMETABLE_CLUSTER_DIR/one" && : >"$TIMETABLE_CLUSTER_DIR/two"
  for _ in $(seq 1 "$rounds"); do
    measure "$one_port" "$script" "$path" >>"$TIMETABLE_CLUSTER_DIR/one"
    measure "$balancer_port" "$script" "$path" >>"$TIMETABLE_CLUSTER_DIR/two"
  done
  read -r r1 p1 e1 <<<"$(sort -n "$TIMETABLE_CLUSTER_DIR/one" | sed -n "$(((rounds + 1) / 2))p")"
  read -r r2 p2 e2 <<<"$(sort -n "$TIMETABLE_CLUSTER_DIR/two" | sed -n "$(((rounds + 1) / 2))p")"
  printf '%-14s | %9s %8s %6s | %9s %8s %6s | %5.2f\n' "$name" "$r1" "$p1" "$e1" "$r2" "$p2" "$e2" \
    "$(awk -v a="$r2" -v b="$r1" 'BEGIN {print (b > 0 ? a / b : 0)}')"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
