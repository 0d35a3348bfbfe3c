// The platform's font description, as the controls and the report writers
// pass fonts around: face name, character set, size in points, colour and
// style. The user-interface layer maps it to its toolkit's font.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"

namespace qx::platform {

// Style bits (fsBold ... fsStrikeOut), as a set.
enum : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Character-set codes of the fonts the program uses.
enum : std::uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204 };

class TFont : public TObject {
 public:
  std::string Name = "MS Sans Serif";  // ANSI
  std::uint8_t Charset = DEFAULT_CHARSET;
  int Size = 8;
  std::uint32_t Color = 0;  // 00BBGGRR
  std::uint8_t Style = 0;   // fs* bits

  bool Bold() const { return Style & fsBold; }
  bool Italic() const { return Style & fsItalic; }
  bool Underline() const { return Style & fsUnderline; }
  bool StrikeOut() const { return Style & fsStrikeOut; }
};

}  // namespace qx::platform
