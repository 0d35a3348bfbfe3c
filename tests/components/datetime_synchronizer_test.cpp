// The server clock over a clock the test moves: the difference taken once,
// the date turning at the server's midnight, one reading per question.
#include "components/datetime_synchronizer.h"

#include <gtest/gtest.h>

namespace qx::components {
namespace {

using platform::EncodeDateTime;

// The wall clock the tests stand at, and how often it was read.
TDateTime gClockNow = 0;
int gClockReads = 0;
// Each read moves the clock on by this much (a clock that runs while it is
// read).
TDateTime gClockStep = 0;

TDateTime FakeNow() {
  ++gClockReads;
  const TDateTime now = gClockNow;
  gClockNow += gClockStep;
  return now;
}

class ServerClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gClockNow = EncodeDateTime(2026, 12, 15, 12, 0, 0, 0);
    gClockReads = 0;
    gClockStep = 0;
    previous_ = platform::SetWallClock(&FakeNow);
  }
  void TearDown() override { platform::SetWallClock(previous_); }

  static void StandAt(int hour, int minute, int second, int msec) {
    gClockNow = EncodeDateTime(2026, 12, 15, hour, minute, second, msec);
  }

 private:
  platform::TWallClock previous_ = nullptr;
};

TEST_F(ServerClockTest, FollowsTheLocalClockUntilTheServerSpeaks) {
  TQXDateTimeSynchronizer clock;
  EXPECT_DOUBLE_EQ(clock.GetNow(), gClockNow);
  EXPECT_EQ(clock.GetDate(), EncodeDateTime(2026, 12, 15, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(clock.GetTime(), platform::EncodeTime(12, 0, 0, 0));
  EXPECT_DOUBLE_EQ(clock.GetLocalNow(), gClockNow);
}

// A server one hour ahead: its date turns one hour before local midnight.
TEST_F(ServerClockTest, AServerAnHourAheadTurnsTheDateAnHourBeforeLocalMidnight) {
  TQXDateTimeSynchronizer clock;
  clock.SetServerNow(EncodeDateTime(2026, 12, 15, 13, 0, 0, 0));
  EXPECT_NEAR(clock.Difference(), 1.0 / 24, 1e-9);

  const TDateTime today = EncodeDateTime(2026, 12, 15, 0, 0, 0, 0);
  const TDateTime tomorrow = EncodeDateTime(2026, 12, 16, 0, 0, 0, 0);
  struct Case {
    int hour, minute, second, msec;
    TDateTime date;
  } cases[] = {
      {12, 0, 0, 0, today},   {22, 0, 0, 0, today},      {22, 59, 59, 999, today},
      {23, 0, 0, 0, tomorrow}, {23, 0, 0, 1, tomorrow},  {23, 59, 59, 999, tomorrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute << ":" << c.second << "." << c.msec);
    StandAt(c.hour, c.minute, c.second, c.msec);
    EXPECT_EQ(clock.GetDate(), c.date);
    EXPECT_NEAR(clock.GetNow(), gClockNow + 1.0 / 24, 1e-8);
  }
  StandAt(23, 0, 0, 0);
  EXPECT_EQ(clock.GetTime(), 0.0);  // midnight on the server
  StandAt(23, 30, 0, 0);
  EXPECT_NEAR(clock.GetTime(), platform::EncodeTime(0, 30, 0, 0), 1e-9);

  // A later answer replaces the difference.
  clock.SetServerNow(gClockNow);
  EXPECT_EQ(clock.Difference(), 0.0);
  EXPECT_EQ(clock.GetDate(), today);
}

// A clock read twice around midnight (the date before it, the time after
// it) would answer the start of the old day; one reading cannot.
TEST_F(ServerClockTest, EachQuestionReadsTheClockOnce) {
  TQXDateTimeSynchronizer clock;
  StandAt(23, 59, 59, 999);
  gClockStep = platform::EncodeTime(0, 0, 0, 2);
  gClockReads = 0;
  const TDateTime now = clock.GetNow();
  EXPECT_EQ(gClockReads, 1);
  EXPECT_NEAR(now, EncodeDateTime(2026, 12, 15, 23, 59, 59, 999), 1e-9);
  EXPECT_EQ(clock.GetDate(), EncodeDateTime(2026, 12, 16, 0, 0, 0, 0));
  EXPECT_EQ(gClockReads, 2);
  clock.GetTime();
  clock.GetLocalNow();
  EXPECT_EQ(gClockReads, 4);
}

}  // namespace
}  // namespace qx::components
