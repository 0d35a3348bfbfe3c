// The platform's conversion exceptions: what a text-to-value or variant
// conversion raises when its input cannot be read or does not fit. Library
// code lets them propagate; callers that need the library's decorated error
// catch them and re-raise.
#pragma once

#include "platform/object.h"

namespace qx::platform {

// A text that is no valid number, date, time, boolean or GUID, or an
// argument to a date or time encoding that is out of range.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Variant conversions: a value that cannot be converted to the requested
// type, and a value that does not fit it.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};
class EVariantOverflowError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// An object that is not of the class a caller needs it to be.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
};

// Integer overflow is platform/os_error.h's EIntOverflow.

}  // namespace qx::platform
