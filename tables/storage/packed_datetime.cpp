/*
 * Converts between TDateTime doubles and the bit-packed date and time forms of field values.
 * Encoding splits the double into TPackedParts, checks ranges and then shifts the parts together;
 * decoding masks them out again and builds the double from a date part and a time part. The
 * Presence bit runs through it all, keeping a midnight that was given apart from no time at all.
 * Encoding raises an error on parts out of range, whereas decoding turns impossible parts into 0
 * or the marked midnight. Comparisons and steps also go through the parts. The last section turns
 * field values into variants and texts and back.
 */
#include "tables/storage/packed_datetime.h"

#include <cmath>
#include <cstring>

#include "foundation/object.h"
#include "foundation/value_conversions.h"
#include "platform/number_text.h"

namespace qx {

using namespace platform;

namespace {

// The 64-bit type matters: day 2958465 (31 December 9999) times this is about 2.6e14, far beyond
// 32 bits.
constexpr std::int64_t kMsPerDay = 86400000;

// The part name and the value are joined to fill the %s, so year 0 reads "- year: 0".
[[noreturn]] void RangeError(const char* method, const char* part, int value) {
  RaiseQXError(method, nullptr, "", "", "Value violates subrange bounds %s",
               {std::string(part) + std::to_string(value)});
}

// The date and time parts of a double, rounded to the millisecond as the
// run time decodes them.
TPackedParts SplitValue(TDateTime value) {
  // Presence is not set here. Each encoder that stores a time sets it afterwards, because the test
  // differs between pure times and dates with a time.
  TDateParts p = DecodeDateTime(value);
  TPackedParts parts;
  parts.Year = p.Year;
  parts.Month = p.Month;
  parts.Day = p.Day;
  parts.Hour = p.Hour;
  parts.Minute = p.Minute;
  parts.Second = p.Second;
  parts.MilliSecond = p.MilliSecond;
  return parts;
}

bool HasTimeParts(const TPackedParts& p) { return p.Hour || p.Minute || p.Second || p.MilliSecond; }

// trunc cuts toward zero, so this holds for negative values too: -1.25 leaves -0.25 and counts as
// having a time.
bool HasFraction(TDateTime value) { return value - std::trunc(value) != 0; }

// The month is tested before DaysInMonth is called, so that function gets only months 1 to 12.
bool ValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

// The parts come from masked bit fields and cannot be negative, but they can be too large: six
// bits hold a minute of 63 and ten bits a millisecond of 1023.
bool ValidTime(int h, int m, int s, int ms) { return h >= 0 && h < 24 && m < 60 && s < 60 && ms < 1000; }

// Date part of a decoded value: 0 for "no date" (all parts 0) and for an
// impossible date.
TDateTime DatePart(int y, int m, int d) {
  // The 0 returned here is also the value of 30 December 1899, so a caller cannot tell that day
  // from no date by the result.
  if (y == 0 && m == 0 && d == 0) return 0;
  TDateTime out;
  // CheckDate lets 31 February through on encoding, as it knows no month lengths; such a date is
  // caught here and gives 0.
  if (!ValidDate(y, m, d) || !TryEncodeDate(y, m, d, out)) return 0;
  return out;
}

// Time part of a decoded value: 0 without presence, the marked midnight for
// an all-zero or impossible time.
TDateTime TimePart(const TPackedParts& p) {
  // Presence decides first: without it the time parts are ignored, even if they are not zero.
  if (!p.Presence) return 0;
  TDateTime out;
  if (!HasTimeParts(p) || !ValidTime(p.Hour, p.Minute, p.Second, p.MilliSecond) ||
      !TryEncodeTime(p.Hour, p.Minute, p.Second, p.MilliSecond, out) || out == 0)
    return kMarkedMidnight;
  return out;
}

// A date before 30 December 1899 is negative and its time counts forward
// from that day's midnight as the absolute fraction: compose accordingly.
TDateTime Compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// Bit 0 is Presence, bits 1 to 6 the second, 7 to 12 the minute and 13 to 17 the hour, 18 bits in
// all. A present 13:45:30 gives 106496 + 5760 + 60 + 1 = 112317. The parts are not masked, so they
// must be in range beforehand or they spill into their neighbours.
std::uint32_t PackSmallTime(const TPackedParts& p) {
  return static_cast<std::uint32_t>(p.Hour) << 13 | static_cast<std::uint32_t>(p.Minute) << 7 |
         static_cast<std::uint32_t>(p.Second) << 1 | (p.Presence ? 1u : 0u);
}

// The same order as PackSmallTime with ten bits of milliseconds put in above Presence, which moves
// the second to bit 11, the minute to 17 and the hour to 23. It fills 28 bits, leaving the top
// four free for PackDateTime.
std::uint32_t PackTime(const TPackedParts& p) {
  return static_cast<std::uint32_t>(p.Hour) << 23 | static_cast<std::uint32_t>(p.Minute) << 17 |
         static_cast<std::uint32_t>(p.Second) << 11 | static_cast<std::uint32_t>(p.MilliSecond) << 1 |
         (p.Presence ? 1u : 0u);
}

// The day takes bits 0 to 4, the month 5 to 8 and the year the rest. 15 March 2024 gives 1036288 +
// 96 + 15 = 1036399.
std::uint32_t PackDate(const TPackedParts& p) {
  return static_cast<std::uint32_t>(p.Year) << 9 | static_cast<std::uint32_t>(p.Month) << 5 |
         static_cast<std::uint32_t>(p.Day);
}

// The five bits of the day are split over the two words: the low four go on top of the time in D,
// the fifth into bit 0 of T. Day 17 (binary 10001) puts 1 in the top of D and 1 in T; with March
// 2024, T is 1 + 6 + 64768 = 64775.
TPackedDateTime PackDateTime(const TPackedParts& p) {
  TPackedDateTime v;
  v.D = (PackTime(p) & 0x0FFFFFFFu) | (static_cast<std::uint32_t>(p.Day) & 15u) << 28;
  v.T = ((static_cast<std::uint32_t>(p.Day) >> 4) & 1u) | static_cast<std::uint32_t>(p.Month) << 1 |
        static_cast<std::uint32_t>(p.Year) << 5;
  // Only three bytes of T are stored, so it is held to 24 bits here and survives
  // StorePackedDateTime unchanged.
  v.T &= 0xFFFFFFu;
  return v;
}

// The 18 bits of PackSmallTime come first, then the day at bit 18 and the month at bit 23. Five
// bits are left for the year, and the rest of it goes to W: 2024 is stored as 8 in D and 63 in W,
// since 63 * 32 + 8 = 2024.
TPackedSmallDateTime PackSmallDateTime(const TPackedParts& p) {
  TPackedSmallDateTime v;
  v.D = PackSmallTime(p) | static_cast<std::uint32_t>(p.Day) << 18 | static_cast<std::uint32_t>(p.Month) << 23 |
        (static_cast<std::uint32_t>(p.Year) & 31u) << 27;
  v.W = static_cast<std::uint16_t>(p.Year >> 5);
  return v;
}

// The parts are compared from the year down to the millisecond, and the first difference decides.
// Presence comes last, so on the same date a value without a time sorts just before one with a
// present midnight.
std::int16_t CompareParts(const TPackedParts& a, const TPackedParts& b) {
  const unsigned av[] = {static_cast<unsigned>(a.Year),   static_cast<unsigned>(a.Month),
                         static_cast<unsigned>(a.Day),    static_cast<unsigned>(a.Hour),
                         static_cast<unsigned>(a.Minute), static_cast<unsigned>(a.Second),
                         static_cast<unsigned>(a.MilliSecond), a.Presence ? 1u : 0u};
  const unsigned bv[] = {static_cast<unsigned>(b.Year),   static_cast<unsigned>(b.Month),
                         static_cast<unsigned>(b.Day),    static_cast<unsigned>(b.Hour),
                         static_cast<unsigned>(b.Minute), static_cast<unsigned>(b.Second),
                         static_cast<unsigned>(b.MilliSecond), b.Presence ? 1u : 0u};
  for (int i = 0; i < 8; ++i)
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

// Steps in whole milliseconds on a linear time line (days since the
// epoch times a day plus the time of day), so that dates before 1899 and
// midnight crossings need no special rules.
struct Linear {
  std::int64_t ms;  // days * kMsPerDay + ms of the day
};

// Without withDate the result is just the time of day. A date that DatePart turns into 0 counts as
// day 0 of the line.
Linear ToLinear(const TPackedParts& p, bool withDate) {
  std::int64_t days = 0;
  if (withDate) {
    TDateTime d = DatePart(p.Year, p.Month, p.Day);
    // DatePart returns whole days, so the cast loses nothing. The time of day is then added even
    // when the days are negative, which is why Compose's sign rule has no place here.
    days = static_cast<std::int64_t>(d);
  }
  std::int64_t tod = ((static_cast<std::int64_t>(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MilliSecond;
  return {days * kMsPerDay + tod};
}

TPackedParts FromLinear(Linear l, bool withDate, bool presence) {
  // Rounds down, not toward zero, so that the time of day is never negative. For -1 ms the days
  // are -1 and the rest is 86399999, which is 23:59:59.999 of the day before; plain division would
  // give day 0 and a rest of -1.
  std::int64_t days = l.ms >= 0 ? l.ms / kMsPerDay : -((-l.ms + kMsPerDay - 1) / kMsPerDay);
  std::int64_t tod = l.ms - days * kMsPerDay;
  TPackedParts p;
  if (withDate) {
    TDateParts d = DecodeDateTime(static_cast<double>(days));
    p.Year = d.Year;
    p.Month = d.Month;
    p.Day = d.Day;
  }
  p.MilliSecond = static_cast<int>(tod % 1000);
  p.Second = static_cast<int>(tod / 1000 % 60);
  p.Minute = static_cast<int>(tod / 60000 % 60);
  p.Hour = static_cast<int>(tod / 3600000);
  // The caller can force Presence for a midnight result; any other time sets it by itself.
  p.Presence = presence || HasTimeParts(p);
  return p;
}

void CheckTimeParts(const TPackedParts& p, bool withMs) {
  CheckTime(p.Hour, p.Minute, p.Second, withMs ? p.MilliSecond : 0);
}

}  // namespace

// --- Byte images ---------------------------------------------------------------

void StorePackedSmallTime(std::uint32_t value, std::uint8_t* out) {
  // Three bytes, low byte first, are enough for the 18 bits that PackSmallTime fills.
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
}

std::uint32_t LoadPackedSmallTime(const std::uint8_t* in) {
  return in[0] | static_cast<std::uint32_t>(in[1]) << 8 | static_cast<std::uint32_t>(in[2]) << 16;
}

void StorePackedDateTime(const TPackedDateTime& value, std::uint8_t* out) {
  // The image is seven bytes long. D is copied in the machine's own byte order, and memcpy is used
  // because a field inside a record need not be aligned; T follows low byte first, without its top
  // byte.
  std::memcpy(out, &value.D, 4);
  out[4] = static_cast<std::uint8_t>(value.T);
  out[5] = static_cast<std::uint8_t>(value.T >> 8);
  out[6] = static_cast<std::uint8_t>(value.T >> 16);
}

TPackedDateTime LoadPackedDateTime(const std::uint8_t* in) {
  TPackedDateTime v;
  std::memcpy(&v.D, in, 4);
  v.T = in[4] | static_cast<std::uint32_t>(in[5]) << 8 | static_cast<std::uint32_t>(in[6]) << 16;
  return v;
}

void StorePackedSmallDateTime(const TPackedSmallDateTime& value, std::uint8_t* out) {
  // Six bytes: D, then W with the upper bits of the year. LoadPackedSmallDateTime must read them
  // at the same offsets.
  std::memcpy(out, &value.D, 4);
  std::memcpy(out + 4, &value.W, 2);
}

TPackedSmallDateTime LoadPackedSmallDateTime(const std::uint8_t* in) {
  TPackedSmallDateTime v;
  std::memcpy(&v.D, in, 4);
  std::memcpy(&v.W, in + 4, 2);
  return v;
}

// --- Range checks ------------------------------------------------------------------

void CheckDate(int year, int month, int day) {
  if (year < 1 || year > 9999) RangeError("CheckDate", "- year: ", year);
  if (month < 1 || month > 12) RangeError("CheckDate", "- month: ", month);
  // The length of the month is not looked at here; DatePart does that when the value is decoded.
  if (day < 1 || day > 31) RangeError("CheckDate", "- day: ", day);
}

void CheckTime(int hours, int minutes, int seconds, int milliseconds) {
  if (hours < 0 || hours > 24) RangeError("CheckTime", "- hours: ", hours);
  if (minutes < 0 || minutes > 59) RangeError("CheckTime", "- minutes: ", minutes);
  if (seconds < 0 || seconds > 59) RangeError("CheckTime", "- seconds: ", seconds);
  if (milliseconds < 0 || milliseconds > 999) RangeError("CheckTime", "- milliseconds: ", milliseconds);
}

// --- qftDate ---------------------------------------------------------------------------

std::uint32_t EncodePackedDate(TDateTime value) {
  // The time of day in value is dropped, since PackDate takes only the date parts.
  TPackedParts p = SplitValue(value);
  CheckDate(p.Year, p.Month, p.Day);
  return PackDate(p);
}

void DecodePackedDate(std::uint32_t packed, int& year, int& month, int& day) {
  year = static_cast<int>((packed >> 9) & 0xFFFF);  // a year above 65535 wraps
  month = static_cast<int>((packed >> 5) & 15);
  day = static_cast<int>(packed & 31);
}

TDateTime PackedDateToDateTime(std::uint32_t packed) {
  int y, m, d;
  DecodePackedDate(packed, y, m, d);
  return packed == 0 ? 0 : DatePart(y, m, d);
}

// --- qftSmallTime -------------------------------------------------------------------------

std::uint32_t EncodePackedSmallTime(TDateTime value) {
  TPackedParts p = SplitValue(value);
  CheckTimeParts(p, true);
  // Milliseconds are cut off, not rounded, as this form has no room for them: 12:00:00.900 is
  // stored as 12:00:00.
  p.MilliSecond = 0;
  // Any value other than 0 counts as a present time, even if its stored parts are all zero. 0.5
  // seconds after midnight thus becomes a present 00:00:00, while exactly 0 packs to 0, no time.
  p.Presence = HasTimeParts(p) || value != 0;
  return PackSmallTime(p);
}

TPackedParts DecodePackedSmallTime(std::uint32_t packed) {
  TPackedParts p;
  p.Presence = packed & 1;
  p.Second = static_cast<int>((packed >> 1) & 63);
  p.Minute = static_cast<int>((packed >> 7) & 63);
  p.Hour = static_cast<int>((packed >> 13) & 31);
  return p;
}

TDateTime PackedSmallTimeToDateTime(std::uint32_t packed) { return TimePart(DecodePackedSmallTime(packed)); }

// --- qftTime ----------------------------------------------------------------------------------

std::uint32_t EncodePackedTime(TDateTime value) {
  TPackedParts p = SplitValue(value);
  CheckTimeParts(p, true);
  // The test for zero lets a tiny value stand for midnight: 1e-10 of a day is under 0.01 ms, so
  // its parts are zero, yet it is marked present.
  p.Presence = HasTimeParts(p) || value != 0;
  return PackTime(p);
}

TPackedParts DecodePackedTime(std::uint32_t packed) {
  TPackedParts p;
  p.Presence = packed & 1;
  p.MilliSecond = static_cast<int>((packed >> 1) & 1023);
  p.Second = static_cast<int>((packed >> 11) & 63);
  p.Minute = static_cast<int>((packed >> 17) & 63);
  p.Hour = static_cast<int>((packed >> 23) & 31);
  return p;
}

TDateTime PackedTimeToDateTime(std::uint32_t packed) { return TimePart(DecodePackedTime(packed)); }

// --- qftDateTime ---------------------------------------------------------------------------------

TPackedDateTime EncodePackedDateTime(TDateTime value) {
  TPackedParts p = SplitValue(value);
  CheckDate(p.Year, p.Month, p.Day);
  CheckTimeParts(p, true);
  // HasFraction is used here in place of a test against 0, because the date alone makes the value
  // nonzero: 45000.0 has no time, though EncodePackedTime would mark it as a present midnight.
  p.Presence = HasTimeParts(p) || HasFraction(value);
  return PackDateTime(p);
}

TPackedParts DecodePackedDateTime(const TPackedDateTime& packed) {
  TPackedParts p = DecodePackedTime(packed.D & 0x0FFFFFFFu);
  // Joins the two pieces of the day again: 1 from D and 1 from T give 1 + 16 = 17.
  p.Day = static_cast<int>((packed.D >> 28) | (packed.T & 1) << 4);
  p.Month = static_cast<int>((packed.T >> 1) & 15);
  p.Year = static_cast<int>((packed.T >> 5) & 0x7FFFF);
  return p;
}

TDateTime PackedDateTimeToDateTime(const TPackedDateTime& packed) {
  TPackedParts p = DecodePackedDateTime(packed);
  // For 29 December 1899 at 06:00 the date is -1 and the time 0.25, and Compose gives -1.25.
  return Compose(DatePart(p.Year, p.Month, p.Day), TimePart(p));
}

// --- qftSmallDateTime ------------------------------------------------------------------------------

TPackedSmallDateTime EncodePackedSmallDateTime(TDateTime value) {
  TPackedParts p = SplitValue(value);
  CheckDate(p.Year, p.Month, p.Day);
  CheckTime(p.Hour, p.Minute, p.Second, 0);
  p.MilliSecond = 0;
  // The fraction is taken from the original value, so a time below one second still leaves a
  // present midnight after the milliseconds are cleared.
  p.Presence = HasTimeParts(p) || HasFraction(value);
  return PackSmallDateTime(p);
}

TPackedParts DecodePackedSmallDateTime(const TPackedSmallDateTime& packed) {
  TPackedParts p = DecodePackedSmallTime(packed.D & 0x3FFFFu);
  p.Day = static_cast<int>((packed.D >> 18) & 31);
  p.Month = static_cast<int>((packed.D >> 23) & 15);
  // The reverse of PackSmallDateTime: 8 from D and 63 * 32 from W give 2024.
  p.Year = static_cast<int>(packed.D >> 27 | static_cast<std::uint32_t>(packed.W) << 5);
  return p;
}

TDateTime PackedSmallDateTimeToDateTime(const TPackedSmallDateTime& packed) {
  TPackedParts p = DecodePackedSmallDateTime(packed);
  return Compose(DatePart(p.Year, p.Month, p.Day), TimePart(p));
}

// --- Comparisons ------------------------------------------------------------------------------------------

std::int16_t ComparePackedDates(std::uint32_t a, std::uint32_t b) {
  // Only the date parts are filled in; the others stay as they were created on both sides, so the
  // date alone decides.
  TPackedParts pa, pb;
  DecodePackedDate(a, pa.Year, pa.Month, pa.Day);
  DecodePackedDate(b, pb.Year, pb.Month, pb.Day);
  return CompareParts(pa, pb);
}

std::int16_t ComparePackedSmallTimes(std::uint32_t a, std::uint32_t b) {
  return CompareParts(DecodePackedSmallTime(a), DecodePackedSmallTime(b));
}

std::int16_t ComparePackedTimes(std::uint32_t a, std::uint32_t b) {
  return CompareParts(DecodePackedTime(a), DecodePackedTime(b));
}

std::int16_t ComparePackedDateTimes(const TPackedDateTime& a, const TPackedDateTime& b) {
  return CompareParts(DecodePackedDateTime(a), DecodePackedDateTime(b));
}

std::int16_t ComparePackedSmallDateTimes(const TPackedSmallDateTime& a, const TPackedSmallDateTime& b) {
  return CompareParts(DecodePackedSmallDateTime(a), DecodePackedSmallDateTime(b));
}

// --- Steps --------------------------------------------------------------------------------------------------

namespace {

void StepDate(std::uint32_t& packed, int days) {
  // A packed 0 counts as day 0, so one step up from no date gives 31 December 1899. packed is
  // assigned only after encoding succeeds, so a range error leaves it as it was.
  TDateTime value = PackedDateToDateTime(packed) + days;
  packed = EncodePackedDate(value);
}

// A time of day moves around the clock: 23:59 + 1 minute is a present
// midnight, 00:00 - 1 minute is 23:59.
TPackedParts StepTimeOfDay(TPackedParts p, std::int64_t stepMs) {
  Linear l = ToLinear(p, false);
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again. 00:00 less a minute is -60000, which becomes 86340000, or 23:59; 23:59 plus a
  // minute is 86400000, which becomes 0.
  l.ms = ((l.ms + stepMs) % kMsPerDay + kMsPerDay) % kMsPerDay;
  // Presence is forced, so stepping a value without a time starts from midnight and yields a
  // present time.
  return FromLinear(l, false, true);
}

// A date with a time moves on the time line; the result carries a time
// when its time parts are not all zero, as encoding the stepped double
// would.
TPackedParts StepDateTime(TPackedParts p, std::int64_t stepMs) {
  Linear l = ToLinear(p, true);
  l.ms += stepMs;
  TPackedParts r = FromLinear(l, true, false);
  // A step can leave the years 1 to 9999; this check raises before the caller packs the result, so
  // the caller's value stays unchanged.
  CheckDate(r.Year, r.Month, r.Day);
  return r;
}

}  // namespace

void IncPackedDate(std::uint32_t& packed) { StepDate(packed, 1); }
void DecPackedDate(std::uint32_t& packed) { StepDate(packed, -1); }

void IncPackedSmallTime(std::uint32_t& packed) {
  // The unit is a minute for both small forms and a second for the full ones; a small time keeps
  // its seconds while its minutes move.
  packed = PackSmallTime(StepTimeOfDay(DecodePackedSmallTime(packed), 60000));
}
void DecPackedSmallTime(std::uint32_t& packed) {
  packed = PackSmallTime(StepTimeOfDay(DecodePackedSmallTime(packed), -60000));
}
void IncPackedTime(std::uint32_t& packed) { packed = PackTime(StepTimeOfDay(DecodePackedTime(packed), 1000)); }
void DecPackedTime(std::uint32_t& packed) { packed = PackTime(StepTimeOfDay(DecodePackedTime(packed), -1000)); }

void IncPackedDateTime(TPackedDateTime& packed) {
  packed = PackDateTime(StepDateTime(DecodePackedDateTime(packed), 1000));
}
void DecPackedDateTime(TPackedDateTime& packed) {
  packed = PackDateTime(StepDateTime(DecodePackedDateTime(packed), -1000));
}
void IncPackedSmallDateTime(TPackedSmallDateTime& packed) {
  packed = PackSmallDateTime(StepDateTime(DecodePackedSmallDateTime(packed), 60000));
}
void DecPackedSmallDateTime(TPackedSmallDateTime& packed) {
  packed = PackSmallDateTime(StepDateTime(DecodePackedSmallDateTime(packed), -60000));
}

// --- GUID steps ----------------------------------------------------------------------------------------------

void IncGUIDValue(std::uint8_t* value) {
  for (int i = 15; i >= 1; --i) {
    if (value[i] < 0xFF) {
      ++value[i];
      return;
    }
  }
}

void DecGUIDValue(std::uint8_t* value) {
  for (int i = 15; i >= 1; --i) {
    if (value[i] > 0) {
      --value[i];
      return;
    }
  }
}

// --- Field values as variants and texts ----------------------------------------------------------------------

TDateTime StrToTimeMarked(std::string_view text) {
  TDateTime t = StrToTime(text);
  if (HasFraction(t)) return t;
  // The text gave no fraction of a day, so it was either midnight or no time. A separator in it,
  // as in "0:00", shows that a time was written, and the marked midnight keeps that through
  // encoding. The separator is the one in the current format settings.
  if (text.find(FormatSettings().TimeSeparator) != std::string_view::npos) return kMarkedMidnight;
  return t;
}

namespace {

// Variant type of a field type's values; varEmpty for the types whose
// values pass unchanged.
TVarType FieldVarType(TQXFieldType type) {
  switch (type) {
    case qftByte: return varByte;
    case qftWord: return varWord;
    case qftLongWord: return varLongWord;
    case qftShortInt: case qftAutoInc8: return varShortInt;
    case qftSmallInt: case qftAutoInc16: return varSmallint;
    case qftLongInt: case qftAutoInc32: return varInteger;
    case qftInt64: case qftAutoInc64: case qftUInt64: return varInt64;
    case qftDate: case qftTime: case qftSmallTime: case qftDateTime: case qftSmallDateTime: return varDate;
    case qftSingle: return varSingle;
    case qftReal48: case qftDouble: case qftExtended: case qftComp: return varDouble;
    case qftCurrency: return varCurrency;
    case qftBoolean: return varBoolean;
    case qftLongString: case qftLongMemo: case qftFmtText: return varString;
    case qftWideString: case qftWideMemo: return varOleStr;
    default: return varEmpty;
  }
}

// Fixed texts that stand in for the contents of these types; nullptr tells FieldValueToText to
// format the value itself.
const char* BlobTag(TQXFieldType type, bool lower) {
  switch (type) {
    case qftBytes: return lower ? "[bytes]" : "[BYTES]";
    case qftLongMemo: return lower ? "[longmemo]" : "[LONGMEMO]";
    case qftVarBytes: return lower ? "[varbytes]" : "[VARBYTES]";
    case qftBitmap: return lower ? "[bitmap]" : "[BITMAP]";
    case qftFmtText: return lower ? "[fmttext]" : "[FMTTEXT]";
    case qftWideMemo: return lower ? "[widememo]" : "[WIDEMEMO]";
    default: return nullptr;
  }
}

}  // namespace

TVariant VarAsFieldType(const TVariant& value, TQXFieldType type) {
  TVarType target = FieldVarType(type);
  // Types without a variant type of their own pass unchanged, and a value already of the target
  // type is returned without a conversion.
  if (target == varEmpty || value.VarType() == target) return value;
  return VarAsType(value, target);
}

std::string FieldValueToText(const TVariant& value, TQXFieldType type, bool lowerCaseTags, std::int16_t decimals) {
  // The tag is chosen by type before the value is looked at, so even a null value of such a type
  // shows its tag.
  if (const char* tag = BlobTag(type, lowerCaseTags)) return tag;
  // With lowerCaseTags set, only the tagged types give a text; the others come out empty whatever
  // their value.
  if (lowerCaseTags || value.IsEmptyOrNull()) return {};
  switch (type) {
    case qftByte: case qftWord: case qftLongWord: case qftShortInt: case qftSmallInt: case qftLongInt:
    case qftAutoInc8: case qftAutoInc16: case qftAutoInc32:
    case qftInt64: case qftAutoInc64:
      return Int64ToText(value.ToInt64());
    case qftUInt64:
      // A UInt64 travels in an Int64 variant; its bits are the unsigned value.
      return UInt64ToText(static_cast<std::uint64_t>(value.ToInt64()));
    case qftDate: return DateToText(value.ToDate());
    case qftTime: return TimeToStrMs(value.ToDate());
    case qftSmallTime: return TimeToText(value.ToDate());
    case qftDateTime: return DateTimeToStrMs(value.ToDate());
    case qftSmallDateTime: return DateTimeToText(value.ToDate());
    case qftSingle: case qftReal48: case qftDouble: case qftExtended: case qftComp:
      return FloatToStrGeneral(value.ToDouble(), 15);
    case qftCurrency: {
      // Negative decimals mean that the number of digits comes from the format settings.
      int digits = decimals < 0 ? FormatSettings().CurrencyDecimals : decimals;
      // The currency value is a scaled whole number; it is divided down, rounded to the digits to
      // be shown and turned back into a currency before formatting.
      TExtended amount = static_cast<TExtended>(value.ToCurrency()) / kCurrencyScale;
      TExtended rounded = RoundToDigits(static_cast<std::int16_t>(digits), amount);
      return CurrToStrCurrency(FloatToCurr(rounded), digits);
    }
    case qftBoolean: return value.ToBoolean() ? TrueText() : FalseText();
    default: return value.ToString();
  }
}

TVariant TextToFieldValue(TQXFieldType type, const std::string& text) {
  // An empty text means null for every type, strings included, so an empty string does not come
  // back as one.
  if (text.empty()) return TVariant::Null();
  switch (type) {
    case qftByte: case qftWord: case qftLongWord: case qftShortInt: case qftSmallInt: case qftLongInt:
    case qftAutoInc8: case qftAutoInc16: case qftAutoInc32:
      return TVariant::Integer(StrToInt(text));
    case qftInt64: case qftAutoInc64: case qftUInt64:
      return TVariant::Int64(StrToInt64(text));
    case qftDate: return TVariant::Date(StrToDate(text));
    // Both time types return a double, not a date variant, unlike the varDate that FieldVarType
    // names for them.
    case qftTime: return TVariant::Double(StrToTimeMs(text));
    case qftSmallTime: return TVariant::Double(StrToTimeMarked(text));
    case qftDateTime: return TVariant::Date(StrToDateTimeMs(text));
    case qftSingle: case qftReal48: case qftDouble: case qftExtended: case qftComp:
      return TVariant::Double(static_cast<double>(StrToFloat(text)));
    case qftCurrency: return TVariant::Currency(StrToCurr(text));
    case qftBoolean: return TVariant::Boolean(StrToBool(text));
    case qftSmallDateTime: return TVariant::Date(StrToDateTime(text));
    default: return TVariant::String(text);
  }
}

}  // namespace qx
