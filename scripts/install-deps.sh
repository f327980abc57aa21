#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# running the service need, and the npm packages of the browser tests; with
# --fuzz also what scripts/fuzz.sh needs, with --bench what bench/peer.sh
# needs besides (the Go peer's compiler and MySQL driver, nginx, perf, curl).
# Safe to run again: it does nothing when all of them are present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make g++ pkg-config
  libboost1.81-dev libboost-url1.81-dev libboost-context1.81-dev libmariadb-dev libxlsxwriter-dev libkainjow-mustache-dev libfmt-dev
  libgtest-dev
  mariadb-server mariadb-client
  python3 python3-openpyxl wrk
  chromium
)
# The fuzz targets need clang and its libFuzzer runtime; the build itself
# does not.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(golang-go golang-github-go-sql-driver-mysql-dev nginx-light linux-perf curl)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian; only its absence matters.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests drive Chromium with playwright-core, pinned by the
# lock file; installed again only when the lock file changed.
browser="$root/tests/browser"
stamp="$browser/node_modules/.installed-from-lock.json"
if ! cmp -s "$browser/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$browser/package-lock.json" "$stamp"
fi
