// The answer sheet the load benchmarks share: 100 000 rows of 12 columns
// (integers, texts, currency values, dates) as a server answer brings them,
// its table schema, the engine's memory table with two tags (the code, and
// the maker with the row's id) that loads it, and SQLite's ":memory:" table
// with an index on the code and one on (maker, id) that loads the same rows,
// read from the same cells, in one transaction after emptying it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/table_work.h"
#include "foundation/memory_sheet.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"

namespace qx::bench {

inline constexpr int kAnswerRows = 100'000;
inline constexpr int kAnswerColumns = 12;

struct AnswerColumn {
  const char* Name;
  TQXFieldType Type;
  std::uint16_t Size;
};

inline constexpr AnswerColumn kAnswerSchema[kAnswerColumns] = {
    {"ID", qftLongInt, 0},         {"CODE", qftLongString, 20},     {"NAME", qftLongString, 40},
    {"MAKER", qftLongString, 20},  {"QTY", qftLongInt, 0},          {"STOCK", qftLongInt, 0},
    {"PRICE", qftCurrency, 0},     {"PRICE_EUR", qftCurrency, 0},   {"DISCOUNT", qftCurrency, 0},
    {"DAY", qftDate, 0},           {"ARRIVAL", qftDate, 0},         {"CITY", qftLongInt, 0}};

// The two tags: (file name, tag, key expression).
struct AnswerTag {
  const char* FileName;
  const char* TagName;
  const char* Expression;
};
inline constexpr AnswerTag kAnswerTags[] = {{"ANSWERBY_CODE", "BY_CODE", "CODE"},
                                            {"ANSWERBY_MAKER", "BY_MAKER", "MAKER;ID"}};

inline std::string CodeOf(std::int64_t i) { return "c" + std::to_string(i * 7919 % 1000003); }

// The answer sheet, built once: row r holds part r + 1.
inline TQXMemorySheet& AnswerSheet() {
  static std::unique_ptr<TQXMemorySheet> sheet;
  if (sheet) return *sheet;
  sheet = std::make_unique<TQXMemorySheet>(kAnswerRows, kAnswerColumns, 1024, 4);
  static const char* const makers[] = {"BOSCH", "VALEO", "SACHS", "LEMFOERDER", "FEBI", "MANN", "TRW"};
  for (int r = 0; r < kAnswerRows; ++r) {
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

// The engine's memory table "ANSWER" in dir, open and exclusive on tag
// BY_CODE, with one field object per column.
struct EngineAnswerTable {
  TQXTable Table;
  std::vector<TQXField*> Fields;

  explicit EngineAnswerTable(const std::string& dir) {
    TQXTable& t = Table;
    t.SetDevice(qdtMemory);
    t.SetLocation(dir);
    t.SetTableName("ANSWER");
    t.CreateTable(qcpWindows1251, "ANSWER", dir);
    for (const AnswerColumn& c : kAnswerSchema) t.AddField(c.Name, c.Type, c.Size, false, false, 0);
    for (const AnswerColumn& c : kAnswerSchema) {
      TQXField* field = nullptr;
      t.Views->Add(field, c.Type, c.Name, "");
      field->SetReadOnly(false);
      Fields.push_back(field);
    }
    t.SetExclusive(true);
    t.OpenTable();
    for (const AnswerTag& tag : kAnswerTags) t.AddIndex(tag.FileName, tag.TagName, tag.Expression, 0, {}, 0, 0);
    t.TQXSoftDataSet::SetIndexName("BY_CODE");
  }
};

inline sqlite3* MakeAnswerSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Exec(db,
       "CREATE TABLE answer(id INTEGER, code TEXT, name TEXT, maker TEXT, qty INTEGER, stock INTEGER, "
       "price INTEGER, price_eur INTEGER, discount INTEGER, day REAL, arrival REAL, city INTEGER)");
  Exec(db, "CREATE INDEX answer_code ON answer(code COLLATE NOCASE)");
  Exec(db, "CREATE INDEX answer_maker ON answer(maker, id)");
  return db;
}

inline void LoadAnswerSqlite(sqlite3* db) {
  TQXMemorySheet& sheet = AnswerSheet();
  Exec(db, "BEGIN");
  Exec(db, "DELETE FROM answer");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO answer VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
  for (int r = 0; r < kAnswerRows; ++r) {
    for (int c = 0; c < kAnswerColumns; ++c) {
      TQXMemoryCell& cell = *sheet.GetCell(r, c);
      switch (kAnswerSchema[c].Type) {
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

}  // namespace qx::bench
