/*
 * Pins variants, and the number, currency, date and Boolean texts beneath them, to exact values,
 * message texts and exception types. The fixture installs the default format settings before a
 * test body runs, so the decimal comma and day-first dates in the expectations come from there.
 * The locale tests then alter those shared settings through FormatSettings() or lay another set
 * over them. Currency amounts are integers counting ten-thousandths throughout, so 125000 reads as
 * 12,5.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"
#include "platform/named_locales.h"
#include "platform/number_text.h"

namespace qx::platform {
namespace {

struct VariantTest : ::testing::Test {
  // GoogleTest builds a fresh fixture for each test, so a test that edits the settings does not
  // have to put them back for the next one.
  ScopedFormatSettings locale{DefaultFormatSettings()};
};

TEST_F(VariantTest, ConstructorsPickTheirTypes) {
  EXPECT_EQ(TVariant().VarType(), varEmpty);
  EXPECT_EQ(TVariant::Null().VarType(), varNull);
  EXPECT_EQ(TVariant(1).VarType(), varInteger);
  EXPECT_EQ(TVariant(1LL).VarType(), varInt64);
  // 4000000000 lies above the signed 32-bit maximum of 2147483647; kept in a signed 32-bit slot it
  // would read back as -294967296.
  EXPECT_EQ(TVariant(4000000000u).VarType(), varLongWord);
  EXPECT_EQ(TVariant(4000000000u).ToInt64(), 4000000000LL);
  EXPECT_EQ(TVariant(1.5).VarType(), varDouble);
  EXPECT_EQ(TVariant(true).VarType(), varBoolean);
  EXPECT_EQ(TVariant("a").VarType(), varString);
  EXPECT_EQ(TVariant(u"a").VarType(), varOleStr);
  EXPECT_EQ(TVariant::StrArg("a").VarType(), varStrArg);
  EXPECT_EQ(TVariant::Currency(10000).ToDouble(), 1.0);
  int x = 0;
  // The variant keeps the address itself, so x has to outlive ref.
  TVariant ref = TVariant::ByRef(varInteger, &x);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(ref.RawRef(), &x);
}

TEST_F(VariantTest, ConversionsFollowTheRuntimeRules) {
  EXPECT_EQ(TVariant(true).ToInt64(), -1);
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding half up would give
  // 3 for the first.
  EXPECT_EQ(TVariant(2.5).ToInt64(), 2);
  EXPECT_EQ(TVariant(3.5).ToInt64(), 4);
  EXPECT_EQ(TVariant("12").ToInt64(), 12);
  EXPECT_EQ(TVariant("2,5").ToDouble(), 2.5);
  EXPECT_EQ(TVariant("True").ToInt64(), -1);
  // Empty and Null part ways here: both read as an empty text, but Empty counts as 0 while Null
  // raises when a number is asked for.
  EXPECT_EQ(TVariant().ToInt64(), 0);
  EXPECT_EQ(TVariant().ToString(), "");
  EXPECT_EQ(TVariant::Null().ToString(), "");
  EXPECT_EQ(TVariant(2.5).ToString(), "2,5");
  EXPECT_EQ(TVariant::Currency(125000).ToString(), "12,5");
  EXPECT_EQ(TVariant(false).ToString(), "False");
  EXPECT_EQ(TVariant::Date(EncodeDate(2024, 2, 1)).ToString(), "01.02.2024");
  // The wide letter U+0416 narrows to one byte, 0xC6, its place in the Windows-1251 code page.
  EXPECT_EQ(TVariant(u"\u0416").ToString(), "\xC6");
  EXPECT_EQ(TVariant("01.02.2024").ToDate(), EncodeDate(2024, 2, 1));
  EXPECT_THROW(TVariant::Null().ToInt64(), EVariantTypeCastError);
  EXPECT_THROW(TVariant("x").ToDouble(), EVariantTypeCastError);
  // 1e300 is a valid double, so the failure is one of range and has its own exception type, apart
  // from the cast error for values of the wrong kind.
  EXPECT_THROW(TVariant(1e300).ToInt64(), EVariantOverflowError);
  EXPECT_THROW(TVariant(1e300).ToCurrency(), EVariantOverflowError);
  EXPECT_THROW(TVariant::OfType(varDispatch).ToString(), EVariantTypeCastError);
  // Dates from numbers; Booleans from texts; what does not convert names
  // the target type.
  EXPECT_EQ(TVariant(45000).ToDate(), 45000.0);
  EXPECT_EQ(TVariant().ToDate(), 0.0);
  EXPECT_TRUE(TVariant("true").ToBoolean());
  EXPECT_FALSE(TVariant("0").ToBoolean());
  const std::pair<std::function<void()>, const char*> refused[] = {
      {[] { TVariant::OfType(varDispatch).ToDate(); }, "Could not convert variant of type (Dispatch) into type (Date)"},
      {[] { TVariant("yes").ToBoolean(); }, "Could not convert variant of type (String) into type (Boolean)"},
  };
  for (const auto& c : refused) {
    try {
      c.first();
      // ADD_FAILURE records the missing exception and lets the loop reach the next case; FAIL
      // would leave the test.
      ADD_FAILURE() << c.second;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_STREQ(e.what(), c.second);
    }
  }
}

TEST_F(VariantTest, VarAsTypeChecksRanges) {
  EXPECT_EQ(VarAsType(TVariant(255), varByte).VarType(), varByte);
  EXPECT_THROW(VarAsType(TVariant(256), varByte), EVariantOverflowError);
  EXPECT_THROW(VarAsType(TVariant(-1), varLongWord), EVariantOverflowError);
  // 4294967296 is 2^32, one past the last LongWord. The value below it passes, and RawInt must
  // give it back as a positive number, not as -1.
  EXPECT_THROW(VarAsType(TVariant::Int64(4294967296LL), varLongWord), EVariantOverflowError);
  EXPECT_EQ(VarAsType(TVariant::Int64(4294967295LL), varLongWord).RawInt(), 4294967295LL);
  EXPECT_EQ(VarAsType(TVariant("7"), varSmallint).RawInt(), 7);
  EXPECT_EQ(VarAsType(TVariant(7), varOleStr).RawWide(), u"7");
  EXPECT_THROW(VarAsType(TVariant::Null(), varInteger), EVariantTypeCastError);
  // Null as the target drops the value and succeeds, whereas Null as the source of an integer
  // raises.
  EXPECT_EQ(VarAsType(TVariant(1), varNull).VarType(), varNull);
  EXPECT_THROW(VarAsType(TVariant(1e39), varSingle), EVariantOverflowError);
  try {
    VarAsType(TVariant("x"), varInteger);
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    // The message names Int64 although varInteger was asked for: the text already fails on its way
    // to a 64-bit integer.
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Int64)");
  }
}

TEST_F(VariantTest, CompareValue) {
  using R = TVariantRelationship;
  EXPECT_EQ(VarCompareValue(TVariant(), TVariant()), R::vrEqual);
  EXPECT_EQ(VarCompareValue(TVariant::Null(), TVariant::Null()), R::vrEqual);
  EXPECT_EQ(VarCompareValue(TVariant(), TVariant::Null()), R::vrNotEqual);
  EXPECT_EQ(VarCompareValue(TVariant(1), TVariant()), R::vrNotEqual);
  EXPECT_EQ(VarCompareValue(TVariant(1), TVariant(2.0)), R::vrLessThan);
  // Doubles just below 2^63 lie 1024 apart, so both values would round to the same double and
  // compare equal. The greater-than answer needs an integer comparison.
  EXPECT_EQ(VarCompareValue(TVariant::Int64(std::numeric_limits<std::int64_t>::max()),
                            TVariant::Int64(std::numeric_limits<std::int64_t>::max() - 1)),
            R::vrGreaterThan);
  // A text against a number compares as a number; as texts, "10" would sort before "9".
  EXPECT_EQ(VarCompareValue(TVariant("10"), TVariant(9)), R::vrGreaterThan);
  EXPECT_EQ(VarCompareValue(TVariant("b"), TVariant("a")), R::vrGreaterThan);
  EXPECT_EQ(VarCompareValue(TVariant("a"), TVariant(u"a")), R::vrEqual);
  EXPECT_EQ(VarCompareValue(TVariant::Currency(15000), TVariant(1.5)), R::vrEqual);
  EXPECT_EQ(VarCompareValue(TVariant(true), TVariant(-1)), R::vrEqual);
  EXPECT_THROW(VarCompareValue(TVariant("x"), TVariant(1)), EVariantTypeCastError);
  // Starts at a value other than the first expected answer, so the check below proves that r was
  // written. The Null comparison after it likewise has to change vrGreaterThan back.
  R r = R::vrNotEqual;
  EXPECT_TRUE(TryVarCompareValue(TVariant("10"), TVariant(9), r));
  EXPECT_EQ(r, R::vrGreaterThan);
  EXPECT_TRUE(TryVarCompareValue(TVariant(1), TVariant::Null(), r));
  EXPECT_EQ(r, R::vrNotEqual);
  // A text that is no number (or beyond a double) against a number, on
  // either side: the comparison raises that text's own conversion error,
  // the checked form answers false.
  auto messageOf = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  const std::pair<TVariant, TVariant> failing[] = {
      {TVariant("x"), TVariant(1)}, {TVariant(1.5), TVariant("x")}, {TVariant("1e400"), TVariant::Currency(1)}};
  for (const auto& pair : failing) {
    const TVariant& a = pair.first;
    const TVariant& b = pair.second;
    // The text stands on the left in some pairs and on the right in others; its own conversion
    // supplies the expected message.
    const TVariant& text = a.IsText() ? a : b;
    SCOPED_TRACE(text.ToString());
    const std::string expected = messageOf([&] { text.ToDouble(); });
    // An empty message means nothing was thrown. Without this check, two calls that both succeed
    // would match and pass.
    ASSERT_NE(expected, "");
    EXPECT_EQ(messageOf([&] { VarCompareValue(a, b); }), expected);
    EXPECT_FALSE(TryVarCompareValue(a, b, r));
  }
}

TEST_F(VariantTest, NumberTexts) {
  EXPECT_EQ(StrToInt64(" -12"), -12);
  EXPECT_EQ(StrToInt64("$FF"), 255);
  // The magnitude 9223372036854775808 fits Int64 only with the minus sign; the same digits without
  // it must raise.
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("-"), EConvertError);
  EXPECT_THROW(StrToInt64("1 2"), EConvertError);
  EXPECT_EQ(StrToFloat("-1,5E2"), -150.0L);
  // A decimal separator may end the number, but an exponent letter without digits may not, and a
  // dot is no separator under these settings.
  EXPECT_EQ(StrToFloat("2,"), 2.0L);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_THROW(StrToFloat("1E"), EConvertError);
  EXPECT_THROW(StrToFloat("1E99999"), EConvertError);
  // In ten-thousandths this is 9223372036854775807, the Int64 maximum; a last digit of 8 would be
  // one unit too many.
  EXPECT_EQ(StrToCurr("922337203685477,5807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToCurr("0,00005"), 0);  // half to even
  EXPECT_EQ(StrToCurr("0,00015"), 2);
  EXPECT_THROW(StrToCurr("922337203685477,5808"), EConvertError);
  EXPECT_EQ(FloatToStr(0.1L), "0,1");
  // Exponent form begins at 1E15 and, for small numbers, somewhere below 0,0001, the last value
  // here still written plainly.
  EXPECT_EQ(FloatToStr(1e15L), "1E15");
  EXPECT_EQ(FloatToStr(123456789012345.0L), "123456789012345");
  EXPECT_EQ(FloatToStr(0.0001L), "0,0001");
  EXPECT_EQ(FloatToStr(0.00001L), "1E-5");
  EXPECT_EQ(FloatToStr(-1.5e-7L), "-1,5E-7");
  EXPECT_EQ(FloatToStrFixed(2.5L, 3), "2,500");
  // A negative number that rounds to zero loses its sign.
  EXPECT_EQ(FloatToStrFixed(-0.0004L, 3), "0,000");
  EXPECT_EQ(CurrToStr(-12345), "-1,2345");
  // The literal is split after each \xA0 because a hex escape would otherwise take the following
  // digits as its own.
  EXPECT_EQ(CurrToStrCurrency(12345678900, 2), "1\xA0" "234\xA0" "567,89 \xF0.");
  // -50 is -0,0050, and the tie rounds away from zero to -0,01; half to even would give zero.
  EXPECT_EQ(CurrToStrCurrency(-50, 2), "-0,01 \xF0.");
  EXPECT_EQ(FloatToCurr(2.5L), 25000);
  // 1e15 times 10000 is 1e19, beyond the Int64 maximum of about 9.22e18.
  EXPECT_THROW(FloatToCurr(1e15L), EConvertError);
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

TEST_F(VariantTest, CurrencyFormsOfTheLocale) {
  struct Case {
    std::uint8_t neg;
    const char* text;
  };
  FormatSettings().CurrencyString = "$";
  const Case cases[] = {{0, "($1,00)"}, {1, "-$1,00"}, {5, "-1,00$"}, {8, "-1,00 $"}, {15, "(1,00 $)"}};
  for (const auto& c : cases) {
    FormatSettings().NegCurrFormat = c.neg;
    // The cast makes the failure message show a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(CurrToStrCurrency(-10000, 2), c.text) << static_cast<int>(c.neg);
  }
  // Positive amounts take their layout from this separate setting. With no decimals asked for, the
  // separator goes as well.
  FormatSettings().CurrencyFormat = 0;
  EXPECT_EQ(CurrToStrCurrency(10000, 0), "$1");
}

TEST_F(VariantTest, ALocaleWithoutACurrencySignWritesTheBareAmount) {
  // The Ukrainian locale of a program that shows hryvnia and euro amounts
  // side by side names no currency: no sign, no space left for one.
  TFormatSettings ua;
  ASSERT_TRUE(NamedFormatSettings("ru-UA", ua));
  ScopedFormatSettings scope(ua);
  EXPECT_EQ(CurrToStrCurrency(12345678900, 2), "1\xA0" "234\xA0" "567,89");
  EXPECT_EQ(CurrToStrCurrency(0, 2), "0,00");
  struct Case {
    std::uint8_t neg;
    const char* text;
  };
  // Formats 8 and 15 put a space before the sign when there is one, as in "-1,00 $"; without a
  // sign that space must vanish too.
  const Case cases[] = {{0, "(0,01)"}, {1, "-0,01"}, {3, "0,01-"}, {8, "-0,01"}, {15, "(0,01)"}};
  for (const auto& c : cases) {
    FormatSettings().NegCurrFormat = c.neg;
    EXPECT_EQ(CurrToStrCurrency(-50, 2), c.text) << static_cast<int>(c.neg);
  }
  // Its dates and numbers read as the Russian defaults do.
  EXPECT_EQ(ua.ShortDateFormat, DefaultFormatSettings().ShortDateFormat);
  EXPECT_EQ(ua.DecimalSeparator, ',');
  TFormatSettings ru;
  ASSERT_TRUE(NamedFormatSettings("ru-RU", ru));
  EXPECT_EQ(ru.CurrencyString, "\xF0.");
  EXPECT_FALSE(NamedFormatSettings("xx-XX", ru));
}

}  // namespace
}  // namespace qx::platform
