// The orders client's main program. Until the client's windows exist it is a
// command-line report of what the library under it can do.
#include <cstdio>

int main() {
  std::puts(
      "Orders client (Заказы): the class library is being built.\n"
      "Available so far:\n"
      "  - foundation: decorated error texts, string kinds and converters,\n"
      "    code pages (Windows-1251 by default), lenient value conversions,\n"
      "    memory cells, sheets and books with checked byte images, CRC-32,\n"
      "    base64, buffers, files with Windows-style byte-range locks, share\n"
      "    modes, retries and crash-safe transactions;\n"
      "  - table engine storage: field types, the block codec, scrambled\n"
      "    table files (QS, QD, QE) with records, blobs, deletion marks,\n"
      "    packing, restructuring and two-file transactions, B+-tree index\n"
      "    files (QI), and the expression language;\n"
      "  - documents: compound files, XLS (BIFF8) and XLSX workbooks, ZIP,\n"
      "    XML, and report sheets as binary, tab text, CSV, HTML, XLS, XLSX.\n"
      "Not yet: datasets and tables over indexes, the network layer, the\n"
      "data components and controls, and the client's windows.");
  return 0;
}
