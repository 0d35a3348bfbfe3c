// The filtered data set: filter expression and filter event, moves,
// counts, searches and positioning along accepted records, locate keys.
#include "child_process.h"
#include "data_set_test_support.h"
#include "foundation/byte_order.h"
#include "tables/datasets/soft_data_set.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;

// Nine parts: PRC_ID 101..109, ANALOG i % 3, PARTNER i % 2. "ANALOG = 1"
// accepts records 1, 4 and 7.
class SoftDataSetTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSAN", "BY_AN", "ANALOG", 0, {}, 0, 0);
    for (int i = 1; i <= 9; ++i) AddPart(ds, 100 + i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
    ds.SetIndexName("BY_PRC");
  }

  void Reopen() {
    if (!ds.GetActive()) {
      OpenExclusive(ds, "PARTS");
      ds.SetIndexName("BY_PRC");
    }
  }

  TQXSoftDataSet ds;
};

using Records = std::vector<std::int64_t>;

Records Walk(TQXSoftDataSet& ds) {
  Records v;
  ds.First();
  while (!ds.GetEof()) {
    v.push_back(ds.GetRecordNo());
    if (ds.Next() == 0) break;
  }
  return v;
}

TEST_F(SoftDataSetTest, AFilterShowsOnlyItsRecordsAndCountsThem) {
  ds.SetFilter("ANALOG = 1");
  EXPECT_EQ(Walk(ds), (Records{1, 2, 3, 4, 5, 6, 7, 8, 9}));  // set, not applied
  ds.ApplyFilter();
  EXPECT_EQ(ds.GetRecordNo(), 1);
  EXPECT_EQ(Walk(ds), (Records{1, 4, 7}));
  EXPECT_EQ(ds.GetRecordCount(), 3);
  ds.Last();
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_EQ(ds.Prior(), -1);
  EXPECT_EQ(ds.GetRecordNo(), 4);
  // Along another tag.
  ds.SetFilter("PARTNER");
  ds.SetIndexName("BY_AN");
  EXPECT_EQ(Walk(ds), (Records{3, 9, 1, 7, 5}));
  ds.CancelFilter();
  EXPECT_EQ(ds.GetRecordCount(), 9);
}

TEST_F(SoftDataSetTest, MoveByCountsAcceptedRecordsAndStopsAtTheLast) {
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  EXPECT_EQ(ds.MoveBy(5), 2);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.MoveBy(5), 0);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.MoveBy(0), 0);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_EQ(ds.MoveBy(-2), -2);
  EXPECT_EQ(ds.GetRecordNo(), 1);
}

TEST_F(SoftDataSetTest, AFilterThatAcceptsNothingLeavesAnEmptyView) {
  ds.SetFilter("ANALOG = 7");
  ds.ApplyFilter();
  EXPECT_TRUE(ds.GetBof());
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.GetRecordNo(), 0);
  EXPECT_EQ(ds.GetRecordCount(), 0);
  ds.Last();
  EXPECT_EQ(ds.GetRecordNo(), 0);
}

TEST_F(SoftDataSetTest, TheFilterEventAndTheExpressionBothDecide) {
  ds.OnFilterRecord = [](TQXSoftDataSet& sender, bool& accept) {
    std::int64_t prc = 0;
    sender.GetFieldInteger("PRC_ID", prc, -1);
    accept = prc != 104;
  };
  ds.SetFilteredRecords(true);
  EXPECT_EQ(ds.GetRecordCount(), 8);
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  EXPECT_EQ(Walk(ds), (Records{1, 7}));
  int prepared = 0;
  ds.OnPrepareRecord = [&](TQXSoftDataSet&) { ++prepared; };
  ds.First();
  EXPECT_GT(prepared, 0);
  ds.SetFilteredRecords(false);
  EXPECT_EQ(Walk(ds), (Records{1, 4, 7}));
}

TEST_F(SoftDataSetTest, PositioningOnARejectedRecordIsRefused) {
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  ds.GotoRecordNo(4);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoRecordNo(5); }), "Record #5 not exists"));
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_TRUE(ds.RecordExists(7));
  EXPECT_FALSE(ds.RecordExists(5));
  EXPECT_EQ(ds.GetRecordNo(), 4);
  // Bookmarks of rejected records are invalid.
  ds.CancelFilter();
  ds.GotoRecordNo(5);
  TQXBookmark rejected;
  ds.GetBookmark(rejected);
  ds.ApplyFilter();
  EXPECT_FALSE(ds.BookmarkValid(rejected));
  EXPECT_FALSE(ds.TryGotoBookmark(rejected));
  EXPECT_EQ(ds.GetRecordNo(), 1);
}

// The position SetBookmark remembered is reached only while it is valid:
// on the tag it was taken on, still on the record it named, and accepted.
TEST_F(SoftDataSetTest, TryGotoSavedBookmarkMovesOnlyToAValidPosition) {
  // Never remembered: nothing to return to.
  ds.GotoRecordNo(3);
  EXPECT_FALSE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 3);
  ds.GotoRecordNo(7);
  ds.SetBookmark();
  ds.Last();
  EXPECT_TRUE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_EQ(ds.Next(), 1);  // the tag follows the record
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // A filter that rejects the remembered record.
  ds.SetFilter("ANALOG = 2");
  ds.ApplyFilter();
  ds.GotoRecordNo(5);
  EXPECT_FALSE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 5);
  ds.CancelFilter();
  // Another tag current.
  ds.SetIndexName("BY_AN");
  ds.GotoRecordNo(2);
  EXPECT_FALSE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 2);
  // Back on its tag, after another record's key moved it in the index.
  ds.SetIndexName("BY_PRC");
  EXPECT_TRUE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 7);
  ds.GotoRecordNo(1);
  ds.Edit();
  ds.SetFieldInteger("PRC_ID", -1, 200);
  ds.Post();
  ds.GotoRecordNo(2);
  EXPECT_FALSE(ds.TryGotoSavedBookmark());
  EXPECT_EQ(ds.GetRecordNo(), 2);
}

TEST_F(SoftDataSetTest, SearchesEndOnAcceptedRecords) {
  // Two records share ANALOG 2 with 5 and 8; accept only 8.
  ds.SetIndexName("BY_AN");
  ds.SetFilter("PRC_ID > 105");
  ds.ApplyFilter();
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 2);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // Every record with ANALOG 1 (1, 4, 7) but 7 is rejected; with 7 gone too
  // nothing is found and the data set stays.
  ds.SetFilter("PRC_ID > 107");
  ds.First();
  const std::int64_t before = ds.GetRecordNo();
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 1);
  EXPECT_FALSE(ds.GotoKey());
  EXPECT_EQ(ds.GetRecordNo(), before);
  // The nearest search moves on to an accepted record.
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 1);
  ds.GotoNearest();
  EXPECT_EQ(ds.GetRecordNo(), 8);
}

TEST_F(SoftDataSetTest, LocateFindsTheFirstAndTheNextMatch) {
  ds.SetLocateKey("PARTNER AND (ANALOG = 1)");
  EXPECT_TRUE(ds.FindLocateKey(false));
  EXPECT_EQ(ds.GetRecordNo(), 1);
  EXPECT_TRUE(ds.FindLocateKey(true));
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_FALSE(ds.FindLocateKey(true));
  EXPECT_EQ(ds.GetRecordNo(), 7);
}

TEST_F(SoftDataSetTest, FilterAndLocateTextsCannotAssign) {
  EXPECT_FALSE(RaisedText([&] { ds.SetFilter("PRC_ID := 5"); }).empty());
  Reopen();
  EXPECT_FALSE(RaisedText([&] { ds.SetLocateKey("NAME := 'X'"); }).empty());
  Reopen();
  ds.GotoRecordNo(1);
  EXPECT_EQ(Int(ds, "PRC_ID"), 101);
  EXPECT_EQ(Str(ds, "NAME"), "");
}

TEST_F(SoftDataSetTest, AFilterSetBeforeOpeningWaitsForTheFields) {
  ds.CloseTable(true);
  TQXSoftDataSet fresh;
  fresh.SetFilter("ANALOG = 2");
  EXPECT_EQ(fresh.GetFilter(), "ANALOG = 2");
  fresh.Filtered = true;
  OpenExclusive(fresh, "PARTS");
  fresh.SetIndexName("BY_PRC");
  EXPECT_EQ(Walk(fresh), (Records{2, 5, 8}));
  // Save, cancel, restore: the text comes back, the filter stays off.
  fresh.SaveFilter();
  fresh.SetFilter("ANALOG = 0");
  fresh.CancelFilter();
  fresh.RestoreFilter();
  EXPECT_EQ(fresh.GetFilter(), "ANALOG = 2");
  EXPECT_FALSE(fresh.Filtered);
}

TEST_F(SoftDataSetTest, DeletingTheLastAcceptedRecordMovesToTheOneBefore) {
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  ds.Last();
  ASSERT_EQ(ds.GetRecordNo(), 7);
  ds.Delete();
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_EQ(Walk(ds), (Records{1, 4}));
  // An edit that takes the record out of the filter moves on.
  ds.First();
  ds.Edit();
  ds.SetFieldInteger("ANALOG", -1, 0);
  ds.Post();
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_EQ(Walk(ds), (Records{4}));
  test::ExpectTagsConsistent(ds);
}

TEST_F(SoftDataSetTest, SavedCursorsMoveThroughAcceptedRecords) {
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  ds.GotoRecordNo(4);
  const std::string cursor = ds.GetCursor();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cursor.data());
  // The neighbour is the next accepted record.
  EXPECT_EQ(GetLEI64(bytes + cursor.size() / 2), 7);
  ds.First();
  ds.SetCursor(cursor);
  EXPECT_EQ(ds.GetRecordNo(), 4);
}

// Another process marks the record this one is about to edit.
TEST_F(SoftDataSetTest, AnEditOfARecordAnotherUserTookAwayIsRefusedAndTheHeaderIsFree) {
  ds.CloseTable(true);
  OpenShared(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  ds.SetFilter("ANALOG = 1");
  ds.ApplyFilter();
  ds.GotoRecordNo(4);
  test::ChildProcess child([&](test::ChildProcess&) {
    TQXDataSet other;
    OpenShared(other, "PARTS");
    other.GotoRecordNo(4);
    other.Delete();
    other.CloseTable(true);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Join(), 0);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.Edit(1); }), "Record/key deleted"));
  EXPECT_FALSE(ds.IsHeaderLocked());
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  // The record it moved to can be edited, and the edit sees the filter.
  ds.Edit(1);
  ds.SetFieldInteger("ANALOG", -1, 2);
  EXPECT_TRUE(ds.IsKeyFieldModified());
  ds.Post();
  EXPECT_FALSE(ds.IsHeaderLocked());
  EXPECT_EQ(Walk(ds), (Records{1}));
}

// Another process writes records while the filtered view here is empty:
// only an accepted record fills it again.
TEST_F(SoftDataSetTest, AnEmptyFilteredViewIsFilledOnlyByAcceptedRecordsOfAnotherUser) {
  ds.CloseTable(true);
  OpenShared(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  ds.SetFilter("ANALOG = 5");
  ds.ApplyFilter();
  ASSERT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.GetEmpty());
  auto appendInChild = [&](std::int64_t prcId, std::int64_t analog) {
    test::ChildProcess child([&](test::ChildProcess&) {
      TQXDataSet other;
      OpenShared(other, "PARTS");
      AddPart(other, prcId, "C", false, analog, 0);
      other.CloseTable(true);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Join(), 0);
  };
  appendInChild(150, 1);
  EXPECT_TRUE(ds.GetEmpty());
  EXPECT_EQ(ds.GetRecordNo(), 0);
  appendInChild(140, 5);
  EXPECT_FALSE(ds.GetEmpty());
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  EXPECT_EQ(ds.GetRecordNo(), 11);
  EXPECT_EQ(Int(ds, "ANALOG"), 5);
  EXPECT_EQ(Walk(ds), (Records{11}));
}

TEST_F(SoftDataSetTest, RecordExistsWithoutACurrentRecordLeavesNone) {
  // An empty range holds no record, whatever the file holds.
  ds.EditRangeStart();
  ds.SetFieldInteger("PRC_ID", -1, 200);
  ds.EditRangeEnd();
  ds.SetFieldInteger("PRC_ID", -1, 300);
  ds.ApplyRange();
  ASSERT_TRUE(ds.IsEmpty());
  EXPECT_FALSE(ds.RecordExists(3));
  ds.CancelRange();
  // With marked records shown, a view without a current record answers for
  // the record asked and stays without one.
  ds.SetDeletedRecords(true);
  ds.GotoRecordNo(1);
  ds.ResetPosition();
  ASSERT_EQ(ds.GetRawRecordNo(), 0);
  EXPECT_TRUE(ds.RecordExists(3));
  EXPECT_EQ(ds.GetRawRecordNo(), 0);
  EXPECT_TRUE(ds.GetBof() && ds.GetEof());
}

}  // namespace
}  // namespace qx
