// TQXDateTimeSynchronizer: the date and time on the data server's clock
// without asking the server each time. It keeps the difference between the
// server's clock and the local one, taken whenever an answer reports the
// server's time, and adds it to the local clock on every question.
//
// Each question reads the local clock once and splits that one reading:
// a date and a time of day read one after the other can straddle midnight
// and answer a moment a whole day off.
#pragma once

#include "platform/datetime.h"
#include "platform/object.h"

namespace qx::components {

using platform::TDateTime;

class TQXDateTimeSynchronizer : public platform::TObject {
 public:
  // The server's clock from now on: the difference to the local clock.
  void SetServerNow(TDateTime serverNow);
  // The moment on the server's clock; the local clock until the first
  // SetServerNow.
  TDateTime GetNow() const;
  // Its whole days (time of day 0) and its time of day (date part 0).
  TDateTime GetDate() const;
  TDateTime GetTime() const;
  // The local date and time of day.
  static TDateTime GetLocalNow();
  // Days the server's clock is ahead of the local one.
  double Difference() const { return difference_; }

 private:
  double difference_ = 0;
};

}  // namespace qx::components
