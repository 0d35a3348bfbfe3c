// The tables the "Advance" module's tests serve: a scratch data folder with
// PARTS (10 000 records, tags ID and NAME), CITIES (5 records, tag ID) and
// NOTES (empty, tag ID), made once per suite.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data_server_process.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/database.h"
#include "tables/datasets/index_tag.h"

namespace qx::test {

inline constexpr int kParts = 10000;
inline constexpr int kCities = 5;

// Part i (0-based) has the key 3i + 7, and names run against the keys, so
// that the NAME tag's order differs from the keys' and from the records'.
inline std::int64_t PartKey(int i) { return 3LL * i + 7; }
inline std::string PartName(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PART%05d", kParts - i);
  return buf;
}
// The keys of PARTS in the order of its NAME tag.
inline std::vector<std::int64_t> KeysByName() {
  std::vector<std::int64_t> keys;
  for (int i = kParts - 1; i >= 0; --i) keys.push_back(PartKey(i));
  return keys;
}

class AdvanceTables {
 public:
  AdvanceTables() {
    TQXDataBase db;
    db.SetLocation(dir_.Path());
    const TQXCharSet none;
    TQXTableDef* t = db.AddTableDef("PARTS");
    t->Fields.Add("ID", qftInt64, 0, false, false, 0);
    t->Fields.Add("NAME", qftLongString, 20, false, false, 0);
    t->Fields.Add("PRICE", qftCurrency, 0, false, false, 0);
    t->Indexes.AddIndex("ID", "ID", kTagUnique, none, 0, kBuildKeyByKey);
    t->Indexes.AddIndex("NAME", "NAME; ID", 0, none, 0, kBuildKeyByKey);
    t = db.AddTableDef("CITIES");
    t->Fields.Add("ID", qftLongInt, 0, false, false, 0);
    t->Fields.Add("NAME", qftLongString, 20, false, false, 0);
    t->Indexes.AddIndex("ID", "ID", kTagUnique, none, 0, kBuildKeyByKey);
    t = db.AddTableDef("NOTES");
    t->Fields.Add("ID", qftInt64, 0, false, false, 0);
    t->Fields.Add("TEXT", qftLongString, 20, false, false, 0);
    t->Indexes.AddIndex("ID", "ID", kTagUnique, none, 0, kBuildKeyByKey);
    db.CreateDatabase(false);
    Fill("PARTS", kParts, [](TQXDataSet& ds, int i) {
      ds.SetFieldInteger("ID", -1, PartKey(i));
      ds.SetFieldString("NAME", PartName(i), -1);
      ds.SetFieldCurrency("PRICE", -1, (100 + i) * 10000LL);
    });
    Fill("CITIES", kCities, [](TQXDataSet& ds, int i) {
      ds.SetFieldInteger("ID", -1, i + 1);
      ds.SetFieldString("NAME", "CITY" + std::to_string(i + 1), -1);
    });
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  template <class F>
  void Fill(const char* name, int count, F set) {
    TQXDataSet ds;
    ds.SetLocation(dir_.Path());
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
  ScratchDir dir_;
};

// The data server process offering the "Advance" module over these tables.
struct AdvanceServer {
  static ServerOptions Options(const AdvanceTables& tables) {
    ServerOptions options;
    options.extra = "module = Advance\ndata_folder = " + tables.Path() + "\n";
    return options;
  }
  AdvanceTables Tables;
  DataServerProcess Server{Options(Tables)};
};

}  // namespace qx::test
