#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# running the service need, and the npm packages of the browser tests; with
# --fuzz also what scripts/fuzz.sh needs, with --bench what bench/peer.sh
# needs besides (the Go peer's compiler and MySQL driver, nginx, perf, curl) and the quality measure its MySQL client.
# Safe to run again: it does nothing when all of them are present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make g++ pkg-config
  libboost1.81-dev libboost-url1.81-dev libboost-context1.81-dev libmariadb-dev libxlsxwriter-dev libkainjow-mustache-dev libfmt-dev libssl-dev
  libgtest-dev libical-dev
  mariadb-server mariadb-client mariadb-backup haproxy
  python3 python3-openpyxl python3-icalendar wrk
  chromium
)
# The fuzz targets need clang and its libFuzzer runtime; the build itself
# does not.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(golang-go golang-github-go-sql-driver-mysql-dev nginx-light linux-perf curl python3-pymysql)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian; when it is absent Debian's
# is installed, and its version is checked below.
{ command -v node && command -v npm; } >/dev/null 2>&1 || missing+=(nodejs npm)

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

# The pinned packages state the oldest Node.js they run on (their "engines"
# field in the lock file, of the form ">=18" or ">=18.2.0"). An older node
# is named here, before anything is built, rather than failing in the middle
# of the browser tests. Written for any node, however old, to parse.
too_old=$(node -e '
  var lock = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  var have = process.versions.node.split(".").map(Number);
  Object.keys(lock.packages || {}).forEach(function (key) {
    var entry = lock.packages[key];
    var range = entry.engines && entry.engines.node;
    var m = /^>=\s*v?(\d+)(?:\.(\d+))?(?:\.(\d+))?$/.exec(String(range || "").trim());
    if (!m || !key) return;
    var want = [+m[1], +(m[2] || 0), +(m[3] || 0)];
    for (var i = 0; i < 3; i++) {
      if (have[i] > want[i]) return;
      if (have[i] < want[i]) break;
      if (i === 2) return;
    }
    console.log(key.replace(/^.*node_modules\//, "") + " " + entry.version + " needs Node.js " + range);
  });
' "$browser/package-lock.json")
if [ -n "$too_old" ]; then
  {
    echo "install-deps: the node on PATH ($(command -v node)) is Node.js $(node --version), too old for the browser tests:"
    sed 's/^/  /' <<<"$too_old"
    echo "Install a Node.js that meets this, or put one first on PATH, and run this again."
  } >&2
  exit 1
fi

stamp="$browser/node_modules/.installed-from-lock.json"
if ! cmp -s "$browser/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$browser/package-lock.json" "$stamp"
fi
