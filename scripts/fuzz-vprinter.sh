#!/usr/bin/env bash
# Time-boxed fuzz run of the virtual printer's interpreter (libFuzzer, clang, ASan + UBSan) in
# build-fuzz/. New inputs go to fuzz-out/vprinter/, crashes to fuzz-out/.
# Usage: scripts/fuzz-vprinter.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_FUZZ=ON -DQZ_BUILD_UTILITY=OFF -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
cmake --build build-fuzz -j 2 --target qzvp_interpreter_fuzz qzvp_seed_corpus
mkdir -p fuzz-out/vprinter
exec build-fuzz/bin/qzvp_interpreter_fuzz -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=fuzz-out/ fuzz-out/vprinter build-fuzz/printer/fuzz/corpus
