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
// (upper-cased, option 1), in record order, until one matches; SQLite runs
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

#include "bench/ratio_reporter.h"
#include "bench/table_work.h"
#include "foundation/memory_sheet.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"

namespace {

using namespace qx;
using namespace qx::bench;

constexpr int kRows = 100'000;
constexpr int kColumns = 12;
constexpr int kLocates = 100;
constexpr int kRepetitions = 5;

// The rows the look-ups look for, the same on both sides.
const std::vector<std::int64_t>& LocatedRows() {
  static const std::vector<std::int64_t> rows = RandomNumbers(kLocates, kRows);
  return rows;
}

std::string g_dir;

struct Column {
  const char* Name;
  TQXFieldType Type;
  std::uint16_t Size;
};

const Column kSchema[kColumns] = {
    {"ID", qftLongInt, 0},         {"CODE", qftLongString, 20},     {"NAME", qftLongString, 40},
    {"MAKER", qftLongString, 20},  {"QTY", qftLongInt, 0},          {"STOCK", qftLongInt, 0},
    {"PRICE", qftCurrency, 0},     {"PRICE_EUR", qftCurrency, 0},   {"DISCOUNT", qftCurrency, 0},
    {"DAY", qftDate, 0},           {"ARRIVAL", qftDate, 0},         {"CITY", qftLongInt, 0}};

std::string CodeOf(std::int64_t i) { return "c" + std::to_string(i * 7919 % 1000003); }

// The answer sheet: row r holds part r + 1.
TQXMemorySheet& Sheet() {
  static std::unique_ptr<TQXMemorySheet> sheet;
  if (sheet) return *sheet;
  sheet = std::make_unique<TQXMemorySheet>(kRows, kColumns, 1024, 4);
  static const char* const makers[] = {"BOSCH", "VALEO", "SACHS", "LEMFOERDER", "FEBI", "MANN", "TRW"};
  for (int r = 0; r < kRows; ++r) {
    const std::int64_t id = r + 1;
    sheet->GetCell(r, 0)->SetAsInt64(id);
    sheet->GetCell(r, 1)->SetAsAnsiString(CodeOf(id));
    sheet->GetCell(r, 2)->SetAsAnsiString("Part number " + std::to_string(id) + " brake pad set");
    sheet->GetCell(r, 3)->SetAsAnsiString(makers[id % 7]);
    sheet->GetCell(r, 4)->SetAsInt64(id % 50);
    sheet->GetCell(r, 5)->SetAsInt64(id % 13);
    sheet->GetCell(r, 6)->SetAsCurrency((id * 37 % 5000) * 125);
    sheet->GetCell(r, 7)->SetAsCurrency((id * 37 % 5000) * 3);
    sheet->GetCell(r, 8)->SetAsCurrency(id % 7 * 10000);
    sheet->GetCell(r, 9)->SetAsDate(45000.0 + static_cast<double>(id % 365));
    sheet->GetCell(r, 10)->SetAsDate(45010.0 + static_cast<double>(id % 30));
    sheet->GetCell(r, 11)->SetAsInt64(id % 9);
  }
  return *sheet;
}

// ---- ours -----------------------------------------------------------------

struct OurTable {
  TQXTable Table;
  std::vector<TQXField*> Fields;
};

std::unique_ptr<OurTable> g_ours;

OurTable& MakeOurs() {
  // Each repetition makes a table of its own name: the memory device keeps
  // a table's image under its name.
  static int made = 0;
  const std::string name = "ANSWER" + std::to_string(++made);
  g_ours.reset();
  g_ours = std::make_unique<OurTable>();
  TQXTable& t = g_ours->Table;
  t.SetDevice(qdtMemory);
  t.SetLocation(g_dir);
  t.SetTableName(name);
  t.CreateTable(qcpWindows1251, name, g_dir);
  for (const Column& c : kSchema) t.AddField(c.Name, c.Type, c.Size, false, false, 0);
  for (const Column& c : kSchema) {
    TQXField* field = nullptr;
    t.Views->Add(field, c.Type, c.Name, "");
    field->SetReadOnly(false);
    g_ours->Fields.push_back(field);
  }
  t.SetExclusive(true);
  t.OpenTable();
  t.AddIndex(name + "BY_CODE", "BY_CODE", "CODE", 0, {}, 0, 0);
  t.AddIndex(name + "BY_MAKER", "BY_MAKER", "MAKER;ID", 0, {}, 0, 0);
  t.TQXSoftDataSet::SetIndexName("BY_CODE");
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
  sqlite3_open(":memory:", &g_sqlite);
  Exec(g_sqlite,
       "CREATE TABLE answer(id INTEGER, code TEXT, name TEXT, maker TEXT, qty INTEGER, stock INTEGER, "
       "price INTEGER, price_eur INTEGER, discount INTEGER, day REAL, arrival REAL, city INTEGER)");
  Exec(g_sqlite, "CREATE INDEX answer_code ON answer(code COLLATE NOCASE)");
  Exec(g_sqlite, "CREATE INDEX answer_maker ON answer(maker, id)");
  return g_sqlite;
}

void SqliteLoad(sqlite3* db) {
  TQXMemorySheet& sheet = Sheet();
  Exec(db, "BEGIN");
  Exec(db, "DELETE FROM answer");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO answer VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      TQXMemoryCell& cell = *sheet.GetCell(r, c);
      switch (kSchema[c].Type) {
        case qftLongString: {
          const std::string text = cell.GetAsAnsiString();
          sqlite3_bind_text(s, c + 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
        case qftCurrency:
          sqlite3_bind_int64(s, c + 1, cell.GetAsCurrency());
          break;
        case qftDate:
          sqlite3_bind_double(s, c + 1, cell.GetAsDateTime());
          break;
        default:
          sqlite3_bind_int64(s, c + 1, cell.GetAsInt64());
      }
    }
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  Exec(db, "COMMIT");
}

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
