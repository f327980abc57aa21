#!/usr/bin/env bash
# Prints which folders of the tree include which, from the lines
# `#include "folder/..."` of the C++ sources of each folder (tests, benchmarks
# and fuzz targets left out), then the floors: each folder on the floor above
# the highest folder it includes. A cycle between folders is printed and
# makes the script fail.
#
#   scripts/include-graph.sh          the graph and the floors
set -euo pipefail
cd "$(dirname "$0")/.."

skip='^(tests|bench|fuzz|build[^/]*|scripts|docs|deploy|db|html|static)$'
folders=()
for dir in */; do
    dir=${dir%/}
    [[ $dir =~ $skip ]] && continue
    compgen -G "$dir/*.[ch]pp" >/dev/null || continue
    folders+=("$dir")
done

declare -A uses
for dir in "${folders[@]}"; do
    used=$(grep -ho '^#include "[a-z_]*/' "$dir"/*.[ch]pp 2>/dev/null |
           sed 's|#include "||; s|/$||' | sort -u | grep -vx "$dir" || true)
    uses[$dir]=$(echo $used)
done
# main.cpp stands at the top of the tree.
uses[main.cpp]=$(grep -ho '^#include "[a-z_]*/' main.cpp | sed 's|#include "||; s|/$||' | sort -u | xargs)
folders+=(main.cpp)

echo "includes:"
for dir in "${folders[@]}"; do
    printf '  %-10s -> %s\n' "$dir" "${uses[$dir]:-(none)}"
done

# Floor 0: includes no folder; floor n: one above its highest include.
declare -A floor
remaining=("${folders[@]}")
for ((round = 0; round <= ${#folders[@]}; round++)); do
    next=()
    for dir in "${remaining[@]}"; do
        top=-1
        ready=1
        for used in ${uses[$dir]}; do
            if [[ -z ${floor[$used]+set} ]]; then ready=0; break; fi
            ((floor[$used] > top)) && top=${floor[$used]}
        done
        if ((ready)); then floor[$dir]=$((top + 1)); else next+=("$dir"); fi
    done
    remaining=("${next[@]+"${next[@]}"}")
    ((${#remaining[@]} == 0)) && break
done
if ((${#remaining[@]} > 0)); then
    echo "cycle among: ${remaining[*]}" >&2
    exit 1
fi

echo "floors (a folder includes only folders on lower floors):"
highest=0
for dir in "${folders[@]}"; do ((floor[$dir] > highest)) && highest=${floor[$dir]}; done
for ((f = highest; f >= 0; f--)); do
    line=""
    for dir in "${folders[@]}"; do [[ ${floor[$dir]} == "$f" ]] && line+=" $dir"; done
    echo "  $f:$line"
done
