// Work that must run however a scope is left (a return, an exception): the
// windows put back a table's position, its controls and their own state with
// it. The work must not raise; what it raises anyway is dropped, since it
// may run while an exception is already on its way.
#pragma once

#include <functional>
#include <utility>

namespace qx::client {

class TScopeExit {
 public:
  explicit TScopeExit(std::function<void()> work) : work_(std::move(work)) {}
  ~TScopeExit() {
    try {
      work_();
    } catch (...) {
    }
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  std::function<void()> work_;
};

}  // namespace qx::client
