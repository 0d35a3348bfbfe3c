/*
 * Builds and lists 256-bit byte sets and converts text between the library's string forms. Wide,
 * UTF-8 and OEM conversions go to the platform layer, while byte, raw and short strings share one
 * representation and are copied, the short ones cut to 255 bytes. DefaultKeyStripChars is fixed;
 * KeyStripChars starts as its copy and can be changed.
 */
#include "foundation/char_sets.h"

#include "platform/codepage.h"

namespace qx {

void StrToCharSet(std::string_view text, TQXCharSet& set) {
  set = TQXCharSet{};
  // A set is built from a short-string text: only its first 255 characters.
  std::size_t n = text.size() % 256;
  for (std::size_t i = 0; i < n; ++i) set.Include(static_cast<std::uint8_t>(text[i]));
}

TQXCharSet StrToCharSet(std::string_view text) {
  TQXCharSet set;
  StrToCharSet(text, set);
  return set;
}

std::string CharSetToStr(const TQXCharSet& set) {
  std::string text;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c)
    if (set.Contains(static_cast<std::uint8_t>(c))) text += static_cast<char>(c);
  return text;
}

const TQXCharSet& DefaultKeyStripChars() {
  static const TQXCharSet set = [] {
    TQXCharSet s;
    for (std::uint8_t c : {0x09, 0x0A, 0x0D, 0x1A, 0x20, 0x7F, 0xA0, 0xB9}) s.Include(c);
    for (int c = 0x21; c <= 0x7E; ++c)
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        s.Include(static_cast<std::uint8_t>(c));
    return s;
  }();
  return set;
}

// The set is filled on the first call; changes made through the reference are seen by later
// callers and leave DefaultKeyStripChars untouched.
TQXCharSet& KeyStripChars() {
  static TQXCharSet set = DefaultKeyStripChars();
  return set;
}

// The platform:: qualifier is essential: without it the call would resolve to this same function
// and recurse.
std::string WideToAnsi(std::u16string_view s) { return platform::WideToAnsi(s); }
std::string WideToRaw(std::u16string_view s) { return platform::WideToAnsi(s); }
std::u16string RawToWide(std::string_view s) { return platform::AnsiToWide(s); }
std::string RawToAnsi(std::string_view s) { return std::string(s); }
std::string AnsiToRaw(std::string_view s) { return std::string(s); }
std::string ShortToAnsi(std::string_view s) { return std::string(s.substr(0, 255)); }
std::string ShortToRaw(std::string_view s) { return std::string(s.substr(0, 255)); }
std::string AnsiToShort(std::string_view s) { return std::string(s.substr(0, 255)); }
std::string WideStrToAnsi(std::u16string_view s) { return platform::WideToAnsi(s); }
std::u16string AnsiStrToWide(std::string_view s) { return platform::AnsiToWide(s); }
std::string WideToUTF8(std::u16string_view s) { return platform::WideToUtf8(s); }
std::u16string UTF8ToWide(std::string_view s) { return platform::Utf8ToWide(s); }
std::string AnsiToUTF8(std::string_view s) { return platform::AnsiToUtf8(s); }
std::string UTF8ToAnsi(std::string_view s) { return platform::Utf8ToAnsi(s); }
std::string AnsiToOem(std::string_view s) { return platform::AnsiToOem(s); }
std::string OemToAnsi(std::string_view s) { return platform::OemToAnsi(s); }

// The pointer belongs to s and is valid only until s is modified or destroyed.
const char* GetStrData(const std::string& s) { return s.c_str(); }

}  // namespace qx
