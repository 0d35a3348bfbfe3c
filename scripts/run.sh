#!/usr/bin/env bash
# Installs what is missing, builds the program and runs its main job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF
cmake --build "$top/build/release"
"$top/build/release/qxorders" "$@"
