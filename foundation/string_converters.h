// String converters: stateless strategy objects that turn text of one string
// kind into another (ANSI <-> UTF-16, UTF-8 <-> UTF-16 or ANSI, or a copy
// between two kinds of one width), convert single characters, and write a
// source string as a serialised string image of the target kind or read an
// image of either width back into the target kind. The document writers
// store text in the width they choose through the *StrBuffer routines.
//
// Byte kinds are std::string, wide kinds std::u16string: a converter accepts
// the representation of its own source and target kinds and raises
// platform::EAbstractError for the other, as it does for operations it does
// not offer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/format.h"
#include "foundation/string_kinds.h"
#include "platform/object.h"

namespace qx {

class TQXStringConverter : public platform::TObject {
 public:
  // The abstract root, as a converter class.
  static const TQXStringConverter& Instance();

  // Raises "Incompatible type for <kind class>" when the source kind's code
  // is not in sourceKinds, then likewise for the target kind.
  virtual void CheckCompatible(std::initializer_list<int> sourceKinds, std::initializer_list<int> targetKinds) const;
  // One character: source and target point to one character of each width.
  virtual void ConvertChar(const void* sourceChar, void* targetChar) const;
  virtual void Convert(const std::string& source, std::string& target) const;
  virtual void Convert(const std::string& source, std::u16string& target) const;
  virtual void Convert(const std::u16string& source, std::string& target) const;
  virtual void Convert(const std::u16string& source, std::u16string& target) const;
  // S (source kind) gets the converted text's bytes; returns their count.
  virtual std::int32_t ConvertSourceInPlace(std::string& s) const;
  virtual std::int32_t ConvertSourceInPlace(std::u16string& s) const;
  // T (target kind) holds source-encoded bytes and gets the proper text;
  // returns the input's byte count.
  virtual std::int32_t ConvertTargetInPlace(std::string& t) const;
  virtual std::int32_t ConvertTargetInPlace(std::u16string& t) const;
  // Reads one image from at most available bytes into target; the bytes
  // consumed, or 0 (target unchanged) when buffer is null or the image has
  // a width this converter does not read. Short or impossible images raise.
  virtual std::int32_t ReadFromBuffer(const void* buffer, std::int64_t available, std::string& target) const;
  virtual std::int32_t ReadFromBuffer(const void* buffer, std::int64_t available, std::u16string& target) const;
  // Writes source as an image; the bytes written (GetBufferSize of it).
  virtual std::int32_t WriteToBuffer(void* buffer, const std::string& source) const;
  virtual std::int32_t WriteToBuffer(void* buffer, const std::u16string& source) const;
  virtual const TQXStringInterface& SourceClass() const;
  virtual const TQXStringInterface& TargetClass() const;
  // The converter's raw byte form of ANSI text, and back.
  virtual void ToRawBytes(const std::string& text, std::string& raw) const;
  virtual void FromRawBytes(const std::string& raw, std::string& text) const;

  [[noreturn]] void RaiseError(const std::string& msg, const TQXArgs& args = {}) const;

 protected:
  TQXStringConverter() = default;
  TQXStringConverter(const TQXStringConverter&) = delete;
  TQXStringConverter& operator=(const TQXStringConverter&) = delete;

  // How a converter family behaves.
  enum class Family {
    kNone,        // the abstract root
    kConverting,  // ANSI <-> wide: images are written converted, read in either width
    kCopying,     // same kind both sides
    kUTF8,        // UTF-8 converters: no in-place or character conversion
  };
  enum class RawForm { kCopy, kUTF16, kUTF8 };
  virtual Family GetFamily() const { return Family::kNone; }
  virtual RawForm ToRawForm() const { return RawForm::kCopy; }
  virtual RawForm FromRawForm() const { return RawForm::kCopy; }
  virtual bool OffersTargetInPlace() const { return GetFamily() == Family::kConverting; }

 private:
  template <class S, class T>
  void ConvertAny(const S& source, T& target) const;
  template <class S>
  std::int32_t SourceInPlace(S& s) const;
  template <class T>
  std::int32_t TargetInPlace(T& t) const;
  template <class T>
  std::int32_t ReadAny(const void* buffer, std::int64_t available, T& target) const;
  template <class S>
  std::int32_t WriteAny(void* buffer, const S& source) const;
};

#define QX_CONVERTER(Name, Base, Source, Target, FamilyValue, ToRaw, FromRaw)                               \
  class Name : public Base {                                                                                \
   public:                                                                                                  \
    static const Name& Instance();                                                                          \
    const TQXStringInterface& SourceClass() const override { return Source::Kind(); }                      \
    const TQXStringInterface& TargetClass() const override { return Target::Kind(); }                      \
                                                                                                            \
   protected:                                                                                               \
    Family GetFamily() const override { return Family::FamilyValue; }                                      \
    RawForm ToRawForm() const override { return RawForm::ToRaw; }                                          \
    RawForm FromRawForm() const override { return RawForm::FromRaw; }                                      \
  };

QX_CONVERTER(TQXAnsiToWideConverter, TQXStringConverter, TQXAnsiString, TQXWideString, kConverting, kUTF16, kUTF16)
QX_CONVERTER(TQXAnsiToUnicodeConverter, TQXAnsiToWideConverter, TQXAnsiString, TQXUnicodeString, kConverting,
             kUTF16, kUTF16)
QX_CONVERTER(TQXWideToAnsiConverter, TQXStringConverter, TQXWideString, TQXAnsiString, kConverting, kCopy, kUTF16)
QX_CONVERTER(TQXUnicodeToAnsiConverter, TQXWideToAnsiConverter, TQXUnicodeString, TQXAnsiString, kConverting,
             kCopy, kCopy)
QX_CONVERTER(TQXAnsiToAnsiConverter, TQXStringConverter, TQXAnsiString, TQXAnsiString, kCopying, kCopy, kCopy)
QX_CONVERTER(TQXWideToWideConverter, TQXStringConverter, TQXWideString, TQXWideString, kCopying, kUTF16, kUTF16)
QX_CONVERTER(TQXUTF8ToUnicodeConverter, TQXStringConverter, TQXUTF8String, TQXUnicodeString, kUTF8, kUTF8, kUTF8)
QX_CONVERTER(TQXUnicodeToUTF8Converter, TQXStringConverter, TQXUnicodeString, TQXUTF8String, kUTF8, kUTF8, kUTF8)
QX_CONVERTER(TQXUTF8ToAnsiConverter, TQXStringConverter, TQXUTF8String, TQXAnsiString, kUTF8, kUTF8, kUTF8)
QX_CONVERTER(TQXAnsiToUTF8Converter, TQXStringConverter, TQXAnsiString, TQXUTF8String, kUTF8, kUTF8, kUTF8)

#undef QX_CONVERTER

using TQXConverterClass = const TQXStringConverter&;

// Checked conversions: the converter must go ANSI to ANSI, ANSI to exactly
// the wide kind (code 4), or the wide kind to ANSI.
void ConvertAnsi(TQXConverterClass conv, const std::string& s, std::string& result);
void ConvertAnsiToWide(TQXConverterClass conv, const std::string& s, std::u16string& result);
void ConvertWideToAnsi(TQXConverterClass conv, const std::u16string& s, std::string& result);
// Unchecked conversions of an ANSI or a UTF-16 value.
void ConvertA(TQXConverterClass conv, const std::string& s, std::string& result);
void ConvertA(TQXConverterClass conv, const std::string& s, std::u16string& result);
void ConvertW(TQXConverterClass conv, const std::u16string& s, std::string& result);
void ConvertW(TQXConverterClass conv, const std::u16string& s, std::u16string& result);

// Bytes WriteBuffer needs for ANSI text s; overflow raises EIntOverflow.
std::int32_t GetBufferSize(TQXConverterClass conv, const std::string& s);
std::int32_t ReadBuffer(TQXConverterClass conv, const void* buffer, std::int64_t available, std::string& target);
std::int32_t ReadBuffer(TQXConverterClass conv, const void* buffer, std::int64_t available, std::u16string& target);
// Reads at ptr (at most available bytes from it) and advances offset and
// ptr by the bytes consumed.
std::int32_t ReadBufferAdvance(TQXConverterClass conv, std::uint32_t& offset, const std::uint8_t*& ptr,
                               std::int64_t available, std::string& target);
std::int32_t WriteBuffer(TQXConverterClass conv, void* buffer, const std::string& s);
std::int32_t WriteBufferAdvance(TQXConverterClass conv, std::uint32_t& offset, std::uint8_t*& ptr,
                                const std::string& s);

// Converters by width (0 ANSI, 1 wide); any other width gives the abstract
// root.
TQXConverterClass GetConverterClass(int sourceWidth, int targetWidth);
inline TQXConverterClass GetConverterFromAnsi(int width) { return GetConverterClass(0, width); }
inline TQXConverterClass GetConverterToAnsi(int width) { return GetConverterClass(width, 0); }

// ANSI text stored as an image of a chosen width, and read back: width 1
// reads an image of either width, width 0 only a byte-wide one.
std::int32_t GetStrBufferSize(int width, const std::string& s);
std::int32_t WriteStrBuffer(int width, void* buffer, const std::string& s);
std::int32_t WriteStrBufferAdvance(int width, std::uint32_t& offset, std::uint8_t*& ptr, const std::string& s);
std::int32_t ReadStrBuffer(int width, const void* buffer, std::int64_t available, std::string& s);
std::int32_t ReadStrBufferAdvance(int width, std::uint32_t& offset, const std::uint8_t*& ptr, std::int64_t available,
                                  std::string& s);

}  // namespace qx
