#!/usr/bin/env bash
# Configures (once) and builds everything into build/; build/bin/ receives QZ-BMP,
# libQZ4100.so and the help file side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
