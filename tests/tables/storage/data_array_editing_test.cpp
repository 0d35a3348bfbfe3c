// Editing states, Append/Edit/Post/Cancel, navigation, counts, saved
// cursors, and two processes appending to one shared table.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "foundation/retry.h"
#include "platform/files.h"
#include "tables/storage/data_array_cursor.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

// Tests address these fields by position: 0 is ID, 1 is NAME, 2 is QTY. NAME is required, so an
// ordinary Post of a new record fails until it is set.
const std::vector<FieldSpec> kItems = {
    {"ID", qftAutoInc32},
    {"NAME", qftLongString, 16, /*required=*/true},
    {"QTY", qftLongInt},
};

// Fixture whose Fill leaves `da` open on the last record it posted. Since a new table numbers ID
// from 1, record n has ID n, NAME "rn" and QTY n, and tests use QTY to prove that the buffer
// really belongs to the record number reported.
class EditingTest : public DataArrayTest {
 protected:
  // A table of `count` records, NAME "rN" and QTY N.
  void Fill(TQXDataArray& da, int count, const std::string& name = "E") {
    MakeTable(name, kItems);
    Open(da, name);
    for (int i = 1; i <= count; ++i) {
      da.Append();
      // An empty name means the field is chosen by index. SetFieldString takes the index last,
      // while SetFieldInteger takes it before the value, where swapping the two integers would
      // still compile.
      da.SetFieldString("", "r" + std::to_string(i), 1);
      da.SetFieldInteger("", 2, i);
      da.Post();
    }
  }
};

TEST_F(EditingTest, AppendPostAndRecordNumbers) {
  TQXDataArray da;
  Fill(da, 0);
  // Record numbers start at 1, so 0 means there is no current record.
  EXPECT_EQ(da.GetRecordNo(), 0);
  da.Append();
  da.SetFieldString("", "a", 1);
  EXPECT_EQ(da.GetState(), qdsInsert);
  EXPECT_TRUE(da.GetModified());
  da.Append();  // posts the pending insert first
  da.SetFieldString("", "b", 1);
  da.Post();
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_EQ(da.GetRecordCount(), 2);
  EXPECT_EQ(da.GetRecordNo(), 2);
  EXPECT_EQ(Str(da, 1), "b");
  da.First();
  EXPECT_EQ(Str(da, 1), "a");
  EXPECT_TRUE(da.GetBof());
  // Post with nothing changed writes nothing.
  auto before = ReadAll(Base("E") + ".QD");
  da.Post();
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_EQ(ReadAll(Base("E") + ".QD"), before);
}

TEST_F(EditingTest, EditPostAndCancel) {
  TQXDataArray da;
  Fill(da, 3);
  da.GotoRecNo(2);
  da.Edit();
  da.SetFieldInteger("", 2, 20);
  EXPECT_EQ(Int(da, 2), 20);
  // Cancel brings back the stored value: 20 was in the edit buffer and never reached the file.
  da.Cancel();
  EXPECT_EQ(Int(da, 2), 2);
  da.Edit();
  da.SetFieldInteger("", 2, 22);
  da.Post();
  // A second cursor has its own buffers, so what it shows must have come from the file.
  TQXDataArray other;
  Open(other, "E");
  other.GotoRecNo(2);
  EXPECT_EQ(Int(other, 2), 22);
  EXPECT_EQ(Str(other, 1), "r2");
}

// Both cursors start from the same stored record and change different fields. Post has to merge
// its changed fields into the record as it is now stored; writing back da's whole buffer would
// return NAME to "r1".
TEST_F(EditingTest, AnEditKeepsOtherUsersChangesToOtherFields) {
  TQXDataArray da;
  Fill(da, 1);
  TQXDataArray other;
  Open(other, "E");
  da.Edit();
  da.SetFieldInteger("", 2, 100);
  other.Edit();
  other.SetFieldString("", "theirs", 1);
  other.Post();
  da.Post();
  // Reads the record again, so the checks below see the stored bytes and not what da had in its
  // edit buffer.
  da.Refresh();
  EXPECT_EQ(Str(da, 1), "theirs");
  EXPECT_EQ(Int(da, 2), 100);
}

TEST_F(EditingTest, RequiredValueKeepsTheInsertForTheCaller) {
  TQXDataArray da;
  Fill(da, 2);
  da.Append();
  da.SetFieldInteger("", 2, 7);
  std::string err = RaisedText([&] { da.Post(); });
  EXPECT_NE(err.find("Value required for field: \"NAME\""), std::string::npos) << err;
  // Nothing was written, the values typed so far are still there.
  EXPECT_EQ(da.GetState(), qdsInsert);
  EXPECT_EQ(Int(da, 2), 7);
  // The count is taken from the file, which shows that the refused insert did not leave a record
  // behind.
  EXPECT_EQ(FileRecordCount(da), 2);
  da.SetFieldString("", "fixed", 1);
  da.Post();
  EXPECT_EQ(da.GetRecordCount(), 3);
  EXPECT_EQ(Str(da, 1), "fixed");
  // Or the caller cancels: the record current before the insert returns.
  da.GotoRecNo(1);
  da.Append();
  EXPECT_NE(RaisedText([&] { da.Post(); }), "");
  // The failed Post left the insert pending, so it takes an explicit Cancel to get back to record
  // 1.
  da.Cancel();
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_EQ(da.GetRecordNo(), 1);
  EXPECT_EQ(Str(da, 1), "r1");
}

// A write error differs from a refused lock: the table stays in the edit state with its changed
// values, so the caller can simply call Post again.
TEST_F(EditingTest, AFailedWriteKeepsTheEditForARetry) {
  TQXDataArray da;
  Fill(da, 2);
  da.GotoRecNo(2);
  da.Edit();
  da.SetFieldInteger("", 2, 99);
  platform::SetFileFaultHook([](const char* op, const std::string& name, std::int64_t) {
    platform::FileFault f;
    // The length test must come first: size() - 3 would wrap round for a shorter name and compare
    // would throw. Only writes to names ending in .QD are made to fail.
    if (std::string(op) == "write" && name.size() > 3 && name.compare(name.size() - 3, 3, ".QD") == 0) f.Allow = 0;
    return f;
  });
  std::string err = RaisedText([&] { da.Post(); });
  // The hook must be gone before the second Post, or the retry would fail in the same way.
  platform::SetFileFaultHook(nullptr);
  EXPECT_NE(err, "");
  EXPECT_EQ(da.GetState(), qdsEdit);
  EXPECT_TRUE(da.GetModified());
  EXPECT_EQ(Int(da, 2), 99);
  da.Post();
  TQXDataArray other;
  Open(other, "E");
  other.GotoRecNo(2);
  EXPECT_EQ(Int(other, 2), 99);
  EXPECT_EQ(Str(other, 1), "r2");
}

TEST_F(EditingTest, ARefusedHeaderLockIsNeverTakenForSuccess) {
  TQXDataArray holder, da;
  Fill(da, 1);
  Open(holder, "E");
  ASSERT_TRUE(holder.LockHeader());
  // The setting is global, so it is saved here and put back below; otherwise later tests in the
  // same process would run with 0 tries.
  const std::uint16_t tries = NetworkAccessTries;
  NetworkAccessTries = 0;
  da.SetCollisionQuery(false);  // nobody to ask: the refusal is raised
  std::string err = RaisedText([&] { da.Append(1); });
  EXPECT_NE(err.find("Network access"), std::string::npos) << err;
  // The refused append must not leave a half-started insert or a lock behind.
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_FALSE(da.IsHeaderLocked());
  da.Edit();
  da.SetFieldInteger("", 2, 5);
  EXPECT_NE(RaisedText([&] { da.Post(); }).find("Network access"), std::string::npos);
  // The post failed before anything was written; the edit is given up.
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_FALSE(da.GetModified());
  NetworkAccessTries = tries;
  holder.UnlockHeader();
  holder.Refresh();
  // The holder reads the record again and still finds QTY 1, so the refused Post changed nothing
  // in the file.
  EXPECT_EQ(Int(holder, 2), 1);
  da.Edit();
  da.SetFieldInteger("", 2, 5);
  da.Post();
  // Still one record: neither the refused Append nor the edit added one.
  EXPECT_EQ(FileRecordCount(da), 1);
  holder.Refresh();
  EXPECT_EQ(Int(holder, 2), 5);
}

TEST_F(EditingTest, CancelOfAnInsertIntoAnEmptyTable) {
  TQXDataArray da;
  Fill(da, 0);
  da.Append();
  da.SetFieldString("", "x", 1);
  da.Cancel();
  // An empty view has record number 0 with Bof and Eof both set.
  EXPECT_EQ(da.GetRawRecordNo(), 0);
  EXPECT_TRUE(da.GetBof());
  EXPECT_TRUE(da.GetEof());
  EXPECT_EQ(da.GetRecordCount(), 0);
}

TEST_F(EditingTest, StrictAppendWritesAtOnce) {
  MakeTable("S", kItems);
  TQXDataArray da;
  // Set before opening. In this mode Append itself writes the record and draws its AutoInc value,
  // before there is a NAME, so the required check does not stop it.
  da.SetStrictAppend(true);
  Open(da, "S");
  da.Append();
  EXPECT_EQ(FileRecordCount(da), 1);
  EXPECT_EQ(Int(da, 0), 1);
  da.Cancel();  // the record stays
  EXPECT_EQ(da.GetRecordCount(), 1);
  da.Append();
  // The cancelled record kept ID 1, so the next one gets 2.
  EXPECT_EQ(Int(da, 0), 2);
  da.SetFieldString("", "later", 1);
  da.Post();
  // The header lock must be released by the end of Post, or other users could not append.
  EXPECT_FALSE(da.IsHeaderLocked());
  TQXDataArray other;
  Open(other, "S");
  other.Last();
  EXPECT_EQ(Str(other, 1), "later");
  EXPECT_EQ(Int(other, 0), 2);
}

TEST_F(EditingTest, ExclusiveTable) {
  MakeTable("X", kItems);
  TQXDataArray da;
  da.SetExclusive(true);
  Open(da, "X");
  TQXDataArray other;
  EXPECT_NE(RaisedText([&] { Open(other, "X"); }), "");  // no sharing
  // Sharing can only be changed while the table is closed.
  EXPECT_NE(RaisedText([&] { da.SetExclusive(false); }).find("Table must not be active"), std::string::npos);
  Open(da, "X");
  for (int i = 1; i <= 2; ++i) {
    da.Append();
    da.SetFieldString("", "n" + std::to_string(i), 1);
    da.Post();
  }
  // Edits of different fields one after the other: fields not changed by
  // an edit keep their stored bytes.
  da.First();
  da.Edit();
  da.SetFieldInteger("", 2, 5);
  da.Post();
  da.Edit();
  da.SetFieldString("", "renamed", 1);
  da.Post();
  // The exclusive table has to be closed before the second cursor can open it.
  da.SetActive(false);
  Open(other, "X");
  // NAME comes from the second edit and QTY from the first, so neither edit overwrote the other's
  // field.
  EXPECT_EQ(Str(other, 1), "renamed");
  EXPECT_EQ(Int(other, 2), 5);
  EXPECT_EQ(Int(other, 0), 1);
  other.Next();
  EXPECT_EQ(Str(other, 1), "n2");
  EXPECT_EQ(Int(other, 0), 2);
}

TEST_F(EditingTest, MoveByStopsAtTheEnds) {
  TQXDataArray da;
  Fill(da, 10);
  struct Case {
    // `moved` is the signed number of records really passed. From 8 by 5 only 2 remain, so the
    // result is 2 and the cursor stands on 10. The flags are set when the move asks for more than
    // there is: from 5 by -4 lands exactly on record 1 and leaves Bof clear.
    std::int64_t from, distance, moved, at;
    bool bof, eof;
  } cases[] = {
      {8, 5, 2, 10, false, true},
      {3, -20, -2, 1, true, false},
      {5, 3, 3, 8, false, false},
      {5, -4, -4, 1, false, false},
      {10, 1, 0, 10, false, true},
  };
  for (const Case& c : cases) {
    // Puts both inputs into one number, such as 805 for 8 and 5, or 280 for 3 and -20.
    SCOPED_TRACE(c.from * 100 + c.distance);
    da.GotoRecNo(c.from);
    EXPECT_EQ(da.MoveBy(c.distance), c.moved);
    EXPECT_EQ(da.GetRecordNo(), c.at);
    // QTY equals the record number, so this shows that the buffer was loaded for the new position
    // too.
    EXPECT_EQ(Int(da, 2), c.at);
    EXPECT_EQ(da.GetBof(), c.bof);
    EXPECT_EQ(da.GetEof(), c.eof);
  }
  da.GotoRecNo(4);
  EXPECT_EQ(da.MoveBy(0), 0);
  EXPECT_EQ(da.GetRecordNo(), 4);
  da.Last();
  // Last sets Eof at once, without a further move past the end.
  EXPECT_TRUE(da.GetEof());
  EXPECT_EQ(da.GetRecordNo(), 10);
}

TEST_F(EditingTest, GotoRecNoBoundaries) {
  TQXDataArray da;
  Fill(da, 3);
  da.GotoRecNo(2);
  da.GotoRecNo(0);  // nothing happens
  EXPECT_EQ(da.GetRecordNo(), 2);
  // Only a whole record image is a record: count + 1 does not exist.
  for (std::int64_t n : {4, 5}) {
    std::string err = RaisedText([&] { da.GotoRecNo(n); });
    EXPECT_NE(err.find("Record #" + std::to_string(n) + " not exists"), std::string::npos) << err;
    EXPECT_TRUE(da.GetActive());  // a record error
    // The failed move leaves both the position and the buffer on record 2.
    EXPECT_EQ(da.GetRecordNo(), 2);
    EXPECT_EQ(Int(da, 2), 2);
  }
  // The nearest move clamps instead of raising: 5 becomes the last record, 3, and -1 becomes the
  // first.
  da.GotoNearestRecNo(true, 5);
  EXPECT_EQ(da.GetRecordNo(), 3);
  da.GotoNearestRecNo(true, -1);
  EXPECT_EQ(da.GetRecordNo(), 1);
  EXPECT_FALSE(da.RecordExists(4));
  EXPECT_TRUE(da.RecordExists(3));
  // A torn record at the end of the file is not one either.
  std::vector<std::uint8_t> half(static_cast<size_t>(da.GetRecordSize() / 2), 0x55);
  // The half record is added behind da's back while the table is open, so the checks below must
  // judge by the file's present size.
  auto qd = ReadAll(Base("E") + ".QD");
  qd.insert(qd.end(), half.begin(), half.end());
  WriteAll(Base("E") + ".QD", qd);
  EXPECT_FALSE(da.RecordExists(4));
  EXPECT_NE(RaisedText([&] { da.GotoRecNo(4); }).find("not exists"), std::string::npos);
  // The tail is less than a full record image, so the count remains 3.
  EXPECT_EQ(da.GetRecordCount(), 3);
}

TEST_F(EditingTest, GotoTheCurrentRecordKeepsAPendingEdit) {
  TQXDataArray da;
  Fill(da, 3);
  da.GotoRecNo(2);
  da.Edit();
  da.SetFieldInteger("", 2, 200);
  da.GotoRecNo(2);
  // Moving to the current record still posts the edit: the state returns to browse and the second
  // cursor below reads 200 from the file.
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_EQ(Int(da, 2), 200);
  TQXDataArray other;
  Open(other, "E");
  other.GotoRecNo(2);
  EXPECT_EQ(Int(other, 2), 200);
}

TEST_F(EditingTest, StateErrors) {
  TQXDataArray da;
  Fill(da, 1);
  da.Edit();
  // Asking for the count during an edit is a state error, and in the default mode it closes the
  // table.
  EXPECT_NE(RaisedText([&] { da.GetRecordCount(); }).find("Table must be in browse mode"), std::string::npos);
  // A closing error drops the half-done edit instead of posting it.
  EXPECT_FALSE(da.GetActive());
  TQXDataArray check;
  Open(check, "E");
  EXPECT_EQ(Int(check, 2), 1);

  TQXDataArray empty;
  // Uses a table of its own, so "E" keeps its record for the cursors opened below.
  Fill(empty, 0, "EMPTY");
  EXPECT_NE(RaisedText([&] { empty.Edit(); }).find("Cannot use edit mode for an empty table"), std::string::npos);
  EXPECT_FALSE(empty.GetActive());

  TQXDataArray ro;
  ro.SetReadOnly(true);
  Open(ro, "E");
  EXPECT_NE(RaisedText([&] { ro.Append(); }).find("Cannot modify a read-only table"), std::string::npos);

  TQXDataArray adv;
  adv.SetAdvancedMode(true);
  Open(adv, "E");
  // The first Edit succeeds; the second is refused because the table is already in the edit state.
  adv.Edit();
  EXPECT_NE(RaisedText([&] { adv.Edit(); }).find("Table must be in browse mode"), std::string::npos);
  EXPECT_TRUE(adv.GetActive());  // advanced mode keeps the table open
}

TEST_F(EditingTest, PostOfARecordDeletedByAnotherUser) {
  TQXDataArray da;
  Fill(da, 2);
  da.GotoRecNo(1);
  da.Edit();
  da.SetFieldInteger("", 2, 9);
  // Another user marks the record deleted (bit 0 of its mark byte).
  auto qd = ReadAll(Base("E") + ".QD");
  // The mark is set after da has read the record, so Post has to look at the stored record again
  // to notice it.
  qd[38] |= 1;
  WriteAll(Base("E") + ".QD", qd);
  EXPECT_NE(RaisedText([&] { da.Post(); }).find("Record/key deleted"), std::string::npos);
  // Unlike after a failed write, the edit is dropped, since there is no visible record left to
  // retry on.
  EXPECT_EQ(da.GetState(), qdsBrowse);
  TQXDataArray shows;
  // With deleted records shown, the marked record can be opened and edited, and posting it does
  // not clear the mark.
  shows.SetDeletedRecords(true);
  Open(shows, "E");
  shows.Edit();
  shows.SetFieldInteger("", 2, 9);
  shows.Post();
  EXPECT_TRUE(shows.GetDeleted());
  EXPECT_EQ(Int(shows, 2), 9);
}

TEST_F(EditingTest, AnotherUsersAppendsBecomeVisible) {
  TQXDataArray mine;
  Fill(mine, 0);
  EXPECT_TRUE(mine.GetEmpty());
  TQXDataArray theirs;
  Open(theirs, "E");
  theirs.Append();
  theirs.SetFieldString("", "new", 1);
  theirs.Post();
  // No Refresh is called: asking GetEmpty is enough to find the new record and make it current, so
  // this check has to precede the ones on position and value.
  EXPECT_FALSE(mine.GetEmpty());
  EXPECT_EQ(mine.GetRecordNo(), 1);
  EXPECT_EQ(Str(mine, 1), "new");
  EXPECT_EQ(mine.GetRecordCount(), 1);
}

// ---------------------------------------------------------------------------
// Saved cursors

TEST_F(EditingTest, SavedCursorHoldsTheRecordAndANeighbour) {
  TQXDataArray da;
  Fill(da, 3);
  // A saved cursor is two 64-bit record numbers in a row: the current record, then its neighbour.
  // memcpy avoids reading integers through a character pointer.
  auto numbers = [](const std::string& c) {
    std::int64_t a, b;
    std::memcpy(&a, c.data(), 8);
    std::memcpy(&b, c.data() + 8, 8);
    return std::make_pair(a, b);
  };
  da.GotoRecNo(2);
  std::string c = da.GetCursor();
  ASSERT_EQ(c.size(), 16u);
  // The neighbour is the next record if there is one. On the last record it is the previous one,
  // which gives 3 and 2 below. Taking the cursor does not move the position.
  EXPECT_EQ(numbers(c), std::make_pair(std::int64_t{2}, std::int64_t{3}));
  EXPECT_EQ(da.GetRecordNo(), 2);
  da.Last();
  EXPECT_EQ(numbers(da.GetCursor()), std::make_pair(std::int64_t{3}, std::int64_t{2}));
  EXPECT_EQ(da.GetRecordNo(), 3);

  da.First();
  da.SetCursor(c);
  EXPECT_EQ(da.GetRecordNo(), 2);
  da.SetCursor("");  // keeps the position
  EXPECT_EQ(da.GetRecordNo(), 2);

  // Both numbers 0: the first record. A first number beyond the end: the
  // last record, then the neighbour's number.
  std::string zero(16, '\0');
  da.SetCursor(zero);
  EXPECT_EQ(da.GetRecordNo(), 1);
  std::string gone(16, '\0');
  std::int64_t beyond = 9, neighbour = 2;
  std::memcpy(gone.data(), &beyond, 8);
  std::memcpy(gone.data() + 8, &neighbour, 8);
  TQXDataArrayCursor cursor(&da);
  // Record 9 does not exist among 3, so the cursor falls back to the neighbour, record 2, and
  // reports success.
  EXPECT_TRUE(cursor.ReadCursor(reinterpret_cast<const std::uint8_t*>(gone.data())));
  EXPECT_EQ(da.GetRecordNo(), 2);
  // ReadBookmark gets the same bytes but does not use the neighbour: it returns false and stops on
  // the last record, 3.
  EXPECT_FALSE(cursor.ReadBookmark(reinterpret_cast<const std::uint8_t*>(gone.data())));
  EXPECT_EQ(da.GetRecordNo(), 3);
}

TEST_F(EditingTest, SavedCursorOfASingleRecord) {
  TQXDataArray da;
  Fill(da, 1);
  std::string c = da.GetCursor();
  std::int64_t a, b;
  std::memcpy(&a, c.data(), 8);
  std::memcpy(&b, c.data() + 8, 8);
  EXPECT_EQ(a, 1);
  // With a single record there is no neighbour, so its own number fills both places.
  EXPECT_EQ(b, 1);
  da.SetActive(false);
  EXPECT_NE(RaisedText([&] { da.GetCursor(); }).find("Table must be active"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Two processes appending to one shared table

TEST_F(EditingTest, TwoProcessesAppendWithConsecutiveAutoInc) {
  // The table is created before the children start, and the parent opens its own cursor only after
  // both have ended.
  MakeTable("MP", kItems);
  constexpr int kPerProcess = 40;
  std::vector<std::unique_ptr<test::ChildProcess>> children;
  for (int p = 0; p < 2; ++p) {
    // `p` is captured by value because it changes while the children are being started. The result
    // tells the parent what went wrong: 1 for an exception, 2 for a wrong last record number, 3
    // for a timeout.
    children.push_back(std::make_unique<test::ChildProcess>([&, p](test::ChildProcess&) {
      try {
        TQXDataArray da;
        Open(da, "MP");
        for (int i = 0; i < kPerProcess; ++i) {
          da.Append();
          da.SetFieldString("", "p" + std::to_string(p), 1);
          da.SetFieldInteger("", 2, i);
          da.Post();
        }
        // Each process sees the records of the other once both are done
        // (within two minutes).
        for (int waited = 0; da.GetRecordCount() < 2 * kPerProcess; ++waited) {
          if (waited == 120000) return 3;
          usleep(1000);
        }
        da.Refresh();
        da.Last();
        return da.GetRecordNo() == 2 * kPerProcess ? 0 : 2;
      } catch (const std::exception&) {
        return 1;
      }
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Join(), 0);
  TQXDataArray da;
  Open(da, "MP");
  ASSERT_EQ(da.GetRecordCount(), 2 * kPerProcess);
  int seen[2] = {0, 0};
  for (std::int64_t n = 1; n <= 2 * kPerProcess; ++n) {
    da.GotoRecNo(n);
    // ID equals the position only if drawing the number and placing the record happen as one step
    // between the processes; otherwise numbers would repeat or land out of order.
    EXPECT_EQ(Int(da, 0), n);  // AutoInc values are consecutive and unique
    std::string who = Str(da, 1);
    // Must stop the test on failure, because the digit is used below as an index into `seen`.
    ASSERT_TRUE(who == "p0" || who == "p1") << who;
    int p = who[1] - '0';
    // Records of the two processes may interleave, but QTY counts from 0 within each, so the next
    // value for p is the number of its records seen so far.
    EXPECT_EQ(Int(da, 2), seen[p]++);  // each process's records in its order
  }
  EXPECT_EQ(seen[0], kPerProcess);
  EXPECT_EQ(seen[1], kPerProcess);
}

}  // namespace
}  // namespace qx::test
