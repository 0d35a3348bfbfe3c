// The platform's abstract-operation error: raised when an operation is called
// on a class that does not offer it (a pure virtual slot at run time).
#pragma once

#include "platform/object.h"

namespace qx::platform {

class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  using Exception::Exception;
};

}  // namespace qx::platform
