// The orders client (title "Заказы").
//
//   qxorders [--folder=DIR] [SETTINGS-FILE]
//   qxorders [--folder=DIR] --set-login=USER [--set-server=HOST:PORT] < password-file
//   qxorders --help
//
// Everything is in the main routine of client/startup.h.
#include <string>
#include <vector>

#include "client/startup.h"

// In a sanitizer build: what the toolkit's font and message-bus libraries
// keep for the life of the process is theirs, not a leak of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) { return qx::client::RunClient(std::vector<std::string>(argv + 1, argv + argc)); }
