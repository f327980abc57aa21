#!/usr/bin/env bash
# Creates through the balancer while a database node fails, on a cluster of
# its own (scripts/cluster.sh with Galera's default time-outs, in
# .local/cluster-failover, removed afterwards): a node killed under load
# with an instance killed too, then the first node of an instance hung for
# 15 s. See bench/failover.py for what each case does and prints.
# Usage: bench/failover.sh [kill|hang|both, default both] [RATE per second, default 40] [CLIENTS, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cases=${1:-both}
rate=${2:-40}
clients=${3:-20}
export TIMETABLE_CLUSTER_DIR=$root/.local/cluster-failover
export TIMETABLE_CLUSTER_INSTANCES=2

cleanup() {
  # A node left stopped must go on to stop.
  [ -f "$TIMETABLE_CLUSTER_DIR/node1/node.pid" ] && kill -CONT "$(cat "$TIMETABLE_CLUSTER_DIR/node1/node.pid")" 2>/dev/null || true
  bash scripts/cluster.sh down >/dev/null 2>&1 || true
  rm -rf "$TIMETABLE_CLUSTER_DIR"
}
trap cleanup EXIT
cleanup

if [ -z "${TIMETABLE_SERVER:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2 --target timetable-server >/dev/null
fi
bash scripts/cluster.sh up
sleep 3
status=0
case $cases in
  kill | hang) python3 bench/failover.py "$TIMETABLE_CLUSTER_DIR" "$cases" "" "$rate" "$clients" || status=$? ;;
  both)
    python3 bench/failover.py "$TIMETABLE_CLUSTER_DIR" kill "" "$rate" "$clients" || status=$?
    python3 bench/failover.py "$TIMETABLE_CLUSTER_DIR" hang "" "$rate" "$clients" || status=$?
    ;;
  *) echo "usage: $0 [kill|hang|both] [RATE] [CLIENTS]" >&2; exit 2 ;;
esac
exit $status
