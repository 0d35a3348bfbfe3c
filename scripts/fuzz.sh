#!/usr/bin/env bash
# Builds the whole library with clang for libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer included) and runs every fuzz target of
# tests/fuzz/CMakeLists.txt for QX_FUZZ_SECONDS seconds each (30 by default;
# set it higher for a longer campaign). Each target starts from its
# checked-in corpus and keeps what it finds in build/fuzz/corpus/<target>;
# it prints one summary line, or the failure report and the saved input
# (build/fuzz/crashes/) when it fails. Add a failing input to
# tests/fuzz/corpus/<target>/ once the reader is mended.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build/fuzz"
seconds="${QX_FUZZ_SECONDS:-30}"
jobs="${QX_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_FUZZ=ON -DQX_BUILD_TESTS=OFF >/dev/null
mkdir -p "$out/logs" "$out/crashes"
if ! cmake --build "$out" -j"$jobs" >"$out/logs/build.log" 2>&1; then
  tail -60 "$out/logs/build.log"
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
while read -r name program corpus; do
  [ -n "$name" ] || continue
  mkdir -p "$out/corpus/$name"
  log="$out/logs/$name.log"
  # Memory and time per input are bounded: a reader must not grow without
  # limit or stall on any input.
  if "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/crashes/$name-" "$out/corpus/$name" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    kept=$(find "$out/corpus/$name" -type f | wc -l)
    printf 'fuzz %-16s %8s runs in %ss, coverage %s, %s inputs found so far, no failure\n' \
      "$name" "${runs:-?}" "$seconds" "${cov:-?}" "$kept"
  else
    failed=1
    printf 'fuzz %-16s FAILED; the report (full log: %s):\n' "$name" "$log"
    grep -v '^#[0-9]' "$log" | tail -60
  fi
done <"$out/fuzz_targets.txt"
exit "$failed"
