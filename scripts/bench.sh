#!/usr/bin/env bash
# Installs what is missing, builds the benchmark programs (release) and runs
# each; every line prints our time over the peer's doing the same work.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build bench
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=ON
cmake --build "$build"
for program in "$build"/bench/*_bench; do
  "$program"
done
