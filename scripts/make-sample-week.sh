#!/usr/bin/env bash
# Usage: scripts/make-sample-week.sh [SERVER_BINARY]
# Writes the sample college's approved week into db/sample.sql the way a
# planner makes one on the pages: a private MariaDB gets the schema and the
# sample's rows above the line "-- approved week --", the server generates a
# week from them (GET /api/schedule/week with a fixed seed) and publishes it
# for odd and even weeks (POST /api/schedule/publish), and the rows of the
# stored timetable's tables replace everything below that line. The same
# server binary and sample give the same file again.
# SAMPLE_SEED (default 1) picks the week.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/mariadb.sh"
server=$(realpath "${1:-$root/build/timetable-server}")
[ -x "$server" ] || { echo "make-sample-week: $server is not built" >&2; exit 1; }
seed=${SAMPLE_SEED:-1}
sample="$root/db/sample.sql"
marker='-- approved week --'
grep -qx -- "$marker" "$sample" || { echo "make-sample-week: $sample has no line '$marker'" >&2; exit 1; }

dir=$(mktemp -d /tmp/timetable-sample.XXXXXX)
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

# The sample's rows without its approved week.
sed "/^$marker\$/q" "$sample" >"$dir/reference.sql"

mariadb_timetable_start "$dir/db" sample
mariadb_sql "$dir/db" timetable <"$dir/reference.sql"

work="$dir/work"
mkdir -p "$work/log" "$work/input" "$work/output"
echo '[]' >"$work/tokens.json"
port=$(free_port)
(
  cd "$work"
  TIMETABLE_LISTEN="127.0.0.1:$port" \
  TIMETABLE_DATABASE="timetable:$password@tcp(127.0.0.1:$dbport)/timetable?parseTime=true&charset=utf8&loc=Local" \
    exec "$server"
) >"$dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then break; fi
  kill -0 "$server_pid" 2>/dev/null || { echo "make-sample-week: the server did not start:" >&2; cat "$dir/server.log" >&2; exit 1; }
  sleep 0.1
done

# The week as the page's «Сгенерировать неделю» asks for it, published as
# «Опубликовать…» sends it for both parities.
curl -sS --fail-with-body "http://127.0.0.1:$port/api/schedule/week?seed=$seed" >"$dir/week.json"
python3 - "$dir/week.json" >"$dir/publish.json" <<'PY'
import json, sys
week = json.load(open(sys.argv[1]))
print(json.dumps({"Days": week["Days"], "Parity": "both"}, ensure_ascii=False))
PY
curl -sS --fail-with-body -H 'Content-Type: application/json' --data-binary @"$dir/publish.json" \
  "http://127.0.0.1:$port/api/schedule/publish" >"$dir/published.json" || {
  echo "make-sample-week: the publish was refused:" >&2; cat "$dir/published.json" >&2; exit 1; }

# Each table of the stored timetable as one INSERT, a row a line, in key order.
declare -A keys=([schedule]=1 [scheduleofgroup]=1 [timetable_slot]=1 [timetable_group_busy]='1, 2, 3, 4, 5'
  [timetable_room_busy]='1, 2, 3, 4' [timetable_version]=1)
tables=(schedule scheduleofgroup timetable_slot timetable_group_busy timetable_room_busy timetable_version)
for table in "${tables[@]}"; do
  mariadb_sql "$dir/db" timetable --batch --raw -e "SELECT * FROM \`$table\` ORDER BY ${keys[$table]}" >"$dir/$table.tsv"
done
python3 - "$dir" "$seed" "${tables[@]}" >"$dir/week.sql" <<'PY'
import json, sys
folder, seed, tables = sys.argv[1], sys.argv[2], sys.argv[3:]
published = json.load(open(f"{folder}/published.json"))
print(f"-- Generated with seed {seed} and published for odd and even weeks: "
      f"{published['Groups']} groups, {published['Lessons']} lessons.")
def value(text):
    if text == "NULL":
        return text
    if text.lstrip("-").isdigit():
        return text
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"
for table in tables:
    lines = open(f"{folder}/{table}.tsv", encoding="utf-8").read().splitlines()
    columns, rows = lines[0].split("\t"), lines[1:]
    if not rows:
        continue
    print(f"\nINSERT INTO `{table}` ({', '.join(f'`{c}`' for c in columns)}) VALUES")
    print(",\n".join("  (" + ", ".join(value(v) for v in row.split("\t")) + ")" for row in rows) + ";")
PY
sed "/^$marker\$/q" "$sample" >"$dir/sample.sql"
cat "$dir/week.sql" >>"$dir/sample.sql"
cp "$dir/sample.sql" "$sample"
echo "make-sample-week: db/sample.sql holds the week. $(head -n 1 "$dir/week.sql" | sed 's/^-- //')"
