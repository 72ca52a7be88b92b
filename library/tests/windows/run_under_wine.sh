#!/usr/bin/env bash
# Runs the Windows test program of one cross build under Wine, in a prefix of the build's own
# (never the user's ~/.wine), without a display.
#   run_under_wine.sh ARCH DIR --prefix   makes the prefix (ARCH win64 or win32)
#   run_under_wine.sh ARCH DIR --stop     stops the prefix's wineserver
#   run_under_wine.sh ARCH DIR GROUP      runs one group of cases against DIR/QZ4100.DLL
# win32 runs on 32-bit Wine (Debian wine32:i386, installed by scripts/setup.sh; missing, the
# test fails). Exit 77 (skipped), with the reason, only where the kernel cannot start the
# 32-bit loader at all (execve gives ENOEXEC: IA-32 emulation off).
set -uo pipefail
arch=$1 dir=$(cd "$2" && pwd) what=$3

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH="$arch"
unset DISPLAY WAYLAND_DISPLAY

if [ "$arch" = win32 ]; then
    wine=/usr/lib/wine/wine
    if [ ! -x "$wine" ]; then
        echo "no 32-bit Wine: $wine missing (Debian wine32:i386; bash scripts/setup.sh installs it)"
        exit 1
    fi
    if ! version=$(LC_ALL=C bash -c '"$0" --version' "$wine" 2>&1); then
        if [[ $version == *"Exec format error"* ]]; then
            echo "skipped: this kernel cannot start 32-bit programs (execve of $wine: Exec format error;"
            echo "the kernel runs with IA-32 emulation off); the i686 DLL's tests cannot run here"
            exit 77
        fi
        echo "32-bit Wine does not start: $version"
        exit 1
    fi
else
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    export WINELOADER="$wine"
    "$wine" --version >/dev/null 2>&1 || { echo "wine64 does not run (Debian wine, wine64)"; exit 1; }
fi

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

case "$what" in
--prefix)
    # The first start of a prefix takes a while; a prefix left half made is made again.
    if [ -f "$WINEPREFIX/.qz-ready" ]; then
        exit 0
    fi
    rm -rf "$WINEPREFIX"
    timeout 300 "$wine" wineboot --init </dev/null || { echo "wineboot failed"; exit 1; }
    timeout 120 "$wineserver" -w
    touch "$WINEPREFIX/.qz-ready"
    ;;
--stop)
    "$wineserver" -k 2>/dev/null
    exit 0
    ;;
*)
    exe="$dir/qz4100_wine_tests.exe"
    [ -f "$exe" ] && [ -f "$dir/QZ4100.DLL" ] || { echo "$exe or QZ4100.DLL not built"; exit 1; }
    timeout 200 "$wine" "$exe" "$what" </dev/null
    ;;
esac
