#include "client/request_rules.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/locale_settings.h"

namespace qx::client {
namespace {

TEST(RequestRules, TheServerVersionIsComparedPartByPartAsTexts) {
  struct Case {
    const char* Version;
    TVersionVerdict Verdict;
  };
  const Case cases[] = {
      {"2.5.0", TVersionVerdict::Same},
      {"2.5.0.7", TVersionVerdict::Same},     // parts beyond the third are not looked at
      {"2.5.1", TVersionVerdict::Notice},
      {"2.5", TVersionVerdict::Notice},       // the third part repeats the last one, 5
      {"2.5.00", TVersionVerdict::Notice},    // texts, not numbers
      {"2.6.0", TVersionVerdict::Refused},
      {"3.5.0", TVersionVerdict::Refused},
      {"02.5.0", TVersionVerdict::Refused},
      {"", TVersionVerdict::Refused},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckServerVersion(c.Version), c.Verdict) << c.Version;
}

TEST(RequestRules, TheInformationLineCarriesTheMessageAndTheDaysToPayment) {
  const platform::TColor current = 0x00C0FFu, answer = 0x80FF80u;
  const platform::TDateTime today = 46000.0;

  // No message, no payment: nothing after the rate, colour 0 keeps the line's.
  TInfoLine plain = ComposeInfoLine("", 0, current, false, today, 0);
  EXPECT_EQ(plain.Text, "");
  EXPECT_EQ(plain.Color, current);

  const std::string pay = platform::Utf8ToAnsi("Оплата");
  TInfoLine message = ComposeInfoLine(pay, static_cast<std::int32_t>(answer), current, false, today, 0);
  EXPECT_EQ(message.Text, "; " + pay);
  EXPECT_EQ(message.Color, answer);

  // Payment due today, at any time of the day: 0 days, red whatever the answer's colour.
  TInfoLine due = ComposeInfoLine(pay, static_cast<std::int32_t>(answer), current, true, today, today + 0.75);
  EXPECT_EQ(due.Text, "; " + pay + platform::Utf8ToAnsi("; дней до платежа: 0"));
  EXPECT_EQ(due.Color, 0x0000FFu);

  // Three days past or ahead count the same, fractions cut off, answer's colour kept.
  for (platform::TDateTime payment : {today - 3.0, today + 3.5}) {
    TInfoLine days = ComposeInfoLine("", static_cast<std::int32_t>(answer), current, true, today, payment);
    EXPECT_EQ(days.Text, platform::Utf8ToAnsi("; дней до платежа: 3")) << payment;
    EXPECT_EQ(days.Color, answer);
  }
}

TEST(RequestRules, TheLabelShowsTheRateWithTheSettingsDecimalSeparator) {
  platform::ScopedFormatSettings scoped;
  platform::FormatSettings().DecimalSeparator = ',';
  const std::string pay = platform::Utf8ToAnsi("Оплата");
  TInfoLine line = ComposeInfoLine(pay, 0, 0, true, 46000.0, 46012.0);
  EXPECT_EQ(InfoLabelText(41.2, line.Text),
            platform::Utf8ToAnsi(" курс грн./EUR = 41,2; Оплата; дней до платежа: 12"));
  platform::FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(InfoLabelText(40, ""), platform::Utf8ToAnsi(" курс грн./EUR = 40"));
}

}  // namespace
}  // namespace qx::client
