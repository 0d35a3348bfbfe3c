// A table that other users have open too, against SQLite in WAL mode with
// another connection open, on the same work, in one run: the reads a user
// of a shared table makes, each of which must first make sure that no
// dead writer left the files half written back.
//
// The table: 200 000 records of five fields (LongInt, LongString 25,
// Currency, Date, Double) with one tag on the LongInt, built once
// exclusively and then opened shared, while a second process holds it open
// shared as well (it only waits). SQLite: the same rows in a WAL database
// with an index on id, a second connection in another process that has
// read from it and waits.
//
// Walk: every record in record order (GotoRecordNo-free First/Next without
// a tag; SQLite: rowid order), reading every field. TagWalk: the same along
// the tag (SQLite: ORDER BY id). FindKey: 20 000 look-ups of a random id on
// the tag (SQLite: WHERE id=?). GotoRecordNo: 20 000 moves to a random
// record number (SQLite: WHERE rowid=?). After the run a table gives our
// time over SQLite's for each line.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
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
constexpr std::int64_t kLookups = 20'000;

std::string g_dir;
std::unique_ptr<TQXDataSet> g_ours;
sqlite3* g_sqlite = nullptr;
std::vector<pid_t> g_others;

void OpenShared(TQXDataSet& ds) {
  ds.SetLocation(g_dir);
  ds.SetTableName("SHARED");
  ds.SetExclusive(false);
  ds.OpenTable();
}

// Another user: a process that opens the table (or the database) and waits
// until it is killed.
void StartOtherUser(bool sqlite) {
  const pid_t pid = fork();
  if (pid != 0) {
    g_others.push_back(pid);
    return;
  }
  if (sqlite) {
    sqlite3* db = nullptr;
    sqlite3_open((g_dir + "/shared.db").c_str(), &db);
    sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr);
    for (;;) pause();
  }
  TQXDataSet ds;
  OpenShared(ds);
  ds.First();
  for (;;) pause();
}

void BuildOurs() {
  TQXDataSet ds;
  ds.SetLocation(g_dir);
  ds.SetTableName("SHARED");
  ds.CreateTable(qcpWindows1251, "SHARED", g_dir);
  ds.AddField("ID", qftLongInt, 0, true, false, 0);
  ds.AddField("NAME", qftLongString, 25, true, false, 0);
  ds.AddField("PRICE", qftCurrency, 0, true, false, 0);
  ds.AddField("DAY", qftDate, 0, true, false, 0);
  ds.AddField("WEIGHT", qftDouble, 0, true, false, 0);
  ds.SetExclusive(true);
  ds.OpenTable();
  ds.AddIndex("SHAREDID", "BY_ID", "ID", 0, {}, 0, 0);
  ds.StartTransaction(false);
  for (std::int64_t i = 1; i <= kRecords; ++i) {
    ds.Append();
    ds.SetFieldInteger("", 0, i);
    ds.SetFieldString("", NameOf(i), 1);
    ds.SetFieldCurrency("", 2, PriceOf(i));
    ds.SetFieldDateTime("", 3, 40000.0 + static_cast<double>(i % 3000));
    ds.SetFieldFloat("", 4, static_cast<double>(i) * 0.25);
    ds.Post();
  }
  ds.CommitTransaction();
  ds.CloseTable(true);
}

void BuildSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open((g_dir + "/shared.db").c_str(), &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, price INTEGER, day REAL, weight REAL)");
  Exec(db, "CREATE INDEX t_id ON t(id)");
  InsertRows(db, kRecords);
  g_sqlite = db;
}

// ---- ours -----------------------------------------------------------------

void OursWalk(benchmark::State& state, const char* tag) {
  TQXDataSet& ds = *g_ours;
  ds.SetIndexName(tag);
  for (auto _ : state) {
    std::int64_t sum = 0, n = 0;
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      sum += ReadAllFields(ds);
      ++n;
    }
    if (n != kRecords) state.SkipWithError("walk count");
    benchmark::DoNotOptimize(sum);
  }
}

void Ours_Walk(benchmark::State& state) { OursWalk(state, ""); }
void Ours_TagWalk(benchmark::State& state) { OursWalk(state, "BY_ID"); }

void Ours_FindKey(benchmark::State& state) {
  TQXDataSet& ds = *g_ours;
  ds.SetIndexName("BY_ID");
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      if (!ds.FindKey({{TVariant(id), qftLongInt}})) state.SkipWithError("id not found");
      sum += ReadAllFields(ds);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void Ours_GotoRecordNo(benchmark::State& state) {
  TQXDataSet& ds = *g_ours;
  ds.SetIndexName("");
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      ds.GotoRecordNo(id);
      sum += ReadAllFields(ds);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- SQLite ---------------------------------------------------------------

void SqliteQuery(benchmark::State& state, const char* sql) {
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(g_sqlite, sql, -1, &s, nullptr);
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

void Sqlite_Walk(benchmark::State& state) { SqliteQuery(state, "SELECT id, name, price, day, weight FROM t"); }
void Sqlite_TagWalk(benchmark::State& state) {
  SqliteQuery(state, "SELECT id, name, price, day, weight FROM t ORDER BY id");
}

void SqliteLookups(benchmark::State& state, const char* sql) {
  const auto ids = RandomNumbers(kLookups, kRecords);
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(g_sqlite, sql, -1, &s, nullptr);
    std::int64_t sum = 0;
    for (std::int64_t id : ids) {
      sqlite3_bind_int64(s, 1, id);
      if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("row not found");
      sum += ReadRow(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
  }
}

void Sqlite_FindKey(benchmark::State& state) {
  SqliteLookups(state, "SELECT id, name, price, day, weight FROM t WHERE id=?");
}
void Sqlite_GotoRecordNo(benchmark::State& state) {
  SqliteLookups(state, "SELECT id, name, price, day, weight FROM t WHERE rowid=?");
}

BENCHMARK(Ours_Walk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Walk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_TagWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_TagWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_FindKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_FindKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_GotoRecordNo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_GotoRecordNo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-shared-table-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  BuildOurs();
  BuildSqlite();
  StartOtherUser(false);
  StartOtherUser(true);
  g_ours = std::make_unique<TQXDataSet>();
  OpenShared(*g_ours);
  qx::bench::RatioReporter reporter({"Walk", "TagWalk", "FindKey", "GotoRecordNo"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_ours.reset();
  sqlite3_close(g_sqlite);
  for (const pid_t pid : g_others) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::filesystem::remove_all(base);
  return 0;
}
