// A table through the data server on loopback against the same table
// opened by the local engine, in one run: the price of the network.
//
// The table: 100 000 parts of six fields (ID LongInt, CODE LongString 20,
// NAME LongString 40, QTY LongInt, PRICE Currency, DAY Date) with a tag on
// ID, built once by the local engine and copied, files and all, into the
// folder the server serves, so both sides start from the same bytes on the
// same disk. The server runs in this process on its own threads and is
// reached over 127.0.0.1 by a data client with frames neither compressed
// nor substituted; the remote table has one field client per field, the
// local table one field object per field.
//
// Walk: First, then Next to the end, reading every field of every record
// (the remote side from its field clients' cache, which each reply fills).
// FindKey: 10 000 look-ups of a random ID on the ID tag: SetKey, the ID
// field set, GotoKey, then the record's price read.
// Edit: 10 000 single-record edits: GotoRecordNo of a random record,
// Edit, the quantity set, Post.
//
// WalkCompressed: the same walk on a second connection whose frames the
// server has both sides compress (zlib level 9), against the plain walk.
//
// Each remote line also prints the requests (round trips) per operation,
// counted by the data client. After the run a table gives the remote time
// over the local time for each line.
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

constexpr int kRows = 100'000;
constexpr int kLookups = 10'000;
constexpr int kEdits = 10'000;

std::string g_root;

std::string LocalFolder() { return g_root + "/local"; }
std::string ServedFolder() { return g_root + "/served"; }

// ---- the local table ----------------------------------------------------------

using LocalTable = PartsLocal;

// Builds the table once and copies its files for the server.
void BuildTables() { BuildPartsTablesOnce(LocalFolder(), ServedFolder(), kRows); }

// ---- the remote table -----------------------------------------------------------

struct RemoteTable {
  std::unique_ptr<TQXDataServer> Server;
  TQXClient Client;
  TQXTableClient Table;
  std::vector<std::unique_ptr<TQXFieldClient>> Fields;
  // The field clients free their agents, the session ends (the server
  // frees what is left with it), then the server stops.
  ~RemoteTable() {
    Fields.clear();
    Client.Disconnect();
    if (Server) Server->Stop();
  }
};

std::unique_ptr<RemoteTable> OpenRemote(bool compress) {
  RegisterServerClasses();
  RegisterTableScriptFunctions();
  auto remote = std::make_unique<RemoteTable>();
  TQXServerConfig config = LoopbackConfig();
  config.CompressFrames = compress;
  config.Aliases.push_back({"BENCH", ServedFolder()});
  TQXClient& c = remote->Client;
  remote->Server = StartLoopback(config, c);
  OpenPartsRemote(c, remote->Table, remote->Fields);
  return remote;
}

std::unique_ptr<LocalTable> g_local;
std::unique_ptr<RemoteTable> g_remote;
std::unique_ptr<RemoteTable> g_compressed;

LocalTable& Local() {
  BuildTables();
  if (!g_local) g_local = OpenPartsLocal(LocalFolder(), kRows, false);
  return *g_local;
}

RemoteTable& Remote() {
  BuildTables();
  if (!g_remote) g_remote = OpenRemote(false);
  return *g_remote;
}

RemoteTable& Compressed() {
  BuildTables();
  if (!g_compressed) g_compressed = OpenRemote(true);
  return *g_compressed;
}

void CountRequests(benchmark::State& state, std::uint64_t before, std::int64_t operations,
                   RemoteTable& r = Remote()) {
  state.counters["requests/op"] =
      static_cast<double>(r.Client.Requests() - before) / static_cast<double>(operations * state.iterations());
}

// ---- walk -------------------------------------------------------------------------

void Local_Walk(benchmark::State& state) {
  LocalTable& l = Local();
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    for (l.Table.First(); !l.Table.GetEof(); l.Table.Next(), ++n) sum += ReadAllParts(l.Fields);
    if (n != kRows) state.SkipWithError("row count");
    benchmark::DoNotOptimize(sum);
  }
}

void WalkRemote(benchmark::State& state, RemoteTable& r) {
  const std::uint64_t before = r.Client.Requests();
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    for (r.Table.First(); !r.Table.GetEof(); r.Table.Next(), ++n) sum += ReadAllParts(r.Fields);
    if (n != kRows) state.SkipWithError("row count");
    benchmark::DoNotOptimize(sum);
  }
  CountRequests(state, before, kRows, r);
}

void Ours_Walk(benchmark::State& state) { WalkRemote(state, Remote()); }
void Ours_WalkCompressed(benchmark::State& state) { WalkRemote(state, Compressed()); }

// ---- find key -----------------------------------------------------------------------

void Local_FindKey(benchmark::State& state) {
  LocalTable& l = Local();
  const std::vector<std::int64_t> ids = RandomNumbers(kLookups, kRows);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      l.Table.SetKey();
      l.Fields[0]->SetAsInteger(id);
      if (!l.Table.GotoKey()) state.SkipWithError("key not found");
      sum += l.Fields[4]->GetAsCurrency();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void Ours_FindKey(benchmark::State& state) {
  RemoteTable& r = Remote();
  const std::vector<std::int64_t> ids = RandomNumbers(kLookups, kRows);
  const std::uint64_t before = r.Client.Requests();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      r.Table.SetKey();
      r.Fields[0]->SetAsInteger(id);
      if (!r.Table.GotoKey()) state.SkipWithError("key not found");
      sum += r.Fields[4]->GetAsCurrency();
    }
    benchmark::DoNotOptimize(sum);
  }
  CountRequests(state, before, kLookups);
}

// ---- edit -----------------------------------------------------------------------------

void Local_Edit(benchmark::State& state) {
  LocalTable& l = Local();
  const std::vector<std::int64_t> recs = RandomNumbers(kEdits, kRows);
  for (auto _ : state) {
    std::int64_t q = 0;
    for (std::int64_t rec : recs) {
      l.Table.GotoRecordNo(rec);
      l.Table.Edit();
      l.Fields[3]->SetAsInteger(++q % 1000);
      l.Table.Post();
    }
  }
}

void Ours_Edit(benchmark::State& state) {
  RemoteTable& r = Remote();
  const std::vector<std::int64_t> recs = RandomNumbers(kEdits, kRows);
  const std::uint64_t before = r.Client.Requests();
  for (auto _ : state) {
    std::int64_t q = 0;
    for (std::int64_t rec : recs) {
      r.Table.GotoRecordNo(rec);
      r.Table.Edit();
      r.Fields[3]->SetAsInteger(++q % 1000);
      r.Table.Post();
    }
  }
  CountRequests(state, before, kEdits);
}

BENCHMARK(Local_Walk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_Walk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_WalkCompressed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Local_FindKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_FindKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Local_Edit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_Edit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qx_remote_bench_XXXXXX";
  g_root = mkdtemp(pattern);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({"Walk", "FindKey", "Edit"}, "Local");
  reporter.AddPair("WalkCompressed", "Ours_WalkCompressed", "Ours_Walk");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_compressed.reset();
  g_remote.reset();
  g_local.reset();
  fs::remove_all(g_root);
  return 0;
}
