// The parts table the table benchmarks share: six fields (ID LongInt, CODE
// LongString 20, NAME LongString 40, QTY LongInt, PRICE Currency, DAY
// Date) with a tag BY_ID on ID, opened by the local engine with one field
// object per field, and the field client of each of those types.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/table_work.h"
#include "network/client.h"
#include "network/data_field_clients.h"
#include "network/table_client.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"

namespace qx::bench {

struct PartsColumn {
  const char* Name;
  TQXFieldType Type;
  std::uint16_t Size;
};
inline constexpr PartsColumn kPartsSchema[] = {{"ID", qftLongInt, 0},       {"CODE", qftLongString, 20},
                                               {"NAME", qftLongString, 40}, {"QTY", qftLongInt, 0},
                                               {"PRICE", qftCurrency, 0},   {"DAY", qftDate, 0}};

struct PartsLocal {
  TQXTable Table;
  std::vector<TQXField*> Fields;
};

// Opens PARTS in folder on the BY_ID tag; with create, first makes it with
// rows records (exclusive while it is filled and indexed).
inline std::unique_ptr<PartsLocal> OpenPartsLocal(const std::string& folder, std::int64_t rows, bool create) {
  auto local = std::make_unique<PartsLocal>();
  TQXTable& t = local->Table;
  t.SetLocation(folder);
  t.SetTableName("PARTS");
  if (create) {
    t.CreateTable(qcpWindows1251, "PARTS", folder);
    for (const PartsColumn& c : kPartsSchema) t.AddField(c.Name, c.Type, c.Size, false, false, 0);
  }
  for (const PartsColumn& c : kPartsSchema) {
    TQXField* field = nullptr;
    t.Views->Add(field, c.Type, c.Name, "");
    field->SetReadOnly(false);
    local->Fields.push_back(field);
  }
  t.SetExclusive(create);
  t.OpenTable();
  if (create) {
    for (std::int64_t id = 1; id <= rows; ++id) {
      t.Append();
      local->Fields[0]->SetAsInteger(id);
      local->Fields[1]->SetAsString(NameOf(id));
      local->Fields[2]->SetAsString("Part number " + std::to_string(id) + " brake pad set");
      local->Fields[3]->SetAsInteger(id % 50);
      local->Fields[4]->SetAsCurrency((id * 37 % 5000) * 125);
      local->Fields[5]->SetAsDateTime(45000.0 + static_cast<double>(id % 365));
      t.Post();
    }
    t.AddIndex("PARTSID", "BY_ID", "ID", 0, {}, 0, 0);
  }
  t.TQXSoftDataSet::SetIndexName("BY_ID");
  return local;
}

// Builds the parts table once in the local folder and copies its files,
// all of them, into the folder the server serves, so both sides start from
// the same bytes on the same disk.
inline void BuildPartsTablesOnce(const std::string& localFolder, const std::string& servedFolder,
                                 std::int64_t rows) {
  static bool built = false;
  if (built) return;
  built = true;
  std::filesystem::create_directories(localFolder);
  OpenPartsLocal(localFolder, rows, true).reset();
  std::filesystem::copy(localFolder, servedFolder, std::filesystem::copy_options::recursive);
}

// The field client of a type of the parts table.
inline std::unique_ptr<TQXFieldClient> PartsFieldClient(TQXFieldType type) {
  switch (type) {
    case qftLongInt: return std::make_unique<TQXLongIntDataFieldClient>();
    case qftLongString: return std::make_unique<TQXLongStringDataFieldClient>();
    case qftCurrency: return std::make_unique<TQXCurrencyDataFieldClient>();
    default: return std::make_unique<TQXDateDataFieldClient>();
  }
}

// Opens the served parts table (alias BENCH) through a connected client,
// one field client per column, on the ID tag.
inline void OpenPartsRemote(TQXClient& client, TQXTableClient& t, std::vector<std::unique_ptr<TQXFieldClient>>& fields) {
  t.SetClient(&client);
  t.RequireInitialize();
  t.SetLocation("BENCH");
  t.SetTableName("PARTS");
  t.SetIndexName("BY_ID");
  for (const PartsColumn& col : kPartsSchema) {
    std::unique_ptr<TQXFieldClient> f = PartsFieldClient(col.Type);
    f->SetDataSet(&t);
    f->RequireInitialize();
    f->SetName(col.Name);
    f->Initialize();
    t.AddView(f.get(), col.Name, "");
    fields.push_back(std::move(f));
  }
  t.Initialize();
  t.OpenTable();
}

// Every field of the current record folded into a number.
template <class F>
std::int64_t ReadAllParts(const std::vector<F>& fields) {
  std::int64_t sum = fields[0]->GetAsInteger() + fields[3]->GetAsInteger() + fields[4]->GetAsCurrency();
  sum += static_cast<std::int64_t>(fields[1]->GetAsString().size() + fields[2]->GetAsString().size());
  sum += static_cast<std::int64_t>(fields[5]->GetAsDateTime());
  return sum;
}

}  // namespace qx::bench
