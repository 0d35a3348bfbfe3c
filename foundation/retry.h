// The retry loop that locks, reads and transaction checks on shared files run
// on: an attempt is repeated Tries + 1 times, Delay milliseconds apart, and
// then the user is asked (or the caller told) that another user holds the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/object.h"

namespace qx {

class TQXObject;

// Retry settings the file layer puts into its records for locks and reads.
extern std::uint16_t NetworkAccessTries;  // 200
extern std::uint16_t NetworkAccessDelay;  // 100 ms

struct TQXNetworkAccessRec {
  // Named as the sender of the "Network access" error.
  const platform::TObject* Owner = nullptr;
  // One attempt; true when it succeeded. P1 and P2 are passed through (the
  // file layer passes a lock's position and length).
  std::function<bool(std::int64_t, std::int64_t)> Attempt;
  std::int64_t P1 = 0;
  std::int64_t P2 = 0;
  // Asked after a failed series with the prompt format and the file name;
  // true starts a fresh series. Empty: raise at once.
  std::function<bool(const std::string& prompt, const std::string& fileName)> Confirm;
  const char* Method = nullptr;
  const std::string* PromptFmt = nullptr;
  const std::string* FileName = nullptr;
  const std::string* InfoText = nullptr;
  bool Silent = false;
  std::uint16_t Tries = 200;
  std::uint16_t Delay = 100;
  // Attempts of the first series the caller already made and saw fail (a
  // fast path that tries once before it fills the record); the wait after
  // them is still taken here.
  std::uint16_t Made = 0;
  // Told true once the first attempt failed and false when the series
  // ends, however it ends: the file layer tells other users meanwhile that
  // someone waits for them (platform/files.h, AnnounceWaiting).
  std::function<void(bool waiting)> Waiting;
};

// Runs the attempt series; true on success, false when every attempt failed
// and Silent is set. Otherwise raises "Network access" once nobody chooses to
// try again. Tries is capped at 254: the attempt counter is one byte.
bool RetryNetworkAccess(const TQXNetworkAccessRec& rec);

}  // namespace qx
