// The tests write the texts the library keeps in the ANSI code page as
// readable UTF-8 literals; A() gives their ANSI bytes.
#pragma once

#include <string>

#include "platform/codepage.h"

namespace qx::test {

inline std::string A(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

}  // namespace qx::test
