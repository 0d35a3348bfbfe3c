// The orders client end to end against the orders module's own time for
// the same requests, in one run.
//
// The catalogue: 20 000 generated parts with one customer, served by a data
// server in this process on its own threads (frames neither compressed nor
// substituted) over 127.0.0.1. The client's windows run offscreen.
//
// Lines:
//   ColdStart  the client's start as its main routine makes it, to the main
//              window shown and connected: the settings store with its
//              defaults, the data module over the local tables (made by an
//              untimed first start), the main window shown, then its connect
//              command (connection, USERLOGIN, GetRate, Refresh). The 500 ms
//              the connect timer waits after showing is left out: it is a
//              pause, not work. Torn down untimed.
//   Reserve50  "reserve all" of a 50-line basket of stock lines into a fresh
//              package (basket and package made untimed): the client builds
//              the request's book, sends BasketSave, removes the accepted
//              lines and loads the package's lines. The lines are parts the
//              server said it has in stock (one BasketQuery of every part,
//              untimed), each taken no more often than its quantity, so that
//              every line is accepted in both columns. The basket file is
//              packed after each reserve (untimed), as every start of the
//              client packs it, so that each reserve finds the same file.
//              The package is deleted again after each reserve (untimed; its
//              lines give their stock back), on both sides: the orders module
//              keeps a customer's open packages to a number (100 by
//              default), and every reserve finds the customer with one.
// Beside each, Module_<line> makes the same requests through one bare data
// client (as bench/orders_bench does: the values and the input book sent,
// the answer's bytes back): for ColdStart a new connection with its login
// and the three requests, for Reserve50 the same two requests the client
// makes: the lines of the new (empty) package, which the client asks for
// before it counts them, and the BasketSave of 50 lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/ratio_reporter.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/deployment_settings.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/startup.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/ui/forms.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"

namespace {

using namespace qx;
using namespace qx::client;
using platform::TVariant;
namespace fs = std::filesystem;

constexpr int kParts = 20'000;
constexpr int kLines = 50;
const char* const kCustomer = "bench";
const char* const kCustomerPassword = "bench-pw";

std::string g_root;

struct World {
  TQXServerConfig Config;
  std::unique_ptr<TQXDataServer> Server;
  std::uint16_t Port = 0;
  TDeploymentSettings Deployment;
  std::string Program;
  ~World() {
    if (Server) Server->Stop();
  }
};
std::unique_ptr<World> g_world;

// The parts in stock with what is left of each, handed out in turns to the
// client's reserves and the bare ones alike, so that no line of either
// asks for more than there is.
struct StockPart {
  std::int32_t ID = 0;
  std::int64_t Left = 0;
};
std::vector<StockPart> g_stock;
std::size_t g_nextStock = 0;

// kLines different parts that still have a piece each, one piece of each
// taken; empty when the catalogue has run out.
std::vector<std::int32_t> TakeLines();

// The pieces of a reserve whose package went again: its lines gave their
// stock back to the server.
void GiveBack(const std::vector<std::int32_t>& ids) {
  for (std::int32_t id : ids)
    for (StockPart& part : g_stock)
      if (part.ID == id) {
        ++part.Left;
        break;
      }
}

std::vector<std::int32_t> TakeLines() {
  std::vector<std::int32_t> ids;
  for (std::size_t looked = 0; looked < g_stock.size() && ids.size() < kLines; ++looked) {
    StockPart& part = g_stock[g_nextStock];
    g_nextStock = (g_nextStock + 1) % g_stock.size();
    if (part.Left <= 0) continue;
    --part.Left;
    ids.push_back(part.ID);
  }
  if (ids.size() < kLines) ids.clear();
  return ids;
}

std::string HexOf(const TQXHello& hello) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : hello) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Answers every modal window a start or a reserve opens (the server's
// information blocks after the first answer) as soon as it is up.
void AnswerModalWindows() {
  static QTimer* timer = [] {
    auto* t = new QTimer();
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, [] {
      for (platform::TCustomForm* form : platform::TScreen::Instance().Forms())
        if (form->Modal() && form->Visible() && form->ModalResult() == platform::mrNone)
          form->SetModalResult(platform::mrOk);
    });
    t->start();
    return t;
  }();
  (void)timer;
}

// The reserve's confirmation ("reserve the lines?") is answered yes, and
// any other box with its first button, at once.
class YesBoxes : public platform::MessageBoxHandler {
 public:
  int Show(const std::string&, const std::string&, unsigned flags) override {
    const unsigned buttons = flags & platform::MB_BUTTONMASK;
    return buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL ? platform::IDYES : platform::IDOK;
  }
};

// One start of the client's windows over the program folder, torn down by
// the destructor.
struct Client {
  std::unique_ptr<TParamsList> Params;
  std::unique_ptr<TFDM> DM;
  TFMain* Main = nullptr;
  Client() {
    Params = std::make_unique<TParamsList>(g_world->Program + "/qxorders.ini", g_world->Program + "/");
    SetParams(Params.get());
    SetStartupDefaults(*Params, platform::Utf8ToAnsi("Заказы"), "");
    Params->WriteValue("Settings", "CustomPorts", TVariant(true));
    Params->WriteValue("Settings", "DetCntMax", TVariant::Byte(200));
    DM = std::make_unique<TFDM>(nullptr, g_world->Program, "Loc4l-pw", "", "");
    Main = platform::Construct<TFMain>(nullptr, DM.get(), g_world->Deployment);
    platform::TApplication::Instance().SetMainForm(Main);
    Main->Show();
    QApplication::processEvents();
  }
  void Connect() { Main->ConnectTimerTimer(nullptr); }
  ~Client() {
    platform::TApplication::Instance().SetMainForm(nullptr);
    delete Main;
    DM.reset();
    SetParams(nullptr);
  }
};

World& Setup() {
  if (g_world) return *g_world;
  const std::string folder = g_root + "/catalogue";
  {
    TQXOrdersCatalogue catalogue(folder);
    catalogue.Generate(kParts);
    catalogue.AddCustomer(kCustomer, kCustomerPassword);
  }
  RegisterServerClasses();
  RegisterOrdersModule(folder, nullptr);
  g_world = std::make_unique<World>();
  World& w = *g_world;
  w.Config = bench::LoopbackConfig();
  w.Config.Modules = {"KOrder"};
  w.Config.DataFolder = folder;
  w.Server = std::make_unique<TQXDataServer>(w.Config);
  w.Port = w.Server->Start();
  w.Deployment.DataClientUser = "bench";
  w.Deployment.DataClientPassword = "bench-password";
  w.Deployment.Hello = HexOf(w.Config.Hello);
  w.Deployment.RefusalValue = w.Config.RefusalValue;
  w.Program = g_root + "/program";
  fs::create_directories(w.Program);
  // The first start makes the local tables; the record gets the server
  // and the customer, as the settings dialog would.
  AnswerModalWindows();
  Client first;
  TQXComTable* s = first.DM->SettingsTable;
  s->Edit(false);
  first.DM->Field(s, "SVR_NM")->SetAsString("127.0.0.1");
  first.DM->Field(s, "SVR_PRT")->SetAsInteger(w.Port);
  first.DM->Field(s, "SVR_NM1")->SetAsString("");
  first.DM->Field(s, "USR_NM")->SetAsString(kCustomer);
  first.DM->Field(s, "USR_PSW")->SetAsString(kCustomerPassword);
  s->Post();
  return w;
}

// ---- the bare data client: the module's own time

struct Bare {
  TQXClient Client;
  std::int64_t Id = 0;
  Bare() { bench::ConnectLoopback(g_world->Config, g_world->Port, Client); }
  ~Bare() { Client.Disconnect(); }
  // The answer's bytes go to bytes when given (read into a book later,
  // outside the timing), or are read into answer.
  std::int64_t Call(const std::string& name, TQXValues values, const TQXMemoryBook& input, TQXMemoryBook* answer,
                    std::string* bytes = nullptr) {
    TQXValues params{TVariant::Int64(Id), TVariant(UpperTrim(name))};
    params.insert(params.end(), values.begin(), values.end());
    std::int64_t size = input.GetStreamSize();
    void* data = nullptr;
    AllocMemBlock(data, size);
    input.WriteToBuffer(data);
    if (!Client.RemoteCallBuffer("KOrder", "BufferedExec", params, data, size)) {
      FreeMemBlock(data);
      return -1;
    }
    if (answer) answer->ReadFromBuffer(data, size);
    if (bytes) bytes->assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    FreeMemBlock(data);
    return size;
  }
  void Login() {
    TQXMemoryBook empty, answer;
    empty.GetSheet(0);
    Call("USERLOGIN", {TVariant(kCustomer), TVariant(kCustomerPassword)}, empty, &answer);
    Id = answer.FindSheetByName("Common")->Entry(3, 0)->ConvertToInt64();
  }
  std::int32_t NewKit() {
    TQXMemoryBook empty, answer;
    empty.GetSheet(0);
    Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}, empty, &answer);
    return answer.FindSheetByName("Detail")->Entry(0, 0)->GetAsInteger();
  }
  // Deletes a package with its lines, which give their stock back.
  void DropKit(std::int32_t kit) {
    TQXMemoryBook empty;
    empty.GetSheet(0);
    Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}, empty, nullptr);
  }
};

// What the server has of every part, asked once: the parts in stock.
void LoadStock() {
  if (!g_stock.empty()) return;
  Bare bare;
  bare.Login();
  TQXMemoryBook query, answer;
  TQXMemorySheet& in = *query.GetSheet(0);
  for (std::int32_t id = 1; id <= kParts; ++id) {
    in.GetCell(id - 1, 0)->SetAsInteger(id);
    in.GetCell(id - 1, 1)->SetAsSmallInt(1);
  }
  if (bare.Call("BasketQuery", {}, query, &answer) < 0) return;
  const TQXMemorySheet* comp = answer.FindSheetByName("Comp");
  for (std::int32_t row = 0; comp && row < comp->GetRowCount(); ++row) {
    const std::int64_t left = comp->Entry(row, 1)->ConvertToInt64();
    if (left > 0) g_stock.push_back({static_cast<std::int32_t>(comp->Entry(row, 0)->ConvertToInt64()), left});
  }
}

void Ours_ColdStart(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    client->Connect();
    state.PauseTiming();
    const bool connected = client->Main->Client->Active() && !client->Main->ClientName().empty();
    client.reset();
    state.ResumeTiming();
    if (!connected) {
      state.SkipWithError("the client did not connect");
      break;
    }
  }
}

void Module_ColdStart(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    Bare bare;
    TQXMemoryBook empty;
    empty.GetSheet(0);
    bare.Login();
    if (bare.Call("GetRate", {}, empty, nullptr) < 0 || bare.Call("Refresh", {}, empty, nullptr) < 0)
      state.SkipWithError("the call failed");
    state.PauseTiming();
    bare.Client.Disconnect();
    state.ResumeTiming();
  }
}

void Ours_Reserve50(benchmark::State& state) {
  Setup();
  LoadStock();
  Client client;
  client.Connect();
  TFDM& dm = *client.DM;
  TFMain& main = *client.Main;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::int32_t> ids = TakeLines();
    if (ids.empty()) {
      state.SkipWithError("the catalogue ran out of stock");
      break;
    }
    // A fresh package and a basket of 50 stock lines.
    main.ExecuteActiveKits("", -1, -1, "");
    if (dm.OSKitTable->Empty() || dm.Field(dm.OSKitTable, "ID")->AsInteger() <= 0) {
      state.SkipWithError("no package was made");
      break;
    }
    TQXComTable* basket = dm.BasketTable;
    for (std::int32_t id : ids) {
      basket->Append(false);
      dm.Field(basket, "ID")->SetAsInteger(id);
      dm.Field(basket, "NUMB")->SetAsInteger(1);
      dm.Field(basket, "AMOUNT")->SetAsInteger(1);
      dm.Field(basket, "PRC_ID")->SetAsInteger(0);
      dm.Field(basket, "ADD_PRC")->SetAsVariant(TVariant(0.0));
      basket->Post();
    }
    state.ResumeTiming();
    main.BasketBacklogAllAction->Execute();
    state.PauseTiming();
    // Every accepted line leaves the basket.
    const bool whole = basket->Empty();
    while (!basket->Empty()) {
      basket->First();
      basket->Delete();
    }
    // The package goes again with its lines, as the bare side's does: the
    // orders module keeps a customer's open packages to a number, and each
    // reserve must find the same room under it however many ran before.
    const std::int32_t kit = static_cast<std::int32_t>(dm.Field(dm.OSKitTable, "ID")->AsInteger());
    if (kit > 0) main.ExecuteActiveKits("", 1, kit, "");
    GiveBack(ids);
    // The removed lines are packed away, as every start of the client does:
    // each reserve finds the same basket file, however many ran before.
    basket->Close();
    basket->SetExclusive(true);
    basket->Open();
    basket->PackTable();
    basket->Close();
    basket->SetExclusive(false);
    basket->Open();
    state.ResumeTiming();
    if (!whole) {
      state.SkipWithError("the basket was not reserved whole");
      break;
    }
  }
}

void Module_Reserve50(benchmark::State& state) {
  Setup();
  LoadStock();
  Bare bare;
  bare.Login();
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::int32_t> ids = TakeLines();
    if (ids.empty()) {
      state.SkipWithError("the catalogue ran out of stock");
      break;
    }
    const std::int32_t kit = bare.NewKit();
    if (kit <= 0) {
      state.SkipWithError("no package was made");
      break;
    }
    TQXMemoryBook input, answer;
    std::string bytes;
    TQXMemorySheet& in = *input.GetSheet(0);
    for (int row = 0; row < kLines; ++row) {
      in.GetCell(row, 0)->SetAsInteger(ids[static_cast<std::size_t>(row)]);
      in.GetCell(row, 2)->SetAsSmallInt(1);
      in.GetCell(row, 7)->SetAsInteger(0);
      in.GetCell(row, 9)->SetAsDouble(0);
    }
    ++i;
    state.ResumeTiming();
    TQXMemoryBook empty;
    empty.GetSheet(0);
    bool called = bare.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}, empty, nullptr) >= 0;
    // The date differs per call: each is a new reservation, not a retry.
    called = called && bare.Call("BasketSave",
                                  {TVariant(kit), TVariant(46000.0 + static_cast<double>(i)), TVariant(0.5),
                                   TVariant(true), TVariant(false)},
                                  input, nullptr, &bytes) >= 0;
    state.PauseTiming();
    // The same work as the client's: every line taken.
    if (called) answer.ReadFromBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    const TQXMemorySheet* refs = answer.FindSheetByName("IDRefs");
    bool whole = called && refs && refs->GetRowCount() == kLines;
    for (std::int32_t row = 0; whole && row < kLines; ++row) whole = refs->Entry(row, 1)->ConvertToInt64() == 1;
    // The package goes again (see Ours_Reserve50).
    bare.DropKit(kit);
    GiveBack(ids);
    state.ResumeTiming();
    if (!whole) {
      state.SkipWithError(called ? "the basket was not reserved whole" : "the call failed");
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char pattern[] = "/tmp/qx_client_bench_XXXXXX";
  g_root = mkdtemp(pattern);
  platform::TApplication::Instance().Initialize();
  platform::TApplication::Instance().SetTitle(platform::Utf8ToAnsi("Заказы"));
  static YesBoxes boxes;
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  SetClientKeyStripChars();
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Ours_ColdStart", Ours_ColdStart)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Module_ColdStart", Module_ColdStart)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Ours_Reserve50", Ours_Reserve50)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Module_Reserve50", Module_Reserve50)->Unit(benchmark::kMillisecond);
  qx::bench::RatioReporter reporter({"ColdStart", "Reserve50"}, "Module");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_world.reset();
  fs::remove_all(g_root);
  return 0;
}
