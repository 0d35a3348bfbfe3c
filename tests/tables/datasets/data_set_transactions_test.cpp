// Settings that reach every tag, the guards of the safe data set and the
// transactions over the table files and every QI file, with a second
// process changing the table under a position.
#include <filesystem>

#include "child_process.h"
#include "data_set_test_support.h"
#include "tables/datasets/safe_data_set.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::DataSetTest;
using test::RaisedText;
using test::Mentions;
namespace fs = std::filesystem;

class TransactionsTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSAN", "BY_AN", "ANALOG; PRC_ID", 0, {}, 0, 0);
    for (int i = 1; i <= 6; ++i) AddPart(ds, 10 * i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
    ds.CloseTable(true);
  }

  TQXSafeDataSet ds;
};

TEST_F(TransactionsTest, NamesAndFoldersReloadTheTagsOfTheTableTheyName) {
  ds.SetIndexName("BY_AN");
  ds.SetTableName("  parts ");
  EXPECT_EQ(ds.GetIndexName(), "BY_AN");
  EXPECT_EQ(ds.GetTagCount(), 2);
  // Another folder holding a copy: the index name stays.
  const std::string other = Dir() + "/other";
  fs::create_directory(other);
  for (const auto& e : fs::directory_iterator(Dir()))
    if (e.is_regular_file()) fs::copy_file(e.path(), other / e.path().filename());
  ds.SetLocation(other);
  EXPECT_EQ(ds.GetIndexName(), "BY_AN");
  EXPECT_EQ(ds.GetTagCount(), 2);
  // Another table: the index name goes, and its tags (none) come.
  TQXDataSet plain;
  Create(plain, "PLAIN", {{"NAME", qftLongString, 10}});
  ds.SetLocation(Dir());
  ds.SetTableName("PLAIN");
  EXPECT_EQ(ds.GetIndexName(), "");
  EXPECT_EQ(ds.GetTagCount(), 0);
  EXPECT_EQ(ds.GetPrimaryFieldName(), "");
  ds.SetTableName("PARTS");
  EXPECT_EQ(ds.GetTagCount(), 2);
  EXPECT_EQ(ds.GetPrimaryFieldName(), "ID");
}

TEST_F(TransactionsTest, FileNamesListTheTableFilesThenTheQIFilesThatExist) {
  ds.SetLocation(Dir());
  ds.SetTableName("PARTS");
  const std::vector<std::string> tableFiles = ds.TQXSafeDataArray::GetFileNames();
  fs::remove(Dir() + "/PARTSAN.QI");
  std::vector<std::string> expected = tableFiles;
  expected.push_back("PARTSBY_PRC.QI");
  EXPECT_EQ(ds.GetFileNames(), expected);
  EXPECT_EQ(tableFiles.front(), "PARTS.QS");
}

TEST_F(TransactionsTest, StructuralOperationsAreRefusedInsideATransaction) {
  OpenExclusive(ds, "PARTS");
  const auto before = test::ReadAll(Dir() + "/PARTS.QD");
  ASSERT_TRUE(ds.StartTransaction(false));
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.PackTable(); }), "Transaction must not be started"));
  OpenExclusive(ds, "PARTS");
  ASSERT_TRUE(ds.StartTransaction(false));
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.Reindex("BY_PRC"); }), "Transaction must not be started"));
  OpenExclusive(ds, "PARTS");
  ASSERT_TRUE(ds.StartTransaction(false));
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.AddIndex("PARTSX", "X", "NAME", 0, {}, 0, 0); }),
                       "Transaction must not be started"));
  ds.CloseTable(true);
  EXPECT_EQ(test::ReadAll(Dir() + "/PARTS.QD"), before);
  EXPECT_FALSE(fs::exists(Dir() + "/PARTSX.QI"));
}

TEST_F(TransactionsTest, OnlyTheOutermostLevelTakesTheQIFiles) {
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_AN");
  ASSERT_TRUE(ds.StartTransaction(false));
  for (auto& tag : ds.GetTags()) EXPECT_TRUE(tag->GetIndex().InTransaction());
  ASSERT_TRUE(ds.StartTransaction(false));
  EXPECT_EQ(ds.GetTransactionDepth(), 2);
  ds.CommitTransaction();
  for (auto& tag : ds.GetTags()) EXPECT_TRUE(tag->GetIndex().InTransaction());
  AddPart(ds, 70, "P7", false, 1, 7000);
  ds.CommitTransaction();
  EXPECT_FALSE(ds.InTransaction());
  for (auto& tag : ds.GetTags()) EXPECT_FALSE(tag->GetIndex().InTransaction());
  test::ExpectTagsConsistent(ds);
  // A rolled-back append leaves neither the record nor its keys.
  ASSERT_TRUE(ds.StartTransaction(false));
  AddPart(ds, 80, "P8", false, 1, 8000);
  ds.RollbackTransaction();
  EXPECT_EQ(ds.GetFileRecordCount(true), 7);
  test::ExpectTagsConsistent(ds);
}

// Another process marks the record this one stands on: the next start
// finds the record gone from the tag and refuses to go on with it.
TEST_F(TransactionsTest, AStartAfterAnotherProcessMovedTheRecordIsAConflict) {
  OpenShared(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  ds.GotoRecordNo(3);
  auto markInChild = [&](std::int64_t recNo) {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet other;
      OpenShared(other, "PARTS");
      other.SetIndexName("BY_PRC");
      other.GotoRecordNo(recNo);
      other.Delete();
      other.CloseTable(true);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Join(), 0);
  };
  markInChild(3);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.StartTransaction(false); }), "Transactions conflict"));
  if (!ds.GetActive()) {
    OpenShared(ds, "PARTS");
    ds.SetIndexName("BY_PRC");
  }
  EXPECT_FALSE(ds.InTransaction());
  for (auto& tag : ds.GetTags()) EXPECT_FALSE(tag->GetIndex().InTransaction());
  // The position now stands on a record that is there: the start goes on.
  ds.GotoRecordNo(4);
  ASSERT_TRUE(ds.StartTransaction(false));
  ds.CommitTransaction();
  // With NoWait the conflict answers false without an error.
  markInChild(4);
  EXPECT_FALSE(ds.StartTransaction(true));
  EXPECT_FALSE(ds.InTransaction());
  EXPECT_NE(ds.GetRecordNo(), 4);
  // An exclusive table has no other user to conflict with.
  ds.CloseTable(true);
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  EXPECT_TRUE(ds.StartTransaction(false));
  ds.RollbackTransaction();
}

}  // namespace
}  // namespace qx
