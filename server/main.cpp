// The data server program.
//
//   qxdataserver SETTINGS-FILE
//       Serves until SIGTERM or SIGINT. Once it listens it writes
//       "LISTENING <port>" on its standard output; its log goes to standard
//       error and never holds a credential, the hello or the refusal value.
//   qxdataserver --hash-password
//       Reads one password line from standard input and writes the hash to
//       put on a "user = NAME HASH" line of the settings file.
//   qxdataserver --help
//       Writes the usage.
// Errors go to standard error as sentences (HumanErrorText); the decorated
// form is what peers are sent.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "foundation/object.h"
#include "network/data_server.h"
#include "network/password_hash.h"
#include "network/server_managers.h"
#include "network/table_script.h"
#include "platform/datetime.h"
#include "platform/process.h"
#include "server/test_module.h"

namespace {

void LogLine(const std::string& line) {
  static std::mutex lock;
  auto t = qx::platform::DecodeDateTime(qx::platform::Now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  std::lock_guard guard(lock);
  std::cerr << stamp << " qxdataserver: " << line << std::endl;
}

constexpr char kUsage[] =
    "usage: qxdataserver SETTINGS-FILE\n"
    "       qxdataserver --hash-password < password\n"
    "       qxdataserver --help\n"
    "Serves the data client's protocol as the settings file says (its lines are\n"
    "described in network/data_server.h) until SIGTERM or SIGINT. --hash-password\n"
    "reads a password line and writes the hash for a \"user = NAME HASH\" line.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Failed(const std::exception& e, int code) {
  std::cerr << "qxdataserver: " << qx::HumanErrorText(e.what()) << std::endl;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the stop signals
  // to the wait below.
  qx::platform::BlockStopRequests();
  if (argc != 2) return Usage();
  std::string arg = argv[1];
  if (arg == "--help" || arg == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // Any other option is a mistake, not the name of a settings file.
  if (arg.size() > 1 && arg[0] == '-' && arg != "--hash-password") return Usage();
  if (arg == "--hash-password") {
    std::string password;
    if (!std::getline(std::cin, password)) return Usage();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    try {
      std::cout << qx::HashPassword(password) << std::endl;
    } catch (const std::exception& e) {
      return Failed(e, 1);
    }
    return 0;
  }
  qx::TQXServerConfig config;
  try {
    config = qx::ReadServerConfig(arg);
  } catch (const std::exception& e) {
    return Failed(e, 2);
  }
  qx::RegisterServerClasses();
  qx::RegisterTableScriptFunctions();
  qx::RegisterTestModule();
  qx::TQXDataServer server(std::move(config), LogLine);
  std::uint16_t port = 0;
  try {
    port = server.Start();
  } catch (const std::exception& e) {
    return Failed(e, 1);
  }
  std::cout << "LISTENING " << port << std::endl;
  int sig = qx::platform::WaitForStopRequest();
  LogLine("stop requested (signal " + std::to_string(sig) + ")");
  server.Stop();
  return 0;
}
