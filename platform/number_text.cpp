/*
 * Converts between text and integers, floats and currency held as a count of ten-thousandths. The
 * float and currency readers share ReadDecimal, which splits a text into digits and a power of
 * ten; the float reader then hands these to from_chars, while the currency reader stays in
 * integers so that no binary rounding enters. The Try forms report failure by returning false, and
 * the raising forms wrap them. On the way out, the general and fixed float texts share
 * SplitDigits, and the currency texts work on the stored integer.
 */
#include "platform/number_text.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "platform/locale_settings.h"

namespace qx::platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A decimal number split into its significant digits and a power of ten:
// value = sign * digits * 10^exponent.
struct DecimalText {
  bool negative = false;
  std::string digits;  // without leading zeros; may be empty for zero
  // Scale of the last kept digit: "12,50" gives digits "1250" and exponent -2.
  long exponent = 0;
};

// Reads [blanks] [sign] digits [sep digits] [(E|e) [sign] digits] [blanks];
// the mantissa needs a digit.
bool ReadDecimal(std::string_view s, char decimalSeparator, DecimalText& out) {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  bool any = false;
  long fracDigits = 0;
  // A leading zero counts as a digit seen but is not stored, so "000" is a valid number with empty
  // digits.
  auto digit = [&](char c) {
    any = true;
    if (out.digits.empty() && c == '0') return;
    if (out.digits.size() < 40) {
      out.digits += c;
    } else {
      // Beyond 40 significant digits only the magnitude matters.
      ++out.exponent;
    }
  };
  while (i < n && IsDigit(s[i])) digit(s[i++]);
  if (i < n && s[i] == decimalSeparator) {
    ++i;
    while (i < n && IsDigit(s[i])) {
      // A fraction zero ahead of the first significant digit is counted but not stored: "0,05"
      // gives digits "5" and fracDigits 2. Past 40 digits a non-zero digit is neither stored nor
      // counted, which leaves the scale right.
      if (out.digits.size() < 40 || s[i] == '0') {
        if (!(out.digits.empty() && s[i] == '0')) out.digits += s[i];
        ++fracDigits;
        any = true;
      } else {
        any = true;
      }
      ++i;
    }
  }
  // With a comma as separator, ",5" and "5," pass, while "-" and "," alone fail here.
  if (!any) return false;
  out.exponent -= fracDigits;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negExp = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    // An exponent mark needs a digit after it: "1E" and "1E+" are refused rather than read as 1.
    if (i >= n || !IsDigit(s[i])) return false;
    long e = 0;
    while (i < n && IsDigit(s[i])) {
      // Stops growing at six digits, so a very long exponent cannot overflow e; the remaining
      // digits are still consumed.
      if (e < 100000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    out.exponent += negExp ? -e : e;
  }
  while (i < n && s[i] == ' ') ++i;
  // Anything left over refuses the whole text. out may be partly filled by then, so callers use it
  // only after true.
  return i == n;
}

}  // namespace

bool TryStrToInt64(std::string_view text, std::int64_t& out) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses a text with no digits: an empty one, a lone sign, "$" or "0x".
  if (i >= n) return false;
  // Wider than the result, so that a step past 64 bits can be seen. The check after each digit
  // keeps v below 2^64 before the next multiplication, so a text of any length cannot wrap it.
  unsigned __int128 v = 0;
  for (; i < n; ++i) {
    char c = text[i];
    int d;
    if (IsDigit(c)) {
      d = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (v > static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max())) return false;
  }
  if (hex) {
    // Hexadecimal texts give the bits as written.
    std::uint64_t bits = static_cast<std::uint64_t>(v);
    // "$FFFFFFFFFFFFFFFF" gives -1, and so does "-$1". Negating as unsigned wraps by definition,
    // where signed negation could overflow.
    out = negative ? static_cast<std::int64_t>(0 - bits) : static_cast<std::int64_t>(bits);
    return true;
  }
  if (negative) {
    // The negative side reaches one further than the positive: "-9223372036854775808" is accepted,
    // the same digits without the sign are not.
    if (v > static_cast<unsigned __int128>(1) << 63) return false;
    out = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
  } else {
    if (v > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v);
  }
  return true;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return v;
}

std::int32_t StrToInt(std::string_view text) {
  std::int64_t v;
  // Hexadecimal is read at 64 bits first, so "$FFFFFFFF" is 4294967295 here and raises; it does
  // not become -1.
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(Quoted(text) + " is not a valid integer value");
  return static_cast<std::int32_t>(v);
}

bool TryStrToFloat(std::string_view text, TExtended& out) {
  DecimalText d;
  if (!ReadDecimal(text, FormatSettings().DecimalSeparator, d)) return false;
  // Zero has no digits to hand to from_chars, so it is answered here, and "-0" keeps its sign.
  if (d.digits.empty()) {
    out = d.negative ? -0.0L : 0.0L;
    return true;
  }
  // Rebuilt without a separator, since from_chars knows nothing of the locale: "12,50" becomes
  // "1250e-2".
  std::string c = d.digits + "e" + std::to_string(d.exponent);
  TExtended v = 0;
  auto r = std::from_chars(c.data(), c.data() + c.size(), v);
  // from_chars gives the same error for both directions, so the exponent's sign tells them apart:
  // "1E5000" is refused, "1E-5000" becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is no valid number.
    if (d.exponent > 0) return false;
    v = 0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  out = d.negative ? -v : v;
  return true;
}

TExtended StrToFloat(std::string_view text) {
  TExtended v;
  if (!TryStrToFloat(text, v)) throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return v;
}

bool TryStrToCurr(std::string_view text, TCurrencyValue& out) {
  DecimalText d;
  if (!ReadDecimal(text, FormatSettings().DecimalSeparator, d)) return false;
  // Exact decimal: digits * 10^(exponent + 4), halves to even.
  long shift = d.exponent + 4;
  if (d.digits.empty()) {
    out = 0;
    return true;
  }
  // The digits have no leading zero, so more than 20 places means at least 10^20, beyond 64 bits.
  // Refusing here also keeps the multiplying loop below short for a text such as "1E99999".
  if (shift > 0 && static_cast<long>(d.digits.size()) + shift > 20) return false;
  unsigned __int128 v = 0;
  // How many digits stand before the rounding point. "1,00015" has digits "100015" and shift -1,
  // so keep is 5 and v becomes 10001.
  long keep = static_cast<long>(d.digits.size()) + (shift < 0 ? shift : 0);
  for (long i = 0; i < keep; ++i) v = v * 10 + static_cast<unsigned>(d.digits[i] - '0');
  for (long i = 0; i < shift; ++i) v *= 10;
  if (shift < 0 && keep >= 0 && keep < static_cast<long>(d.digits.size())) {
    int first = d.digits[keep] - '0';
    bool rest = false;
    for (std::size_t i = keep + 1; i < d.digits.size(); ++i) rest |= d.digits[i] != '0';
    // An exact half goes to the even neighbour: "1,00015" leaves 10001 and a 5, giving 10002,
    // while "1,00005" leaves 10000 and stays there. A non-zero digit after the 5 makes it more
    // than half and rounds up.
    if (first > 5 || (first == 5 && (rest || (v & 1)))) ++v;
  }
  // A negative keep means less than a tenth of the smallest unit, which rounds to zero.
  if (keep < 0) v = 0;
  // One more is allowed below zero, as the signed range is not symmetric.
  unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
                            (d.negative ? 1 : 0);
  if (v > limit) return false;
  out = d.negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : static_cast<std::int64_t>(v);
  return true;
}

TCurrencyValue StrToCurr(std::string_view text) {
  TCurrencyValue v;
  if (!TryStrToCurr(text, v)) throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return v;
}

bool StrToBool(std::string_view text) {
  bool value;
  if (!TryStrToBool(text, value)) throw EConvertError(Quoted(text) + " is not a valid boolean value");
  return value;
}

bool TryStrToBool(std::string_view text, bool& out) {
  // The words are tried first; other text falls to the float reader and follows its separator:
  // with a comma, "0,0" is false and "0,5" is true.
  std::string u = AnsiUpperCase(text);
  TExtended v;
  if (u == "TRUE" || u == "FALSE")
    out = u == "TRUE";
  else if (TryStrToFloat(text, v))
    out = v != 0;
  else
    return false;
  return true;
}

namespace {

// Significant digits (without trailing zeros) and exponent of value rounded
// to `precision` significant digits: value = 0.d1d2... * 10^(exp + 1).
void SplitDigits(TExtended value, int precision, std::string& digits, int& exp) {
  char buf[64];
  // The sign is dropped, so callers write it themselves. Rounding happens here, and exp already
  // includes a carry: 1234.5 at precision 15 prints as 1.23450000000000e+03, giving digits "12345"
  // and exp 3, and 9.99 at precision 2 gives "1" and exp 1.
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, value < 0 ? -value : value);
  // buf: d.ddddde[+-]xx
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    // Taking digits alone skips the decimal point, whatever character the C locale prints for it.
    if (IsDigit(*p)) digits += *p;
  }
  exp = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string FloatToStrGeneral(TExtended value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Minus zero compares equal to zero, so it loses its sign here.
  if (value == 0) return "0";
  const char sep = FormatSettings().DecimalSeparator;
  std::string digits;
  int exp;
  SplitDigits(value, precision, digits, exp);
  std::string out = value < 0 ? "-" : "";
  // exp is one less than the number of integer digits. At precision 15, 1E14 is written out in
  // full and 1E15 is not; 0,0001 stays fixed and 0,00001 becomes "1E-5".
  if (exp >= precision || exp < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp);
    return out;
  }
  if (exp < 0) {
    out += '0';
    out += sep;
    // Restores the zeros between the separator and the first significant digit: 0.0012 has exp -3,
    // so two zeros precede "12".
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  std::size_t intLen = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    // Puts back integer zeros that SplitDigits trimmed: 1200 comes as "12" with exp 3.
    out.append(intLen - digits.size(), '0');
  } else {
    out.append(digits, 0, intLen);
    out += sep;
    out.append(digits, intLen);
  }
  return out;
}

std::string FloatToStr(TExtended value) { return FloatToStrGeneral(value, 15); }

std::string FloatToStrFixed(TExtended value, int digits) {
  if (!std::isfinite(value)) return FloatToStrGeneral(value, 18);
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  const char sep = FormatSettings().DecimalSeparator;
  std::string sig;
  int exp = 0;
  if (value != 0) SplitDigits(value, 18, sig, exp);
  // From 19 integer digits on, the 18 significant digits cannot fill the integer part, so the
  // general form writes an exponent.
  if (value != 0 && exp >= 18) return FloatToStrGeneral(value, 18);
  // Digits of the fixed text: integer part and `digits` decimals, from the
  // 18 significant digits, rounded half away from zero at the last place.
  std::string all;  // digits of value * 10^digits as an integer
  if (value != 0) {
    // 2.345 to two decimals has sig "2345" and exp 0, so three digits stay, and the 5 that follows
    // turns "234" into "235". A negative keep leaves all empty, which ends as zero.
    long keep = exp + 1 + digits;  // how many of sig's digits stay
    if (keep >= static_cast<long>(sig.size())) {
      all = sig + std::string(static_cast<std::size_t>(keep - static_cast<long>(sig.size())), '0');
    } else if (keep >= 0) {
      all = sig.substr(0, static_cast<std::size_t>(keep));
      if (sig[static_cast<std::size_t>(keep)] >= '5') {
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[i] == '9') all[i--] = '0';
        if (i >= 0) {
          ++all[i];
        } else {
          // Reached when every kept digit was a nine, as 9.99 to one decimal gives "100" and then
          // "10,0", or when none was kept, as 0.006 to two decimals gives "1" and then "0,01".
          all.insert(all.begin(), '1');
        }
      }
    }
  }
  while (all.size() < static_cast<std::size_t>(digits) + 1) all.insert(all.begin(), '0');
  std::string out;
  bool nonZero = all.find_first_not_of('0') != std::string::npos;
  // A value that rounds to zero loses its minus: -0.001 to two decimals is "0,00".
  if (value < 0 && nonZero) out += '-';
  out.append(all, 0, all.size() - static_cast<std::size_t>(digits));
  if (digits > 0) {
    out += sep;
    out.append(all, all.size() - static_cast<std::size_t>(digits));
  }
  return out;
}

std::string CurrToStr(TCurrencyValue value) {
  // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart.
  std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string out = value < 0 ? "-" : "";
  out += std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  if (frac) {
    char buf[8];
    // Padding to four places keeps the zeros after the separator: 10500 has frac 500, printed
    // "0500" and trimmed to "05", so the text is "1,05".
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += FormatSettings().DecimalSeparator;
    out += f;
  }
  return out;
}

std::string CurrToStrCurrency(TCurrencyValue value, int digits) {
  const TFormatSettings& fs = FormatSettings();
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // 128 bits hold the scaling below: at 18 decimals the magnitude grows by 10^14, far past 64
  // bits.
  unsigned __int128 mag = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Scale the four stored decimals to `digits`, halves away from zero.
  if (digits < 4) {
    unsigned __int128 div = 1;
    for (int i = digits; i < 4; ++i) div *= 10;
    // Adding half the divisor to the magnitude rounds halves away from zero for both signs: 12350
    // to two decimals is (12350 + 50) / 100 = 124, shown as 1,24.
    mag = (mag + div / 2) / div;
  } else {
    for (int i = 4; i < digits; ++i) mag *= 10;
  }
  unsigned __int128 unit = 1;
  for (int i = 0; i < digits; ++i) unit *= 10;
  std::uint64_t whole = static_cast<std::uint64_t>(mag / unit);
  std::string intText = std::to_string(whole);
  std::string grouped;
  for (std::size_t i = 0; i < intText.size(); ++i) {
    // A separator goes in where the digits still to come are a multiple of three: "1234567" gets
    // one before the 2 and one before the 5. A NUL separator turns grouping off.
    if (i > 0 && (intText.size() - i) % 3 == 0 && fs.ThousandSeparator != '\0') grouped += fs.ThousandSeparator;
    grouped += intText[i];
  }
  std::string num = grouped;
  if (digits > 0) {
    std::string frac;
    unsigned __int128 f = mag % unit;
    for (int i = 0; i < digits; ++i) {
      // Digits come out last first and go in at the front, and the fixed count keeps leading
      // zeros: a remainder of 5 at two decimals gives "05".
      frac.insert(frac.begin(), static_cast<char>('0' + static_cast<int>(f % 10)));
      f /= 10;
    }
    num += fs.DecimalSeparator;
    num += frac;
  }
  const std::string& c = fs.CurrencyString;
  // Without a sign the amount stands alone: no space or sign position is
  // left where the sign would go.
  if (c.empty()) {
    // mag is already rounded, so a small negative amount shown as zero takes the positive form.
    if (value >= 0 || mag == 0) return num;
    // Keeps what each form does with the minus once the symbol is gone: parentheses, a minus after
    // the number, or a minus before it.
    switch (fs.NegCurrFormat) {
      case 0:
      case 4:
      case 14:
      case 15: return "(" + num + ")";
      case 3:
      case 6:
      case 7:
      case 10:
      case 11:
      case 13: return num + "-";
      default: return "-" + num;
    }
  }
  if (value >= 0 || mag == 0) {
    switch (fs.CurrencyFormat) {
      case 0: return c + num;
      case 1: return num + c;
      case 2: return c + " " + num;
      default: return num + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + num + ")";
    case 1: return "-" + c + num;
    case 2: return c + "-" + num;
    case 3: return c + num + "-";
    case 4: return "(" + num + c + ")";
    case 5: return "-" + num + c;
    case 6: return num + "-" + c;
    case 7: return num + c + "-";
    // The default form: -125000 at two decimals gives "-12,50", a space and the symbol.
    case 8: return "-" + num + " " + c;
    case 9: return "-" + c + " " + num;
    case 10: return num + " " + c + "-";
    case 11: return c + " " + num + "-";
    case 12: return c + " -" + num;
    case 13: return num + "- " + c;
    case 14: return "(" + c + " " + num + ")";
    default: return "(" + num + " " + c + ")";
  }
}

// rintl rounds as nearbyintl does (the current mode: to nearest, ties to
// even); it may raise the inexact flag, which nothing here reads, where
// nearbyintl saves and restores the whole floating-point environment to
// keep it clear: some hundred cycles a call, in every price a list holds.
bool TryRoundToInt64(TExtended value, std::int64_t& out) {
  if (!std::isfinite(value)) return false;
  TExtended r = std::rintl(value);
  // 2^63 is exact as a float but does not fit, so the upper bound is excluded while the lower one
  // is allowed. The test must precede the cast, which is undefined for values out of range.
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

bool TryRoundToUInt64(TExtended value, std::uint64_t& out) {
  if (!std::isfinite(value)) return false;
  TExtended r = std::rintl(value);
  // Tested after rounding, so -0.3 becomes minus zero, passes, and gives 0.
  if (r < 0 || r >= 18446744073709551616.0L) return false;
  out = static_cast<std::uint64_t>(r);
  return true;
}

bool TryFloatToCurr(TExtended value, TCurrencyValue& out) {
  // Infinities and NaN survive the scaling and are refused by the rounding, as is a product out of
  // range.
  return TryRoundToInt64(value * 10000.0L, out);
}

TCurrencyValue FloatToCurr(TExtended value) {
  TCurrencyValue v;
  if (!TryFloatToCurr(value, v)) {
    throw EConvertError(FloatToStr(value) + " is not a valid currency value");
  }
  return v;
}

}  // namespace qx::platform
