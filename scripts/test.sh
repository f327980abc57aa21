#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test against a
# private MariaDB server, then the pages in a headless browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2
bash scripts/with-test-db.sh ctest --test-dir build --output-on-failure -j2
# The service on a three-node Galera cluster behind a balancer, under failures.
bash scripts/cluster.sh test
bash tests/browser/run.sh build/timetable-server
