#include "foundation/retry.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/object.h"

namespace qx {

std::uint16_t NetworkAccessTries = 200;
std::uint16_t NetworkAccessDelay = 100;

namespace {
const char kNetworkAccess[] = "Network access";
// Attempts are counted in a byte: tries stay below 255 so the count never wraps.
constexpr std::uint16_t kMaxTries = 254;
}  // namespace

bool RetryNetworkAccess(const TQXNetworkAccessRec& rec) {
  struct TWaitNotice {
    const TQXNetworkAccessRec& rec;
    bool told = false;
    void Tell() {
      if (told || !rec.Waiting) return;
      told = true;
      rec.Waiting(true);
    }
    ~TWaitNotice() {
      if (told) rec.Waiting(false);
    }
  } notice{rec};
  const unsigned attempts = static_cast<unsigned>(std::min(rec.Tries, kMaxTries)) + 1;
  unsigned first = std::min<unsigned>(rec.Made, attempts);
  if (first > 0) notice.Tell();
  if (first > 0 && rec.Delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rec.Delay));
  for (;; first = 0) {
    for (unsigned i = first; i < attempts; ++i) {
      if (rec.Attempt && rec.Attempt(rec.P1, rec.P2)) return true;
      // Wait after every failure, the last one included: the question comes
      // only after the full waiting time has passed.
      notice.Tell();
      if (rec.Delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rec.Delay));
    }
    if (rec.Silent) return false;
    const std::string info = rec.InfoText ? *rec.InfoText : std::string();
    const std::string fileName = rec.FileName ? *rec.FileName : std::string();
    if (rec.Confirm) {
      const std::string prompt = rec.PromptFmt ? *rec.PromptFmt : std::string();
      if (rec.Confirm(prompt, fileName)) continue;
    }
    RaiseQXError(rec.Method, rec.Owner, info, fileName, kNetworkAccess);
  }
}

}  // namespace qx
