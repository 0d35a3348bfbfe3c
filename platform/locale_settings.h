// The one locale settings object of the process: separators, date and time
// formats, currency text and the local time zone. Every conversion reads it
// at the moment it converts; nothing caches a copy. The defaults are those of
// a Russian Windows installation and never come from the machine's locale, so
// the same text always reads the same way on every machine. Only the time
// zone follows the machine by default: local time is the user's clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qx::platform {

struct TFormatSettings {
  // Single ANSI characters. The thousand separator is the no-break space
  // (A0h in the ANSI code pages the library uses).
  char DecimalSeparator = ',';
  char ThousandSeparator = '\xA0';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  // Between the items of a list a person reads (Windows' "list separator").
  char ListSeparator = ';';
  // Format pictures: d dd ddd dddd for the day, M MM MMM MMMM for the month
  // (m after an hour means minutes), yy yyyy, h hh (H HH alike), n nn,
  // s ss, z zzz, "/" and ":" for the separators, quoted literals.
  std::string ShortDateFormat = "dd.MM.yyyy";
  std::string LongDateFormat = "d MMMM yyyy";
  std::string ShortTimeFormat = "H:mm";
  std::string LongTimeFormat = "H:mm:ss";
  std::string TimeAMString;
  std::string TimePMString;
  // ANSI text of the currency symbol ("р." in Windows-1251).
  std::string CurrencyString = "\xF0.";
  // Placement of the symbol for positive amounts: 0 "$1", 1 "1$", 2 "$ 1",
  // 3 "1 $".
  std::uint8_t CurrencyFormat = 3;
  // Negative form, 0 to 15 as the Windows locale numbers them (8 is
  // "-1 $").
  std::uint8_t NegCurrFormat = 8;
  std::uint8_t CurrencyDecimals = 2;
  // Month and day names (ANSI); index 0 is January / Sunday.
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
  // Two-digit years read as the century window ending this many years after
  // the current one; 0 means the current century.
  int TwoDigitYearCenturyWindow = 50;
  // The zone of local time: a tz database name ("Europe/Kiev", "UTC") or a
  // POSIX TZ rule ("MSK-3"); empty for the machine's zone. Local times
  // convert to and from UTC by the offset in force at that moment, daylight
  // saving included (see platform/datetime.h).
  std::string TimeZone;
};

// The process's settings. Tests and the application change fields in place.
TFormatSettings& FormatSettings();
// Resets every field to the Russian Windows defaults above.
void ResetFormatSettings();
// The defaults, without touching the process's settings.
TFormatSettings DefaultFormatSettings();

// Sets the settings for the lifetime of a scope and restores the previous
// ones after it (tests use it to fix the locale they assert against).
class ScopedFormatSettings {
 public:
  ScopedFormatSettings();
  explicit ScopedFormatSettings(const TFormatSettings& settings);
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace qx::platform
