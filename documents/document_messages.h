// Message texts the document writers share, each in one place.
#pragma once

#include "foundation/object.h"

namespace qx {

// A count or a size past what a record, a list or a file can hold.
inline constexpr const char* kMsgRangeCheck = "Range check error";

[[noreturn]] inline void RaiseRangeCheck(const char* method) { RaiseQXErrorMsg(method, nullptr, kMsgRangeCheck); }

}  // namespace qx
