/*
 * Checks the lenient text readers, the formatters and the conversions between numeric domains,
 * mostly against literal results. The expected texts depend on shared format settings, so the
 * tests run under a fixture that sets them first. Two tests compare with Python instead: they
 * write their cases as lines of text, run a short program over them through RunPython, and match
 * output to cases by index. Currency values are integers counting ten-thousandths, so 12,5 is
 * 125000.
 */
#include "foundation/value_conversions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"
#include "scratch_dir.h"

namespace qx {
namespace {

using platform::EConvertError;

// gtest builds a new fixture for each test, and locale is constructed before SetUp runs, so the
// separator is changed on top of the defaults. The plain space matters to texts such as "1
// 234,50".
struct ValueConversionsTest : ::testing::Test {
  platform::ScopedFormatSettings locale{platform::DefaultFormatSettings()};
  void SetUp() override {
    auto& fs = platform::FormatSettings();
    fs.ThousandSeparator = ' ';
  }
};

// Runs a python3 program over an input file and returns its output lines.
std::vector<std::string> RunPython(const std::string& program, const std::string& input) {
  test::ScratchDir dir;
  const std::string script = dir / "check.py";
  const std::string data = dir / "input.txt";
  // The unnamed stream closes at the end of this statement, which flushes the script before Python
  // opens it; the data file works the same way.
  std::ofstream(script) << program;
  std::ofstream(data) << input;
  const test::CommandResult r = test::RunCommand(std::string(QX_PYTHON3) + " " + script + " " + data);
  // A non-fatal check, because gtest's ASSERT macros need a function returning void. The callers
  // therefore assert the number of lines before they index into the result.
  EXPECT_EQ(r.Status, 0);
  std::vector<std::string> lines;
  std::istringstream out(r.Output);
  for (std::string line; std::getline(out, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST_F(ValueConversionsTest, LenientIntegerParsing) {
  EXPECT_EQ(ParseInt64(""), 0);
  EXPECT_EQ(ParseInt64("no digits"), 0);
  EXPECT_EQ(ParseInt64("Total: 1 234 pcs"), 1234);
  EXPECT_EQ(ParseInt64("-42"), -42);
  // Letters separate this minus from the digits, and in "1-2" the sign follows a digit; both raise
  // instead of yielding a partial number.
  EXPECT_THROW(ParseInt64("abc-def 12"), EConvertError);
  EXPECT_THROW(ParseInt64("1-2"), EConvertError);
  // The unsigned reader passes over the sign instead of negating.
  EXPECT_EQ(ParseUInt64("-5"), 5u);
  EXPECT_EQ(ParseUInt64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_THROW(ParseInt64("99999999999999999999"), EConvertError);
}

TEST_F(ValueConversionsTest, TextsLongerThan32KAreScannedByTheirRealLength) {
  // A 16-bit length would see 40 000 as negative (and 70 000 as 4 464,
  // missing the digits at the end).
  EXPECT_EQ(ParseInt64(std::string(40000, 'x') + "17"), 17);
  EXPECT_EQ(ParseFloat(std::string(70000, ' ') + "2,5"), 2.5L);
  // Positions count from 1, with 0 for no digit, and the second argument limits how many
  // characters are scanned. In "a1" with limit 1 the digit at position 2 is not reached.
  EXPECT_EQ(PosFirstDigit(std::string(70000, 'a') + "1", 70001), 70001);
  EXPECT_EQ(PosFirstDigit("a1", 1), 0);
  EXPECT_EQ(PosFirstDigit("1", 0), 0);
}

TEST_F(ValueConversionsTest, LenientFloatCurrencyAndBoolean) {
  EXPECT_EQ(ParseFloat("Price: 12,5"), 12.5L);
  EXPECT_EQ(ParseFloat("1e3"), 1000.0L);
  EXPECT_EQ(ParseFloat("1 234,5"), 1234.5L);
  // The dot belongs to the text before the amount and must not be taken for a decimal point: 99,95
  // times 10000 is 999500.
  EXPECT_EQ(ParseCurrency("\xF0. 99,95"), 999500);
  EXPECT_EQ(ParseCurrency("1 234,50 \xF0."), 12345000);
  EXPECT_EQ(ParseCurrency("x"), 0);
  EXPECT_TRUE(ParseBoolean("  t  "));
  // Spaces inside the word do not stop it from being read as false.
  EXPECT_FALSE(ParseBoolean("f a l s e"));
  EXPECT_FALSE(ParseBoolean(""));
  EXPECT_TRUE(ParseBoolean("true"));
  EXPECT_TRUE(ParseBoolean("2"));
  EXPECT_THROW(ParseBoolean("yes"), EConvertError);
}

TEST_F(ValueConversionsTest, DatesTimesAndTheMidnightMarker) {
  const TDateTime day = platform::EncodeDate(2024, 2, 1);
  EXPECT_EQ(ParseDateTime("01.02.2024"), day);
  TDateTime marked = ParseDateTime("on 01.02.2024 00:00:00");
  // A written 00:00:00 would otherwise be lost, since midnight adds nothing to the day number. The
  // reader adds ZeroTimeMarker, and the formatters then print the time, while the unmarked day
  // prints as a date alone.
  EXPECT_DOUBLE_EQ(marked, day + ZeroTimeMarker);
  EXPECT_TRUE(HasZeroTimeMarker(marked));
  EXPECT_EQ(DateTimeToStrMs(marked), "01.02.2024 00:00:00");
  EXPECT_EQ(DateTimeToStrMarked(marked), "01.02.2024 00:00:00");
  EXPECT_EQ(DateTimeToStrMs(day), "01.02.2024");

  TDateTime ms = ParseDateTime("01.02.2024 10:15:30, 45");
  // The digits after the comma are a count of milliseconds, not a decimal fraction: 45 means 45 ms
  // and is written back padded as 045.
  EXPECT_EQ(platform::DecodeDateTime(ms).MilliSecond, 45);
  EXPECT_EQ(DateTimeToStrMs(ms), "01.02.2024 10:15:30, 045");
  EXPECT_EQ(TimeToStrMs(ms), "10:15:30, 045");
  // A day has 86400000 milliseconds, so this is 45 ms past midnight; the time appears without any
  // marker.
  EXPECT_EQ(DateTimeToStrMs(day + 45.0 / 86400000.0), "01.02.2024 00:00:00, 045");
  EXPECT_THROW(StrToTimeMs("10:15:30,1500"), EConvertError);
  EXPECT_DOUBLE_EQ(ParseTime("at 10:30 sharp"), 10.5 / 24);
  EXPECT_EQ(ParseDate("01.02.2024 10:00"), day);
  // A text that forms no date gives 0, but a complete date that does not exist, such as 31
  // February, raises.
  EXPECT_EQ(ParseDateTime("12"), 0);
  EXPECT_THROW(ParseDate("31.02.2024"), EConvertError);
}

// Every checked reader accepts exactly the texts its raising form reads,
// with the same value, and refuses the ones it raises on.
TEST_F(ValueConversionsTest, CheckedReadersAgreeWithTheRaisingOnes) {
  // Each text goes to each reader, including readers of another type, so refusals are compared as
  // well as values.
  const char* texts[] = {"", "no digits", "Total: 1 234 pcs", "-42", "abc-def 12", "1-2", "99999999999999999999",
                         "Price: 12,5", "1e3", "1e5000", "x", "\xF0. 99,95", "1 234,50 \xF0.", "  t  ", "f a l s e",
                         "true", "2", "yes", "01.02.2024", "on 01.02.2024 00:00:00", "01.02.2024 10:15:30, 45",
                         "01.02.2024 10:15:30,1500", "01.02.2024 10:15:30,x", "31.02.2024", "12", "10:30"};
  // Runs both forms on one text. The raising form sets the expectation, with any std::exception
  // counting as a refusal; values are compared only when both forms succeeded.
  auto agree = [](const char* name, const std::string& text, auto raising, auto checked) {
    SCOPED_TRACE(std::string(name) + " \"" + text + "\"");
    decltype(raising(text)) expected{}, got{};
    bool raised = false;
    try {
      expected = raising(text);
    } catch (const std::exception&) {
      raised = true;
    }
    const bool read = checked(text, got);
    EXPECT_EQ(read, !raised);
    if (read && !raised) {
      EXPECT_EQ(got, expected);
    }
  };
  for (const char* t : texts) {
    agree("ParseInt64", t, ParseInt64, TryParseInt64);
    agree("ParseFloat", t, ParseFloat, TryParseFloat);
    agree("ParseCurrency", t, ParseCurrency, TryParseCurrency);
    agree("ParseBoolean", t, ParseBoolean, TryParseBoolean);
    agree("ParseDateTime", t, ParseDateTime, TryParseDateTime);
    agree("StrToDateTimeMs", t, StrToDateTimeMs, TryStrToDateTimeMs);
  }
}

TEST_F(ValueConversionsTest, FormattersAndGuids) {
  EXPECT_EQ(Int64ToText(-7), "-7");
  EXPECT_EQ(UInt64ToText(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(ExtendedToText(0.1L + 0.2L), "0,3");
  EXPECT_EQ(ExtendedToText(1e20L), "1E20");
  EXPECT_EQ(CurrencyToText(12345000), "1 234,50 \xF0.");
  // -26750 is -2,675, and the tie goes away from zero.
  EXPECT_EQ(CurrencyToText(-26750), "-2,68 \xF0.");
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(CapitalizeWord("FALSE"), "False");
  // The literals are UTF-8 while UpperTrim works on ANSI text, so both sides are converted.
  EXPECT_EQ(UpperTrim(platform::Utf8ToAnsi("  общий ")), platform::Utf8ToAnsi("ОБЩИЙ"));
  TGUID g = StrToGUIDEx("01234567-89ab-cdef-0123-456789abcdef");
  // 32 hex digits and 4 hyphens; braces would make it 38.
  EXPECT_EQ(GUIDToStrEx(g, true).size(), 36u);
  EXPECT_EQ(GUIDToText(g), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(StrToGUIDEx(GUIDToText(g)), g);
  EXPECT_THROW(StrToGUIDEx("{0123}"), EConvertError);
  // The checked form reads what the raising one reads and refuses the rest
  // without touching its output.
  TGUID out = g;
  EXPECT_TRUE(TryStrToGUIDEx("{FEDCBA98-7654-3210-FEDC-BA9876543210}", out));
  EXPECT_EQ(GUIDToText(out), "{FEDCBA98-7654-3210-FEDC-BA9876543210}");
  EXPECT_TRUE(TryStrToGUIDEx("01234567-89ab-cdef-0123-456789abcdef", out));
  EXPECT_EQ(out, g);
  // out holds g when the loop begins, so a refused text that wrote even part of a result would
  // show in the comparison.
  for (const char* bad : {"", "{0123}", "01234567-89ab-cdef-0123-456789abcdeg", "01234567+89ab-cdef-0123-456789abcdef",
                          "{01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef0"}) {
    EXPECT_FALSE(TryStrToGUIDEx(bad, out)) << bad;
    EXPECT_EQ(out, g) << bad;
    EXPECT_THROW(StrToGUIDEx(bad), EConvertError) << bad;
  }
}

TEST_F(ValueConversionsTest, ConversionMatrix) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // All 64 bits set read as -1: the bits are kept, not range-checked.
  EXPECT_EQ(ConvertUInt64ToInt64(max), -1);
  EXPECT_EQ(ConvertUInt64ToString(max), "18446744073709551615");
  // True is -1 in the signed domains, so its currency form is -1 times 10000; the unsigned domain
  // uses 1.
  EXPECT_EQ(ConvertBooleanToCurrency(true), -10000);
  EXPECT_EQ(ConvertBooleanToUInt64(true), 1u);
  EXPECT_EQ(ConvertBooleanToInt64(true), -1);
  EXPECT_EQ(ConvertBooleanToDateTime(true), -1.0);
  // Ties go to the even neighbour here, 2.5 to 2 and 3.5 to 4, whereas RoundToDigits takes 2.5 to
  // 3.
  EXPECT_EQ(ConvertExtendedToInt64(2.5L), 2);
  EXPECT_EQ(ConvertExtendedToInt64(3.5L), 4);
  EXPECT_EQ(ConvertExtendedToInt64(-2.5L), -2);
  EXPECT_EQ(ConvertExtendedToUInt64(-1.0L), max);
  EXPECT_EQ(ConvertExtendedToCurrency(2.67495L), 26750);
  EXPECT_EQ(ConvertCurrencyToInt64(25000), 2);
  EXPECT_EQ(ConvertCurrencyToInt64(35000), 4);
  EXPECT_EQ(ConvertCurrencyToString(125000), "12,5");
  EXPECT_EQ(ConvertCurrencyToString(-30000), "-3");
  EXPECT_EQ(ConvertDateTimeToCurrency(1.5), 15000);
  EXPECT_EQ(ConvertStringToBoolean("T"), true);
  EXPECT_EQ(ConvertInt64ToCurrency(-3), -30000);
  // Values that do not fit raise the conversion error instead of wrapping.
  EXPECT_THROW(ConvertExtendedToInt64(1e19L), EConvertError);
  EXPECT_THROW(ConvertExtendedToUInt64(1e20L), EConvertError);
  EXPECT_THROW(ConvertExtendedToInt64(NAN), EConvertError);
  EXPECT_THROW(ConvertDateTimeToInt64(1e300), EConvertError);
  // Currency needs a factor of 10000 within a signed 64-bit integer, so whole numbers beyond about
  // 922 trillion do not fit.
  EXPECT_THROW(ConvertUInt64ToCurrency(max), EConvertError);
  EXPECT_THROW(ConvertInt64ToCurrency(std::numeric_limits<std::int64_t>::min()), EConvertError);
  EXPECT_THROW(ConvertExtendedToCurrency(1e16L), EConvertError);
  // Every numeric domain converts to Boolean as not zero and back.
  for (bool b : {false, true}) {
    EXPECT_EQ(ConvertInt64ToBoolean(ConvertBooleanToInt64(b)), b);
    EXPECT_EQ(ConvertExtendedToBoolean(ConvertBooleanToExtended(b)), b);
    EXPECT_EQ(ConvertCurrencyToBoolean(ConvertBooleanToCurrency(b)), b);
    EXPECT_EQ(ConvertUInt64ToBoolean(ConvertBooleanToUInt64(b)), b);
    EXPECT_EQ(ConvertDateTimeToBoolean(ConvertBooleanToDateTime(b)), b);
  }
}

TEST_F(ValueConversionsTest, DateTimeToStringRule) {
  // A zero date part leaves only the time, and a zero fraction only the date. 45000.25 has both: a
  // quarter of a day is 6 hours, written without a leading zero.
  EXPECT_EQ(ConvertDateTimeToString(0.5), "12:00:00");
  EXPECT_EQ(ConvertDateTimeToString(45000.0), "15.03.2023");
  EXPECT_EQ(ConvertDateTimeToString(45000.25), "15.03.2023 6:00:00");
}

TEST_F(ValueConversionsTest, RoundToDigitsWorkedExamples) {
  EXPECT_EQ(RoundToDigits(2, 2.675L), 2.68L);
  EXPECT_EQ(RoundToDigits(2, -2.675L), -2.68L);
  EXPECT_EQ(RoundToDigits(0, 12.5L), 13.0L);
  EXPECT_EQ(RoundToDigits(2, 1.004L), 1.0L);
  EXPECT_EQ(RoundToDigits(0, 2.5L), 3.0L);
  // The binary value of the double 2.675 lies below 2.675; the decision is
  // made on its 15-digit text.
  EXPECT_EQ(static_cast<double>(RoundToDigits(2, static_cast<double>(2.675))), 2.68);
}

TEST_F(ValueConversionsTest, RoundToDigitsAgreesWithPythonDecimal) {
  std::ostringstream in;
  std::vector<std::pair<int, double>> cases;
  const double specials[] = {2.675, -2.675, 1.005, 0.125, 0.285, 1.255, 8.345, 1234.5678, -0.0049, 99.995, 0.5, 1.5};
  for (double x : specials) {
    for (int d : {0, 1, 2, 3, 4}) cases.push_back({d, x});
  }
  // These values have three decimals, and those ending in 5 are ties at two digits: k = -1930
  // gives -1.925. The next loop does the same for one digit, where odd k gives ties such as 0.35.
  for (int k = -2000; k <= 2000; k += 7) cases.push_back({2, k / 1000.0 + 0.005});
  for (int k = 1; k <= 500; k += 3) cases.push_back({1, k * 0.05});
  for (const auto& c : cases) {
    char buf[64];
    // Seventeen significant digits identify a double exactly, so Python starts from the same
    // value.
    std::snprintf(buf, sizeof buf, "%d %.17g\n", c.first, c.second);
    in << buf;
  }
  // Python first reduces the value to 15 significant digits and only then rounds; decimal's
  // ROUND_HALF_UP takes ties away from zero, for negative values too. For d = 2 the quantum is
  // 0.01.
  const char* program =
      "import sys\n"
      "from decimal import Decimal, ROUND_HALF_UP\n"
      "for line in open(sys.argv[1]):\n"
      "    d, x = line.split()\n"
      "    v = Decimal(format(float(x), '.15g'))\n"
      "    q = v.quantize(Decimal(1).scaleb(-int(d)), rounding=ROUND_HALF_UP)\n"
      "    print(format(q, 'f'))\n";
  std::vector<std::string> expected = RunPython(program, in.str());
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TExtended r = RoundToDigits(static_cast<std::int16_t>(cases[i].first), cases[i].second);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Lf", cases[i].first, r);
    std::string got(buf);
    std::string want = expected[i];
    // Decimal keeps the sign of a negative zero: -0.0049 at two digits prints as -0.00. The sign
    // is dropped on both sides when only zeros remain, so that it cannot cause a mismatch.
    if (want == "-0" || want.rfind("-0.", 0) == 0) {
      if (want.find_first_not_of("-0.") == std::string::npos) want = want.substr(1);
    }
    if (got.find_first_not_of("-0.") == std::string::npos && got[0] == '-') got = got.substr(1);
    EXPECT_EQ(got, want) << "RoundToDigits(" << cases[i].first << ", " << cases[i].second << ")";
  }
}

TEST_F(ValueConversionsTest, DayCountsAgreeWithPythonDatetime) {
  std::ostringstream in;
  // The list surrounds day 0, 30 December 1899, whose neighbours count as -1 and 1. In 1900, which
  // has no leap day, 28 February and 1 March are consecutive, days 60 and 61. The first and last
  // entries are the limits of Python's date type.
  std::vector<std::array<int, 3>> dates = {{1, 1, 1},     {1600, 2, 29}, {1899, 12, 29}, {1899, 12, 30},
                                           {1899, 12, 31}, {1900, 2, 28}, {1900, 3, 1},   {2000, 2, 29},
                                           {2024, 2, 1},  {9999, 12, 31}};
  // The day stays within 1 to 28, so it exists in any month; 1850 gives 3 March.
  for (int y = 1850; y <= 2150; y += 13) dates.push_back({y, (y % 12) + 1, (y % 28) + 1});
  for (const auto& d : dates) in << d[0] << " " << d[1] << " " << d[2] << "\n";
  const char* program =
      "import sys, datetime\n"
      "base = datetime.date(1899, 12, 30)\n"
      "for line in open(sys.argv[1]):\n"
      "    y, m, d = map(int, line.split())\n"
      "    print((datetime.date(y, m, d) - base).days)\n";
  std::vector<std::string> expected = RunPython(program, in.str());
  ASSERT_EQ(expected.size(), dates.size());
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const auto& d = dates[i];
    TDateTime v = platform::EncodeDate(d[0], d[1], d[2]);
    EXPECT_EQ(static_cast<long long>(v), std::stoll(expected[i])) << d[0] << "-" << d[1] << "-" << d[2];
    // Decoding must return the same date, also for the negative day numbers before the base.
    platform::TDateParts p = platform::DecodeDateTime(v);
    EXPECT_EQ(p.Year, d[0]);
    EXPECT_EQ(p.Month, d[1]);
    EXPECT_EQ(p.Day, d[2]);
  }
}

}  // namespace
}  // namespace qx
