// The font the office writers exchange with the report sheets: the
// platform's font with the documents' defaults (Arial, 10 points), and the
// colour values as the platform stores them (red in the low byte,
// 00BBGGRRh). Fonts are compared with the library's SameFont.
#pragma once

#include <cstdint>

#include "foundation/utils.h"
#include "platform/font.h"

namespace qx {

using TQXColor = platform::TColor;

using platform::clBlack;
using platform::clWhite;
using platform::clWindowText;

using platform::DEFAULT_CHARSET;
using platform::fsBold;
using platform::fsItalic;
using platform::fsStrikeOut;
using platform::fsUnderline;

class TQXFont : public platform::TFont {
 public:
  TQXFont() {
    SetName("Arial");
    SetSize(10);
    SetColor(clBlack);
  }
};

}  // namespace qx
