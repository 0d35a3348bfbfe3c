// The record store against SQLite on the same work, in one run, on records
// of five fields (LongInt, LongString 25, Currency, Date, Double). Each line
// runs on disk and on the memory device (SQLite: a disk file and
// ":memory:"), and after the run a table gives our time over SQLite's.
//
// How each line compares like with like:
//  - AppendTx: 200 000 appends in one transaction against SQLite inserting
//    them in one transaction (BEGIN ... COMMIT). On the memory device our
//    transaction is the image itself, as SQLite's ":memory:" is. The empty
//    table (SQLite: the empty database with its table) is made untimed on
//    both sides, for this line and the next.
//  - AppendEach: 20 000 appends, each record written to the file when it is
//    posted (ours outside a transaction), against SQLite in autocommit with
//    journal_mode=WAL and synchronous=OFF: every insert reaches a file at
//    once in one write, neither side makes a journal per record or waits
//    for the device.
//  - Scan: a full scan that reads every field of every record of a
//    200 000-record table; Random: 100 000 reads of every field of a record
//    chosen by number (SQLite: by rowid). The table is built before the
//    timed work, so each line runs on its own (any --benchmark_filter).
//    Each side makes one untimed pass of the same work first and then five
//    timed ones (the line shows their mean), so that neither pays for first
//    touches of what its build has just left: the two builds leave unlike
//    states (ours ends by saving the memory device's image to its file,
//    SQLite's inserts end in its page cache), and warm passes on both sides
//    compare the reads alone. Our disk table is exclusive and its file
//    cache holds it; SQLite's disk database gets the same terms: an
//    exclusive lock taken once (locking_mode=EXCLUSIVE) and a page cache
//    that holds the whole table (cache_size of 256 MB).
//
// Each line runs five repetitions and the table after the run gives the
// ratio of the medians and its spread (ratio_reporter.h).
//
// The record store is used through TQXSafeDataArray, the class the dataset
// layer derives from, on an exclusive table (as a single user opens it); a
// disk table reads its records file through the file cache (but for the
// transaction line, as a transaction works on the file). The index lines
// (a plain disk file against SQLite on disk) are in index_bench.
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
constexpr std::int64_t kEachRecords = 20'000;
constexpr std::int64_t kReads = 100'000;

std::string g_dir;

// ---- ours -----------------------------------------------------------------

// Every file of the table of that name a previous repetition left.
void RemoveTableFiles(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(g_dir))
    if (entry.path().stem() == name) std::filesystem::remove(entry.path());
}

// A new table of the five fields, open and empty. A disk table reads its
// records file through the file cache unless it is to take a transaction
// (a transaction works on the file itself).
std::unique_ptr<TQXSafeDataArray> NewTable(const std::string& name, bool memory, bool cached = true) {
  auto da = std::make_unique<TQXSafeDataArray>();
  if (memory) da->SetDevice(qdtMemory);
  RemoveTableFiles(name);
  da->SetLocation(g_dir);
  da->SetTableName(name);
  da->CreateTable(qcpWindows1251, name, g_dir);
  da->AddField("ID", qftLongInt, 0, true, false, 0);
  da->AddField("NAME", qftLongString, 25, true, false, 0);
  da->AddField("PRICE", qftCurrency, 0, true, false, 0);
  da->AddField("DAY", qftDate, 0, true, false, 0);
  da->AddField("WEIGHT", qftDouble, 0, true, false, 0);
  da->SetExclusive(true);
  if (!memory && cached) da->SetCaching(true);
  da->OpenTable();
  return da;
}

void AppendRecords(TQXSafeDataArray& da, std::int64_t count) {
  for (std::int64_t i = 1; i <= count; ++i) {
    da.Append();
    da.SetFieldInteger("", 0, i);
    da.SetFieldString("", NameOf(i), 1);
    da.SetFieldCurrency("", 2, i * 125);
    da.SetFieldDateTime("", 3, 40000.0 + static_cast<double>(i % 3000));
    da.SetFieldFloat("", 4, static_cast<double>(i) * 0.25);
    da.Post();
  }
}

// The table the scan and read lines work on, built on first use.
std::unique_ptr<TQXSafeDataArray> g_ours[2];  // 0 disk, 1 memory device

TQXSafeDataArray& Ours(bool memory) {
  auto& da = g_ours[memory ? 1 : 0];
  if (!da) {
    da = NewTable(memory ? "READMEM" : "READDISK", memory);
    AppendRecords(*da, kRecords);
    da->CommitTable();
  }
  return *da;
}

void OursAppendTx(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    state.PauseTiming();
    auto da = NewTable(memory ? "TXMEM" : "TXDISK", memory, false);
    state.ResumeTiming();
    if (!da->StartTransaction(false)) state.SkipWithError("transaction refused");
    AppendRecords(*da, kRecords);
    da->CommitTransaction();
    da->CommitTable();
    state.PauseTiming();
    if (da->GetRecordCount() != kRecords) state.SkipWithError("append count");
    da.reset();
    state.ResumeTiming();
  }
}

void OursAppendEach(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    state.PauseTiming();
    auto da = NewTable(memory ? "EACHMEM" : "EACHDISK", memory);
    state.ResumeTiming();
    AppendRecords(*da, kEachRecords);
    state.PauseTiming();
    if (da->GetRecordCount() != kEachRecords) state.SkipWithError("append count");
    da.reset();
    state.ResumeTiming();
  }
}

void OursScan(benchmark::State& state, bool memory) {
  TQXSafeDataArray& da = Ours(memory);
  auto pass = [&] {
    std::int64_t sum = 0, n = 0;
    da.First();
    while (!da.GetEof()) {
      sum += ReadAllFields(da);
      ++n;
      da.Next();
    }
    if (n != kRecords) state.SkipWithError("scan count");
    benchmark::DoNotOptimize(sum);
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

void OursRandom(benchmark::State& state, bool memory) {
  TQXSafeDataArray& da = Ours(memory);
  const auto recNos = RandomNumbers(kReads, kRecords);
  auto pass = [&] {
    std::int64_t sum = 0;
    for (std::int64_t r : recNos) {
      da.GotoRecordNo(r);
      sum += ReadAllFields(da);
    }
    benchmark::DoNotOptimize(sum);
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

// ---- SQLite ---------------------------------------------------------------

sqlite3* NewDatabase(const std::string& name, bool memory) {
  sqlite3* db = nullptr;
  const std::string file = memory ? ":memory:" : g_dir + "/" + name + ".db";
  if (!memory) std::filesystem::remove(file);
  sqlite3_open(file.c_str(), &db);
  Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, price INTEGER, day REAL, weight REAL)");
  return db;
}

void InsertRows(sqlite3* db, std::int64_t count) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &s, nullptr);
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int64(s, 1, i);
    sqlite3_bind_text(s, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, i * 125);
    sqlite3_bind_double(s, 4, 40000.0 + static_cast<double>(i % 3000));
    sqlite3_bind_double(s, 5, static_cast<double>(i) * 0.25);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

sqlite3* g_sqlite[2] = {nullptr, nullptr};

sqlite3* Theirs(bool memory) {
  sqlite3*& db = g_sqlite[memory ? 1 : 0];
  if (!db) {
    db = NewDatabase("read", memory);
    if (!memory) {
      Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
      Exec(db, "PRAGMA cache_size=-262144");
    }
    Exec(db, "BEGIN");
    InsertRows(db, kRecords);
    Exec(db, "COMMIT");
  }
  return db;
}

void SqliteAppendTx(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = NewDatabase("tx", memory);
    state.ResumeTiming();
    Exec(db, "BEGIN");
    InsertRows(db, kRecords);
    Exec(db, "COMMIT");
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void SqliteAppendEach(benchmark::State& state, bool memory) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = NewDatabase("each", memory);
    if (!memory) Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=OFF");
    state.ResumeTiming();
    InsertRows(db, kEachRecords);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void SqliteScan(benchmark::State& state, bool memory) {
  sqlite3* db = Theirs(memory);
  auto pass = [&] {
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
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

void SqliteRandom(benchmark::State& state, bool memory) {
  sqlite3* db = Theirs(memory);
  const auto recNos = RandomNumbers(kReads, kRecords);
  auto pass = [&] {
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
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

// Appends build a new table each time: one pass; reads: the mean of five.
// Every line is repeated, each repetition on a new table (the appends) or
// after a new untimed pass (the reads).
constexpr int kAppendPasses = 1, kReadPasses = 5, kRepetitions = 5;

#define QX_LINE(Fn, Side, Where, memory, passes)                                 \
  void Side##_##Fn##Where(benchmark::State& state) { Side##Fn(state, memory); } \
  BENCHMARK(Side##_##Fn##Where)->Iterations(passes)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

QX_LINE(AppendTx, Ours, Disk, false, kAppendPasses)
QX_LINE(AppendTx, Sqlite, Disk, false, kAppendPasses)
QX_LINE(AppendEach, Ours, Disk, false, kAppendPasses)
QX_LINE(AppendEach, Sqlite, Disk, false, kAppendPasses)
QX_LINE(Scan, Ours, Disk, false, kReadPasses)
QX_LINE(Scan, Sqlite, Disk, false, kReadPasses)
QX_LINE(Random, Ours, Disk, false, kReadPasses)
QX_LINE(Random, Sqlite, Disk, false, kReadPasses)
QX_LINE(AppendTx, Ours, Memory, true, kAppendPasses)
QX_LINE(AppendTx, Sqlite, Memory, true, kAppendPasses)
QX_LINE(AppendEach, Ours, Memory, true, kAppendPasses)
QX_LINE(AppendEach, Sqlite, Memory, true, kAppendPasses)
QX_LINE(Scan, Ours, Memory, true, kReadPasses)
QX_LINE(Scan, Sqlite, Memory, true, kReadPasses)
QX_LINE(Random, Ours, Memory, true, kReadPasses)
QX_LINE(Random, Sqlite, Memory, true, kReadPasses)

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-record-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"AppendTxDisk", "AppendEachDisk", "ScanDisk", "RandomDisk", "AppendTxMemory", "AppendEachMemory",
                                     "ScanMemory", "RandomMemory"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& da : g_ours) da.reset();
  for (sqlite3* db : g_sqlite)
    if (db) sqlite3_close(db);
  std::filesystem::remove_all(base);
  return 0;
}
