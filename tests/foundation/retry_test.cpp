/*
 * Drives the retry loop for network access with a scripted attempt that counts its calls and
 * succeeds on a chosen one. Each test adjusts the shared record, runs the loop once per case, and
 * then reads the call count to see how many attempts were made. The outcomes covered are success,
 * a silent false, and a raised error after the confirmation is refused or absent.
 */
#include "foundation/retry.h"

#include <gtest/gtest.h>

#include "foundation/object.h"

namespace qx {
namespace {

class TQXShared : public TQXObject {};

// The record points at sibling members and its attempt captures this, so a case must stay where it
// was built: a copy would still refer to the first object's strings and counter.
struct RetryCase {
  TQXShared owner;
  int calls = 0;
  int succeedAt = 0;  // 1-based call that succeeds; 0 never
  std::string prompt = "File \"%s\" is locked";
  std::string file = "/data/A.QD";
  std::string info = "info";
  TQXNetworkAccessRec rec;

  RetryCase() {
    ClearFirstError();
    rec.Owner = &owner;
    rec.Attempt = [this](std::int64_t p1, std::int64_t p2) {
      EXPECT_EQ(p1, 7);
      EXPECT_EQ(p2, 9);
      ++calls;
      // The counter is raised first and so is at least 1 here, which is why a succeedAt of 0 never
      // matches.
      return calls == succeedAt;
    };
    rec.P1 = 7;
    rec.P2 = 9;
    rec.Method = "Lock";
    rec.PromptFmt = &prompt;
    rec.FileName = &file;
    rec.InfoText = &info;
    rec.Tries = 3;
    rec.Delay = 1;
  }
};

TEST(RetryNetworkAccess, DefaultsAreTwoHundredTriesHundredMs) {
  EXPECT_EQ(NetworkAccessTries, 200);
  EXPECT_EQ(NetworkAccessDelay, 100);
}

TEST(RetryNetworkAccess, StopsAtFirstSuccess) {
  // With Tries at 3, the fourth call is the last one a series allows, so 4 tests success at the
  // very edge.
  for (int at : {1, 2, 4}) {
    RetryCase c;
    c.succeedAt = at;
    EXPECT_TRUE(RetryNetworkAccess(c.rec));
    EXPECT_EQ(c.calls, at);
  }
}

TEST(RetryNetworkAccess, SilentGivesUpAfterTriesPlusOne) {
  RetryCase c;
  c.rec.Silent = true;
  bool asked = false;
  c.rec.Confirm = [&](const std::string&, const std::string&) { return asked = true; };
  EXPECT_FALSE(RetryNetworkAccess(c.rec));
  EXPECT_EQ(c.calls, 4);
  EXPECT_FALSE(asked);
}

TEST(RetryNetworkAccess, ConfirmRestartsTheFullSeries) {
  RetryCase c;
  std::vector<std::pair<std::string, std::string>> asked;
  c.rec.Confirm = [&](const std::string& p, const std::string& f) {
    asked.emplace_back(p, f);
    return asked.size() < 2;  // yes once, then no
  };
  try {
    RetryNetworkAccess(c.rec);
    FAIL() << "expected Network access";
  } catch (const TQXException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("TQXShared.Lock\rinfo\r/data/A.QD\rNetwork access!.."), std::string::npos) << text;
  }
  // Two series of 3 + 1 attempts: the first question is answered yes, the second no.
  EXPECT_EQ(c.calls, 8);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, c.prompt);
  EXPECT_EQ(asked[0].second, c.file);
}

TEST(RetryNetworkAccess, NoConfirmRaisesWithoutInfo) {
  RetryCase c;
  c.rec.InfoText = nullptr;
  // Zero tries still leaves the one attempt that each series makes beyond its tries.
  c.rec.Tries = 0;
  try {
    RetryNetworkAccess(c.rec);
    FAIL();
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("TQXShared.Lock\r/data/A.QD\rNetwork access!.."), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(c.calls, 1);
}

TEST(RetryNetworkAccess, AttemptsTheCallerMadeCountInTheFirstSeriesOnly) {
  RetryCase c;
  c.rec.Made = 1;
  int asked = 0;
  c.rec.Confirm = [&](const std::string&, const std::string&) { return ++asked == 1; };
  EXPECT_THROW(RetryNetworkAccess(c.rec), TQXException);
  EXPECT_EQ(c.calls, 3 + 4);  // the first series is one short, a restart is whole
  EXPECT_EQ(asked, 2);
}

TEST(RetryNetworkAccess, TriesAreCappedBelowByteRange) {
  RetryCase c;
  c.rec.Silent = true;
  c.rec.Tries = 1000;
  c.rec.Delay = 0;
  EXPECT_FALSE(RetryNetworkAccess(c.rec));
  // The 1000 requested tries are cut to 254, plus the one extra attempt; a zero delay keeps the
  // run short.
  EXPECT_EQ(c.calls, 255);
}

}  // namespace
}  // namespace qx
