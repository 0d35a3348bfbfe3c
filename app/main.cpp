// The orders client's main program. Until the client's windows exist it is a
// command-line report of what the library under it can do.
#include <cstdio>

int main() {
  std::puts(
      "Orders client (Заказы): the class library is being built.\n"
      "Available so far: error reporting with decorated texts, code-page\n"
      "conversions (Windows-1251 and the other single-byte pages), case\n"
      "mapping and the fixed collation.");
  return 0;
}
