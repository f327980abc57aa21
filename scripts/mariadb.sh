# Functions to run a private MariaDB server in a directory of our own, on
# 127.0.0.1 and a unix socket. Sourced by the other scripts.

# mariadb_start DIR PORT: creates the data directory on first use, starts
# the server in the background and waits until it answers.
mariadb_start() {
  local dir=$1 port=$2
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  mkdir -p "$dir"
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 || {
      echo "mariadb: creating the data directory failed, see $dir/install.log" >&2
      return 1
    }
  fi
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --skip-name-resolve --skip-log-bin \
    --innodb-buffer-pool-size=128M --max-connections=1000 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    "${user_opt[@]}" >/dev/null 2>&1 &
  local i
  for i in $(seq 1 150); do
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  echo "mariadb: the server did not start, see $dir/error.log" >&2
  return 1
}

# mariadb_sql DIR [ARGS...]: the client as root over the socket.
mariadb_sql() {
  local dir=$1
  shift
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot "$@"
}

# mariadb_bench_start DIR: a private server in DIR on a free port with the
# benchmarks' database `bench` (the tables of db/schema.sql), owned by the
# user bench over TCP and the unix socket; sets `dbport` and `password`.
mariadb_bench_start() {
  local dir=$1
  dbport=$(free_port)
  mariadb_start "$dir" "$dbport" || return 1
  password="bench$RANDOM$RANDOM"
  mariadb_sql "$dir" <<SQL
CREATE DATABASE bench CHARACTER SET utf8mb4;
CREATE USER 'bench'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON bench.* TO 'bench'@'127.0.0.1';
CREATE USER 'bench'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON bench.* TO 'bench'@'localhost';
SQL
  mariadb_sql "$dir" bench <"$(dirname "${BASH_SOURCE[0]}")/../db/schema.sql"
}

# mariadb_timetable_start DIR PREFIX: a private server in DIR on a free port
# with the database `timetable` (the tables of db/schema.sql), owned by the
# user timetable over TCP with a password that starts with PREFIX; sets
# `dbport` and `password`.
mariadb_timetable_start() {
  local dir=$1
  dbport=$(free_port)
  mariadb_start "$dir" "$dbport" || return 1
  password="$2-$RANDOM$RANDOM"
  mariadb_sql "$dir" <<SQL
CREATE DATABASE timetable CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'timetable'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON timetable.* TO 'timetable'@'127.0.0.1';
SQL
  mariadb_sql "$dir" timetable <"$(dirname "${BASH_SOURCE[0]}")/../db/schema.sql"
}

mariadb_stop() {
  local dir=$1
  mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot shutdown >/dev/null 2>&1 || true
}

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
