// Date-time values as the library stores them: a double whose integer part
// counts days since 30 December 1899 and whose fraction is the time of day
// (for negative values the fraction still counts forward from midnight of
// the day, taken as its absolute value). Also the Win32 SYSTEMTIME and
// FILETIME forms, DOS date and time words, and the date-time texts of the
// locale settings.
//
// "Local time" is the zone the locale settings name (TimeZone), else the
// machine's; conversions take the offset from UTC in force at the moment
// converted, from the tz database, so daylight saving is followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"

namespace qx::platform {

using TDateTime = double;

inline constexpr std::int32_t kHoursPerDay = 24;
inline constexpr std::int32_t kMinsPerDay = 24 * 60;
inline constexpr std::int32_t kSecsPerDay = 24 * 60 * 60;
inline constexpr std::int32_t kMSecsPerDay = kSecsPerDay * 1000;
// Days from 1 January 0001 to 30 December 1899.
inline constexpr std::int32_t kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Encodings raise EConvertError for an out-of-range part; the Try forms
// return false instead.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

struct TDateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  int DayOfWeek = 0;  // 1 Sunday .. 7 Saturday
};
// The time of day is rounded to the nearest millisecond, as the runtime does
// (so a value a hair below midnight decodes as midnight of the next day).
TDateParts DecodeDateTime(TDateTime value);

// Win32 SYSTEMTIME (fields in its order) and FILETIME (100-nanosecond
// intervals since 1 January 1601).
struct TSystemTime {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0,
                wMilliseconds = 0;
};
struct TFileTime {
  std::uint32_t dwLowDateTime = 0;
  std::uint32_t dwHighDateTime = 0;
  std::uint64_t Ticks() const { return static_cast<std::uint64_t>(dwHighDateTime) << 32 | dwLowDateTime; }
  static TFileTime FromTicks(std::uint64_t t) {
    return TFileTime{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)};
  }
  bool operator==(const TFileTime&) const = default;
};

TSystemTime DateTimeToSystemTime(TDateTime value);
TDateTime SystemTimeToDateTime(const TSystemTime& st);
// False for a SYSTEMTIME outside 1601..30827 or with an invalid part.
bool SystemTimeToFileTime(const TSystemTime& st, TFileTime& out);
bool FileTimeToSystemTime(const TFileTime& ft, TSystemTime& out);
// The offset of local time from UTC in seconds (east of Greenwich
// positive) at a moment given in seconds since 1970-01-01 UTC.
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds);
// Local <-> UTC by the offset in force at that moment. A local time that a
// change to daylight saving skips is read by the offset before the change
// (02:30 of a skipped hour is 03:30 of the new offset); one that the change
// back repeats is read as its second occurrence.
TFileTime LocalFileTimeToFileTime(const TFileTime& local);
TFileTime FileTimeToLocalFileTime(const TFileTime& utc);
// DOS words: date = (year - 1980) << 9 | month << 5 | day, time = hour << 11
// | minute << 5 | second / 2. False outside 1980..2107.
bool FileTimeToDosDateTime(const TFileTime& ft, std::uint16_t& dosDate, std::uint16_t& dosTime);
bool DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& out);
// FILETIME -> seconds since 1970-01-01 UTC (rounded down).
std::int64_t FileTimeToUnixTime(const TFileTime& ft);

// The current local time.
TDateTime Now();
TDateTime Date();
// The clock Now reads. A test puts a clock of its own in place to stand at
// a chosen moment; nullptr puts the machine's clock back. Answers the clock
// it replaced (nullptr for the machine's).
using TWallClock = TDateTime (*)();
TWallClock SetWallClock(TWallClock clock);

// Texts, by the pictures of the locale settings (see locale_settings.h).
std::string FormatDateTime(std::string_view picture, TDateTime value, const TFormatSettings& fs);
std::string FormatDateTime(std::string_view picture, TDateTime value);
// Short date, then a space and the long time unless the time is exactly
// midnight (the runtime's default date-time text).
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

// Strict readers: the date in the order of the short date format with the
// date separator (a missing year is the current one, a two-digit year is
// placed in the century window), the time as h[:m[:s[.z]]] with the time
// separator and an optional AM/PM marker. Raise EConvertError ("'x' is not
// a valid date" and so on).
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime& out);
bool TryStrToTime(std::string_view text, TDateTime& out);
bool TryStrToDateTime(std::string_view text, TDateTime& out);

}  // namespace qx::platform
