/*
 * Gathers small helpers that mostly work on their arguments alone: version codes, bit fields,
 * colours, comparisons and one-line debug reports. The message-box, waiting and terminating
 * helpers go through the single platform::Application instance. The bit setters and getters funnel
 * into SetField and GetField, which work on 32 bits and are told the operand's real size. The
 * comparisons reduce to -1, 0 or 1. State kept here is the version code, the theme flag and the
 * midnight text, which is built on first use.
 */
#include "foundation/utils.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/format.h"
#include "foundation/value_conversions.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"

namespace qx {

// Copies the three characters without a terminating zero, so dest needs room for exactly three
// bytes.
void WriteLibraryTag(void* dest) { std::memcpy(dest, kLibraryTag.data(), kLibraryTag.size()); }

// The tests run from the newest major version down, and each relies on the ones above having
// returned. Version 5.0 gives 6; 4.10 on the Windows 9x platform with build 2222 gives 5.
std::uint8_t WindowsVersionCodeOf(std::uint32_t major, std::uint32_t minor, int platformId, std::uint32_t build) {
  // Major versions after 6 (Windows 10 reports 10.0) are "7 and later" too.
  if (major > 6) return 10;
  if (major == 6) return minor >= 1 ? 10 : 9;
  if (major == 5) return minor >= 1 ? 8 : 6;
  if (major < 4) return 0;
  if (platformId == kPlatformWin32NT) return 1;
  // Windows 9x puts its major and minor version in the high word of the build number, so only the
  // low word is compared: 040A08AEh gives 08AEh, which is 2222.
  std::uint32_t b = build & 0xFFFF;
  if (minor >= 90) return 7;
  if (minor >= 10) return b >= 2222 ? 5 : 4;
  return b >= 1000 ? 3 : 2;
}

// The platform layer stands in for Windows 7 and later.
std::uint8_t GetWindowsVersion() { return WindowsVersionCodeOf(6, 1, kPlatformWin32NT, 7601); }

// Set during static initialization; a static initializer in another source file may run earlier
// and must not rely on it.
const std::uint8_t WindowsVersionCode = GetWindowsVersion();
bool ThemesActive = false;

const std::string& ZeroTimeText() {
  // The lambda runs once, so a time separator changed after the first call does not alter the
  // text.
  static const std::string text = [] {
    char sep = platform::FormatSettings().TimeSeparator;
    return std::string(" 00") + sep + "00" + sep + "00";
  }();
  return text;
}

int AppMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return platform::Application::Instance().MessageBox(text, caption, flags);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return AppMessageBox(text, caption, flags);
}

bool ConfirmWarning(const std::string& prompt, const std::string& arg) {
  // The prompt may come from the data server: it is never run as a format.
  // Each "%s" is replaced by the argument; every other character, per cent
  // signs included, is shown as it stands.
  std::string text;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    // The bound test leaves a "%" at the very end as a plain character. The argument is not
    // scanned again, so a "%s" inside it stays: "Delete %s at 100%" with "a%s" shows "Delete a%s
    // at 100%".
    if (prompt[i] == '%' && i + 1 < prompt.size() && prompt[i + 1] == 's') {
      text += arg;
      ++i;
    } else {
      text += prompt[i];
    }
  }
  auto& app = platform::Application::Instance();
  return app.MessageBox(text, app.Title(), platform::MB_ICONWARNING | platform::MB_OKCANCEL) == platform::IDOK;
}

void TerminateApplication() { platform::Application::Instance().Terminate(); }

void SleepRepeated(std::uint32_t milliseconds, bool processMessages, std::uint32_t count) {
  if (milliseconds == 0 || count == 0) return;
  // Messages are handled between sleeps, not during them, so the application can be unresponsive
  // for one whole interval. Handlers run inside this call, and their time adds to the total wait.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (processMessages) platform::Application::Instance().ProcessMessages();
  }
}

int CompareGUID(const void* a, const void* b) {
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. Both pointers
  // must give 16 readable bytes.
  int r = std::memcmp(a, b, 16);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareGUID(const platform::TGUID& a, const platform::TGUID& b) {
  auto ba = a.ToBytes(), bb = b.ToBytes();
  return CompareGUID(ba.data(), bb.data());
}

bool SameGUID(const platform::TGUID& a, const platform::TGUID& b) { return CompareGUID(a, b) == 0; }

int CompareVariants(const platform::TVariant& a, const platform::TVariant& b) {
  return VariantOrder(platform::VarCompareValue(a, b), a);
}

int VariantOrder(platform::TVariantRelationship r, const platform::TVariant& a) {
  switch (r) {
    case platform::TVariantRelationship::vrLessThan: return -1;
    case platform::TVariantRelationship::vrEqual: return 0;
    case platform::TVariantRelationship::vrGreaterThan: return 1;
    case platform::TVariantRelationship::vrNotEqual: break;
  }
  // Reached for values without an order; the answer then depends on a alone.
  return a.IsEmptyOrNull() ? -1 : 1;
}

bool SameFont(const platform::TFont* a, const platform::TFont* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  return UpperTrim(a->Name()) == UpperTrim(b->Name()) && a->Charset() == b->Charset() && a->Size() == b->Size() &&
         a->Color() == b->Color() && a->Style() == b->Style();
}

namespace {
// Field mask of Width bits within an operand of Bits bits.
std::uint32_t FieldMask(unsigned width, unsigned bits) {
  if (width == 0) return 0;
  // A shift by the full 32 bits is undefined in C++, so full-width masks are handled apart from
  // the formula below, where a width of 3 gives 7.
  if (width >= bits) return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return (1u << width) - 1;
}

std::uint32_t GetField(std::uint32_t v, unsigned shift, unsigned width, unsigned bits) {
  // Keeps the shift count defined: 33 acts as 1. A count from bits to 31 is past the operand and
  // reads as 0. Shift 2, width 3 of B4h gives 5.
  shift %= 32;
  if (shift >= bits) return 0;
  return (v >> shift) & FieldMask(width, bits);
}

std::uint32_t SetField(std::uint32_t old, unsigned shift, unsigned width, std::uint32_t value, unsigned bits) {
  shift %= 32;
  if (shift >= bits) return old;
  std::uint32_t all = FieldMask(bits, bits);
  // Cuts off the part of the field that passes the operand's top: in 8 bits, shift 6 and width 4
  // give the mask C0h. Writing 5 at shift 2, width 3 into FFh gives F7h.
  std::uint32_t mask = (FieldMask(width, bits) << shift) & all;
  return ((old & ~mask) | ((value << shift) & mask)) & all;
}
}  // namespace

// The bit number wraps at the operand size, so bit 9 sets bit 1 here, while SetBits8 with a shift
// of 9 leaves the value unchanged.
void SetBit8(std::uint8_t& v, unsigned bit, bool on) { SetBits8(v, bit % 8, 1, on); }
void SetBit16(std::uint16_t& v, unsigned bit, bool on) { SetBits16(v, bit % 16, 1, on); }
void SetBit32(std::uint32_t& v, unsigned bit, bool on) { SetBits32(v, bit % 32, 1, on); }

std::uint8_t GetBits8(std::uint8_t v, unsigned shift, unsigned width) {
  return static_cast<std::uint8_t>(GetField(v, shift, width, 8));
}
std::uint16_t GetBits16(std::uint16_t v, unsigned shift, unsigned width) {
  return static_cast<std::uint16_t>(GetField(v, shift, width, 16));
}
std::uint32_t GetBits32(std::uint32_t v, unsigned shift, unsigned width) { return GetField(v, shift, width, 32); }

void SetBits8(std::uint8_t& v, unsigned shift, unsigned width, std::uint32_t value) {
  v = static_cast<std::uint8_t>(SetField(v, shift, width, value, 8));
}
void SetBits16(std::uint16_t& v, unsigned shift, unsigned width, std::uint32_t value) {
  v = static_cast<std::uint16_t>(SetField(v, shift, width, value, 16));
}
void SetBits32(std::uint32_t& v, unsigned shift, unsigned width, std::uint32_t value) {
  v = SetField(v, shift, width, value, 32);
}

void SplitColorRGB(std::uint32_t color, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  // The casts keep the low byte of each shifted value, and the top byte of color is ignored:
  // 00FF8040h gives r 40h, g 80h, b FFh.
  r = static_cast<std::uint8_t>(color);
  g = static_cast<std::uint8_t>(color >> 8);
  b = static_cast<std::uint8_t>(color >> 16);
}

std::uint32_t MakeColorRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(g) << 8) | r;
}

std::uint32_t ContrastTextColor(std::uint32_t background) {
  std::uint8_t r, g, b;
  SplitColorRGB(background, r, g, b);
  const std::uint32_t white = 0xFFFFFF, black = 0;
  // Without red, green must reach 192 before the text turns black; with red, 142 is enough. Green
  // 150 gives white text for r 0 and black for r 1.
  if (r == 0) return g < 192 ? white : black;
  return g < 142 ? white : black;
}

std::string TQXObjectReport::GetReport(int /*index*/) const { return {}; }

std::string TQXObjectReport::GetIndexPrefix(int index) const {
  return index >= 0 ? std::to_string(index) + "." : std::string();
}

namespace {
const char* Ending(bool newLine) { return newLine ? "\r\n" : " "; }
}  // namespace

std::string TQXObjectReport::FormatInteger(const std::string& name, std::uint32_t value, bool newLine,
                                           int byteSize) const {
  char hex[16];
  // The digit count is a minimum, so a larger value is still printed whole. A negative size is
  // raised to 0 because printf would take a negative width as left alignment. Value 255 with
  // byteSize 2 gives "255 [00FF]".
  int digits = byteSize < 0 ? 0 : (byteSize > 4 ? 8 : 2 * byteSize);
  std::snprintf(hex, sizeof hex, "%0*X", digits, value);
  return Prefix + "." + name + ": " + std::to_string(value) + " [" + hex + "]" + Ending(newLine);
}

std::string TQXObjectReport::FormatText(const std::string& name, const std::string& text, bool newLine) const {
  return Prefix + "." + name + ": " + text + Ending(newLine);
}

std::string TQXObjectReport::FormatBytes(const std::string& name, const void* data, bool newLine, int count) const {
  std::string bytes;
  // Null data gives "[]" as well. Bytes 0Ah and FFh give "[0A FF]".
  if (data && count >= 1 && count <= 128) {
    auto* p = static_cast<const std::uint8_t*>(data);
    char pair[4];
    for (int i = 0; i < count; ++i) {
      std::snprintf(pair, sizeof pair, "%02X", p[i]);
      if (i) bytes += ' ';
      bytes += pair;
    }
  }
  return Prefix + "." + name + ": [" + bytes + "]" + Ending(newLine);
}

std::string TQXObjectReport::FormatBoolean(const std::string& name, bool value, bool newLine) const {
  return Prefix + "." + name + ": " + BooleanToText(value) + Ending(newLine);
}

}  // namespace qx
