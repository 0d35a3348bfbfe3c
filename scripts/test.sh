#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), runs the fuzz campaign
# (scripts/fuzz.sh, which also builds the fuzz targets with clang) and then
# every test. QX_QUICK=1 skips the fuzz campaign and the tests labelled slow.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/phase_time.sh"
. "$top/scripts/build_settings.sh"
phase_begin
total_wall0=$phase_wall0 total_cpu0=$phase_cpu0
"$top/scripts/setup.sh" build test
phase_end setup
build="$top/build/test"
jobs="${QX_JOBS:-$(nproc)}"
logs="$build/logs"
mkdir -p "$logs"
# Configuring and building print only when they fail; the full logs stay in
# build/test/logs.
phase_begin
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=ON -DQX_UNITY=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="$debug_info" -DCMAKE_C_FLAGS_DEBUG="$debug_info" \
    >"$logs/configure.log" 2>&1; then
  tail -60 "$logs/configure.log"
  exit 1
fi
phase_end configure
phase_begin
if ! cmake --build "$build" -j"$jobs" >"$logs/build.log" 2>&1; then
  grep -B2 -A12 -m20 -E 'error|FAILED' "$logs/build.log" | head -200
  exit 1
fi
echo "build: every target built (log: build/test/logs/build.log)"
phase_end build
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests' scratch folders go to a memory file system when the machine has
# one with room to spare. The kill tests end a process, which loses nothing
# of the system's cache, so they check the same there; a flush the tests
# count goes through the file hook, not the disk. What a disk adds is only
# the time of each flush, and the kill loops flush thousands of times.
# QX_SCRATCH names another folder (an empty one keeps the system's).
scratch_base="${QX_SCRATCH-/dev/shm}"
if [ -n "$scratch_base" ] && [ -d "$scratch_base" ] && [ -w "$scratch_base" ] &&
    [ "$(df -P -k "$scratch_base" | awk 'NR==2{print $4}')" -gt $((8 * 1024 * 1024)) ]; then
  TMPDIR=$(mktemp -d "$scratch_base/qx-tests.XXXXXX")
  # Open to other users as the system's temporary folder is: a test runs a
  # program as another user from a scratch folder of its own.
  chmod 1777 "$TMPDIR"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
labels=()
if [ "${QX_QUICK:-0}" = 1 ]; then
  labels=(-LE slow)
else
  # The fuzz campaign runs first, so that ctest's summary closes the output.
  "$top/scripts/fuzz.sh"
fi
# ctest prints one line per test; keep them in the log and show the summary,
# and the output of every failing test when something fails.
status=0
phase_begin
ctest --test-dir "$build" --output-on-failure -j"$jobs" "${labels[@]}" >"$logs/ctest.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  awk '/\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout|Failed  |Not Run/{show=1} /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed/{show=0} show' \
    "$logs/ctest.log" | head -400
fi
sed -n '/tests passed/,$p' "$logs/ctest.log"
phase_end ctest
phase_wall0=$total_wall0 phase_cpu0=$total_cpu0
phase_end total
exit "$status"
