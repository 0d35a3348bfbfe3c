// Small shared pieces of the library: the tag at the head of its file
// formats, the code-page enumeration, variant lists, the Windows
// version code, bit fields, colours, message-box wrappers, waiting, GUID and
// variant and font comparison, and the builder of one-line debug reports.
//
// The retry loop of shared files and its settings live in retry.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/guid.h"
#include "platform/object.h"
#include "platform/variant.h"

namespace qx {

// Code pages stored text can be in, in their stored order (ordinals 0 to 8).
enum TQXCodePage : std::uint8_t {
  qcpDefault,
  qcpWindows1251,
  qcpKOI8_UNI,
  qcpWindows1250,
  qcpISO8859_2,
  qcpWindows1252,
  qcpISO8859_1,
  qcpWindows1257,
  qcpISO8859_4,
};

// TQXDeviceType (qdtDrive, qdtMemory, qdtNFS: where a file lives) is
// declared with the file layer in foundation/base_file.h.

// Parameter and result lists of remote calls.
using TQXValues = std::vector<platform::TVariant>;
// File positions.
using TQXFilePtrs = std::vector<std::int64_t>;

// The library tag that opens its file formats.
inline constexpr std::array<char, 3> kLibraryTag = {'Q', 'U', 'B'};
inline constexpr int kLibraryTagSize = 3;
void WriteLibraryTag(void* dest);

// The Windows version code 0 to 10 for a platform version: 0 older, 1 NT 4,
// 2 95, 3 95 OSR2, 4 98, 5 98 SE, 6 2000, 7 ME, 8 XP, 9 Vista, 10 Windows 7
// and later.
inline constexpr int kPlatformWin32Windows = 1;
inline constexpr int kPlatformWin32NT = 2;
std::uint8_t WindowsVersionCodeOf(std::uint32_t major, std::uint32_t minor, int platformId, std::uint32_t build);
// This system reports itself as the newest version the codes know (10).
std::uint8_t GetWindowsVersion();
extern const std::uint8_t WindowsVersionCode;
// Whether the data-aware controls draw themed; the platform layer here has
// no visual themes.
extern bool ThemesActive;
// " 00:00:00" with the locale's time separator, appended to an explicit
// midnight; built on first use from the locale settings.
const std::string& ZeroTimeText();

// Message boxes through the application object; each returns the button.
int AppMessageBox(const std::string& text, const std::string& caption, unsigned flags);
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// Prompt with each "%s" replaced by arg (nothing else in it is
// interpreted); a warning box with OK and Cancel titled with the application
// title. True for OK.
bool ConfirmWarning(const std::string& prompt, const std::string& arg);
void TerminateApplication();

// Count times: sleep milliseconds, then (when asked) let the application
// process its pending messages. Nothing when either is 0.
void SleepRepeated(std::uint32_t milliseconds, bool processMessages, std::uint32_t count);

// Byte-by-byte unsigned comparison of two 16-byte images: -1, 0 or 1.
int CompareGUID(const void* a, const void* b);
int CompareGUID(const platform::TGUID& a, const platform::TGUID& b);
bool SameGUID(const platform::TGUID& a, const platform::TGUID& b);
// -1, 0 or 1 by the variant comparison; two values without an order give 1
// when a is neither Empty nor Null, else -1.
int CompareVariants(const platform::TVariant& a, const platform::TVariant& b);
// The same -1, 0 or 1 for a relationship VarCompareValue gave.
int VariantOrder(platform::TVariantRelationship r, const platform::TVariant& a);

// False when either is null; true for one object; otherwise whether the
// names (trimmed, upper-cased), character sets, sizes, colours and styles
// are equal.
bool SameFont(const platform::TFont* a, const platform::TFont* b);

// Bit Bit (0 lowest) of a value.
inline std::uint8_t GetBit8(std::uint8_t v, unsigned bit) { return (v >> (bit % 8)) & 1; }
inline std::uint16_t GetBit16(std::uint16_t v, unsigned bit) { return (v >> (bit % 16)) & 1; }
inline std::uint32_t GetBit32(std::uint32_t v, unsigned bit) { return (v >> (bit % 32)) & 1; }
void SetBit8(std::uint8_t& v, unsigned bit, bool on);
void SetBit16(std::uint16_t& v, unsigned bit, bool on);
void SetBit32(std::uint32_t& v, unsigned bit, bool on);
// The Width bits at Shift; a Width of 0 is an empty field.
std::uint8_t GetBits8(std::uint8_t v, unsigned shift, unsigned width);
std::uint16_t GetBits16(std::uint16_t v, unsigned shift, unsigned width);
std::uint32_t GetBits32(std::uint32_t v, unsigned shift, unsigned width);
// Replaces the Width bits at Shift with the low Width bits of value.
void SetBits8(std::uint8_t& v, unsigned shift, unsigned width, std::uint32_t value);
void SetBits16(std::uint16_t& v, unsigned shift, unsigned width, std::uint32_t value);
void SetBits32(std::uint32_t& v, unsigned shift, unsigned width, std::uint32_t value);

// Colours are 00BBGGRR.
void SplitColorRGB(std::uint32_t color, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
std::uint32_t MakeColorRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// White (FFFFFFh) or black (0) text for a background; blue is not weighed.
std::uint32_t ContrastTextColor(std::uint32_t background);

// Advances a running byte count and a write position together.
template <class T>
void IncOffsetAndPointer(std::uint32_t& counter, T*& ptr, std::uint32_t n) {
  counter += n;
  ptr = reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(ptr) + n);
}
template <class T>
void IncOffsetAndPointer16(std::uint16_t& counter, T*& ptr, std::uint16_t n) {
  counter = static_cast<std::uint16_t>(counter + n);
  ptr = reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(ptr) + n);
}

// Builder of debug report lines: Prefix.Name: value, ending with CR LF
// (newLine) or one blank.
class TQXObjectReport : public platform::TObject {
 public:
  // The object's report; derived reports build theirs from the lines below.
  virtual std::string GetReport(int index) const;
  // "<index>." for index 0 or more, empty for a negative one.
  virtual std::string GetIndexPrefix(int index) const;

  std::string FormatInteger(const std::string& name, std::uint32_t value, bool newLine, int byteSize) const;
  std::string FormatText(const std::string& name, const std::string& text, bool newLine) const;
  // Count 1 to 128 bytes as hexadecimal pairs; other counts give "[]".
  std::string FormatBytes(const std::string& name, const void* data, bool newLine, int count) const;
  std::string FormatBoolean(const std::string& name, bool value, bool newLine) const;

  std::string Prefix;
};

}  // namespace qx
