/*
 * Checks how the kind of a text is guessed, how kinds map to variant types, and how texts become
 * variants of a guessed or requested type. It also covers variant stream sizes and the tagged byte
 * image, packed DOS times, UTC file times and the digit readers. Where a guess feeds the reader,
 * too narrow a kind would surface as an overflow error. The time tests also depend on the zone
 * they put into the shared format settings.
 */
#include "foundation/value_kinds.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/conversion_error.h"
#include "platform/locale_settings.h"
#include "platform/os_error.h"

namespace qx {
namespace {

using platform::TVariant;

struct ValueKindsTest : ::testing::Test {
  platform::ScopedFormatSettings locale{platform::DefaultFormatSettings()};
};

TEST_F(ValueKindsTest, GuessValueKindTable) {
  struct Case {
    const char* text;
    TQXValueKind kind;
  };
  // Whole numbers are classed by length, not value: "-123" would fit a ShortInt but gets
  // qvkSmallInt, and the sign makes "+12" three characters, hence qvkWord. With a decimal comma,
  // two or four decimals mean currency, while one or three mean a float.
  const Case cases[] = {
      {"", qvkEmpty},
      {"   ", qvkEmpty},
      {"42", qvkByte},
      {"1000", qvkWord},
      {"65536", qvkLongWord},
      {"4294967296", qvkUInt64},
      {"-5", qvkShortInt},
      {"-123", qvkSmallInt},
      {"-123456", qvkInteger},
      {"-1234567890", qvkInt64},
      {"-", qvkInt64},
      {"12,50", qvkCurrency},
      {"12,5", qvkFloat},
      {"12,500", qvkFloat},
      {"1,2345", qvkCurrency},
      {"1E5", qvkFloat},
      {"01.02.2024", qvkDate},
      {"01.02.2024 10:15:00", qvkDateTime},
      {"10:15:00", qvkTime},
      {"10:15", qvkLongWord},  // widths count characters
      {"true", qvkBoolean},
      {"FALSE", qvkBoolean},
      {"yes", qvkString},
      {"'quoted'", qvkString},
      {"'", qvkString},
      {"1234567890123456789012345678901234567", qvkString},
      {"01234567-89AB-CDEF-0123-456789ABCDEF", qvkGUID},
      {"+12", qvkWord},
  };
  for (const auto& c : cases) EXPECT_EQ(GuessValueKind(c.text), c.kind) << "'" << c.text << "'";
}

TEST_F(ValueKindsTest, KindsToVariantTypes) {
  EXPECT_EQ(ValueKindToVarType(qvkNull), platform::varNull);
  EXPECT_EQ(ValueKindToVarType(128), platform::varNull);
  EXPECT_EQ(ValueKindToVarType(129), platform::varEmpty);
  EXPECT_EQ(ValueKindToVarType(qvkSingle), platform::varSingle);
  EXPECT_EQ(ValueKindToVarType(qvkCurrency), platform::varCurrency);
  EXPECT_EQ(ValueKindToVarType(qvkTextA), platform::varString);
  EXPECT_EQ(ValueKindToVarType(qvkWideTextB), platform::varOleStr);
  // A kind without a variant type of its own gives varNull, as does the number 100.
  EXPECT_EQ(ValueKindToVarType(qvkGUID), platform::varNull);
  EXPECT_EQ(ValueKindToVarType(100), platform::varNull);
  // Ten-digit numbers above the 32-bit range keep 64 bits.
  EXPECT_EQ(ValueKindToVarType(qvkUInt64), platform::varInt64);
}

TEST_F(ValueKindsTest, TextsReadAsTheirGuessedKind) {
  // Chains the guess and the read, so these checks fail if the two disagree about a kind.
  auto read = [](const std::string& s) { return StrToVariantByKind(s, GuessValueKind(s)); };
  TVariant big = read("4294967296");
  EXPECT_EQ(big.VarType(), platform::varInt64);
  EXPECT_EQ(big.RawInt(), 4294967296LL);
  EXPECT_EQ(read("9999999999").RawInt(), 9999999999LL);
  EXPECT_EQ(read("42").VarType(), platform::varByte);
  EXPECT_EQ(read("-5").VarType(), platform::varShortInt);
  // Currency is held in ten-thousandths: 12,50 becomes 125000.
  EXPECT_EQ(read("12,50").RawInt(), 125000);
  EXPECT_EQ(read("12,5").RawReal(), 12.5);
  EXPECT_EQ(read("01.02.2024").RawReal(), platform::EncodeDate(2024, 2, 1));
  EXPECT_EQ(read("true").RawInt(), -1);
  EXPECT_EQ(read("").VarType(), platform::varEmpty);
  // Reading as a string strips the enclosing quotes; the GUID kind on the next line keeps them.
  EXPECT_EQ(StrToVariantByKind("'abc'", qvkString).RawString(), "abc");
  EXPECT_EQ(StrToVariantByKind("'abc'", qvkGUID).RawString(), "'abc'");
  EXPECT_EQ(StrToVariantByKind("x", qvkWideTextA).VarType(), platform::varString);
  // Values that do not fit the kind's type raise.
  EXPECT_THROW(StrToVariantByKind("300", qvkByte), platform::EVariantOverflowError);
  // The kind is unsigned but its variant type is varInt64, so the largest unsigned value does not
  // fit.
  EXPECT_THROW(StrToVariantByKind("18446744073709551615", qvkUInt64), platform::EVariantOverflowError);
  EXPECT_THROW(StrToVariantByKind("-200", qvkShortInt), platform::EVariantOverflowError);
}

TEST_F(ValueKindsTest, TextsReadAsARequestedType) {
  EXPECT_EQ(StrToVariantByType("", platform::varEmpty).VarType(), platform::varEmpty);
  // varEmpty can only stand for an empty text; anything else is kept as a string so that its
  // content is not lost.
  EXPECT_EQ(StrToVariantByType("a", platform::varEmpty).VarType(), platform::varString);
  EXPECT_EQ(StrToVariantByType("", platform::varNull).VarType(), platform::varNull);
  EXPECT_EQ(StrToVariantByType("n = -7", platform::varSmallint).RawInt(), -7);
  EXPECT_EQ(StrToVariantByType("2,5", platform::varSingle).VarType(), platform::varSingle);
  EXPECT_EQ(StrToVariantByType("65535", platform::varWord).RawInt(), 65535);
  EXPECT_THROW(StrToVariantByType("65536", platform::varWord), platform::EVariantOverflowError);
  EXPECT_EQ(StrToVariantByType("x", platform::varDispatch).VarType(), platform::varString);
  EXPECT_EQ(VariantToInt64(TVariant::Null()), 0);
  EXPECT_EQ(VariantToInt64(TVariant("12")), 12);
  // A string variant without digits raises here, while a null variant counts as 0.
  EXPECT_THROW(VariantToInt64(TVariant("x")), platform::EVariantTypeCastError);
}

TEST_F(ValueKindsTest, VariantStreamSizes) {
  // A 2-byte type comes before the value: 2 + 8 = 10. Strings add 4 more bytes ahead of their
  // characters, so u"abc" takes 2 + 4 + 6 = 12. A type that cannot be sized gives -1.
  EXPECT_EQ(GetVariantStreamSize(TVariant::Int64(1)), 10);
  EXPECT_EQ(GetVariantStreamSize(TVariant()), 2);
  EXPECT_EQ(GetVariantStreamSize(TVariant(u"abc")), 12);
  EXPECT_EQ(GetVariantStreamSize(TVariant("abcd")), 10);
  EXPECT_EQ(GetVariantStreamSize(TVariant(true)), 3);
  EXPECT_EQ(GetVariantStreamSize(TVariant::OfType(platform::varDispatch)), -1);
}

TEST_F(ValueKindsTest, TaggedVariantImage) {
  TVariant v = BytesToTaggedVariant("AB");
  // "QUB", 2 as 32 bits, "AB", one pad byte: 10 bytes, 5 units.
  ASSERT_EQ(v.VarType(), platform::varOleStr);
  // Each unit holds two bytes, the low one first. The 32-bit length therefore starts in the high
  // half of the second unit and ends in the low half of the fourth, next to 'A'.
  EXPECT_EQ(v.RawWide(), (std::u16string{u'Q' | u'U' << 8, u'B' | 2 << 8, 0, u'A' << 8, u'B'}));
  // 3 + 4 + 3 bytes are already even, so no pad is added and the count stays at 5 units.
  EXPECT_EQ(BytesToTaggedVariant("ABC").RawWide().size(), 5u);
}

TEST_F(ValueKindsTest, DosTimesCarryTheAdjustmentBothWays) {
  platform::FormatSettings().TimeZone = "UTC";
  std::uint16_t date, time;
  const TDateTime midnight = platform::EncodeDate(2024, 2, 1);
  DateTimeToDosDateTime(midnight, date, time);
  // The packed time of midnight is 0, so the word shows the bare adjustment, 17FFh or 6143.
  EXPECT_EQ(time, 0x17FF);
  EXPECT_EQ(date, (2024 - 1980) << 9 | 2 << 5 | 1);
  EXPECT_EQ(DosDateTimeToDateTime(date, time), midnight);
  // Every valid time word fits the adjustment, the last one of the day too.
  const TDateTime late = platform::EncodeDateTime(2024, 2, 1, 23, 59, 58, 0);
  DateTimeToDosDateTime(late, date, time);
  // Seconds are stored in pairs, 58 as 29. The packed value 49021 plus 6143 is 55164, still within
  // 16 bits.
  EXPECT_EQ(time, (23 << 11 | 59 << 5 | 29) + 0x17FF);
  EXPECT_EQ(DosDateTimeToDateTime(date, time), late);
  // A word written by another program at or above 17FFh reads 6143 units
  // earlier: 03:00:00 (1800h) becomes 00:00:02.
  EXPECT_EQ(DosDateTimeToDateTime(date, 0x1800), platform::EncodeDateTime(2024, 2, 1, 0, 0, 2, 0));
  // Local time is converted by the settings' zone: UTC+3 stores 3 hours
  // earlier.
  platform::FormatSettings().TimeZone = "Europe/Moscow";
  DateTimeToDosDateTime(platform::EncodeDateTime(2024, 2, 1, 10, 0, 0, 0), date, time);
  EXPECT_EQ(time, (7 << 11) + 0x17FF);
  EXPECT_EQ(DosDateTimeToDateTime(date, time), platform::EncodeDateTime(2024, 2, 1, 10, 0, 0, 0));
  // Words that name no moment raise instead of giving garbage.
  EXPECT_THROW(DosDateTimeToDateTime(0, 0), platform::EConvertError);
  // Year 2024 with month 13; the zero date above has month 0 and day 0.
  EXPECT_THROW(DosDateTimeToDateTime(static_cast<std::uint16_t>(44 << 9 | 13 << 5 | 1), 0), platform::EConvertError);
  // Moments outside the DOS range are clamped to it.
  DateTimeToDosDateTime(platform::EncodeDate(1970, 1, 1), date, time);
  // The earliest DOS date, 1 January 1980, has year field 0.
  EXPECT_EQ(date, 1 << 5 | 1);
}

TEST_F(ValueKindsTest, UtcFileTime) {
  platform::FormatSettings().TimeZone = "Etc/GMT-2";  // UTC+2
  // 02:00 in a zone two hours ahead is midnight UTC, the start of Unix time.
  platform::TFileTime ft = DateTimeToUTCFileTime(platform::EncodeDateTime(1970, 1, 1, 2, 0, 0, 0));
  EXPECT_EQ(platform::FileTimeToUnixTime(ft), 0);
  // File times count from 1601, so an earlier moment gives 0.
  EXPECT_EQ(DateTimeToUTCFileTime(platform::EncodeDate(1500, 1, 1)).Ticks(), 0u);
}

TEST_F(ValueKindsTest, DigitReaders) {
  EXPECT_EQ(DigitsToInt(nullptr, 3), 0u);
  // A character that is not a digit restarts the number, so the last run of digits wins.
  EXPECT_EQ(DigitsToInt("12a45", 5), 45u);
  // Length 0 means reading up to the terminating zero; a positive length limits the scan, as "123"
  // with 2 gives 12.
  EXPECT_EQ(DigitsToInt("4294967295", 0), 4294967295u);
  EXPECT_EQ(DigitsToInt("123", 2), 12u);
  EXPECT_EQ(DigitsToInt("", 0), 0u);
  EXPECT_THROW(DigitsToInt("4294967296", 0), platform::EIntOverflow);
  EXPECT_THROW(DigitsToInt("10000000000", 0), platform::EIntOverflow);
  // Here the digit after the point is a decimal fraction: .5 is 500 ms.
  EXPECT_EQ(DigitsToDateTime("2024-02-01T10:15:30.5Z", 0), platform::EncodeDateTime(2024, 2, 1, 10, 15, 30, 500));
  EXPECT_EQ(DigitsToDateTime("2024-02-01", 0), platform::EncodeDate(2024, 2, 1));
  EXPECT_EQ(DigitsToDateTime("none", 0), 0);
  // Too short for a whole date.
  EXPECT_EQ(DigitsToDateTime("2024", 0), 0);
  EXPECT_EQ(DigitsToDateTime("2024-02", 0), 0);
  // Ten characters cover just the date, so the time is left out.
  EXPECT_EQ(DigitsToDateTime("2024-02-01T10:15:30", 10), platform::EncodeDate(2024, 2, 1));
  EXPECT_THROW(DigitsToDateTime("2024-13-01", 0), platform::EConvertError);
}

}  // namespace
}  // namespace qx
