/*
 * Converts the header of a QI file between its byte image and TQIHeader, and works out how many
 * entries fit in its inner and leaf blocks. For a new file, CreationBlockSize widens the requested
 * size to suit the key, and CreationReserve gives the reserve that ComputeGeometry takes to switch
 * on block padding. ComputeGeometry then derives counts, byte sizes and pads from key size, block
 * size and reserve alone.
 */
#include "tables/storage/index_format.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_reader.h"

namespace qx::qi {

void TQIHeader::EncodeTo(std::uint8_t* out) const {
  // Clears the gaps between fields too, including the byte after the tag, which Decode requires to
  // be zero; out must have room for kHeaderSize bytes.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out + kHdrTag, kLibraryTag, 3);
  out[kHdrMajor] = kMajorVersion;
  out[kHdrMinor] = kMinorVersion;
  PutLE64(out + kHdrKeySize, static_cast<std::uint64_t>(KeySize));
  PutLE64(out + kHdrBlockSize, static_cast<std::uint64_t>(BlockSize));
  PutLE32(out + kHdrReserve, static_cast<std::uint32_t>(Reserve));
  out[kHdrBalance] = Balance;
  PutLE16(out + kHdrInnerCount, InnerCount);
  PutLE64(out + kHdrRoot, static_cast<std::uint64_t>(Root));
  PutLE64(out + kHdrInnerFree, static_cast<std::uint64_t>(InnerFree));
  PutLE32(out + kHdrInnerPad, static_cast<std::uint32_t>(InnerPad));
  PutLE16(out + kHdrLeafCount, LeafCount);
  PutLE64(out + kHdrFirstLeaf, static_cast<std::uint64_t>(FirstLeaf));
  PutLE64(out + kHdrLastLeaf, static_cast<std::uint64_t>(LastLeaf));
  PutLE64(out + kHdrLeafFree, static_cast<std::uint64_t>(LeafFree));
  PutLE32(out + kHdrLeafPad, static_cast<std::uint32_t>(LeafPad));
}

bool TQIHeader::Decode(std::span<const std::uint8_t> bytes, TQIHeader& header) {
  if (bytes.size() < static_cast<std::size_t>(kHeaderSize)) return false;
  static constexpr const char* kWhat = "QI header";
  TQXByteReader r(bytes.first(static_cast<std::size_t>(kHeaderSize)), "ReadQIHeader");
  // The reads run left to right and each moves the reader on, so their order must match the
  // layout.
  if (std::memcmp(r.Bytes(3, kWhat).data(), kLibraryTag, 3) != 0 || r.U8(kWhat) != 0 ||
      r.U8(kWhat) != kMajorVersion || r.U8(kWhat) != kMinorVersion)
    return false;
  TQIHeader h;
  h.KeySize = r.I64(kWhat);
  h.BlockSize = r.I64(kWhat);
  h.Reserve = r.I32(kWhat);
  h.Balance = r.U8(kWhat);
  if (h.Balance > qbmRightLeft) return false;
  r.Seek(kHdrInnerCount, kWhat);
  h.InnerCount = r.U16(kWhat);
  h.Root = r.I64(kWhat);
  h.InnerFree = r.I64(kWhat);
  h.InnerPad = r.I32(kWhat);
  r.Seek(kHdrLeafCount, kWhat);
  h.LeafCount = r.U16(kWhat);
  h.FirstLeaf = r.I64(kWhat);
  h.LastLeaf = r.I64(kWhat);
  h.LeafFree = r.I64(kWhat);
  h.LeafPad = r.I32(kWhat);
  // Assigned only once everything has been read, so a rejected image leaves the caller's header
  // untouched.
  header = h;
  return true;
}

// Room for five entries guarantees four: rounding the block down to even may cost the fifth slot,
// and an odd count of five is lowered to four anyway.
std::int64_t CreationBlockSize(std::int64_t keySize, std::int64_t requested) {
  std::int64_t b = std::max<std::int64_t>(requested, 1024);
  b = std::max(b, (keySize + kLeafEntryFixed) * 5 + kLeafHeader);
  b = std::max(b, (keySize + kInnerEntryFixed) * 5 + kInnerHeader);
  return b;
}

// Gives an even count: 1024 bytes with a 24-byte header and 40-byte entries hold 25, returned as
// 24. A count of 1 becomes 0.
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
  // A reserve of -1 means an unpadded file, so the pads are not computed.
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

// Each name takes one byte beyond its length, so names of 5 and 3 characters use 10. The result is
// never negative, so ComputeGeometry always pads for it.
std::int32_t CreationReserve(std::int64_t blockSize, const std::string& tableName, const std::string& tagName) {
  std::int64_t r = blockSize - kHeaderSize - (std::int64_t(tableName.size()) + 1) - (std::int64_t(tagName.size()) + 1);
  return std::int32_t(std::max<std::int64_t>(0, r));
}

}  // namespace qx::qi
