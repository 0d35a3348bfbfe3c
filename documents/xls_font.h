// The font the office writers exchange with the report sheets: the
// platform's font with the documents' defaults (Arial, 10 points), and the
// colour values as the platform stores them (red in the low byte,
// 00BBGGRRh). Fonts are compared with the library's SameFont.
#pragma once

#include <cstdint>

#include "foundation/utils.h"
#include "platform/font.h"

namespace qx {

using TQXColor = std::uint32_t;

inline constexpr TQXColor clBlack = 0x000000;
inline constexpr TQXColor clWhite = 0xFFFFFF;
// The system colour of window text (a system colour, not an RGB value).
inline constexpr TQXColor clWindowText = 0xFF000008u;

using platform::DEFAULT_CHARSET;
using platform::fsBold;
using platform::fsItalic;
using platform::fsStrikeOut;
using platform::fsUnderline;

class TQXFont : public platform::TFont {
 public:
  TQXFont() {
    Name = "Arial";
    Size = 10;
    Color = clBlack;
  }
};

}  // namespace qx
