// Little-endian byte access for the office formats (compound file, BIFF8
// records, ZIP headers, report images), and TQXXLSBodyReader: a bounded view on one record body whose
// reads fail instead of running past the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace qx {

inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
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
inline void PutLEDouble(std::uint8_t* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  PutLE64(p, bits);
}

// Appending little-endian values to a byte string.
inline void AppendLE16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void AppendLE32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void AppendLEDouble(std::string& s, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// A bounded view on a record body. Every read checks that the bytes are
// there; Ok() turns false on the first read past the end and stays false,
// and such reads give zeros, so a parser reads its fields and then checks
// Ok() once.
class TQXXLSBodyReader {
 public:
  TQXXLSBodyReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  bool Ok() const { return ok_; }
  const std::uint8_t* Data() const { return data_; }
  void Seek(size_t pos) {
    if (pos > size_) ok_ = false;
    pos_ = pos > size_ ? size_ : pos;
  }
  bool Has(size_t n) const { return ok_ && n <= Remaining(); }

  std::uint8_t U8() { return Has(1) ? data_[pos_++] : Fail<std::uint8_t>(1); }
  std::uint16_t U16() {
    if (!Has(2)) return Fail<std::uint16_t>(2);
    pos_ += 2;
    return GetLE16(data_ + pos_ - 2);
  }
  std::uint32_t U32() {
    if (!Has(4)) return Fail<std::uint32_t>(4);
    pos_ += 4;
    return GetLE32(data_ + pos_ - 4);
  }
  double F64() {
    if (!Has(8)) return Fail<double>(8);
    pos_ += 8;
    return GetLEDouble(data_ + pos_ - 8);
  }
  // A pointer to the next n bytes (advancing), or nullptr when short.
  const std::uint8_t* Bytes(size_t n) {
    if (!Has(n)) return Fail<const std::uint8_t*>(n);
    pos_ += n;
    return data_ + pos_ - n;
  }
  void Skip(size_t n) { Bytes(n); }

 private:
  template <class T>
  T Fail(size_t) {
    ok_ = false;
    pos_ = size_;
    return T{};
  }
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace qx
