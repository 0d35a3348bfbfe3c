// A file handle of the platform layer that closes itself.
#pragma once

#include "platform/files.h"

namespace qx::test {

struct Handle {
  platform::TFileHandle h;
  explicit Handle(platform::TFileHandle v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h >= 0) platform::CloseFileHandle(h);
  }
  operator platform::TFileHandle() const { return h; }
};

}  // namespace qx::test
