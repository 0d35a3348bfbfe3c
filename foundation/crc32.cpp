/*
 * Computes ZIP checksums through zlib; null data or zero length returns the running value
 * unchanged, hence 0 from CalcCRC32.
 */
#include "foundation/crc32.h"

#include <zlib.h>

namespace qx {

std::uint32_t CalcCRC32(const void* data, std::uint32_t len) { return UpdateCRC32(0, data, len); }

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t len) {
  if (!data || len == 0) return crc;
  return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), len));
}

}  // namespace qx
