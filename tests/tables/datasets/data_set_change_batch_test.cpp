// Many changes of a shared table as one locked pass: while the batch runs
// the header is locked against other users and the index state flag is up;
// afterwards the changes are there for everybody, every tag matches the
// records, and the flag is down unless a change inside stopped half-way.
// A process killed at any write inside a batch leaves tags that the next
// open rebuilds.
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "child_process.h"
#include "data_set_test_support.h"
#include "kill_at_every_write.h"
#include "foundation/retry.h"
#include "foundation/scope_guards.h"
#include "platform/files.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::DataSetTest;
namespace fs = std::filesystem;

class ChangeBatchTest : public DataSetTest {
 protected:
  void SetUp() override {
    TQXDataSet ds;
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSINDEKS", "BY_INDEKS", "INDEKS", kTagUnique | kTagCodedKeys, {}, 0, 0);
    for (int i = 1; i <= 8; ++i) AddPart(ds, 10 * i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
    ds.CloseTable(true);
  }
  int Flag() { return test::IndexStateFlagOnDisk(Dir() + "/PARTS.QD"); }
  // Finds a record along BY_PRC, as a caller removing answered lines does.
  static void GotoPrc(TQXDataSet& ds, std::int64_t prc) {
    ds.SetKey();
    ds.SetFieldInteger("PRC_ID", -1, prc);
    ASSERT_TRUE(ds.GotoKey()) << prc;
  }
  static std::vector<std::int64_t> Prcs(TQXDataSet& ds) {
    std::vector<std::int64_t> out;
    for (std::int64_t r : Order(ds)) {
      ds.GotoRecordNo(r);
      out.push_back(Int(ds, "PRC_ID"));
    }
    return out;
  }
};

// Deletes found by key, an edit and a recall inside one batch: the other
// user cannot take the header meanwhile and sees the flag up; afterwards it
// sees every change, the flag is down and the tags match the records.
TEST_F(ChangeBatchTest, DeletesAnEditAndARecallInOneBatchReachTheOtherUserWithTheTagsInStep) {
  // The other user's lock attempts give up at once rather than wait.
  TQXScopedValue<std::uint16_t> tries(NetworkAccessTries, 1);
  TQXDataSet ds, other;
  OpenShared(ds, "PARTS");
  OpenShared(other, "PARTS");
  ds.SetIndexName("BY_PRC");
  other.SetIndexName("BY_PRC");
  ASSERT_EQ(Prcs(other).size(), 8u);
  {
    TQXDataSet::TChangeBatch batch(ds, "test");
    EXPECT_TRUE(ds.InChangeBatch());
    EXPECT_EQ(Flag(), 1);
    EXPECT_FALSE(other.LockHeader(true));
    for (std::int64_t prc : {20, 50, 80}) {
      GotoPrc(ds, prc);
      ds.Delete();
    }
    GotoPrc(ds, 30);
    ds.Edit();
    ds.SetFieldInteger("PRC_ID", -1, 35);
    ds.Post();
    {
      // A nested batch joins the outer one: the header stays held.
      TQXDataSet::TChangeBatch inner(ds, "test");
      ds.SetDeletedRecords(true);
      ds.GotoRecordNo(5);
      ASSERT_EQ(Int(ds, "PRC_ID"), 50);
      ds.Recall();
      ds.SetDeletedRecords(false);
    }
    EXPECT_TRUE(ds.InChangeBatch());
    EXPECT_FALSE(other.LockHeader(true));
    EXPECT_EQ(Flag(), 1);
  }
  EXPECT_FALSE(ds.InChangeBatch());
  EXPECT_EQ(Flag(), 0);
  EXPECT_FALSE(ds.IsHeaderLocked());
  ASSERT_TRUE(other.LockHeader(true));
  other.UnlockHeader();
  other.Refresh();
  EXPECT_EQ(Prcs(other), (std::vector<std::int64_t>{10, 35, 40, 50, 60, 70}));
  test::ExpectTagsConsistent(ds);
  // The table is shared again: the other user's change is seen here.
  GotoPrc(other, 10);
  other.Delete();
  EXPECT_EQ(Prcs(ds), (std::vector<std::int64_t>{35, 40, 50, 60, 70}));
}

// A delete whose key write fails is reported; at the batch's end the flag
// stays up, and the next open rebuilds the tags to match the records, the
// delete made before the failure included.
TEST_F(ChangeBatchTest, AChangeThatFailsHalfWayLeavesTheFlagUpForTheNextOpenToRebuild) {
  {
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    ds.SetIndexName("BY_PRC");
    {
      TQXDataSet::TChangeBatch batch(ds, "test");
      GotoPrc(ds, 20);
      ds.Delete();
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        platform::FileFault fault;
        if (std::string(op) == "write" && name.find("PARTSINDEKS") != std::string::npos) fault.Allow = 0;
        return fault;
      });
      GotoPrc(ds, 40);
      EXPECT_THROW(ds.Delete(), std::exception);
      platform::SetFileFaultHook(nullptr);
    }
    EXPECT_EQ(Flag(), 1);
  }
  TQXDataSet reopened;
  OpenShared(reopened, "PARTS");
  EXPECT_FALSE(reopened.IndexesOutOfDate());
  EXPECT_EQ(Flag(), 0);
  test::ExpectTagsConsistent(reopened);
  reopened.SetIndexName("BY_PRC");
  const std::vector<std::int64_t> left = Prcs(reopened);
  EXPECT_EQ(std::count(left.begin(), left.end(), 20), 0);
}

// A key write that fails (a full disk) gives its block lock back: the same
// handle's next deletes, alone and in a batch, are not refused by a lock
// of its own, and the tags match the records at the next open.
TEST_F(ChangeBatchTest, AFailedKeyWriteLeavesNoLockBehind) {
  auto fullDisk = [](const char* op, const std::string& name, std::int64_t) {
    platform::FileFault fault;
    if (std::string(op) == "write" && name.find("PARTSINDEKS") != std::string::npos) fault.Allow = 0;
    return fault;
  };
  {
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    ds.SetIndexName("BY_PRC");
    GotoPrc(ds, 20);
    platform::SetFileFaultHook(fullDisk);
    EXPECT_THROW(ds.Delete(), std::exception);
    platform::SetFileFaultHook(nullptr);
    GotoPrc(ds, 40);
    EXPECT_NO_THROW(ds.Delete());
    {
      TQXDataSet::TChangeBatch batch(ds, "test");
      GotoPrc(ds, 50);
      platform::SetFileFaultHook(fullDisk);
      EXPECT_THROW(ds.Delete(), std::exception);
      platform::SetFileFaultHook(nullptr);
      GotoPrc(ds, 60);
      EXPECT_NO_THROW(ds.Delete());
    }
  }
  TQXDataSet reopened;
  OpenShared(reopened, "PARTS");
  EXPECT_FALSE(reopened.IndexesOutOfDate());
  test::ExpectTagsConsistent(reopened);
  reopened.SetIndexName("BY_PRC");
  const std::vector<std::int64_t> left = Prcs(reopened);
  // The deletes that raised are not made; the ones after them are.
  for (std::int64_t kept : {20, 50}) EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << kept;
  for (std::int64_t gone : {40, 60}) EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
}

// A batch of deletes and an edit in a child killed right before its k-th
// file operation, for every k until one run finishes: the next open finds
// tags that match the records.
TEST_F(ChangeBatchTest, AProcessKilledAtAnyWriteOfABatchLeavesTagsThatTheNextOpenRebuilds) {
  const test::KilledRuns runs = test::KillAtEveryWrite(
      Dir(), "PARTS", [](TQXDataSet& ds) { ds.SetIndexName("BY_PRC"); },
      [](TQXDataSet& ds) {
        TQXDataSet::TChangeBatch batch(ds, "test");
        for (std::int64_t prc : {10, 40, 70}) {
          GotoPrc(ds, prc);
          ds.Delete();
        }
        GotoPrc(ds, 50);
        ds.Edit();
        ds.SetFieldString("INDEKS", "Q5", -1);
        ds.Post();
      });
  EXPECT_GE(runs.Writes, 0);
  EXPECT_GT(runs.Killed, 5);
  EXPECT_GT(runs.LeftRaised, 3);
  EXPECT_EQ(Flag(), 0);
}

}  // namespace
}  // namespace qx
