// The silent exception: an operation that has already told the user what
// went wrong (or has nothing to tell) ends with it, and the application's
// top level swallows it without showing anything.
#pragma once

#include "platform/object.h"

namespace qx::platform {

class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

}  // namespace qx::platform
