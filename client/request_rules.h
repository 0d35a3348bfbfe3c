// The rules the remote-request executor applies to what every answer's
// "Common" sheet carries, kept apart from the main window so that each can
// be checked on its own: whether the server's version lets this client go
// on, and what the information line under the main window reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/colors.h"
#include "platform/datetime.h"

namespace qx::client {

// The version this client was built for; the server's version is compared
// with it part by part.
inline constexpr const char* kClientVersion = "2.5.0";

enum class TVersionVerdict {
  Same,     // nothing to say
  Notice,   // only the third part differs: a newer build is out, go on
  Refused,  // the first or second part differs: this client may not be used
};

// Compares each of the three dot-separated parts of serverVersion with
// kClientVersion as texts. A version with fewer parts repeats its last one
// ("2.5" has 5 for its third part); parts beyond the third are not looked at.
TVersionVerdict CheckServerVersion(std::string_view serverVersion);

// The information line as one answer sets it (text after the rate, and the
// background colour).
struct TInfoLine {
  std::string Text;
  platform::TColor Color = 0;
};

// message and colour are the answer's cells 11 and 12; colour 0 keeps
// currentColor. With a payment due (hasPayment: both payment cells filled)
// the days between the server's date and the payment date, without sign and
// with fractions cut off, follow; on the day itself the line turns red.
TInfoLine ComposeInfoLine(const std::string& message, std::int32_t colour, platform::TColor currentColor,
                          bool hasPayment, platform::TDateTime serverDate, platform::TDateTime paymentDate);

// What the information label shows: one leading space, the rate in the
// general number format, then the line's text.
std::string InfoLabelText(double rate, const std::string& text);

}  // namespace qx::client
