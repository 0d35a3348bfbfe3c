/*
 * Packs a key code and its modifiers into one 16-bit word, unpacks it, and turns it into menu text
 * and back. The low byte holds the key, the top three bits the modifiers. Both text directions
 * rely on KeyText, so a key it cannot name has no text and cannot be read back.
 */
#include "platform/ui/types.h"

#include <cstdio>

#include "platform/codepage.h"

namespace qx::platform {

TShortCut ShortCut(std::uint16_t key, TShiftState shift) {
  // A key above 0xFF would run into the modifier bits. Ctrl with F gives 0x46 | 0x4000 = 0x4046.
  if (key & 0xFF00) return scNone;
  TShortCut s = key;
  if (shift & ssShift) s |= scShift;
  if (shift & ssCtrl) s |= scCtrl;
  if (shift & ssAlt) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut shortCut, std::uint16_t& key, TShiftState& shift) {
  key = shortCut & 0xFF;
  shift = 0;
  if (shortCut & scShift) shift |= ssShift;
  if (shortCut & scCtrl) shift |= ssCtrl;
  if (shortCut & scAlt) shift |= ssAlt;
}

namespace {

struct KeyName {
  std::uint16_t key;
  const char* name;
};

// The names the platform's menus show for keys that are not a letter or a
// digit.
const KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},     {VK_RETURN, "Enter"},  {VK_ESCAPE, "Esc"},   {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},   {VK_END, "End"},       {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},       {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},     {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
    {VK_ADD, "Num +"},   {VK_SUBTRACT, "Num -"}, {VK_MULTIPLY, "Num *"}, {VK_DIVIDE, "Num /"},
};

std::string KeyText(std::uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  if (key >= VK_F1 && key <= VK_F12) return "F" + std::to_string(key - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.key == key) return k.name;
  return {};
}

}  // namespace

std::string ShortCutToText(TShortCut shortCut) {
  std::string name = KeyText(shortCut & 0xFF);
  // Modifiers without a named key give an empty text, not a bare "Ctrl+".
  if (name.empty()) return {};
  std::string text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}

TShortCut TextToShortCut(const std::string& text) {
  std::string rest = text;
  TShortCut modifiers = 0;
  // Prefixes are taken in any order and letter case, and a repeated one sets the same bit again.
  for (;;) {
    std::string lower = AnsiLowerCase(rest);
    if (lower.rfind("shift+", 0) == 0) {
      modifiers |= scShift;
      rest = rest.substr(6);
    } else if (lower.rfind("ctrl+", 0) == 0) {
      modifiers |= scCtrl;
      rest = rest.substr(5);
    } else if (lower.rfind("alt+", 0) == 0) {
      modifiers |= scAlt;
      rest = rest.substr(4);
    } else {
      break;
    }
  }
  if (rest.empty()) return scNone;
  std::string wanted = AnsiLowerCase(rest);
  // Tries each code until its name matches. "Ctrl+Num +" loses only its "Ctrl+", so "Num +" finds
  // VK_ADD and the result is 0x406B.
  for (std::uint16_t key = 1; key < 0x100; ++key) {
    std::string name = KeyText(key);
    if (!name.empty() && AnsiLowerCase(name) == wanted) return static_cast<TShortCut>(modifiers | key);
  }
  return scNone;
}

}  // namespace qx::platform
