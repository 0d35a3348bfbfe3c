// The default ordering and coding of index keys, for indexes whose owner has
// no key elements of its own: keys compare as unsigned bytes (each key form
// of a field value is built to sort that way), optionally descending, and
// record numbers decide between equal keys when both sides name one.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/object.h"
#include "tables/storage/block_codec.h"

namespace qx {

class TQXIndex;

class TQXKeyOrder : public platform::TObject {
 public:
  explicit TQXKeyOrder(std::int64_t keySize, bool descending = false) : KeySize(keySize), Descending(descending) {}

  // Negative, zero or positive as (a, aRecNo) sorts before, equal to or after
  // (b, bRecNo). A record number of 0 or less on either side leaves equal
  // keys equal, which is how a search without a record number finds the
  // first item of a key.
  std::int8_t Compare(const void* a, const void* b, std::int64_t aRecNo, std::int64_t bRecNo) const;
  // Runs the coder over the key bytes in place (0 encode, 1 decode); keys
  // stay as they are without one.
  void Code(void* key, int direction) const;

  // The plain-routine forms: Owner must be the TQXKeyOrder itself.
  static std::int8_t CompareProc(const void* searchKey, const void* itemKey, std::int64_t& searchRecNo,
                                 std::int64_t& itemRecNo, platform::TObject* owner);
  static void CodeProc(void* key, int direction, platform::TObject* owner);

  // Codes keys with a table's block codec: its permutation, key byte and
  // inversion flag, scrambling every key byte (no code-page translation:
  // key forms are already in the table's code page).
  void UseBlockCodec(const TQXPermutation& permutation, std::uint8_t key, bool invert);

  // Installs this order (and its coder, when set) on an index as method
  // callbacks.
  void InstallOn(TQXIndex& index) const;

  std::int64_t KeySize;
  bool Descending;
  // In-place coding of KeySize bytes; the table's block codec in a dataset.
  std::function<void(std::uint8_t* key, std::int64_t size, int direction)> Coder;
};

}  // namespace qx
