/*
 * Keeps a font's description and reports its changes. The setters write a field only when the
 * value differs, then call the virtual Changed, which raises OnChange after the new value is in
 * place. Point size has no field of its own: it is computed from the height and written back
 * through SetHeight. The published-property table goes through the same getters and setters, so a
 * property written by name also raises the event.
 */
#include "platform/font.h"

#include <cstdlib>

namespace qx::platform {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so it can't overflow, and the sign is put back after rounding
  // the magnitude. c must be positive. For -11 * 72 / 96, p is -792, q is (1584 + 96) / 192 = 8,
  // and the result is -8.
  long long p = static_cast<long long>(a) * b;
  long long q = (std::llabs(p) * 2 + c) / (2LL * c);
  return static_cast<int>(p < 0 ? -q : q);
}

const TEnumType& PitchType() {
  static const TEnumType type("TFontPitch", {"fpDefault", "fpVariable", "fpFixed"});
  return type;
}

// The names stand in bit order: index 3, fsStrikeOut, matches the bit 1 << 3 = 8.
const TEnumType& StyleType() {
  static const TEnumType type("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return type;
}

}  // namespace

const TIdentMap& CharsetIdents() {
  static const TIdentMap map({
      {ANSI_CHARSET, "ANSI_CHARSET"},
      {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
      {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
      {MAC_CHARSET, "MAC_CHARSET"},
      {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
      {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
      {JOHAB_CHARSET, "JOHAB_CHARSET"},
      {GB2312_CHARSET, "GB2312_CHARSET"},
      {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
      {GREEK_CHARSET, "GREEK_CHARSET"},
      {TURKISH_CHARSET, "TURKISH_CHARSET"},
      {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
      {HEBREW_CHARSET, "HEBREW_CHARSET"},
      {ARABIC_CHARSET, "ARABIC_CHARSET"},
      {BALTIC_CHARSET, "BALTIC_CHARSET"},
      {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
      {THAI_CHARSET, "THAI_CHARSET"},
      {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
      {OEM_CHARSET, "OEM_CHARSET"},
  });
  return map;
}

TFont::TFont(const TFont& other) : TPersistent(other) { CopyFrom(other); }

TFont& TFont::operator=(const TFont& other) {
  if (this != &other) Assign(other);
  return *this;
}

// OnChange is left out on purpose: an assigned-to font keeps its own handler. A new description
// field must be added here and in SameFace or SameAs, or Assign would miss changes to it.
void TFont::CopyFrom(const TFont& other) {
  name_ = other.name_;
  charset_ = other.charset_;
  height_ = other.height_;
  color_ = other.color_;
  style_ = other.style_;
  pitch_ = other.pitch_;
  orientation_ = other.orientation_;
}

bool TFont::SameFace(const TFont& other) const {
  return name_ == other.name_ && charset_ == other.charset_ && height_ == other.height_ && style_ == other.style_ &&
         pitch_ == other.pitch_ && orientation_ == other.orientation_;
}

bool TFont::SameAs(const TFont& other) const { return SameFace(other) && color_ == other.color_; }

void TFont::Assign(const TPersistent& source) {
  if (auto* other = dynamic_cast<const TFont*>(&source)) {
    // Assigning an equal description raises no event.
    if (SameAs(*other)) return;
    CopyFrom(*other);
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TFont::Changed() { OnChange(this); }

void TFont::SetName(const std::string& name) {
  // An empty name is ignored and the current face stays.
  if (name.empty() || name == name_) return;
  name_ = name;
  Changed();
}

void TFont::SetCharset(std::uint8_t charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

// Rounding loses detail: height -14 reads as 11 points, but setting 11 points gives height -15.
int TFont::Size() const { return -MulDiv(height_, 72, kPixelsPerInch); }

void TFont::SetSize(int points) { SetHeight(-MulDiv(points, kPixelsPerInch, 72)); }

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(std::uint8_t style) {
  // Unknown bits are dropped before the comparison, so 17 becomes 1 and counts as no change on a
  // bold font.
  style &= fsBold | fsItalic | fsUnderline | fsStrikeOut;
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == pitch_) return;
  pitch_ = pitch;
  Changed();
}

void TFont::SetOrientation(int orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  Changed();
}

const TMetaClass& TFont::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TFont, TPersistent>("TFont", [](TClassBuilder<TFont>& b) {
    b.Integer("Charset", &TFont::Charset, &TFont::SetCharset).Idents(CharsetIdents());
    b.Integer("Color", &TFont::Color, &TFont::SetColor).Idents(ColorIdents());
    b.Integer("Height", &TFont::Height, &TFont::SetHeight);
    b.String("Name", &TFont::Name, &TFont::SetName);
    b.Integer("Orientation", &TFont::Orientation, &TFont::SetOrientation).Default(0);
    b.Enum("Pitch", PitchType(), &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
    // The height carries the size.
    b.Integer("Size", &TFont::Size, &TFont::SetSize).StoredNever();
    b.Set("Style", StyleType(), &TFont::Style, &TFont::SetStyle);
  });
  return meta;
}

}  // namespace qx::platform
