// CRC-32 of ISO 3309 and ZIP (reflected polynomial EDB88320h, register
// preset to FFFFFFFFh, result complemented), as the ZIP entries store it.
// zlib computes it: its sliced tables run at memory speed, which matters for
// the large entries a workbook archive holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// The checksum of len bytes at data, in one call; len 0 gives 0.
std::uint32_t CalcCRC32(const void* data, std::uint32_t len);
// The checksum of bytes that come in pieces: start from 0 and pass each
// piece with the checksum so far.
std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t len);

}  // namespace qx
