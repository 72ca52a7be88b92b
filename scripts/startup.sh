#!/usr/bin/env bash
# Measures QZ-BMP under a virtual X display: the whole process from start to the window shown
# and painted (median of N runs, QZ_BMP_QUIT_AFTER_SHOW=paint ends it there), and the resident memory
# of the program once idle. Usage: scripts/startup.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
display=:${QZ_SHOT_DISPLAY:-96}
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb"' EXIT
sleep 1
export DISPLAY=$display

QZ_BMP_QUIT_AFTER_SHOW=paint build/bin/QZ-BMP 2>/dev/null # warm the caches once
# Wall time and the CPU time (user + system) the process used, which a busy machine inflates less.
TIMEFORMAT='%3R %3U %3S'
ms() { local t=${!1}; echo $((10#${t/./})); } # seconds with three decimals -> milliseconds
walls=() cpus=()
for _ in $(seq "$runs"); do
    read -r real user sys < <({ time QZ_BMP_QUIT_AFTER_SHOW=paint build/bin/QZ-BMP 2>/dev/null; } 2>&1)
    walls+=($(ms real))
    cpus+=($(($(ms user) + $(ms sys))))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "start to window shown and painted: median $(median "${walls[@]}") ms wall, $(median "${cpus[@]}") ms CPU, of $runs runs"
echo "  wall: $(printf '%s\n' "${walls[@]}" | sort -n | tr '\n' ' ')"
echo "  load: $(cut -d' ' -f1-3 /proc/loadavg)"

build/bin/QZ-BMP 2>/dev/null &
app=$!
sleep 3
echo "idle resident memory: $(awk '/VmRSS/ {print $2, $3}' /proc/$app/status)"
