// The login throttle (network/login_throttle.h): waits by failures in a
// row per name and address, per address and per name over every address,
// turns taken by tries that arrive together, the own turn of an address a
// name has logged in from, forgetting, and the bounds on what it keeps.
// (The orders module's and the data server's tests meet it through their
// programs.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "network/login_throttle.h"

namespace qx {
namespace {

using Millis = TQXLoginThrottle::Millis;
using std::chrono::seconds;

TQXLoginThrottle::Policy TestPolicy() {
  TQXLoginThrottle::Policy p;
  p.FreeFailures = 3;
  p.AddressFreeFailures = 10;
  p.NameFreeFailures = 12;
  p.FirstDelay = Millis{100};
  p.MaxDelay = Millis{1000};
  p.MaxWait = Millis{5000};
  p.Forget = seconds{60};
  p.MaxEntries = 30;
  return p;
}

using Clock = TQXLoginThrottle::Clock;

// Tries one after the other on one time line: each begins when the one
// before it has ended, waits what it is given, and then fails or succeeds.
struct Timeline {
  TQXLoginThrottle& Throttle;
  Clock::time_point Now = Clock::now();
  long long Try(const std::string& name, const std::string& address, bool succeed = false) {
    auto attempt = Throttle.Begin(name, address, Now);
    EXPECT_FALSE(attempt.Refused());
    Now += attempt.Wait();
    if (succeed)
      attempt.Succeeded(Now);
    else
      attempt.Failed(Now);
    return attempt.Wait().count();
  }
  std::vector<long long> Fail(const std::string& name, const std::string& address, int n) {
    std::vector<long long> waits;
    for (int i = 0; i < n; ++i) waits.push_back(Try(name, address));
    return waits;
  }
};

TEST(LoginThrottle, TheWaitDoublesPastTheFreeFailuresUpToItsCeiling) {
  const TQXLoginThrottle throttle(TestPolicy());
  const struct {
    int Failures;
    long long Ms;
  } cases[] = {{0, 0}, {3, 0}, {4, 100}, {5, 200}, {6, 400}, {7, 800}, {8, 1000}, {40, 1000}, {1 << 30, 1000}};
  for (const auto& c : cases) EXPECT_EQ(throttle.DelayAfter(c.Failures, 3).count(), c.Ms) << c.Failures;
}

// Tries that arrive together on one name from one address (many
// connections) take turns: each waits after the turn before it, so that
// together they try no faster than one connection would. Only finished
// failures make the wait longer: a try under way costs no one a wait.
TEST(LoginThrottle, TriesTogetherOnANameTakeTurnsRatherThanWaitingSideBySide) {
  TQXLoginThrottle::Policy policy = TestPolicy();
  policy.AddressFreeFailures = 1000;  // the pair's turns alone
  policy.MaxWait = Millis{60000};
  TQXLoginThrottle throttle(policy);
  Timeline line{throttle};
  EXPECT_EQ(line.Fail("DEMO", "10.0.0.1", 5), (std::vector<long long>{0, 0, 0, 0, 100}));
  // Eight at once, after five failures: each waits the 200 ms that five
  // failures cost, after the turn of the one before it.
  std::vector<TQXLoginThrottle::Try> together;
  std::vector<long long> waits;
  for (int i = 0; i < 8; ++i) {
    together.push_back(throttle.Begin("DEMO", "10.0.0.1", line.Now));
    waits.push_back(together.back().Wait().count());
  }
  EXPECT_EQ(waits, (std::vector<long long>{200, 400, 600, 800, 1000, 1200, 1400, 1600}));
  line.Now += Millis{1600};
  for (auto& attempt : together) attempt.Failed(line.Now);
  // The next waits its delay after the last one ended.
  EXPECT_EQ(line.Try("DEMO", "10.0.0.1"), 1000);
}

// Right tries that arrive together, with none failed before them, are all
// checked at once, however many.
TEST(LoginThrottle, RightTriesTogetherWaitForNothing) {
  TQXLoginThrottle throttle(TestPolicy());
  const Clock::time_point now = Clock::now();
  std::vector<TQXLoginThrottle::Try> together;
  for (int i = 0; i < 24; ++i) {
    together.push_back(throttle.Begin("DEMO", "10.0.0.1", now));
    EXPECT_EQ(together.back().Wait().count(), 0) << i;
  }
  for (auto& attempt : together) attempt.Succeeded(now);
}

TEST(LoginThrottle, AnAddressTheNameLoggedInFromIsNotMadeToWaitForGuessersFailures) {
  TQXLoginThrottle throttle(TestPolicy());
  Timeline line{throttle};
  line.Try("DEMO", "10.0.0.2", true);
  line.Fail("DEMO", "10.0.0.1", 20);
  // The customer, from where he logged in before, gets in at once; from an
  // address the name never logged in from, a try waits for the name's turn.
  EXPECT_EQ(line.Try("DEMO", "10.0.0.2", true), 0);
  EXPECT_EQ(line.Try("DEMO", "10.0.0.3"), 1000);
  // The guesser waits on that name, and (past the address's own free
  // failures) on any other.
  EXPECT_EQ(line.Try("DEMO", "10.0.0.1"), 1000);
  EXPECT_EQ(line.Try("ANYONE", "10.0.0.1"), 1000);
  // A success of the guesser's own account clears its pair, not what the
  // address owes for spraying names.
  line.Try("MINE", "10.0.0.1", true);
  EXPECT_EQ(line.Try("ANYONE ELSE", "10.0.0.1"), 1000);
}

TEST(LoginThrottle, ANameGuessedFromManyAddressesWaitsEverywhere) {
  TQXLoginThrottle throttle(TestPolicy());
  Timeline line{throttle};
  // The free failures of four addresses make the name's twelve...
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(line.Fail("DEMO", "10.0.0." + std::to_string(a), 3), (std::vector<long long>(3, 0)));
  EXPECT_EQ(line.Try("DEMO", "10.0.0.5"), 0);
  // ...past which every address waits.
  EXPECT_EQ(line.Try("DEMO", "10.0.0.6"), 100);
  // Every failure on the name counts for it, from whatever address.
  TQXLoginThrottle single(TestPolicy());
  Timeline other{single};
  other.Fail("DEMO", "10.0.0.1", 40);
  EXPECT_EQ(other.Try("DEMO", "10.0.0.9"), 1000);
}

// Guesses of one name from 64 addresses at once take the name's turns one
// after the other, as one connection's would, and those too far away are
// refused; a try from an address the name logged in from takes its own
// turn meanwhile, and is neither pushed back nor refused. Its success is
// kept for weeks, not for ever.
TEST(LoginThrottle, ManyAddressesGuessANameNoFasterThanOneAndItsCustomerKeepsHisTurn) {
  TQXLoginThrottle::Policy policy = TestPolicy();
  policy.KnownFor = std::chrono::hours(24 * 42);
  TQXLoginThrottle throttle(policy);
  Timeline line{throttle};
  line.Try("DEMO", "10.0.9.9", true);
  for (int a = 0; a < 6; ++a) line.Fail("DEMO", "10.0.1." + std::to_string(a), 3);
  std::vector<TQXLoginThrottle::Try> guesses;
  std::vector<long long> waits;
  int refused = 0;
  for (int a = 0; a < 64; ++a) {
    guesses.push_back(throttle.Begin("DEMO", "10.0.2." + std::to_string(a), line.Now));
    if (guesses.back().Refused())
      ++refused;
    else
      waits.push_back(guesses.back().Wait().count());
  }
  EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 3000, 4000, 5000}));
  EXPECT_EQ(refused, 59);
  auto customer = throttle.Begin("DEMO", "10.0.9.9", line.Now);
  EXPECT_FALSE(customer.Refused());
  EXPECT_TRUE(customer.Known());
  EXPECT_EQ(customer.Wait().count(), 0);
  customer.Succeeded(line.Now);
  for (auto& g : guesses) g.Failed(line.Now + Millis{5000});
  // Six weeks on, the address is one like any other.
  line.Now += std::chrono::hours(24 * 42);
  EXPECT_FALSE(throttle.Begin("DEMO", "10.0.9.9", line.Now).Known());
}

TEST(LoginThrottle, SuccessForgettingAndGivingUpAreCounted) {
  {
    TQXLoginThrottle throttle(TestPolicy());
    Timeline line{throttle};
    line.Fail("DEMO", "10.0.0.1", 5);
    // Failures older than the forgetting time no longer count.
    line.Now += seconds{61};
    EXPECT_EQ(line.Try("DEMO", "10.0.0.1"), 0);
  }
  {
    TQXLoginThrottle throttle(TestPolicy());
    Timeline line{throttle};
    line.Fail("DEMO", "10.0.0.1", 5);
    EXPECT_EQ(line.Try("DEMO", "10.0.0.1", true), 200);
    // A success clears the name.
    EXPECT_EQ(line.Try("DEMO", "10.0.0.1"), 0);
  }
  {
    // A try given up without an outcome (its connection gone) counts as
    // failed.
    TQXLoginThrottle throttle(TestPolicy());
    Timeline line{throttle};
    for (int i = 0; i < 5; ++i) {
      auto dropped = throttle.Begin("DEMO", "10.0.0.1", line.Now);
    }
    EXPECT_GE(line.Try("DEMO", "10.0.0.1"), 200);
  }
}

TEST(LoginThrottle, ATryWhoseTurnIsTooFarIsRefusedAndHoldsNoTurn) {
  TQXLoginThrottle throttle(TestPolicy());  // at most 5 s to wait
  Timeline line{throttle};
  line.Fail("DEMO", "10.0.0.1", 8);
  std::vector<TQXLoginThrottle::Try> held;
  std::vector<long long> waits;
  while (held.size() < 10) {
    held.push_back(throttle.Begin("DEMO", "10.0.0.1", line.Now));
    if (held.back().Refused()) break;
    waits.push_back(held.back().Wait().count());
  }
  EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 3000, 4000, 5000}));
  ASSERT_TRUE(held.back().Refused());
  EXPECT_EQ(held.back().Wait().count(), 6000);
  // The refused one took no turn: the next is given the same far one.
  auto again = throttle.Begin("DEMO", "10.0.0.1", line.Now);
  EXPECT_TRUE(again.Refused());
  EXPECT_EQ(again.Wait().count(), 6000);
}

TEST(LoginThrottle, EntriesKeptStayWithinTheBoundAndTheNewestFailuresStay) {
  TQXLoginThrottle::Policy policy = TestPolicy();
  policy.AddressFreeFailures = 1 << 20;  // the names' own waits alone
  TQXLoginThrottle throttle(policy);
  Timeline line{throttle};
  for (int i = 0; i < 100; ++i) line.Fail("NAME" + std::to_string(i), "10.0.0.1", 5);
  EXPECT_LE(throttle.EntriesKept(), 30u);
  EXPECT_EQ(line.Try("NAME99", "10.0.0.1"), 200);
  // A very long name is kept by its first characters: two that share them
  // are one name.
  const std::string longName(10000, 'x');
  line.Fail(longName + "a", "10.0.0.1", 5);
  EXPECT_EQ(line.Try(longName + "b", "10.0.0.1"), 200);
}

// A holder that goes first is let in before those that waited longer.
TEST(HashSlots, AHolderThatGoesFirstIsLetInBeforeTheOthers) {
  TQXHashSlots slots(1);
  std::vector<int> order;
  std::mutex orderLock;
  std::atomic<int> waiting{0};
  std::thread others, first;
  {
    TQXHashSlots::Hold held(slots);
    others = std::thread([&] {
      ++waiting;
      TQXHashSlots::Hold hold(slots);
      std::lock_guard guard(orderLock);
      order.push_back(0);
    });
    while (waiting < 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first = std::thread([&] {
      ++waiting;
      TQXHashSlots::Hold hold(slots, true);
      std::lock_guard guard(orderLock);
      order.push_back(1);
    });
    while (waiting < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  others.join();
  first.join();
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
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
