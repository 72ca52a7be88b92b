#!/usr/bin/env bash
# The bash completion offers every command qz --help lists and every long option each command's
# --help lists, so the two cannot drift apart.
# Usage: completion_test.sh QZ_PROGRAM COMPLETION_FILE
set -o pipefail
qz=$1
source "$2"
fail=0
complete_words() { # the words offered for the command line "$@" with the cursor after it
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _qz
    printf '%s\n' "${COMPREPLY[@]}"
}
commands=$("$qz" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')
[ -n "$commands" ] || { echo "FAIL: no commands in qz --help"; exit 1; }
offered=$(complete_words qz "")
for c in $commands; do
    grep -qx "$c" <<<"$offered" || { echo "FAIL: command $c is not completed"; fail=1; }
done
check_options() { # $1..: the command words
    local opts o
    # The options of the help's option lines only ("  -p,--port TEXT ..."), not those its texts mention.
    opts=$("$qz" "$@" --help | sed -nE 's/^ +(-[a-zA-Z],)?(--[a-z][a-z0-9-]*).*/\2/p' | sort -u)
    offered=$(complete_words qz "$@" --)
    for o in $opts; do
        case $o in --help|--version) continue ;; esac
        grep -qx -- "$o" <<<"$offered" || { echo "FAIL: qz $* $o is not completed"; fail=1; }
    done
}
for c in $commands; do
    if [ "$c" = logo ]; then
        check_options logo define
        check_options logo print
    else
        check_options "$c"
    fi
done
[ $fail = 0 ] && echo "ok: every command and option of qz --help is completed"
exit $fail
