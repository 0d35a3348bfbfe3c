/*
 * Holds the process's system colour table and translates between colour values and their names.
 * ColorToRGB sends flagged values through GetSysColor to the table, which SetSysColor can change
 * entry by entry, and returns other values untouched. Name lookups in both directions, and the
 * identifier map for published properties, draw on one constant list, so an entry added there
 * reaches all three. Names compare without regard to case, through the ANSI folding of the code
 * page module.
 */
#include "platform/colors.h"

#include <array>

#include "platform/class_info.h"
#include "platform/codepage.h"

namespace qx::platform {

namespace {

// The standard scheme, 00BBGGRR by system colour index.
std::array<TColor, kSystemColorCount>& SysColors() {
  // The position is the index that the SystemColor constants encode, so entries must not be
  // reordered. Blue is the high byte: 0xD1B499 is blue D1, green B4, red 99. As a function-local
  // static, the table is ready even for a caller that runs during static initialisation.
  static std::array<TColor, kSystemColorCount> table = {
      0xC8C8C8,  // scroll bar
      0x000000,  // desktop
      0xD1B499,  // active caption
      0xDBCDBF,  // inactive caption
      0xF0F0F0,  // menu
      0xFFFFFF,  // window
      0x646464,  // window frame
      0x000000,  // menu text
      0x000000,  // window text
      0x000000,  // caption text
      0xB4B4B4,  // active border
      0xFCF7F4,  // inactive border
      0xABABAB,  // application workspace
      0xFF9933,  // highlight
      0xFFFFFF,  // highlight text
      0xF0F0F0,  // button face
      0xA0A0A0,  // button shadow
      0x6D6D6D,  // grey text
      0x000000,  // button text
      0x544E43,  // inactive caption text
      0xFFFFFF,  // button highlight
      0x696969,  // 3-D dark shadow
      0xE3E3E3,  // 3-D light
      0x000000,  // tooltip text
      0xE1FFFF,  // tooltip background
      0xB5B5B5,  // (unused slot)
      0xCC6600,  // hot-track
      0xEAD1B9,  // gradient active caption
      0xF2E4D7,  // gradient inactive caption
      0xFF9933,  // menu highlight
      0xF0F0F0,  // menu bar
  };
  return table;
}

struct ColorName {
  TColor color;
  const char* name;
};

// System colours appear here by flagged value, not by the RGB they resolve to, so clWindow and
// clWhite keep separate names although both start out white.
constexpr ColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

}  // namespace

TColor GetSysColor(int index) {
  // ColorToRGB passes any low byte from 0 to 255, so indexes past the table do arrive here and
  // come back black.
  if (index < 0 || index >= kSystemColorCount) return clBlack;
  return SysColors()[static_cast<std::size_t>(index)];
}

void SetSysColor(int index, TColor rgb) {
  if (index < 0 || index >= kSystemColorCount) return;
  // Masking off the top byte keeps a flagged system colour out of the table, so one lookup always
  // ends in a plain RGB value.
  SysColors()[static_cast<std::size_t>(index)] = rgb & 0xFFFFFF;
}

TColor ColorToRGB(TColor color) {
  // All eight top bits must be set. clNone begins with 1F and clDefault with 20, so neither
  // matches. clWindow, FF000005, selects entry 5; bits 8 to 23 are ignored.
  if ((color & kSystemColorFlag) == kSystemColorFlag) return GetSysColor(static_cast<int>(color & 0xFF));
  return color;
}

std::optional<std::string> ColorToIdent(TColor color) {
  for (const ColorName& c : kColorNames)
    if (c.color == color) return std::string(c.name);
  return std::nullopt;
}

std::optional<TColor> IdentToColor(std::string_view ident) {
  // Folded once outside the loop; "CLRED" and "clred" both find clRed, and an unknown name gives
  // an empty result.
  std::string upper = AnsiUpperCase(ident);
  for (const ColorName& c : kColorNames)
    if (AnsiUpperCase(c.name) == upper) return c.color;
  return std::nullopt;
}

const TIdentMap& ColorIdents() {
  static const TIdentMap map = [] {
    std::vector<TIdentMap::Entry> entries;
    // Passing through int32_t first extends the sign: clWindow, FF000005, becomes -16777211, the
    // form streams hold. Widening the unsigned value directly would give 4278190085, which would
    // not match.
    for (const ColorName& c : kColorNames)
      entries.emplace_back(static_cast<std::int64_t>(static_cast<std::int32_t>(c.color)), c.name);
    return TIdentMap(std::move(entries));
  }();
  return map;
}

}  // namespace qx::platform
