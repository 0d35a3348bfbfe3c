// Little-endian loads and stores: every stored file, image and wire format
// of the library is little-endian whatever the host, so each multi-byte
// value is assembled from its bytes here rather than copied in host order.
// Pointers may be unaligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qx {

inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
inline std::int16_t GetLEI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetLE16(p)); }
inline std::int32_t GetLEI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetLE32(p)); }
inline std::int64_t GetLEI64(const std::uint8_t* p) { return static_cast<std::int64_t>(GetLE64(p)); }
inline float GetLEFloat(const std::uint8_t* p) {
  std::uint32_t bits = GetLE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline double GetLEDouble(const std::uint8_t* p) {
  std::uint64_t bits = GetLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLEFloat(std::uint8_t* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof f);
  PutLE32(p, bits);
}
inline void PutLEDouble(std::uint8_t* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  PutLE64(p, bits);
}

// Appending to a growing image: a byte string or a byte vector.
template <class Bytes>
inline void AppendLE16(Bytes& out, std::uint16_t v) {
  std::uint8_t b[2];
  PutLE16(b, v);
  out.insert(out.end(), b, b + 2);
}
template <class Bytes>
inline void AppendLE32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  PutLE32(b, v);
  out.insert(out.end(), b, b + 4);
}
template <class Bytes>
inline void AppendLE64(Bytes& out, std::uint64_t v) {
  std::uint8_t b[8];
  PutLE64(b, v);
  out.insert(out.end(), b, b + 8);
}
template <class Bytes>
inline void AppendLEDouble(Bytes& out, double d) {
  std::uint8_t b[8];
  PutLEDouble(b, d);
  out.insert(out.end(), b, b + 8);
}

}  // namespace qx
