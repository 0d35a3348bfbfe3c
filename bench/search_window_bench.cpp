// The part search window end to end against the orders module's own time
// for the same pages, in one run.
//
// The catalogue: 100 000 generated parts (qxdataserver --generate-catalogue
// makes the same) in a scratch folder, served by a data server in this
// process on its own threads with the "KOrder" module, over 127.0.0.1.
//
// Lines:
//   Ours_SearchPages    the window (offscreen): the number "al" searched, then
//                       100 next pages, each through the main window's
//                       request executor (request, answer, the three answer
//                       sheets loaded into the data module's tables) and
//                       whatever the page left to paint painted at once (the
//                       three grids, the details and the status strip), as
//                       the event loop would before the next key
//   Module_SearchPages  the same 101 requests with the same page size and
//                       boundaries through a bare data client's
//                       "BufferedExec" call (input book written, answer book
//                       read), as bench/orders_bench makes them: no window,
//                       no tables
// The ratio is the window's time over the module's; page_time is the
// window's time per request.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/loopback_server.h"
#include "bench/ratio_reporter.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/part_search.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/application.h"
#include "platform/ui/forms.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"

namespace {

using namespace qx;
using platform::TVariant;
namespace fs = std::filesystem;

constexpr int kParts = 100'000;
constexpr int kPages = 100;
constexpr const char* kLogin = "bench";
constexpr const char* kCustomerPassword = "bench-pw1";  // the settings record keeps ten characters
constexpr const char* kSearched = "al";

std::string g_root;

// Says nothing on screen: a box would stop the timed loop.
class SilentBoxes : public platform::MessageBoxHandler {
 public:
  int Show(const std::string& text, const std::string&, unsigned) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return platform::IDOK;
  }
};

struct Session {
  TQXServerConfig Config;
  std::unique_ptr<TQXDataServer> Server;
  std::uint16_t Port = 0;
  TQXClient Bare;
  std::int64_t BareId = 0;
  SilentBoxes Boxes;
  std::unique_ptr<client::TParamsList> Params;
  std::unique_ptr<client::TFDM> Dm;
  std::unique_ptr<client::TFMain> Main;
  std::unique_ptr<client::TFSearch> Window;
  int Page = 0;
  ~Session() {
    Window.reset();
    Main.reset();
    Dm.reset();
    client::SetParams(nullptr);
    Bare.Disconnect();
    if (Server) Server->Stop();
  }
};
std::unique_ptr<Session> g_session;

// One "BufferedExec" call of the bare client; the answer in answer.
bool BareCall(const std::string& name, const TQXValues& values, TQXMemoryBook& answer) {
  TQXValues params{TVariant::Int64(g_session->BareId), TVariant(UpperTrim(name))};
  params.insert(params.end(), values.begin(), values.end());
  TQXMemoryBook input;
  input.GetSheet(0);
  std::int64_t size = input.GetStreamSize();
  void* data = nullptr;
  AllocMemBlock(data, size);
  input.WriteToBuffer(data);
  const bool ok = g_session->Bare.RemoteCallBuffer("KOrder", "BufferedExec", params, data, size);
  if (ok) answer.ReadFromBuffer(data, size);
  FreeMemBlock(data);
  return ok;
}

template <class Bytes>
std::string HexOf(const Bytes& hello) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : hello) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

Session& Orders() {
  if (g_session) return *g_session;
  const std::string folder = g_root + "/catalogue";
  {
    TQXOrdersCatalogue catalogue(folder);
    catalogue.Generate(kParts);
    catalogue.AddCustomer(kLogin, kCustomerPassword);
  }
  RegisterServerClasses();
  RegisterOrdersModule(folder, nullptr);
  g_session = std::make_unique<Session>();
  Session& s = *g_session;
  s.Config = bench::LoopbackConfig();
  s.Config.Modules = {"KOrder"};
  s.Config.DataFolder = folder;
  s.Server = std::make_unique<TQXDataServer>(s.Config);
  s.Port = s.Server->Start();
  bench::ConnectLoopback(s.Config, s.Port, s.Bare);
  TQXMemoryBook answer;
  BareCall("UserLogin", {TVariant(kLogin), TVariant(kCustomerPassword)}, answer);
  s.BareId = answer.FindSheetByName("Common")->Entry(3, 0)->ConvertToInt64();

  // The client as the program makes it: settings, data module, main window
  // pointed at the server, and the search window shown.
  platform::Application::Instance().SetMessageBoxHandler(&s.Boxes);
  const std::string program = g_root + "/program";
  fs::create_directories(program);
  s.Params = std::make_unique<client::TParamsList>(program + "/qxorders.ini", program + "/");
  client::SetParams(s.Params.get());
  s.Params->WriteValue("Settings", "CustomPorts", TVariant(true));
  s.Params->WriteValue("Settings", "Rate", TVariant::Double(41.2));
  s.Dm = std::make_unique<client::TFDM>(nullptr, program, "Loc4l-pw", "127.0.0.1", "");
  auto* settings = s.Dm->SettingsTable;
  settings->Edit(false);
  auto set = [&](const char* field, const std::string& value) { s.Dm->Field(settings, field)->SetAsString(value); };
  set("SVR_NM", "127.0.0.1");
  set("SVR_PRT", std::to_string(s.Port));
  set("SVR_NM1", "");
  set("USR_NM", kLogin);
  set("USR_PSW", kCustomerPassword);
  settings->Post();
  client::TDeploymentSettings deployment;
  deployment.DataClientUser = "bench";
  deployment.DataClientPassword = "bench-password";
  deployment.Hello = HexOf(s.Config.Hello);
  deployment.RefusalValue = s.Config.RefusalValue;
  s.Main.reset(platform::Construct<client::TFMain>(nullptr, s.Dm.get(), deployment));
  s.Main->FirstAnswer = false;  // no information blocks window in the timed loop
  s.Window.reset(platform::Construct<client::TFSearch>(nullptr, s.Dm.get()));
  s.Window->Show();
  QApplication::processEvents();
  s.Page = s.Window->PageSize();
  // Connected and logged in before anything is timed.
  s.Main->ExecuteRequest("Refresh", {});
  return s;
}

void Ours_SearchPages(benchmark::State& state) {
  Session& s = Orders();
  client::TFSearch& w = *s.Window;
  for (auto _ : state) {
    w.SearchComboBox->SetText(kSearched);
    w.FindAction->Execute();
    w.Update();
    for (int p = 0; p < kPages; ++p) {
      if (!w.FindNextAction->Enabled()) {
        state.SkipWithError("the next page command went off");
        break;
      }
      w.FindNextAction->Execute();
      w.Update();
    }
  }
  if (static_cast<int>(s.Dm->SPartsTable->RecordCount()) != s.Page) state.SkipWithError("a page was not full");
  state.counters["page_time"] =
      benchmark::Counter(kPages + 1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Module_SearchPages(benchmark::State& state) {
  Session& s = Orders();
  TQXMemoryBook answer;
  for (auto _ : state) {
    if (!BareCall("FindPosRefIDR", {TVariant::Int64(s.Page), TVariant(kSearched)}, answer)) {
      state.SkipWithError("the search failed");
      break;
    }
    for (int p = 0; p < kPages; ++p) {
      TQXMemorySheet* comp = answer.FindSheetByName("Comp");
      if (!comp || comp->GetRowCount() == 0) {
        state.SkipWithError("no page to go on from");
        break;
      }
      const std::int64_t last = comp->Entry(comp->GetRowCount() - 1, 0)->ConvertToInt64();
      if (!BareCall("GetFindPosBlock",
                    {TVariant::Int64(s.Page), TVariant(kSearched), TVariant(true), TVariant::Int64(last)}, answer)) {
        state.SkipWithError("a page failed");
        break;
      }
    }
  }
  state.counters["page_time"] =
      benchmark::Counter(kPages + 1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Ours_SearchPages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Module_SearchPages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qx::platform::TApplication::Instance().Initialize();
  benchmark::Initialize(&argc, argv);
  const fs::path root = fs::temp_directory_path() / ("qx-search-window-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  g_root = root.string();
  qx::bench::RatioReporter reporter({"SearchPages"}, "Module");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_session) std::printf("page size: %d rows\n", g_session->Page);
  g_session.reset();
  fs::remove_all(root);
  return 0;
}
