#!/usr/bin/env bash
# Makes the Debian package from the build (cpack, as the package target does), checks what it
# holds, installs it with dpkg -i, runs qz from /usr/bin (--version, and render with the virtual
# printer), then removes it and checks that every file it brought is gone again. Needs root
# (CI runs as root); elsewhere it cannot install and fails unless QZ_PACKAGE_TEST_SKIP is set.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
    [ -n "${QZ_PACKAGE_TEST_SKIP:-}" ] && { echo "not root: the package cannot be installed here"; exit 77; }
    fail "installing a package needs root (set QZ_PACKAGE_TEST_SKIP=1 to skip)"
fi
# One package test at a time on this machine (several build trees may run it).
exec 9>/tmp/qz-kit-package-test.lock
flock 9
work=$(mktemp -d)
installed=""
cleanup() {
    if [ -n "$installed" ]; then dpkg_locked --purge qz-kit >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg waits for no one: retry while another installer holds its lock.
dpkg_locked() {
    local i out
    for i in $(seq 1 60); do
        if out=$(dpkg "$@" 2>&1); then printf '%s\n' "$out"; return 0; fi
        case $out in *"lock"*) sleep 5 ;; *) printf '%s\n' "$out" >&2; return 1 ;; esac
    done
    printf '%s\n' "$out" >&2
    return 1
}

dpkg-query -W -f '${Status}' qz-kit 2>/dev/null | grep -q 'install ok installed' &&
    fail "qz-kit is installed already: remove it first (dpkg --purge qz-kit)"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
    tail -20 "$work/cpack.log" >&2
    fail "cpack"
}
deb=$(ls "$work"/out/qz-kit_*_amd64.deb 2>/dev/null | head -1 || true)
[ -n "$deb" ] || fail "no qz-kit_<version>_amd64.deb: $(ls "$work/out")"

# What it holds: the programs, the library, the developer files, the desktop entry, the udev
# rule (printer nodes only), completion and man pages; nothing of the build's tests.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/qz /usr/bin/QZ-BMP /usr/bin/qz-virtual-printer /usr/include/qz4100.h \
    /usr/lib/pkgconfig/qz4100.pc /usr/lib/cmake/QZ4100/QZ4100Config.cmake /usr/lib/libQZ4100.so.3 \
    /usr/share/applications/qz-bmp.desktop /usr/lib/udev/rules.d/70-qz4100.rules \
    /usr/share/bash-completion/completions/qz /usr/share/man/man1/qz.1 /usr/lib/qz4100/qzbmp_tcp.so; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
grep -q '_tests$\|_bench$' "$work/files" && fail "the package holds test programs: $(grep '_tests$\|_bench$' "$work/files")"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6widgets6; do
    echo "$depends" | grep -q "$d" || fail "Depends does not name $d: $depends"
done
mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
for f in usr/bin/qz usr/bin/QZ-BMP usr/bin/qz-virtual-printer usr/lib/libQZ4100.so.3 usr/lib/qz4100/qzbmp_tcp.so; do
    file -L "$work/x/$f" | grep -q 'not stripped' && fail "$f is not stripped"
done
rule=$work/x/usr/lib/udev/rules.d/70-qz4100.rules
grep -v '^#' "$rule" | grep -q 'SUBSYSTEM=="usb"' && fail "the udev rule also opens raw USB devices: $(cat "$rule")"
grep -q 'SUBSYSTEM=="usbmisc"' "$rule" || fail "the udev rule does not name the usbmisc printer nodes"

# Installed: qz runs from /usr/bin with the system's library path only.
installed=yes
dpkg_locked -i "$deb" >"$work/install.log" || fail "dpkg -i: $(tail -5 "$work/install.log")"
[ "$(command -v qz)" = /usr/bin/qz ] || [ -x /usr/bin/qz ] || fail "no /usr/bin/qz after dpkg -i"
env -u LD_LIBRARY_PATH /usr/bin/qz --version | grep -q '^qz [0-9]' || fail "/usr/bin/qz --version"
ldconfig -p | grep -q 'libQZ4100.so.3 ' || fail "ldconfig does not know libQZ4100.so.3 after install"
printf '\x1b@Hello from the package\n\x1dV1' >"$work/job.bin"
(cd "$work" && env -u LD_LIBRARY_PATH /usr/bin/qz render job.bin -o pages >"$work/render.log" 2>&1) ||
    fail "/usr/bin/qz render: $(tail -3 "$work/render.log")"
ls "$work"/pages/*.png >/dev/null 2>&1 || fail "/usr/bin/qz render wrote no page"

# Removed: nothing of it is left.
dpkg_locked --purge qz-kit >"$work/remove.log" || fail "dpkg --purge: $(tail -5 "$work/remove.log")"
installed=""
left=""
while read -r f; do
    [ -f "$f" ] || [ -L "$f" ] && left="$left $f"
done <"$work/files"
[ -z "$left" ] || fail "left after removal:$left"
ldconfig -p | grep -q 'libQZ4100.so.3 ' && fail "ldconfig still lists libQZ4100.so.3 after removal"
echo "ok: $(basename "$deb") ($(wc -l <"$work/files") entries) installed, ran, removed cleanly"
