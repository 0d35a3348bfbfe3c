// The attempts of one request to the orders server: a call that fails
// deactivates the client, and the request is sent once more over a fresh
// connection and login; a second failure is the answer. The steps are the
// main window's (its data client, its login), given here as functions so
// that this order is kept in one place.
//
// The login that a reconnection makes is itself one plain call, never sent
// through these attempts: a retry that retried its own login could recurse
// without end while the server stays away. So at most two calls of the
// request leave per user request, each after at most one connection.
#pragma once

#include <functional>
#include <string>

namespace qx::client {

inline constexpr int kRequestAttempts = 2;

struct TRequestSteps {
  std::function<bool()> IsActive;
  // Connects and logs in; raises when it cannot. That failure is the
  // request's, and reaches its caller unchanged.
  std::function<void()> ConnectAndLogin;
  // One remote call; answers False or raises platform::Exception on a
  // failure (platform::EAbort, the end of the program under way, is no
  // failure to retry and propagates).
  std::function<bool()> Call;
  std::function<void()> Deactivate;
  // The text of the last raised failure of a call, for the window to show:
  // called once, when the request answers False after such a failure (a
  // successful retry or a reconnection that raises reports nothing here).
  std::function<void(const std::string&)> ReportFailure;
  std::function<void(bool)> SetTerminateOnError;
};

// True when an attempt succeeded. After the last failed attempt the data
// client's terminate-on-error policy is set again, so that until the next
// request clears it a communication failure ends the program.
bool CallWithOneRetry(const TRequestSteps& steps);

}  // namespace qx::client
