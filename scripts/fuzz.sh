#!/usr/bin/env bash
# Time-boxed fuzz run (libFuzzer, clang, ASan + UBSan) in build-fuzz/: the BMP conversion
# (bitmap, the default) or the image logo conversion (image: PNG, JPEG, BMP decoding, scaling,
# dithering). New inputs go to fuzz-out/<target>/, crashes to fuzz-out/.
# Usage: scripts/fuzz.sh [seconds] [bitmap|image]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
target="${2:-bitmap}"
case "$target" in
    bitmap) corpus=build-fuzz/library/fuzz/corpus; max_len=16384 ;;
    image) corpus=build-fuzz/library/fuzz/image_corpus; max_len=65536 ;;
    *) echo "unknown fuzz target: $target (bitmap or image)" >&2; exit 2 ;;
esac
[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_BUILD_FUZZ=ON -DQZ_BUILD_UTILITY=OFF -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
cmake --build build-fuzz -j 2 --target "qz4100_${target}_fuzz" "qz4100_${target}_seed_corpus"
mkdir -p "fuzz-out/$target"
exec "build-fuzz/bin/qz4100_${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix=fuzz-out/ "fuzz-out/$target" "$corpus"
