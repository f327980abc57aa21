#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# running the service need. Safe to run again: it does nothing when all of
# them are present.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libboost1.81-dev libmariadb-dev libxlsxwriter-dev libkainjow-mustache-dev libfmt-dev
  libgtest-dev
  mariadb-server mariadb-client
  python3 python3-openpyxl wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
