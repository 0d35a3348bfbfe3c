// The data server program.
//
//   qxdataserver SETTINGS-FILE
//       Serves until SIGTERM or SIGINT. Once it listens it writes
//       "LISTENING <port>" on its standard output; its log goes to standard
//       error and never holds a credential, the hello or the refusal value.
//   qxdataserver SETTINGS-FILE --generate-catalogue N
//       Fills the empty data folder of those settings with a generated
//       parts catalogue of N parts for the orders module.
//   qxdataserver SETTINGS-FILE --add-customer NAME
//       Reads one password line from standard input and adds the orders
//       customer NAME (only the password's hash is stored) to the catalogue
//       in the data folder of those settings; writes its client id.
//   qxdataserver --hash-password
//       Reads one password line from standard input and writes the hash to
//       put on a "user = NAME HASH" line of the settings file.
//   qxdataserver --help
//       Writes the usage.
// Errors go to standard error as sentences (HumanErrorText); the decorated
// form is what peers are sent.
#include <cstdio>
#include <cstdlib>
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
#include "server/advance_module.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"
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
    "       qxdataserver SETTINGS-FILE --generate-catalogue N\n"
    "       qxdataserver SETTINGS-FILE --add-customer NAME < password\n"
    "       qxdataserver --hash-password < password\n"
    "       qxdataserver --help\n"
    "Serves the data client's protocol as the settings file says (its lines are\n"
    "described in network/data_server.h) until SIGTERM or SIGINT. --hash-password\n"
    "reads a password line and writes the hash for a \"user = NAME HASH\" line.\n"
    "--generate-catalogue fills the orders catalogue of an empty data folder with N\n"
    "parts; --add-customer adds a customer whose password is read from standard input.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Failed(const std::exception& e, int code) {
  std::cerr << "qxdataserver: " << qx::HumanErrorText(e.what()) << std::endl;
  return code;
}

bool Offers(const qx::TQXServerConfig& config, const std::string& module) {
  for (const auto& m : config.Modules)
    if (qx::UpperTrim(m) == qx::UpperTrim(module)) return true;
  return false;
}

// The commands that prepare the orders catalogue of a data folder.
int CatalogueCommand(const qx::TQXServerConfig& config, const std::string& command, const std::string& arg) {
  if (config.DataFolder.empty()) {
    std::cerr << "qxdataserver: The settings name no data_folder for the orders catalogue." << std::endl;
    return 2;
  }
  try {
    qx::TQXOrdersCatalogue catalogue(config.DataFolder);
    if (command == "--generate-catalogue") {
      const long count = std::strtol(arg.c_str(), nullptr, 10);
      if (count <= 0 || count > 10000000) return Usage();
      catalogue.Generate(static_cast<std::int32_t>(count));
      return 0;
    }
    if (command == "--add-customer") {
      std::string password;
      if (arg.empty() || !std::getline(std::cin, password)) return Usage();
      if (!password.empty() && password.back() == '\r') password.pop_back();
      std::cout << catalogue.AddCustomer(arg, password) << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    return Failed(e, 1);
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the stop signals
  // to the wait below.
  qx::platform::BlockStopRequests();
  if (argc != 2 && argc != 4) return Usage();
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
  if (argc == 4) return CatalogueCommand(config, argv[2], argv[3]);
  qx::RegisterServerClasses();
  qx::RegisterTableScriptFunctions();
  qx::RegisterTestModule();
  if (Offers(config, "KOrder")) {
    try {
      qx::RegisterOrdersModule(config.DataFolder, LogLine);
    } catch (const std::exception& e) {
      std::cerr << "the orders catalogue cannot be opened: " << e.what() << std::endl;
      return 1;
    }
  }
  // Every other module the settings offer is an application-server module
  // over the tables of the data folder, under the name its clients use as
  // their session name.
  for (const auto& module : config.Modules) {
    if (qx::UpperTrim(module) == "TEST" || qx::UpperTrim(module) == "KORDER") continue;
    if (config.DataFolder.empty()) {
      std::cerr << "qxdataserver: The module " << module << " needs a data_folder for its tables." << std::endl;
      return 2;
    }
    qx::RegisterAdvanceModule(module, config.DataFolder, LogLine);
  }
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
