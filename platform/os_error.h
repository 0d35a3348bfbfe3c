// The platform's operating-system and integer-overflow errors, as the file
// layer raises them for failed renames and copies and for offset arithmetic
// that leaves the signed 64-bit range.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"

namespace qx::platform {

class EOSError : public Exception {
 public:
  EOSError(int code, std::string message) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
};

// Raises EOSError for the last captured system error ("System Error. Code: N.
// text"), or for code when it is given.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(int code);

// Signed 64-bit arithmetic that raises EIntOverflow instead of wrapping.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b);
std::int64_t CheckedSub(std::int64_t a, std::int64_t b);
std::int64_t CheckedMul(std::int64_t a, std::int64_t b);

}  // namespace qx::platform
