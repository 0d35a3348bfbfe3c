#include "client/request_attempts.h"

#include <string>

#include "platform/abort_error.h"
#include "platform/object.h"

namespace qx::client {

bool CallWithOneRetry(const TRequestSteps& steps) {
  // A failed call is reported once the request has failed, and only when
  // nothing else reports it: a retry that succeeds has nothing to report,
  // and a reconnection that fails raises its own error, which the user
  // reads instead of the same loss told twice.
  std::string failure;
  for (int attempt = 1;; ++attempt) {
    if (!steps.IsActive()) steps.ConnectAndLogin();
    bool ok = false;
    try {
      ok = steps.Call();
    } catch (const platform::EAbort&) {
      throw;
    } catch (const platform::Exception& e) {
      failure = e.what();
    }
    if (ok) return true;
    steps.Deactivate();
    if (attempt >= kRequestAttempts) {
      steps.SetTerminateOnError(true);
      if (!failure.empty()) steps.ReportFailure(failure);
      return false;
    }
  }
}

}  // namespace qx::client
