/*
 * Orders index keys by their raw bytes, with record numbers breaking ties, and codes them in place
 * through an optional coder. An index reaches both through callbacks that lead back to one order
 * object.
 */
#include "tables/storage/index_keys.h"

#include <cstring>

#include "tables/storage/index_file.h"

namespace qx {

std::int8_t TQXKeyOrder::Compare(const void* a, const void* b, std::int64_t aRecNo, std::int64_t bRecNo) const {
  int c = std::memcmp(a, b, size_t(KeySize));
  if (c == 0 && aRecNo > 0 && bRecNo > 0) c = aRecNo < bRecNo ? -1 : (aRecNo > bRecNo ? 1 : 0);
  // memcmp may return any int; narrowed as it is, 256 would become 0 and read as equal.
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  // Descending reverses the record number tie-break too: for equal keys, record 7 then sorts
  // before record 3.
  return std::int8_t(Descending ? -c : c);
}

void TQXKeyOrder::Code(void* key, int direction) const {
  if (Coder) Coder(static_cast<std::uint8_t*>(key), KeySize, direction);
}

std::int8_t TQXKeyOrder::CompareProc(const void* searchKey, const void* itemKey, std::int64_t& searchRecNo,
                                     std::int64_t& itemRecNo, platform::TObject* owner) {
  return static_cast<const TQXKeyOrder*>(owner)->Compare(searchKey, itemKey, searchRecNo, itemRecNo);
}

void TQXKeyOrder::CodeProc(void* key, int direction, platform::TObject* owner) {
  static_cast<const TQXKeyOrder*>(owner)->Code(key, direction);
}

void TQXKeyOrder::UseBlockCodec(const TQXPermutation& permutation, std::uint8_t key, bool invert) {
  TQXPermutation inverse;
  // Inverted once here and captured by value, so decoding a key needs no rebuild.
  InvertPermutation(permutation.data(), inverse.data());
  Coder = [permutation, inverse, key, invert](std::uint8_t* bytes, std::int64_t size, int direction) {
    if (direction == 0)
      EncodeBlock(bytes, permutation.data(), std::uint32_t(size), key, invert, true, 0, false);
    else
      DecodeBlock(bytes, inverse.data(), std::uint32_t(size), key, invert, true, 0, false);
  };
}

void TQXKeyOrder::InstallOn(TQXIndex& index) const {
  // The callbacks hold this pointer, so the order must outlive their use by the index.
  index.SetCompareKeysFunc([this](const void* a, const void* b, std::int64_t& ar, std::int64_t& br, TObject*) {
    return Compare(a, b, ar, br);
  });
  // Coder presence is tested only now: one set later needs another InstallOn.
  if (Coder)
    index.SetCodeKeysFunc([this](void* key, int direction, TObject*) { Code(key, direction); });
  else
    index.SetCodeKeysFunc(nullptr);
}

}  // namespace qx
