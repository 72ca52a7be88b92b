#!/usr/bin/env bash
# Measures QZ-BMP under a virtual X display: the whole process from start to the window shown
# and painted (median of N runs, QZ_BMP_QUIT_AFTER_SHOW ends it there), and the resident memory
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

QZ_BMP_QUIT_AFTER_SHOW=1 build/bin/QZ-BMP 2>/dev/null # warm the caches once
times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    QZ_BMP_QUIT_AFTER_SHOW=1 build/bin/QZ-BMP 2>/dev/null
    times+=($((($(date +%s%N) - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "start to window shown: median $(echo "$sorted" | sed -n "$(((runs + 1) / 2))p") ms of $runs runs (all: $(echo $sorted))"

build/bin/QZ-BMP 2>/dev/null &
app=$!
sleep 3
echo "idle resident memory: $(awk '/VmRSS/ {print $2, $3}' /proc/$app/status)"
