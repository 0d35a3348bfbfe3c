/*
 * Guesses what kind of value a text holds and turns texts into variants, then covers variant
 * sizes, tagged byte images, DOS and UTC file times and digit runs. A kind from GuessValueKind can
 * go straight into StrToVariantByKind, which hands the text to the lenient parsers and narrows
 * integers through a 64-bit variant, so that the range check happens in the variant conversion.
 * Guessing depends on the locale's separators at the moment of the call, so the same text may get
 * another kind under other settings. The DOS writer and reader share one time adjustment and must
 * change together. DigitsToDateTime cuts a text into groups and has DigitsToInt evaluate them.
 */
#include "foundation/value_kinds.h"

#include <cstring>
#include <limits>

#include "foundation/string_kinds.h"
#include "foundation/utils.h"
#include "platform/conversion_error.h"
#include "platform/locale_settings.h"
#include "platform/os_error.h"

namespace qx {

using platform::TVariant;
using platform::TVarType;

namespace {

std::int64_t CountChar(const std::string& s, char c) {
  std::int64_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

// An unsigned value as a variant of type t (through Int64, so that values
// above its range raise the overflow error rather than wrap).
TVariant UnsignedAs(std::uint64_t v, TVarType t) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    platform::RaiseVariantOverflow(platform::varInt64, t);
  }
  // The target's range is checked here: 300 asked for as varByte raises instead of wrapping to 44.
  return platform::VarAsType(TVariant::Int64(static_cast<std::int64_t>(v)), t);
}

// Removes one enclosing pair of quotes and leaves inner quotes as they are. The size test keeps a
// lone quote character from counting as both ends of a pair.
std::string Unquoted(const std::string& s) {
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// The tests run from the most specific shape to the plain number, and the first match decides, so
// their order is part of the result.
TQXValueKind GuessValueKind(const std::string& s) {
  const auto& fs = platform::FormatSettings();
  const std::string t = TrimA(DefaultStringClass(), s);
  const std::int64_t n = static_cast<std::int64_t>(t.size());
  if (n == 0) return qvkEmpty;
  // Only the length and the number of hyphens are checked, not their places or the hex digits.
  // This must precede the next test and the character filter, which would call such a text a
  // string.
  if (n == 36 && CountChar(t, '-') == 4) return qvkGUID;
  if (n > 36) return qvkString;
  // Quotes win over content: 'TRUE' or '12' in quotes is text, not a Boolean or a number.
  if (t.front() == '\'' && t.back() == '\'') return qvkString;
  const std::string u = UpperCaseA(DefaultStringClass(), t);
  if (u == "TRUE" || u == "FALSE") return qvkBoolean;
  static const std::string kAllowed = " +,-0123456789Ee";
  for (char c : u) {
    if (kAllowed.find(c) == std::string::npos && c != fs.DecimalSeparator && c != fs.DateSeparator &&
        c != fs.TimeSeparator && c != fs.ThousandSeparator)
      return qvkString;
  }
  const std::int64_t dates = CountChar(u, fs.DateSeparator);
  const std::int64_t times = CountChar(u, fs.TimeSeparator);
  // Separator counts are tested before the decimal separator and the sign. With "-" as date
  // separator, 2024-01-02 has two and is a date, while -5 has one and goes on to the number tests.
  if (dates == 2) return times == 2 ? qvkDateTime : qvkDate;
  if (times == 2) return qvkTime;
  const std::size_t dec = u.find(fs.DecimalSeparator);
  if (dec != std::string::npos) {
    const std::int64_t after = n - static_cast<std::int64_t>(dec + 1);
    // Two or four characters after the decimal separator mean currency: 12.50 and 12.3456 are
    // currency, 12.5 and 12.345 are floats.
    return after == 2 || after == 4 ? qvkCurrency : qvkFloat;
  }
  if (u.find('E') != std::string::npos) return qvkFloat;
  if (u.front() == '-') {
    // The width without the sign picks a type that any number of that many digits fits: -99 is a
    // ShortInt, but -100 already counts as a SmallInt because three digits may reach -999.
    const std::int64_t w = n - 1;
    if (w == 1 || w == 2) return qvkShortInt;
    if (w == 3 || w == 4) return qvkSmallInt;
    if (w >= 5 && w <= 9) return qvkInteger;
    return qvkInt64;
  }
  // Same principle without a sign: two digits stay below 255, four below 65535 and nine below the
  // LongWord limit. A plus sign or thousand separator counts towards the width, which can only
  // choose a wider type.
  if (n <= 2) return qvkByte;
  if (n <= 4) return qvkWord;
  if (n <= 9) return qvkLongWord;
  return qvkUInt64;
}

TVarType ValueKindToVarType(std::uint8_t kind) {
  using namespace platform;
  // Indexed by the numeric value of TQXValueKind, so the entries must keep the order of the
  // enumeration from qvkNull to qvkWideTextB.
  static const TVarType kTypes[31] = {
      varNull,     varEmpty,    varDouble,   varLongWord, varByte,   varWord,    varLongWord, varInt64,
      varInt64,    varShortInt, varSmallint, varInteger,  varInt64,  varDouble,  varDouble,   varSingle,
      varDouble,   varDouble,   varNull,     varCurrency, varDate,   varDate,    varDate,     varDate,
      varBoolean,  varString,   varString,   varString,   varString, varOleStr,  varOleStr,
  };
  kind %= 128;
  return kind < 31 ? kTypes[kind] : static_cast<TVarType>(varNull);
}

TVariant StrToVariantByKind(const std::string& s, std::uint8_t kind) {
  using namespace platform;
  switch (kind) {
    case qvkNull: return TVariant::Null();
    case qvkEmpty:
    case qvkOther: return TVariant();
    case qvkNumber:
    case qvkFloat:
    case qvkFloatA:
    case qvkSingle:
    case qvkFloatB:
    case qvkFloatC: return TVariant::Double(static_cast<double>(ParseFloat(s)));
    case qvkUnsigned:
    case qvkLongWord: return UnsignedAs(ParseUInt64(s), varLongWord);
    case qvkByte: return UnsignedAs(ParseUInt64(s), varByte);
    case qvkWord: return UnsignedAs(ParseUInt64(s), varWord);
    // Ten digits and more need 64 bits: a LongWord would overflow above
    // 4 294 967 295.
    case qvkUInt64: return UnsignedAs(ParseUInt64(s), varInt64);
    case qvkSigned:
    case qvkInt64: return TVariant::Int64(ParseInt64(s));
    // Parsed at 64 bits first and narrowed afterwards, so a text such as -300 raises for a
    // ShortInt rather than losing its high bits.
    case qvkShortInt: return VarAsType(TVariant::Int64(ParseInt64(s)), varShortInt);
    case qvkSmallInt: return VarAsType(TVariant::Int64(ParseInt64(s)), varSmallint);
    case qvkInteger: return VarAsType(TVariant::Int64(ParseInt64(s)), varInteger);
    case qvkCurrency: return TVariant::Currency(ParseCurrency(s));
    case qvkDateTimeAny:
    case qvkDateTime: return TVariant::Date(ParseDateTime(s));
    case qvkDate: return TVariant::Date(ParseDate(s));
    case qvkTime: return TVariant::Date(ParseTime(s));
    case qvkBoolean: return TVariant::Boolean(ParseBoolean(s));
    default:
      // The text kinds, 25 to 30, lose their enclosing quotes. qvkGUID and higher numbers keep the
      // text exactly as given.
      if (kind <= qvkWideTextB) return TVariant::String(Unquoted(s));
      return TVariant::String(s);
  }
}

TVariant StrToVariantByType(const std::string& s, TVarType varType) {
  using namespace platform;
  switch (varType) {
    // A text with content is not dropped for an Empty or Null target; it comes back as a string
    // variant.
    case varEmpty: return s.empty() ? TVariant() : TVariant::String(s);
    case varNull: return s.empty() ? TVariant::Null() : TVariant::String(s);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varInt64: return VarAsType(TVariant::Int64(ParseInt64(s)), varType);
    case varSingle:
    case varDouble: return VarAsType(TVariant::Double(static_cast<double>(ParseFloat(s))), varType);
    case varCurrency: return TVariant::Currency(ParseCurrency(s));
    case varDate: return TVariant::Date(ParseDateTime(s));
    case varBoolean: return TVariant::Boolean(ParseBoolean(s));
    case varByte:
    case varWord:
    case varLongWord: return UnsignedAs(ParseUInt64(s), varType);
    // Unlike the text kinds of StrToVariantByKind, quotes are kept here.
    default: return TVariant::String(s);
  }
}

std::int64_t VariantToInt64(const TVariant& v) {
  if (v.IsEmptyOrNull()) return 0;
  return v.ToInt64();
}

std::int64_t GetVariantStreamSize(const TVariant& v) {
  using namespace platform;
  switch (v.VarType()) {
    case varEmpty:
    case varNull: return 2;
    case varSmallint:
    case varWord: return 4;
    case varInteger:
    case varSingle:
    case varLongWord: return 6;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64: return 10;
    case varBoolean:
    case varShortInt:
    case varByte: return 3;
    // Strings take four fixed bytes besides the two common to every listed type, then their
    // characters, two bytes each when wide: "abc" needs 12 bytes as varOleStr and 9 as varString.
    case varOleStr: return 2 + 4 + 2 * static_cast<std::int64_t>(v.RawWide().size());
    case varString:
    case varStrArg: return 2 + 4 + static_cast<std::int64_t>(v.RawString().size());
    default: return -1;
  }
}

TVariant BytesToTaggedVariant(const std::string& bytes) {
  const std::uint64_t n = bytes.size();
  // Leaves room for the 7 header bytes and one pad byte, so the whole image still has a 32-bit
  // size.
  if (n > std::numeric_limits<std::uint32_t>::max() - 8) throw platform::EIntOverflow();
  std::string image = "QUB";
  // The count excludes the pad, so a reader can tell the pad from data. Two bytes "AB" give 3 + 4
  // + 2 = 9 bytes, padded to 10, hence five units.
  for (int i = 0; i < 4; ++i) image += static_cast<char>(static_cast<std::uint32_t>(n) >> (8 * i));
  image += bytes;
  if (image.size() % 2) image += '\0';
  std::u16string w(image.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Low byte first: "QU" becomes 5551h. The casts to unsigned stop bytes from 80h up from being
    // sign-extended and overwriting the other half.
    w[i] = static_cast<char16_t>(static_cast<std::uint8_t>(image[2 * i]) |
                                 static_cast<std::uint8_t>(image[2 * i + 1]) << 8);
  }
  return TVariant::OleStr(std::move(w));
}

namespace {

// Added to the DOS time word on writing and removed on reading.
constexpr std::uint16_t kDosTimeAdjust = 0x17FF;

}  // namespace

void DateTimeToDosDateTime(TDateTime d, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  platform::TFileTime local;
  if (!platform::SystemTimeToFileTime(platform::DateTimeToSystemTime(d), local)) {
    // A date-time that has no file time continues as the zero file time, which lies before 1980
    // and so ends at the earliest DOS moment below.
    local = platform::TFileTime{};
  }
  platform::TFileTime utc = platform::LocalFileTimeToFileTime(local);
  if (!platform::FileTimeToDosDateTime(utc, dosDate, dosTime)) {
    // Outside the DOS range: the nearest moment it can name.
    platform::TSystemTime st;
    const bool early = !platform::FileTimeToSystemTime(utc, st) || st.wYear < 1980;
    // The date word holds year - 1980, month and day from the high bits down; the time word holds
    // hour, minute and seconds halved. The limits are therefore 1 January 1980 00:00:00 and 31
    // December 2107 (1980 + 127) 23:59:58 (29 * 2).
    dosDate = early ? static_cast<std::uint16_t>(1 << 5 | 1) : static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31);
    dosTime = early ? 0 : static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29);
  }
  // The largest valid time word, 23:59:58 or BF7Dh, becomes D77Ch, so every valid time can be
  // adjusted within 16 bits.
  if (dosTime <= 0xFFFF - kDosTimeAdjust) dosTime = static_cast<std::uint16_t>(dosTime + kDosTimeAdjust);
}

TDateTime DosDateTimeToDateTime(std::uint16_t dosDate, std::uint16_t dosTime) {
  // Undoes the adjustment before decoding: 17FFh becomes 0, midnight. Smaller words are taken as
  // they stand.
  if (dosTime >= kDosTimeAdjust) dosTime = static_cast<std::uint16_t>(dosTime - kDosTimeAdjust);
  platform::TFileTime utc;
  platform::TSystemTime st;
  if (!platform::DosDateTimeToFileTime(dosDate, dosTime, utc) ||
      !platform::FileTimeToSystemTime(platform::FileTimeToLocalFileTime(utc), st)) {
    throw platform::EConvertError("Invalid DOS date and time: " + std::to_string(dosDate) + ", " +
                                  std::to_string(dosTime));
  }
  return platform::SystemTimeToDateTime(st);
}

platform::TFileTime DateTimeToUTCFileTime(TDateTime d) {
  platform::TFileTime local;
  if (!platform::SystemTimeToFileTime(platform::DateTimeToSystemTime(d), local)) return platform::TFileTime{};
  return platform::LocalFileTimeToFileTime(local);
}

// Adds digits from the last one backwards with a growing power of ten: "ab123" gives 3 + 20 + 100
// and stops at "b". A window ending in a non-digit gives 0.
std::uint32_t DigitsToInt(const char* p, std::int32_t count) {
  if (!p) return 0;
  if (count == 0) count = static_cast<std::int32_t>(std::strlen(p));
  if (count <= 0) return 0;
  std::uint64_t sum = 0, power = 1;
  bool first = true;
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const char c = p[i];
    if (c < '0' || c > '9') break;
    if (!first) {
      power *= 10;
      // Keeps the power at 10^9 or less when it is used, so the product and sum cannot wrap in 64
      // bits before the check below.
      if (power > std::numeric_limits<std::uint32_t>::max()) throw platform::EIntOverflow();
    }
    first = false;
    sum += static_cast<std::uint64_t>(c - '0') * power;
    if (sum > std::numeric_limits<std::uint32_t>::max()) throw platform::EIntOverflow();
  }
  return static_cast<std::uint32_t>(sum);
}

TDateTime DigitsToDateTime(const char* p, std::int32_t count) {
  if (!p) return 0;
  if (count == 0) count = static_cast<std::int32_t>(std::strlen(p));
  // Digits beyond a group's width are skipped, not passed to the next group, so groups need a
  // non-digit between them.
  static const int kWidths[7] = {4, 2, 2, 2, 2, 2, 3};
  int parts[7] = {0, 1, 1, 0, 0, 0, 0};
  int found = 0;
  std::int32_t i = 0;
  while (i < count && found < 7) {
    while (i < count && (p[i] < '0' || p[i] > '9')) ++i;
    std::int32_t start = i;
    while (i < count && p[i] >= '0' && p[i] <= '9' && i - start < kWidths[found]) ++i;
    if (i == start) break;
    // The group holds at least one digit here, so the count is never 0, which DigitsToInt would
    // take as "up to the terminator".
    std::uint32_t v = DigitsToInt(p + start, i - start);
    // Fractions of a second given with fewer than 3 digits are tenths or
    // hundredths.
    if (found == 6) {
      // Scaled by the digits read, not by the value: ".5" becomes 500, ".25" 250 and ".05" 50
      // milliseconds.
      for (std::int32_t w = i - start; w < 3; ++w) v *= 10;
    }
    parts[found++] = static_cast<int>(v);
    // Skip surplus digits of an over-long group (more fraction digits).
    while (i < count && p[i] >= '0' && p[i] <= '9') ++i;
  }
  // A text too short to hold a whole date (a year alone, a year and a
  // month) names no moment.
  if (found < 3) return 0;
  return platform::EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
}

}  // namespace qx
