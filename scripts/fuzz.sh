#!/usr/bin/env bash
# Builds the fuzz targets with clang for libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer included), with only the libraries they link,
# and runs every fuzz target of tests/fuzz/CMakeLists.txt for QX_FUZZ_SECONDS
# seconds each (30 by default; set it higher for a longer campaign),
# QX_JOBS targets at a time (one per core by default), so the campaign's wall
# time shrinks with the cores while each target keeps its full time. Each
# target starts from its checked-in corpus and keeps what it finds in
# build/fuzz/corpus/<target>; it prints one summary line, or the failure
# report and the saved input (build/fuzz/crashes/) when it fails. Add a
# failing input to tests/fuzz/corpus/<target>/ once the reader is mended.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build/fuzz"
seconds="${QX_FUZZ_SECONDS:-30}"
jobs="${QX_JOBS:-$(nproc)}"
. "$top/scripts/phase_time.sh"
. "$top/scripts/build_settings.sh"
phase_begin
mkdir -p "$out/logs" "$out/crashes"
if ! CC=clang CXX=clang++ cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG" \
    -DQX_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_UNITY=ON >"$out/logs/configure.log" 2>&1; then
  tail -60 "$out/logs/configure.log"
  exit 1
fi
# The list the configure step wrote: name, program, checked-in corpus.
mapfile -t targets < <(grep -v '^[[:space:]]*$' "$out/fuzz_targets.txt")
names=()
for line in "${targets[@]}"; do
  read -r name _ <<<"$line"
  names+=("$name")
done
# The client, the server and the programs link nothing a fuzz target needs;
# building only the fuzz targets leaves them to the test build.
if ! cmake --build "$out" -j"$jobs" --target "${names[@]/%/_fuzz}" >"$out/logs/build.log" 2>&1; then
  tail -60 "$out/logs/build.log"
  exit 1
fi
phase_end "fuzz build"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target; what it has to say goes to logs/<name>.summary, and
# logs/<name>.failed marks a failure, so that the lines come out in the
# list's order whichever target ends first.
fuzz_one() {
  local name=$1 program=$2 corpus=$3
  local log="$out/logs/$name.log" summary="$out/logs/$name.summary"
  mkdir -p "$out/corpus/$name"
  # Memory and time per input are bounded: a reader must not grow without
  # limit or stall on any input.
  if "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/crashes/$name-" "$out/corpus/$name" "$corpus" >"$log" 2>&1; then
    local runs cov kept
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    kept=$(find "$out/corpus/$name" -type f | wc -l)
    printf 'fuzz %-16s %8s runs in %ss, coverage %s, %s inputs found so far, no failure\n' \
      "$name" "${runs:-?}" "$seconds" "${cov:-?}" "$kept" >"$summary"
  else
    {
      printf 'fuzz %-16s FAILED; the report (full log: %s):\n' "$name" "$log"
      grep -v '^#[0-9]' "$log" | tail -60
    } >"$summary"
    : >"$out/logs/$name.failed"
  fi
}

phase_begin
for name in "${names[@]}"; do
  rm -f "$out/logs/$name.summary" "$out/logs/$name.failed"
done
for line in "${targets[@]}"; do
  read -r name program corpus <<<"$line"
  # One target per core: each libFuzzer process runs on one thread.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$name" "$program" "$corpus" &
done
wait
failed=0
for name in "${names[@]}"; do
  if [ -f "$out/logs/$name.summary" ]; then
    cat "$out/logs/$name.summary"
  else
    printf 'fuzz %-16s FAILED: it ended without a result (log: %s)\n' "$name" "$out/logs/$name.log"
    failed=1
  fi
  [ ! -e "$out/logs/$name.failed" ] || failed=1
done
phase_end "fuzz campaign"
exit "$failed"
