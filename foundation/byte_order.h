// Little-endian loads and stores: every stored file, image and wire format
// of the library is little-endian whatever the host, so each multi-byte
// value is assembled from its bytes here rather than copied in host order.
// Pointers may be unaligned.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace qx {

// The low byte comes first, so the bytes 34h 12h give 1234h.
inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 80h or more
// shifted by 24 would not fit.
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The upper half is widened first, since shifting a 32-bit value by 32 is undefined.
inline std::uint64_t GetLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
// The signed forms reuse the unsigned loads and only reinterpret the result: FEh FFh gives -2.
inline std::int16_t GetLEI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetLE16(p)); }
inline std::int32_t GetLEI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetLE32(p)); }
inline std::int64_t GetLEI64(const std::uint8_t* p) { return static_cast<std::int64_t>(GetLE64(p)); }
// The bits are copied with memcpy, not converted: a cast would turn the integer into its numeric
// value, and reading it through a float pointer would break the aliasing rules.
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
// The conversion to one byte drops the higher bits, so no mask is needed after the shift.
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

// Any value of 1, 2, 4 or 8 bytes (integers, characters, float, double)
// by its type.
template <class T>
using TLEBits = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class T>
inline T LoadLE(const void* from) {
  // Admits sizes 1, 2, 4 and 8 only: 4 & 3 is 0, while 6 & 5 is 4 and is refused. TLEBits<T>
  // therefore has exactly the size of T.
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8 && (sizeof(T) & (sizeof(T) - 1)) == 0);
  const auto* p = static_cast<const std::uint8_t*>(from);
  TLEBits<T> bits = 0;
  // Each byte takes the full width before its shift, which reaches 56 for 8-byte types. The outer
  // cast narrows the int that 1- and 2-byte operands are promoted to.
  for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<TLEBits<T>>(bits | (TLEBits<T>{p[i]} << (8 * i)));
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

template <class T>
inline void StoreLE(void* to, T v) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8 && (sizeof(T) & (sizeof(T) - 1)) == 0);
  auto* p = static_cast<std::uint8_t*>(to);
  // Needs no initial value, because memcpy fills all of it: both types have the same size.
  TLEBits<T> bits;
  std::memcpy(&bits, &v, sizeof v);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Appending to a growing image: a byte string or a byte vector.
template <class Bytes>
inline void AppendLE16(Bytes& out, std::uint16_t v) {
  // The bytes are laid out in a local array and inserted together, so the container grows at most
  // once per value; 1234h appends 34h 12h.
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
