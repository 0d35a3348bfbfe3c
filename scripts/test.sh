#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), runs the fuzz campaign
# (scripts/fuzz.sh, which also builds the whole library with clang) and then
# every test. QX_QUICK=1 skips the fuzz campaign and the tests labelled slow.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build test
build="$top/build/test"
jobs="${QX_JOBS:-$(nproc)}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=ON
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "${QX_QUICK:-0}" = 1 ]; then
  exec ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE slow
fi
# The fuzz campaign runs first, so that ctest's summary closes the output.
"$top/scripts/fuzz.sh"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
