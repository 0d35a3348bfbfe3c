/*
 * Converts values between text, integers, floating point, currency, date-times, Booleans and
 * GUIDs. Text is read in two steps: a lenient scan cuts out the run that looks like a number or
 * date, using the current locale separators, and a strict platform reader then reads that run. The
 * Parse and TryParse forms share the scan and differ in how a refused run is reported; text
 * without a run gives zero. The Convert functions cover each pair of domains, and TQXDomainValue
 * picks one by its tag. Currency is held throughout as an integer count of ten-thousandths, so
 * 12.5 is 125000.
 */
#include "foundation/value_conversions.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/string_kinds.h"
#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"

namespace qx {

using platform::EConvertError;
using platform::FormatSettings;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Which characters start a number, continue it and are kept from it.
struct ScanSets {
  // The run set is wider than the kept set: thousand separators may stand inside a number but are
  // dropped from the copy.
  std::string start, run, kept;
  bool Has(const std::string& set, char c) const { return set.find(c) != std::string::npos; }
};

// Extracts the number run of s by the sets; empty when s holds no digit or
// no start character. The whole text is scanned whatever its length.
std::string LenientNumberScan(const std::string& s, const ScanSets& sets, bool& found) {
  found = false;
  const std::int64_t n = static_cast<std::int64_t>(s.size());
  // Requiring a digit makes a text such as "-" or "." count as holding no number, instead of
  // passing a lone sign to the strict reader.
  if (n == 0 || PosFirstDigit(s, n) == 0) return {};
  std::int64_t j = 0;
  while (j < n && !sets.Has(sets.start, s[j])) ++j;
  if (j >= n) return {};
  // The run ends at the first character outside the run set, and what follows is ignored. With ","
  // as thousand separator, "abc 1,234 kg" gives the run "1,234" and the copy "1234".
  std::int64_t k = j;
  while (k + 1 < n && sets.Has(sets.run, s[k + 1])) ++k;
  std::string copy;
  for (std::int64_t i = j; i <= k; ++i) {
    if (sets.Has(sets.kept, s[i])) copy += s[i];
  }
  found = true;
  return copy;
}

const std::string kDigits = "0123456789";

std::string DateTimeRun(const std::string& s, const std::string& runSet) {
  // The text must hold a digit, which the callers check first; a position of 0 would make the
  // start index below wrap around. With "." and ":" as separators, "on 01.02.2024 10:20h" gives
  // "01.02.2024 10:20".
  std::int32_t first = PosFirstDigit(s, static_cast<std::int64_t>(s.size()));
  std::size_t end = static_cast<std::size_t>(first - 1);
  while (end < s.size() && runSet.find(s[end]) != std::string::npos) ++end;
  return s.substr(static_cast<std::size_t>(first - 1), end - static_cast<std::size_t>(first - 1));
}

// Being noreturn lets RoundedUInt64Bits end with this call and no return value.
[[noreturn]] void RaiseRange(const std::string& value, const char* target) {
  throw EConvertError(value + " is out of the " + target + " range");
}

// Fraction of a date-time counted forward from midnight.
double DayFraction(TDateTime v) { return std::fabs(v - std::trunc(v)); }

// Milliseconds (0..999) of a date-time text value.
std::int64_t ReadMilliseconds(const std::string& text) {
  // The digits are a count, not a decimal fraction: "5" means 5 ms, not 500. The lenient reader
  // gives 0 for text without digits.
  std::int64_t ms = ParseInt64(TrimA(DefaultStringClass(), text));
  if (ms < 0 || ms > 999) throw EConvertError("Invalid argument to time encode");
  return ms;
}

}  // namespace

// The marker is a fraction of about one billionth of a day, some 0.09 ms, so it is too small to
// count as a millisecond. Rounding to ten decimals absorbs the error that a large day number
// brings into the fraction.
bool HasZeroTimeMarker(TDateTime value) { return std::llround(DayFraction(value) * 1e10) == 10; }

const std::string& TrueText() {
  // Gives "True"; built once and shared by the later callers.
  static const std::string text = CapitalizeWord("TRUE");
  return text;
}

const std::string& FalseText() {
  static const std::string text = CapitalizeWord("FALSE");
  return text;
}

// The result is a position counted from 1, so "ab7" gives 3 and 0 is free to mean no digit. A len
// beyond the text is cut to its size.
std::int32_t PosFirstDigit(const std::string& s, std::int64_t len) {
  if (len <= 0) return 0;
  const std::int64_t n = std::min<std::int64_t>(len, static_cast<std::int64_t>(s.size()));
  for (std::int64_t i = 0; i < n; ++i) {
    if (IsDigit(s[i])) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

std::string UpperTrim(const std::string& s) {
  return UpperCaseA(DefaultStringClass(), TrimA(DefaultStringClass(), s));
}

std::string CapitalizeWord(const std::string& s) {
  if (s.empty()) return s;
  // The first byte is kept as it is, not raised to upper case: "TRUE" gives "True", while "true"
  // stays "true".
  return s.substr(0, 1) + LowerCaseA(DefaultStringClass(), s.substr(1));
}

namespace {
// The runs the lenient number readers read; false when the text holds none
// (the value is 0).
bool IntegerRun(const std::string& s, std::string& run) {
  // The decimal separator is in none of the sets, so "12.7" reads as 12 when "." is the decimal
  // sign. Signs may continue a run, so "5-3" goes to the strict reader whole instead of being cut
  // to 5.
  const char ts = FormatSettings().ThousandSeparator;
  bool found;
  run = LenientNumberScan(s, {"+-" + kDigits, "+-" + kDigits + ts, "+-" + kDigits}, found);
  return found;
}

bool FloatRun(const std::string& s, std::string& run) {
  const auto& fs = FormatSettings();
  // The decimal separator may start a number, so ".5" is read. "E" and "e" may only continue one,
  // which keeps letters in the words before a number from starting the run. "1,234.5E2" becomes
  // "1234.5E2" when "," separates thousands.
  const std::string dec(1, fs.DecimalSeparator);
  bool found;
  run = LenientNumberScan(
      s, {"+-" + kDigits + dec, "+-" + kDigits + "Ee" + dec + fs.ThousandSeparator, "+-" + kDigits + "Ee" + dec},
      found);
  return found;
}

bool CurrencyRun(const std::string& s, std::string& run) {
  const auto& fs = FormatSettings();
  std::string text = s;
  // An empty currency string must skip the loop: find would match it at 0 each time, erase would
  // remove nothing, and the loop would not end. The symbol is removed before the scan because it
  // may hold separator characters: with "kr." left in place, "kr.5" would start at the point and
  // read as .5 instead of 5.
  if (!fs.CurrencyString.empty()) {
    std::size_t p;
    while ((p = text.find(fs.CurrencyString)) != std::string::npos) text.erase(p, fs.CurrencyString.size());
  }
  const std::string dec(1, fs.DecimalSeparator);
  bool found;
  run = LenientNumberScan(
      text, {"+-" + kDigits + dec, "+-" + kDigits + dec + fs.ThousandSeparator, "+-" + kDigits + dec}, found);
  return found;
}

// The word ParseBoolean reads: trimmed, without blanks, upper-cased.
std::string BooleanWord(const std::string& s) {
  // Blanks inside the word go too, so "t r u e" is read as TRUE.
  std::string u;
  for (char c : TrimA(DefaultStringClass(), s)) {
    if (c != ' ') u += c;
  }
  return UpperCaseA(DefaultStringClass(), u);
}

// The text ParseDateTime reads; false when it holds no date or time (the
// value is 0).
bool DateTimeText(const std::string& s, std::string& text) {
  const auto& fs = FormatSettings();
  if (PosFirstDigit(s, static_cast<std::int64_t>(s.size())) == 0) return false;
  // A digit alone is not enough: "2024" holds neither separator and counts as no date, giving 0
  // instead of an error.
  if (s.find(fs.DateSeparator) == std::string::npos && s.find(fs.TimeSeparator) == std::string::npos) return false;
  // Blank and comma belong to the run so that it can span date, time and the milliseconds after a
  // comma. A letter ends it.
  text = DateTimeRun(s, " ," + kDigits + fs.DateSeparator + fs.TimeSeparator);
  return true;
}
}  // namespace

std::int64_t ParseInt64(const std::string& s) {
  std::string run;
  // A run that was found but is malformed is left to platform::StrToInt64 to report.
  return IntegerRun(s, run) ? platform::StrToInt64(run) : 0;
}

bool TryParseInt64(const std::string& s, std::int64_t& out) {
  std::string run;
  // False means that a run was found and refused. Text without a number succeeds with 0, so
  // callers that must tell an empty field from a zero have to look at the text themselves.
  if (IntegerRun(s, run)) return platform::TryStrToInt64(run, out);
  out = 0;
  return true;
}

std::uint64_t ParseUInt64(const std::string& s) {
  const char ts = FormatSettings().ThousandSeparator;
  // The minus sign is in no set, so it is passed over as a start and ends a run: "-5" reads as 5
  // and "5-3" as 5.
  ScanSets sets{"+" + kDigits, "+" + kDigits + ts, "+" + kDigits};
  bool found;
  std::string run = LenientNumberScan(s, sets, found);
  if (!found) return 0;
  std::int64_t v;
  // Values up to 9223372036854775807 are settled here; the code below serves the upper half of the
  // unsigned range.
  if (platform::TryStrToInt64(run, v)) return static_cast<std::uint64_t>(v);
  // Values above the signed range: the same digits read unsigned.
  std::string digits = run;
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Anything longer, or with a sign
  // in the middle, goes back to the signed reader, which has already refused it, so that the usual
  // error is raised.
  if (digits.empty() || digits.size() > 20 || digits.find_first_not_of(kDigits) != std::string::npos)
    return static_cast<std::uint64_t>(platform::StrToInt64(run));
  // Twenty digits can exceed 64 bits, and a 64-bit sum would wrap unnoticed. The wider sum stays
  // exact, so the limit can be tested after the loop.
  unsigned __int128 u = 0;
  for (char c : digits) u = u * 10 + static_cast<unsigned>(c - '0');
  if (u > std::numeric_limits<std::uint64_t>::max()) return static_cast<std::uint64_t>(platform::StrToInt64(run));
  return static_cast<std::uint64_t>(u);
}

TExtended ParseFloat(const std::string& s) {
  std::string run;
  return FloatRun(s, run) ? platform::StrToFloat(run) : 0;
}

bool TryParseFloat(const std::string& s, TExtended& out) {
  std::string run;
  if (FloatRun(s, run)) return platform::TryStrToFloat(run, out);
  out = 0;
  return true;
}

TCurrencyValue ParseCurrency(const std::string& s) {
  std::string run;
  // The result is in ten-thousandths, so a text of "1.5" gives 15000 when "." is the decimal sign.
  return CurrencyRun(s, run) ? platform::StrToCurr(run) : 0;
}

bool TryParseCurrency(const std::string& s, TCurrencyValue& out) {
  std::string run;
  if (CurrencyRun(s, run)) return platform::TryStrToCurr(run, out);
  out = 0;
  return true;
}

bool ParseBoolean(const std::string& s) {
  bool value;
  // A word that is no Boolean raises the runtime reader's error.
  return TryParseBoolean(s, value) ? value : platform::StrToBool(BooleanWord(s));
}

bool TryParseBoolean(const std::string& s, bool& out) {
  const std::string u = BooleanWord(s);
  // An empty word counts as false and as a success, in line with the number readers, where text
  // without a number gives 0.
  if (u.empty() || u == "F" || u == "FALSE") {
    out = false;
    return true;
  }
  if (u == "T" || u == "TRUE") {
    out = true;
    return true;
  }
  return platform::TryStrToBool(u, out);
}

TDateTime StrToDateTimeMs(const std::string& s) {
  const char ts = FormatSettings().TimeSeparator;
  TDateTime result;
  // The first comma separates the milliseconds from the rest: "01.02.2024 10:20:30, 250" is read
  // as a date-time and the count 250.
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) {
    result = platform::StrToDateTime(s);
  } else {
    TDateTime head = platform::StrToDateTime(TrimA(DefaultStringClass(), s.substr(0, comma)));
    // The value is taken apart and encoded again with the milliseconds, so any milliseconds the
    // first part held are replaced, not added to.
    platform::TDateParts p = platform::DecodeDateTime(head);
    std::int64_t ms = ReadMilliseconds(s.substr(comma + 1));
    result = platform::EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, static_cast<int>(ms));
  }
  // A midnight that was written out would otherwise equal the bare date. Adding ZeroTimeMarker
  // keeps "01.02.2024 00:00:00" apart from "01.02.2024", so the writers below can show the time
  // again.
  if (result - std::trunc(result) == 0 && s.find(ts) != std::string::npos) result += ZeroTimeMarker;
  return result;
}

bool TryStrToDateTimeMs(const std::string& s, TDateTime& out) {
  const char ts = FormatSettings().TimeSeparator;
  TDateTime result;
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) {
    if (!platform::TryStrToDateTime(s, result)) return false;
  } else {
    TDateTime head;
    std::int64_t ms;
    // The order of the tests matters: ms has a value only once TryParseInt64 has succeeded, and
    // the range is tested after that. The bounds match those of ReadMilliseconds.
    if (!platform::TryStrToDateTime(TrimA(DefaultStringClass(), s.substr(0, comma)), head) ||
        !TryParseInt64(TrimA(DefaultStringClass(), s.substr(comma + 1)), ms) || ms < 0 || ms > 999)
      return false;
    platform::TDateParts p = platform::DecodeDateTime(head);
    if (!platform::TryEncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, static_cast<int>(ms), result))
      return false;
  }
  if (result - std::trunc(result) == 0 && s.find(ts) != std::string::npos) result += ZeroTimeMarker;
  // Written last, so out keeps its old value when any step fails.
  out = result;
  return true;
}

TDateTime StrToTimeMs(const std::string& s) {
  const char ts = FormatSettings().TimeSeparator;
  TDateTime result;
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) {
    result = platform::StrToTime(s);
  } else {
    TDateTime head = platform::StrToTime(TrimA(DefaultStringClass(), s.substr(0, comma)));
    platform::TDateParts p = platform::DecodeDateTime(head);
    std::int64_t ms = ReadMilliseconds(s.substr(comma + 1));
    // Only the clock parts are encoded again, so the result carries no day.
    result = platform::EncodeTime(p.Hour, p.Minute, p.Second, static_cast<int>(ms));
  }
  // A written-out "00:00:00" becomes the marker alone, which keeps it apart from the plain 0 that
  // ParseTime gives for text without a time.
  if (result - std::trunc(result) == 0 && s.find(ts) != std::string::npos) result += ZeroTimeMarker;
  return result;
}

TDateTime ParseDateTime(const std::string& s) {
  std::string text;
  return DateTimeText(s, text) ? StrToDateTimeMs(text) : 0;
}

bool TryParseDateTime(const std::string& s, TDateTime& out) {
  std::string text;
  // When this fails, out is left as it was; text without a date or time sets it to 0 and succeeds.
  if (DateTimeText(s, text)) return TryStrToDateTimeMs(text, out);
  out = 0;
  return true;
}

TDateTime ParseTime(const std::string& s) {
  const auto& fs = FormatSettings();
  if (PosFirstDigit(s, static_cast<std::int64_t>(s.size())) == 0) return 0;
  if (s.find(fs.TimeSeparator) == std::string::npos) return 0;
  // The run starts at the first digit and a date separator ends it, so the time must come before
  // any date in the text.
  return StrToTimeMs(DateTimeRun(s, " ," + kDigits + fs.TimeSeparator));
}

TDateTime ParseDate(const std::string& s) {
  const auto& fs = FormatSettings();
  if (PosFirstDigit(s, static_cast<std::int64_t>(s.size())) == 0) return 0;
  if (s.find(fs.DateSeparator) == std::string::npos) return 0;
  // Neither blank nor comma is in the set, so a time after the date is cut off: "01.02.2024 10:20"
  // is read as "01.02.2024". No midnight marker is added here.
  return platform::StrToDateTime(DateTimeRun(s, kDigits + fs.DateSeparator));
}

std::string Int64ToText(std::int64_t v) { return std::to_string(v); }

std::string UInt64ToText(std::uint64_t v) { return std::to_string(v); }

std::string ExtendedToText(TExtended v) { return TrimA(DefaultStringClass(), platform::FloatToStr(v)); }

std::string CurrencyToText(TCurrencyValue v) {
  const int digits = FormatSettings().CurrencyDecimals;
  TExtended x = static_cast<TExtended>(v) / 10000.0L;
  // Rounding is done here, half away from zero, before the value is formatted. With two decimals,
  // 123456 stands for 12.3456 and becomes 12.35.
  x = RoundToDigits(static_cast<std::int16_t>(digits), x);
  TCurrencyValue c = platform::FloatToCurr(x);
  return TrimA(DefaultStringClass(), platform::CurrToStrCurrency(c, digits));
}

std::string DateTimeToText(TDateTime v) { return platform::DateTimeToStr(v); }

std::string DateToText(TDateTime v) { return platform::DateToStr(v); }

std::string TimeToText(TDateTime v) { return platform::TimeToStr(v); }

std::string BooleanToText(bool v) { return v ? TrueText() : FalseText(); }

std::string GUIDToText(const TGUID& g) { return GUIDToStrEx(g, false); }

std::string GUIDToStrEx(const TGUID& g, bool stripBraces) {
  std::string s = platform::GUIDToString(g);
  // Drops the first and last characters, which are the braces of the platform's GUID text.
  if (stripBraces) s = s.substr(1, s.size() - 2);
  return s;
}

TGUID StrToGUIDEx(const std::string& s) {
  // Accepts the text with or without braces. Only the opening one is looked at, so a text that
  // starts with "{" must bring its own closing brace.
  if (s.empty() || s[0] != '{') return platform::StringToGUID("{" + s + "}");
  return platform::StringToGUID(s);
}

bool TryStrToGUIDEx(const std::string& s, TGUID& out) {
  if (s.empty() || s[0] != '{') return platform::TryStringToGUID("{" + s + "}", out);
  return platform::TryStringToGUID(s, out);
}

namespace {

std::string Ms3(int ms) {
  char buf[8];
  // Padded to three digits, so 7 gives "007". ReadMilliseconds reads that back as 7.
  std::snprintf(buf, sizeof buf, "%03d", ms);
  return buf;
}

}  // namespace

std::string TimeToStrMs(TDateTime v) {
  std::string s = platform::FormatDateTime(FormatSettings().LongTimeFormat, v);
  platform::TDateParts p = platform::DecodeDateTime(v);
  // Milliseconds are written only when they are not zero, after the comma that StrToTimeMs splits
  // at.
  if (p.MilliSecond != 0) s += ", " + Ms3(p.MilliSecond);
  return s;
}

std::string DateTimeToStrMs(TDateTime v) {
  std::string s = platform::DateTimeToStr(v);
  platform::TDateParts p = platform::DecodeDateTime(v);
  if (p.MilliSecond != 0) {
    // At hour, minute and second zero the platform text has no time part, so ZeroTimeText supplies
    // one. Half a second past midnight then reads "01.02.2024 00:00:00, 500" instead of a date
    // followed directly by milliseconds.
    if (p.Hour || p.Minute || p.Second) {
      s += ", " + Ms3(p.MilliSecond);
    } else {
      s += ZeroTimeText() + ", " + Ms3(p.MilliSecond);
    }
  }
  // A marked midnight has zero milliseconds, so this does not add a second time to the one written
  // above.
  if (HasZeroTimeMarker(v)) s += ZeroTimeText();
  return s;
}

std::string DateTimeToStrMarked(TDateTime v) {
  std::string s = platform::DateTimeToStr(v);
  // Milliseconds are not shown by this form; it adds the time only for a marked midnight.
  if (HasZeroTimeMarker(v)) s += ZeroTimeText();
  return s;
}

TExtended RoundToDigits(std::int16_t digits, TExtended x) {
  // NaN and the infinities have no digits to cut, so they are returned before the text steps.
  if (!std::isfinite(x)) return x;
  const char sep = FormatSettings().DecimalSeparator;
  // The 15-digit text drops representation noise (2.67499999999999982
  // becomes 2.675) before the digit that decides is looked at.
  TExtended v = platform::StrToFloat(platform::FloatToStrGeneral(x, 15));
  // Fifteen significant digits leave no decimals at this magnitude.
  if (std::fabs(v) >= 1e15L) return v;
  // The rounding works on decimal text: cut one digit past the wanted ones, look at that digit,
  // then step away from zero if it is 5 or more. For 2.675 and two digits the text becomes
  // "2.675", the last character "5", the rest "2.67", and the result 2.68.
  std::string t = platform::FloatToStrFixed(v, 18);
  std::size_t p = t.find(sep);
  if (p != std::string::npos) {
    // Digits + 1 decimals; a negative Digits keeps the separator as the
    // deciding character, which never rounds up.
    std::int64_t keep = static_cast<std::int64_t>(p) + 1 + std::max<std::int64_t>(digits, 0) + 1;
    if (digits < 0) keep = static_cast<std::int64_t>(p) + 1;
    if (keep < static_cast<std::int64_t>(t.size())) t.resize(static_cast<std::size_t>(keep));
  }
  char last = t.back();
  t.pop_back();
  TExtended r = 0;
  // Where no digit is left, r stays 0 instead of handing an empty text or a lone sign to the
  // reader.
  if (!t.empty() && t != "-") r = platform::StrToFloat(t);
  if (last >= '5' && last <= '9') {
    TExtended step = std::pow(10.0L, -static_cast<TExtended>(digits));
    // The sign of v decides the direction, so halves move away from zero on both sides: -2.675
    // goes from -2.67 to -2.68.
    r = v > 0 ? r + step : r - step;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Conversion matrix

namespace {

std::int64_t RoundedInt64(TExtended v) {
  std::int64_t r;
  if (!platform::TryRoundToInt64(v, r)) RaiseRange(platform::FloatToStr(v), "Int64");
  return r;
}

// "Rounded, as 64 bits": negative values give their two's complement.
std::uint64_t RoundedUInt64Bits(TExtended v) {
  std::int64_t r;
  // The signed reading comes first, so -1 gives 18446744073709551615. Values from 2^63 up fail it
  // and are tried as unsigned; what fits neither raises the error.
  if (platform::TryRoundToInt64(v, r)) return static_cast<std::uint64_t>(r);
  std::uint64_t u;
  if (platform::TryRoundToUInt64(v, u)) return u;
  RaiseRange(platform::FloatToStr(v), "UInt64");
}

TCurrencyValue ScaledCurrency(TExtended v) {
  TCurrencyValue c;
  // Scales first and rounds once, so 12.34567 becomes 123456.7 and then 123457.
  if (!platform::TryRoundToInt64(v * 10000.0L, c)) {
    throw EConvertError(platform::FloatToStr(v) + " is not a valid currency value");
  }
  return c;
}

std::int64_t UnscaledCurrency(TCurrencyValue v) {
  std::int64_t r;
  // The result flag can be ignored: a 64-bit value divided by 10000 lies well inside the Int64
  // range.
  platform::TryRoundToInt64(static_cast<TExtended>(v) / 10000.0L, r);
  return r;
}

}  // namespace

// Keeps the 64 bits, so values above 9223372036854775807 come out negative; ConvertInt64ToUInt64
// turns them back.
std::int64_t ConvertUInt64ToInt64(std::uint64_t v) { return static_cast<std::int64_t>(v); }
TExtended ConvertUInt64ToExtended(std::uint64_t v) { return static_cast<TExtended>(v); }
TCurrencyValue ConvertUInt64ToCurrency(std::uint64_t v) {
  // Tested before the multiplication, because signed overflow is undefined in C++. The largest
  // whole amount that fits is 922337203685477.
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 10000)) {
    throw EConvertError(UInt64ToText(v) + " is not a valid currency value");
  }
  return static_cast<TCurrencyValue>(v) * 10000;
}
std::string ConvertUInt64ToString(std::uint64_t v) { return UInt64ToText(v); }
bool ConvertUInt64ToBoolean(std::uint64_t v) { return v != 0; }
TDateTime ConvertUInt64ToDateTime(std::uint64_t v) { return static_cast<TDateTime>(v); }

std::uint64_t ConvertInt64ToUInt64(std::int64_t v) { return static_cast<std::uint64_t>(v); }
TExtended ConvertInt64ToExtended(std::int64_t v) { return static_cast<TExtended>(v); }
TCurrencyValue ConvertInt64ToCurrency(std::int64_t v) {
  // The same limit on both sides: the division truncates towards zero, so the lowest amount
  // accepted is -922337203685477.
  if (v > std::numeric_limits<std::int64_t>::max() / 10000 || v < std::numeric_limits<std::int64_t>::min() / 10000) {
    throw EConvertError(Int64ToText(v) + " is not a valid currency value");
  }
  return v * 10000;
}
std::string ConvertInt64ToString(std::int64_t v) { return Int64ToText(v); }
bool ConvertInt64ToBoolean(std::int64_t v) { return v != 0; }
TDateTime ConvertInt64ToDateTime(std::int64_t v) { return static_cast<TDateTime>(v); }

std::uint64_t ConvertExtendedToUInt64(TExtended v) { return RoundedUInt64Bits(v); }
std::int64_t ConvertExtendedToInt64(TExtended v) { return RoundedInt64(v); }
// Rounds by decimal digits before converting, so that 1.00005 becomes 1.0001 and binary noise does
// not decide the last place.
TCurrencyValue ConvertExtendedToCurrency(TExtended v) { return platform::FloatToCurr(RoundToDigits(4, v)); }
std::string ConvertExtendedToString(TExtended v) { return ExtendedToText(v); }
bool ConvertExtendedToBoolean(TExtended v) { return v != 0; }
TDateTime ConvertExtendedToDateTime(TExtended v) { return static_cast<TDateTime>(v); }

std::uint64_t ConvertCurrencyToUInt64(TCurrencyValue v) { return static_cast<std::uint64_t>(UnscaledCurrency(v)); }
std::int64_t ConvertCurrencyToInt64(TCurrencyValue v) { return UnscaledCurrency(v); }
TExtended ConvertCurrencyToExtended(TCurrencyValue v) { return static_cast<TExtended>(v) / 10000.0L; }
std::string ConvertCurrencyToString(TCurrencyValue v) { return platform::CurrToStr(v); }
bool ConvertCurrencyToBoolean(TCurrencyValue v) { return v != 0; }
TDateTime ConvertCurrencyToDateTime(TCurrencyValue v) {
  return static_cast<TDateTime>(static_cast<TExtended>(v) / 10000.0L);
}

std::uint64_t ConvertStringToUInt64(const std::string& v) { return ParseUInt64(v); }
std::int64_t ConvertStringToInt64(const std::string& v) { return ParseInt64(v); }
TExtended ConvertStringToExtended(const std::string& v) { return ParseFloat(v); }
TCurrencyValue ConvertStringToCurrency(const std::string& v) { return ParseCurrency(v); }
bool ConvertStringToBoolean(const std::string& v) { return ParseBoolean(v); }
TDateTime ConvertStringToDateTime(const std::string& v) { return ParseDateTime(v); }

std::uint64_t ConvertBooleanToUInt64(bool v) { return v ? 1 : 0; }
// True is -1 here and in the real, currency and date-time forms, as in the variant Boolean, but 1
// in the unsigned form. Code that compares converted Booleans must allow for both.
std::int64_t ConvertBooleanToInt64(bool v) { return v ? -1 : 0; }
TExtended ConvertBooleanToExtended(bool v) { return v ? -1.0L : 0.0L; }
// In ten-thousandths this is -1, matching the other signed forms.
TCurrencyValue ConvertBooleanToCurrency(bool v) { return v ? -10000 : 0; }
std::string ConvertBooleanToString(bool v) { return BooleanToText(v); }
TDateTime ConvertBooleanToDateTime(bool v) { return v ? -1.0 : 0.0; }

std::uint64_t ConvertDateTimeToUInt64(TDateTime v) { return RoundedUInt64Bits(v); }
// Rounds instead of cutting off the time, so 45000.75 gives 45001, the following day.
std::int64_t ConvertDateTimeToInt64(TDateTime v) { return RoundedInt64(v); }
TExtended ConvertDateTimeToExtended(TDateTime v) { return v; }
TCurrencyValue ConvertDateTimeToCurrency(TDateTime v) { return ScaledCurrency(v); }
std::string ConvertDateTimeToString(TDateTime v) {
  const auto& fs = FormatSettings();
  // Values within one day of zero, including 0 itself, are taken as times without a date and show
  // no milliseconds.
  if (std::trunc(v) == 0) return platform::FormatDateTime(fs.LongTimeFormat, v);
  // Any fraction, even the midnight marker, brings in the time part; a whole day number gives the
  // date alone. So 45000.5 shows date and time, and 45000 just the date.
  if (v - std::trunc(v) != 0) return DateTimeToStrMs(v);
  return platform::FormatDateTime(fs.ShortDateFormat, v);
}
bool ConvertDateTimeToBoolean(TDateTime v) { return v != 0; }

// ---------------------------------------------------------------------------
// Values tagged with their domain

std::uint64_t TQXDomainValue::ToUInt64() const {
  // The tag says which field holds the value: Int for both integer domains, currency and Boolean,
  // Real for floating point and date-time, Text for strings. The other readers below use the same
  // layout, and a tag outside these seven gives a zero or empty result.
  switch (Domain) {
    case dvUInt64: return static_cast<std::uint64_t>(Int);
    case dvInt64: return ConvertInt64ToUInt64(Int);
    case dvExtended: return ConvertExtendedToUInt64(Real);
    case dvCurrency: return ConvertCurrencyToUInt64(Int);
    case dvDateTime: return ConvertDateTimeToUInt64(static_cast<TDateTime>(Real));
    case dvBoolean: return ConvertBooleanToUInt64(Int != 0);
    case dvString: return ConvertStringToUInt64(Text);
    default: return 0;
  }
}

std::int64_t TQXDomainValue::ToInt64() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToInt64(static_cast<std::uint64_t>(Int));
    // A value already in the wanted domain is returned as it stands, without a pass through
    // rounding or range checks.
    case dvInt64: return Int;
    case dvExtended: return ConvertExtendedToInt64(Real);
    case dvCurrency: return ConvertCurrencyToInt64(Int);
    case dvDateTime: return ConvertDateTimeToInt64(static_cast<TDateTime>(Real));
    case dvBoolean: return ConvertBooleanToInt64(Int != 0);
    // Text goes through the lenient reader, so this may raise for a malformed number, while text
    // without digits gives 0.
    case dvString: return ConvertStringToInt64(Text);
    default: return 0;
  }
}

TExtended TQXDomainValue::ToExtended() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToExtended(static_cast<std::uint64_t>(Int));
    case dvInt64: return ConvertInt64ToExtended(Int);
    case dvExtended: return Real;
    case dvCurrency: return ConvertCurrencyToExtended(Int);
    case dvDateTime: return ConvertDateTimeToExtended(static_cast<TDateTime>(Real));
    case dvBoolean: return ConvertBooleanToExtended(Int != 0);
    case dvString: return ConvertStringToExtended(Text);
    default: return 0;
  }
}

TCurrencyValue TQXDomainValue::ToCurrency() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToCurrency(static_cast<std::uint64_t>(Int));
    case dvInt64: return ConvertInt64ToCurrency(Int);
    case dvExtended: return ConvertExtendedToCurrency(Real);
    // Int already counts ten-thousandths here. Sending it through ConvertInt64ToCurrency would
    // scale it a second time.
    case dvCurrency: return Int;
    case dvDateTime: return ConvertDateTimeToCurrency(static_cast<TDateTime>(Real));
    case dvBoolean: return ConvertBooleanToCurrency(Int != 0);
    case dvString: return ConvertStringToCurrency(Text);
    default: return 0;
  }
}

TDateTime TQXDomainValue::ToDateTime() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToDateTime(static_cast<std::uint64_t>(Int));
    case dvInt64: return ConvertInt64ToDateTime(Int);
    // Real is the wider type, so the conversion may lose low digits of the fraction.
    case dvExtended: return ConvertExtendedToDateTime(Real);
    case dvCurrency: return ConvertCurrencyToDateTime(Int);
    case dvDateTime: return static_cast<TDateTime>(Real);
    case dvBoolean: return ConvertBooleanToDateTime(Int != 0);
    case dvString: return ConvertStringToDateTime(Text);
    default: return 0;
  }
}

bool TQXDomainValue::ToBoolean() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToBoolean(static_cast<std::uint64_t>(Int));
    case dvInt64: return ConvertInt64ToBoolean(Int);
    case dvExtended: return ConvertExtendedToBoolean(Real);
    case dvCurrency: return ConvertCurrencyToBoolean(Int);
    case dvDateTime: return ConvertDateTimeToBoolean(static_cast<TDateTime>(Real));
    case dvBoolean: return Int != 0;
    case dvString: return ConvertStringToBoolean(Text);
    default: return false;
  }
}

std::string TQXDomainValue::ToString() const {
  switch (Domain) {
    case dvUInt64: return ConvertUInt64ToString(static_cast<std::uint64_t>(Int));
    case dvInt64: return ConvertInt64ToString(Int);
    case dvExtended: return ConvertExtendedToString(Real);
    case dvCurrency: return ConvertCurrencyToString(Int);
    case dvDateTime: return ConvertDateTimeToString(static_cast<TDateTime>(Real));
    case dvBoolean: return ConvertBooleanToString(Int != 0);
    // Returned untrimmed and unparsed, unlike the number and date readers, which scan the text.
    case dvString: return Text;
    default: return {};
  }
}

TQXDomainValue DomainValueOfVariant(const platform::TVariant& v) {
  using namespace platform;
  TQXDomainValue d;
  switch (v.VarType()) {
    // Signed and unsigned variant integers are kept apart because the tag later decides how Int is
    // read and how true or negative values convert.
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64:
      d.Domain = TQXDomainValue::dvInt64;
      d.Int = v.RawInt();
      break;
    case varByte:
    case varWord:
    case varLongWord:
      d.Domain = TQXDomainValue::dvUInt64;
      d.Int = v.RawInt();
      break;
    case varSingle:
    case varDouble:
      d.Domain = TQXDomainValue::dvExtended;
      d.Real = v.RawReal();
      break;
    case varCurrency:
      d.Domain = TQXDomainValue::dvCurrency;
      // The raw integer is stored unscaled, since the currency domain expects ten-thousandths.
      d.Int = v.RawInt();
      break;
    case varDate:
      d.Domain = TQXDomainValue::dvDateTime;
      d.Real = v.RawReal();
      break;
    case varBoolean:
      d.Domain = TQXDomainValue::dvBoolean;
      // Reduces any nonzero Boolean to 1. The sign is chosen later by the target: ToInt64 gives -1
      // for it and ToUInt64 gives 1.
      d.Int = v.RawInt() != 0 ? 1 : 0;
      break;
    case varOleStr:
    case varStrArg:
    case varString:
      d.Domain = TQXDomainValue::dvString;
      d.Text = v.ToString();
      break;
    // Other variant types leave d as it was constructed, so its initial tag decides what the
    // readers return.
    default:
      break;
  }
  return d;
}

}  // namespace qx
