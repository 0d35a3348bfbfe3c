// The platform's font description, as controls, canvases and the report
// writers pass fonts around: face name, character set, height (or size in
// points), colour, style, pitch and orientation, with a change event that
// the owning control or canvas hooks. The toolkit layer maps the face name
// to an installed font when it draws.
#pragma once

#include <cstdint>
#include <string>

#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/components.h"

namespace qx::platform {

// Style bits (fsBold ... fsStrikeOut), as a set.
enum : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Character-set codes (GDI's numbering).
enum : std::uint8_t {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
  MAC_CHARSET = 77,
  SHIFTJIS_CHARSET = 128,
  HANGEUL_CHARSET = 129,
  JOHAB_CHARSET = 130,
  GB2312_CHARSET = 134,
  CHINESEBIG5_CHARSET = 136,
  GREEK_CHARSET = 161,
  TURKISH_CHARSET = 162,
  VIETNAMESE_CHARSET = 163,
  HEBREW_CHARSET = 177,
  ARABIC_CHARSET = 178,
  BALTIC_CHARSET = 186,
  RUSSIAN_CHARSET = 204,
  THAI_CHARSET = 222,
  EASTEUROPE_CHARSET = 238,
  OEM_CHARSET = 255,
};
// Names of the character sets for published properties ("RUSSIAN_CHARSET").
const TIdentMap& CharsetIdents();

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

// Logical pixels per inch: point sizes and heights convert through it.
inline constexpr int kPixelsPerInch = 96;

class TFont : public TPersistent {
 public:
  TFont() = default;
  // Copies the description; the copy has no change handler.
  TFont(const TFont& other);
  // Takes the other font's description and reports a change.
  TFont& operator=(const TFont& other);

  const std::string& Name() const { return name_; }  // ANSI
  void SetName(const std::string& name);
  std::uint8_t Charset() const { return charset_; }
  void SetCharset(std::uint8_t charset);
  // Negative: the character height in pixels (what the platform stores);
  // positive: the cell height.
  int Height() const { return height_; }
  void SetHeight(int height);
  // Points, derived from the height at kPixelsPerInch.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  std::uint8_t Style() const { return style_; }  // fs* bits
  void SetStyle(std::uint8_t style);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);
  // Tenths of a degree, counter-clockwise.
  int Orientation() const { return orientation_; }
  void SetOrientation(int orientation);

  bool Bold() const { return style_ & fsBold; }
  bool Italic() const { return style_ & fsItalic; }
  bool Underline() const { return style_ & fsUnderline; }
  bool StrikeOut() const { return style_ & fsStrikeOut; }

  // Every description field equal.
  bool SameAs(const TFont& other) const;
  // Every description field but the colour equal: the same letters.
  bool SameFace(const TFont& other) const;

  // Fires after any change of the description.
  TNotifyEvent OnChange;

  void Assign(const TPersistent& source) override;
  QX_PUBLISHED();

 protected:
  virtual void Changed();

 private:
  void CopyFrom(const TFont& other);

  std::string name_ = "MS Sans Serif";
  std::uint8_t charset_ = DEFAULT_CHARSET;
  int height_ = -11;  // 8 points
  TColor color_ = clWindowText;
  std::uint8_t style_ = 0;
  TFontPitch pitch_ = fpDefault;
  int orientation_ = 0;
};

}  // namespace qx::platform
