#include "tables/storage/index_format.h"

#include <algorithm>

namespace qx::qi {

std::int64_t CreationBlockSize(std::int64_t keySize, std::int64_t requested) {
  std::int64_t b = std::max<std::int64_t>(requested, 1024);
  b = std::max(b, (keySize + kLeafEntryFixed) * 5 + kLeafHeader);
  b = std::max(b, (keySize + kInnerEntryFixed) * 5 + kInnerHeader);
  return b;
}

std::int64_t EntriesPerBlock(std::int64_t blockSize, std::int64_t headerBytes, std::int64_t entryBytes) {
  if (blockSize <= 0 || entryBytes <= 0) return 0;
  std::int64_t b = blockSize & ~std::int64_t{1};
  if (b <= 0) b = 2;
  std::int64_t n = (b - headerBytes) / entryBytes;
  // Doubling stops long before overflow: entryBytes is bounded by the key limit.
  while (n <= 0) {
    b *= 2;
    n = (b - headerBytes) / entryBytes;
  }
  if (n & 1) --n;
  return n;
}

TQIGeometry ComputeGeometry(std::int64_t keySize, std::int64_t blockSize, std::int32_t reserve) {
  TQIGeometry g;
  g.KeySize = keySize;
  g.BlockSize = blockSize;
  g.Reserve = reserve;
  if (keySize < 1 || keySize > kMaxKeySize || blockSize < 1024 || blockSize > kMaxBlockSize || reserve < -1)
    return g;
  g.InnerCount = EntriesPerBlock(blockSize, kInnerHeader, keySize + kInnerEntryFixed);
  g.LeafCount = EntriesPerBlock(blockSize, kLeafHeader, keySize + kLeafEntryFixed);
  g.InnerBytes = kInnerHeader + g.InnerCount * (keySize + kInnerEntryFixed);
  g.LeafBytes = kLeafHeader + g.LeafCount * (keySize + kLeafEntryFixed);
  if (reserve >= 0) {
    g.InnerPad = std::max<std::int64_t>(0, blockSize - g.InnerBytes);
    g.LeafPad = std::max<std::int64_t>(0, blockSize - g.LeafBytes);
  }
  // A split leaves Half entries behind and moves N - Half - 1 on, so an inner
  // block needs four slots for both halves to keep an entry; files made by the
  // creation rule always have them.
  g.Valid = g.InnerCount >= 4 && g.InnerCount <= 65535 && g.LeafCount >= 4 && g.LeafCount <= 65535;
  return g;
}

std::int32_t CreationReserve(std::int64_t blockSize, const std::string& tableName, const std::string& tagName) {
  std::int64_t r = blockSize - kHeaderSize - (std::int64_t(tableName.size()) + 1) - (std::int64_t(tagName.size()) + 1);
  return std::int32_t(std::max<std::int64_t>(0, r));
}

}  // namespace qx::qi
