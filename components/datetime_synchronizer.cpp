#include "components/datetime_synchronizer.h"

#include <cmath>

namespace qx::components {

namespace {

// Date-time values carry milliseconds: the sum of the local clock and a
// difference is taken to the nearest one, so that a moment the arithmetic
// leaves a hair below midnight counts as midnight, as the date texts show it.
TDateTime ToMilliseconds(TDateTime value) {
  return std::round(value * platform::kMSecsPerDay) / platform::kMSecsPerDay;
}

}  // namespace

void TQXDateTimeSynchronizer::SetServerNow(TDateTime serverNow) { difference_ = serverNow - GetLocalNow(); }

TDateTime TQXDateTimeSynchronizer::GetNow() const { return ToMilliseconds(GetLocalNow() + difference_); }

TDateTime TQXDateTimeSynchronizer::GetDate() const { return std::trunc(GetNow()); }

TDateTime TQXDateTimeSynchronizer::GetTime() const {
  const TDateTime now = GetNow();
  // Before the origin the fraction still counts forward from midnight.
  return std::fabs(now - std::trunc(now));
}

TDateTime TQXDateTimeSynchronizer::GetLocalNow() { return platform::Now(); }

}  // namespace qx::components
