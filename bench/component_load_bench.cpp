// Loading an answer sheet through the table component against the engine's
// own load and against SQLite, the client's hot path with every answer:
//
// Ours_Load: the 100 000-row, 12-column answer sheet (bench/answer_sheet.h)
// loaded by TQXComTable::ReadDump into a memory table that a data module
// built in code holds: a database component whose schema defines the
// table's fields and two tags, the table component given its structure by
// RestructureTables, one typed field component per column, the table open
// and exclusive on the code's tag. ReadDump silences the controls, empties
// the table, appends every row through the field components' engine fields,
// keeps both tags, tells the data source once and makes the first record
// current.
//
// Engine_Load: the same sheet into the same memory table held by the bare
// engine table with its own field objects (the Load line of table_bench).
//
// Sqlite_Load: SQLite inserts the same rows, read from the same cells, into
// a ":memory:" table with the same two indexes, in one transaction after
// emptying it (the same line of table_bench).
//
// After the run a table gives the component's time over SQLite's and over
// the engine's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/answer_sheet.h"
#include "bench/ratio_reporter.h"
#include "components/database.h"
#include "components/fields.h"
#include "components/table.h"

namespace {

using namespace qx;
using namespace qx::bench;
using namespace qx::components;

std::string g_dir;

// The field component of a column's type.
TQXCustomField* NewField(const AnswerColumn& column, platform::TComponent* owner) {
  switch (column.Type) {
    case qftLongString: {
      auto* field = new TQXStringField(owner);
      field->SetSize(column.Size);
      return field;
    }
    case qftCurrency:
      return new TQXCurrencyField(owner);
    case qftDate:
      return new TQXDateField(owner);
    default:
      return new TQXLongIntField(owner);
  }
}

// The data module: a database component, the table component and its
// field components, built in code as the client's data module is.
struct ComponentAnswerTable {
  platform::TDataModule Module{nullptr};
  TQXComDataBase* DataBase;
  TQXComTable* Table;
  std::vector<TQXCustomField*> Fields;

  explicit ComponentAnswerTable(const std::string& dir) {
    DataBase = new TQXComDataBase(&Module);
    DataBase->SetLocation(dir);
    DataBase->SetCodePage(qcpWindows1251);
    TQXTableDef* def = DataBase->AddTableDef("ANSWER");
    for (const AnswerColumn& c : kAnswerSchema) def->Fields.Add(c.Name, c.Type, c.Size, false, false, 0);
    for (const AnswerTag& tag : kAnswerTags) def->Indexes.Add(tag.FileName, tag.TagName, tag.Expression, 0, {}, 0, 0);
    Table = new TQXComTable(&Module);
    Table->SetDataBase(DataBase);
    Table->SetDevice(qdtMemory);
    Table->SetTableName("ANSWER");
    for (const AnswerColumn& c : kAnswerSchema) {
      TQXCustomField* field = NewField(c, &Module);
      field->SetFieldKind(qfkData);
      field->SetFieldName(c.Name);
      field->SetDataSource(Table);
      Fields.push_back(field);
    }
    DataBase->RestructureTables(nullptr);
    Table->SetExclusive(true);
    Table->SetIndexName("BY_CODE");
    Table->Open();
  }
};

std::unique_ptr<ComponentAnswerTable> g_component;
std::unique_ptr<EngineAnswerTable> g_engine;
sqlite3* g_sqlite = nullptr;

// A folder of its own for every repetition: the engine leaves a memory
// table's structure file on disk when its fields are added.
std::string FreshFolder() {
  static int run = 0;
  const std::string dir = g_dir + "/run" + std::to_string(++run);
  std::filesystem::create_directories(dir);
  return dir;
}

void Ours_Load(benchmark::State& state) {
  AnswerSheet();
  g_component = std::make_unique<ComponentAnswerTable>(FreshFolder());
  TQXComTable& table = *g_component->Table;
  for (auto _ : state) {
    table.ReadDump(&AnswerSheet(), g_component->Fields, true, 0);
    if (table.Provider()->GetRecordCount() != kAnswerRows) state.SkipWithError("row count");
  }
  g_component.reset();
}

void Engine_Load(benchmark::State& state) {
  AnswerSheet();
  g_engine = std::make_unique<EngineAnswerTable>(FreshFolder());
  TQXTable& table = g_engine->Table;
  for (auto _ : state) {
    table.ReadDump(&AnswerSheet(), g_engine->Fields, true, false);
    if (table.GetRecordCount() != kAnswerRows) state.SkipWithError("row count");
  }
  g_engine.reset();
}

void Sqlite_Load(benchmark::State& state) {
  AnswerSheet();
  g_sqlite = MakeAnswerSqlite();
  for (auto _ : state) LoadAnswerSqlite(g_sqlite);
  sqlite3_close(g_sqlite);
  g_sqlite = nullptr;
}

BENCHMARK(Ours_Load)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_Load)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Load)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-component-load-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"Load"});
  reporter.AddPair("Load", "Ours_Load", "Engine_Load");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
