// TQXByteReader: the one bounded view through which the library reads bytes
// it did not write itself (stored files, images, records of office formats,
// frames from a peer). Every read first checks that the bytes are there; a
// short or impossible input raises the library error naming the reader's
// operation, so nothing reads past the view and a caller never sees garbage.
//
// The text of a short-input error is the caller's: it is formatted with
// three arguments, the name of what was being read, the bytes it needed and
// the bytes that remained ("%s is truncated" unless the caller gives
// another). Values are little-endian (foundation/byte_order.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/byte_order.h"
#include "foundation/object.h"

namespace qx {

class TQXByteReader {
 public:
  static constexpr const char* kTruncatedFmt = "%s is truncated";

  // method and sender name the reader in the error text.
  TQXByteReader(std::span<const std::uint8_t> bytes, const char* method, const TObject* sender = nullptr,
                const char* truncatedFmt = kTruncatedFmt)
      : bytes_(bytes), method_(method), sender_(sender), truncatedFmt_(truncatedFmt) {}
  TQXByteReader(const void* data, std::size_t size, const char* method, const TObject* sender = nullptr,
                const char* truncatedFmt = kTruncatedFmt)
      : TQXByteReader(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size), method, sender,
                      truncatedFmt) {}

  std::size_t Size() const { return bytes_.size(); }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  // The bytes not read yet.
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(pos_); }
  const std::uint8_t* Current() const { return bytes_.data() + pos_; }

  // Raises unless n more bytes are there.
  void Need(std::size_t n, const char* what) const {
    if (n > Remaining()) Truncated(what, n);
  }
  void Skip(std::size_t n, const char* what) {
    Need(n, what);
    pos_ += n;
  }
  // Moves to an absolute position inside the view (the end included).
  void Seek(std::size_t pos, const char* what) {
    if (pos > bytes_.size()) Truncated(what, pos - pos_);
    pos_ = pos;
  }

  std::uint8_t U8(const char* what) { return *Take(1, what); }
  std::int8_t I8(const char* what) { return static_cast<std::int8_t>(U8(what)); }
  std::uint16_t U16(const char* what) { return GetLE16(Take(2, what)); }
  std::int16_t I16(const char* what) { return GetLEI16(Take(2, what)); }
  std::uint32_t U32(const char* what) { return GetLE32(Take(4, what)); }
  std::int32_t I32(const char* what) { return GetLEI32(Take(4, what)); }
  std::uint64_t U64(const char* what) { return GetLE64(Take(8, what)); }
  std::int64_t I64(const char* what) { return GetLEI64(Take(8, what)); }
  float F32(const char* what) { return GetLEFloat(Take(4, what)); }
  double F64(const char* what) { return GetLEDouble(Take(8, what)); }

  // The next n bytes, advancing past them.
  std::span<const std::uint8_t> Bytes(std::size_t n, const char* what) { return {Take(n, what), n}; }
  std::string_view Chars(std::size_t n, const char* what) {
    return {reinterpret_cast<const char*>(Take(n, what)), n};
  }
  // One length byte, then that many characters.
  std::string ShortString(const char* what) {
    std::size_t n = U8(what);
    return std::string(Chars(n, what));
  }
  // A reader over the next n bytes with the same error texts, advancing
  // this one past them; what the nested reader leaves unread is skipped.
  TQXByteReader Sub(std::size_t n, const char* what) {
    return TQXByteReader(Bytes(n, what), method_, sender_, truncatedFmt_);
  }

  // Raises the library error for impossible content, with the reader's
  // operation and sender.
  [[noreturn]] void Fail(const std::string& fmt, const TQXArgs& args = {}) const {
    if (args.empty())
      RaiseQXErrorMsg(method_, sender_, fmt);
    else
      RaiseQXErrorFmt(method_, sender_, fmt, args);
  }

 private:
  const std::uint8_t* Take(std::size_t n, const char* what) {
    Need(n, what);
    const std::uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  [[noreturn]] void Truncated(const char* what, std::size_t needed) const {
    RaiseQXErrorFmt(method_, sender_, truncatedFmt_,
                    {what ? what : "Data", static_cast<std::uint64_t>(needed), static_cast<std::uint64_t>(Remaining())});
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  const char* method_;
  const TObject* sender_;
  const char* truncatedFmt_;
};

}  // namespace qx
