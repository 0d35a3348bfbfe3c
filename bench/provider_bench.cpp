// The table provider and its field providers against the bare engine
// objects doing the same work, on both sides: what the switch layer costs
// every move of every window.
//
// The table: 200 000 parts of six fields (ID LongInt, CODE LongString 20,
// NAME LongString 40, QTY LongInt, PRICE Currency, DAY Date) with a tag on
// ID, built once by the local engine and copied, files and all, into the
// folder the data server serves (in this process, on its own threads,
// reached over 127.0.0.1 with frames neither compressed nor substituted).
//
// Walk: First, then Next to the end, reading every field of every record.
// FindKey: 100 000 look-ups of a random ID on the ID tag: SetKey, the ID
// set, GotoKey, the price read.
//
// Lines: WalkLocal and FindKeyLocal (a TQXTable with its field objects
// against a local table provider with provider fields), WalkRemote and
// FindKeyRemote (a TQXTableClient with its field clients against a remote
// table provider). Each benchmark runs several repetitions; the table at
// the end gives the median of the provider's time over the bare time with
// its spread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/ratio_reporter.h"
#include "bench/table_work.h"
#include "components/provider_field.h"
#include "components/provider_table.h"
#include "network/client.h"
#include "network/data_field_clients.h"
#include "network/data_server.h"
#include "network/table_client.h"
#include "network/table_script.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"

namespace {

using namespace qx;
using namespace qx::bench;
namespace fs = std::filesystem;

constexpr int kRows = 200'000;
constexpr int kLookups = 100'000;
constexpr int kRepetitions = 5;

struct Column {
  const char* Name;
  TQXFieldType Type;
  std::uint16_t Size;
};
const Column kSchema[] = {{"ID", qftLongInt, 0},  {"CODE", qftLongString, 20}, {"NAME", qftLongString, 40},
                          {"QTY", qftLongInt, 0}, {"PRICE", qftCurrency, 0},   {"DAY", qftDate, 0}};

std::string g_root;
std::string LocalFolder() { return g_root + "/local"; }
std::string ServedFolder() { return g_root + "/served"; }

// ---- the bare objects -------------------------------------------------------------

struct BareLocal {
  TQXTable Table;
  std::vector<TQXField*> Fields;
};

std::unique_ptr<BareLocal> OpenBareLocal(bool create) {
  auto local = std::make_unique<BareLocal>();
  TQXTable& t = local->Table;
  t.SetLocation(LocalFolder());
  t.SetTableName("PARTS");
  if (create) {
    t.CreateTable(qcpWindows1251, "PARTS", LocalFolder());
    for (const Column& c : kSchema) t.AddField(c.Name, c.Type, c.Size, false, false, 0);
  }
  for (const Column& c : kSchema) {
    TQXField* field = nullptr;
    t.Views->Add(field, c.Type, c.Name, "");
    field->SetReadOnly(false);
    local->Fields.push_back(field);
  }
  t.SetExclusive(create);
  t.OpenTable();
  if (create) {
    for (std::int64_t id = 1; id <= kRows; ++id) {
      t.Append();
      local->Fields[0]->SetAsInteger(id);
      local->Fields[1]->SetAsString(NameOf(id));
      local->Fields[2]->SetAsString("Part number " + std::to_string(id) + " brake pad set");
      local->Fields[3]->SetAsInteger(id % 50);
      local->Fields[4]->SetAsCurrency((id * 37 % 5000) * 125);
      local->Fields[5]->SetAsDateTime(45000.0 + static_cast<double>(id % 365));
      t.Post();
    }
    t.AddIndex("PARTSID", "BY_ID", "ID", 0, {}, 0, 0);
  }
  t.TQXSoftDataSet::SetIndexName("BY_ID");
  return local;
}

void BuildTables() {
  static bool built = false;
  if (built) return;
  built = true;
  fs::create_directories(LocalFolder());
  OpenBareLocal(true).reset();
  fs::copy(LocalFolder(), ServedFolder(), fs::copy_options::recursive);
}

std::unique_ptr<TQXFieldClient> FieldClientFor(TQXFieldType type) {
  switch (type) {
    case qftLongInt: return std::make_unique<TQXLongIntDataFieldClient>();
    case qftLongString: return std::make_unique<TQXLongStringDataFieldClient>();
    case qftCurrency: return std::make_unique<TQXCurrencyDataFieldClient>();
    default: return std::make_unique<TQXDateDataFieldClient>();
  }
}

// One data server for both remote objects; each has its own connection.
struct Server {
  Server() {
    RegisterServerClasses();
    RegisterTableScriptFunctions();
    Config = LoopbackConfig();
    Config.Aliases.push_back({"BENCH", ServedFolder()});
    Instance = std::make_unique<TQXDataServer>(Config);
    Port = Instance->Start();
  }
  ~Server() { Instance->Stop(); }
  void Connect(TQXClient& c) const {
    c.SetServerName("127.0.0.1");
    c.SetServerPort(std::to_string(Port));
    c.SetHello(Config.Hello);
    c.SetRefusalValue(Config.RefusalValue);
    c.UserName = "bench";
    c.Password = "bench-password";
    c.TerminateOnError = false;
    c.Connect();
  }
  TQXServerConfig Config;
  std::unique_ptr<TQXDataServer> Instance;
  std::uint16_t Port = 0;
};

std::unique_ptr<Server> g_server;
Server& TheServer() {
  BuildTables();
  if (!g_server) g_server = std::make_unique<Server>();
  return *g_server;
}

struct BareRemote {
  TQXClient Client;
  TQXTableClient Table;
  std::vector<std::unique_ptr<TQXFieldClient>> Fields;
  ~BareRemote() {
    Fields.clear();
    Client.Disconnect();
  }
};

std::unique_ptr<BareRemote> OpenBareRemote() {
  auto remote = std::make_unique<BareRemote>();
  TheServer().Connect(remote->Client);
  TQXTableClient& t = remote->Table;
  t.SetClient(&remote->Client);
  t.RequireInitialize();
  t.SetLocation("BENCH");
  t.SetTableName("PARTS");
  t.SetIndexName("BY_ID");
  for (const Column& col : kSchema) {
    std::unique_ptr<TQXFieldClient> f = FieldClientFor(col.Type);
    f->SetDataSet(&t);
    f->RequireInitialize();
    f->SetName(col.Name);
    f->Initialize();
    t.AddView(f.get(), col.Name, "");
    remote->Fields.push_back(std::move(f));
  }
  t.Initialize();
  t.OpenTable();
  return remote;
}

// ---- the providers ------------------------------------------------------------------

struct Provider {
  TQXClient Client;
  TQXProviderTable Table{false};
  std::vector<std::unique_ptr<TQXProviderField>> Fields;
  ~Provider() {
    Fields.clear();
    Table.SetClient(nullptr);
    Client.Disconnect();
  }
};

std::unique_ptr<Provider> OpenProvider(bool remote) {
  auto p = std::make_unique<Provider>();
  TQXProviderTable& t = p->Table;
  t.SetTableName("PARTS");
  t.SetIndexName("BY_ID");
  if (remote) {
    t.SetLocation("BENCH");
    TheServer().Connect(p->Client);
    t.SetClient(&p->Client);
  } else {
    BuildTables();
    t.SetLocation(LocalFolder());
    t.SetExclusive(false);
  }
  for (const Column& col : kSchema) {
    auto f = std::make_unique<TQXProviderField>(false);
    f->SetKind(qfkData);
    f->SetType(col.Type);
    f->SetName(col.Name);
    f->SetTable(&t);
    t.AddView(f.get());
    p->Fields.push_back(std::move(f));
  }
  t.OpenTable();
  t.SetIndexName("BY_ID");
  return p;
}

std::unique_ptr<BareLocal> g_bareLocal;
std::unique_ptr<BareRemote> g_bareRemote;
std::unique_ptr<Provider> g_providerLocal;
std::unique_ptr<Provider> g_providerRemote;

// Every field of the current record folded into a number.
template <class F>
std::int64_t ReadAll(const std::vector<F>& fields) {
  std::int64_t sum = fields[0]->GetAsInteger() + fields[3]->GetAsInteger() + fields[4]->GetAsCurrency();
  sum += static_cast<std::int64_t>(fields[1]->GetAsString().size() + fields[2]->GetAsString().size());
  sum += static_cast<std::int64_t>(fields[5]->GetAsDateTime());
  return sum;
}

template <class Table, class Fields>
void Walk(benchmark::State& state, Table& table, const Fields& fields) {
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    for (table.First(); !table.GetEof(); table.Next(), ++n) sum += ReadAll(fields);
    if (n != kRows) state.SkipWithError("row count");
    benchmark::DoNotOptimize(sum);
  }
}

template <class Table, class Fields>
void FindKey(benchmark::State& state, Table& table, const Fields& fields) {
  const std::vector<std::int64_t> ids = RandomNumbers(kLookups, kRows);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      table.SetKey();
      fields[0]->SetAsInteger(id);
      if (!table.GotoKey()) state.SkipWithError("key not found");
      sum += fields[4]->GetAsCurrency();
    }
    benchmark::DoNotOptimize(sum);
  }
}

BareLocal& TheBareLocal() {
  BuildTables();
  if (!g_bareLocal) g_bareLocal = OpenBareLocal(false);
  return *g_bareLocal;
}
BareRemote& TheBareRemote() {
  if (!g_bareRemote) g_bareRemote = OpenBareRemote();
  return *g_bareRemote;
}
Provider& TheProviderLocal() {
  if (!g_providerLocal) g_providerLocal = OpenProvider(false);
  return *g_providerLocal;
}
Provider& TheProviderRemote() {
  if (!g_providerRemote) g_providerRemote = OpenProvider(true);
  return *g_providerRemote;
}

void Bare_WalkLocal(benchmark::State& s) { Walk(s, TheBareLocal().Table, TheBareLocal().Fields); }
void Ours_WalkLocal(benchmark::State& s) { Walk(s, TheProviderLocal().Table, TheProviderLocal().Fields); }
void Bare_FindKeyLocal(benchmark::State& s) { FindKey(s, TheBareLocal().Table, TheBareLocal().Fields); }
void Ours_FindKeyLocal(benchmark::State& s) { FindKey(s, TheProviderLocal().Table, TheProviderLocal().Fields); }
void Bare_WalkRemote(benchmark::State& s) { Walk(s, TheBareRemote().Table, TheBareRemote().Fields); }
void Ours_WalkRemote(benchmark::State& s) { Walk(s, TheProviderRemote().Table, TheProviderRemote().Fields); }
void Bare_FindKeyRemote(benchmark::State& s) { FindKey(s, TheBareRemote().Table, TheBareRemote().Fields); }
void Ours_FindKeyRemote(benchmark::State& s) {
  FindKey(s, TheProviderRemote().Table, TheProviderRemote().Fields);
}

#define QX_PAIR(line)                                                                                    \
  BENCHMARK(Bare_##line)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);      \
  BENCHMARK(Ours_##line)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
QX_PAIR(WalkLocal)
QX_PAIR(FindKeyLocal)
QX_PAIR(WalkRemote)
QX_PAIR(FindKeyRemote)
#undef QX_PAIR

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qx_provider_bench_XXXXXX";
  g_root = mkdtemp(pattern);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({"WalkLocal", "FindKeyLocal", "WalkRemote", "FindKeyRemote"}, "Bare");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_providerRemote.reset();
  g_providerLocal.reset();
  g_bareRemote.reset();
  g_bareLocal.reset();
  g_server.reset();
  fs::remove_all(g_root);
  return 0;
}
