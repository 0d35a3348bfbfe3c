/*
 * Converts text between ANSI, UTF-16 and UTF-8 as strings, as buffer images with a header, and as
 * bare bytes. A converter is a shared object naming a source and a target string class; these
 * classes, with its family and raw form, decide at run time what the common code does. The
 * overloads for the two string types lead into one template per operation, which refuses a string
 * type of the wrong width with EAbstractError. The free functions take a converter or pick one by
 * width number, and the Advance variants use the returned byte count to step through consecutive
 * images.
 */
#include "foundation/string_converters.h"

#include <cstring>
#include <type_traits>

#include "foundation/char_sets.h"
#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/abstract_error.h"
#include "platform/codepage.h"
#include "platform/os_error.h"

namespace qx {
namespace {

// Images are capped so that N + 5 stays a signed 32-bit count.
constexpr std::int64_t kMaxImageBytes = 2147483643;

[[noreturn]] void NotOffered() { throw platform::EAbstractError(); }

// The compile-time side of IsWide(): comparing the two is how the templates below find out whether
// the string type they were called with fits the converter.
template <class Str>
constexpr bool kWide = std::is_same_v<Str, std::u16string>;

// UTF-16 units as little-endian bytes, and back (an odd last byte is
// dropped).
std::string WideBytes(const std::u16string& w) {
  std::string r(w.size() * 2, '\0');
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Shifting and masking fix the order whatever the machine's own is: the unit 20ACh gives the
    // bytes AC 20.
    r[2 * i] = static_cast<char>(w[i] & 0xFF);
    r[2 * i + 1] = static_cast<char>(w[i] >> 8);
  }
  return r;
}
std::u16string BytesWide(const std::string& b) {
  std::u16string w(b.size() / 2, u'\0');
  // The casts to uint8_t matter where char is signed: a low byte of ACh would otherwise extend to
  // FFFFFFACh, and the OR would set the whole high byte of the unit.
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(static_cast<std::uint8_t>(b[2 * i]) |
                                 (static_cast<std::uint8_t>(b[2 * i + 1]) << 8));
  return w;
}

// Raw bytes of a string of either width, in image order.
std::string BytesOf(const std::string& s) { return s; }
std::string BytesOf(const std::u16string& s) { return WideBytes(s); }
void FromBytes(const std::string& bytes, std::string& s) { s = bytes; }
void FromBytes(const std::string& bytes, std::u16string& s) {
  std::string padded = bytes;
  // BytesWide would drop an odd last byte, so a zero is added first: the bytes 41 42 43 become the
  // units 4241h and 0043h.
  if (padded.size() % 2) padded += '\0';
  s = BytesWide(padded);
}

// Tests the upper bound alone, as the callers pass string sizes, which cannot be negative:
// 2147483647 passes and 2147483648 throws.
std::int32_t Checked32(std::int64_t v) {
  if (v > INT32_MAX) throw platform::EIntOverflow();
  return static_cast<std::int32_t>(v);
}

}  // namespace

const TQXStringConverter& TQXStringConverter::Instance() {
  // Built on the first call, and C++ guarantees a single construction even when several threads
  // arrive together.
  static const TQXStringConverter root;
  return root;
}

// A function-local static per class, rather than a global object, lets a converter be used while
// other globals are still being initialised.
#define QX_CONVERTER_INSTANCE(Name)   \
  const Name& Name::Instance() {      \
    static const Name converter;      \
    return converter;                 \
  }
QX_CONVERTER_INSTANCE(TQXAnsiToWideConverter)
QX_CONVERTER_INSTANCE(TQXAnsiToUnicodeConverter)
QX_CONVERTER_INSTANCE(TQXWideToAnsiConverter)
QX_CONVERTER_INSTANCE(TQXUnicodeToAnsiConverter)
QX_CONVERTER_INSTANCE(TQXAnsiToAnsiConverter)
QX_CONVERTER_INSTANCE(TQXWideToWideConverter)
QX_CONVERTER_INSTANCE(TQXUTF8ToUnicodeConverter)
QX_CONVERTER_INSTANCE(TQXUnicodeToUTF8Converter)
QX_CONVERTER_INSTANCE(TQXUTF8ToAnsiConverter)
QX_CONVERTER_INSTANCE(TQXAnsiToUTF8Converter)
#undef QX_CONVERTER_INSTANCE

const TQXStringInterface& TQXStringConverter::SourceClass() const { NotOffered(); }
const TQXStringInterface& TQXStringConverter::TargetClass() const { NotOffered(); }

void TQXStringConverter::RaiseError(const std::string& msg, const TQXArgs& args) const {
  RaiseQXClassError(nullptr, ClassName(), msg, args);
}

void TQXStringConverter::CheckCompatible(std::initializer_list<int> sourceKinds,
                                         std::initializer_list<int> targetKinds) const {
  // A side passes when its kind equals one of those listed. The source is checked first, so when
  // both sides are wrong the error names the source class.
  auto check = [this](const TQXStringInterface& kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
      if (k == kind.GetStringKind()) return;
    RaiseError(kMsgIncompatibleStringKind, {kind.ClassName()});
  };
  check(SourceClass(), sourceKinds);
  check(TargetClass(), targetKinds);
}

void TQXStringConverter::ConvertChar(const void* sourceChar, void* targetChar) const {
  Family family = GetFamily();
  if (family != Family::kConverting && family != Family::kCopying) NotOffered();
  const bool fromWide = SourceClass().IsWide(), toWide = TargetClass().IsWide();
  if (fromWide == toWide) {
    // Equal widths are copied as 1 or 2 bytes with no code page mapping.
    std::memcpy(targetChar, sourceChar, fromWide ? 2 : 1);
  } else if (toWide) {
    char16_t w = platform::ByteToWide(*static_cast<const std::uint8_t*>(sourceChar));
    std::memcpy(targetChar, &w, 2);
  } else {
    // The character goes through a local variable because sourceChar may point into a byte buffer
    // at an odd address.
    char16_t w;
    std::memcpy(&w, sourceChar, 2);
    platform::WideToByte(w, static_cast<std::uint8_t*>(targetChar));
  }
}

// The four Convert overloads end here. S and T fix the widths at compile time, and the converter's
// classes must agree at run time: an ANSI-to-wide converter called with a narrow target throws
// before target is touched.
template <class S, class T>
void TQXStringConverter::ConvertAny(const S& source, T& target) const {
  const TQXStringInterface& from = SourceClass();
  const TQXStringInterface& to = TargetClass();
  if (from.IsWide() != kWide<S> || to.IsWide() != kWide<T>) NotOffered();
  const bool fromUTF8 = from.GetStringKind() == kStringKindUTF8;
  const bool toUTF8 = to.GetStringKind() == kStringKindUTF8;
  // The branches must be constexpr, since the assignments of one would not compile with the string
  // types of another. Between two narrow strings, recoding is needed when exactly one side is
  // UTF-8; otherwise the bytes are copied.
  if constexpr (!kWide<S> && !kWide<T>) {
    if (fromUTF8 && !toUTF8)
      target = UTF8ToAnsi(source);
    else if (toUTF8 && !fromUTF8)
      target = AnsiToUTF8(source);
    else
      target = source;
  } else if constexpr (!kWide<S> && kWide<T>) {
    // UTF-8 is decoded straight to UTF-16: through the ANSI page every
    // character the page lacks would be lost.
    target = fromUTF8 ? UTF8ToWide(source) : RawToWide(source);
  } else if constexpr (kWide<S> && !kWide<T>) {
    target = toUTF8 ? WideToUTF8(source) : WideToAnsi(source);
  } else {
    target = source;
  }
}

void TQXStringConverter::Convert(const std::string& source, std::string& target) const { ConvertAny(source, target); }
void TQXStringConverter::Convert(const std::string& source, std::u16string& target) const {
  ConvertAny(source, target);
}
void TQXStringConverter::Convert(const std::u16string& source, std::string& target) const {
  ConvertAny(source, target);
}
void TQXStringConverter::Convert(const std::u16string& source, std::u16string& target) const {
  ConvertAny(source, target);
}

// Replaces s by the bytes of its converted form, packed into the same string type, and returns
// their number. Afterwards s is a byte container rather than text of its own kind: ANSI "AB"
// through an ANSI-to-wide converter becomes the bytes 41 00 42 00, and the result is 4.
template <class S>
std::int32_t TQXStringConverter::SourceInPlace(S& s) const {
  Family family = GetFamily();
  if (family != Family::kConverting && family != Family::kCopying) NotOffered();
  if (SourceClass().IsWide() != kWide<S>) NotOffered();
  if (s.empty()) return 0;
  // A copying converter leaves s as it is and just reports its size.
  if (family == Family::kCopying) return SourceClass().ByteLength(s);
  std::string bytes;
  if constexpr (kWide<S>) {
    std::string target;
    Convert(s, target);
    bytes = BytesOf(target);
  } else {
    std::u16string target;
    Convert(s, target);
    bytes = BytesOf(target);
  }
  // The count comes from bytes and not from s, because a wide s may have gained a padding byte:
  // wide "abc" converted to ANSI is 3 bytes held in 2 units, and 3 is returned.
  FromBytes(bytes, s);
  return Checked32(static_cast<std::int64_t>(bytes.size()));
}

std::int32_t TQXStringConverter::ConvertSourceInPlace(std::string& s) const { return SourceInPlace(s); }
std::int32_t TQXStringConverter::ConvertSourceInPlace(std::u16string& s) const { return SourceInPlace(s); }

// The reverse arrangement: t arrives holding the source's bytes packed in the target's string type
// and leaves as converted text. With an ANSI source, a wide t of the single unit 4241h is read as
// the bytes 41 42 and becomes "AB". The result is the byte count before conversion, here 2, not
// the length of the new text.
template <class T>
std::int32_t TQXStringConverter::TargetInPlace(T& t) const {
  if (!OffersTargetInPlace()) NotOffered();
  if (TargetClass().IsWide() != kWide<T>) NotOffered();
  if (t.empty()) return 0;
  // A separate copy is needed because t is both the input and the output of the conversion.
  std::string bytes = BytesOf(t);
  if constexpr (kWide<T>) {
    Convert(bytes, t);  // the source is ANSI: one character per byte
  } else {
    // A wide source: the byte count divided by 2, rounded down.
    Convert(BytesWide(bytes), t);
  }
  return Checked32(static_cast<std::int64_t>(bytes.size()));
}

std::int32_t TQXStringConverter::ConvertTargetInPlace(std::string& t) const { return TargetInPlace(t); }
std::int32_t TQXStringConverter::ConvertTargetInPlace(std::u16string& t) const { return TargetInPlace(t); }

template <class T>
std::int32_t TQXStringConverter::ReadAny(const void* buffer, std::int64_t available, T& target) const {
  if (GetFamily() == Family::kNone) NotOffered();
  if (TargetClass().IsWide() != kWide<T>) NotOffered();
  if (!buffer) return 0;
  const bool imageWide = TQXStringInterface::GetBufferKind(buffer) != 0;
  // The image itself tells its width. One that already has the target's width is read directly,
  // even by a converting converter, so both forms of a stored string can be read.
  if (GetFamily() != Family::kConverting || imageWide == TargetClass().IsWide())
    return TargetClass().ReadFromBuffer(buffer, available, target);
  // The image has the source's width: read it as the source, then convert.
  if constexpr (kWide<T>) {
    std::string temp;
    std::int32_t n = SourceClass().ReadFromBuffer(buffer, available, temp);
    // A count of 0 means nothing was read; target then keeps its old content instead of being
    // overwritten from the empty temp.
    if (n) Convert(temp, target);
    return n;
  } else {
    std::u16string temp;
    std::int32_t n = SourceClass().ReadFromBuffer(buffer, available, temp);
    if (n) Convert(temp, target);
    return n;
  }
}

std::int32_t TQXStringConverter::ReadFromBuffer(const void* buffer, std::int64_t available,
                                                std::string& target) const {
  return ReadAny(buffer, available, target);
}
std::int32_t TQXStringConverter::ReadFromBuffer(const void* buffer, std::int64_t available,
                                                std::u16string& target) const {
  return ReadAny(buffer, available, target);
}

template <class S>
std::int32_t TQXStringConverter::WriteAny(void* buffer, const S& source) const {
  if (GetFamily() == Family::kNone) NotOffered();
  if (SourceClass().IsWide() != kWide<S>) NotOffered();
  if (!buffer) return 0;
  // Outside the converting family the source is written in its own form, without recoding. No
  // buffer length is passed in, so the caller must provide room beforehand; GetBufferSize follows
  // the same choice of form.
  if (GetFamily() != Family::kConverting) return SourceClass().WriteToBuffer(buffer, source);
  if constexpr (kWide<S>) {
    std::string target;
    Convert(source, target);
    return TargetClass().WriteToBuffer(buffer, target);
  } else {
    std::u16string target;
    Convert(source, target);
    return TargetClass().WriteToBuffer(buffer, target);
  }
}

std::int32_t TQXStringConverter::WriteToBuffer(void* buffer, const std::string& source) const {
  return WriteAny(buffer, source);
}
std::int32_t TQXStringConverter::WriteToBuffer(void* buffer, const std::u16string& source) const {
  return WriteAny(buffer, source);
}

// Raw bytes are the bare characters with no image header, so the length has to be kept by the
// caller. In the UTF-16 form "AB" becomes 41 00 42 00.
void TQXStringConverter::ToRawBytes(const std::string& text, std::string& raw) const {
  if (GetFamily() == Family::kNone) NotOffered();
  switch (ToRawForm()) {
    case RawForm::kCopy: raw = text; break;
    case RawForm::kUTF16: raw = WideBytes(RawToWide(text)); break;
    case RawForm::kUTF8: raw = AnsiToUTF8(text); break;
  }
}

void TQXStringConverter::FromRawBytes(const std::string& raw, std::string& text) const {
  if (GetFamily() == Family::kNone) NotOffered();
  switch (FromRawForm()) {
    case RawForm::kCopy: text = raw; break;
    // An odd last byte is dropped here, not padded: 5 raw bytes give 2 characters.
    case RawForm::kUTF16: text = WideToAnsi(BytesWide(raw)); break;
    case RawForm::kUTF8: text = UTF8ToAnsi(raw); break;
  }
}

// Non-virtual routines.

void ConvertAnsi(TQXConverterClass conv, const std::string& s, std::string& result) {
  // Convert by itself compares widths, and UTF-8 is as narrow as ANSI. This check is what stops a
  // UTF-8 converter here, before result is changed.
  conv.CheckCompatible({kStringKindAnsi}, {kStringKindAnsi});
  conv.Convert(s, result);
}

void ConvertAnsiToWide(TQXConverterClass conv, const std::string& s, std::u16string& result) {
  conv.CheckCompatible({kStringKindAnsi}, {kStringKindWide});
  conv.Convert(s, result);
}

void ConvertWideToAnsi(TQXConverterClass conv, const std::u16string& s, std::string& result) {
  conv.CheckCompatible({kStringKindWide}, {kStringKindAnsi});
  conv.Convert(s, result);
}

// These four skip the kind check, so UTF-8 converters are accepted; a wrong width still throws in
// Convert.
void ConvertA(TQXConverterClass conv, const std::string& s, std::string& result) { conv.Convert(s, result); }
void ConvertA(TQXConverterClass conv, const std::string& s, std::u16string& result) { conv.Convert(s, result); }
void ConvertW(TQXConverterClass conv, const std::u16string& s, std::string& result) { conv.Convert(s, result); }
void ConvertW(TQXConverterClass conv, const std::u16string& s, std::u16string& result) { conv.Convert(s, result); }

std::int32_t GetBufferSize(TQXConverterClass conv, const std::string& s) {
  // What WriteToBuffer writes: the converted image for the ANSI-wide
  // converters (one UTF-16 unit per ANSI byte), the source's image for the
  // others, so that the UTF-8 kind's character size of 0 never undersizes
  // a buffer.
  const TQXStringInterface& target = conv.TargetClass();
  const TQXStringInterface& source = conv.SourceClass();
  bool converted = source.IsWide() != target.IsWide();
  std::int64_t charSize = converted ? target.CharSize() : std::max<std::int64_t>(1, source.CharSize());
  // Widening to 64 bits before multiplying keeps the product exact: 1,500,000,000 characters of 2
  // bytes give 3,000,000,000, which the limit below then refuses. "abc" through an ANSI-to-wide
  // converter needs 6 bytes plus the header.
  std::int64_t bytes = static_cast<std::int64_t>(source.Length(s)) * charSize;
  // The limit itself is refused too: 2147483642 + 5 is the largest signed 32-bit value, and one
  // more would overflow.
  if (bytes >= kMaxImageBytes) throw platform::EIntOverflow();
  return static_cast<std::int32_t>(bytes + kStringImageHeader);
}

std::int32_t ReadBuffer(TQXConverterClass conv, const void* buffer, std::int64_t available, std::string& target) {
  return conv.ReadFromBuffer(buffer, available, target);
}
std::int32_t ReadBuffer(TQXConverterClass conv, const void* buffer, std::int64_t available, std::u16string& target) {
  return conv.ReadFromBuffer(buffer, available, target);
}

std::int32_t ReadBufferAdvance(TQXConverterClass conv, std::uint32_t& offset, const std::uint8_t*& ptr,
                               std::int64_t available, std::string& target) {
  std::int32_t n = conv.ReadFromBuffer(ptr, available, target);
  // The offset and the pointer take the same count so that they stay in step. The available size
  // is passed by value, so a caller reading several images must reduce it by the result itself.
  IncOffsetAndPointer(offset, ptr, static_cast<std::uint32_t>(n));
  return n;
}

std::int32_t WriteBuffer(TQXConverterClass conv, void* buffer, const std::string& s) {
  return conv.WriteToBuffer(buffer, s);
}

std::int32_t WriteBufferAdvance(TQXConverterClass conv, std::uint32_t& offset, std::uint8_t*& ptr,
                                const std::string& s) {
  std::int32_t n = conv.WriteToBuffer(ptr, s);
  IncOffsetAndPointer(offset, ptr, static_cast<std::uint32_t>(n));
  return n;
}

TQXConverterClass GetConverterClass(int sourceWidth, int targetWidth) {
  if (sourceWidth == 0 && targetWidth == 0) return TQXAnsiToAnsiConverter::Instance();
  if (sourceWidth == 0 && targetWidth == 1) return TQXAnsiToWideConverter::Instance();
  if (sourceWidth == 1 && targetWidth == 0) return TQXWideToAnsiConverter::Instance();
  if (sourceWidth == 1 && targetWidth == 1) return TQXWideToWideConverter::Instance();
  // Any other width, such as 2, gets the root converter. Nothing fails here; the EAbstractError
  // comes on use, when Convert asks the root for its source class.
  return TQXStringConverter::Instance();
}

// Sizing and writing choose their converter by the same call, so for one width and string the size
// found here belongs to the image WriteStrBuffer produces.
std::int32_t GetStrBufferSize(int width, const std::string& s) { return GetBufferSize(GetConverterFromAnsi(width), s); }

std::int32_t WriteStrBuffer(int width, void* buffer, const std::string& s) {
  return WriteBuffer(GetConverterFromAnsi(width), buffer, s);
}

std::int32_t WriteStrBufferAdvance(int width, std::uint32_t& offset, std::uint8_t*& ptr, const std::string& s) {
  return WriteBufferAdvance(GetConverterFromAnsi(width), offset, ptr, s);
}

std::int32_t ReadStrBuffer(int width, const void* buffer, std::int64_t available, std::string& s) {
  // Reading takes the converter of the opposite direction, so s comes back as ANSI text whichever
  // width is named.
  return ReadBuffer(GetConverterToAnsi(width), buffer, available, s);
}

std::int32_t ReadStrBufferAdvance(int width, std::uint32_t& offset, const std::uint8_t*& ptr, std::int64_t available,
                                  std::string& s) {
  return ReadBufferAdvance(GetConverterToAnsi(width), offset, ptr, available, s);
}

}  // namespace qx
