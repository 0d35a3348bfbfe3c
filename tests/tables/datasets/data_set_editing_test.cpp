// Posting, deleting and recalling with every tag's keys, and moving along
// the current tag.
#include <filesystem>
#include <fstream>
#include <random>

#include "data_set_test_support.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;

// The eight records get PRC_ID 5, 1, 6, 2, 7, 3, 8, 4 in record order, from (i * 5) % 9, so each
// value from 1 to 8 occurs once and a walk along BY_PRC differs from one in record order. Tests
// below rely on these pairs of record number and PRC_ID.
class EditingTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSINDEKS", "BY_INDEKS", "INDEKS", kTagUnique, {}, 0, 0);
    ds.AddIndex("PARTSSORT", "SORT", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", kTagDescending, {}, 0, 0);
    for (int i = 1; i <= 8; ++i) AddPart(ds, (i * 5) % 9, "I" + std::to_string(i), i % 3 == 0, i % 2, 10000 * i);
  }
  // Walks from the first record along whichever tag is current, so a record left out of that tag
  // is not found. On failure the data set stays where the walk ended, not where it was before the
  // call.
  bool GoToPrc(std::int64_t prc) {
    ds.First();
    while (!ds.GetEof()) {
      if (Int(ds, "PRC_ID") == prc) return true;
      // Next returns the number of records moved, so 0 means there is nothing further.
      if (ds.Next() == 0) break;
    }
    return false;
  }
  TQXDataSet ds;
};

// A cancelled insert writes nothing: no tag gains an item, and the record
// it started from keeps its values, with the current tag or without one.
TEST_F(EditingTest, ACancelledInsertLeavesTheTagsAsTheyWere) {
  for (const char* tag : {"", "BY_PRC"}) {
    SCOPED_TRACE(tag);
    ds.SetIndexName(tag);
    ds.Last();
    const std::int64_t prc = Int(ds, "PRC_ID");
    ds.Append();
    ds.SetFieldInteger("PRC_ID", -1, 77);
    ds.SetFieldAsStringByName("INDEKS", "NEW");
    ds.Cancel();
    EXPECT_EQ(Int(ds, "PRC_ID"), prc);
    EXPECT_EQ(ds.GetFileRecordCount(true), 8);
    test::ExpectTagsConsistent(ds);
  }
}

TEST_F(EditingTest, InsertsEditsDeletesAndRecallsKeepEveryTag) {
  test::ExpectTagsConsistent(ds, "inserts");
  ds.SetIndexName("BY_PRC");
  // PRC_ID 4 belongs to record 8, since 8 * 5 = 40 and 40 % 9 = 4. The edit changes a key field of
  // BY_PRC and one of SORT in a single post, so both tags must replace their key.
  ASSERT_TRUE(GoToPrc(4));
  ds.Edit();
  ds.SetFieldInteger("PRC_ID", -1, 40);
  ds.SetFieldCurrency("SORT_PRICE", -1, 1);
  ds.Post();
  EXPECT_EQ(Int(ds, "PRC_ID"), 40);
  test::ExpectTagsConsistent(ds, "edit");
  ds.SetIndexName("SORT");
  ds.First();
  // The number is taken first because Delete moves the data set off the record.
  const std::int64_t gone = ds.GetRecordNo();
  ds.Delete();
  EXPECT_NE(ds.GetRecordNo(), gone);
  test::ExpectTagsConsistent(ds, "delete");
  // The marked record has to be visible before GotoRecordNo can return to it for the recall.
  ds.SetDeletedRecords(true);
  ds.GotoRecordNo(gone);
  ds.Recall();
  ds.SetDeletedRecords(false);
  test::ExpectTagsConsistent(ds, "recall");
  EXPECT_EQ(Order(ds).size(), 8u);
}

TEST_F(EditingTest, AnEditThatChangesNoKeyFieldLeavesTheQIFilesAlone) {
  ds.CloseTable(true);
  OpenExclusive(ds, "PARTS");
  // Read after the reopen, so that what the setup wrote is already in the file. The close before
  // the comparison brings out anything the post might still have to write. NAME takes part in no
  // tag's key.
  const auto before = test::ReadAll(Dir() + "/PARTSBY_PRC.QI");
  ds.First();
  ds.Edit();
  ds.SetFieldString("NAME", "renamed", -1);
  ds.Post();
  ds.CloseTable(true);
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTSBY_PRC.QI"), before);
}

TEST_F(EditingTest, AUniqueTagLeavesOutARecordWhoseKeyItHolds) {
  ds.SetIndexName("BY_INDEKS");
  // Record 3 already holds "I3", so this record, number 9, is stored without an item in BY_INDEKS.
  AddPart(ds, 77, "I3", false, 0, 0);
  // Stored, left out of the unique tag, and the data set shows the record
  // that holds the key.
  EXPECT_EQ(ds.GetFileRecordCount(true), 9);
  EXPECT_EQ(Str(ds, "INDEKS"), "I3");
  EXPECT_EQ(Int(ds, "PRC_ID"), (3 * 5) % 9);
  EXPECT_EQ(Order(ds).size(), 8u);
  EXPECT_EQ(ds.GetRecordCount(), 8);
  // Once the holder is renamed, the record left out can take its key again
  // by an edit of its own.
  ds.GotoRecordNo(3);
  ds.Edit();
  ds.SetFieldString("INDEKS", "I3-old", -1);
  ds.Post();
  ds.SetIndexName("BY_PRC");
  // BY_INDEKS has no item for record 9, so it is reached through BY_PRC, which is not unique and
  // does hold it.
  ASSERT_TRUE(GoToPrc(77));
  ds.Edit();
  ds.SetFieldString("INDEKS", "I3-new", -1);
  ds.Post();
  ds.SetIndexName("BY_INDEKS");
  EXPECT_EQ(Order(ds).size(), 9u);
  // An edit into a key another record holds takes the record out.
  ds.GotoRecordNo(9);
  ds.Edit();
  ds.SetFieldString("INDEKS", "I1", -1);
  ds.Post();
  // "I1" belongs to record 1, whose PRC_ID is 5. After the post the data set shows that holder
  // instead of record 9, which was edited.
  EXPECT_EQ(Int(ds, "PRC_ID"), 5);
  EXPECT_EQ(Order(ds).size(), 8u);
  test::ExpectTagsConsistent(ds);
}

TEST_F(EditingTest, AnEditWhoseOldKeyIsGoneIsCancelledWithRecordKeyDeleted) {
  TQXBuiltInIndex& tag = *ds.FindIndexTag("BY_PRC");
  ds.GotoRecordNo(2);
  // Builds record 2's key over all elements in the tag's buffer. FindKey with that key and record
  // number 2 then stands on its item, and DeleteCurrentKey removes it from the index while the
  // record itself stays.
  tag.BuildPartialKey(nullptr, tag.LastElement());
  ASSERT_TRUE(tag.GetIndex().FindKey(tag.GetKeyBuffer().data(), 2));
  tag.GetIndex().DeleteCurrentKey();
  ds.Edit();
  ds.SetFieldInteger("PRC_ID", -1, 99);
  // The post has to replace the old key, PRC_ID 1, and no longer finds it. It raises, gives up the
  // edit and leaves the stored record without the 99.
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.Post(); }), "Record/key deleted"));
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  ds.GotoRecordNo(2);
  EXPECT_NE(Int(ds, "PRC_ID"), 99);
}

TEST_F(EditingTest, PostWithoutChangesOnlyReturnsToBrowse) {
  ds.First();
  ds.Edit();
  ds.Post();
  EXPECT_EQ(ds.GetState(), qdsBrowse);
}

// A data set whose transactions never start, as when another user's
// transaction holds a file past the wait.
class NoTransactions : public TQXDataSet {
 public:
  bool StartTransaction(bool) override { return false; }
};

TEST_F(EditingTest, APostWhoseTransactionDoesNotStartKeepsTheEdit) {
  ds.CloseTable(true);
  NoTransactions nt;
  OpenExclusive(nt, "PARTS");
  // With this on, Post and Delete each start a transaction themselves and so run into the
  // override.
  nt.SetAutoTransaction(true);
  nt.First();
  nt.Edit();
  nt.SetFieldInteger("PRC_ID", -1, 123);
  EXPECT_TRUE(Mentions(RaisedText([&] { nt.Post(); }), "Transaction started"));
  // Unlike the post that finds its old key gone, this one leaves the data set in edit state with
  // the new value, so the caller can post again or cancel. Delete is tried only after Cancel.
  EXPECT_EQ(nt.GetState(), qdsEdit);
  EXPECT_EQ(Int(nt, "PRC_ID"), 123);
  nt.Cancel();
  EXPECT_TRUE(Mentions(RaisedText([&] { nt.Delete(); }), "Transaction started"));
  EXPECT_EQ(nt.GetRecordCount(), 8);
}

TEST_F(EditingTest, AutoTransactionPostsKeepTheTagsWithTheRecords) {
  ds.SetAutoTransaction(true);
  ds.SetIndexName("SORT");
  AddPart(ds, 11, "T1", true, 1, 5);
  // SORT is descending, so the first record has the highest ANALOG, here 1. Changing it to -3
  // moves its key to the other end of the tag, and Delete then has to find it there.
  ds.First();
  ds.Edit();
  ds.SetFieldInteger("ANALOG", -1, -3);
  ds.Post();
  ds.Delete();
  test::ExpectTagsConsistent(ds);
  // A key that cannot be built fails the post inside its transaction:
  // neither the record nor any key of it stays.
  ds.CloseTable(true);
  ds.SetAutoTransaction(true);
  OpenExclusive(ds, "PARTS");
  // The expression divides by zero only for ANALOG 7. The records present can be indexed, and the
  // part added below with ANALOG 7 cannot.
  ds.AddIndex("PARTSDIV", "DIV", "[#I; 10 / (ANALOG - 7)]", 0, {}, 0, 0);
  const std::int64_t count = ds.GetFileRecordCount(true);
  EXPECT_FALSE(RaisedText([&] { AddPart(ds, 12, "T2", false, 7, 0); }).empty());
  EXPECT_EQ(ds.GetFileRecordCount(true), count);
  // An error can close the table, and the tags can be checked only on an open one.
  if (!ds.GetActive()) OpenExclusive(ds, "PARTS");
  test::ExpectTagsConsistent(ds);
}

TEST_F(EditingTest, MovesAlongTheCurrentTag) {
  ds.SetIndexName("BY_PRC");
  std::vector<std::int64_t> prcs;
  for (std::int64_t r : Order(ds)) {
    ds.GotoRecordNo(r);
    prcs.push_back(Int(ds, "PRC_ID"));
  }
  EXPECT_TRUE(std::is_sorted(prcs.begin(), prcs.end()));
  ds.Last();
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.Next(), 0);
  EXPECT_TRUE(ds.GetEof());
  ds.First();
  EXPECT_TRUE(ds.GetBof());
  // MoveBy returns the signed number of records really moved. From index 3, -10 gives -3 and sets
  // Bof; from the first of eight, 100 gives 7 and sets Eof.
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(Int(ds, "PRC_ID"), prcs[3]);
  EXPECT_EQ(ds.MoveBy(-10), -3);
  EXPECT_TRUE(ds.GetBof());
  EXPECT_EQ(ds.MoveBy(100), 7);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.MoveBy(0), 0);
  const std::int64_t last = ds.GetRecordNo();
  ds.GotoRecordNo(0);
  EXPECT_EQ(ds.GetRecordNo(), last);
  ds.GotoRecordNo(5);
  EXPECT_EQ(ds.GetRecordNo(), 5);
  ds.Next();
  // Record 5 has PRC_ID 25 % 9 = 7, found at index 6, so Next must show prcs[7], which is 8.
  EXPECT_EQ(Int(ds, "PRC_ID"), prcs[std::find(prcs.begin(), prcs.end(), (5 * 5) % 9) - prcs.begin() + 1]);
}

TEST_F(EditingTest, PositioningByNumberAndByKey) {
  ds.SetIndexName("BY_PRC");
  EXPECT_TRUE(ds.RecordExists(4));
  EXPECT_FALSE(ds.RecordExists(40));
  ds.ResetPosition();
  EXPECT_FALSE(ds.RecordExists(4));  // no current record
  ds.First();
  const std::int64_t first = ds.GetRecordNo();
  // The name is not the current tag's and there is no key, so the record number alone decides.
  // Number 60 does not exist, and the data set goes to the first record along BY_PRC.
  ds.GotoKeyRecord("OTHER", 0, nullptr, 6);
  EXPECT_EQ(ds.GetRecordNo(), 6);
  ds.GotoKeyRecord("OTHER", 0, nullptr, 60);
  EXPECT_EQ(ds.GetRecordNo(), first);
  std::vector<std::uint8_t> key;
  ds.GotoRecordNo(7);
  ds.GetCurrentKey(key);
  ds.First();
  ds.GotoKeyRecord("BY_PRC", 0, key.data(), 7);
  EXPECT_EQ(ds.GetRecordNo(), 7);
}

TEST_F(EditingTest, TheAutoIncSearchFindsValuesAndRemembersTheLast) {
  ds.GotoRecordNo(3);
  EXPECT_EQ(ds.FindAutoIncRecord(-5), -1);
  EXPECT_EQ(ds.GetRecordNo(), 3);
  // AutoInc values and record numbers coincide in this table. A value that is not found returns -1
  // and leaves the position alone.
  EXPECT_EQ(ds.FindAutoIncRecord(6), 6);
  EXPECT_EQ(ds.GetRecordNo(), 6);
  ds.GotoRecordNo(1);
  EXPECT_EQ(ds.FindAutoIncRecord(6), 6);  // from the cache
  EXPECT_EQ(ds.GetRecordNo(), 6);
  EXPECT_EQ(ds.FindAutoIncRecord(99), -1);
  EXPECT_EQ(ds.GetRecordNo(), 6);
}

TEST_F(EditingTest, DeletingOnTheCurrentTagMovesToTheNextRecordAlongIt) {
  ds.SetIndexName("BY_PRC");
  ds.First();
  ds.Next();
  const std::vector<std::int64_t> order = Order(ds);
  ds.GotoRecordNo(order[1]);
  ds.Delete();
  // Along BY_PRC the records come as 2, 4, 6, 8, 1, 3, 5, 7, so deleting record 4 leads to record
  // 6, not to record 5.
  EXPECT_EQ(ds.GetRecordNo(), order[2]);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Order(ds).size(), 6u);
  test::ExpectTagsConsistent(ds);
}

TEST_F(EditingTest, ManyRandomChangesKeepEveryTag) {
  std::mt19937 rng(7);
  ds.SetIndexName("SORT");
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 5);
    if (op == 0 || ds.IsEmpty()) {
      AddPart(ds, rng() % 20, "R" + std::to_string(rng() % 40), rng() % 2, rng() % 4, rng() % 100000);
      continue;
    }
    // The cast comes before the subtraction because rng() is unsigned: 0 - 3 would wrap to a huge
    // number instead of giving a step from -3 to 3.
    ds.MoveBy(static_cast<std::int64_t>(rng() % 7) - 3);
    if (ds.IsEmpty()) continue;
    if (op == 1) {
      ds.Delete();
    } else {
      ds.Edit();
      if (rng() % 2) ds.SetFieldInteger("ANALOG", -1, rng() % 4);
      // Only forty values are possible, so edits and inserts often meet a key that BY_INDEKS
      // already holds.
      if (rng() % 2) ds.SetFieldString("INDEKS", "R" + std::to_string(rng() % 40), -1);
      if (rng() % 2) ds.SetFieldCurrency("SORT_PRICE", -1, rng() % 100000);
      ds.Post();
    }
  }
  test::ExpectTagsConsistent(ds);
  // A rebuild from the records gives the same orders.
  ds.SetIndexName("");
  std::vector<std::vector<std::int64_t>> before;
  // BY_INDEKS is not compared: which of several records with one key holds it depends on the order
  // of the changes.
  for (const char* name : {"BY_PRC", "SORT"}) {
    ds.SetIndexName(name);
    before.push_back(Order(ds));
  }
  ds.SetIndexName("");
  ds.Reindex("BY_PRC");
  ds.Reindex("SORT");
  int i = 0;
  // The names must come in the same order as in the loop that filled before, because i pairs them
  // by position.
  for (const char* name : {"BY_PRC", "SORT"}) {
    ds.SetIndexName(name);
    EXPECT_EQ(Order(ds), before[static_cast<size_t>(i++)]) << name;
  }
}

}  // namespace
}  // namespace qx
