// Byte layout of a QI index file: the 591-byte header, the inner blocks of
// the separator tree, the leaf blocks of the item chain, and the geometry
// that turns a key size and a block size into entries per block.
//
// All integers are little-endian. A position is an absolute byte offset; 0
// means "no block" because offset 0 is always the header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/byte_order.h"

namespace qx::qi {

// ---- header ---------------------------------------------------------------

inline constexpr std::int64_t kHeaderSize = 591;
inline constexpr char kLibraryTag[3] = {'Q', 'U', 'B'};
inline constexpr std::uint8_t kMajorVersion = 1;
inline constexpr std::uint8_t kMinorVersion = 4;

// Offsets in the header; the header struct below is their one user.
inline constexpr int kHdrTag = 0;
inline constexpr int kHdrZero = 3;
inline constexpr int kHdrMajor = 4;
inline constexpr int kHdrMinor = 5;
inline constexpr int kHdrKeySize = 6;
inline constexpr int kHdrBlockSize = 14;
inline constexpr int kHdrReserve = 22;
inline constexpr int kHdrBalance = 26;
inline constexpr int kHdrInnerCount = 283;
inline constexpr int kHdrRoot = 285;
inline constexpr int kHdrInnerFree = 293;
inline constexpr int kHdrInnerPad = 301;
inline constexpr int kHdrLeafCount = 433;
inline constexpr int kHdrFirstLeaf = 435;
inline constexpr int kHdrLastLeaf = 443;
inline constexpr int kHdrLeafFree = 451;
inline constexpr int kHdrLeafPad = 459;

// Balance modes: what an insertion does with a full block before splitting.
enum TQIBalanceMode : std::uint8_t {
  qbmSplit = 0,
  qbmLeft = 1,
  qbmRight = 2,
  qbmRightLeft = 3,
};

// ---- inner block ------------------------------------------------------------

inline constexpr int kInnerHeader = 36;
inline constexpr int kInLeftmost = 0;   // leftmost child; free link; saved free head
inline constexpr int kInCount = 8;      // u16
inline constexpr int kInLeft = 10;
inline constexpr int kInRight = 18;
inline constexpr int kInParent = 26;
inline constexpr int kInParentIndex = 34;  // i16
inline constexpr int kInnerEntryFixed = 24;
inline constexpr int kIeChild = 0;
inline constexpr int kIeLeaf = 8;
inline constexpr int kIeRecNo = 16;
inline constexpr int kIeKey = 24;

// ---- leaf block -------------------------------------------------------------

inline constexpr int kLeafHeader = 28;
inline constexpr int kLfPrev = 0;
inline constexpr int kLfNext = 8;   // next leaf; free link; saved free head
inline constexpr int kLfCount = 16;  // u16
inline constexpr int kLfTree = 18;   // inner block holding this leaf's separator
inline constexpr int kLfTreeIndex = 26;  // i16
inline constexpr int kLeafEntryFixed = 9;
inline constexpr int kLiFlag = 0;
inline constexpr int kLiRecNo = 1;
inline constexpr int kLiKey = 9;

// Largest key and block sizes a file may declare. Keys come from a handful of
// fields, so 64 KiB is far beyond any real tag; the limits exist so that a
// corrupt header is refused before it sizes a buffer.
inline constexpr std::int64_t kMaxKeySize = 65535;
inline constexpr std::int64_t kMaxBlockSize = 16 * 1024 * 1024;

// The derived sizes of one file.
struct TQIGeometry {
  std::int64_t KeySize = 0;
  std::int64_t BlockSize = 0;
  std::int32_t Reserve = -1;
  std::int64_t InnerCount = 0;   // N, even
  std::int64_t InnerBytes = 0;   // 36 + N * (K + 24)
  std::int64_t InnerPad = 0;
  std::int64_t LeafCount = 0;    // M, even
  std::int64_t LeafBytes = 0;    // 28 + M * (K + 9)
  std::int64_t LeafPad = 0;
  bool Valid = false;
};

// The QI header (591 bytes at offset 0). The ranges it does not name are
// not used and written as zero.
struct TQIHeader {
  std::int64_t KeySize = 0;
  std::int64_t BlockSize = 0;
  std::int32_t Reserve = -1;          // -1: blocks not padded; else bytes after the tag name
  std::uint8_t Balance = qbmRightLeft;
  std::uint16_t InnerCount = 0;       // derived
  std::int64_t Root = 0;
  std::int64_t InnerFree = 0;         // equal to Root while the index is empty
  std::int32_t InnerPad = 0;          // derived
  std::uint16_t LeafCount = 0;        // derived
  std::int64_t FirstLeaf = 0;
  std::int64_t LastLeaf = 0;
  std::int64_t LeafFree = 0;          // equal to FirstLeaf while the index is empty
  std::int32_t LeafPad = 0;           // derived

  bool IsEmpty() const { return InnerFree == Root && LeafFree == FirstLeaf; }
  void EncodeTo(std::uint8_t* out) const;  // kHeaderSize bytes
  // False (nothing kept) when the bytes are no header of this format: a
  // foreign tag or version, a balance mode out of range.
  static bool Decode(std::span<const std::uint8_t> bytes, TQIHeader& header);
};

// Block size a new file gets for a requested size: at least 1024 and at least
// room for five entries of either kind before the counts are made even.
std::int64_t CreationBlockSize(std::int64_t keySize, std::int64_t requested);

// Entries per block for one entry kind, by the rule of the format: B rounded
// down to even, doubled while nothing fits, the count made even.
std::int64_t EntriesPerBlock(std::int64_t blockSize, std::int64_t headerBytes, std::int64_t entryBytes);

// Computes every derived size; Valid is false when the key or block size is
// out of range or a count would not fit its 16-bit field.
TQIGeometry ComputeGeometry(std::int64_t keySize, std::int64_t blockSize, std::int32_t reserve);

// Reserve of a new padded file: what is left of the first block after the
// header and both names, never negative.
std::int32_t CreationReserve(std::int64_t blockSize, const std::string& tableName, const std::string& tagName);

}  // namespace qx::qi
