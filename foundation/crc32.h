// CRC-32 of ISO 3309 and ZIP (reflected polynomial EDB88320h, register
// preset to FFFFFFFFh, result complemented), as the ZIP entries store it.
// zlib computes it: its sliced tables run at memory speed, which matters for
// the large entries a workbook archive holds.
#pragma once

#include <cstdint>

namespace qx {

// The checksum of len bytes at data, in one call; len 0 gives 0.
std::uint32_t CalcCRC32(const void* data, std::uint32_t len);

}  // namespace qx
