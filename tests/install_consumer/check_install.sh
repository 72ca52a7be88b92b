#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks the tree: the library's SONAME
# and links, the programs' RPATH, the desktop entry, the udev rule; then builds the consumer
# against it through find_package and through pkg-config (with and without a sysroot), and runs
# both: each must send its line to a file with the installed library.
# Usage: check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR VENDOR_ID
set -euo pipefail
build=$1 source=$2 vendor=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/opt/qz4100-test
stage=$work/stage
root=$stage$prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install"
}

libdir=$(dirname "$(find "$root" -name 'libQZ4100.so' -print -quit)")
[ -n "$libdir" ] || fail "no libQZ4100.so under $root"
soname=$(readelf -d "$libdir/libQZ4100.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libQZ4100.so.3 ] || fail "SONAME is '$soname', want libQZ4100.so.3"
[ -L "$libdir/libQZ4100.so" ] && [ -L "$libdir/libQZ4100.so.3" ] || fail "the library's version links are missing"
[ -f "$root/include/qz4100.h" ] || fail "qz4100.h not installed"

for program in qz QZ-BMP; do
    [ -x "$root/bin/$program" ] || fail "bin/$program not installed"
    readelf -d "$root/bin/$program" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib' ||
        fail "bin/$program has no RPATH \$ORIGIN/../lib: $(readelf -d "$root/bin/$program" | grep PATH)"
done
# The window's TCP/IP module, where the window looks for it from bin/.
[ -f "$libdir/qz4100/qzbmp_tcp.so" ] || fail "the TCP/IP module is not in $libdir/qz4100"
bash "$(dirname "$0")/../runpath/check_runpath.sh" "$root/bin" "$libdir" "$libdir/qz4100" >/dev/null ||
    fail "an installed program or library searches the current directory for libraries"
# The installed qz runs with nothing but its RPATH to find the library.
env -u LD_LIBRARY_PATH "$root/bin/qz" --version | grep -q '^qz 3\.' || fail "the installed qz does not run"

desktop=$root/share/applications/qz-bmp.desktop
grep -qx "Exec=$prefix/bin/QZ-BMP" "$desktop" || fail "desktop entry: $(grep Exec "$desktop")"
[ -f "$root/share/icons/hicolor/32x32/apps/qz-bmp.png" ] || fail "no icon"
[ -f "$root/share/qz4100/QZ_DLL_Help.TXT" ] || fail "no help file"
rule=$root/lib/udev/rules.d/70-qz4100.rules
grep -q "ATTRS{idVendor}==\"$vendor\".*GROUP=\"lp\".*TAG+=\"uaccess\"" "$rule" || fail "udev rule: $(cat "$rule")"

# find_package
cmake -S "$source" -B "$work/fp" -DCMAKE_PREFIX_PATH="$root" >"$work/fp.log" 2>&1 || {
    cat "$work/fp.log" >&2
    fail "find_package(QZ4100) consumer: configure"
}
cmake --build "$work/fp" >>"$work/fp.log" 2>&1 || { cat "$work/fp.log" >&2; fail "find_package consumer: build"; }
: >"$work/port-fp"
"$work/fp/consumer" "$work/port-fp" >/dev/null || fail "find_package consumer: run"
[ "$(cat "$work/port-fp")" = consumer-ok ] || fail "find_package consumer: the port file holds '$(cat "$work/port-fp")'"

# pkg-config: as staged (paths relative to the .pc file), and with the sysroot set
for sysroot in "" "$stage"; do
    flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot" pkg-config --cflags --libs qz4100)
    c++ -std=c++17 "$source/main.cpp" $flags -o "$work/pc-consumer" || fail "pkg-config consumer ($flags)"
    : >"$work/port-pc"
    LD_LIBRARY_PATH=$libdir "$work/pc-consumer" "$work/port-pc" >/dev/null || fail "pkg-config consumer: run"
    [ "$(cat "$work/port-pc")" = consumer-ok ] || fail "pkg-config consumer: the port file holds '$(cat "$work/port-pc")'"
done
echo "install tree, find_package and pkg-config consumers: ok"
