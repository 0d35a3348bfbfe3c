// What a transaction's commit shows to others and leaves behind: another
// process sees the old records (and the transaction flag) until the commit
// and the new ones after it, and a commit that fails at any file operation
// leaves the table holding either all of what was committed before and none
// of the failed transaction, or all of it once its decision was made.
#include <filesystem>

#include "foundation/retry.h"
#include "foundation/transaction_file.h"
#include "platform/files.h"
#include "tables/storage/safe_data_array.h"
#include "tests/child_process.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

class SafeCommitTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    savedTries = TransactionCheckTries;
    savedDelay = TransactionCheckDelay;
    TransactionCheckTries = 3;
    TransactionCheckDelay = 10;
    MakeTable("S", {{"NAME", qftLongString, 12, true}, {"MEMO", qftLongMemo, 32}});
    Exposed<TQXSafeDataArray> da;
    Open(da, "S");
    for (const char* name : {"alpha", "beta", "gamma"}) Add(da, name, MemoOf(name));
  }
  void TearDown() override {
    platform::SetFileFaultHook(nullptr);
    TransactionCheckTries = savedTries;
    TransactionCheckDelay = savedDelay;
    DataArrayTest::TearDown();
  }
  static std::string MemoOf(const std::string& name) { return std::string(40 + name.size() * 9, name[0]) + name; }
  static void Add(TQXSafeDataArray& da, const std::string& name, const std::string& memo) {
    da.Append();
    da.SetFieldString("", name, 0);
    da.SetFieldMemo("", memo, 1);
    da.Post();
  }
  // The transaction under test: an appended record, a name and memo
  // changed (the old memo's blocks are given back), a record deleted.
  static void Change(TQXSafeDataArray& da) {
    Add(da, "delta", MemoOf("delta"));
    da.GotoRecordNo(1);
    da.Edit();
    da.SetFieldString("", "alef", 0);
    da.SetFieldMemo("", MemoOf("alef") + std::string(300, '+'), 1);
    da.Post();
    da.GotoRecordNo(2);
    da.Delete();
  }
  // Every record, deleted ones too, with its memo checked against its name.
  std::string Snapshot(Exposed<TQXSafeDataArray>& da) {
    std::string s = "flag " + std::to_string(da.ReadHeaderFlag(0)) + ":";
    da.SetDeletedRecords(true);
    for (std::int64_t r = 1; r <= FileRecordCount(da); ++r) {
      da.GotoRecordNo(r);
      std::string memo, name = Str(da, 0);
      const std::string error = RaisedText([&] { da.GetFieldMemo("", memo, 1); });
      if (!error.empty()) memo = error;
      s += " " + name + (da.GetDeleted() ? "(deleted)" : "");
      const std::string expected = MemoOf(name) + (name == "alef" ? std::string(300, '+') : "");
      if (memo != expected) s += "[memo " + memo.substr(0, 20) + "]";
    }
    return s;
  }
  std::string SnapshotOfTheFiles() {
    Exposed<TQXSafeDataArray> da;
    Open(da, "S");
    return Snapshot(da);
  }
  const std::string kOld = "flag 0: alpha beta gamma";
  const std::string kNew = "flag 0: alef beta(deleted) gamma delta";
  std::uint16_t savedTries = 0, savedDelay = 0;
};

TEST_F(SafeCommitTest, AnotherProcessSeesTheOldRecordsUntilTheCommitAndTheNewAfter) {
  Exposed<TQXSafeDataArray> da;
  Open(da, "S");
  ASSERT_TRUE(da.StartTransaction(false));
  Change(da);
  const std::string report = Base("seen.txt");
  ChildProcess child([&](ChildProcess& self) {
    std::string seen;
    for (int phase = 0; phase < 2; ++phase) {
      {
        Exposed<TQXSafeDataArray> other;
        Open(other, "S");
        seen += Snapshot(other) + "\n";
      }
      self.Send();
      self.Receive();
    }
    std::ofstream(report) << seen;
    return 0;
  });
  ASSERT_EQ(child.Receive(), '.');
  da.CommitTransaction();
  child.Send();
  ASSERT_EQ(child.Receive(), '.');
  child.Send();
  ASSERT_EQ(child.Join(), 0);
  const auto bytes = ReadAll(report);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "flag 1: alpha beta gamma\n" + kNew + "\n");
}

// The k-th file operation of the commit fails (a write stops short, a flush,
// cut, deletion or folder flush reports an error), for every k until the
// commit meets no failure. The object is then rolled back and closed, and
// the table reopened: it holds the old records when the commit reported
// the failure (the transaction could still go on), and the new ones when
// it reported success, also where a step past its decision failed (the
// next open finishes those), never a mix and never memos that do not match
// their records.
TEST_F(SafeCommitTest, ACommitFailingAtAnyOperationKeepsOneWholeState) {
  const fs::path saved = fs::path(dir) / "saved";
  fs::create_directory(saved);
  for (const char* ext : {".QS", ".QD", ".QE"}) fs::copy_file(Base("S") + ext, saved / (std::string("S") + ext));
  int passed = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 200 && !passed; ++k) {
    SCOPED_TRACE("the commit's operation " + std::to_string(k) + " fails");
    for (const char* ext : {".QS", ".QD", ".QE"})
      fs::copy_file(saved / (std::string("S") + ext), Base("S") + ext, fs::copy_options::overwrite_existing);
    bool goesOn = false, hit = false;
    std::string error, failed;
    {
      Exposed<TQXSafeDataArray> da;
      Open(da, "S");
      ASSERT_TRUE(da.StartTransaction(false));
      Change(da);
      int ops = 0;
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        if (name.rfind(dir, 0) == 0 && ++ops == k) {
          failed = std::string(op) + " " + name.substr(dir.size());
          hit = true;
          return platform::FileFault{0, 5};
        }
        return platform::FileFault{};
      });
      error = RaisedText([&] { da.CommitTransaction(); });
      platform::SetFileFaultHook(nullptr);
      if (error.empty()) {
        if (!hit) passed = k;
      } else {
        goesOn = da.InTransaction();
        if (goesOn) {
          EXPECT_EQ(Snapshot(da), "flag 1: alef beta(deleted) gamma delta") << "the transaction goes on";
        }
        RaisedText([&] { da.RollbackTransaction(); });
      }
      RaisedText([&] { da.CloseTable(false); });
    }
    const std::string now = SnapshotOfTheFiles();
    SCOPED_TRACE(failed + " failed: " + error);
    if (error.empty()) {
      EXPECT_EQ(now, kNew);
    } else {
      EXPECT_EQ(now, kOld) << "a commit reported as failed: " << error;
    }
    EXPECT_FALSE(fs::exists(Base("S.QD.QT")) || fs::exists(Base("S.QE.QT")));
    sawOld += now == kOld;
    sawNew += now == kNew;
    if (HasFailure()) break;
  }
  EXPECT_GT(passed, 10) << "the commit runs through many operations";
  EXPECT_GT(sawOld, 2);
  EXPECT_GT(sawNew, 2);
}

}  // namespace
}  // namespace qx::test
