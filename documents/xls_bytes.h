// TQXXLSBodyReader: a bounded view on one record body whose
// reads fail instead of running past the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"

namespace qx {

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
