/*
 * Turns values of a server answer into a version verdict and the text and colour of the
 * information line. The functions keep no state between calls; ComposeInfoLine builds the tail
 * that InfoLabelText sets behind the rate, so each piece of that tail brings its own leading "; ".
 */
#include "client/request_rules.h"

#include <cmath>

#include "client/common_routines.h"
#include "platform/codepage.h"
#include "platform/number_text.h"

namespace qx::client {

namespace {
constexpr const char* kDaysToPayment = "; дней до платежа: ";
constexpr const char* kRatePrefix = "курс грн./EUR = ";
constexpr platform::TColor kDueColor = 0x0000FF;  // red
}  // namespace

TVersionVerdict CheckServerVersion(std::string_view serverVersion) {
  // Against "2.5.0", "2.6.0" is refused here, while "2.5" passes and gets a notice below, its
  // third part reading as 5.
  for (int part = 1; part <= 2; ++part)
    if (NthField(serverVersion, '.', part) != NthField(kClientVersion, '.', part)) return TVersionVerdict::Refused;
  if (NthField(serverVersion, '.', 3) != NthField(kClientVersion, '.', 3)) return TVersionVerdict::Notice;
  return TVersionVerdict::Same;
}

TInfoLine ComposeInfoLine(const std::string& message, std::int32_t colour, platform::TColor currentColor,
                          bool hasPayment, platform::TDateTime serverDate, platform::TDateTime paymentDate) {
  TInfoLine line;
  line.Text = message.empty() ? std::string() : "; " + message;
  line.Color = colour == 0 ? currentColor : static_cast<platform::TColor>(colour);
  if (hasPayment) {
    // A payment 3.7 days ahead or past shows 3; half a day either way shows 0, and red then
    // replaces the message's colour.
    const long long days = static_cast<long long>(std::trunc(std::fabs(paymentDate - serverDate)));
    if (days == 0) line.Color = kDueColor;
    line.Text += platform::Utf8ToAnsi(kDaysToPayment) + std::to_string(days);
  }
  return line;
}

std::string InfoLabelText(double rate, const std::string& text) {
  return " " + platform::Utf8ToAnsi(kRatePrefix) + platform::FloatToStr(rate) + text;
}

}  // namespace qx::client
