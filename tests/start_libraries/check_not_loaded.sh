#!/usr/bin/env bash
# A program maps none of the named libraries at start: none is among its NEEDED entries, nor
# among what the loader maps for it (its NEEDED entries' own, recursively). The window loads
# Qt Network with its TCP/IP module at the first connection, not at every start.
# Usage: check_not_loaded.sh PROGRAM LIBRARY-NAME-PREFIX...
set -euo pipefail
program=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$program" ] || fail "no program at $program"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "$program has no NEEDED entries: not a dynamic program?"
loaded=$(ldd "$program" | awk '{print $1}')
for name in "$@"; do
    if grep -q "^$name" <<<"$needed"; then
        fail "$program needs $(grep "^$name" <<<"$needed" | tr '\n' ' ')(NEEDED: $(tr '\n' ' ' <<<"$needed"))"
    fi
    if grep -q "^$name" <<<"$loaded"; then
        fail "$program maps $(grep "^$name" <<<"$loaded" | tr '\n' ' ')at start through a library it needs"
    fi
done
echo "$program: $(wc -l <<<"$loaded") libraries at start, none of: $*"
