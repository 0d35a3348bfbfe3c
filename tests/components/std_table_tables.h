// The tables the dataset adapter's tests run over, made afresh in a
// folder: CITIES (ID auto-increment, the primary key; NAME required) with
// Kyiv, Lviv, Odesa; PARTS (ID, NAME, CITY; tags ID unique, NAME, CITY;
// no primary key) with 8 records whose cities are 1, 2, 3, 1, 2, 3, 1, 2;
// NOTES (ID, TEXT memo) with two notes, the second without a text.
#pragma once

#include <string>
#include <vector>

#include "components/std_table.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/database.h"
#include "tables/datasets/index_tag.h"

namespace qx::test {

inline constexpr const char* kStdCities[] = {"Kyiv", "Lviv", "Odesa"};
// Names run against the IDs 10, 20, ... 80.
inline constexpr const char* kStdParts[] = {"bolt", "nut", "gear", "axle", "pin", "cam", "belt", "arm"};

// Appends count records to a table, set(dataset, i) filling each.
template <class F>
void FillStdTable(const std::string& dir, const char* name, int count, F set) {
  TQXDataSet ds;
  ds.SetLocation(dir);
  ds.SetTableName(name);
  ds.SetExclusive(true);
  ds.OpenTable();
  for (int i = 0; i < count; ++i) {
    ds.Append();
    set(ds, i);
    ds.Post();
  }
  ds.CloseTable(true);
}

inline void MakeStdTables(const std::string& dir, const std::string& firstNote) {
  TQXDataBase db;
  db.SetLocation(dir);
  const TQXCharSet none;
  TQXTableDef* t = db.AddTableDef("CITIES");
  t->Fields.Add("ID", qftAutoInc32, 0, false, false, 0);
  t->Fields.Add("NAME", qftLongString, 20, false, true, 0);
  t = db.AddTableDef("PARTS");
  t->Fields.Add("ID", qftInt64, 0, false, false, 0);
  t->Fields.Add("NAME", qftLongString, 20, false, false, 0);
  t->Fields.Add("CITY", qftLongInt, 0, false, false, 0);
  t->Indexes.AddIndex("ID", "ID", kTagUnique, none, 0, kBuildKeyByKey);
  t->Indexes.AddIndex("NAME", "NAME", 0, none, 0, kBuildKeyByKey);
  t->Indexes.AddIndex("CITY", "CITY", 0, none, 0, kBuildKeyByKey);
  t = db.AddTableDef("NOTES");
  t->Fields.Add("ID", qftLongInt, 0, false, false, 0);
  t->Fields.Add("TEXT", qftLongMemo, 0, false, false, 0);
  db.CreateDatabase(false);
  FillStdTable(dir, "CITIES", 3, [](TQXDataSet& ds, int i) { ds.SetFieldString("NAME", kStdCities[i], -1); });
  FillStdTable(dir, "PARTS", 8, [](TQXDataSet& ds, int i) {
    ds.SetFieldInteger("ID", -1, 10 * (i + 1));
    ds.SetFieldString("NAME", kStdParts[i], -1);
    ds.SetFieldInteger("CITY", -1, i % 3 + 1);
  });
  FillStdTable(dir, "NOTES", 2, [&](TQXDataSet& ds, int i) {
    ds.SetFieldInteger("ID", -1, i + 1);
    if (i == 0 && !firstNote.empty()) ds.SetFieldAsStringByName("TEXT", firstNote);
  });
}

// A field of every live record of a table in record order, read by the
// engine from the files.
inline std::vector<std::string> StoredStdField(const std::string& dir, const char* table, const char* field) {
  TQXDataSet ds;
  ds.SetLocation(dir);
  ds.SetTableName(table);
  ds.OpenTable();
  std::vector<std::string> out;
  for (ds.First(); !ds.GetEof(); ds.Next()) {
    std::string text;
    ds.GetFieldAsStringByName(field, text);
    out.push_back(text);
  }
  ds.CloseTable(false);
  return out;
}

// Opens the adapter on a table of the folder, along the index given.
inline void OpenStdTable(components::TQXStdTable& t, const std::string& dir, const char* table,
                         const char* index = "") {
  t.SetTableName(table);
  t.SetLocation(dir);
  t.SetIndexName(index);
  t.Open();
}

// A field's texts through the adapter, first record to last.
inline std::vector<std::string> WalkStdField(components::TQXStdTable& t, const char* field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
  return out;
}

}  // namespace qx::test
