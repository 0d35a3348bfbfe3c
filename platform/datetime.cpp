/*
 * Converts between calendar fields, a floating-point day count, FILETIME ticks, DOS stamps and
 * Unix seconds, and turns dates into text and back. The day count and FILETIME meet in a day
 * number counted from 1 January 0001, so the calendar arithmetic sits in one pair of helpers.
 * Local time goes through one offset lookup, which shares a mutex-guarded record of the zone and
 * writes the process's TZ variable. Formatting decodes a value once and walks a picture string;
 * reading moves a scanner over the text and backs up when a piece does not fit. The Try functions
 * report bad input by returning false, while their plain counterparts raise EConvertError.
 */
#include "platform/datetime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/codepage.h"
#include "platform/conversion_error.h"

namespace qx::platform {

namespace {

// FILETIME counts in units of 100 nanoseconds, hence ten million to the second.
constexpr std::int64_t kTicksPerSecond = 10000000;
// FILETIME of 1970-01-01 00:00 UTC.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

// Days of the year that precede each month, common years first and leap years second. Column 0 is
// padding so that the month 1 to 12 indexes directly.
const int kDaysBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Days since 1 January 0001 (day 1) of a valid date.
std::int64_t DayNumber(int year, int month, int day) {
  // Only complete years before this one add their 365 days and leap days; the current year's leap
  // day comes from the table row. For 1 January 1601 that is 584000 + 400 - 16 + 4 + 0 + 1 =
  // 584389.
  std::int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year) ? 1 : 0][month] + day;
}

// Inverse of DayNumber for day numbers >= 1.
void CivilFromDayNumber(std::int64_t n, int& year, int& month, int& day) {
  // Shift to days since 0000-03-01 for the civil-from-days algorithm.
  std::int64_t z = n + 305;  // 0000-03-01 lies 306 days before day 1 (0001-01-01)
  // An era is 400 years, or 146097 days, after which the Gregorian pattern repeats. The adjustment
  // for negative z makes the division round down.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // Day within the era, 0 to 146096.
  std::int64_t doe = z - era * 146097;
  // Year within the era, 0 to 399. The corrections take out the leap days so that dividing by 365
  // does not run ahead near the end of a year.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // This year starts on 1 March, which puts the leap day last, where it cannot shift the months
  // before it.
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Five months from March on hold 31+30+31+30+31 = 153 days, so
  // this linear formula reproduces the month lengths without a table.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one added. Day number
  // 1 gives z = 306, doy = 306, mp = 10, d = 1 and m = 1, and year 0 becomes 1.
  year = static_cast<int>(y + (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// FILETIME epoch (1601-01-01) as a day number.
constexpr std::int64_t kFileTimeEpochDay = 584389;  // DayNumber(1601, 1, 1)
constexpr std::uint64_t kTicksPerMs = 10000;
constexpr std::uint64_t kTicksPerDay = static_cast<std::uint64_t>(kMSecsPerDay) * kTicksPerMs;

[[noreturn]] void RaiseConvert(const std::string& msg) { throw EConvertError(msg); }

}  // namespace

// 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Returns 0 for a month outside 1 to 12, so no day can be valid in it and the table is never read
// out of range.
int DaysInMonth(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The month is tested before the day, and out is left untouched on failure.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DayNumber(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // The result is a fraction of a day in [0, 1): 18:00 is 64800000 ms, which gives 0.75.
  out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

// Day -1 at 06:00 becomes -1.25, not -0.75; DecodeDateTime relies on the same convention. Both
// parts are built in locals, so out changes only on success.
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  // Before the epoch the fraction still counts forward from midnight, so it
  // is subtracted from the (negative) day number.
  out = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) RaiseConvert("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) RaiseConvert("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime r;
  // The date is checked alone first so that the message can tell a bad date from a bad time; if
  // the second call fails, the time is at fault.
  if (!TryEncodeDate(year, month, day, r)) RaiseConvert("Invalid argument to date encode");
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, r)) RaiseConvert("Invalid argument to time encode");
  return r;
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts p;
  // This must come before the cast to an integer below, which is undefined for NaN or for numbers
  // too large for the type.
  if (!std::isfinite(value) || std::fabs(value) > 2958466.0 + 693594.0) {
    RaiseConvert("Invalid argument to date decode");
  }
  double whole = std::trunc(value);
  // Rounding to the nearest millisecond hides floating-point error: a time stored as slightly less
  // than 12:00 still decodes as 12:00:00.000.
  std::int64_t ms = std::llrint(std::fabs(value - whole) * kMSecsPerDay);
  std::int64_t day = static_cast<std::int64_t>(whole) + kDateDelta;
  // Rounding can reach a full 24 hours, as for 0.999999999999. That instant is midnight of the
  // next day, also for negative values, because their fraction counts forward too.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    day += 1;
  }
  // The magnitude test above is the same on both sides of zero, so days before 1 January 0001 have
  // to be caught here.
  if (day < 1) RaiseConvert("Invalid argument to date decode");
  CivilFromDayNumber(day, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  // Day number 1 (0001-01-01) was a Monday.
  p.DayOfWeek = static_cast<int>(day % 7) + 1;
  return p;
}

TSystemTime DateTimeToSystemTime(TDateTime value) {
  TDateParts p = DecodeDateTime(value);
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(p.Year);
  st.wMonth = static_cast<std::uint16_t>(p.Month);
  st.wDay = static_cast<std::uint16_t>(p.Day);
  // TDateParts counts the weekday from Sunday = 1, TSystemTime from Sunday = 0.
  st.wDayOfWeek = static_cast<std::uint16_t>(p.DayOfWeek - 1);
  st.wHour = static_cast<std::uint16_t>(p.Hour);
  st.wMinute = static_cast<std::uint16_t>(p.Minute);
  st.wSecond = static_cast<std::uint16_t>(p.Second);
  st.wMilliseconds = static_cast<std::uint16_t>(p.MilliSecond);
  return st;
}

// wDayOfWeek is ignored, since the date determines it. Fields that do not form a valid date and
// time raise EConvertError.
TDateTime SystemTimeToDateTime(const TSystemTime& st) {
  return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// Accepts years from 1601, where FILETIME starts, to 30827. No zone is applied and wDayOfWeek is
// not looked at; out is written only on success.
bool SystemTimeToFileTime(const TSystemTime& st, TFileTime& out) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  // The year check above keeps this difference from going negative before it becomes unsigned.
  std::uint64_t days = static_cast<std::uint64_t>(DayNumber(st.wYear, st.wMonth, st.wDay) - kFileTimeEpochDay);
  std::uint64_t ms = ((st.wHour * 60ull + st.wMinute) * 60ull + st.wSecond) * 1000ull + st.wMilliseconds;
  out = TFileTime::FromTicks(days * kTicksPerDay + ms * kTicksPerMs);
  return true;
}

// Inverse of SystemTimeToFileTime. Ticks below a millisecond are dropped, not rounded as in
// DecodeDateTime, so the result is never later than the input.
bool FileTimeToSystemTime(const TFileTime& ft, TSystemTime& out) {
  std::uint64_t t = ft.Ticks();
  // Values with the top bit set would be negative as signed 64-bit numbers and are refused.
  if (t >= 0x8000000000000000ull) return false;
  std::int64_t day = static_cast<std::int64_t>(t / kTicksPerDay) + kFileTimeEpochDay;
  std::uint64_t ms = t % kTicksPerDay / kTicksPerMs;
  int y, m, d;
  CivilFromDayNumber(day, y, m, d);
  if (y > 30827) return false;
  out.wYear = static_cast<std::uint16_t>(y);
  out.wMonth = static_cast<std::uint16_t>(m);
  out.wDay = static_cast<std::uint16_t>(d);
  // Day number 1 was a Monday, so the remainder gives 0 for Sunday up to 6 for Saturday.
  out.wDayOfWeek = static_cast<std::uint16_t>(day % 7);
  out.wHour = static_cast<std::uint16_t>(ms / 3600000);
  out.wMinute = static_cast<std::uint16_t>(ms / 60000 % 60);
  out.wSecond = static_cast<std::uint16_t>(ms / 1000 % 60);
  out.wMilliseconds = static_cast<std::uint16_t>(ms % 1000);
  return true;
}

namespace {

// The process's TZ variable as it was before the settings named a zone, so
// that an empty setting gives the machine's zone back.
struct ZoneState {
  std::mutex mutex;
  // True once machineTZ and hadTZ hold the original value; after that they must not be read again
  // from the environment, which may hold the settings' zone.
  bool saved = false;
  // Keeps an unset TZ apart from one set to an empty string, as the two are restored differently.
  bool hadTZ = false;
  std::string machineTZ;
  // Needed because zone starts out empty: without it, a first call with an empty setting would
  // look as if it had already been done.
  bool applied = false;
  std::string zone;
};

// Built on first use, so it is ready even if a conversion runs during static initialisation
// elsewhere.
ZoneState& Zone() {
  static ZoneState state;
  return state;
}

// The C library reads the zone from TZ (a tz database name, a POSIX rule,
// or /etc/localtime when unset); the settings' zone is put there when it
// changes. The library runs on one thread, and the mutex keeps its own
// conversions from meeting a change half-way.
void ApplyZone(ZoneState& z, const std::string& zone) {
  if (z.applied && zone == z.zone) return;
  if (!z.saved) {
    // The text is copied into machineTZ before any setenv, because the pointer from getenv may not
    // survive a change to the environment.
    const char* tz = std::getenv("TZ");
    z.hadTZ = tz != nullptr;
    z.machineTZ = tz ? tz : "";
    z.saved = true;
  }
  if (!zone.empty()) {
    setenv("TZ", zone.c_str(), 1);
  } else if (z.hadTZ) {
    setenv("TZ", z.machineTZ.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // localtime_r is not required to look at TZ itself, so the new value has to be loaded here,
  // after the variable is changed.
  tzset();
  z.applied = true;
  z.zone = zone;
}

}  // namespace

// Seconds to add to UTC to get local time at the given instant, daylight saving included; positive
// east of Greenwich. The zone setting is looked up on each call, so a change takes effect at the
// next conversion.
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  ZoneState& z = Zone();
  // Held through localtime_r, not just ApplyZone, so that the zone cannot change between the two.
  std::lock_guard<std::mutex> g(z.mutex);
  ApplyZone(z, FormatSettings().TimeZone);
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  // An instant the C library cannot convert is treated as UTC.
  if (!localtime_r(&t, &parts)) return 0;
  return parts.tm_gmtoff;
}

TFileTime FileTimeToLocalFileTime(const TFileTime& utc) {
  // Only the offset is worked out in whole seconds; it is added to the full tick count, so
  // fractions of a second survive.
  const std::int64_t offset = LocalOffsetSeconds(FileTimeToUnixTime(utc));
  return TFileTime::FromTicks(static_cast<std::uint64_t>(static_cast<std::int64_t>(utc.Ticks()) +
                                                         offset * kTicksPerSecond));
}

TFileTime LocalFileTimeToFileTime(const TFileTime& local) {
  // The offset at the moment one offset away from the local time read as
  // UTC: right everywhere but in a skipped hour, where it is the offset
  // before the change.
  const std::int64_t asUtc = FileTimeToUnixTime(local);
  // Suppose the offset goes from +1 to +2 hours at 01:00 UTC. Local 01:30 read as UTC falls after
  // the change and gives +2; going back two hours lands at 23:30, where the offset is +1, so the
  // answer is 00:30 UTC. A single lookup would have been an hour off.
  const std::int64_t offset = LocalOffsetSeconds(asUtc - LocalOffsetSeconds(asUtc));
  return TFileTime::FromTicks(static_cast<std::uint64_t>(static_cast<std::int64_t>(local.Ticks()) -
                                                         offset * kTicksPerSecond));
}

bool FileTimeToDosDateTime(const TFileTime& ft, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  TSystemTime st;
  // Seven bits hold the year since 1980, so 2107 is the last that fits.
  if (!FileTimeToSystemTime(ft, st) || st.wYear < 1980 || st.wYear > 2107) return false;
  // Year in the top 7 bits, month in 4, day in 5: 15 March 2024 is 44, 3 and 15, giving 0x586F.
  dosDate = static_cast<std::uint16_t>((st.wYear - 1980) << 9 | st.wMonth << 5 | st.wDay);
  // Five bits are left for the seconds, so they are stored halved and an odd second becomes the
  // even one before it. 13:45:30 packs to 0x6DAF.
  dosTime = static_cast<std::uint16_t>(st.wHour << 11 | st.wMinute << 5 | st.wSecond / 2);
  return true;
}

bool DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& out) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(1980 + (dosDate >> 9));
  st.wMonth = static_cast<std::uint16_t>(dosDate >> 5 & 0x0F);
  st.wDay = static_cast<std::uint16_t>(dosDate & 0x1F);
  st.wHour = static_cast<std::uint16_t>(dosTime >> 11);
  st.wMinute = static_cast<std::uint16_t>(dosTime >> 5 & 0x3F);
  st.wSecond = static_cast<std::uint16_t>((dosTime & 0x1F) * 2);
  // The bit fields can hold impossible values such as month 0 or hour 31; the range checks in this
  // call turn them down.
  return SystemTimeToFileTime(st, out);
}

std::int64_t FileTimeToUnixTime(const TFileTime& ft) {
  std::int64_t t = static_cast<std::int64_t>(ft.Ticks()) - kUnixEpochTicks;
  // Rounds down also before 1970: one tick before the epoch is second -1, where plain division
  // would give 0.
  return t >= 0 ? t / kTicksPerSecond : -((-t + kTicksPerSecond - 1) / kTicksPerSecond);
}

namespace {

// Null means the system clock is used. Being atomic, it can be swapped while another thread calls
// Now.
std::atomic<TWallClock> gWallClock{nullptr};

}  // namespace

// Returns the previous clock so that the caller can put it back.
TWallClock SetWallClock(TWallClock clock) { return gWallClock.exchange(clock); }

TDateTime Now() {
  // A replacement clock's value is returned as it is, so it has to supply local time already.
  if (TWallClock clock = gWallClock.load()) return clock();
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // Rounded down so that the offset is looked up for the second that contains the instant, also
  // before 1970.
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  ms += LocalOffsetSeconds(seconds) * 1000;
  // 1970-01-01 is day 25569.
  std::int64_t days = ms >= 0 ? ms / kMSecsPerDay : -((-ms + kMSecsPerDay - 1) / kMSecsPerDay);
  // Since days was rounded down, the rest is never negative. Local noon on 2 January 1970 is
  // 129600000 ms, which gives 1 day and 43200000 ms, or 25570.5.
  std::int64_t rest = ms - days * kMSecsPerDay;
  return static_cast<double>(days + 25569) + static_cast<double>(rest) / kMSecsPerDay;
}

TDateTime Date() { return std::floor(Now()); }

// ---------------------------------------------------------------------------
// Formatting

namespace {

// Pads with zeros to width, which is a minimum: longer numbers are written in full.
void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

// Tests whether what stands at pos, comparing byte by byte through AnsiUpper. A word that would
// run past the end does not match.
bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view what) {
  if (pos + what.size() > s.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (AnsiUpper(s[pos + i]) != AnsiUpper(what[i])) return false;
  }
  return true;
}

// The whole picture is searched beforehand because the marker usually follows the hour it affects,
// as in "h:nn am/pm". Quoted text is skipped, since a marker there is only literal output.
bool HasAmPm(std::string_view picture) {
  char quote = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (StartsWithNoCase(picture, i, "am/pm") || StartsWithNoCase(picture, i, "a/p") ||
        StartsWithNoCase(picture, i, "ampm"))
      return true;
  }
  return false;
}

void FormatInto(std::string& out, std::string_view pic, const TDateParts& p, TDateTime value,
                const TFormatSettings& fs, int depth) {
  // Pictures in the settings can refer to each other or to themselves, such as a short date format
  // containing "ddddd". Beyond two nested levels nothing is written, which ends the recursion.
  if (depth > 2) return;
  // Judged for this picture alone: a marker in the outer picture does not switch a nested time
  // format to the 12-hour clock.
  bool twelve = HasAmPm(pic);
  // Set by an hour and cleared by the other date and time fields, but kept across separators and
  // quoted text, so that "hh:mm" prints minutes.
  bool afterHour = false;
  std::size_t i = 0;
  while (i < pic.size()) {
    char c = pic[i];
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Length of the run of the same letter, ignoring case, so "Dd" counts as two. The length
    // selects the form of the field.
    std::size_t n = 1;
    while (i + n < pic.size() && (pic[i + n] == c || (u >= 'A' && u <= 'Z' && (pic[i + n] | 32) == (c | 32)))) ++n;
    switch (u) {
      case 'D':
        if (n == 1 || n == 2) {
          AppendNumber(out, p.Day, static_cast<int>(n));
        } else if (n == 3) {
          out += fs.ShortDayNames[p.DayOfWeek - 1];
        } else if (n == 4) {
          out += fs.LongDayNames[p.DayOfWeek - 1];
        } else if (n == 5) {
          FormatInto(out, fs.ShortDateFormat, p, value, fs, depth + 1);
        } else {
          FormatInto(out, fs.LongDateFormat, p, value, fs, depth + 1);
        }
        i += n;
        afterHour = false;
        break;
      case 'M':
        // Only one or two letters can mean minutes; "mmm" after an hour is still a month name.
        if (afterHour && n <= 2) {
          AppendNumber(out, p.Minute, static_cast<int>(n));
        } else if (n <= 2) {
          AppendNumber(out, p.Month, static_cast<int>(n));
        } else if (n == 3) {
          out += fs.ShortMonthNames[p.Month - 1];
        } else {
          out += fs.LongMonthNames[p.Month - 1];
        }
        i += n;
        afterHour = false;
        break;
      case 'Y':
        if (n <= 2) {
          AppendNumber(out, p.Year % 100, 2);
        } else {
          AppendNumber(out, p.Year, 4);
        }
        i += n;
        afterHour = false;
        break;
      case 'H': {
        int h = p.Hour;
        if (twelve) {
          h %= 12;
          // On the 12-hour clock both midnight and noon are shown as 12.
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, n >= 2 ? 2 : 1);
        i += n;
        afterHour = true;
        break;
      }
      case 'N':
        AppendNumber(out, p.Minute, n >= 2 ? 2 : 1);
        i += n;
        afterHour = false;
        break;
      case 'S':
        AppendNumber(out, p.Second, n >= 2 ? 2 : 1);
        i += n;
        afterHour = false;
        break;
      case 'Z':
        AppendNumber(out, p.MilliSecond, n >= 3 ? 3 : 1);
        i += n;
        afterHour = false;
        break;
      case 'T':
        FormatInto(out, n >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, p, value, fs, depth + 1);
        i += n;
        afterHour = false;
        break;
      case 'C':
        FormatInto(out, fs.ShortDateFormat, p, value, fs, depth + 1);
        // Milliseconds alone do not bring the time in, as in the runtime.
        if (p.Hour || p.Minute || p.Second) {
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, p, value, fs, depth + 1);
        }
        i += n;
        afterHour = false;
        break;
      case 'A':
        // The markers advance by their own length, not by n, which counted only the repeated first
        // letter. The "am/pm" form falls back to fixed words when the settings have none; "ampm"
        // prints the settings' text even if empty.
        if (StartsWithNoCase(pic, i, "am/pm")) {
          out += p.Hour < 12 ? (fs.TimeAMString.empty() ? "am" : fs.TimeAMString)
                             : (fs.TimePMString.empty() ? "pm" : fs.TimePMString);
          i += 5;
        } else if (StartsWithNoCase(pic, i, "a/p")) {
          out += p.Hour < 12 ? 'a' : 'p';
          i += 3;
        } else if (StartsWithNoCase(pic, i, "ampm")) {
          out += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        break;
      case '/':
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      case '"':
      case '\'': {
        std::size_t end = pic.find(c, i + 1);
        // Without a closing quote, the rest of the picture is literal. The index then ends one
        // past the size, which stops the loop.
        if (end == std::string_view::npos) end = pic.size();
        out.append(pic.substr(i + 1, end - i - 1));
        i = end + 1;
        break;
      }
      default:
        out += c;
        ++i;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view picture, TDateTime value, const TFormatSettings& fs) {
  TDateParts p = DecodeDateTime(value);
  std::string out;
  // An empty picture means the general format "C": short date, then the long time unless hour,
  // minute and second are all zero.
  FormatInto(out, picture.empty() ? std::string_view("C") : picture, p, value, fs, 0);
  return out;
}

std::string FormatDateTime(std::string_view picture, TDateTime value) {
  return FormatDateTime(picture, value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }

// ---------------------------------------------------------------------------
// Reading

namespace {

// A cursor over text it does not own, so the text must outlive it. The readers skip spaces first
// and may have moved pos even when they fail; callers that want to try something else restore it.
struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to 9 digits; digit count in *count.
  bool Number(int& value, int* count = nullptr) {
    Blanks();
    std::size_t start = pos;
    long long v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) {
      v = v * 10 + (s[pos] - '0');
      ++pos;
    }
    // A tenth digit makes the number invalid instead of splitting it. Nine digits reach at most
    // 999999999, which fits an int.
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') return false;
    if (pos == start) return false;
    value = static_cast<int>(v);
    if (count) *count = static_cast<int>(pos - start);
    return true;
  }
  bool AtEnd() {
    Blanks();
    return pos >= s.size();
  }
};

enum class DateOrder { DMY, MDY, YMD };

// The first day, month or year letter of the short date format decides the order in which numbers
// are read: "yyyy-mm-dd" gives YMD. Without such a letter it is DMY.
DateOrder GetDateOrder(std::string_view fmt) {
  for (char c : fmt) {
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (u == 'D') return DateOrder::DMY;
    if (u == 'M') return DateOrder::MDY;
    if (u == 'Y') return DateOrder::YMD;
  }
  return DateOrder::DMY;
}

int CurrentYear() { return DecodeDateTime(Now()).Year; }

// Reads two or three numbers joined by the date separator. On failure pos goes back to where it
// was and out is untouched, so the caller can try another reading.
bool ScanDate(Scanner& sc, TDateTime& out) {
  const TFormatSettings& fs = FormatSettings();
  DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  std::size_t save = sc.pos;
  if (!(sc.Number(n1, &l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, &l2))) {
    sc.pos = save;
    return false;
  }
  int y, m, d, yLen;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, &l3)) {
      sc.pos = save;
      return false;
    }
    switch (order) {
      case DateOrder::MDY:
        y = n3, yLen = l3, m = n1, d = n2;
        break;
      case DateOrder::DMY:
        y = n3, yLen = l3, m = n2, d = n1;
        break;
      default:
        y = n1, yLen = l1, m = n2, d = n3;
        break;
    }
  } else {
    // With two numbers the year is the current one, and only the order of day and month is taken
    // from the settings; YMD reads month first, like MDY.
    y = CurrentYear();
    yLen = 4;
    if (order == DateOrder::DMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  }
  // The number of digits typed decides, not the value: "24" gets a century, "0024" stays the year
  // 24.
  if (yLen <= 2) {
    int cur = CurrentYear();
    int window = fs.TwoDigitYearCenturyWindow;
    int base = cur - window;
    y += base / 100 * 100;
    // Places the year in the hundred years that start at base. In 2024 with a window of 50, base
    // is 1974: 80 becomes 1980, while 30 first becomes 1930 and then moves to 2030. A window of 0
    // keeps the current century.
    if (window > 0 && y < base) y += 100;
  }
  // A date may end with its separator ("01.02.2024.").
  sc.Char(fs.DateSeparator);
  if (!TryEncodeDate(y, m, d, out)) {
    sc.pos = save;
    return false;
  }
  return true;
}

// Returns the hours to add, 0 for the morning and 12 for the afternoon, or -1 if no marker stands
// here. A match moves the scanner past the word.
int ScanAmPm(Scanner& sc) {
  const TFormatSettings& fs = FormatSettings();
  sc.Blanks();
  auto tryWord = [&](const std::string& w, int r) {
    // An empty word would match anywhere and pass for a marker, so it is skipped.
    if (!w.empty() && StartsWithNoCase(sc.s, sc.pos, w)) {
      sc.pos += w.size();
      return r;
    }
    return -1;
  };
  int r = tryWord(fs.TimeAMString, 0);
  if (r < 0) r = tryWord(fs.TimePMString, 12);
  // The English words are accepted as well, whatever the settings name.
  if (r < 0) r = tryWord("AM", 0);
  if (r < 0) r = tryWord("PM", 12);
  return r;
}

bool ScanTime(Scanner& sc, TDateTime& out) {
  const TFormatSettings& fs = FormatSettings();
  std::size_t save = sc.pos;
  // The marker may stand before the time or after it; this picks up the leading form.
  int baseHour = ScanAmPm(sc);
  int hour, min = 0, sec = 0, msec = 0;
  if (!sc.Number(hour)) {
    sc.pos = save;
    return false;
  }
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min)) {
      sc.pos = save;
      return false;
    }
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec)) {
        sc.pos = save;
        return false;
      }
      if (sc.Char(fs.DecimalSeparator) || sc.Char('.')) {
        if (!sc.Number(msec)) {
          sc.pos = save;
          return false;
        }
      }
    }
  } else if (baseHour < 0) {
    // A lone number is no time unless an AM/PM marker follows.
    std::size_t p = sc.pos;
    if (ScanAmPm(sc) < 0) {
      sc.pos = save;
      return false;
    }
    // The marker was only looked at; going back lets the common code below read it for both forms.
    sc.pos = p;
  }
  if (baseHour < 0) baseHour = ScanAmPm(sc);
  if (baseHour >= 0) {
    // With a marker the hour must be 1 to 12, so "0 am" and "13 pm" are refused.
    if (hour == 0 || hour > 12) {
      sc.pos = save;
      return false;
    }
    // 12 counts as hour 0 of its half-day: 12 am gives 0, 12 pm gives 12, and 3 pm gives 15.
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  if (!TryEncodeTime(hour, min, sec, msec, out)) {
    sc.pos = save;
    return false;
  }
  return true;
}

}  // namespace

// Text left over after the date makes the result false although out may already have been written,
// so out has meaning only on true.
bool TryStrToDate(std::string_view text, TDateTime& out) {
  Scanner sc{text};
  return ScanDate(sc, out) && sc.AtEnd();
}

bool TryStrToTime(std::string_view text, TDateTime& out) {
  Scanner sc{text};
  return ScanTime(sc, out) && sc.AtEnd();
}

// Accepts a date, a date followed by a time, or a time alone, which lands on day 0. The pieces are
// read into locals, so out changes only on success.
bool TryStrToDateTime(std::string_view text, TDateTime& out) {
  Scanner sc{text};
  TDateTime d = 0, t = 0;
  if (ScanDate(sc, d)) {
    if (sc.AtEnd()) {
      out = d;
      return true;
    }
    // Once a date has been recognised, bad text after it is final; there is no second attempt to
    // read the whole as a time.
    if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
    // Same sign rule as in TryEncodeDateTime: before day 0 the time is subtracted.
    out = d < 0 ? d - t : d + t;
    return true;
  }
  sc.pos = 0;
  if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
  out = t;
  return true;
}

TDateTime StrToDate(std::string_view text) {
  TDateTime r;
  if (!TryStrToDate(text, r)) RaiseConvert("'" + std::string(text) + "' is not a valid date");
  return r;
}

TDateTime StrToTime(std::string_view text) {
  TDateTime r;
  if (!TryStrToTime(text, r)) RaiseConvert("'" + std::string(text) + "' is not a valid time");
  return r;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime r;
  if (!TryStrToDateTime(text, r)) RaiseConvert("'" + std::string(text) + "' is not a valid date and time");
  return r;
}

}  // namespace qx::platform
