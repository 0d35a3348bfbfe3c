// The font description the office writers exchange with the report sheets:
// name, character set, size in points, colour and style, and colours as the
// platform stores them (red in the low byte, 00BBGGRRh).
#pragma once

#include <cstdint>
#include <string>

namespace qx {

using TQXColor = std::uint32_t;

inline constexpr TQXColor clBlack = 0x000000;
inline constexpr TQXColor clWhite = 0xFFFFFF;
// The system colour of window text (a system colour, not an RGB value).
inline constexpr TQXColor clWindowText = 0xFF000008u;

inline TQXColor MakeColorRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<TQXColor>(red) | (static_cast<TQXColor>(green) << 8) | (static_cast<TQXColor>(blue) << 16);
}
inline void SplitColorRGB(TQXColor color, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  red = static_cast<std::uint8_t>(color);
  green = static_cast<std::uint8_t>(color >> 8);
  blue = static_cast<std::uint8_t>(color >> 16);
}

// Font styles, combinable.
enum : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

inline constexpr std::uint8_t DEFAULT_CHARSET = 1;

struct TQXFont {
  std::string Name = "Arial";  // ANSI
  std::uint8_t Charset = DEFAULT_CHARSET;
  int Size = 10;  // points
  TQXColor Color = clBlack;
  std::uint8_t Style = 0;  // fs* flags

  bool Bold() const { return Style & fsBold; }
  bool Italic() const { return Style & fsItalic; }
  bool Underline() const { return Style & fsUnderline; }
  bool StrikeOut() const { return Style & fsStrikeOut; }
};

// Equal fonts: the same object, or the same upper-cased trimmed names,
// character sets, sizes, colours and styles; false when either is missing.
bool SameFont(const TQXFont* a, const TQXFont* b);

}  // namespace qx
