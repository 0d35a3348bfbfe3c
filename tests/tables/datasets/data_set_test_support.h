// Shared pieces of the data set tests: a scratch folder, tables made through
// the public API, and a checker that compares every tag with the records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "scratch_dir.h"
#include "tables/storage/data_array_test_support.h"
#include "tables/datasets/data_set.h"

namespace qx::test {

// Bytes as upper-case hexadecimal digits, two per byte.
inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline bool Mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct FieldDef {
  std::string name;
  TQXFieldType type;
  std::uint16_t size = 0;
  bool coded = true;
};

// The parts of the application's price table the examples use.
inline std::vector<FieldDef> PartFields() {
  return {{"ID", qftAutoInc32},     {"PRC_ID", qftLongInt}, {"INDEKS", qftLongString, 20},
          {"PARTNER", qftBoolean},  {"ANALOG", qftLongInt}, {"SORT_PRICE", qftCurrency},
          {"NAME", qftLongString, 30}};
}

class DataSetTest : public ::testing::Test {
 protected:
  std::string Dir() const { return scratch.Path(); }

  // Creates a table with the fields; the data set is left closed.
  void Create(TQXDataSet& ds, const std::string& name, const std::vector<FieldDef>& fields,
              TQXDeviceType device = qdtDrive) {
    ds.SetDevice(device);
    ds.SetLocation(Dir());
    ds.SetTableName(name);
    ds.CreateTable(qcpWindows1251, name, Dir());
    for (const FieldDef& f : fields) ds.AddField(f.name, f.type, f.size, f.coded, false, 0);
  }

  void OpenExclusive(TQXDataSet& ds, const std::string& name, TQXDeviceType device = qdtDrive) {
    ds.SetDevice(device);
    ds.SetLocation(Dir());
    ds.SetTableName(name);
    ds.SetExclusive(true);
    ds.OpenTable();
  }

  void OpenShared(TQXDataSet& ds, const std::string& name) {
    ds.SetLocation(Dir());
    ds.SetTableName(name);
    ds.SetExclusive(false);
    ds.OpenTable();
  }

  // (Public: process bodies outside the fixture use them too.)
 public:
  static void AddPart(TQXDataSet& ds, std::int64_t prcId, const std::string& indeks, bool partner,
                      std::int64_t analog, std::int64_t priceScaled, const std::string& name = "") {
    ds.Append();
    ds.SetFieldInteger("PRC_ID", -1, prcId);
    ds.SetFieldString("INDEKS", indeks, -1);
    ds.SetFieldBoolean("PARTNER", partner ? 1 : 0, -1);
    ds.SetFieldInteger("ANALOG", -1, analog);
    ds.SetFieldCurrency("SORT_PRICE", -1, priceScaled);
    if (!name.empty()) ds.SetFieldString("NAME", name, -1);
    ds.Post();
  }

  static std::int64_t Int(TQXDataSet& ds, const std::string& field) {
    std::int64_t v = 0;
    ds.GetFieldInteger(field, v, -1);
    return v;
  }

  static std::string Str(TQXDataSet& ds, const std::string& field) {
    std::string s;
    ds.GetFieldString(field, s, -1);
    return s;
  }

  // Record numbers in the data set's current order, from First to the end.
  static std::vector<std::int64_t> Order(TQXDataSet& ds) {
    std::vector<std::int64_t> v;
    ds.First();
    while (!ds.GetEof()) {
      v.push_back(ds.GetRecordNo());
      if (ds.Next() == 0) break;
    }
    return v;
  }

 protected:
  ScratchDir scratch;
};

// A table "T" in folder with the fields NUM and NAME, tagged by NUM
// ("BY_NUM") and by NAME descending ("BY_NAME"), holding rows in that order.
// With memoOf, a memo field MEMO too (blocks of 40 bytes), memoOf(NUM) in
// each row.
inline void CreateTwoTagTable(const std::string& folder,
                              const std::vector<std::pair<std::int64_t, std::string>>& rows,
                              const std::function<std::string(std::int64_t)>& memoOf = nullptr) {
  TQXDataSet ds;
  ds.SetLocation(folder);
  ds.SetTableName("T");
  ds.CreateTable(qcpWindows1251, "T", folder);
  ds.AddField("NUM", qftLongInt, 0, true, false, 0);
  ds.AddField("NAME", qftLongString, 12, true, false, 0);
  if (memoOf) ds.AddField("MEMO", qftLongMemo, 40, true, false, 0);
  ds.SetExclusive(true);
  ds.OpenTable();
  ds.AddIndex("TNUM", "BY_NUM", "NUM", 0, {}, 0, 0);
  ds.AddIndex("TNAME", "BY_NAME", "NAME", kTagDescending, {}, 0, 0);
  for (const auto& [num, name] : rows) {
    ds.Append();
    ds.SetFieldInteger("NUM", -1, num);
    ds.SetFieldString("NAME", name, -1);
    if (memoOf) ds.SetFieldLongMemo("MEMO", memoOf(num), -1);
    ds.Post();
  }
  ds.CloseTable(true);
}


// The items of a tag's index in its order, marked ones included: record
// number and flag of each.
inline std::vector<std::pair<std::int64_t, int>> TagItems(TQXBuiltInIndex& tag) {
  TQXInternalSoftIndex& ix = tag.GetIndex();
  const bool show = ix.ShowMarked();
  ix.SetShowMarked(true);
  std::vector<std::pair<std::int64_t, int>> items;
  if (ix.First())
    do items.emplace_back(ix.RecNo(), ix.Flag()); while (ix.Next() != 0);
  ix.SetShowMarked(show);
  return items;
}

// The index state flag of a table as its QD file holds it on disk (1: a
// change's keys may be incomplete); -1 when the file cannot be read.
inline int IndexStateFlagOnDisk(const std::string& qdPath) {
  std::ifstream qd(qdPath, std::ios::binary);
  qd.seekg(6);
  return qd.get();
}

// Whether a group journal is there still to be finished or dropped by the
// next open: any journal but one of the kept layouts (version 2 or 3 at byte 3)
// whose state at byte 12 says done ('F', or 'S' once known on the disk).
inline bool GroupJournalPending(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[13] = {};
  in.read(head, sizeof head);
  const bool done = in.gcount() == 13 && std::memcmp(head, "QUG", 3) == 0 && (head[3] == 2 || head[3] == 3) &&
                    (head[12] == 'F' || head[12] == 'S');
  return !done;
}

// Every tag holds exactly the records' keys: each item names an existing
// record, carries its current key and its mark, and every record has its
// item. A unique tag holds at most one unmarked item of a key and may leave
// records out (the stored behaviour: a record whose key was held by another
// when it was written stays out until an edit of its key puts it in).
// Leaves the data set on its first record.
inline void ExpectTagsConsistent(TQXDataSet& ds, const std::string& where = "") {
  SCOPED_TRACE(where);
  ASSERT_TRUE(ds.GetActive());
  ASSERT_EQ(ds.GetState(), qdsBrowse);
  const std::int64_t count = ds.GetFileRecordCount(true);
  for (auto& tagPtr : ds.GetTags()) {
    TQXBuiltInIndex& tag = *tagPtr;
    SCOPED_TRACE(tag.GetTagName());
    ASSERT_TRUE(tag.IsOpen());
    std::map<std::int64_t, std::vector<std::uint8_t>> keys;
    std::map<std::int64_t, bool> marks;
    for (std::int64_t r = 1; r <= count; ++r) {
      ds.GotoPhysicalRecNo(r);
      std::vector<std::uint8_t> key(static_cast<size_t>(tag.GetKeyLength()));
      tag.BuildPartialKey(key.data(), tag.LastElement());
      keys[r] = key;
      marks[r] = ds.GetRecordMark() & 1;
    }
    TQXInternalSoftIndex& ix = tag.GetIndex();
    const bool show = ix.ShowMarked();
    ix.SetShowMarked(true);
    std::map<std::int64_t, int> seen;
    std::map<std::vector<std::uint8_t>, int> unmarkedPerKey;
    if (ix.First()) {
      for (;;) {
        const std::int64_t r = ix.RecNo();
        ASSERT_TRUE(keys.count(r)) << "item names record " << r << " of " << count;
        EXPECT_EQ(0, std::memcmp(ix.CurrentKey(), keys[r].data(), keys[r].size())) << "stale key of record " << r;
        EXPECT_EQ(marks[r], (ix.Flag() & 1) != 0) << "mark of record " << r;
        ++seen[r];
        if (!(ix.Flag() & 1)) ++unmarkedPerKey[keys[r]];
        if (ix.Next() == 0) break;
      }
    }
    ix.SetShowMarked(show);
    for (std::int64_t r = 1; r <= count; ++r) {
      EXPECT_LE(seen[r], 1) << "record " << r << " twice";
      if (!tag.GetUnique()) {
        EXPECT_EQ(seen[r], 1) << "record " << r << " missing";
      }
    }
    if (tag.GetUnique()) {
      for (const auto& [key, n] : unmarkedPerKey) EXPECT_EQ(n, 1) << "a key of a unique tag held twice";
    }
  }
  ds.First();
}

}  // namespace qx::test
