// The orders module's login throttle (server/login_throttle.h): waits by
// failures in a row, per name across connections and per connection across
// names, forgetting, and the bound on the names it keeps. (The module's
// tests sit with the data server's, whose program serves it.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server/login_throttle.h"

namespace qx {
namespace {

using Millis = TQXLoginThrottle::Millis;
using std::chrono::seconds;

TQXLoginThrottle::Policy TestPolicy() {
  TQXLoginThrottle::Policy p;
  p.FreeFailures = 3;
  p.FirstDelay = Millis{100};
  p.MaxDelay = Millis{1000};
  p.Forget = seconds{60};
  p.MaxNames = 8;
  return p;
}

TEST(LoginThrottle, TheWaitDoublesPastTheFreeFailuresUpToItsCeiling) {
  const TQXLoginThrottle throttle(TestPolicy());
  const struct {
    int Failures;
    long long Ms;
  } cases[] = {{0, 0}, {3, 0}, {4, 100}, {5, 200}, {6, 400}, {7, 800}, {8, 1000}, {40, 1000}, {1 << 30, 1000}};
  for (const auto& c : cases) EXPECT_EQ(throttle.DelayAfter(c.Failures).count(), c.Ms) << c.Failures;
}

TEST(LoginThrottle, ANameWaitsForItsFailuresFromAnyConnectionUntilASuccessOrForgetting) {
  TQXLoginThrottle throttle(TestPolicy());
  const auto t0 = TQXLoginThrottle::Clock::now();
  for (int i = 0; i < 5; ++i) throttle.Failed("demo", t0);
  // A fresh connection trying the name waits as much as the one that failed.
  EXPECT_EQ(throttle.DelayFor("demo", 0, t0).count(), 200);
  // Another name costs that connection nothing; names are told apart exactly.
  EXPECT_EQ(throttle.DelayFor("other", 0, t0).count(), 0);
  EXPECT_EQ(throttle.DelayFor("DEMO", 0, t0).count(), 0);
  // A connection that failed often waits on any name, known or not.
  EXPECT_EQ(throttle.DelayFor("other", 6, t0).count(), 400);
  // The longer of the two waits counts.
  EXPECT_EQ(throttle.DelayFor("demo", 4, t0).count(), 200);
  // Failures older than the forgetting time no longer count...
  EXPECT_EQ(throttle.DelayFor("demo", 0, t0 + seconds{61}).count(), 0);
  // ...and a failure after it starts again from one.
  for (int i = 0; i < 5; ++i) throttle.Failed("demo", t0);
  throttle.Failed("demo", t0 + seconds{61});
  EXPECT_EQ(throttle.DelayFor("demo", 0, t0 + seconds{61}).count(), 0);
  // A success clears the name.
  for (int i = 0; i < 5; ++i) throttle.Failed("demo", t0);
  throttle.Succeeded("demo");
  EXPECT_EQ(throttle.DelayFor("demo", 0, t0).count(), 0);
}

TEST(LoginThrottle, NamesKeptStayWithinTheBoundAndTheNewestFailuresStay) {
  TQXLoginThrottle throttle(TestPolicy());
  const auto t0 = TQXLoginThrottle::Clock::now();
  for (int i = 0; i < 100; ++i)
    for (int k = 0; k < 5; ++k) throttle.Failed("name" + std::to_string(i), t0 + seconds{i});
  EXPECT_LE(throttle.NamesKept(), 8u);
  EXPECT_EQ(throttle.DelayFor("name99", 0, t0 + seconds{99}).count(), 200);
  // A very long name is kept by its first characters: two that share them
  // are one name.
  const std::string longName(10000, 'x');
  for (int k = 0; k < 5; ++k) throttle.Failed(longName + "a", t0 + seconds{100});
  EXPECT_EQ(throttle.DelayFor(longName + "b", 0, t0 + seconds{100}).count(), 200);
}

TEST(HashSlots, NoMoreHoldersAtOnceThanSlots) {
  TQXHashSlots slots(2);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        TQXHashSlots::Hold hold(slots);
        const int now = ++inside;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
}

}  // namespace
}  // namespace qx
