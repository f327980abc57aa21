#!/usr/bin/env bash
# This service beside the Go peer, in one run, over the same MariaDB and the
# same teacher table: by id, the list of 100 rows, the list of 10,000 rows,
# create, and a static 10 KB file (there against nginx too), each at 16 and
# at 256 connections. Every server is held to CPU 1 and wrk to CPU 0; they
# all run for the whole run, and only the one measured gets requests. For
# each case it prints the CPU each server's own process spent per request,
# requests/s and p99.
#
# CPU per request is utime + stime from /proc/PID/stat, from the start of a
# run until the server is idle again after wrk has stopped, divided by the
# requests served in that time: those wrk counted and the one each
# connection still had in flight when wrk stopped (a server finishes it
# after the client has gone). Counting only wrk's would charge the work on
# those last requests to the others: at 256 connections to the list of
# 10,000 rows, about as many requests are in flight as are answered in 10 s.
# For creates the requests served are the rows added, counted exactly.
#
# Two floors run beside them on the by-id and static cases: fixed answers of
# the same size over the same sockets, through plain epoll
# (bench-floor-epoll) and through Asio (bench-floor-asio).
#
# Each case is measured ROUNDS times, the servers' order reversed every
# round (ours, Go, ... then ..., Go, ours), so that a drift of the machine
# falls on both; FIRST=go starts with the reversed order. The table gives
# CPU per request over all rounds together, rates and p99 as their means.
#
# Usage: bench/peer.sh [SECONDS per measurement, default 10]
# Environment:
#   ROUNDS=2          rounds per case
#   FIRST=ours|go     which order the first round takes
#   CASES="byid list100 list10k create static"   the cases to run (CASES=
#                     runs none: with PROFILE=1, the profile alone)
#   CONNS="16 256"    the connection counts
#   PEER_LOG=1        the Go peer logs each request to its console and a file
#                     (it does not by default)
#   DB_CPU=N          holds MariaDB to CPU N (by default it runs on both)
#   TABLE="FILE..."   prints the table of kept results.tsv files (several
#                     runs together) and nothing else
#   PROFILE=1         after the table, a by-id run of the service and of the
#                     peer under perf: system calls per request by name, and
#                     a cpu-clock profile of the service (user and kernel,
#                     by shared object and by function)
#   PROFILE_CONNS=16  the connections of that profile's runs
#   KEEP=DIR          keeps the raw figures (results.tsv) and profiles there
#   PEER_SOURCE=DIR   the Go peer's sources (default: shared/peers/go beside
#                     the main checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/mariadb.sh
seconds=${1:-10}
rounds=${ROUNDS:-2}
cases=${CASES-byid list100 list10k create static}
conns_list=${CONNS:-16 256}
warmup=2

# print_table FILE...: the table of kept figures (results.tsv of one or more
# runs), CPU per request over all rounds together, rates and p99 as means.
print_table() {
  local hz
  hz=$(getconf CLK_TCK)
  awk -F'\t' -v hz="$hz" '
  FNR == 1 { next }
  {
    k = $2 SUBSEP $3 SUBSEP $4
    ticks[k] += $5 + $6; user[k] += $5; req[k] += $7; rps[k] += $8; p99[k] += $9; err[k] += $10; db[k] += $11; n[k]++
    counted[k] += $13
    if (!(($2, $3) in seen)) { seen[$2, $3] = 1; order[++rows] = $2 SUBSEP $3 }
  }
  function us(k) { return (k in req && req[k] > 0) ? ticks[k] * 1e6 / hz / req[k] : -1 }
  function cell(v, f) { return v < 0 ? "-" : sprintf(f, v) }
  function mean(a, k) { return (k in n) ? a[k] / n[k] : -1 }
  function share(part, all) { return all > 0 ? 100 * part / all : 0 }
  function per(t, q) { return q > 0 ? t * 1e6 / hz / q : 0 }
  END {
    names["byid"] = "by id"; names["list100"] = "list of 100"; names["list10k"] = "list of 10,000"
    names["create"] = "create"; names["static"] = "static 10 KB"
    printf "%-15s %5s | %9s %9s %7s %9s | %9s %9s | %9s %9s %9s | %8s %8s %8s | %6s\n", "case", "conns", "ours us",
      "Go us", "Go/ours", "nginx us", "epoll us", "asio us", "ours r/s", "Go r/s", "nginx r/s", "p99 ours",
      "p99 Go", "p99 ngx", "errors"
    for (i = 1; i <= rows; i++) {
      split(order[i], f, SUBSEP)
      o = order[i] SUBSEP "ours"; g = order[i] SUBSEP "go"; x = order[i] SUBSEP "nginx"
      e = order[i] SUBSEP "epoll"; a = order[i] SUBSEP "asio"
      ratio = (us(o) > 0 && us(g) > 0) ? us(g) / us(o) : -1
      printf "%-15s %5s | %9s %9s %7s %9s | %9s %9s | %9s %9s %9s | %8s %8s %8s | %6d\n", names[f[1]], f[2],
        cell(us(o), "%.1f"), cell(us(g), "%.1f"), cell(ratio, "%.2f"), cell(us(x), "%.1f"), cell(us(e), "%.1f"),
        cell(us(a), "%.1f"), cell(mean(rps, o), "%.0f"), cell(mean(rps, g), "%.0f"), cell(mean(rps, x), "%.0f"),
        cell(mean(p99, o), "%.2f"), cell(mean(p99, g), "%.2f"), cell(mean(p99, x), "%.2f"), err[o] + err[g] + err[x]
    }
    print ""
    print "user share of the CPU per request, and mariadbd CPU per request in us:"
    for (i = 1; i <= rows; i++) {
      split(order[i], f, SUBSEP)
      o = order[i] SUBSEP "ours"; g = order[i] SUBSEP "go"
      printf "  %-15s %5s  ours user %3.0f%%  Go user %3.0f%%  mariadbd: ours %7.1f  Go %7.1f\n", names[f[1]], f[2],
        share(user[o], ticks[o]), share(user[g], ticks[g]), per(db[o], req[o]), per(db[g], req[g])
    }
    # Where the requests still in flight at the end are many beside those
    # answered, the figure above assumes each was served in full; if none
    # were, the CPU per request is the higher one here.
    header = 0
    for (i = 1; i <= rows; i++) {
      split(order[i], f, SUBSEP)
      o = order[i] SUBSEP "ours"; g = order[i] SUBSEP "go"
      if (counted[o] <= 0 || counted[g] <= 0 || req[o] - counted[o] < 0.05 * counted[o]) continue
      if (!header++) print "\nwith many requests in flight at the end: us per request if all of them / none were served:"
      printf "  %-15s %5s  ours %.1f / %.1f  Go %.1f / %.1f  Go/ours %.2f / %.2f\n", names[f[1]], f[2], us(o),
        per(ticks[o], counted[o]), us(g), per(ticks[g], counted[g]), us(g) / us(o), counted[o] / counted[g] * ticks[g] / ticks[o]
    }
  }' "$@"
  echo
  echo "per round, us per request (ours / Go):"
  awk -F'\t' -v hz="$hz" 'FNR > 1 && ($4 == "ours" || $4 == "go") {
      k = $2 " " $3; if (!(k in seen)) { seen[k] = 1; keys[++n] = k }
      line[k] = line[k] sprintf(" %s %.1f", $4, ($7 > 0 ? ($5 + $6) * 1e6 / hz / $7 : 0)) }
    END { for (i = 1; i <= n; i++) printf "  %-12s%s\n", keys[i], line[keys[i]] }' "$@"
  awk -F'\t' 'FNR > 1 {s += $12; if (min == "" || $12 < min) min = $12; if ($12 > max) max = $12; n++}
    END {if (n) printf "load average (1 min) at the end of the runs: mean %.2f, min %.2f, max %.2f\n", s / n, min, max}' "$@"
}
if [ -n "${TABLE:-}" ]; then
  read -r -a kept <<<"$TABLE"
  print_table "${kept[@]}"
  exit 0
fi

for tool in go nginx wrk perf taskset curl; do
  command -v "$tool" >/dev/null || { bash scripts/install-deps.sh --bench; break; }
done

# ---- builds ------------------------------------------------------------------
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2 --target timetable-server bench-floor-epoll bench-floor-asio >/dev/null

# The peer's folder is read-only: its sources are copied into build-bench and
# built there, again only when they changed.
peer_source=${PEER_SOURCE:-}
if [ -z "$peer_source" ]; then
  for candidate in "$root/../shared/peers/go" \
    "$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)/../../shared/peers/go"; do
    [ -f "$candidate/build.sh" ] && peer_source=$(cd "$candidate" && pwd) && break
  done
fi
[ -n "$peer_source" ] || { echo "peer.sh: the Go peer's sources were not found; set PEER_SOURCE" >&2; exit 1; }
peer_dir=$root/build-bench/peer-go
if [ ! -x "$peer_dir/peer-go" ] || ! diff -rq -x peer-go "$peer_source" "$peer_dir" >/dev/null 2>&1; then
  rm -rf "$peer_dir"
  mkdir -p "$peer_dir"
  cp -r "$peer_source/." "$peer_dir"
  chmod -R u+w "$peer_dir"
  "$peer_dir/build.sh" >/dev/null
fi

# ---- database and servers ---------------------------------------------------
work=$(mktemp -d /tmp/timetable-peer.XXXXXX)
declare -A pid port
cleanup() {
  local name
  for name in "${!pid[@]}"; do kill "${pid[$name]}" 2>/dev/null || true; done
  mariadb_stop "$work/db"
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

mariadb_bench_start "$work/db"
[ -n "${DB_CPU:-}" ] && taskset -a -p -c "$DB_CPU" "$(cat "$work/db/mysqld.pid")" >/dev/null
fill_teachers() {
  mariadb_sql "$work/db" bench -e "TRUNCATE teacher;
    INSERT INTO teacher (name, id_classroom, surname, patronymic)
    SELECT CONCAT('Преподаватель ', seq), seq % 40, 'Иванов', 'Петрович' FROM seq_1_to_$1;"
}
fill_teachers 100

# One run folder: the service's pages and log files, and the static file
# that all of them serve (10,240 bytes of text).
mkdir -p "$work/run/log" "$work/run/static" "$work/peer/log" "$work/nginx/temp"
cp -r html "$work/run/html"
static_name=bench-10k.txt
for i in $(seq 1 200); do printf 'line %04d of the static file that every server answers\n' "$i"; done \
  >"$work/run/static/$static_name"
truncate -s 10240 "$work/run/static/$static_name"

wait_port() {
  local i
  for i in $(seq 1 150); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "peer.sh: nothing listens on port $1" >&2
  return 1
}

port[ours]=$(free_port)
(
  cd "$work/run"
  TIMETABLE_DATABASE="bench:$password@tcp(127.0.0.1:$dbport)/bench?parseTime=true&charset=utf8&loc=Local" \
    TIMETABLE_LISTEN="127.0.0.1:${port[ours]}" exec taskset -c 1 "$root/build-bench/timetable-server" >/dev/null 2>&1
) &
pid[ours]=$!

port[go]=$(free_port)
peer_log=()
[ "${PEER_LOG:-0}" = 1 ] && peer_log=(LOG=1 "LOG_DIR=$work/peer/log")
(
  cd "$work/peer"
  exec env PORT="${port[go]}" HOST=127.0.0.1 STATIC_DIR="$work/run/static" DB_HOST=127.0.0.1 DB_PORT="$dbport" \
    DB_USER=bench DB_PASSWORD="$password" DB_NAME=bench "${peer_log[@]}" \
    taskset -c 1 "$peer_dir/peer-go" >/dev/null 2>&1
) &
pid[go]=$!

# nginx as a static file server is configured as usual (sendfile, no access
# log, as the service logs no static request), and keeps connections open
# for the whole run, as the other servers do.
port[nginx]=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:${port[nginx]};
    root $work/run;
    location /static/ { }
  }
}
CONF
taskset -c 1 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pid[nginx]=$!

wait_port "${port[ours]}"
wait_port "${port[go]}"
wait_port "${port[nginx]}"
sleep 1
# nginx's CPU is its master's and its worker's.
nginx_pids="${pid[nginx]} $(pgrep -P "${pid[nginx]}" | tr '\n' ' ')"

# The floors answer the service's own by-id body and the static file.
curl -sf "http://127.0.0.1:${port[ours]}/api/teacher/1" >"$work/floor-small.json"
for floor in epoll asio; do
  port[$floor]=$(free_port)
  taskset -c 1 "$root/build-bench/bench/bench-floor-$floor" "${port[$floor]}" "$work/floor-small.json" \
    "$work/run/static/$static_name" &
  pid[$floor]=$!
  wait_port "${port[$floor]}"
done

# The same bytes from each server, or the comparison means nothing.
same_answer() {
  local path=$1 first=$2
  shift 2
  curl -sf "http://127.0.0.1:${port[$first]}$path" >"$work/answer-$first"
  local name
  for name in "$@"; do
    curl -sf "http://127.0.0.1:${port[$name]}$path" >"$work/answer-$name"
    cmp -s "$work/answer-$first" "$work/answer-$name" || {
      echo "peer.sh: $name answers $path with other bytes than $first" >&2
      exit 1
    }
  done
}
same_answer /api/teacher/7 ours go
same_answer /api/teacher/ ours go
same_answer "/static/$static_name" ours go nginx epoll asio

pids_of() { if [ "$1" = nginx ]; then echo "$nginx_pids"; else echo "${pid[$1]}"; fi; }
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/${pid[$1]}/status"; }
hwm_mb() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/${pid[$1]}/status"; }
echo "idle RSS: ours $(rss_mb ours) MB, Go peer $(rss_mb go) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- measuring ----------------------------------------------------------------
ticks_per_s=$(getconf CLK_TCK)
db_pid=$(cat "$work/db/mysqld.pid")
# "utime stime" in clock ticks, summed over the processes given.
cpu_of() { for p in "$@"; do cut -d' ' -f14,15 "/proc/$p/stat"; done | awk '{u += $1; s += $2} END {print u, s}'; }
# Waits until the processes have spent no CPU for 0.4 s (at most 10 s): the
# answers still in flight from the last run are done before the next one.
wait_idle() {
  local last now i
  last=$(cpu_of "$@")
  for i in $(seq 1 25); do
    sleep 0.4
    now=$(cpu_of "$@")
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}

# wrk's arguments for a case against a server.
wrk_target() {
  local case=$1 base="http://127.0.0.1:${port[$2]}"
  case $case in
    byid) echo "-s bench/byid.lua $base/" ;;
    list100 | list10k) echo "$base/api/teacher/" ;;
    create) echo "-s bench/create.lua $base/api/teacher/" ;;
    static) echo "$base/static/$static_name" ;;
  esac
}
export BENCH_PATH=/api/teacher/ BENCH_IDS=10000

results=$work/results.tsv
printf 'round\tcase\tconns\tserver\tutime\tstime\tserved\trps\tp99ms\terrors\tdbticks\tload\tcounted\n' >"$results"
# measure ROUND CASE CONNS SERVER: one warm-up and one measured run of wrk,
# its figures appended to $results.
measure() {
  local round=$1 case=$2 conns=$3 server=$4 target out
  local -a pids
  read -r -a pids <<<"$(pids_of "$server")"
  read -r -a target <<<"$(wrk_target "$case" "$server")"
  taskset -c 0 wrk -t1 -c"$conns" -d"${warmup}s" --timeout 30s "${target[@]}" >/dev/null
  wait_idle "${pids[@]}"
  [ "$case" = create ] && mariadb_sql "$work/db" bench -e 'TRUNCATE teacher'
  local u0 s0 u1 s1 db0
  read -r u0 s0 <<<"$(cpu_of "${pids[@]}")"
  db0=$(cpu_of "$db_pid" | awk '{print $1 + $2}')
  # The list of 10,000 rows runs three times as long: its requests are few.
  local length=$seconds
  [ "$case" = list10k ] && length=$((3 * seconds))
  out=$(taskset -c 0 wrk -t1 -c"$conns" -d"${length}s" --latency --timeout 30s "${target[@]}")
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  wait_idle "${pids[@]}"
  read -r u1 s1 <<<"$(cpu_of "${pids[@]}")"
  local db=$(($(cpu_of "$db_pid" | awk '{print $1 + $2}') - db0))
  local counted requests rps p99 errors
  counted=$(awk '/requests in/ {print $1}' <<<"$out")
  requests=$((counted + conns))
  [ "$case" = create ] && requests=$(mariadb_sql "$work/db" bench -N -e 'SELECT COUNT(*) FROM teacher')
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us/, "", v); v /= 1000} else if (v ~ /ms$/) sub(/ms/, "", v);
    else if (v ~ /s$/) {sub(/s/, "", v); v *= 1000}; printf "%.2f", v}' <<<"$out")
  errors=$(awk '/Non-2xx/ {n += $NF} /Socket errors/ {gsub(/,/, ""); n += $4 + $6 + $8 + $10} END {print n + 0}' <<<"$out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$case" "$conns" "$server" $((u1 - u0)) \
    $((s1 - s0)) "$requests" "$rps" "$p99" "$errors" "$db" "$load" "$counted" >>"$results"
  awk -v r="$round" -v c="$case" -v n="$conns" -v s="$server" -v t=$((u1 - u0 + s1 - s0)) -v q="$requests" \
    -v w="$counted" -v rps="$rps" -v p="$p99" -v hz="$ticks_per_s" 'BEGIN {
    printf "  round %s %-8s %3s %-6s %8.1f us/request %9.0f r/s p99 %8.2f ms (%d served, %d counted)\n", r, c, n, s,
      (q > 0 ? t * 1e6 / hz / q : 0), rps, p, q, w }' >&2
}

servers_of() {
  case $1 in
    byid) echo "ours go epoll asio" ;;
    static) echo "ours go nginx epoll asio" ;;
    *) echo "ours go" ;;
  esac
}

offset=0
[ "${FIRST:-ours}" = go ] && offset=1
for case in $cases; do
  case $case in
    list100) fill_teachers 100 ;;
    byid | list10k) fill_teachers 10000 ;;
  esac
  for conns in $conns_list; do
    for round in $(seq 1 "$rounds"); do
      order=$(servers_of "$case")
      (((round + offset) % 2 == 0)) && order=$(tr ' ' '\n' <<<"$order" | tac | tr '\n' ' ')
      for server in $order; do measure "$round" "$case" "$conns" "$server"; done
    done
  done
done

# ---- the table ------------------------------------------------------------------
echo
echo "CPU microseconds per request of each server's process (all rounds), requests/s and p99 in ms (means);"
echo "$seconds s per run (list of 10,000: $((3 * seconds)) s), $rounds rounds, servers on CPU 1, wrk on CPU 0," \
  "FIRST=${FIRST:-ours}, PEER_LOG=${PEER_LOG:-0}"
print_table "$results"
echo "peak RSS: ours $(hwm_mb ours) MB, Go peer $(hwm_mb go) MB; RSS now: ours $(rss_mb ours) MB, Go peer $(rss_mb go) MB"
[ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp "$results" "$KEEP/results.tsv"

# ---- profile ------------------------------------------------------------------
if [ "${PROFILE:-0}" = 1 ]; then
  fill_teachers 10000
  conns=${PROFILE_CONNS:-16}
  # perf_run SERVER PERF-ARGS...: a by-id run of wrk while perf watches SERVER;
  # prints the requests wrk counted.
  perf_run() {
    local server=$1 target out
    shift
    read -r -a target <<<"$(wrk_target byid "$server")"
    taskset -c 0 wrk -t1 -c"$conns" -d"${warmup}s" "${target[@]}" >/dev/null
    wait_idle "${pid[$server]}"
    perf "$@" -p "${pid[$server]}" -- sleep "$seconds" 2>/dev/null &
    local perf_pid=$!
    out=$(taskset -c 0 wrk -t1 -c"$conns" -d"${seconds}s" "${target[@]}")
    wait "$perf_pid" || true
    awk '/requests in/ {print $1}' <<<"$out"
  }
  for server in ours go; do
    echo
    echo "--- $server, by id at $conns connections: system calls per request (perf trace slows the server)"
    requests=$(perf_run "$server" trace -s -o "$work/trace-$server")
    awk -v n="$requests" '$2 ~ /^[0-9]+$/ && NF >= 3 && $1 !~ /^-/ {c[$1] += $2}
      END {for (k in c) {t += c[k]; printf "%8.2f %s\n", c[k] / n, k}; printf "%8.2f in all\n", t / n}' \
      "$work/trace-$server" | sort -rn | awk 'NR <= 14' 
  done
  echo
  echo "--- ours, by id at $conns connections: cpu-clock profile"
  requests=$(perf_run ours record -e cpu-clock -g -o "$work/perf-ours.data")
  # perf report's lines of samples, the first N of them.
  report_top() { perf report -i "$work/perf-ours.data" --stdio -g none "${@:2}" 2>/dev/null | awk -v n="$1" '/%/ && !/^#/ && ++i <= n'; }
  report_top 12 --no-children --sort dso
  echo "--- ours: top functions (self)"
  report_top 45 --no-children --sort dso,sym
  echo "--- ours: kernel time by entry (with what it calls)"
  report_top 400 --children --sort sym | grep -E 'sys_|syscall|irq|softirq|ret_from|entry_' | awk 'NR <= 16' 
  if [ -n "${KEEP:-}" ]; then cp "$work"/perf-ours.data "$work"/trace-* "$KEEP/"; fi
fi
