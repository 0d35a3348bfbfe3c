// The orders client's main program. Until the client's windows exist it is a
// command-line report of what the library under it can do.
//
//   qxorders [SETTINGS-FILE]   prints the report
//   qxorders --help            prints the usage
#include <cstdio>
#include <string>

namespace {

constexpr char kUsage[] =
    "usage: qxorders [SETTINGS-FILE]\n"
    "       qxorders --help\n"
    "The orders client. Its windows are not built yet: it prints what the\n"
    "library under it can do so far.\n";

constexpr char kReport[] =
    "Orders client (Заказы): the client's windows are not built yet.\n"
    "The class library under it:\n"
    "  - foundation: decorated error texts, string kinds and converters,\n"
    "    code pages (Windows-1251 by default), lenient value conversions,\n"
    "    memory cells, sheets and books with checked byte images, CRC-32,\n"
    "    base64, buffers, files with Windows-style byte-range locks, share\n"
    "    modes, retries and crash-safe transactions;\n"
    "  - table engine storage: field types, the block codec, scrambled\n"
    "    table files (QS, QD, QE) with records, blobs, deletion marks,\n"
    "    packing, restructuring and two-file transactions, B+-tree index\n"
    "    files (QI), and the expression language;\n"
    "  - data sets and tables: named index tags, key searches, ranges,\n"
    "    bookmarks, filters and transactions over every file of a table,\n"
    "    databases of table definitions, and tables with typed, calculated\n"
    "    and lookup fields, links, masters, defaults and saved states;\n"
    "  - network: sockets through SOCKS4, SOCKS4a, SOCKS5 and HTTP proxies,\n"
    "    framed, compressed and substituted messages, the data client with\n"
    "    login and remote calls, remote databases, tables and fields, and the\n"
    "    server side with its agents (the qxdataserver program), and the\n"
    "    server's orders module over a parts catalogue in our own tables;\n"
    "  - components: the data source every control binds to, the database,\n"
    "    table and field components with their masters, links and lookup\n"
    "    fields and the loading of answer sheets into tables, the providers\n"
    "    that put a table on the local engine or on the data server, the\n"
    "    data client with fail-over through proxies,\n"
    "    the server clock, the application-server client with its progress\n"
    "    form and table requests, the numeric, date and time edits and the\n"
    "    double progress bar;\n"
    "  - controls: the data navigator and its actions;\n"
    "  - client: the settings store with its INI files, window layouts, the\n"
    "    program folder and deployment settings, common routines, the\n"
    "    message, information and about windows, and control-state records;\n"
    "  - documents: compound files, XLS (BIFF8) and XLSX workbooks, ZIP,\n"
    "    XML, and report sheets as binary, tab text, CSV, HTML, XLS, XLSX.\n"
    "Not yet: the bound edits, lookups and data grid, the dataset adapter\n"
    "and the client table, and the client's main windows.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Any other option is a mistake, not the name of a settings file.
    if (arg.size() > 1 && arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  std::fputs(kReport, stdout);
  return 0;
}
