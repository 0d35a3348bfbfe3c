#include "foundation/crc32.h"

#include <zlib.h>

namespace qx {

std::uint32_t CalcCRC32(const void* data, std::uint32_t len) {
  if (!data || len == 0) return 0;
  return static_cast<std::uint32_t>(::crc32_z(0, static_cast<const Bytef*>(data), len));
}

}  // namespace qx
