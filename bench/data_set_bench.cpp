// The indexed data set against SQLite on the same work, in one run: a table
// of 200 000 records of five fields (LongInt, LongString 25, Currency, Date,
// Double) with two tags kept up to date while appending inside one
// transaction (one on the LongString, one compound on Currency and
// LongInt); then 100 000 exact look-ups on each tag reading every field of
// the record found, and a full walk along each tag reading every field.
// SQLite does the same: one table with an index on the text and one on
// (price, id), one transaction for the inserts, the same look-ups as
// equality queries and the same walks as ORDER BY queries that its indexes
// serve. Each line runs on disk and on the memory device (":memory:" for
// SQLite). After the run a table gives our time over SQLite's for each line.
//
// The data set is opened exclusively, as a single user opens it, and its
// disk file is held by its cache; SQLite's disk database gets the same
// terms: an exclusive lock taken once (locking_mode=EXCLUSIVE) and a page
// cache that holds the table and its indexes (cache_size of 256 MB).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/table_work.h"
#include "tables/datasets/data_set.h"

namespace {

using namespace qx;
using namespace qx::bench;
using platform::TVariant;

constexpr std::int64_t kRecords = 200'000;
constexpr std::int64_t kLookups = 100'000;

std::string g_dir;


// ---- ours -----------------------------------------------------------------

std::unique_ptr<TQXDataSet> g_ours[2];  // 0 disk, 1 memory device

TQXDataSet& Ours(bool memory) { return *g_ours[memory ? 1 : 0]; }

void OursAppend(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    // A repetition (--benchmark_repetitions) builds a table of a name of its
    // own: the earlier one's files stay until the run ends, and the memory
    // device keeps a table's image under its name.
    static int made = 0;
    const std::string name = (memory ? "MEM" : "DISK") + std::to_string(++made);
    g_ours[memory ? 1 : 0].reset();
    auto ds = std::make_unique<TQXDataSet>();
    if (memory) ds->SetDevice(qdtMemory);
    ds->SetLocation(g_dir);
    ds->SetTableName(name);
    ds->CreateTable(qcpWindows1251, name, g_dir);
    ds->AddField("ID", qftLongInt, 0, true, false, 0);
    ds->AddField("NAME", qftLongString, 25, true, false, 0);
    ds->AddField("PRICE", qftCurrency, 0, true, false, 0);
    ds->AddField("DAY", qftDate, 0, true, false, 0);
    ds->AddField("WEIGHT", qftDouble, 0, true, false, 0);
    ds->SetExclusive(true);
    ds->OpenTable();
    ds->AddIndex(name + "BY_NAME", "BY_NAME", "NAME", 0, {}, 0, 0);
    ds->AddIndex(name + "BY_PRICE", "BY_PRICE", "PRICE; ID", 0, {}, 0, 0);
    ds->StartTransaction(false);
    for (std::int64_t i = 1; i <= kRecords; ++i) {
      ds->Append();
      ds->SetFieldInteger("", 0, i);
      ds->SetFieldString("", NameOf(i), 1);
      ds->SetFieldCurrency("", 2, PriceOf(i));
      ds->SetFieldDateTime("", 3, 40000.0 + static_cast<double>(i % 3000));
      ds->SetFieldFloat("", 4, static_cast<double>(i) * 0.25);
      ds->Post();
    }
    ds->CommitTransaction();
    g_ours[memory ? 1 : 0] = std::move(ds);
  }
  // A transaction refuses a cached file, so the disk table takes its cache
  // once the appends have committed, outside the timed work: the look-ups
  // and walks then read through it, as SQLite's read through its page cache.
  if (!memory) {
    TQXDataSet& ds = *g_ours[0];
    ds.CloseTable(true);
    ds.SetCaching(true);
    ds.OpenTable();
  }
}

void OursFindName(benchmark::State& state, bool memory) {
  TQXDataSet& ds = Ours(memory);
  ds.SetIndexName("BY_NAME");
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      if (!ds.FindKey({{TVariant(NameOf(id)), qftLongString}})) state.SkipWithError("name not found");
      sum += ReadAllFields(ds);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void OursFindPrice(benchmark::State& state, bool memory) {
  TQXDataSet& ds = Ours(memory);
  ds.SetIndexName("BY_PRICE");
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      if (!ds.FindKey({{TVariant::Currency(PriceOf(id)), qftCurrency}, {TVariant(id), qftLongInt}}))
        state.SkipWithError("price not found");
      sum += ReadAllFields(ds);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void OursWalk(benchmark::State& state, bool memory, const char* tag) {
  TQXDataSet& ds = Ours(memory);
  ds.SetIndexName(tag);
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    ds.First();
    while (!ds.GetEof()) {
      sum += ReadAllFields(ds);
      ++n;
      ds.Next();
    }
    if (n != kRecords) state.SkipWithError("walk count");
    benchmark::DoNotOptimize(sum);
  }
}

void OursWalkName(benchmark::State& state, bool memory) { OursWalk(state, memory, "BY_NAME"); }
void OursWalkPrice(benchmark::State& state, bool memory) { OursWalk(state, memory, "BY_PRICE"); }

// ---- SQLite ---------------------------------------------------------------

sqlite3* g_sqlite[2] = {nullptr, nullptr};

void SqliteAppend(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    const std::string file = memory ? ":memory:" : g_dir + "/sqlite.db";
    if (!memory) std::filesystem::remove(file);
    sqlite3_open(file.c_str(), &db);
    if (!memory) {
      Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
      Exec(db, "PRAGMA cache_size=-262144");
    }
    Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, price INTEGER, day REAL, weight REAL)");
    Exec(db, "CREATE INDEX t_name ON t(name)");
    Exec(db, "CREATE INDEX t_price ON t(price, id)");
    InsertRows(db, kRecords);
    if (g_sqlite[memory ? 1 : 0]) sqlite3_close(g_sqlite[memory ? 1 : 0]);
    g_sqlite[memory ? 1 : 0] = db;
  }
}

void SqliteFindName(benchmark::State& state, bool memory) {
  sqlite3* db = g_sqlite[memory ? 1 : 0];
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, price, day, weight FROM t WHERE name=?", -1, &s, nullptr);
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      const std::string name = NameOf(id);
      sqlite3_bind_text(s, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("name not found");
      sum += ReadRow(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
  }
}

void SqliteFindPrice(benchmark::State& state, bool memory) {
  sqlite3* db = g_sqlite[memory ? 1 : 0];
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, price, day, weight FROM t WHERE price=? AND id=?", -1, &s, nullptr);
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      sqlite3_bind_int64(s, 1, PriceOf(id));
      sqlite3_bind_int64(s, 2, id);
      if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("price not found");
      sum += ReadRow(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
  }
}

void SqliteWalk(benchmark::State& state, bool memory, const char* order) {
  sqlite3* db = g_sqlite[memory ? 1 : 0];
  const std::string sql = std::string("SELECT id, name, price, day, weight FROM t ORDER BY ") + order;
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    std::int64_t sum = 0, n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += ReadRow(s);
      ++n;
    }
    sqlite3_finalize(s);
    if (n != kRecords) state.SkipWithError("walk count");
    benchmark::DoNotOptimize(sum);
  }
}

void SqliteWalkName(benchmark::State& state, bool memory) { SqliteWalk(state, memory, "name"); }
void SqliteWalkPrice(benchmark::State& state, bool memory) { SqliteWalk(state, memory, "price, id"); }

#define QX_LINE(Fn, Side, Where, memory)                                         \
  void Side##_##Fn##Where(benchmark::State& state) { Side##Fn(state, memory); } \
  BENCHMARK(Side##_##Fn##Where)->Iterations(1)->Unit(benchmark::kMillisecond);

QX_LINE(Append, Ours, Disk, false)
QX_LINE(Append, Sqlite, Disk, false)
QX_LINE(FindName, Ours, Disk, false)
QX_LINE(FindName, Sqlite, Disk, false)
QX_LINE(FindPrice, Ours, Disk, false)
QX_LINE(FindPrice, Sqlite, Disk, false)
QX_LINE(WalkName, Ours, Disk, false)
QX_LINE(WalkName, Sqlite, Disk, false)
QX_LINE(WalkPrice, Ours, Disk, false)
QX_LINE(WalkPrice, Sqlite, Disk, false)
QX_LINE(Append, Ours, Memory, true)
QX_LINE(Append, Sqlite, Memory, true)
QX_LINE(FindName, Ours, Memory, true)
QX_LINE(FindName, Sqlite, Memory, true)
QX_LINE(FindPrice, Ours, Memory, true)
QX_LINE(FindPrice, Sqlite, Memory, true)
QX_LINE(WalkName, Ours, Memory, true)
QX_LINE(WalkName, Sqlite, Memory, true)
QX_LINE(WalkPrice, Ours, Memory, true)
QX_LINE(WalkPrice, Sqlite, Memory, true)

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-data-set-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"AppendDisk", "FindNameDisk", "FindPriceDisk", "WalkNameDisk", "WalkPriceDisk",
                                     "AppendMemory", "FindNameMemory", "FindPriceMemory", "WalkNameMemory",
                                     "WalkPriceMemory"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& ds : g_ours) ds.reset();
  for (sqlite3* db : g_sqlite)
    if (db) sqlite3_close(db);
  std::filesystem::remove_all(base);
  return 0;
}
