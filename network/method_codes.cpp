/*
 * Looks codes up by binary search in kTableMethodNames, which must stay sorted by ascending Code,
 * or codes that are present may be missed.
 */
#include "network/method_codes.h"

#include <algorithm>
#include <iterator>

namespace qx {

int TableMethodIndex(std::uint16_t code) {
  auto it = std::lower_bound(std::begin(kTableMethodNames), std::end(kTableMethodNames), code,
                             [](const TQXNWMethodName& n, std::uint16_t c) { return n.Code < c; });
  if (it == std::end(kTableMethodNames) || it->Code != code) return -1;
  return static_cast<int>(it - std::begin(kTableMethodNames));
}

// An unknown code gives nullptr, so test the result before using it as text.
const char* TableMethodName(std::uint16_t code) {
  int index = TableMethodIndex(code);
  return index < 0 ? nullptr : kTableMethodNames[index].Name;
}

}  // namespace qx
