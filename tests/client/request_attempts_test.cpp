#include "client/request_attempts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/abort_error.h"

namespace qx::client {
namespace {

// A data client whose calls answer as scripted: 'y' succeeds, 'n' answers
// False, 'x' raises a communication error, 'a' raises the abort of a
// program that is ending. Every step is logged in order.
struct ScriptedClient {
  bool active = true;
  bool connectFails = false;
  std::deque<char> calls;
  std::vector<std::string> log;

  TRequestSteps Steps() {
    TRequestSteps s;
    s.IsActive = [this] { return active; };
    s.ConnectAndLogin = [this] {
      log.push_back("connect");
      if (connectFails) throw platform::Exception("no connection");
      active = true;
    };
    s.Call = [this] {
      log.push_back("call");
      const char next = calls.empty() ? 'n' : calls.front();
      if (!calls.empty()) calls.pop_front();
      if (next == 'x') throw platform::Exception("socket closed");
      if (next == 'a') throw platform::EAbort("ending");
      return next == 'y';
    };
    s.Deactivate = [this] {
      log.push_back("deactivate");
      active = false;
    };
    s.ReportFailure = [this](const std::string& text) { log.push_back("report " + text); };
    s.SetTerminateOnError = [this](bool on) { log.push_back(on ? "terminate on" : "terminate off"); };
    return s;
  }
};

TEST(RequestAttempts, AFailedCallIsSentOnceMoreOverAFreshLoginAndNeverAThirdTime) {
  struct Case {
    const char* Script;
    bool Active;
    bool Result;
    std::vector<std::string> Log;
  };
  const Case cases[] = {
      {"y", true, true, {"call"}},
      {"y", false, true, {"connect", "call"}},
      {"ny", true, true, {"call", "deactivate", "connect", "call"}},
      // A failure the retry mends is not reported; a request that fails is
      // reported once, after the last attempt.
      {"xy", true, true, {"call", "deactivate", "connect", "call"}},
      {"nn", true, false, {"call", "deactivate", "connect", "call", "deactivate", "terminate on"}},
      {"xxy",
       true,
       false,
       {"call", "deactivate", "connect", "call", "deactivate", "terminate on", "report socket closed"}},
      {"nx", true, false, {"call", "deactivate", "connect", "call", "deactivate", "terminate on", "report socket closed"}},
      {"xn", true, false, {"call", "deactivate", "connect", "call", "deactivate", "terminate on", "report socket closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    ScriptedClient client;
    client.active = c.Active;
    client.calls.assign(c.Script, c.Script + std::char_traits<char>::length(c.Script));
    EXPECT_EQ(CallWithOneRetry(client.Steps()), c.Result);
    EXPECT_EQ(client.log, c.Log);
  }
}

TEST(RequestAttempts, AFailedReconnectionIsTheRequestsFailureAndAnEndingProgramIsNoRetry) {
  ScriptedClient client;
  client.calls = {'n'};
  client.connectFails = true;
  EXPECT_THROW(CallWithOneRetry(client.Steps()), platform::Exception);
  EXPECT_EQ(client.log, (std::vector<std::string>{"call", "deactivate", "connect"}));
  // A lost connection (the call raises) whose reconnection fails: the
  // reconnection's error is the one report, not a second box before it.
  ScriptedClient lost;
  lost.calls = {'x'};
  lost.connectFails = true;
  EXPECT_THROW(CallWithOneRetry(lost.Steps()), platform::Exception);
  EXPECT_EQ(lost.log, (std::vector<std::string>{"call", "deactivate", "connect"}));

  ScriptedClient ending;
  ending.calls = {'a', 'y'};
  EXPECT_THROW(CallWithOneRetry(ending.Steps()), platform::EAbort);
  EXPECT_EQ(ending.log, std::vector<std::string>{"call"});
}

}  // namespace
}  // namespace qx::client
