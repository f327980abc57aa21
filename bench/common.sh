# What the benchmarks share; sourced from the repository root.
. scripts/mariadb.sh

# bench_workdir NAME: a scratch folder for the run in $work, removed on
# exit together with the server and MariaDB started in it (resumed first,
# should a run have stopped it).
bench_workdir() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  server_pid=""
  db_pid=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  [ -n "$db_pid" ] && kill -CONT "$db_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  mariadb_stop "$work/db"
  sleep 0.5
  rm -rf "$work"
}

# bench_binary: the server to measure: $BINARY when set (to set two builds
# against each other, run them in turn), else this tree's bench build.
bench_binary() {
  if [ -n "${BINARY:-}" ]; then
    echo "$BINARY"
    return
  fi
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTIMETABLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-bench -j2 --target timetable-server >/dev/null
  echo "$PWD/build-bench/timetable-server"
}

# bench_database DIR: a private MariaDB in DIR with the database bench and
# its tables, and the user bench over TCP and the socket; sets dbport and
# password.
bench_database() {
  mariadb_bench_start "$1"
}

# bench_server DIR SOURCE [COMMAND...]: the server ($binary) in DIR/run
# with its pages, on a free loopback port, reaching the database SOURCE,
# started through COMMAND (taskset, a wrapper) when given; sets port and
# server_pid once it listens.
bench_server() {
  local dir=$1 source=$2
  shift 2
  mkdir -p "$dir/run/log"
  cp -r html "$dir/run/html"
  port=$(free_port)
  (
    cd "$dir/run"
    TIMETABLE_DATABASE="$source" TIMETABLE_LISTEN="127.0.0.1:$port" exec "$@" "$binary" >/dev/null 2>&1
  ) &
  server_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}
