#include "client/request_attempts.h"

#include "platform/abort_error.h"
#include "platform/object.h"

namespace qx::client {

bool CallWithOneRetry(const TRequestSteps& steps) {
  for (int attempt = 1;; ++attempt) {
    if (!steps.IsActive()) steps.ConnectAndLogin();
    bool ok = false;
    try {
      ok = steps.Call();
    } catch (const platform::EAbort&) {
      throw;
    } catch (const platform::Exception& e) {
      steps.ReportFailure(e.what());
    }
    if (ok) return true;
    steps.Deactivate();
    if (attempt >= kRequestAttempts) {
      steps.SetTerminateOnError(true);
      return false;
    }
  }
}

}  // namespace qx::client
