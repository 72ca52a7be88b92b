#!/usr/bin/env bash
# Time-boxed fuzz run of the BMP conversion (libFuzzer, clang, ASan + UBSan) in build-fuzz/.
# New inputs go to fuzz-out/bitmap/, crashes to fuzz-out/. Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_FUZZ=ON -DQZ_BUILD_UTILITY=OFF -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
cmake --build build-fuzz -j 2 --target qz4100_bitmap_fuzz qz4100_bitmap_seed_corpus
mkdir -p fuzz-out/bitmap
exec build-fuzz/bin/qz4100_bitmap_fuzz -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
    -artifact_prefix=fuzz-out/ fuzz-out/bitmap build-fuzz/library/fuzz/corpus
