/*
 * Keeps one error code per thread, so reading it later does not depend on what errno has become
 * since, and turns codes into trimmed message text.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace qx::platform {
namespace {
thread_local int t_lastError = 0;
}

int LastSystemError() { return t_lastError; }
void SetLastSystemError(int code) { t_lastError = code; }

int CaptureSystemError() {
  t_lastError = errno;
  return t_lastError;
}

std::string SystemErrorMessage(int code) {
  std::string text;
  if (code == 0) {
    text = "The operation completed successfully.";
  } else {
    char buf[256];
    // GNU strerror_r returns the text, which may not be in buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    text = msg ? msg : "";
  }
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.')) text.pop_back();
  // Bytes from 0x80 up survive the trim because the comparison is unsigned.
  return text;
}

}  // namespace qx::platform
