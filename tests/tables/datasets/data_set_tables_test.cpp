// Table-level operations carry the tags along.
#include <filesystem>

#include "data_set_test_support.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;
namespace fs = std::filesystem;

// Shared fixture: PARTS opened exclusively, with one tag on a plain field and one on a computed
// expression, so a table operation has to carry both kinds. Tests that need the table closed close
// it themselves.
class TablesTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSCUR_POS", "CUR_POS", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", 0, {}, 0, 0);
    // PRC_ID is 11 minus the record number: record 1 gets 10 and record 10 gets 1. Walking BY_PRC
    // therefore runs against file order, and a walk that ignored the tag would show up as 10 down
    // to 1.
    for (int i = 1; i <= 10; ++i) AddPart(ds, 11 - i, "X" + std::to_string(i), i % 2, i % 3, 1000 * i);
  }
  // Takes the record numbers from Order first and then jumps to each record to read PRC_ID, so the
  // result follows the index in use. The cursor ends on the last record visited.
  std::vector<std::int64_t> PrcOrder(TQXDataSet& t) {
    std::vector<std::int64_t> v;
    for (std::int64_t r : Order(t)) {
      t.GotoRecordNo(r);
      v.push_back(Int(t, "PRC_ID"));
    }
    return v;
  }
  bool Exists(const std::string& file) { return fs::exists(Dir() + "/" + file); }
  TQXDataSet ds;
};

TEST_F(TablesTest, CopyStructureGivesAnEmptyTableWithTheSameFieldsAndTags) {
  ds.CopyStructure(Dir() + "/COPY");
  EXPECT_TRUE(Exists("COPYBY_PRC.QI"));
  EXPECT_TRUE(Exists("COPYCUR_POS.QI"));
  TQXDataSet copy;
  OpenExclusive(copy, "COPY");
  EXPECT_EQ(copy.GetFieldsCount(), ds.GetFieldsCount());
  EXPECT_EQ(copy.GetTagCount(), 2);
  EXPECT_EQ(copy.GetFileRecordCount(true), 0);
  // A row posted into the copy shows that its tags take keys, which an empty table alone could not
  // show.
  AddPart(copy, 3, "A", false, 0, 0);
  copy.SetIndexName("CUR_POS");
  test::ExpectTagsConsistent(copy);
}

TEST_F(TablesTest, EmptyingRemovesEveryRecordAndKey) {
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.EmptyTable(); }), "Table must not be active"));
  ds.CloseTable(true);
  ds.EmptyTable();
  OpenExclusive(ds, "PARTS");
  EXPECT_EQ(ds.GetFileRecordCount(true), 0);
  // A record count of 0 would not reveal keys left behind, so the index of each tag is looked at
  // directly.
  for (auto& tag : ds.GetTags()) EXPECT_TRUE(tag->GetIndex().IsEmpty()) << tag->GetTagName();
  AddPart(ds, 1, "B", true, 0, 0);
  test::ExpectTagsConsistent(ds);
}

// An open memory table that lives in its images alone is emptied where it
// stands; everything else is left as it was for the close, empty and open.
TEST_F(TablesTest, AnOpenMemoryTableWithoutDiskCopiesEmptiesInPlace) {
  // The files on disk are the drive table's and those a memory table
  // keeps as copies: none of them is emptied in place.
  EXPECT_FALSE(ds.EmptyOpenTable());
  ds.CloseTable(true);
  TQXDataSet copied;
  OpenExclusive(copied, "PARTS", qdtMemory);
  // The refusal is a false result and not an error; the count of 10 then shows that nothing was
  // removed.
  EXPECT_FALSE(copied.EmptyOpenTable());
  EXPECT_EQ(copied.GetFileRecordCount(true), 10);
  copied.CloseTable(false);

  TQXDataSet mem;
  Create(mem, "MEM", test::PartFields(), qdtMemory);
  OpenExclusive(mem, "MEM", qdtMemory);
  mem.AddIndex("MEMBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
  mem.AddIndex("MEMCUR_POS", "CUR_POS", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", 0, {}, 0, 0);
  mem.CloseTable(false);
  // rfind with position 0 is a prefix test. With the files whose names start with MEM gone, the
  // reopen below has just the memory images to work from, which is the state that permits emptying
  // in place.
  for (const auto& e : fs::directory_iterator(Dir()))
    if (e.path().stem().string().rfind("MEM", 0) == 0) fs::remove(e.path());
  OpenExclusive(mem, "MEM", qdtMemory);
  for (int i = 1; i <= 5; ++i) AddPart(mem, 6 - i, "M" + std::to_string(i), i % 2, i % 3, 1000 * i);
  EXPECT_EQ(Int(mem, "ID"), 5);

  // In the middle of an edit it waits for the edit's end.
  mem.Edit(0);
  EXPECT_FALSE(mem.EmptyOpenTable());
  mem.Cancel();
  EXPECT_EQ(mem.GetFileRecordCount(true), 5);

  // Emptying happens with BY_PRC in use, so the read after First at the end also shows that the
  // current index outlives it.
  mem.SetIndexName("BY_PRC");
  ASSERT_TRUE(mem.EmptyOpenTable());
  EXPECT_TRUE(mem.GetActive());
  EXPECT_EQ(mem.GetFileRecordCount(true), 0);
  EXPECT_TRUE(mem.GetBof() && mem.GetEof());
  for (auto& tag : mem.GetTags()) EXPECT_TRUE(tag->GetIndex().IsEmpty()) << tag->GetTagName();
  // New rows take the tags, numbered from the start as after EmptyTable
  // (an AutoInc follows the last record in the file).
  AddPart(mem, 7, "N1", false, 0, 0);
  AddPart(mem, 3, "N2", true, 1, 5);
  // Five rows came before, so an ID of 7 here would mean the numbering went on; 2 means it
  // restarted.
  EXPECT_EQ(Int(mem, "ID"), 2);
  test::ExpectTagsConsistent(mem);
  mem.First();
  EXPECT_EQ(Int(mem, "PRC_ID"), 3);
  // Nothing of it reached the disk.
  for (const auto& e : fs::directory_iterator(Dir()))
    EXPECT_NE(e.path().stem().string().rfind("MEM", 0), 0u) << e.path();
}

TEST_F(TablesTest, PackingRebuildsEveryTagAgainstTheNewRecordNumbers) {
  ds.SetIndexName("BY_PRC");
  ds.GotoRecordNo(2);
  ds.Delete();
  ds.GotoRecordNo(7);
  ds.Delete();
  // Records 2 and 7 held PRC_ID 9 and 4, which leaves 1, 2, 3, 5, 6, 7, 8, 10. Values are compared
  // because packing gives later records new numbers.
  const std::vector<std::int64_t> before = PrcOrder(ds);
  ds.PackTable();
  EXPECT_EQ(ds.GetIndexName(), "BY_PRC");
  EXPECT_EQ(ds.GetFileRecordCount(true), 8);
  EXPECT_EQ(PrcOrder(ds), before);
  test::ExpectTagsConsistent(ds);
}

TEST_F(TablesTest, CopyMoveAndDropCarryTheQIFiles) {
  ds.CloseTable(true);
  fs::create_directory(Dir() + "/sub");
  ds.CopyTable(Dir() + "/sub/PARTS");
  EXPECT_TRUE(fs::exists(Dir() + "/sub/PARTSBY_PRC.QI"));
  EXPECT_TRUE(fs::exists(Dir() + "/sub/PARTSCUR_POS.QI"));
  TQXDataSet copy;
  copy.SetLocation(Dir() + "/sub");
  copy.SetTableName("PARTS");
  copy.SetExclusive(true);
  copy.SetIndexName("BY_PRC");
  copy.OpenTable();
  EXPECT_EQ(PrcOrder(copy), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  copy.CloseTable(true);

  // Dropping a closed table whose tags were never loaded deletes its QI files.
  TQXDataSet fresh;
  fresh.SetLocation(Dir() + "/sub");
  fresh.SetTableName("PARTS");
  fresh.DropTable();
  EXPECT_FALSE(fs::exists(Dir() + "/sub/PARTS.QS"));
  EXPECT_FALSE(fs::exists(Dir() + "/sub/PARTSBY_PRC.QI"));
  EXPECT_FALSE(fs::exists(Dir() + "/sub/PARTSCUR_POS.QI"));

  OpenExclusive(ds, "PARTS");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.MoveTable(Dir() + "/sub/PARTS"); }), "Table must not be active"));
  ds.CloseTable(true);
  // The drop above freed the target name. The move takes the files along and points ds itself at
  // the new folder, so OpenTable works without another SetLocation.
  ds.MoveTable(Dir() + "/sub/PARTS");
  EXPECT_FALSE(Exists("PARTS.QS"));
  EXPECT_FALSE(Exists("PARTSBY_PRC.QI"));
  EXPECT_TRUE(fs::exists(Dir() + "/sub/PARTSBY_PRC.QI"));
  ds.SetExclusive(true);
  ds.OpenTable();
  EXPECT_EQ(ds.GetLocation(), Dir() + "/sub");
  EXPECT_EQ(ds.GetFileRecordCount(true), 10);
}

TEST_F(TablesTest, RenamingAFieldRebuildsTheTagsThatUseIt) {
  ds.SetIndexName("CUR_POS");
  const std::vector<std::int64_t> before = Order(ds);
  ds.CloseTable(true);
  ds.AlterField("SORT_PRICE", "PRICE_SORT", qftCurrency, 0, true, false, 0);
  EXPECT_EQ(ds.GetIndexName(), "CUR_POS");
  TQXIndexInfo info;
  // GetIndexInfo counts tags from 0 without the primary key, so 1 is CUR_POS.
  ds.GetIndexInfo(1, info);
  EXPECT_EQ(info.Expression, "ANALOG; PARTNER; [#C; 10000 - PRICE_SORT]");
  OpenExclusive(ds, "PARTS");
  EXPECT_EQ(Order(ds), before);
  test::ExpectTagsConsistent(ds);
}

TEST_F(TablesTest, AFieldChangeTheTagsCannotTakeIsRefused) {
  ds.CloseTable(true);
  // Set to false so that the check after both refusals can tell that a failed AlterField leaves
  // the mode as the caller set it.
  ds.SetExclusive(false);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AlterField("PRC_ID", "PRC_ID", qftLongMemo, 512, true, false, 0); }),
                       "Forbidden type in index: \"BY_PRC\""));
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AlterField("PRC_ID", "PRC_ID", qftAutoInc32, 0, true, false, 0); }),
                       "Forbidden type in index: \"BY_PRC\""));
  EXPECT_FALSE(ds.GetExclusive());
  // A type change the tags can take widens the key.
  ds.AlterField("PRC_ID", "PRC_ID", qftInt64, 0, true, false, 0);
  ds.SetExclusive(true);
  ds.SetIndexName("BY_PRC");
  ds.OpenTable();
  EXPECT_EQ(ds.CurrentTag()->GetKeyLength(), 8);
  EXPECT_EQ(PrcOrder(ds), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(TablesTest, AFieldATagUsesCannotBeDropped) {
  // The result is the tag's position, 0 for BY_PRC and 1 for CUR_POS, or -1 when no tag matches.
  // An empty tag name searches them all, and case is ignored in both names.
  EXPECT_EQ(ds.IsFieldIndexed("sort_price", ""), 1);
  EXPECT_EQ(ds.IsFieldIndexed("PRC_ID", "by_prc"), 0);
  EXPECT_EQ(ds.IsFieldIndexed("PRC_ID", "CUR_POS"), -1);
  EXPECT_EQ(ds.IsFieldIndexed("NAME", ""), -1);
  ds.CloseTable(true);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.DropField("ANALOG"); }), "Field \"ANALOG\" used by index tag \"CUR_POS\""));
  // NAME is in neither key expression, so it can go; the consistency check then confirms that the
  // tags still fit the changed record.
  ds.DropField("NAME");
  OpenExclusive(ds, "PARTS");
  EXPECT_EQ(ds.IndexOfFields("NAME"), -1);
  test::ExpectTagsConsistent(ds);
}

}  // namespace
}  // namespace qx
