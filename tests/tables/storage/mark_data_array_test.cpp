// Deletion marks, the navigation that passes over them, and packing.
#include <cstring>
#include <limits>

#include "foundation/retry.h"
#include "platform/application.h"
#include "tables/storage/mark_data_array.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

class MarkTest : public DataArrayTest {
 protected:
  // Records "r1".."rN"; those listed in `marked` are deleted.
  void Fill(const std::string& name, int count, const std::vector<int>& marked, bool withMemo = false) {
    std::vector<FieldSpec> fields = {{"NAME", qftLongString, 8}};
    if (withMemo) fields.push_back({"MEMO", qftLongMemo, 24});
    MakeTable(name, fields);
    Open(da, name);
    for (int i = 1; i <= count; ++i) {
      da.Append();
      da.SetFieldString("", "r" + std::to_string(i), 0);
      if (withMemo) da.SetFieldMemo("", std::string(static_cast<size_t>(10 * i), 'a' + i % 26), 1);
      da.Post();
    }
    for (int m : marked) {
      da.GotoPhysicalRecNo(m);
      da.Delete();
    }
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    da.First();
    while (!da.GetEof()) {
      out.push_back(Str(da, 0));
      da.Next();
    }
    return out;
  }
  TQXMarkDataArray da;
};

TEST_F(MarkTest, NavigationPassesOverMarks) {
  Fill("M", 7, {1, 3, 4, 7});
  EXPECT_EQ(Walk(), (std::vector<std::string>{"r2", "r5", "r6"}));
  EXPECT_EQ(da.GetRecordCount(), 3);
  da.Last();
  EXPECT_EQ(da.GetRawRecordNo(), 6);
  EXPECT_TRUE(da.GetEof());
  da.First();
  EXPECT_EQ(da.GetRawRecordNo(), 2);
  EXPECT_TRUE(da.GetBof());
  EXPECT_EQ(da.MoveBy(5), 2);
  EXPECT_EQ(da.GetRawRecordNo(), 6);
  EXPECT_TRUE(da.GetEof());
  EXPECT_EQ(da.MoveBy(-5), -2);
  EXPECT_EQ(da.GetRawRecordNo(), 2);
  EXPECT_TRUE(da.GetBof());
  da.SetDeletedRecords(true);
  EXPECT_EQ(da.GetRecordCount(), 7);
  EXPECT_EQ(Walk().size(), 7u);
}

// Moves onward read records ahead on a table only this object writes, and
// in place on the memory device: whatever changed since (an edit, a mark, an
// append) shows on the next move, in either direction.
class ReadAheadTest : public MarkTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadAheadTest, ChangesShowOnTheNextMove) {
  if (GetParam() == 1) da.SetExclusive(true);
  if (GetParam() == 2) da.SetDevice(qdtMemory);
  Fill("RA", 2000, {});
  auto step = [&](std::int64_t by) {
    da.MoveBy(by);
    return Str(da, 0);
  };
  // Walking onward makes the read-ahead hold records well past 300.
  da.First();
  for (int i = 1; i < 300; ++i) da.Next();
  ASSERT_EQ(da.GetRawRecordNo(), 300);
  da.GotoRecordNo(310);
  da.Edit();
  da.SetFieldString("", "e310", 0);
  da.Post();
  da.GotoRecordNo(305);
  da.Delete();
  da.GotoRecordNo(300);
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(step(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"r301", "r302", "r303", "r304", "r306", "r307", "r308", "r309", "e310",
                                            "r311"}));
  EXPECT_EQ(step(-7), "r303");
  da.GotoRecordNo(306);
  da.Edit();
  da.SetFieldString("", "e306", 0);
  da.Post();
  da.GotoRecordNo(310);
  EXPECT_EQ(step(-4), "e306");
  // An append after the walk reached the end is the next record onward.
  da.Last();
  EXPECT_EQ(Str(da, 0), "r2000");
  da.GotoRecordNo(1990);
  for (int i = 0; i < 9; ++i) da.Next();
  da.Append();
  da.SetFieldString("", "new", 0);
  da.Post();
  da.GotoRecordNo(1999);
  EXPECT_EQ(step(2), "new");
  EXPECT_EQ(da.GetRawRecordNo(), 2001);
  // A long walk each way meets every record once.
  std::int64_t onward = 0, back = 0;
  for (da.First(); !da.GetEof(); da.Next()) ++onward;
  for (da.Last(); !da.GetBof(); da.Prior()) ++back;
  EXPECT_EQ(onward, 2000);
  EXPECT_EQ(back, 2000);
}

INSTANTIATE_TEST_SUITE_P(Tables, ReadAheadTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0 ? "Shared" : i.param == 1 ? "Exclusive" : "Memory");
                         });

// A shared table reads no further than the medium's scan size: another
// user's edit of a record ahead of a walk shows when the walk gets there.
TEST_F(MarkTest, ASharedWalkSeesAnotherUsersEdit) {
  Fill("SW", 400, {});
  da.First();
  for (int i = 1; i < 100; ++i) da.Next();
  ChildProcess child([&](ChildProcess&) {
    TQXMarkDataArray other;
    other.SetLocation(dir);
    other.SetTableName("SW");
    other.OpenTable();
    other.GotoRecordNo(103);
    other.Edit();
    other.SetFieldString("", "other", 0);
    other.Post();
    return 0;
  });
  ASSERT_EQ(child.Join(), 0);
  da.Next();
  da.Next();
  da.Next();
  EXPECT_EQ(Str(da, 0), "other");
}

TEST_F(MarkTest, ScanBufferSizes) {
  struct Case {
    int kind;
    std::int64_t recordSize, block, records;
  } cases[] = {{2, 300, 0, 2}, {5, 300, 0, 2}, {3, 300, 0, 29}, {3, 9000, 0, 1}, {1, 300, 4096, 13}, {4, 5000, 4096, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(TQXMarkDataArray::ScanRecordsFor(c.kind, c.recordSize, c.block), c.records) << c.kind;
}

TEST_F(MarkTest, AllMarkedIsAnEmptyView) {
  Fill("A", 3, {1, 2, 3});
  da.First();
  EXPECT_TRUE(da.GetBof() && da.GetEof());
  EXPECT_EQ(da.GetRawRecordNo(), 0);
  da.Last();
  EXPECT_TRUE(da.GetBof() && da.GetEof());
  EXPECT_EQ(da.GetRecordCount(), 0);
  EXPECT_EQ(da.MoveBy(1), 0);
  da.SetDeletedRecords(true);
  EXPECT_EQ(da.GetRawRecordNo(), 1);
  da.Recall();
  da.SetDeletedRecords(false);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"r1"}));
}

TEST_F(MarkTest, DeleteRecallAndGotoRecordNo) {
  Fill("D", 4, {});
  da.GotoRecordNo(4);
  da.Delete();  // the last visible record: the prior one becomes current
  EXPECT_EQ(da.GetRawRecordNo(), 3);
  da.GotoRecordNo(2);
  da.Delete();
  EXPECT_EQ(da.GetRawRecordNo(), 3);
  EXPECT_NE(RaisedText([&] { da.GotoRecordNo(2); }).find("Record/key deleted"), std::string::npos);
  EXPECT_EQ(da.GetRawRecordNo(), 3);
  EXPECT_TRUE(da.GetActive());
  EXPECT_FALSE(da.RecordExists(2));
  EXPECT_TRUE(da.RecordExists(3));
  da.SetDeletedRecords(true);
  da.GotoRecordNo(2);
  da.Recall();
  EXPECT_FALSE(da.GetDeleted());
  da.SetDeletedRecords(false);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"r1", "r2", "r3"}));
  // Only a mark byte was written: the record's check byte still holds.
  auto qd = ReadAll(Base("D.QD"));
  EXPECT_EQ(qd[38 + 3 * da.GetRecordSize()] & 1, 1);
  EXPECT_EQ(qd[38 + 1 * da.GetRecordSize()] & 1, 0);
  da.Edit();
  EXPECT_NE(RaisedText([&] { da.Delete(); }).find("Table must be in browse mode"), std::string::npos);
}

// Record numbers from outside are tested against the records the file
// holds before an offset is computed from them: past the last record, past
// what an offset can express, or below 1.
TEST_F(MarkTest, RecordNumbersBeyondTheFileAreRefusedBeforeAnyOffset) {
  Fill("R", 4, {});
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t size = da.GetRecordSize();
  for (bool exclusive : {true, false}) {
    da.CloseTable(true);
    da.SetExclusive(exclusive);
    Open(da, "R");
    for (std::int64_t recNo : {std::int64_t{5}, kMax / size - 1, kMax / size, kMax / size + 1, kMax}) {
      SCOPED_TRACE(std::to_string(recNo) + (exclusive ? " exclusive" : " shared"));
      da.GotoRecordNo(2);
      EXPECT_FALSE(da.RecordExists(recNo));
      const std::string message = "Record #" + std::to_string(recNo) + " not exists";
      EXPECT_NE(RaisedText([&] { da.GotoPhysicalRecNo(recNo); }).find(message), std::string::npos);
      EXPECT_EQ(da.GetRawRecordNo(), 2);
      EXPECT_NE(RaisedText([&] { da.GotoRecordNo(recNo); }).find(message), std::string::npos);
      EXPECT_EQ(da.GetRawRecordNo(), 2);
      da.GotoNearestRecNo(false, recNo);
      EXPECT_EQ(da.GetRawRecordNo(), 4);
      EXPECT_EQ(Str(da, 0), "r4");
    }
    for (std::int64_t recNo : {std::int64_t{0}, std::int64_t{-1}, -kMax, -kMax - 1}) {
      SCOPED_TRACE(recNo);
      da.GotoRecordNo(2);
      EXPECT_FALSE(da.RecordExists(recNo));
      da.GotoPhysicalRecNo(recNo);
      da.GotoRecordNo(recNo);
      EXPECT_EQ(da.GetRawRecordNo(), 2);
      da.GotoNearestRecNo(false, recNo);
      EXPECT_EQ(da.GetRawRecordNo(), 1);
    }
  }
}

TEST_F(MarkTest, PackTableKeepsVisibleRecordsAndLiveBlobs) {
  Fill("P", 6, {2, 5}, true);
  da.CloseTable(true);
  EXPECT_NE(RaisedText([&] {
              Open(da, "P");
              da.PackTable();
            }).find("Table must be in exclusive mode"),
            std::string::npos);
  da.SetExclusive(true);
  Open(da, "P");
  const std::int64_t rs = da.GetRecordSize();
  da.PackTable();
  EXPECT_EQ(da.GetRawRecordNo(), 1);
  EXPECT_TRUE(da.GetBof());
  EXPECT_EQ(static_cast<std::int64_t>(ReadAll(Base("P.QD")).size()), 38 + 4 * rs);
  const auto qe = ReadAll(Base("P.QE"));
  std::int64_t blocks = 0;
  for (int i : {1, 3, 4, 6}) blocks += (10 * i + 15) / 16;
  EXPECT_EQ(static_cast<std::int64_t>(qe.size()), static_cast<std::int64_t>(kQEHeaderSize) + blocks * 24);
  std::vector<std::string> memos;
  da.SetDeletedRecords(true);
  da.First();
  while (!da.GetEof()) {
    std::string m;
    da.GetFieldMemo("", m, 1);
    memos.push_back(Str(da, 0) + ":" + std::to_string(m.size()) + m.substr(0, 1));
    da.Next();
  }
  EXPECT_EQ(memos, (std::vector<std::string>{"r1:10b", "r3:30d", "r4:40e", "r6:60g"}));
  da.CloseTable(true);
  // A second pack of a table without marks or blob changes is idempotent.
  Open(da, "P");
  da.PackTable();
  EXPECT_EQ(ReadAll(Base("P.QE")), qe);
}

TEST_F(MarkTest, PackTableWithoutBlobsOrRecords) {
  MakeTable("E", {{"NAME", qftLongString, 8}});
  da.SetExclusive(true);
  Open(da, "E");
  da.PackTable();
  EXPECT_TRUE(da.IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(Base("E.QE")));
  EXPECT_EQ(ReadAll(Base("E.QD")).size(), 38u);
}

// Code that holds the store as a plain TQXDataArray still counts, positions
// and refreshes past marked records.
TEST_F(MarkTest, MarkAwareThroughTheBaseClass) {
  Fill("B", 5, {1, 3});
  TQXDataArray& base = da;
  EXPECT_EQ(base.GetRecordCount(), 3);
  base.GotoNearestRecNo(true, 3);
  EXPECT_EQ(da.GetRawRecordNo(), 4);
  EXPECT_FALSE(da.GetDeleted());
  base.GotoNearestRecNo(true, 9);
  EXPECT_EQ(da.GetRawRecordNo(), 5);

  // Another user marks the current record; a refresh moves off it.
  da.GotoRecordNo(4);
  {
    TQXMarkDataArray other;
    Open(other, "B");
    other.GotoRecordNo(4);
    other.Delete();
  }
  base.Refresh();
  EXPECT_EQ(da.GetRawRecordNo(), 5);
  EXPECT_FALSE(da.GetDeleted());
  EXPECT_EQ(base.GetRecordCount(), 2);
  EXPECT_FALSE(base.GetEmpty());
  da.SetDeletedRecords(true);
  EXPECT_EQ(base.GetRecordCount(), 5);
}

// A shared table whose records are all marked stays empty when the empty
// test re-reads the file, also through the base class.
TEST_F(MarkTest, AllMarkedStaysEmptyThroughTheBaseClass) {
  Fill("Z", 2, {1, 2});
  da.First();
  ASSERT_TRUE(da.GetBof() && da.GetEof());
  TQXDataArray& base = da;
  EXPECT_TRUE(base.GetEmpty());
  EXPECT_EQ(da.GetRawRecordNo(), 0);
  EXPECT_EQ(base.GetRecordCount(), 0);
}

TEST_F(MarkTest, MarkedCursorPositions) {
  Fill("C", 5, {3});
  da.GotoRecordNo(2);
  std::string cursor = da.GetCursor();
  da.GotoRecordNo(5);
  da.SetCursor(cursor);
  EXPECT_EQ(da.GetRawRecordNo(), 2);
}

// A record another user holds locked is not marked, and the delete says so
// instead of passing for done.
TEST_F(MarkTest, RefusedLockIsAnError) {
  Fill("L", 2, {});
  da.GotoRecordNo(1);  // read before the other user locks it
  ChildProcess child([&](ChildProcess& c) {
    TQXMarkDataArray other;
    other.SetLocation(dir);
    other.SetTableName("L");
    other.OpenTable();
    other.GotoRecordNo(1);
    if (!other.LockRecord()) return 3;
    c.Send();
    c.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), '.');
  const std::uint16_t tries = NetworkAccessTries, delay = NetworkAccessDelay;
  NetworkAccessTries = 2;
  NetworkAccessDelay = 5;
  platform::ScriptedMessageBoxes boxes;
  boxes.Answer(platform::IDNO);
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  const std::string e = RaisedText([&] { da.Delete(); });
  platform::Application::Instance().SetMessageBoxHandler(nullptr);
  NetworkAccessTries = tries;
  NetworkAccessDelay = delay;
  child.Send();
  child.Join();
  EXPECT_FALSE(e.empty());
  EXPECT_FALSE(da.GetDeleted());
  EXPECT_EQ(ReadAll(Base("L.QD"))[38] & 1, 0);
}

}  // namespace
}  // namespace qx::test
