#!/usr/bin/env bash
# Start-up of QZ-BMP against a bare Qt Widgets window of the same size (a label, 696 x 540),
# both started under one private Xvfb, runs interleaved so a busy machine weighs on all alike:
# the median wall time of each from start until the program ends, and each program's ratio to
# the bare window. The bare window ends at the first turn of its event loop after show(), before
# any paint; QZ-BMP is timed to that same point (QZ_BMP_QUIT_AFTER_SHOW=1, "shown") and to the
# end of its first paint (QZ_BMP_QUIT_AFTER_SHOW=paint, "painted").
# Usage: bench/window_startup_ratio.sh [RUNS] [OTHER_QZ-BMP ...]   (from the repository root)
# Other builds of QZ-BMP (say a copy of the program before a change, kept in build/bin so it
# finds its libraries) are timed in the same runs.
set -euo pipefail
runs=${1:-15}
shift || true
programs=(build/bin/QZ-BMP "$@")
tmp=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
cat >"$tmp/bare.cpp" <<'CPP'
#include <QApplication>
#include <QLabel>
#include <QTimer>
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel w("bare window");
    w.resize(696, 540);
    w.show();
    QTimer::singleShot(0, &app, [&] { app.quit(); });
    return app.exec();
}
CPP
g++ -O2 -fPIC "$tmp/bare.cpp" -o "$tmp/bare" $(pkg-config --cflags --libs Qt6Widgets)
for d in $(seq 71 99); do [ -e /tmp/.X$d-lock ] || break; done
Xvfb :$d -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=:$d HOME=$tmp
# Each entry: the value of QZ_BMP_QUIT_AFTER_SHOW, the program and how the report names it.
stops=("" "$tmp/bare" "bare Qt window")
for p in "${programs[@]}"; do
    stops+=(1 "$p" "$p, shown" paint "$p" "$p, painted")
done
count=$((${#stops[@]} / 3))
run() { QZ_BMP_QUIT_AFTER_SHOW=${stops[$((3 * $1))]} "${stops[$((3 * $1 + 1))]}" >/dev/null 2>&1; }
for k in $(seq 0 $((count - 1))); do run "$k"; done # warm the caches
for i in $(seq "$runs"); do
    for k in $(seq 0 $((count - 1))); do
        s=$(date +%s%N)
        run "$k"
        echo $((($(date +%s%N) - s) / 100000)) >>"$tmp/times.$k"
    done
done
median() { sort -n "$1" | sed -n "$(((runs + 1) / 2))p"; }
bare=$(median "$tmp/times.0")
printf '%-40s %7.1f ms\n' "bare Qt window" "$(awk -v t="$bare" 'BEGIN { print t / 10 }')"
for k in $(seq 1 $((count - 1))); do
    m=$(median "$tmp/times.$k")
    printf '%-40s %7.1f ms  ratio %.2f\n' "${stops[$((3 * k + 2))]}" "$(awk -v t="$m" 'BEGIN { print t / 10 }')" \
        "$(awk -v a="$m" -v b="$bare" 'BEGIN { print a / b }')"
done
echo "$runs runs each, interleaved; load $(cut -d' ' -f1-3 /proc/loadavg)"
