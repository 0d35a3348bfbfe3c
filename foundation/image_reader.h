// A bounded view of an image being read: every memory cell, cells set,
// sheet and book reader takes its bytes through one, so that a short or
// impossible image raises the library error instead of reading past its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/object.h"

namespace qx {

class TQXImageReader {
 public:
  // method and sender name the reader in the error text.
  TQXImageReader(const void* p, std::int64_t available, const char* method, const TObject* sender)
      : p_(static_cast<const std::uint8_t*>(p)), left_(available < 0 ? 0 : available), method_(method),
        sender_(sender) {}

  std::int64_t Remaining() const { return left_; }
  const std::uint8_t* Position() const { return p_; }
  std::int64_t Consumed() const { return consumed_; }

  // Raises unless n more bytes are there.
  void Need(std::int64_t n, const char* what) const {
    if (n < 0 || n > left_) Fail("%s needs %d bytes, %d remain", {what, n, left_});
  }
  void Skip(std::int64_t n, const char* what) {
    Need(n, what);
    p_ += n;
    left_ -= n;
    consumed_ += n;
  }
  std::uint8_t U8(const char* what) {
    Need(1, what);
    std::uint8_t v = *p_;
    Skip(1, what);
    return v;
  }
  std::uint16_t U16(const char* what) {
    Need(2, what);
    std::uint16_t v = static_cast<std::uint16_t>(p_[0] | p_[1] << 8);
    Skip(2, what);
    return v;
  }
  std::int16_t I16(const char* what) { return static_cast<std::int16_t>(U16(what)); }
  std::int32_t I32(const char* what) {
    Need(4, what);
    std::uint32_t v = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                      static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24;
    Skip(4, what);
    return static_cast<std::int32_t>(v);
  }
  // Advances past n bytes that a nested reader consumed.
  void Advance(std::int64_t n, const char* what) { Skip(n, what); }

  [[noreturn]] void Fail(const std::string& fmt, const TQXArgs& args) const {
    RaiseQXErrorFmt(method_, sender_, "Invalid image: " + fmt, args);
  }

 private:
  const std::uint8_t* p_;
  std::int64_t left_;
  std::int64_t consumed_ = 0;
  const char* method_;
  const TObject* sender_;
};

// Little-endian writers for the image builders.
inline std::uint8_t* PutU8(std::uint8_t* p, std::uint8_t v) {
  *p = v;
  return p + 1;
}
inline std::uint8_t* PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  return p + 2;
}
inline std::uint8_t* PutI32(std::uint8_t* p, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return p + 4;
}

}  // namespace qx
