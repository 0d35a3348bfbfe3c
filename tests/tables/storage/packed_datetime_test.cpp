/*
 * Pins down the packed bit layouts of dates, times and their combinations, and the conversion of
 * field values to and from text. A double is encoded to packed form, compared with shifts written
 * out by hand, stored to bytes, loaded and decoded again. Throughout, the lowest bit of a packed
 * time tells a present time from none, and kMarkedMidnight is its counterpart among doubles, where
 * plain 0 means no time. The text tests depend on the global format settings, so those that reset
 * them put the saved ones back.
 */
#include "tables/storage/packed_datetime.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/object.h"
#include "platform/conversion_error.h"
#include "platform/locale_settings.h"

namespace qx {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Takes a plain function pointer, so the lambdas passed in cannot capture. If nothing is thrown,
// the result is "no error", which holds none of the texts searched for, so a missing exception
// fails the check.
std::string ErrorOf(void (*f)()) {
  ClearFirstError();
  try {
    f();
  } catch (const TQXException& e) {
    return e.Message();
  }
  return "no error";
}

TEST(PackedDate, FifteenthOfMarch2024) {
  std::uint32_t packed = EncodePackedDate(EncodeDate(2024, 3, 15));
  // Year, month and day sit at bits 9, 5 and 0: 2024 * 512 + 3 * 32 + 15 = 1036399, or 0x0FD06F,
  // whose bytes are checked below lowest first.
  EXPECT_EQ(packed, 1036399u);
  std::uint8_t bytes[4];
  std::memcpy(bytes, &packed, 4);
  EXPECT_EQ(bytes[0], 0x6F);
  EXPECT_EQ(bytes[1], 0xD0);
  EXPECT_EQ(bytes[2], 0x0F);
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(PackedDateToDateTime(packed), EncodeDate(2024, 3, 15));
  EXPECT_EQ(PackedDateToDateTime(0), 0);
  EXPECT_EQ(PackedDateToDateTime(2024u << 9 | 2u << 5 | 30u), 0);  // 30 February: impossible
}

TEST(PackedTime, PresenceBitTellsMidnightFromNoTime) {
  EXPECT_EQ(EncodePackedSmallTime(0), 0u);
  EXPECT_EQ(EncodePackedSmallTime(kMarkedMidnight), 1u);
  EXPECT_EQ(PackedSmallTimeToDateTime(1), kMarkedMidnight);
  EXPECT_EQ(PackedSmallTimeToDateTime(0), 0);
  // Minutes 63 with the presence bit: an impossible time reads as midnight.
  EXPECT_EQ(PackedSmallTimeToDateTime(63u << 7 | 1u), kMarkedMidnight);
  EXPECT_EQ(ComparePackedSmallTimes(0, 1), -1);

  double t = EncodeTime(13, 45, 30, 250);
  std::uint32_t small = EncodePackedSmallTime(t);
  // Hours, minutes and seconds start at bits 13, 7 and 1 above the presence bit. The highest hour,
  // 23, ends below bit 18, so three bytes are enough to store it.
  EXPECT_EQ(small, 13u << 13 | 45u << 7 | 30u << 1 | 1u);
  EXPECT_DOUBLE_EQ(PackedSmallTimeToDateTime(small), EncodeTime(13, 45, 30, 0));  // milliseconds dropped
  std::uint32_t full = EncodePackedTime(t);
  // The full form puts ten bits of milliseconds between the seconds and the presence bit, which
  // moves the other parts up by ten.
  EXPECT_EQ(full, 13u << 23 | 45u << 17 | 30u << 11 | 250u << 1 | 1u);
  EXPECT_DOUBLE_EQ(PackedTimeToDateTime(full), t);
  std::uint8_t three[3];
  StorePackedSmallTime(small, three);
  EXPECT_EQ(LoadPackedSmallTime(three), small);
}

TEST(PackedDateTime, RoundTripsAndLayouts) {
  double v = EncodeDate(2024, 3, 31) + EncodeTime(23, 59, 58, 7);
  TPackedDateTime p = EncodePackedDateTime(v);
  // The day is split across both parts: D keeps its low four bits above the 28 bits of time, and T
  // keeps the fifth bit below month and year. Day 31 is 16 + 15, so D shows 15 and T ends in 1.
  EXPECT_EQ(p.D >> 28, 31u & 15u);
  EXPECT_EQ(p.T, 2024u << 5 | 3u << 1 | 1u);
  EXPECT_DOUBLE_EQ(PackedDateTimeToDateTime(p), v);
  std::uint8_t seven[7];
  StorePackedDateTime(p, seven);
  EXPECT_EQ(LoadPackedDateTime(seven), p);

  // A date at exactly midnight carries no time; date + 1e-9 is a present
  // midnight, and the two differ in the presence bit only.
  double day = EncodeDate(2024, 3, 15);
  TPackedDateTime noTime = EncodePackedDateTime(day);
  TPackedDateTime midnight = EncodePackedDateTime(day + kMarkedMidnight);
  EXPECT_EQ(noTime.D & 1, 0u);
  EXPECT_EQ(midnight.D & 1, 1u);
  EXPECT_EQ(ComparePackedDateTimes(noTime, midnight), -1);
  EXPECT_EQ(PackedDateTimeToDateTime(noTime), day);

  TPackedSmallDateTime s = EncodePackedSmallDateTime(v);
  // W holds only the year without its low five bits, 2024 / 32 = 63; the remaining 8 is packed
  // with the other parts, as the round trip below confirms.
  EXPECT_EQ(s.W, 2024 >> 5);
  EXPECT_DOUBLE_EQ(PackedSmallDateTimeToDateTime(s), EncodeDate(2024, 3, 31) + EncodeTime(23, 59, 58, 0));
  std::uint8_t six[6];
  StorePackedSmallDateTime(s, six);
  EXPECT_EQ(LoadPackedSmallDateTime(six), s);

  // Before 30 December 1899 the time still counts forward from the day.
  double old = -(EncodeDate(1899, 12, 30) - EncodeDate(1850, 6, 1)) - 0.5;
  // The day number of 1 June 1850 is negative, and the fraction is taken by its size alone, so
  // subtracting 0.5 means noon on that same day, not noon on the day before.
  TPackedDateTime po = EncodePackedDateTime(old);
  EXPECT_DOUBLE_EQ(PackedDateTimeToDateTime(po), old);
}

TEST(PackedDateTime, ComparisonsOrderByParts) {
  // The earlier date has the later time and the larger low day bits (15 against 1), so its D part
  // is the greater one. The order comes out right only if T, with year and month, is compared
  // first.
  double a = EncodeDate(2023, 12, 31) + EncodeTime(10, 0, 0, 0);
  double b = EncodeDate(2024, 1, 1) + EncodeTime(9, 0, 0, 0);
  EXPECT_EQ(ComparePackedDateTimes(EncodePackedDateTime(a), EncodePackedDateTime(b)), -1);
  EXPECT_EQ(ComparePackedDateTimes(EncodePackedDateTime(b), EncodePackedDateTime(a)), 1);
  EXPECT_EQ(ComparePackedSmallDateTimes(EncodePackedSmallDateTime(a), EncodePackedSmallDateTime(a)), 0);
  EXPECT_EQ(ComparePackedDates(EncodePackedDate(a), EncodePackedDate(b)), -1);
  // With the dates left out the order turns round: 9:00 comes before 10:00.
  EXPECT_EQ(ComparePackedTimes(EncodePackedTime(b), EncodePackedTime(a)), -1);
}

TEST(PackedDateTime, StepsWrapAndCarry) {
  // A small time steps by one minute and wraps within the day, in both directions.
  std::uint32_t t = EncodePackedSmallTime(EncodeTime(23, 59, 0, 0));
  IncPackedSmallTime(t);
  EXPECT_EQ(t, 1u);  // present midnight
  DecPackedSmallTime(t);
  EXPECT_EQ(t, EncodePackedSmallTime(EncodeTime(23, 59, 0, 0)));

  std::uint32_t d = EncodePackedDate(EncodeDate(2023, 12, 31));
  IncPackedDate(d);
  EXPECT_EQ(d, EncodePackedDate(EncodeDate(2024, 1, 1)));
  DecPackedDate(d);
  EXPECT_EQ(d, EncodePackedDate(EncodeDate(2023, 12, 31)));

  // A full time steps by one second, so 23:59:59 is the last value before the wrap to present
  // midnight.
  std::uint32_t full = EncodePackedTime(EncodeTime(23, 59, 59, 0));
  IncPackedTime(full);
  EXPECT_EQ(full, 1u);

  // Here the wrap carries into the date, and 2024 being a leap year it must reach 29 February, not
  // 1 March.
  TPackedDateTime dt = EncodePackedDateTime(EncodeDate(2024, 2, 28) + EncodeTime(23, 59, 59, 0));
  IncPackedDateTime(dt);
  EXPECT_DOUBLE_EQ(PackedDateTimeToDateTime(dt), EncodeDate(2024, 2, 29));
  DecPackedDateTime(dt);
  EXPECT_DOUBLE_EQ(PackedDateTimeToDateTime(dt), EncodeDate(2024, 2, 28) + EncodeTime(23, 59, 59, 0));

  TPackedSmallDateTime sdt = EncodePackedSmallDateTime(EncodeDate(2024, 1, 1) + EncodeTime(0, 0, 30, 0));
  // Taking one minute from 0:00:30 borrows a day, and a year with it, while the 30 seconds stay.
  DecPackedSmallDateTime(sdt);
  EXPECT_DOUBLE_EQ(PackedSmallDateTimeToDateTime(sdt), EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 30, 0));
}

TEST(PackedDateTime, RangeChecks) {
  // Hour 24 is accepted, while 60 minutes and 1000 milliseconds are out of range.
  EXPECT_NO_THROW(CheckTime(24, 0, 0, 0));
  std::string err = ErrorOf([] { CheckTime(10, 60, 0, 0); });
  EXPECT_NE(err.find("Value violates subrange bounds - minutes: 60"), std::string::npos) << err;
  EXPECT_NE(err.find("CheckTime"), std::string::npos);
  // Month and day are both out of range; the month is the one reported.
  err = ErrorOf([] { CheckDate(2024, 13, 40); });
  EXPECT_NE(err.find("- month: 13"), std::string::npos) << err;
  err = ErrorOf([] { CheckDate(0, 1, 1); });
  EXPECT_NE(err.find("- year: 0"), std::string::npos) << err;
  EXPECT_THROW(CheckTime(0, 0, 0, 1000), TQXException);
  std::uint32_t last = EncodePackedDate(EncodeDate(9999, 12, 31));
  EXPECT_ANY_THROW(IncPackedDate(last));
}

TEST(PackedDateTime, GuidSteps) {
  std::uint8_t g[16] = {};
  g[14] = 0x05;
  g[15] = 0xFF;
  IncGUIDValue(g);
  EXPECT_EQ(g[14], 0x06);
  EXPECT_EQ(g[15], 0xFF);
  // With bytes 1 to 15 all at 0xFF there is nothing left to raise, so the value stays as it is and
  // byte 0 is not drawn in.
  std::uint8_t top[16];
  std::memset(top, 0xFF, 16);
  top[0] = 0x12;
  IncGUIDValue(top);
  EXPECT_EQ(top[0], 0x12);
  EXPECT_EQ(top[15], 0xFF);
  std::uint8_t low[16] = {0x7F};
  low[3] = 1;
  DecGUIDValue(low);
  EXPECT_EQ(low[3], 0);
  DecGUIDValue(low);  // bytes 1 to 15 all zero: unchanged, byte 0 untouched
  EXPECT_EQ(low[0], 0x7F);
}

TEST(FieldValueText, TagsNumbersAndEmptyValues) {
  platform::TFormatSettings saved = platform::FormatSettings();
  platform::ResetFormatSettings();
  EXPECT_EQ(FieldValueToText(TVariant::Int64(4294967296LL), qftUInt64, false, 0), "4294967296");
  // The signed 64-bit value is read as unsigned: -1 becomes 2^64 - 1.
  EXPECT_EQ(FieldValueToText(TVariant::Int64(-1), qftUInt64, false, 0), "18446744073709551615");
  // The third argument marks the field as empty. A blob type still gives its tag then, in lower
  // case here, while a number gives an empty text even though the variant holds 5.
  EXPECT_EQ(FieldValueToText(TVariant("x"), qftLongMemo, true, 0), "[longmemo]");
  EXPECT_EQ(FieldValueToText(TVariant(), qftBitmap, false, 0), "[BITMAP]");
  EXPECT_EQ(FieldValueToText(TVariant(5), qftLongInt, true, 0), "");
  EXPECT_EQ(FieldValueToText(TVariant::Null(), qftLongInt, false, 0), "");
  EXPECT_EQ(FieldValueToText(TVariant(-42), qftSmallInt, false, 0), "-42");
  EXPECT_EQ(FieldValueToText(TVariant(true), qftBoolean, false, 0), "True");
  EXPECT_EQ(FieldValueToText(TVariant(2.5), qftDouble, false, 0), "2,5");
  EXPECT_EQ(FieldValueToText(TVariant::Date(EncodeDate(2024, 3, 15)), qftDate, false, 0), "15.03.2024");
  EXPECT_EQ(FieldValueToText(TVariant("abc"), qftLongString, false, 0), "abc");
  platform::FormatSettings() = saved;
}

TEST(FieldValueText, TextsToValues) {
  platform::TFormatSettings saved = platform::FormatSettings();
  platform::ResetFormatSettings();
  for (int t = 0; t <= kQXFieldTypeCount; ++t)
    EXPECT_TRUE(TextToFieldValue(static_cast<TQXFieldType>(t), "").IsNull()) << t;
  TVariant v = TextToFieldValue(qftLongInt, "123");
  EXPECT_EQ(v.VarType(), platform::varInteger);
  EXPECT_EQ(v.RawInt(), 123);
  EXPECT_EQ(TextToFieldValue(qftUInt64, "9000000000").RawInt(), 9000000000LL);
  EXPECT_EQ(TextToFieldValue(qftDate, "15.03.2024").ToDate(), EncodeDate(2024, 3, 15));
  // A typed midnight becomes kMarkedMidnight, since 0 would be packed as no time at all.
  EXPECT_EQ(TextToFieldValue(qftSmallTime, "0:00").ToDouble(), kMarkedMidnight);
  EXPECT_EQ(TextToFieldValue(qftCurrency, "1,5").VarType(), platform::varCurrency);
  EXPECT_EQ(TextToFieldValue(qftLongString, "x").VarType(), platform::varString);
  EXPECT_THROW(TextToFieldValue(qftLongInt, "12a"), platform::EConvertError);
  EXPECT_DOUBLE_EQ(StrToTimeMarked("10:30"), EncodeTime(10, 30, 0, 0));
  EXPECT_EQ(StrToTimeMarked("0:00"), kMarkedMidnight);
  platform::FormatSettings() = saved;
}

TEST(FieldValueText, VariantsTakeTheFieldsType) {
  EXPECT_EQ(VarAsFieldType(TVariant(7), qftByte).VarType(), platform::varByte);
  EXPECT_EQ(VarAsFieldType(TVariant(7), qftUInt64).VarType(), platform::varInt64);
  // Currency counts in ten-thousandths, so 1.5 is 15000. The text is read with the settings in
  // force, whose decimal separator has to be a comma.
  EXPECT_EQ(VarAsFieldType(TVariant("1,5"), qftCurrency).ToCurrency(), 15000);
  EXPECT_EQ(VarAsFieldType(TVariant("abc"), qftGUID).RawString(), "abc");  // copied as it is
  EXPECT_ANY_THROW(VarAsFieldType(TVariant("abc"), qftLongInt));
}

}  // namespace
}  // namespace qx
