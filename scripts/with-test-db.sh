#!/usr/bin/env bash
# Usage: scripts/with-test-db.sh COMMAND [ARGS...]
# Starts a private MariaDB server in a temporary directory, creates the
# database timetable_test from db/schema.sql, runs COMMAND with
# TIMETABLE_TEST_DATABASE set to its data source name, then stops the server
# and removes the directory. The exit status is COMMAND's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/mariadb.sh"

dir=$(mktemp -d /tmp/timetable-testdb.XXXXXX)
cleanup() { mariadb_stop "$dir"; sleep 0.5; rm -rf "$dir"; }
trap cleanup EXIT

port=$(free_port)
mariadb_start "$dir" "$port"
password="test-$RANDOM$RANDOM"
mariadb_sql "$dir" <<SQL
CREATE DATABASE timetable_test CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'timetable'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'timetable'@'127.0.0.1';
SQL
[ -f "$root/db/schema.sql" ] && mariadb_sql "$dir" timetable_test <"$root/db/schema.sql"

export TIMETABLE_TEST_DATABASE="timetable:$password@tcp(127.0.0.1:$port)/timetable_test?parseTime=true&charset=utf8&loc=Local"
export TIMETABLE_TEST_DB_SOCKET="$dir/mysqld.sock"
set +e
"$@"
status=$?
set -e
exit $status
