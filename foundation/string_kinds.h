// The string kinds: stateless strategy objects, one per string representation
// and character width, through which every text operation of the library
// runs (length, copy, search, compare, case, trim, tokens, buffers), and the
// serialised string image they write and read.
//
//   class               code  wide  char size  representation
//   TQXStringInterface   0     -     -         abstract root
//   TQXLongString        1     no    1         counted bytes (may hold zeros)
//   TQXAnsiString        2     no    1         bytes in the ANSI code page
//   TQXRawString         3     no    1         raw bytes
//   TQXWideString        4     yes   2         UTF-16
//   TQXUnicodeString     5     yes   2         UTF-16
//   TQXShortString       6     no    1         at most 255 bytes
//   TQXUTF8String        7     no    0         UTF-8 bytes (counted as bytes)
//
// Byte kinds work on std::string, wide kinds on std::u16string; each kind is
// one immutable process-wide object (Kind()), passed around by reference.
// Positions are 1-based character positions; the byte kinds count bytes and
// the wide kinds 16-bit units. An operation a kind does not offer raises
// platform::EAbstractError; length arithmetic that overflows raises
// platform::EIntOverflow.
//
// Serialised string image: a wide flag byte (0 bytes, 1 UTF-16 LE), N as a
// signed 32-bit little-endian byte length, then N bytes; N + 5 bytes in all.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/char_sets.h"
#include "foundation/format.h"
#include "platform/object.h"

namespace qx {

// A string class or converter asked for a kind of string it does not take.
inline constexpr const char* kMsgIncompatibleStringKind = "Incompatible type for %s";

enum : std::uint8_t {
  kStringKindRoot = 0,
  kStringKindLong = 1,
  kStringKindAnsi = 2,
  kStringKindRaw = 3,
  kStringKindWide = 4,
  kStringKindUnicode = 5,
  kStringKindShort = 6,
  kStringKindUTF8 = 7,
};

// StringReplace flags.
enum : std::uint32_t { rfReplaceAll = 1, rfIgnoreCase = 2 };
// FilterString flags.
enum : std::uint32_t { fsUpperCase = 1, fsRemoveChars = 2 };

inline constexpr std::int32_t kStringImageHeader = 5;
inline constexpr std::int32_t kShortStringChars = 255;

// StrSplit calls this for every part: userData as given, the part's first
// character and its end (exclusive), a stop flag and the part's 0-based index.
using TQXSplitCallback = void (*)(void* userData, const void* partStart, const void* partEnd, bool& stop,
                                  std::int32_t index);

// The operations on one string representation. Ch is a character code (the
// byte kinds use its low byte).
#define QX_STRING_KIND_OPS(Str, Tail)                                                                         \
  virtual std::int32_t Length(const Str& s) const Tail;                                                     \
  virtual void SetLength(Str& s, std::int32_t count) const Tail;                                            \
  virtual void SetSize(Str& s, std::int32_t bytes) const Tail;                                              \
  virtual void SetString(Str& s, const void* buffer, std::int32_t count) const Tail;                        \
  virtual void LowerCase(const Str& s, Str& result) const Tail;                                             \
  virtual void UpperCase(const Str& s, Str& result) const Tail;                                             \
  virtual std::int32_t Pos(const Str& sub, const Str& s, std::int32_t from) const Tail;                     \
  virtual void Copy(const Str& s, std::int32_t index, Str& result, std::int32_t count) const Tail;          \
  virtual void DupeString(const Str& s, std::int32_t count, Str& result) const Tail;                        \
  virtual int CompareStr(const Str& s1, const Str& s2) const Tail;                                          \
  virtual int CompareText(const Str& s1, const Str& s2) const Tail;                                         \
  virtual void StringReplace(const Str& s, const Str& oldPattern, Str& result, std::uint32_t flags,         \
                             const Str& newPattern) const Tail;                                             \
  virtual std::int32_t LastDelimiter(const Str& delimiters, const Str& s) const Tail;                       \
  virtual void Insert(const Str& source, Str& s, std::int32_t index) const Tail;                            \
  virtual void Delete(Str& s, std::int32_t index, std::int32_t count) const Tail;                           \
  virtual void StuffString(const Str& s, std::int32_t start, Str& result, const Str& subText,               \
                           std::int32_t count) const Tail;                                                  \
  virtual void Trim(const Str& s, Str& result) const Tail;                                                  \
  virtual void TrimLeft(const Str& s, Str& result) const Tail;                                              \
  virtual void TrimRight(const Str& s, Str& result) const Tail;                                             \
  virtual std::int32_t CountSubStr(const Str& sub, const Str& s) const Tail;                                \
  virtual void GetToken(const Str& s, const Str& delimiter, Str& result, std::int32_t index) const Tail;    \
  virtual void CollapseChar(char16_t ch, const Str& s, Str& result) const Tail;                             \
  virtual std::int32_t ReadFromBuffer(const void* buffer, std::int64_t available, Str& s) const Tail;       \
  virtual std::int32_t LastPos(const Str& sub, const Str& s) const Tail;                                    \
  virtual void PadLeft(const Str& s, const Str& padText, Str& result, std::int32_t width) const Tail;       \
  virtual void* GetPChar(Str& s) const Tail;                                                                \
  virtual void FilterString(const Str& s, std::uint32_t flags, Str& result, const TQXCharSet& charSet)      \
      const Tail;                                                                                           \
  virtual std::int32_t LastPosFrom(const Str& sub, const Str& s, std::int32_t from) const Tail;             \
  virtual void StringOfChar(char16_t ch, std::int32_t count, Str& result) const Tail;                       \
  virtual void StrGetToken(const void* p, const void* delimiter, Str& result, std::int32_t index) const Tail;

// Operations on zero-terminated or counted buffers of the kind's width.
#define QX_STRING_KIND_BUFFER_OPS(Tail)                                                                       \
  virtual std::int32_t StrLen(const void* p) const Tail;                                                    \
  virtual std::int32_t StrSplit(const void* delimiter, const void* buffer, std::int32_t count,              \
                                TQXSplitCallback callback, void* userData) const Tail;                      \
  virtual int StrLComp(const void* p1, const void* p2, std::int32_t maxLen) const Tail;                     \
  virtual void* StrLCopy(void* dest, const void* source, std::int32_t maxLen) const Tail;                   \
  virtual void* StrAlloc(std::int32_t size) const Tail;                                                     \
  virtual void StrDispose(void* p) const Tail;                                                              \
  virtual void* StrLPos(const void* p, const void* sub, std::int32_t maxLen) const Tail;                    \
  virtual void* StrLScan(char16_t ch, const void* p, std::int32_t count) const Tail;                        \
  virtual bool StrLEquals(const void* p1, const void* p2, std::int32_t count) const Tail;                   \
  virtual void StrRemoveChars(void* buffer, const TQXCharSet& charSet, std::int64_t count) const Tail;      \
  virtual std::int32_t StrUpperBuff(void* buffer, std::int32_t count) const Tail;                           \
  virtual std::int32_t StrLowerBuff(void* buffer, std::int32_t count) const Tail;

class TQXStringInterface : public platform::TObject {
 public:
  // The root itself, as a kind.
  static const TQXStringInterface& Kind();
  // Raises "Incompatible type for <class>" unless this kind's code is listed.
  virtual void CheckCompatible(std::initializer_list<int> kinds) const;
  virtual bool IsWide() const { NotOffered(); }
  virtual std::uint8_t GetStringKind() const { return kStringKindRoot; }
  // Bytes per character; 0 for the UTF-8 kind.
  virtual std::uint16_t CharSize() const { NotOffered(); }

  // The root offers none of these; each kind overrides those of its
  // representation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  QX_STRING_KIND_OPS(std::string, { NotOffered(); })
  QX_STRING_KIND_OPS(std::u16string, { NotOffered(); })
  QX_STRING_KIND_BUFFER_OPS({ NotOffered(); })
#pragma GCC diagnostic pop

  // Class-level error with this kind as sender and no operation name.
  [[noreturn]] void RaiseError(const std::string& msg, const TQXArgs& args = {}) const;
  // Characters needed for bytes bytes (rounded up). The UTF-8 kind counts
  // bytes.
  std::int32_t CharCount(std::int32_t bytes) const;
  std::int32_t ByteCount(std::int32_t count) const;
  std::int32_t ByteLength(const std::string& s) const;
  std::int32_t ByteLength(const std::u16string& s) const;
  // Writes the image of s (wide flag, byte length, characters) and returns
  // its size; 0 when buffer is null. The buffer must hold ImageSize(s).
  std::int32_t WriteToBuffer(void* buffer, const std::string& s) const;
  std::int32_t WriteToBuffer(void* buffer, const std::u16string& s) const;
  std::int32_t ImageSize(const std::string& s) const { return ByteLength(s) + kStringImageHeader; }
  std::int32_t ImageSize(const std::u16string& s) const { return ByteLength(s) + kStringImageHeader; }
  // The wide flag of an image.
  static std::uint8_t GetBufferKind(const void* buffer);

 protected:
  TQXStringInterface() = default;
  TQXStringInterface(const TQXStringInterface&) = delete;
  TQXStringInterface& operator=(const TQXStringInterface&) = delete;

  [[noreturn]] static void NotOffered();

  // What a kind offers beyond the operations every kind has.
  enum : unsigned {
    kOffersCase = 1,         // LowerCase, UpperCase
    kOffersCompareText = 2,  // CompareText
    kOffersTextOps = 4,      // StringReplace, LastDelimiter, Trim*, PadLeft, FilterString, Str*Buff
    kOffersStringOfChar = 8,
    kOffersStrAlloc = 16,
  };
  virtual unsigned Offers() const { return 0; }
  void Require(unsigned what) const {
    if (!(Offers() & what)) NotOffered();
  }
  // Most characters a string of this kind holds.
  virtual std::int32_t MaxChars() const { return INT32_MAX; }
};

// The operations over one representation, shared by the kinds that use it.
template <class Str>
class TQXStringKindOps : public TQXStringInterface {
 public:
  QX_STRING_KIND_OPS(Str, override)
  QX_STRING_KIND_BUFFER_OPS(override)

 protected:
  using Ch = typename Str::value_type;
  // Cuts a result to the kind's most characters.
  void Fit(Str& s) const {
    if (static_cast<std::int64_t>(s.size()) > MaxChars()) s.resize(static_cast<std::size_t>(MaxChars()));
  }
};

extern template class TQXStringKindOps<std::string>;
extern template class TQXStringKindOps<std::u16string>;

class TQXLongString : public TQXStringKindOps<std::string> {
 public:
  static const TQXLongString& Kind();
  bool IsWide() const override { return false; }
  std::uint8_t GetStringKind() const override { return kStringKindLong; }
  std::uint16_t CharSize() const override { return 1; }

 protected:
  unsigned Offers() const override { return kOffersStrAlloc; }
};

class TQXAnsiString : public TQXLongString {
 public:
  static const TQXAnsiString& Kind();
  std::uint8_t GetStringKind() const override { return kStringKindAnsi; }

 protected:
  unsigned Offers() const override {
    return kOffersCase | kOffersCompareText | kOffersTextOps | kOffersStringOfChar | kOffersStrAlloc;
  }
};

class TQXRawString : public TQXLongString {
 public:
  static const TQXRawString& Kind();
  std::uint8_t GetStringKind() const override { return kStringKindRaw; }

 protected:
  unsigned Offers() const override { return kOffersCase | kOffersStrAlloc; }
};

// UTF-8 bytes: the raw kind with its own code; it counts bytes.
class TQXUTF8String : public TQXRawString {
 public:
  static const TQXUTF8String& Kind();
  std::uint8_t GetStringKind() const override { return kStringKindUTF8; }
  std::uint16_t CharSize() const override { return 0; }
};

class TQXWideString : public TQXStringKindOps<std::u16string> {
 public:
  static const TQXWideString& Kind();
  bool IsWide() const override { return true; }
  std::uint8_t GetStringKind() const override { return kStringKindWide; }
  std::uint16_t CharSize() const override { return 2; }

 protected:
  unsigned Offers() const override { return kOffersCase | kOffersCompareText | kOffersTextOps | kOffersStrAlloc; }
};

class TQXUnicodeString : public TQXWideString {
 public:
  static const TQXUnicodeString& Kind();
  std::uint8_t GetStringKind() const override { return kStringKindUnicode; }

 protected:
  unsigned Offers() const override { return TQXWideString::Offers() | kOffersStringOfChar; }
};

// A length byte and at most 255 bytes, held as a byte string of at most 255
// characters; every result is cut to 255.
class TQXShortString : public TQXStringKindOps<std::string> {
 public:
  static const TQXShortString& Kind();
  bool IsWide() const override { return false; }
  std::uint8_t GetStringKind() const override { return kStringKindShort; }
  std::uint16_t CharSize() const override { return 1; }

 protected:
  unsigned Offers() const override { return kOffersCase | kOffersCompareText | kOffersTextOps; }
  std::int32_t MaxChars() const override { return kShortStringChars; }
};

#undef QX_STRING_KIND_OPS
#undef QX_STRING_KIND_BUFFER_OPS

using TQXStringClass = const TQXStringInterface&;

// The abstract root as a kind (it offers only CheckCompatible and
// GetStringKind).
const TQXStringInterface& RootStringKind();
// The kind every library routine uses for ANSI text: TQXAnsiString.
const TQXStringInterface& DefaultStringClass();
// The kind of a code 1 to 7, or nullptr.
const TQXStringInterface* StringKindOfCode(int code);

// Typed adapters over byte strings.
std::int32_t LengthA(TQXStringClass kind, const std::string& s);
std::int32_t ByteLengthA(TQXStringClass kind, const std::string& s);
void SetLengthA(TQXStringClass kind, std::string& s, std::int32_t count);
void SetSizeA(TQXStringClass kind, std::string& s, std::int32_t bytes);
void SetStringA(TQXStringClass kind, std::string& s, const char* buffer, std::int32_t count);
std::int32_t PosA(TQXStringClass kind, const std::string& sub, const std::string& s, std::int32_t from = 1);
std::string CopyA(TQXStringClass kind, const std::string& s, std::int32_t index, std::int32_t count);
int CompareStrA(TQXStringClass kind, const std::string& s1, const std::string& s2);
std::int32_t StrLenA(TQXStringClass kind, const char* p);
std::int32_t CountSubStrA(TQXStringClass kind, const std::string& sub, const std::string& s);
std::string GetTokenA(TQXStringClass kind, const std::string& s, const std::string& delimiter, std::int32_t index);
std::int32_t StrSplitA(TQXStringClass kind, const char* delimiter, const char* buffer, std::int32_t count,
                       TQXSplitCallback callback, void* userData);
std::string StrGetTokenA(TQXStringClass kind, const char* p, const char* delimiter, std::int32_t index);
char* StrLScanA(TQXStringClass kind, char ch, const char* p, std::int32_t count);
bool StrLEqualsA(TQXStringClass kind, const char* p1, const char* p2, std::int32_t count);
std::string LowerCaseA(TQXStringClass kind, const std::string& s);
std::string UpperCaseA(TQXStringClass kind, const std::string& s);
std::string StringReplaceA(TQXStringClass kind, const std::string& s, const std::string& oldPattern,
                           const std::string& newPattern, std::uint32_t flags);
std::int32_t LastDelimiterA(TQXStringClass kind, const std::string& delimiters, const std::string& s);
int CompareTextA(TQXStringClass kind, const std::string& s1, const std::string& s2);
std::string TrimA(TQXStringClass kind, const std::string& s);
std::string TrimLeftA(TQXStringClass kind, const std::string& s);
std::string StringOfCharA(TQXStringClass kind, char ch, std::int32_t count);
// The same for raw byte strings.
std::int32_t LengthRaw(TQXStringClass kind, const std::string& s);
std::int32_t ByteLengthRaw(TQXStringClass kind, const std::string& s);
void SetLengthRaw(TQXStringClass kind, std::string& s, std::int32_t count);
void SetSizeRaw(TQXStringClass kind, std::string& s, std::int32_t bytes);
void SetStringRaw(TQXStringClass kind, std::string& s, const char* buffer, std::int32_t count);
std::int32_t PosRaw(TQXStringClass kind, const std::string& sub, const std::string& s, std::int32_t from = 1);

// Typed adapters over UTF-16 strings.
std::int32_t LengthW(TQXStringClass kind, const std::u16string& s);
std::int32_t ByteLengthW(TQXStringClass kind, const std::u16string& s);
void SetLengthW(TQXStringClass kind, std::u16string& s, std::int32_t count);
void SetSizeW(TQXStringClass kind, std::u16string& s, std::int32_t bytes);
void SetStringW(TQXStringClass kind, std::u16string& s, const char16_t* buffer, std::int32_t count);
std::u16string CopyW(TQXStringClass kind, const std::u16string& s, std::int32_t index, std::int32_t count);
int CompareStrW(TQXStringClass kind, const std::u16string& s1, const std::u16string& s2);
std::int32_t StrLenW(TQXStringClass kind, const char16_t* p);
int CompareTextW(TQXStringClass kind, const std::u16string& s1, const std::u16string& s2);
char16_t* GetPCharW(TQXStringClass kind, std::u16string& s);

// Short strings.
std::int32_t LengthShort(TQXStringClass kind, const std::string& s);
void SetLengthShort(TQXStringClass kind, std::string& s, std::int32_t count);

}  // namespace qx
