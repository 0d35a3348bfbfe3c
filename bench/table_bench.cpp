// The table object against SQLite on the work the order client does with
// every server answer, in one run:
//
// Load: a memory sheet of 100 000 rows of 12 columns (integers, texts,
// currency values, dates) loaded into a memory-device table with two tags
// (the code, and the maker with the row's id) through ReadDump, which
// empties the table, appends every row through the table's field objects
// and keeps both tags. SQLite inserts the same rows, read from the same
// sheet's cells, into a ":memory:" table with an index on the code and one
// on (maker, id), in one transaction, after emptying it.
//
// Locate: 100 look-ups by the code's text of rows at random positions (the
// same rows on both sides), each reading the row's id and price. Locate
// compares field texts record by record from the first record
// (case-blind, option 1: each stored byte goes through the code page's
// upper-case table, no copy of the text is made), in record order, until
// one matches; every record it passes is read whole. SQLite runs
// the same unindexed match: a scan of the table in rowid order that
// compares the code with COLLATE NOCASE (the same case rule) and stops at
// the first match (NOT INDEXED ... LIMIT 1). Each look-up compares half the
// table on average on both sides.
//
// Each line builds what it reads, so either runs alone. Each line runs five
// repetitions; after the run a table gives the median of our time over
// SQLite's for each line and its spread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/answer_sheet.h"
#include "bench/ratio_reporter.h"
#include "bench/table_work.h"

namespace {

using namespace qx;
using namespace qx::bench;

constexpr int kRows = kAnswerRows;
constexpr int kLocates = 100;
constexpr int kRepetitions = 5;

// The rows the look-ups look for, the same on both sides.
const std::vector<std::int64_t>& LocatedRows() {
  static const std::vector<std::int64_t> rows = RandomNumbers(kLocates, kRows);
  return rows;
}

std::string g_dir;

TQXMemorySheet& Sheet() { return AnswerSheet(); }

// ---- ours -----------------------------------------------------------------

using OurTable = EngineAnswerTable;

std::unique_ptr<OurTable> g_ours;

OurTable& MakeOurs() {
  // Each repetition makes its table in a folder of its own: the memory
  // device keeps a table's image under its location and name.
  static int made = 0;
  const std::string dir = g_dir + "/rep" + std::to_string(++made);
  std::filesystem::create_directories(dir);
  g_ours.reset();
  g_ours = std::make_unique<OurTable>(dir);
  return *g_ours;
}

void OursLoad(OurTable& ours, benchmark::State& state) {
  ours.Table.ReadDump(&Sheet(), ours.Fields, true, false);
  if (ours.Table.GetRecordCount() != kRows) state.SkipWithError("row count");
}

void Ours_Load(benchmark::State& state) {
  Sheet();
  OurTable& ours = MakeOurs();
  for (auto _ : state) OursLoad(ours, state);
}

void Ours_Locate(benchmark::State& state) {
  if (!g_ours) OursLoad(MakeOurs(), state);
  TQXTable& t = g_ours->Table;
  TQXField* id = g_ours->Fields[0];
  TQXField* price = g_ours->Fields[6];
  t.TQXSoftDataSet::SetIndexName("");
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t row : LocatedRows()) {
      if (!t.Locate({"CODE"}, {CodeOf(row)}, false, 1) || id->GetAsInteger() != row)
        state.SkipWithError("code not found");
      sum += id->GetAsInteger() + price->GetAsCurrency();
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- SQLite ---------------------------------------------------------------

sqlite3* g_sqlite = nullptr;

sqlite3* MakeSqlite() {
  if (g_sqlite) sqlite3_close(g_sqlite);
  g_sqlite = MakeAnswerSqlite();
  return g_sqlite;
}

void SqliteLoad(sqlite3* db) { LoadAnswerSqlite(db); }

void Sqlite_Load(benchmark::State& state) {
  Sheet();
  sqlite3* db = MakeSqlite();
  for (auto _ : state) SqliteLoad(db);
}

void Sqlite_Locate(benchmark::State& state) {
  if (!g_sqlite) SqliteLoad(MakeSqlite());
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(g_sqlite, "SELECT id, price FROM answer NOT INDEXED WHERE code = ? COLLATE NOCASE LIMIT 1", -1,
                     &s, nullptr);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t row : LocatedRows()) {
      const std::string code = CodeOf(row);
      sqlite3_bind_text(s, 1, code.c_str(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) != row) state.SkipWithError("code not found");
      sum += sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 1);
      sqlite3_reset(s);
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(s);
}

BENCHMARK(Ours_Load)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Load)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Locate)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Locate)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-table-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"Load", "Locate"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_ours.reset();
  if (g_sqlite) sqlite3_close(g_sqlite);
  std::filesystem::remove_all(base);
  return 0;
}
