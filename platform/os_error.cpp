/*
 * Turns system error codes into exceptions and checks 64-bit arithmetic, raising before a wrapped
 * result can reach the caller.
 */
#include "platform/os_error.h"

#include "platform/system_error.h"

namespace qx::platform {

void RaiseOSError(int code) {
  throw EOSError(code, "System Error. Code: " + std::to_string(code) + ".\r" + SystemErrorMessage(code));
}

void RaiseLastOSError() { RaiseOSError(LastSystemError()); }

std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // The builtin reports whether the exact sum fits in r, without the undefined behaviour of signed
  // overflow.
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

std::int64_t CheckedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

std::int64_t CheckedMul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

}  // namespace qx::platform
