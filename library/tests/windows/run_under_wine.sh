#!/usr/bin/env bash
# Runs the Windows test program of one cross build under Wine, in a prefix of the build's own
# (never the user's ~/.wine), without a display.
#   run_under_wine.sh ARCH DIR --prefix   makes the prefix (ARCH win64 or win32)
#   run_under_wine.sh ARCH DIR --stop     stops the prefix's wineserver
#   run_under_wine.sh ARCH DIR GROUP      runs one group of cases against DIR/QZ4100.DLL
# Exit 77 (skipped) for win32 when no 32-bit Wine runs here: Debian's wine32:i386 missing, or
# a kernel that cannot execute 32-bit programs.
set -uo pipefail
arch=$1 dir=$(cd "$2" && pwd) what=$3

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH="$arch"
unset DISPLAY WAYLAND_DISPLAY

if [ "$arch" = win32 ]; then
    wine=/usr/lib/wine/wine
    if ! "$wine" --version >/dev/null 2>&1; then
        echo "no 32-bit Wine runs here (wine32:i386 missing or 32-bit programs not supported by the kernel):"
        echo "the i686 DLL's tests are skipped"
        exit 77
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
