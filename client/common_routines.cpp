/*
 * Small helpers for the client: colour arithmetic, display texts, forgiving text conversions,
 * string routines and a few system queries. The conversions share one pattern: clean the text,
 * keep the leading run of permitted characters and hand that to the platform's parser. Their
 * separators come from FormatSettings at each call, so results follow the current locale settings.
 * Strings are handled byte by byte, which is why the Cyrillic literals are converted from UTF-8 to
 * a single-byte code page before use.
 */
#include "client/common_routines.h"

#include <algorithm>
#include <cmath>

#include "client/params_list.h"
#include "foundation/char_sets.h"
#include "foundation/utils.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/locale_settings.h"
#include "platform/process.h"
#include "platform/ui/services.h"

namespace qx::client {

using platform::FormatSettings;

// --- Colours ---

void SplitRGB(TColor color, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  SplitColorRGB(platform::ColorToRGB(color), red, green, blue);
}

TColor MakeRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { return MakeColorRGB(red, green, blue); }

// Moves one channel (mode 0 blue, 1 green, 2 red) or all three (mode 3) by at most amount; another
// mode changes nothing. The step is cut so that no channel can leave 0 to 255. With 100, 150, 250
// and amount 18 the step becomes 5, giving 105, 155, 255 in mode 3, so the differences between
// channels survive.
TColor ShiftColor(TColor color, int mode, std::int32_t amount) {
  std::uint8_t rgb[3];  // red, green, blue
  SplitRGB(color, rgb[0], rgb[1], rgb[2]);
  // The remainder keeps its sign and lies between -255 and 255; 256 becomes 0.
  amount %= 256;
  // Modes count blue first.
  const int channel = mode >= 0 && mode <= 2 ? 2 - mode : -1;
  int step;
  if (amount <= 0) {
    // The limit comes from all three channels even when just one is moved.
    step = -std::min<int>(-amount, *std::min_element(rgb, rgb + 3));
  } else {
    step = std::min<int>(amount, 255 - *std::max_element(rgb, rgb + 3));
  }
  for (int c = 0; c < 3; ++c)
    if (mode == 3 || c == channel) rgb[c] = static_cast<std::uint8_t>(rgb[c] + step);
  return MakeRGB(rgb[0], rgb[1], rgb[2]);
}

// Flag bits 4, 2 and 1 pick red, green and blue, and 8 picks all. Unlike ShiftColor, the amount is
// not limited beforehand and each channel is treated on its own.
TColor ShiftColorChannels(TColor color, int flags, std::int32_t amount) {
  std::uint8_t r, g, b;
  SplitRGB(color, r, g, b);
  amount %= 256;
  int rgb[3] = {r, g, b};
  const bool all = (flags & 8) != 0;
  if (all || (flags & 4)) rgb[0] += amount;
  if (all || (flags & 2)) rgb[1] += amount;
  if (all || (flags & 1)) rgb[2] += amount;
  // Above 255 a channel wraps, so 250 + 10 gives 4; below 0 it stops, so 5 - 10 gives 0.
  for (int& c : rgb) c = std::max(c % 256, 0);
  return MakeRGB(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                 static_cast<std::uint8_t>(rgb[2]));
}

// Close to white or black the step shrinks, so darkening does not always undo lightening: a
// maximum of 250 rises by 5 but then falls by up to 18.
TColor LightenColor(TColor color, bool lighten) { return ShiftColor(color, 3, lighten ? 18 : -18); }

TColor KindColor(std::int32_t kind) {
  switch (kind) {
    case 1:
      return MakeRGB(0, 128, 32);
    case 2:
      return MakeRGB(160, 32, 0);
    case 3:
      return MakeRGB(0, 64, 192);
    default:
      return platform::clWindowText;
  }
}

// --- Texts ---

const std::string& ClientKeyStripText() {
  // In code page 1251 the number sign is one byte, as RemoveChars needs; in UTF-8 each of its
  // bytes would be stripped separately.
  static const std::string text = platform::Utf8ToAnsi("№#\"[]{}()~^&*-=/\\|:;,. '", 1251);
  return text;
}

// Replaces the whole shared set behind KeyStripChars. NormalizePartNumber reads the text directly
// and does not depend on this call.
void SetClientKeyStripChars() { KeyStripChars() = StrToCharSet(ClientKeyStripText()); }

// Gives differently typed part numbers one form: "ab-12/3 c" becomes "AB123C".
std::string NormalizePartNumber(std::string_view text) {
  return RemoveChars(ClientKeyStripText(), platform::AnsiUpperCase(text));
}

std::string JoinWithDash(std::string_view a, std::string_view b) {
  return std::string(a) + " - " + std::string(b);
}

std::string MakeUpdateMessage(std::string_view text) {
  static const std::string note = platform::Utf8ToAnsi(
      "В случае возникновения проблем при обновлении - звоните по телефонам,\r"
      "указанным на нашем сайте на странице Контакты");
  std::string site;
  // Without a parameter list the site stays empty. It is appended directly to text, so the caller
  // supplies any space or line break between them.
  if (const TParamsList* params = Params()) site = params->ReadValue("Settings", "Site").ToString();
  return std::string(text) + site + "\r\r" + note;
}

std::string DiscountKindText(std::int32_t kind, bool longText) {
  const char* text = "";
  switch (kind) {
    case 1:
      text = longText ? "спеццена" : "С";
      break;
    case 2:
      text = longText ? "распродажа" : "Р";
      break;
    case 3:
      text = longText ? "количественная скидка" : "К";
      break;
    default:
      break;
  }
  return platform::Utf8ToAnsi(text);
}

// With merge set, kind 2 is shown with the text of kind 1.
std::string DiscountKindTextEx(std::int32_t kind, bool longText, bool merge) {
  return DiscountKindText(merge && kind == 2 ? 1 : kind, longText);
}

std::string AmountText(std::uint8_t amount) {
  if (amount == 0) return {};
  if (amount == 10) return ">10";
  // Values from 128 up are shown as negative numbers: 255 gives "-1".
  return std::to_string(static_cast<std::int8_t>(amount));
}

// --- Lenient conversions ---

namespace {

std::string WithoutBlanksAndThousands(std::string_view text) {
  std::string s = TrimText(text);
  const char thousand = FormatSettings().ThousandSeparator;
  std::erase(s, ' ');
  // Must happen before LeadingRun, which would otherwise stop at the first group: "1 234" has to
  // arrive as "1234".
  std::erase(s, thousand);
  return s;
}

// The leading characters of s that are in allowed.
std::string LeadingRun(const std::string& s, std::string_view allowed) {
  std::size_t n = 0;
  while (n < s.size() && allowed.find(s[n]) != std::string_view::npos) ++n;
  return s.substr(0, n);
}

}  // namespace

std::int64_t LenientToInt64(std::string_view text) {
  const std::string run = LeadingRun(WithoutBlanksAndThousands(text), "0123456789+-");
  // Text without a leading number gives 0, and "12 pcs" gives 12. A run such as "1-2" is passed on
  // whole for StrToInt64 to judge.
  return run.empty() ? 0 : platform::StrToInt64(run);
}

double LenientToFloat(std::string_view text) {
  std::string s = WithoutBlanksAndThousands(text);
  const char decimal = FormatSettings().DecimalSeparator;
  // Both '.' and ',' are accepted as decimal sign, but only after the thousand separator has been
  // removed, so that it is not taken for one.
  std::replace(s.begin(), s.end(), '.', decimal);
  std::replace(s.begin(), s.end(), ',', decimal);
  // Exponents are not in the permitted set, so "1E5" reads as 1.
  const std::string run = LeadingRun(s, std::string("0123456789+-") + decimal);
  return run.empty() ? 0.0 : static_cast<double>(platform::StrToFloat(run));
}

bool LenientToBoolean(std::string_view text) {
  std::string s = TrimText(text);
  std::erase(s, ' ');
  s = platform::AnsiUpperCase(s);
  if (s.empty() || s == "F" || s == "FALSE") return false;
  if (s == "T" || s == "TRUE") return true;
  bool value = false;
  return platform::TryStrToBool(s, value) && value;
}

platform::TDateTime LenientToDateTime(std::string_view text) {
  const std::string s = TrimText(text);
  const auto& fs = FormatSettings();
  const std::string run = LeadingRun(s, std::string("0123456789") + fs.DateSeparator + fs.TimeSeparator);
  platform::TDateTime value = kLenientNoDate;
  // Returns the constant itself on failure, so the result does not depend on what a failed parse
  // leaves in value.
  if (run.empty() || !platform::TryStrToDateTime(run, value)) return kLenientNoDate;
  return value;
}

// Completes a typed time, with ':' as separator "9:30" or "9:30:" becomes "09:30:00", and returns
// an empty string if the result is still no time.
std::string NormaliseTimeText(std::string_view text) {
  const char sep = FormatSettings().TimeSeparator;
  std::string s = TrimText(text);
  // The trailing separator goes first, or it would be counted below and "9:30:" would get no
  // seconds.
  if (!s.empty() && s.back() == sep) s.pop_back();
  if (NthField(s, sep, 1).size() == 1) s.insert(0, "0");
  if (CountSubStr(std::string(1, sep), s) == 1) s += std::string(1, sep) + "00";
  platform::TDateTime t;
  return platform::TryStrToTime(s, t) ? s : std::string();
}

// Rounds half away from zero on the decimal digits instead of the binary value: 2.345 to two
// places keeps "2.34", sees the dropped '5' and adds 0.01.
platform::TExtended RoundThroughText(std::int32_t decimals, platform::TExtended value) {
  using platform::TExtended;
  const char sep = FormatSettings().DecimalSeparator;
  // Passing through 15 significant digits removes binary noise, so a value stored just under 2.345
  // still shows its 5.
  const TExtended b = platform::StrToFloat(platform::FloatToStrGeneral(value, 15));
  const std::string fixed = platform::FloatToStrFixed(b, 18);
  if (decimals < 0 || fixed.find(sep) == std::string::npos) return b;  // exponent form or no decimals asked
  const std::string intPart = NthField(fixed, sep, 1);
  const std::string fraction = fixed.substr(intPart.size() + 1);
  const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(decimals), fraction.size());
  // A fraction no longer than the places asked for has nothing to drop, and '0' prevents rounding
  // up.
  const char dropped = fraction.size() > keep ? fraction[keep] : '0';
  const std::string kept = keep ? intPart + sep + fraction.substr(0, keep) : intPart;
  TExtended v = platform::StrToFloat(kept);
  if (dropped >= '5') {
    const TExtended unit = std::pow(static_cast<TExtended>(10), -static_cast<TExtended>(decimals));
    // The sign is taken from b because the kept part may be zero, as with -0.005 to two places.
    v = b > 0 ? v + unit : v - unit;
  }
  return v;
}

// --- String routines ---

std::string NthField(std::string_view text, char separator, int n) {
  std::size_t start = 0;
  for (int field = 1;; ++field) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos || field == n) return std::string(text.substr(start, end - start));
    start = end + 1;
  }
}

int CountSubStr(std::string_view pattern, std::string_view text) {
  // An empty pattern would match at the same place forever in the loop below.
  if (pattern.empty()) return 0;
  int count = 0;
  // The search resumes after each match, so overlaps are not counted: "aa" occurs once in "aaa".
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
    ++count;
  return count;
}

std::string RemoveChars(std::string_view characters, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (characters.find(c) == std::string_view::npos) out += c;
  return out;
}

// The position counts from 1, which leaves 0 free to mean not found.
int LastCharPos(char character, std::string_view text) {
  const std::size_t at = text.rfind(character);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string TrimText(std::string_view text) {
  // The cast matters where char is signed: bytes from 128 up, Cyrillic letters among them, would
  // be negative and be trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// --- System ---

int CountProcessesByExeName(std::string_view name) {
  const std::string wanted = platform::AnsiUpperCase(name);
  const unsigned me = platform::CurrentUserId();
  int count = 0;
  // Only the current user's processes count, with letter case ignored. The calling process is not
  // left out, so a program looking for its own name should expect to find itself.
  for (const platform::TProcessEntry& p : platform::ProcessSnapshot())
    if (p.UserId == me && !p.ExeFile.empty() && platform::AnsiUpperCase(p.ExeFile) == wanted) ++count;
  return count;
}

void DeleteFilesByMask(const std::string& folder, const std::string& mask) {
  // An empty folder would become "/" on the next line and point the deletion at the root
  // directory.
  if (folder.empty()) return;
  const std::string dir = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : platform::ListDirectory(dir, mask)) {
    // Subdirectories that match the mask are kept and not entered.
    if (platform::DirectoryExistsName(dir + name)) continue;
    platform::DeleteFileName(dir + name);
  }
}

namespace {

bool IsOwnExecutable(const std::string& fileName) {
  const std::string exe = platform::ExecutablePath();
  if (exe.empty() || fileName.empty()) return false;
  const std::string real = platform::RealPathName(fileName);
  // Comparing resolved paths lets a link or relative name match; the check for empty keeps two
  // unresolved paths from counting as equal.
  return !real.empty() && real == platform::RealPathName(exe);
}

}  // namespace

// ProgramVersion takes no file name and describes the running program, so any other file gives an
// empty string. More than four parts are cut to four.
std::string FileVersionText(const std::string& fileName, int parts, std::string_view separator) {
  if (parts <= 0 || !IsOwnExecutable(fileName)) return {};
  return platform::ProgramVersion().FileVersion(std::min(parts, 4), std::string(separator));
}

std::string FileVersionValue(const std::string& fileName, const std::string& key) {
  return IsOwnExecutable(fileName) ? platform::ProgramVersion().Value(key) : std::string();
}

}  // namespace qx::client
