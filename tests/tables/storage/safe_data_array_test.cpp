// Transactions over the QD and QE files: nesting, the flag other
// processes see, conflicts, automatic transactions and commits killed
// part-way.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/retry.h"
#include "foundation/transaction_file.h"
#include "platform/application.h"
#include "platform/files.h"
#include "tables/storage/safe_data_array.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

class SafeTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    savedTries = TransactionCheckTries;
    savedDelay = TransactionCheckDelay;
    savedNetTries = NetworkAccessTries;
    savedNetDelay = NetworkAccessDelay;
    TransactionCheckTries = 3;
    TransactionCheckDelay = 10;
    NetworkAccessTries = 3;
    NetworkAccessDelay = 10;
    MakeTable("S", {{"NAME", qftLongString, 12, true}, {"MEMO", qftLongMemo, 32}});
  }
  void TearDown() override {
    TransactionCheckTries = savedTries;
    TransactionCheckDelay = savedDelay;
    NetworkAccessTries = savedNetTries;
    NetworkAccessDelay = savedNetDelay;
    DataArrayTest::TearDown();
  }
  void Add(TQXSafeDataArray& da, const std::string& name, const std::string& memo = "") {
    da.Append();
    da.SetFieldString("", name, 0);
    if (!memo.empty()) da.SetFieldMemo("", memo, 1);
    da.Post();
  }
  std::uint8_t FlagOnDisk() { return ReadAll(Base("S.QD"))[5]; }
  std::uint16_t savedTries = 0, savedDelay = 0, savedNetTries = 0, savedNetDelay = 0;
};

TEST_F(SafeTest, NestedTransactionsEndWithTheOutermost) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "memo");
  EXPECT_TRUE(da.StartTransaction(false));
  EXPECT_TRUE(da.StartTransaction(false));
  EXPECT_EQ(FlagOnDisk(), 1);  // the flag is written past the journal
  da.Edit();
  da.SetFieldString("", "b", 0);
  da.Post();
  da.CommitTransaction();
  EXPECT_TRUE(da.InTransaction());
  EXPECT_TRUE(da.QEFile().InTransaction());
  da.CommitTransaction();
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(da.GetTransactionDepth(), 0);
  EXPECT_EQ(FlagOnDisk(), 0);
  da.CloseTable(true);
  Open(da, "S");
  EXPECT_EQ(Str(da, 0), "b");
}

TEST_F(SafeTest, RollbackReturnsToTheRecordAndDropsChanges) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "first");
  Add(da, "b");
  da.GotoRecordNo(1);
  ASSERT_TRUE(da.StartTransaction(false));
  da.Edit();
  da.SetFieldMemo("", "changed", 1);
  da.Post();
  Add(da, "c");
  da.RollbackTransaction();
  EXPECT_EQ(da.GetRawRecordNo(), 1);
  std::string memo;
  da.GetFieldMemo("", memo, 1);
  EXPECT_EQ(memo, "first");
  EXPECT_EQ(da.GetRecordCount(), 2);
}

// On a table opened exclusively moves read ahead; records walked inside a
// transaction are not what a walk after its rollback (or commit) shows.
TEST_F(SafeTest, AWalkAfterTheTransactionShowsTheFileAsItEnded) {
  Exposed<TQXSafeDataArray> da;
  da.SetExclusive(true);
  Open(da, "S");
  for (int i = 1; i <= 300; ++i) Add(da, "r" + std::to_string(i));
  auto walk = [&] {
    std::vector<std::string> names;
    for (da.First(); !da.GetEof(); da.Next()) names.push_back(Str(da, 0));
    return names;
  };
  const std::vector<std::string> before = walk();
  for (bool commit : {false, true}) {
    ASSERT_TRUE(da.StartTransaction(false));
    da.GotoRecordNo(150);
    da.Edit();
    da.SetFieldString("", "tx", 0);
    da.Post();
    Add(da, "added");
    std::vector<std::string> inside = walk();
    ASSERT_EQ(inside.size(), 301u);
    EXPECT_EQ(inside[149], "tx");
    // A walk that stops short of the edited record has read past it.
    da.First();
    for (int i = 1; i < 140; ++i) da.Next();
    if (commit)
      da.CommitTransaction();
    else
      da.RollbackTransaction();
    da.GotoRecordNo(140);
    da.MoveBy(10);
    EXPECT_EQ(Str(da, 0), commit ? "tx" : "r150");
    EXPECT_EQ(walk(), commit ? inside : before);
  }
}

// Rolling back never posts what is pending: an insert or edit begun inside
// the transaction goes with it, and the files keep what they held before.
TEST_F(SafeTest, ARollbackDropsAnEditBegunInsideIt) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "first");
  const auto qd = ReadAll(Base("S.QD")), qe = ReadAll(Base("S.QE"));
  for (bool inserting : {true, false}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    ASSERT_TRUE(da.StartTransaction(false));
    da.First();
    if (inserting)
      da.Append();
    else
      da.Edit();
    da.SetFieldString("", "pending", 0);
    da.SetFieldMemo("", "pending memo", 1);
    da.RollbackTransaction();
    EXPECT_EQ(da.GetState(), qdsBrowse);
    EXPECT_EQ(Str(da, 0), "a");
    EXPECT_EQ(ReadAll(Base("S.QD")), qd);
    EXPECT_EQ(ReadAll(Base("S.QE")), qe);
  }
}

// Another user's record lock refuses the commit's lock of the files before
// anything is decided: neither file changes, the transaction goes on, and
// the commit goes through once the lock is gone. (Small journal blocks keep
// the locked record out of the blocks the transaction reads.)
TEST_F(SafeTest, ACommitRefusedByAnotherUsersLockChangesNothing) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  da.SetCollisionQuery(false);
  da.QDFile().SetJournalBlockSize(512);
  da.QEFile().SetJournalBlockSize(512);
  Add(da, "a", "first");
  Add(da, "b", "second");
  for (int i = 3; i <= 80; ++i) Add(da, "n" + std::to_string(i));
  ChildProcess child([&](ChildProcess& c) {
    Exposed<TQXSafeDataArray> other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.OpenTable();
    other.GotoRecordNo(40);
    if (!other.LockRecord()) return 1;
    c.Send();
    c.Receive();
    return other.UnlockRecord() ? 0 : 2;
  });
  ASSERT_EQ(child.Receive(), '.');
  // This user's own lock of the record it edits changes nothing about that,
  // and a refused commit keeps no part of its lock.
  da.GotoRecordNo(2);
  ASSERT_TRUE(da.LockRecord());
  const auto own = platform::HeldRanges(da.QDFile().Handle());
  ASSERT_TRUE(da.StartTransaction(false));
  da.GotoRecordNo(2);
  da.Edit();
  da.SetFieldMemo("", "a longer memo than the one it replaces", 1);
  da.Post();
  Add(da, "c", "third");
  const auto qd = ReadAll(Base("S.QD")), qe = ReadAll(Base("S.QE"));
  EXPECT_NE(RaisedText([&] { da.CommitTransaction(); }).find("Network access"), std::string::npos);
  EXPECT_TRUE(da.InTransaction());
  EXPECT_EQ(da.GetTransactionDepth(), 1);
  EXPECT_EQ(ReadAll(Base("S.QD")), qd);
  EXPECT_EQ(ReadAll(Base("S.QE")), qe);
  // The writer lock stays as long as the transaction runs (table_files.h);
  // of the data's bytes the user holds what it held before.
  auto held = platform::HeldRanges(da.QDFile().Handle());
  std::erase_if(held, [](const auto& r) { return r.first >= kQDWriterLockOffset; });
  EXPECT_EQ(held, own);
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(RaisedText([&] { da.CommitTransaction(); }), "");
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(platform::HeldRanges(da.QDFile().Handle()), own);
  EXPECT_EQ(FlagOnDisk(), 0);
  da.CloseTable(true);
  Open(da, "S");
  ASSERT_EQ(da.GetRecordCount(), 81);
  std::string memo;
  da.GotoRecordNo(2);
  da.GetFieldMemo("", memo, 1);
  EXPECT_EQ(memo, "a longer memo than the one it replaces");
  da.GotoRecordNo(81);
  da.GetFieldMemo("", memo, 1);
  EXPECT_EQ(memo, "third");
}

// The user's own record lock, taken before the transaction, never refuses
// the user's own commit; the commit leaves that lock as it was and releases
// only what it locked itself.
TEST_F(SafeTest, TheUsersOwnRecordLockDoesNotRefuseTheirCommit) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  da.SetCollisionQuery(false);
  for (int i = 1; i <= 5; ++i) Add(da, "n" + std::to_string(i));
  da.GotoRecordNo(3);
  ASSERT_TRUE(da.LockRecord());
  const auto own = platform::HeldRanges(da.QDFile().Handle());
  ASSERT_EQ(own.size(), 1u);
  ASSERT_TRUE(da.StartTransaction(false));
  da.Edit();
  da.SetFieldString("", "edited", 0);
  da.SetFieldMemo("", "memo", 1);
  da.Post();
  Add(da, "added");
  EXPECT_EQ(RaisedText([&] { da.CommitTransaction(); }), "");
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(platform::HeldRanges(da.QDFile().Handle()), own);
  da.GotoRecordNo(3);
  EXPECT_TRUE(da.UnlockRecord());
  EXPECT_TRUE(platform::HeldRanges(da.QDFile().Handle()).empty());
  da.CloseTable(true);
  Open(da, "S");
  ASSERT_EQ(da.GetRecordCount(), 6);
  da.GotoRecordNo(3);
  EXPECT_EQ(Str(da, 0), "edited");
  da.GotoRecordNo(6);
  EXPECT_EQ(Str(da, 0), "added");
}

// The user's own table lock covers the header and record locks the user's
// own posts, record locks and transactions take: none of them is refused to
// its holder, and none gives back part of the table lock. Another user is
// still refused all of them.
TEST_F(SafeTest, TheUsersOwnTableLockCoversTheirPostsAndTransactions) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  da.SetCollisionQuery(false);
  for (int i = 1; i <= 4; ++i) Add(da, "n" + std::to_string(i));
  // Another user, on the table before the lock is taken and refused every
  // change while it is held.
  ChildProcess child([&](ChildProcess& c) {
    Exposed<TQXSafeDataArray> other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.SetCollisionQuery(false);
    other.OpenTable();
    other.GotoRecordNo(4);
    c.Send();
    c.Receive();
    bool started = false;
    RaisedText([&] { started = other.StartTransaction(true); });
    if (started) return 1;
    bool locked = false;
    RaisedText([&] { locked = other.LockRecord(); });
    if (locked) return 2;
    const std::string posted = RaisedText([&] {
      other.Edit();
      other.SetFieldString("", "other", 0);
      other.Post();
    });
    if (posted.empty()) return 3;
    return 0;
  });
  ASSERT_EQ(child.Receive(), '.');
  da.LockTable();
  ASSERT_TRUE(da.IsTableLocked());
  const auto own = platform::HeldRanges(da.QDFile().Handle());
  ASSERT_EQ(own.size(), 1u);
  da.GotoRecordNo(2);
  EXPECT_EQ(RaisedText([&] {
              da.Edit();
              da.SetFieldString("", "edited", 0);
              da.Post();
            }),
            "");
  EXPECT_EQ(RaisedText([&] { Add(da, "appended"); }), "");
  da.GotoRecordNo(3);
  EXPECT_TRUE(da.LockRecord());
  EXPECT_TRUE(da.UnlockRecord());
  EXPECT_EQ(RaisedText([&] {
              ASSERT_TRUE(da.StartTransaction(false));
              da.GotoRecordNo(1);
              da.Edit();
              da.SetFieldString("", "in tx", 0);
              da.Post();
              Add(da, "added", "memo");
              da.CommitTransaction();
            }),
            "");
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(platform::HeldRanges(da.QDFile().Handle()), own);
  EXPECT_FALSE(da.IsHeaderLocked());
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  da.UnlockTable();
  EXPECT_TRUE(platform::HeldRanges(da.QDFile().Handle()).empty());
  da.CloseTable(true);
  Open(da, "S");
  ASSERT_EQ(da.GetRecordCount(), 6);
  da.GotoRecordNo(1);
  EXPECT_EQ(Str(da, 0), "in tx");
  da.GotoRecordNo(2);
  EXPECT_EQ(Str(da, 0), "edited");
  da.GotoRecordNo(4);
  EXPECT_EQ(Str(da, 0), "n4");
  da.GotoRecordNo(6);
  EXPECT_EQ(Str(da, 0), "added");
}

// A table lock taken while the user holds a record lock and the header
// lock is not refused to its own holder: it takes the bytes around those
// locks and keeps them while it stands, though their owners let go; at its
// end a lock still held goes back to its owner. Another user finds every
// byte locked while the table lock stands.
TEST_F(SafeTest, TheUsersOwnRecordAndHeaderLocksDoNotRefuseTheirTableLock) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  da.SetCollisionQuery(false);
  for (int i = 1; i <= 4; ++i) Add(da, "n" + std::to_string(i));
  // Another user answers each question with one letter per record it could
  // lock (records 1 to 4, '-' for one it could not), then 'H' or 'h' for
  // the header.
  ChildProcess child([&](ChildProcess& c) {
    TQXSafeDataArray other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.SetCollisionQuery(false);
    other.OpenTable();
    c.Send();
    while (c.Receive() == '?') {
      for (int r = 1; r <= 4; ++r) {
        // A locked record cannot even be read by another user.
        bool locked = false;
        RaisedText([&] {
          other.GotoRecordNo(r);
          locked = other.LockRecord();
        });
        if (locked) other.UnlockRecord();
        c.Send(locked ? static_cast<char>('0' + r) : '-');
      }
      bool header = false;
      RaisedText([&] { header = other.LockHeader(true); });
      if (header) other.UnlockHeader();
      c.Send(header ? 'H' : 'h');
    }
    return 0;
  });
  ASSERT_EQ(child.Receive(), '.');
  auto ask = [&] {
    child.Send('?');
    std::string seen;
    for (int i = 0; i < 5; ++i) seen += child.Receive();
    return seen;
  };
  da.GotoRecordNo(2);
  ASSERT_TRUE(da.LockRecord());
  ASSERT_TRUE(da.LockHeader());
  EXPECT_EQ(ask(), "1-34h");
  EXPECT_EQ(RaisedText([&] { da.LockTable(); }), "");
  ASSERT_TRUE(da.IsTableLocked());
  EXPECT_EQ(ask(), "----h");
  // The owners let go; the table lock keeps their bytes.
  da.UnlockHeader();
  da.GotoRecordNo(2);
  EXPECT_TRUE(da.UnlockRecord());
  EXPECT_EQ(ask(), "----h");
  // Posts and transactions under it.
  da.GotoRecordNo(3);
  EXPECT_EQ(RaisedText([&] {
              da.Edit();
              da.SetFieldString("", "edited", 0);
              da.Post();
              ASSERT_TRUE(da.StartTransaction(false));
              da.GotoRecordNo(1);
              da.Edit();
              da.SetFieldString("", "in tx", 0);
              da.Post();
              da.CommitTransaction();
            }),
            "");
  EXPECT_EQ(ask(), "----h");
  // A record lock taken before the table lock and still held when it ends
  // stays with its owner.
  da.UnlockTable();
  EXPECT_TRUE(platform::HeldRanges(da.QDFile().Handle()).empty());
  EXPECT_EQ(ask(), "1234H");
  da.GotoRecordNo(4);
  ASSERT_TRUE(da.LockRecord());
  da.LockTable();
  ASSERT_TRUE(da.IsTableLocked());
  EXPECT_EQ(ask(), "----h");
  da.UnlockTable();
  EXPECT_EQ(ask(), "123-H");
  EXPECT_TRUE(da.UnlockRecord());
  EXPECT_TRUE(platform::HeldRanges(da.QDFile().Handle()).empty());
  EXPECT_EQ(ask(), "1234H");
  child.Send('!');
  EXPECT_EQ(child.Join(), 0);
  da.CloseTable(true);
  Open(da, "S");
  da.GotoRecordNo(1);
  EXPECT_EQ(Str(da, 0), "in tx");
  da.GotoRecordNo(3);
  EXPECT_EQ(Str(da, 0), "edited");
}

TEST_F(SafeTest, StructuralOperationsAreRefusedInsideATransaction) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a");
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"PackTable", [&] { da.PackTable(); }},
      {"AddField", [&] { da.AddField("X", qftByte, 0, false, false, 0); }},
      {"DropField", [&] { da.DropField("NAME"); }},
      {"EmptyTable", [&] { da.EmptyTable(); }},
  };
  for (const Case& c : cases) {
    if (!da.GetActive()) Open(da, "S");
    ASSERT_TRUE(da.StartTransaction(false));
    std::string e = RaisedText(c.call);
    EXPECT_NE(e.find("Transaction must not be started"), std::string::npos) << c.name;
    EXPECT_NE(e.find(c.name), std::string::npos) << e;
    EXPECT_FALSE(da.GetActive()) << c.name;  // closing error: rolled back and closed
  }
  EXPECT_EQ(FlagOnDisk(), 0);
}

TEST_F(SafeTest, AutoTransactionRollsBackAFailedPost) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  da.SetAutoTransaction(true);
  Add(da, "a", "memo");
  const auto qd = ReadAll(Base("S.QD")), qe = ReadAll(Base("S.QE"));
  da.Append();
  da.SetFieldMemo("", "lost", 1);  // NAME is required
  EXPECT_NE(RaisedText([&] { da.Post(); }).find("Value required"), std::string::npos);
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(ReadAll(Base("S.QD")), qd);
  EXPECT_EQ(ReadAll(Base("S.QE")), qe);
  da.Cancel();
  da.First();
  da.Delete();
  EXPECT_EQ(da.GetRecordCount(), 0);
}

TEST_F(SafeTest, AnotherProcessSeesTheFlagAndWaits) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a");
  ASSERT_TRUE(da.StartTransaction(false));
  ChildProcess child([&](ChildProcess& c) {
    platform::ScriptedMessageBoxes boxes;
    platform::Application::Instance().SetMessageBoxHandler(&boxes);
    Exposed<TQXSafeDataArray> other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.OpenTable();
    int rc = other.ReadHeaderFlag(0) == 1 ? 0 : 10;
    // A start that still finds the other transaction running answers false.
    if (other.StartTransaction(true) || other.GetTransactionDepth() != 0) rc += 20;
    // An automatic post neither writes nor passes for done.
    other.SetAutoTransaction(true);
    other.Append();
    other.SetFieldString("", "x", 0);
    std::string e;
    try {
      other.Post();
    } catch (const std::exception& ex) {
      e = ex.what();
    }
    if (e.find("Transaction started") == std::string::npos) rc += 40;
    if (other.GetState() != qdsInsert) rc += 80;
    c.Send();
    c.Receive();
    other.Cancel();
    if (other.ReadHeaderFlag(0) != 0) rc += 1;
    return rc;
  });
  ASSERT_EQ(child.Receive(), '.');
  da.CommitTransaction();
  child.Send();
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(SafeTest, AVanishedRecordIsATransactionsConflict) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a");
  Add(da, "b");
  da.GotoRecordNo(1);
  ChildProcess child([&](ChildProcess&) {
    Exposed<TQXSafeDataArray> other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.OpenTable();
    other.GotoRecordNo(1);
    other.Delete();
    return 0;
  });
  ASSERT_EQ(child.Join(), 0);
  EXPECT_FALSE(da.StartTransaction(true));
  EXPECT_EQ(da.GetTransactionDepth(), 0);
  da.GotoPhysicalRecNo(1);
  EXPECT_NE(RaisedText([&] { da.StartTransaction(false); }).find("Transactions conflict"), std::string::npos);
  EXPECT_FALSE(da.InTransaction());
  EXPECT_TRUE(da.GetActive());
}

// A rollback whose way back to the record it started from is refused
// (another user holds that record, and reading it waits in vain) still
// leaves the record the transaction appended, whether the user stands on it
// or began another append from it: the rollback reports the refusal and the
// user stands on the start record, which the file holds, never past the
// file's end. Once the lock is gone that record reads and takes an edit.
TEST_F(SafeTest, ARollbackRefusedItsWayBackStillLeavesTheAppendedRecord) {
  for (const bool appending : {false, true}) {
    SCOPED_TRACE(appending ? "an append begun" : "on the appended record");
    const std::string table = appending ? "R2" : "R1";
    MakeTable(table, {{"NAME", qftLongString, 12, true}, {"MEMO", qftLongMemo, 32}});
    Exposed<TQXSafeDataArray> da;
    Open(da, table);
    da.SetCollisionQuery(false);
    Add(da, "a", "memo");
    Add(da, "b");
    da.GotoRecordNo(1);
    ASSERT_TRUE(da.StartTransaction(false));
    Add(da, "c", "gone");
    ASSERT_EQ(da.GetRecordNo(), 3);
    if (appending) {
      da.Append();
      da.SetFieldString("", "d", 0);
    }
    // Another user's lock on record 1, taken through a handle of its own.
    const platform::TFileHandle other =
        platform::OpenFileHandle(Base(table + ".QD"), platform::kAccessReadWrite, platform::kShareDenyNone);
    ASSERT_NE(other, platform::kInvalidFileHandle);
    const std::int64_t first = kQDHeaderBytes, size = da.GetRecordSize();
    ASSERT_TRUE(platform::LockFileHandle(other, first, size));
    EXPECT_NE(RaisedText([&] { da.RollbackTransaction(); }).find("Network access"), std::string::npos);
    EXPECT_FALSE(da.InTransaction());
    EXPECT_EQ(da.GetState(), qdsBrowse);
    EXPECT_EQ(da.GetRecordNo(), 1);
    EXPECT_TRUE(platform::UnlockFileHandle(other, first, size));
    platform::CloseFileHandle(other);
    EXPECT_EQ(da.GetRecordCount(), 2);
    EXPECT_EQ(RaisedText([&] {
                da.Edit();
                da.SetFieldString("", "edited", 0);
                da.Post();
              }),
              "");
    EXPECT_EQ(da.GetRecordNo(), 1);
    da.CloseTable(true);
    Open(da, table);
    ASSERT_EQ(da.GetRecordCount(), 2);
    EXPECT_EQ(Str(da, 0), "edited");
    std::string memo;
    da.GetFieldMemo("", memo, 1);
    EXPECT_EQ(memo, "memo");
    da.GotoRecordNo(2);
    EXPECT_EQ(Str(da, 0), "b");
  }
}

// A user standing on a record that another user cut off the file starts a
// transaction all the same, from the nearest record still there: the start
// neither fails nor reads past the end, loud or silent.
TEST_F(SafeTest, AStartFromARecordCutOffTheFileStartsFromTheNearestOne) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "memo");
  Add(da, "b");
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "loud");
    const std::int64_t count = da.GetRecordCount();
    const auto before = std::filesystem::file_size(Base("S.QD"));
    Add(da, "c", "gone");
    ASSERT_EQ(da.GetRecordNo(), count + 1);
    // The record vanishes whole under the array.
    std::filesystem::resize_file(Base("S.QD"), before);
    ASSERT_TRUE(da.StartTransaction(silent));
    EXPECT_EQ(da.GetTransactionDepth(), 1);
    EXPECT_EQ(da.GetRecordNo(), count);
    Add(da, "d");
    da.CommitTransaction();
    EXPECT_EQ(da.GetRecordCount(), count + 1);
    da.GotoRecordNo(count + 1);
    std::string name;
    da.GetFieldString("", name, 0);
    EXPECT_EQ(name, "d");
    EXPECT_EQ(FlagOnDisk(), 0);
  }
}

// A start that raises after the QD file began its transaction (here the QE
// journal cannot be made) leaves no transaction: later ones would only nest
// inside it and be lost with it.
TEST_F(SafeTest, AStartThatRaisesLeavesNoTransaction) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "memo");
  Add(da, "b");
  da.GotoRecordNo(2);
  platform::SetFileFaultHook([](const char* op, const std::string& name, std::int64_t) {
    const bool qeJournal = name.find("S.QE.QT") != std::string::npos;
    return std::string(op) == "create" && qeJournal ? platform::FileFault{0, 5} : platform::FileFault{};
  });
  const std::string error = RaisedText([&] { da.StartTransaction(false); });
  platform::SetFileFaultHook(nullptr);
  EXPECT_NE(error, "");
  EXPECT_FALSE(da.InTransaction());
  EXPECT_FALSE(da.QEFile().InTransaction());
  EXPECT_EQ(da.GetTransactionDepth(), 0);
  EXPECT_FALSE(std::filesystem::exists(Base("S.QD.QT")));
  EXPECT_FALSE(std::filesystem::exists(Base("S.QE.QT")));
  EXPECT_EQ(FlagOnDisk(), 0);
  // The next transaction is a real one: its commit reaches the file.
  da.GotoRecordNo(1);
  ASSERT_TRUE(da.StartTransaction(false));
  EXPECT_EQ(da.GetTransactionDepth(), 1);
  Add(da, "c");
  da.CommitTransaction();
  da.CloseTable(true);
  Open(da, "S");
  EXPECT_EQ(da.GetRecordCount(), 3);
}

// A rollback whose clearing of the flag fails closes the table once and
// leaves no transaction and no journal; the next open clears the flag.
TEST_F(SafeTest, ARollbackThatCannotClearTheFlagEndsOnce) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "memo");
  ASSERT_TRUE(da.StartTransaction(false));
  Add(da, "b", "lost");
  platform::SetFileFaultHook([](const char* op, const std::string& name, std::int64_t) {
    const bool qd = name.size() >= 4 && name.compare(name.size() - 4, 4, "S.QD") == 0;
    return std::string(op) == "write" && qd ? platform::FileFault{0, 28} : platform::FileFault{};
  });
  EXPECT_NE(RaisedText([&] { da.RollbackTransaction(); }), "");
  platform::SetFileFaultHook(nullptr);
  EXPECT_FALSE(da.GetActive());
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(da.GetTransactionDepth(), 0);
  EXPECT_FALSE(std::filesystem::exists(Base("S.QD.QT")));
  EXPECT_FALSE(std::filesystem::exists(Base("S.QE.QT")));
  Open(da, "S");
  EXPECT_EQ(da.GetRecordCount(), 1);
  EXPECT_EQ(FlagOnDisk(), 0);
}

// A rollback that fails once the files have left the transaction (here the
// journal cannot be removed) still ends an append begun inside it, and the
// record the append would return to, appended in the transaction too, is
// gone: neither ending the append nor cancelling a later one may raise for
// it. (A soak worker's recovery after a lock conflict stopped on "Record
// #... not exists" this way.)
TEST_F(SafeTest, AnAppendWhoseRecordToReturnToWasRolledBackEndsCleanly) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a", "memo");
  ASSERT_TRUE(da.StartTransaction(false));
  Add(da, "b", "rolled back");
  da.Append();
  da.SetFieldString("", "pending", 0);
  platform::SetFileFaultHook([](const char* op, const std::string& name, std::int64_t) {
    const bool journal = name.size() >= 7 && name.compare(name.size() - 7, 7, "S.QD.QT") == 0;
    return std::string(op) == "delete" && journal ? platform::FileFault{0, 5} : platform::FileFault{};
  });
  EXPECT_NE(RaisedText([&] { da.RollbackTransaction(); }), "");
  platform::SetFileFaultHook(nullptr);
  ASSERT_TRUE(da.GetActive());
  EXPECT_FALSE(da.InTransaction());
  EXPECT_EQ(RaisedText([&] { da.Cancel(); }), "");
  EXPECT_EQ(da.GetState(), qdsBrowse);
  EXPECT_EQ(RaisedText([&] {
              da.Append();
              da.Cancel();
            }),
            "");
  EXPECT_EQ(da.GetRecordNo(), 1);
  EXPECT_EQ(Str(da, 0), "a");
  EXPECT_EQ(da.GetRecordCount(), 1);
}

// Destroying an array with an open transaction closes it while the whole
// object stands: the transaction is rolled back and the flag cleared.
TEST_F(SafeTest, DestroyingAnOpenArrayRollsBackItsTransaction) {
  {
    auto da = std::make_unique<TQXSafeDataArray>();
    Open(*da, "S");
    Add(*da, "a");
    ASSERT_TRUE(da->StartTransaction(false));
    Add(*da, "b", "memo");
    EXPECT_EQ(FlagOnDisk(), 1);
  }
  EXPECT_EQ(FlagOnDisk(), 0);
  EXPECT_FALSE(std::filesystem::exists(Base("S.QD.QT")));
  TQXSafeDataArray da;
  Open(da, "S");
  EXPECT_EQ(da.GetRecordCount(), 1);
}

// The user's own record lock is not another user's: Edit and Post of the
// locked record go through it, and it stays held until UnlockRecord.
TEST_F(SafeTest, LockRecordEditPostOnOneRecordCompletes) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  Add(da, "a");
  Add(da, "b");
  da.GotoRecordNo(1);
  ASSERT_TRUE(da.LockRecord());
  EXPECT_TRUE(da.LockRecord());
  da.Edit();
  da.SetFieldString("", "changed", 0);
  EXPECT_EQ(RaisedText([&] { da.Post(); }), "");
  EXPECT_EQ(da.GetRecordNo(), 1);
  EXPECT_TRUE(da.UnlockRecord());
  ChildProcess child([&](ChildProcess&) {
    Exposed<TQXSafeDataArray> other;
    other.SetLocation(dir);
    other.SetTableName("S");
    other.OpenTable();
    other.GotoRecordNo(1);
    return other.LockRecord() && other.UnlockRecord() ? 0 : 1;
  });
  EXPECT_EQ(child.Join(), 0);
  da.CloseTable(true);
  Open(da, "S");
  EXPECT_EQ(Str(da, 0), "changed");
}

// A process killed while it commits transactions over both files leaves
// every record's memo matching its name: both halves of a commit or
// neither reach the files.
TEST_F(SafeTest, KilledCommitsKeepBothFilesInStep) {
  auto memoOf = [](const std::string& name) { return std::string(20 + (name.size() * 7) % 60, name.back()); };
  {
    Exposed<TQXSafeDataArray> da;
    Open(da, "S");
    for (int i = 0; i < 5; ++i) Add(da, "n" + std::to_string(i), memoOf("n" + std::to_string(i)));
  }
  for (int delayUs : {1000, 5000, 15000, 40000, 90000}) {
    ChildProcess child([&](ChildProcess& c) {
      Exposed<TQXSafeDataArray> da;
      da.SetLocation(dir);
      da.SetTableName("S");
      da.OpenTable();
      da.SetAutoTransaction(true);
      c.Send();
      for (int n = 0;; ++n) {
        da.GotoRecordNo(1 + n % 5);
        std::string name = "v" + std::to_string(n) + static_cast<char>('a' + n % 26);
        da.Edit();
        da.SetFieldString("", name, 0);
        da.SetFieldMemo("", memoOf(name), 1);
        da.Post();
      }
      return 0;
    });
    ASSERT_EQ(child.Receive(), '.');
    usleep(static_cast<useconds_t>(delayUs));
    child.Kill();
    child.Join();
    Exposed<TQXSafeDataArray> da;
    Open(da, "S");
    EXPECT_EQ(da.GetRecordCount(), 5);
    da.First();
    while (!da.GetEof()) {
      std::string memo, name = Str(da, 0);
      da.GetFieldMemo("", memo, 1);
      EXPECT_EQ(memo, memoOf(name)) << delayUs;
      da.Next();
    }
    EXPECT_EQ(da.ReadHeaderFlag(0), 0);
    EXPECT_FALSE(std::filesystem::exists(Base("S.QD.QT")));
  }
}

}  // namespace
}  // namespace qx::test
