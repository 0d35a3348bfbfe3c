// Blanks cut from both ends of a byte text: names, expressions, key
// declarations and paths read from files or typed by users.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// The text without the bytes up to the space at either end: blanks, tabs,
// line ends and the other control characters, as the ANSI string classes
// trim. (Settings files that keep control characters inside a value trim
// only blanks and tabs, in their own readers.)
inline std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace qx
