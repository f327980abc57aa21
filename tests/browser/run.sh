#!/usr/bin/env bash
# Usage: tests/browser/run.sh [SERVER_BINARY [NODE_TEST_OPTIONS...]]
# End-to-end tests of the web pages: starts a private MariaDB holding the
# schema and the sample college, the server on a free loopback port in a
# working directory of its own, and runs the browser tests (headless
# Chromium driven by playwright-core) against them. Screenshots go to
# build/browser/. The exit status is the tests'.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/mariadb.sh"
server=$(realpath "${1:-$root/build/timetable-server}")
shift || true
[ -x "$server" ] || { echo "browser tests: $server is not built" >&2; exit 1; }
[ -d "$root/tests/browser/node_modules/playwright-core" ] || {
  echo "browser tests: playwright-core is not installed; run scripts/install-deps.sh" >&2
  exit 1
}

dir=$(mktemp -d /tmp/timetable-browser.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  mariadb_stop "$dir/db"
  sleep 0.5
  rm -rf "$dir"
}
trap cleanup EXIT

mariadb_timetable_start "$dir/db" browser
mariadb_sql "$dir/db" timetable <"$root/db/sample.sql"

# The server's working directory: the pages from the repository, the rest
# its own.
work="$dir/work"
mkdir -p "$work/log" "$work/input" "$work/output"
ln -s "$root/html" "$work/html"
ln -s "$root/static" "$work/static"
# Writes need the access key, as a college that protects its data runs it.
token="browser-key-$RANDOM$RANDOM"
printf '[{"Name":"browser tests","Token":"%s"}]\n' "$token" >"$work/tokens.json"
printf 'sample models\n' >"$work/models.txt"

port=$(free_port)
(
  cd "$work"
  TIMETABLE_LISTEN="127.0.0.1:$port" TIMETABLE_PROTECT_WRITES=1 \
  TIMETABLE_DATABASE="timetable:$password@tcp(127.0.0.1:$dbport)/timetable?parseTime=true&charset=utf8&loc=Local" \
    exec "$server"
) >"$dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then break; fi
  kill -0 "$server_pid" 2>/dev/null || { echo "browser tests: the server did not start:" >&2; cat "$dir/server.log" >&2; exit 1; }
  sleep 0.1
done

mkdir -p "$root/build/browser"
export TIMETABLE_BASE_URL="http://127.0.0.1:$port"
export TIMETABLE_DB_SOCKET="$dir/db/mysqld.sock"
export TIMETABLE_SCREENSHOTS="$root/build/browser"
export TIMETABLE_ACCESS_KEY="$token"
# For the tests that start a second server of their own with other settings.
export TIMETABLE_SERVER_BINARY="$server"
export TIMETABLE_DATABASE_SOURCE="timetable:$password@tcp(127.0.0.1:$dbport)/timetable?parseTime=true&charset=utf8&loc=Local"
export TIMETABLE_PAGES_ROOT="$root"
set +e
node --test --test-concurrency=1 "$@" "$root/tests/browser/"*.test.mjs
status=$?
set -e
if [ $status -ne 0 ]; then
  echo "--- server output (last lines) ---" >&2
  tail -n 40 "$dir/server.log" >&2
fi
exit $status
