// Several processes on one table: a second process that dies at any write
// of a change, and two processes changing the table at the same time. The
// tags must match the records afterwards.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "child_process.h"
#include "data_set_test_support.h"
#include "kill_at_every_write.h"
#include "platform/files.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::DataSetTest;
namespace fs = std::filesystem;

class ProcessTest : public DataSetTest {
 protected:
  void SetUp() override {
    TQXDataSet ds;
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSINDEKS", "BY_INDEKS", "INDEKS", kTagUnique | kTagCodedKeys, {}, 0, 0);
    ds.AddIndex("PARTSSORT", "SORT", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", kTagDescending, {}, 0, 0);
    for (int i = 1; i <= 4; ++i) AddPart(ds, 10 * i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
    ds.CloseTable(true);
  }
};

// One change of each kind that touches keys, in a shared table.
void ChangeEveryWay(TQXDataSet& ds) {
  ds.SetIndexName("BY_PRC");
  DataSetTest::AddPart(ds, 5, "N1", true, 2, 500);
  DataSetTest::AddPart(ds, 45, "P2", false, 1, 700);  // left out of the unique tag
  ds.GotoRecordNo(1);
  ds.Edit();
  ds.SetFieldInteger("PRC_ID", -1, 99);
  ds.SetFieldCurrency("SORT_PRICE", -1, 123);
  ds.Post();
  ds.GotoRecordNo(2);
  ds.Edit();
  ds.SetFieldString("NAME", "only the name", -1);
  ds.Post();
  ds.GotoRecordNo(3);
  ds.Delete();
  ds.SetDeletedRecords(true);
  ds.GotoRecordNo(3);
  ds.Recall();
}

TEST_F(ProcessTest, AProcessKilledAtAnyWriteOfAChangeLeavesTagsThatAreRebuiltAtTheNextOpen) {
  const test::KilledRuns runs = test::KillAtEveryWrite(Dir(), "PARTS", nullptr, ChangeEveryWay);
  EXPECT_GE(runs.Writes, 0);
  EXPECT_GT(runs.Killed, 10);
  // Some deaths came between the index state flag going up and down.
  EXPECT_GT(runs.LeftRaised, 5);
  std::printf("%d deaths, %d of them with the flag up; the change needs %d writes\n", runs.Killed,
              runs.LeftRaised, runs.Writes);
}

TEST_F(ProcessTest, TwoProcessesChangingOneTableKeepEveryTag) {
  constexpr int kOps = 120;
  auto work = [&](int who, ChildProcess* self) {
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    ds.SetIndexName(who == 0 ? "BY_PRC" : "SORT");
    std::mt19937 rng(static_cast<unsigned>(who + 1));
    std::vector<std::int64_t> mine;
    if (self) {
      self->Send();
      self->Receive();
    }
    for (int op = 0; op < kOps; ++op) {
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0 || mine.empty()) {
        AddPart(ds, 1000 * (who + 1) + op, "W" + std::to_string(who) + "-" + std::to_string(op), rng() % 2,
                rng() % 3, rng() % 50000);
        // The unique tag shows the record holding a key; a new key always
        // leads to the new record.
        mine.push_back(ds.GetRecordNo());
        continue;
      }
      const std::int64_t r = mine[rng() % mine.size()];
      ds.GotoRecordNo(r);
      if (kind == 1) {
        ds.Edit();
        ds.SetFieldCurrency("SORT_PRICE", -1, rng() % 50000);
        ds.SetFieldInteger("ANALOG", -1, rng() % 3);
        ds.Post();
      } else if (kind == 2) {
        ds.Edit();
        ds.SetFieldString("INDEKS", "W" + std::to_string(who) + "-x" + std::to_string(rng() % 30), -1);
        ds.Post();
      } else {
        // A walk along the tag while the other process writes.
        std::int64_t n = 0;
        ds.First();
        while (!ds.GetEof() && n < 50) {
          ++n;
          ds.Next();
        }
      }
    }
    ds.CloseTable(true);
    return 0;
  };
  ChildProcess child([&](ChildProcess& self) { return work(1, &self); });
  ASSERT_TRUE(child.Started());
  ASSERT_NE(child.Receive(), 0);
  child.Send();
  work(0, nullptr);
  EXPECT_EQ(child.Join(), 0);
  TQXDataSet ds;
  OpenShared(ds, "PARTS");
  EXPECT_FALSE(ds.IndexesOutOfDate());
  test::ExpectTagsConsistent(ds);
  ds.SetIndexName("BY_PRC");
  EXPECT_EQ(ds.GetRecordCount(), ds.GetFileRecordCount(true));
}

// Another process writes records into a table whose view here is empty:
// the re-check places the record found on the current tag and inside the
// range, and an empty range stays empty.
TEST_F(ProcessTest, EmptinessIsCheckedAgainstWhatAnotherProcessWrote) {
  auto appendInChild = [&](const std::string& table, std::vector<std::int64_t> prcIds) {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet other;
      OpenShared(other, table);
      for (std::int64_t prc : prcIds) AddPart(other, prc, "C" + std::to_string(prc), false, 0, 0);
      other.CloseTable(true);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Join(), 0);
  };
  {
    SCOPED_TRACE("a range");
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    ds.SetIndexName("BY_PRC");
    ds.EditRangeStart();
    ds.SetFieldInteger("PRC_ID", -1, 100);
    ds.EditRangeEnd();
    ds.SetFieldInteger("PRC_ID", -1, 200);
    ds.ApplyRange();
    ASSERT_TRUE(ds.IsEmpty());
    // Records outside the range do not fill it.
    EXPECT_TRUE(ds.GetEmpty());
    appendInChild("PARTS", {5});
    EXPECT_TRUE(ds.GetEmpty());
    EXPECT_EQ(ds.GetRecordNo(), 0);
    appendInChild("PARTS", {7, 150});
    EXPECT_FALSE(ds.GetEmpty());
    EXPECT_EQ(ds.GetState(), qdsBrowse);
    EXPECT_EQ(ds.GetRecordNo(), 7);
    EXPECT_EQ(Int(ds, "PRC_ID"), 150);
    EXPECT_EQ(ds.Next(), 0);
    EXPECT_TRUE(ds.GetEof());
    EXPECT_EQ(ds.GetRecordCount(), 1);
  }
  {
    SCOPED_TRACE("a table that was empty");
    TQXDataSet ds;
    Create(ds, "EMPTIED", test::PartFields());
    OpenExclusive(ds, "EMPTIED");
    ds.AddIndex("EMPTIEDPRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.CloseTable(true);
    OpenShared(ds, "EMPTIED");
    ds.SetIndexName("BY_PRC");
    EXPECT_TRUE(ds.GetEmpty());
    appendInChild("EMPTIED", {30, 10, 20});
    EXPECT_FALSE(ds.GetEmpty());
    EXPECT_EQ(ds.GetRecordNo(), 1);
    // The tag stands on the record found: along PRC_ID nothing follows 30.
    EXPECT_EQ(ds.Next(), 0);
    EXPECT_TRUE(ds.GetEof());
    EXPECT_EQ(ds.GetRecordNo(), 1);
    EXPECT_EQ(Order(ds), (std::vector<std::int64_t>{2, 3, 1}));
  }
}

}  // namespace
}  // namespace qx
