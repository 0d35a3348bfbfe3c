// 256-bit character sets, the process-wide key-stripping set, conversions
// between the string representations (byte, raw, short, UTF-16, UTF-8, OEM)
// and the pointer helpers of the string routines.
//
// A set is 32 bytes; byte character c is a member when bit (c mod 8) of byte
// (c div 8) is set. Wide characters are tested by their ANSI byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct TQXCharSet {
  std::array<std::uint8_t, 32> bits{};

  bool Contains(std::uint8_t b) const { return (bits[b >> 3] >> (b & 7)) & 1; }
  void Include(std::uint8_t b) { bits[b >> 3] |= static_cast<std::uint8_t>(1u << (b & 7)); }
  bool operator==(const TQXCharSet&) const = default;
};

// Set becomes the members of text (at most its first 255 characters).
void StrToCharSet(std::string_view text, TQXCharSet& set);
TQXCharSet StrToCharSet(std::string_view text);
// Every member once, in ascending byte order.
std::string CharSetToStr(const TQXCharSet& set);
inline bool ByteInSet(std::uint8_t b, const TQXCharSet& set) { return set.Contains(b); }
inline bool CharInSet(char c, const TQXCharSet& set) { return set.Contains(static_cast<std::uint8_t>(c)); }

// The library's default key-stripping set: tab, LF, CR, 1Ah, blank, the 32
// ASCII punctuation characters, 7Fh, the no-break space A0h and B9h (the
// numero sign in Windows-1251).
const TQXCharSet& DefaultKeyStripChars();
// The process-wide key-stripping set the table engine removes from index
// keys and locate texts. It holds the default from start-up; the client
// replaces it once at its own start-up, before building table definitions.
TQXCharSet& KeyStripChars();

// Representation conversions; byte strings are in the ANSI code page.
std::string WideToAnsi(std::u16string_view s);
std::string WideToRaw(std::u16string_view s);
std::u16string RawToWide(std::string_view s);
std::string RawToAnsi(std::string_view s);
std::string AnsiToRaw(std::string_view s);
// A short string is held as a byte string of at most 255 characters.
std::string ShortToAnsi(std::string_view s);
std::string ShortToRaw(std::string_view s);
std::string AnsiToShort(std::string_view s);
std::string WideStrToAnsi(std::u16string_view s);
std::u16string AnsiStrToWide(std::string_view s);
std::string WideToUTF8(std::u16string_view s);
// Decodes UTF-8 straight to UTF-16, so characters the ANSI code page lacks
// survive.
std::u16string UTF8ToWide(std::string_view s);
std::string AnsiToUTF8(std::string_view s);
std::string UTF8ToAnsi(std::string_view s);
std::string AnsiToOem(std::string_view s);
std::string OemToAnsi(std::string_view s);

// Pointer to the first character; an empty string gives an empty
// zero-terminated text, never null.
const char* GetStrData(const std::string& s);
inline std::int32_t StrIndex(std::int32_t index) { return index; }
inline const char* StrChars(const char* p) { return p; }

}  // namespace qx
