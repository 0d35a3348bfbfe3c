// The windows keep their texts as UTF-8 literals and set them in the ANSI
// code page: A() gives a literal's ANSI bytes.
#pragma once

#include <string>

#include "platform/codepage.h"

namespace qx::client {

inline std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

}  // namespace qx::client
