// The range error: a value read correctly from its source that does not
// fit where it goes (a 64-bit number stored in a 32-bit property).
#pragma once

#include "platform/object.h"

namespace qx::platform {

class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
  using Exception::Exception;
};

}  // namespace qx::platform
