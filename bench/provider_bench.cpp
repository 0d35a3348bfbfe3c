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
// against a data source over a local table provider with provider fields),
// WalkRemote and FindKeyRemote (a TQXTableClient with its field clients
// against a data source over a remote table provider). The data source is
// the thin one a table component puts over its provider: moves go data
// source -> provider -> engine, with the Before events relayed back. Each benchmark runs several repetitions; the table at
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
#include "bench/parts_table.h"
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
#include "tests/components/table_data_source.h"

namespace {

using namespace qx;
using namespace qx::bench;
using namespace qx::components;
namespace fs = std::filesystem;

constexpr int kRows = 200'000;
constexpr int kLookups = 100'000;
constexpr int kRepetitions = 5;

std::string g_root;
std::string LocalFolder() { return g_root + "/local"; }
std::string ServedFolder() { return g_root + "/served"; }

// ---- the bare objects -------------------------------------------------------------

using BareLocal = PartsLocal;

void BuildTables() { BuildPartsTablesOnce(LocalFolder(), ServedFolder(), kRows); }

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
  void Connect(TQXClient& c) const { ConnectLoopback(Config, Port, c); }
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
  OpenPartsRemote(remote->Client, remote->Table, remote->Fields);
  return remote;
}

// ---- the providers ------------------------------------------------------------------

// The tests' thin data source over a table provider, with the key search a
// table component adds: on the provider, then the linked components told.
class BenchDataSource : public TableDataSource {
 public:
  using TableDataSource::TableDataSource;
  void SetKey() { Table().SetKey(); }
  bool GotoKey() {
    const bool found = Table().GotoKey();
    NotifyLinks(qncScrolled);
    return found;
  }
  bool GetEof() { return Eof(); }
};

struct Provider {
  TQXClient Client;
  TQXProviderTable Table{false};
  std::vector<std::unique_ptr<TQXProviderField>> Fields;
  std::unique_ptr<BenchDataSource> Source;
  ~Provider() {
    Source.reset();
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
  for (const PartsColumn& col : kPartsSchema) {
    auto f = std::make_unique<TQXProviderField>(false);
    f->SetKind(qfkData);
    f->SetType(col.Type);
    f->SetName(col.Name);
    f->SetTable(&t);
    t.AddView(f.get());
    p->Fields.push_back(std::move(f));
  }
  p->Source = std::make_unique<BenchDataSource>(t);
  p->Source->Open();
  t.SetIndexName("BY_ID");
  return p;
}

std::unique_ptr<BareLocal> g_bareLocal;
std::unique_ptr<BareRemote> g_bareRemote;
std::unique_ptr<Provider> g_providerLocal;
std::unique_ptr<Provider> g_providerRemote;

template <class Table, class Fields>
void Walk(benchmark::State& state, Table& table, const Fields& fields) {
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    for (table.First(); !table.GetEof(); table.Next(), ++n) sum += ReadAllParts(fields);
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
  if (!g_bareLocal) g_bareLocal = OpenPartsLocal(LocalFolder(), kRows, false);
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
void Ours_WalkLocal(benchmark::State& s) { Walk(s, *TheProviderLocal().Source, TheProviderLocal().Fields); }
void Bare_FindKeyLocal(benchmark::State& s) { FindKey(s, TheBareLocal().Table, TheBareLocal().Fields); }
void Ours_FindKeyLocal(benchmark::State& s) { FindKey(s, *TheProviderLocal().Source, TheProviderLocal().Fields); }
void Bare_WalkRemote(benchmark::State& s) { Walk(s, TheBareRemote().Table, TheBareRemote().Fields); }
void Ours_WalkRemote(benchmark::State& s) { Walk(s, *TheProviderRemote().Source, TheProviderRemote().Fields); }
void Bare_FindKeyRemote(benchmark::State& s) { FindKey(s, TheBareRemote().Table, TheBareRemote().Fields); }
void Ours_FindKeyRemote(benchmark::State& s) {
  FindKey(s, *TheProviderRemote().Source, TheProviderRemote().Fields);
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
