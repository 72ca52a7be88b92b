#!/usr/bin/env bash
# Every program and library in the given folders finds its libraries only in absolute folders
# or in folders named from its own place ($ORIGIN): an empty or relative RPATH or RUNPATH entry
# is searched from the current directory, so a library planted where the program is started
# would be loaded into it.
# Usage: check_runpath.sh FOLDER...
set -euo pipefail
checked=0 bad=0
for folder in "$@"; do
    while IFS= read -r -d '' file; do
        [ "$(head -c4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        checked=$((checked + 1))
        while IFS= read -r path; do
            # Split on ':' keeping empty entries (a leading, trailing or doubled ':'): read
            # drops one trailing empty field, so one ':' more is added.
            IFS=: read -r -a entries <<<"$path:"
            for entry in "${entries[@]}"; do
                case $entry in
                /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
                *)
                    echo "FAIL: $file: the search path [$path] has the entry '$entry'" >&2
                    bad=$((bad + 1))
                    break
                    ;;
                esac
            done
        done < <(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    done < <(find "$folder" -maxdepth 1 -type f -print0)
done
[ "$checked" -gt 0 ] || { echo "FAIL: no program or library found in $*" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "checked $checked programs and libraries: every search path entry is absolute or \$ORIGIN-based"
