#!/usr/bin/env bash
# Builds the fuzz targets (the memory book reader; the network frame, message
# and structure-image readers) with clang's libFuzzer (plus AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time:
# QX_FUZZ_SECONDS, 60 by default. Crashes are left in build/fuzz.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build/fuzz"
seconds="${QX_FUZZ_SECONDS:-60}"
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I"$top")
# Only the sources the reader needs, so the target does not depend on the
# rest of the library building with clang.
sources=(
  platform/application.cpp platform/codepage.cpp platform/datetime.cpp platform/guid.cpp
  platform/locale_settings.cpp platform/number_text.cpp platform/object.cpp platform/os_error.cpp
  platform/system_error.cpp platform/variant.cpp
  foundation/cells_set.cpp foundation/char_sets.cpp foundation/format.cpp foundation/memory_book.cpp
  foundation/memory_cell.cpp foundation/memory_sheet.cpp foundation/object.cpp foundation/raw_memory.cpp
  foundation/string_kinds.cpp foundation/utils.cpp foundation/value_conversions.cpp
)
# The network readers need these as well.
net_sources=(
  foundation/dynamic_buffer.cpp foundation/value_kinds.cpp tables/storage/block_codec.cpp
  network/frame_coding.cpp network/message_manager.cpp network/structures.cpp network/zlib_stream.cpp
)
objects=()
net_objects=()
pids=()
for s in "${sources[@]}" "${net_sources[@]}"; do
  o="$out/obj/$(echo "$s" | tr '/' '_').o"
  case " ${net_sources[*]} " in *" $s "*) net_objects+=("$o") ;; *) objects+=("$o") ;; esac
  clang++ "${flags[@]}" -c "$top/$s" -o "$o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$top" \
  "$top/tests/fuzz/book_reader_fuzz.cpp" "${objects[@]}" -lpthread -o "$out/book_reader_fuzz"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$top" \
  "$top/tests/fuzz/network_reader_fuzz.cpp" "${objects[@]}" "${net_objects[@]}" -lz -lpthread -o "$out/network_reader_fuzz"
python3 "$top/tests/fuzz/make_seeds.py" "$out/seeds"
python3 "$top/tests/fuzz/make_network_seeds.py" "$out/network_seeds"
mkdir -p "$out/network_corpus"
cd "$out"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
./book_reader_fuzz -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/corpus" "$out/seeds"
./network_reader_fuzz -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/network_corpus" "$out/network_seeds"
