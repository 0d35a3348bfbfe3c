#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/conversion_error.h"
#include "platform/locale_settings.h"

namespace qx::platform {
namespace {

struct DateTimeTest : ::testing::Test {
  ScopedFormatSettings locale{DefaultFormatSettings()};
};

TEST_F(DateTimeTest, EncodeAndDecode) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeDateTime(2024, 1, 1, 0, 0, 0, 1000), EConvertError);
  // Before the epoch the time still counts forward from midnight.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  TDateParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
  p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.MilliSecond, 999);
  EXPECT_EQ(p.DayOfWeek, 5);  // Thursday
  EXPECT_THROW(DecodeDateTime(1e300), EConvertError);
}

TEST_F(DateTimeTest, TextsByTheLocale) {
  TDateTime v = EncodeDateTime(2024, 2, 1, 9, 5, 7, 0);
  EXPECT_EQ(DateTimeToStr(v), "01.02.2024 9:05:07");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 1)), "01.02.2024");
  EXPECT_EQ(TimeToStr(v), "9:05:07");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), "2024-02-01 09:05:07.000");
  EXPECT_EQ(FormatDateTime("d/m/yy 'at' h:mm", v), "1.2.24 at 9:05");
  EXPECT_EQ(FormatDateTime("h:mm am/pm", EncodeTime(13, 30, 0, 0)), "1:30 pm");
  EXPECT_EQ(StrToDateTime("01.02.2024 9:05:07"), v);
  EXPECT_EQ(StrToDate(" 1.2.2024 "), EncodeDate(2024, 2, 1));
  EXPECT_EQ(StrToTime("10:15"), EncodeTime(10, 15, 0, 0));
  EXPECT_EQ(StrToTime("1:30 PM"), EncodeTime(13, 30, 0, 0));
  EXPECT_EQ(StrToDateTime("10:15:30"), EncodeTime(10, 15, 30, 0));
  EXPECT_THROW(StrToDate("32.01.2024"), EConvertError);
  EXPECT_THROW(StrToDate("01.02.2024 10:00"), EConvertError);
  EXPECT_THROW(StrToDateTime("01.02.2024 x"), EConvertError);
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
  FormatSettings().ShortDateFormat = "yyyy-MM-dd";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(StrToDate("2024-02-01"), EncodeDate(2024, 2, 1));
  EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 1)), "2024-02-01");
}

TEST_F(DateTimeTest, FileTimesAndDosWords) {
  TSystemTime st = DateTimeToSystemTime(EncodeDateTime(1970, 1, 1, 0, 0, 1, 500));
  TFileTime ft;
  ASSERT_TRUE(SystemTimeToFileTime(st, ft));
  EXPECT_EQ(ft.Ticks(), 116444736000000000ull + 15000000ull);
  EXPECT_EQ(FileTimeToUnixTime(ft), 1);
  TSystemTime back;
  ASSERT_TRUE(FileTimeToSystemTime(ft, back));
  EXPECT_EQ(back.wMilliseconds, 500);
  EXPECT_EQ(back.wDayOfWeek, 4);  // Thursday
  st.wYear = 1600;
  EXPECT_FALSE(SystemTimeToFileTime(st, ft));
  std::uint16_t d, t;
  ASSERT_TRUE(SystemTimeToFileTime(DateTimeToSystemTime(EncodeDateTime(2024, 2, 1, 10, 15, 31, 0)), ft));
  ASSERT_TRUE(FileTimeToDosDateTime(ft, d, t));
  EXPECT_EQ(d, 44 << 9 | 2 << 5 | 1);
  EXPECT_EQ(t, 10 << 11 | 15 << 5 | 15);
  TFileTime ft2;
  ASSERT_TRUE(DosDateTimeToFileTime(d, t, ft2));
  EXPECT_EQ(ft.Ticks() - ft2.Ticks(), 10000000u);  // two-second resolution
  EXPECT_FALSE(DosDateTimeToFileTime(44 << 9 | 2 << 5 | 30, 0, ft2));
  EXPECT_FALSE(DosDateTimeToFileTime(44 << 9 | 2 << 5 | 1, 0xFFFF, ft2));
}

// FILETIME of a UTC moment.
TFileTime Utc(int y, int mo, int d, int h, int mi) {
  TFileTime ft;
  EXPECT_TRUE(SystemTimeToFileTime(DateTimeToSystemTime(EncodeDateTime(y, mo, d, h, mi, 0, 0)), ft));
  return ft;
}

// Local time by a named zone follows its daylight saving: Berlin is UTC+1
// in winter and UTC+2 from the last Sunday of March, 01:00 UTC, to the last
// Sunday of October, 01:00 UTC.
TEST_F(DateTimeTest, LocalTimeFollowsTheZonesDaylightSaving) {
  FormatSettings().TimeZone = "Europe/Berlin";
  struct Case {
    TFileTime utc, local;
    bool back;  // the local time names only this moment
  } cases[] = {
      {Utc(2024, 1, 15, 12, 0), Utc(2024, 1, 15, 13, 0), true},
      {Utc(2024, 7, 15, 12, 0), Utc(2024, 7, 15, 14, 0), true},
      {Utc(2024, 3, 31, 0, 59), Utc(2024, 3, 31, 1, 59), true},     // the last minute of winter time
      {Utc(2024, 3, 31, 1, 0), Utc(2024, 3, 31, 3, 0), true},       // summer time begins
      {Utc(2024, 10, 27, 0, 0), Utc(2024, 10, 27, 2, 0), false},    // the hour that comes twice
      {Utc(2024, 10, 27, 0, 59), Utc(2024, 10, 27, 2, 59), false},  // the last minute of summer time
      {Utc(2024, 10, 27, 1, 0), Utc(2024, 10, 27, 2, 0), true},     // 02:00 again, now winter time
      {Utc(2024, 10, 27, 1, 59), Utc(2024, 10, 27, 2, 59), true},
      {Utc(2024, 10, 27, 2, 0), Utc(2024, 10, 27, 3, 0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileTimeToLocalFileTime(c.utc), c.local) << FileTimeToUnixTime(c.utc);
    if (c.back) {
      EXPECT_EQ(LocalFileTimeToFileTime(c.local), c.utc) << FileTimeToUnixTime(c.utc);
    }
  }
  EXPECT_EQ(LocalOffsetSeconds(FileTimeToUnixTime(Utc(2024, 7, 1, 0, 0))), 7200);
  // 02:30 on the day summer time begins does not exist: it reads by the
  // winter offset, as 03:30 summer time.
  EXPECT_EQ(LocalFileTimeToFileTime(Utc(2024, 3, 31, 2, 30)), Utc(2024, 3, 31, 1, 30));
}

TEST_F(DateTimeTest, TheSettingFixesTheZoneAndEmptyMeansTheMachines) {
  const TFileTime summer = Utc(2024, 7, 15, 12, 0);
  // The machine's zone (the test run fixes it through TZ).
  ASSERT_TRUE(FormatSettings().TimeZone.empty());
  const TFileTime machine = FileTimeToLocalFileTime(summer);
  const char* tz = std::getenv("TZ");
  const std::string machineTZ = tz ? tz : "";
  FormatSettings().TimeZone = "UTC";
  EXPECT_EQ(FileTimeToLocalFileTime(summer), summer);
  FormatSettings().TimeZone = "Europe/Moscow";  // UTC+3 all year since 2014
  EXPECT_EQ(FileTimeToLocalFileTime(summer), Utc(2024, 7, 15, 15, 0));
  EXPECT_EQ(LocalOffsetSeconds(FileTimeToUnixTime(Utc(2024, 1, 15, 12, 0))), 10800);
  FormatSettings().TimeZone = "EST5EDT,M3.2.0,M11.1.0";  // a POSIX rule
  EXPECT_EQ(FileTimeToLocalFileTime(summer), Utc(2024, 7, 15, 8, 0));
  FormatSettings().TimeZone.clear();
  EXPECT_EQ(FileTimeToLocalFileTime(summer), machine);
  tz = std::getenv("TZ");
  EXPECT_EQ(tz ? tz : "", machineTZ) << "the machine's zone is given back";
}

TEST_F(DateTimeTest, NowIsTheClockInTheLocalZone) {
  FormatSettings().TimeZone = "UTC";
  const TDateTime utc = Now();
  FormatSettings().TimeZone = "Asia/Kolkata";  // UTC+5:30, no daylight saving
  const TDateTime local = Now();
  // Half-hour resolution is enough to tell the zones apart, whatever the
  // time the two calls took.
  EXPECT_NEAR((local - utc) * 24, 5.5, 0.25);
}

}  // namespace
}  // namespace qx::platform

namespace qx::platform {
namespace {

TEST(LocaleSettings, RussianDefaultsAndScopedChanges) {
  const TFormatSettings d = DefaultFormatSettings();
  ScopedFormatSettings outer(d);
  EXPECT_EQ(d.DecimalSeparator, ',');
  EXPECT_EQ(d.ThousandSeparator, '\xA0');
  EXPECT_EQ(d.DateSeparator, '.');
  EXPECT_EQ(d.TimeSeparator, ':');
  EXPECT_EQ(d.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(d.LongTimeFormat, "H:mm:ss");
  EXPECT_EQ(d.CurrencyDecimals, 2);
  EXPECT_EQ(d.LongMonthNames[0], "\xDF\xED\xE2\xE0\xF0\xFC");  // "Январь" in Windows-1251
  {
    ScopedFormatSettings scope;
    FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  }
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

}  // namespace
}  // namespace qx::platform
