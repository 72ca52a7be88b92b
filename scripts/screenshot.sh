#!/usr/bin/env bash
# Screenshots of the utility's window under a virtual X display: the window as it opens
# (shots/window.png), each tab page, and the window after picking "TCP/IP" and "FILE" and
# pressing "Open File" (shots/window-*.png).
# Needs a build with tests on (scripts/build.sh) and the setup's Xvfb and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-shots}
mkdir -p "$out"
display=:${QZ_SHOT_DISPLAY:-97}
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" 2>/dev/null || true; kill "$xvfb"' EXIT
app=
sleep 1
DISPLAY=$display build/bin/QZ-BMP &
app=$!
sleep 2
DISPLAY=$display import -window root -crop 696x540+0+0 "$out/window.png"
kill "$app"
wait "$app" 2>/dev/null || true
app=
DISPLAY=$display build/utility/tools/qzbmp_window_shots "$out"
