// The text of the error a statement raises, for tests that compare it.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace qx::test {

// What f raises (any standard exception), or "<no error>" when it raises
// nothing.
inline std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace qx::test
