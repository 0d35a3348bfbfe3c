// The record store against SQLite on the same work, in one run: appending
// 200 000 records of five fields (LongInt, LongString 25, Currency, Date,
// Double), a full scan that reads every field of every record, and 100 000
// random reads by record number. Each line runs on disk and on the memory
// device; SQLite works on a disk file with one transaction for the appends,
// and on ":memory:" for the memory lines. After the run a table gives our
// time over SQLite's for each line.
//
// The record store is used through TQXSafeDataArray, the class the dataset
// layer derives from, on an exclusive table (as a single user opens it).
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "bench/table_work.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tables/storage/safe_data_array.h"

namespace {

using namespace qx;
using namespace qx::bench;

constexpr std::int64_t kRecords = 200'000;
constexpr std::int64_t kReads = 100'000;

std::string g_dir;

// ---- ours -----------------------------------------------------------------

std::unique_ptr<TQXSafeDataArray> g_ours[2];  // 0 disk, 1 memory device

TQXSafeDataArray& Ours(bool memory) { return *g_ours[memory ? 1 : 0]; }

void OursAppend(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    auto da = std::make_unique<TQXSafeDataArray>();
    if (memory) da->SetDevice(qdtMemory);
    const std::string name = memory ? "MEM" : "DISK";
    da->SetLocation(g_dir);
    da->SetTableName(name);
    da->CreateTable(qcpWindows1251, name, g_dir);
    da->AddField("ID", qftLongInt, 0, true, false, 0);
    da->AddField("NAME", qftLongString, 25, true, false, 0);
    da->AddField("PRICE", qftCurrency, 0, true, false, 0);
    da->AddField("DAY", qftDate, 0, true, false, 0);
    da->AddField("WEIGHT", qftDouble, 0, true, false, 0);
    da->SetExclusive(true);
    // A single user reads the records file from memory; writes still go
    // straight to the disk.
    if (!memory) da->SetCaching(true);
    da->OpenTable();
    for (std::int64_t i = 1; i <= kRecords; ++i) {
      da->Append();
      da->SetFieldInteger("", 0, i);
      da->SetFieldString("", NameOf(i), 1);
      da->SetFieldCurrency("", 2, i * 125);
      da->SetFieldDateTime("", 3, 40000.0 + static_cast<double>(i % 3000));
      da->SetFieldFloat("", 4, static_cast<double>(i) * 0.25);
      da->Post();
    }
    da->CommitTable();
    g_ours[memory ? 1 : 0] = std::move(da);
  }
}

void OursScan(benchmark::State& state, bool memory) {
  TQXSafeDataArray& da = Ours(memory);
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    da.First();
    while (!da.GetEof()) {
      sum += ReadAllFields(da);
      ++n;
      da.Next();
    }
    if (n != kRecords) state.SkipWithError("scan count");
    benchmark::DoNotOptimize(sum);
  }
}

void OursRandom(benchmark::State& state, bool memory) {
  TQXSafeDataArray& da = Ours(memory);
  const auto recNos = RandomNumbers(kReads, kRecords);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t r : recNos) {
      da.GotoRecordNo(r);
      sum += ReadAllFields(da);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- SQLite ---------------------------------------------------------------

sqlite3* g_sqlite[2] = {nullptr, nullptr};

void SqliteAppend(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    const std::string file = memory ? ":memory:" : g_dir + "/sqlite.db";
    if (!memory) std::filesystem::remove(file);
    sqlite3_open(file.c_str(), &db);
    Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, price INTEGER, day REAL, weight REAL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &s, nullptr);
    for (std::int64_t i = 1; i <= kRecords; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int64(s, 1, i);
      sqlite3_bind_text(s, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 3, i * 125);
      sqlite3_bind_double(s, 4, 40000.0 + static_cast<double>(i % 3000));
      sqlite3_bind_double(s, 5, static_cast<double>(i) * 0.25);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Exec(db, "COMMIT");
    if (g_sqlite[memory ? 1 : 0]) sqlite3_close(g_sqlite[memory ? 1 : 0]);
    g_sqlite[memory ? 1 : 0] = db;
  }
}

void SqliteScan(benchmark::State& state, bool memory) {
  sqlite3* db = g_sqlite[memory ? 1 : 0];
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, price, day, weight FROM t", -1, &s, nullptr);
    std::int64_t sum = 0, n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += ReadRow(s);
      ++n;
    }
    sqlite3_finalize(s);
    if (n != kRecords) state.SkipWithError("scan count");
    benchmark::DoNotOptimize(sum);
  }
}

void SqliteRandom(benchmark::State& state, bool memory) {
  sqlite3* db = g_sqlite[memory ? 1 : 0];
  const auto recNos = RandomNumbers(kReads, kRecords);
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, price, day, weight FROM t WHERE rowid=?", -1, &s, nullptr);
    std::int64_t sum = 0;
    for (std::int64_t r : recNos) {
      sqlite3_bind_int64(s, 1, r);
      if (sqlite3_step(s) == SQLITE_ROW) sum += ReadRow(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
  }
}

#define QX_LINE(Fn, Side, Where, memory)                                         \
  void Side##_##Fn##Where(benchmark::State& state) { Side##Fn(state, memory); } \
  BENCHMARK(Side##_##Fn##Where)->Iterations(1)->Unit(benchmark::kMillisecond);

QX_LINE(Append, Ours, Disk, false)
QX_LINE(Append, Sqlite, Disk, false)
QX_LINE(Scan, Ours, Disk, false)
QX_LINE(Scan, Sqlite, Disk, false)
QX_LINE(Random, Ours, Disk, false)
QX_LINE(Random, Sqlite, Disk, false)
QX_LINE(Append, Ours, Memory, true)
QX_LINE(Append, Sqlite, Memory, true)
QX_LINE(Scan, Ours, Memory, true)
QX_LINE(Scan, Sqlite, Memory, true)
QX_LINE(Random, Ours, Memory, true)
QX_LINE(Random, Sqlite, Memory, true)


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-record-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"AppendDisk", "ScanDisk", "RandomDisk", "AppendMemory", "ScanMemory", "RandomMemory"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& da : g_ours) da.reset();
  for (sqlite3* db : g_sqlite)
    if (db) sqlite3_close(db);
  std::filesystem::remove_all(base);
  return 0;
}
