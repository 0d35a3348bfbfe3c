/*
 * Turns a 16 by 16 table of characters into a bitmap, one character for each pixel, with the
 * ground left in the bitmap's transparent colour.
 */
#include "client/connect_glyph.h"

#include <array>

namespace qx::client {

namespace {

// '#' outline and cable, 'o' the plug's body, '-' the prongs, '.' ground.
constexpr std::array<const char*, 16> kPlug = {
    "................",  //
    "................",  //
    "................",  //
    ".......#####....",  //
    ".......#ooo#----",  //
    ".......#ooo#....",  //
    ".......#ooo#....",  //
    "###....#ooo#....",  //
    "..######ooo#....",  //
    ".......#ooo#....",  //
    ".......#ooo#....",  //
    ".......#ooo#----",  //
    ".......#####....",  //
    "................",  //
    "................",  //
    "................",  //
};

}  // namespace

void DrawConnectGlyph(platform::TBitmap& bitmap) {
  bitmap.SetSize(16, 16);
  platform::TCanvas& canvas = *bitmap.Canvas();
  // The loops read 16 characters of each row without a length check, so a row edited in kPlug must
  // keep its full 16. Row 4, x 12 to 15, is "----" and gives four gray pixels.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      platform::TColor color = platform::clFuchsia;
      switch (kPlug[static_cast<std::size_t>(y)][x]) {
        case '#': color = platform::clBlack; break;
        case 'o': color = platform::clTeal; break;
        case '-': color = platform::clGray; break;
        default: break;
      }
      canvas.SetPixel(x, y, color);
    }
  bitmap.SetTransparentColor(platform::clFuchsia);
}

}  // namespace qx::client
