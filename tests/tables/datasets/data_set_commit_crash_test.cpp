// A transaction over a table with two tags (one descending), killed with
// SIGKILL right before its k-th write, flush, cut, creation, rename or
// deletion, for every k until one run finishes. After each death another
// process opens the table (which finishes or discards what the dead one
// left and repairs the tags) and finds the records exactly as they were or
// exactly as the transaction left them, and every tag listing exactly those
// records, each with its key and mark, in key order.
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "child_process.h"
#include "data_set_test_support.h"
#include "platform/files.h"
#include "tables/storage/storage_messages.h"

namespace qx {
namespace {

using test::ChildProcess;
namespace fs = std::filesystem;

// Every record, marked ones too, in record number order: mark, NUM, NAME.
using TRecords = std::vector<std::tuple<bool, std::int64_t, std::string>>;

std::string Name(std::int64_t n) {
  std::string digits = std::to_string(n);
  return "N" + std::string(5 - digits.size(), '0') + digits;
}

void OpenT(TQXDataSet& ds, const std::string& dir, bool exclusive = false) {
  ds.SetLocation(dir);
  ds.SetTableName("T");
  ds.SetExclusive(exclusive);
  ds.OpenTable();
}

// The change inside the transaction: keys of a quarter of the records
// moved (across the others, so both tags reorder), records added and marked.
void Change(TQXDataSet& ds) {
  for (int r = 1; r <= 40; r += 4) {
    ds.GotoRecordNo(r);
    ds.Edit();
    ds.SetFieldInteger("NUM", -1, 1000 - r);
    ds.SetFieldString("NAME", Name(1000 - r), -1);
    ds.Post();
  }
  for (int i = 1; i <= 3; ++i) {
    ds.Append();
    ds.SetFieldInteger("NUM", -1, 5 + i * 100);
    ds.SetFieldString("NAME", Name(5 + i * 100), -1);
    ds.Post();
  }
  for (int r : {4, 12, 30}) {
    ds.GotoRecordNo(r);
    ds.Delete();
  }
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TRecords ReadRecords(TQXDataSet& ds) {
  TRecords out;
  for (std::int64_t r = 1; r <= ds.GetFileRecordCount(true); ++r) {
    ds.GotoPhysicalRecNo(r);
    out.emplace_back(ds.GetRecordMark() & 1, test::DataSetTest::Int(ds, "NUM"), test::DataSetTest::Str(ds, "NAME"));
  }
  return out;
}

// The first way a tag differs from the records, or "".
std::string TagProblem(TQXDataSet& ds, const TRecords& records) {
  for (auto& tagPtr : ds.GetTags()) {
    TQXBuiltInIndex& tag = *tagPtr;
    if (!tag.IsOpen()) return tag.GetTagName() + " is not open";
    // The order the tag must have: by NUM ascending, by NAME descending
    // (both unique), marked records in their places.
    std::vector<std::int64_t> expected;
    for (std::int64_t r = 1; r <= static_cast<std::int64_t>(records.size()); ++r) expected.push_back(r);
    const bool byNum = tag.GetTagName() == "BY_NUM";
    std::sort(expected.begin(), expected.end(), [&](std::int64_t a, std::int64_t b) {
      const auto& x = records[static_cast<size_t>(a - 1)];
      const auto& y = records[static_cast<size_t>(b - 1)];
      return byNum ? std::get<1>(x) < std::get<1>(y) : std::get<2>(x) > std::get<2>(y);
    });
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int64_t r = 1; r <= static_cast<std::int64_t>(records.size()); ++r) {
      ds.GotoPhysicalRecNo(r);
      keys.emplace_back(static_cast<size_t>(tag.GetKeyLength()));
      tag.BuildPartialKey(keys.back().data(), tag.LastElement());
    }
    TQXInternalSoftIndex& ix = tag.GetIndex();
    ix.SetShowMarked(true);
    std::vector<std::int64_t> listed;
    if (ix.First()) {
      do {
        const std::int64_t r = ix.RecNo();
        if (r < 1 || r > static_cast<std::int64_t>(records.size()))
          return tag.GetTagName() + " names record " + std::to_string(r);
        if (std::memcmp(ix.CurrentKey(), keys[static_cast<size_t>(r - 1)].data(), keys[0].size()) != 0)
          return tag.GetTagName() + " holds a stale key of record " + std::to_string(r);
        if (((ix.Flag() & 1) != 0) != std::get<0>(records[static_cast<size_t>(r - 1)]))
          return tag.GetTagName() + " has the wrong mark of record " + std::to_string(r);
        listed.push_back(r);
      } while (ix.Next() != 0);
    }
    ix.SetShowMarked(false);
    if (listed != expected)
      return tag.GetTagName() + " lists " + std::to_string(listed.size()) + " items out of order or incomplete (" +
             std::to_string(records.size()) + " records)";
  }
  return "";
}

class CommitCrash : public test::DataSetTest {
 protected:
  std::string Orig() const { return Dir() + "/orig"; }
  std::string Work() const { return Dir() + "/work"; }

  void SetUp() override {
    fs::create_directory(Orig());
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (int i = 1; i <= 40; ++i) rows.emplace_back(i * 10, Name(i * 10));
    test::CreateTwoTagTable(Orig(), rows);
  }

  void Restore() {
    fs::remove_all(Work());
    fs::create_directory(Work());
    for (const auto& e : fs::directory_iterator(Orig())) fs::copy_file(e.path(), Work() / e.path().filename());
  }

  // The transaction (Change), run in a child killed
  // before its k-th file operation (0: never), or before the
  // afterDecision-th operation that follows the group journal's flush.
  int RunKilled(int k, bool exclusive = false, int afterDecision = 0) {
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      OpenT(ds, Work(), exclusive);
      ds.SetIndexName("BY_NUM");
      int ops = 0, sinceDecision = 0;
      bool decided = false;
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        if (decided && ++sinceDecision >= afterDecision) raise(SIGKILL);
        if (afterDecision > 0 && !decided) decided = std::string(op) == "flush" && name.ends_with(".QG");
        if (++ops == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      if (!ds.StartTransaction(false)) return 2;
      Change(ds);
      ds.CommitTransaction();
      platform::SetFileFaultHook(nullptr);
      ds.CloseTable(true);
      return 0;
    });
    return child.Join();
  }

  // Opens the table in a process of its own and reads it; the tags'
  // first problem goes into problem.
  TRecords ReadInFreshProcess(std::string& problem) {
    const std::string report = Dir() + "/report.txt";
    fs::remove(report);
    ChildProcess reader([&](ChildProcess&) {
      std::ofstream out(report);
      try {
        TQXDataSet ds;
        OpenT(ds, Work());
        ds.SetDeletedRecords(true);
        const TRecords records = ReadRecords(ds);
        out << TagProblem(ds, records) << "\n";
        for (const auto& [mark, num, name] : records) out << mark << " " << num << " " << name << "\n";
        ds.CloseTable(true);
      } catch (const std::exception& e) {
        out << "open failed: " << e.what() << "\n";
      }
      return 0;
    });
    EXPECT_EQ(reader.Join(), 0);
    std::ifstream in(report);
    std::getline(in, problem);
    TRecords records;
    bool mark = false;
    std::int64_t num = 0;
    std::string name;
    while (in >> mark >> num >> name) records.emplace_back(mark, num, name);
    return records;
  }
};

TEST_F(CommitCrash, TagsListExactlyTheRecordsAfterAKillAtAnyPoint) {
  Restore();
  std::string problem;
  const TRecords old = ReadInFreshProcess(problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(old.size(), 40u);
  ASSERT_EQ(RunKilled(0), 0);
  const TRecords fresh = ReadInFreshProcess(problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(fresh.size(), 43u);
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 5000 && !finished; ++k) {
    Restore();
    const int rc = RunKilled(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    const TRecords now = ReadInFreshProcess(problem);
    EXPECT_EQ(problem, "") << "killed before operation " << k;
    EXPECT_TRUE(now == old || now == fresh) << "killed before operation " << k << ": " << now.size() << " records";
    if (rc == 0) {
      EXPECT_TRUE(now == fresh);
    }
    sawOld += now == old;
    sawNew += now == fresh;
  }
  EXPECT_GT(finished, 10);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

// The commit of the records and both tags is one change: whatever point a
// kill stops it at, the open after it finds the QD file and both QI files
// together as they were or together as the commit left them, byte for byte
// for the QI files, without the index state flag up (no rebuild of the tags
// makes up for a torn commit), and no journal left. Shared, and exclusive
// (where the files grow in place).
TEST_F(CommitCrash, RecordsAndTagFilesAreWhollyOldOrWhollyNewAfterAKillAtAnyPoint) {
  const std::vector<std::string> tagFiles = {"TNUM.QI", "TNAME.QI"};
  auto tagBytes = [&] {
    std::vector<std::string> bytes;
    for (const std::string& f : tagFiles) bytes.push_back(FileBytes(Work() + "/" + f));
    return bytes;
  };
  auto leftJournals = [&] {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Work())) {
      const std::string ext = e.path().extension().string();
      if (ext == ".QT" || (ext == ".QG" && test::GroupJournalPending(e.path().string())))
        left.push_back(e.path().filename().string());
    }
    return left;
  };
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string problem;
    Restore();
    const TRecords old = ReadInFreshProcess(problem);
    ASSERT_EQ(problem, "");
    const std::vector<std::string> oldTags = tagBytes();
    ASSERT_EQ(RunKilled(0, exclusive), 0);
    const TRecords fresh = ReadInFreshProcess(problem);
    ASSERT_EQ(problem, "");
    const std::vector<std::string> freshTags = tagBytes();
    ASSERT_NE(freshTags, oldTags);
    int finished = 0, sawOld = 0, sawNew = 0;
    for (int k = 1; k < 5000 && !finished; ++k) {
      Restore();
      const int rc = RunKilled(k, exclusive);
      ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
      if (rc == 0) finished = k;
      EXPECT_EQ(test::IndexStateFlagOnDisk(Work() + "/T.QD"), 0) << "killed before operation " << k;
      const TRecords now = ReadInFreshProcess(problem);
      const std::vector<std::string> tags = tagBytes();
      EXPECT_EQ(problem, "") << "killed before operation " << k;
      EXPECT_TRUE((now == old && tags == oldTags) || (now == fresh && tags == freshTags))
          << "killed before operation " << k << ": " << now.size() << " records, tag files "
          << (tags == oldTags ? "old" : tags == freshTags ? "new" : "neither");
      EXPECT_EQ(leftJournals(), std::vector<std::string>{}) << "killed before operation " << k;
      sawOld += now == old;
      sawNew += now == fresh;
      if (HasFailure()) return;
    }
    EXPECT_GT(finished, 10);
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

// Journals of the files' own that a process of the earlier commit (one
// journal and one decision per file) left are still finished at the open:
// all decided, the new state; none decided, the old one. The change is the
// one above, killed right after its decisions were flushed, or before any.
TEST_F(CommitCrash, FilesOwnJournalsLeftByADeadProcessAreFinishedAtTheOpen) {
  std::string problem;
  Restore();
  const TRecords old = ReadInFreshProcess(problem);
  ASSERT_EQ(RunKilled(0), 0);
  const TRecords fresh = ReadInFreshProcess(problem);
  for (const bool decide : {false, true}) {
    SCOPED_TRACE(decide ? "decided" : "undecided");
    Restore();
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      OpenT(ds, Work());
      ds.SetIndexName("BY_NUM");
      if (!ds.StartTransaction(false)) return 2;
      Change(ds);
      if (decide) ds.PrepareTransaction(kDecideCommit);
      raise(SIGKILL);
      return 0;
    });
    ASSERT_EQ(child.Join(), -SIGKILL);
    ASSERT_TRUE(fs::exists(Work() + "/T.QD.QT") && fs::exists(Work() + "/TNUM.QI.QT"));
    const TRecords now = ReadInFreshProcess(problem);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(now == (decide ? fresh : old)) << now.size() << " records";
  }
}

// A commit killed once its group journal is on the disk is finished by the
// next open, and an open killed while it finishes it, at any point, leaves
// it for the one after: that one finds the new records and tag files.
TEST_F(CommitCrash, AnOpenKilledWhileItFinishesAGroupCommitLeavesItToTheNext) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string problem;
    Restore();
    ASSERT_EQ(RunKilled(0, exclusive), 0);
    const TRecords fresh = ReadInFreshProcess(problem);
    ASSERT_EQ(problem, "");
    const std::string freshNum = FileBytes(Work() + "/TNUM.QI"), freshName = FileBytes(Work() + "/TNAME.QI");
    int finished = 0;
    for (int j = 1; j < 2000 && !finished; ++j) {
      Restore();
      ASSERT_EQ(RunKilled(0, exclusive, 1), -SIGKILL);
      ASSERT_TRUE(test::GroupJournalPending(Work() + "/T.QD.QG"));
      ChildProcess recovery([&](ChildProcess&) {
        int ops = 0;
        platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
          if (++ops == j) raise(SIGKILL);
          return platform::FileFault{};
        });
        TQXDataSet ds;
        OpenT(ds, Work(), exclusive);
        platform::SetFileFaultHook(nullptr);
        ds.CloseTable(true);
        return 0;
      });
      const int rc = recovery.Join();
      ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "j=" << j << " rc=" << rc;
      if (rc == 0) finished = j;
      const TRecords now = ReadInFreshProcess(problem);
      EXPECT_EQ(problem, "") << "open killed before operation " << j;
      EXPECT_TRUE(now == fresh) << "open killed before operation " << j << ": " << now.size() << " records";
      EXPECT_EQ(FileBytes(Work() + "/TNUM.QI"), freshNum) << "open killed before operation " << j;
      EXPECT_EQ(FileBytes(Work() + "/TNAME.QI"), freshName) << "open killed before operation " << j;
      EXPECT_FALSE(test::GroupJournalPending(Work() + "/T.QD.QG")) << "open killed before operation " << j;
      if (HasFailure()) return;
    }
    EXPECT_GT(finished, 3);
  }
}

// The kill loop again, with two more users of the table at each kill point:
// one that had the table open before the commit began and, once the
// committing process is dead, posts an edit of a record the commit's
// write-back covers and commits a transaction of its own; and a reader that
// opens the table read-only. The reader sees the records wholly old or
// wholly new, or is told to open the table for writing once; the live user
// is never refused for good and loses nothing: a fresh open afterwards
// shows the old or the new records with both of its changes on top.
TEST_F(CommitCrash, ALiveUserAndAReadOnlyReaderAtEveryKillPointLoseNothingAndReadNothingTorn) {
  std::string problem;
  Restore();
  const TRecords old = ReadInFreshProcess(problem);
  ASSERT_EQ(RunKilled(0), 0);
  const TRecords fresh = ReadInFreshProcess(problem);
  auto withLiveChanges = [](TRecords records) {
    records[1] = {false, 5555, Name(5555)};
    records.emplace_back(false, 9999, Name(9999));
    return records;
  };
  const std::string readerReport = Dir() + "/reader.txt", liveReport = Dir() + "/live.txt";
  int finished = 0, refusedReads = 0;
  for (int k = 1; k < 5000 && !finished; ++k) {
    Restore();
    ChildProcess live([&](ChildProcess& self) {
      std::ofstream out(liveReport);
      try {
        TQXDataSet ds;
        OpenT(ds, Work());
        ds.SetIndexName("BY_NUM");
        self.Send();
        if (self.Receive(240000) == 0) return 3;
        ds.GotoRecordNo(2);
        ds.Edit();
        ds.SetFieldInteger("NUM", -1, 5555);
        ds.SetFieldString("NAME", Name(5555), -1);
        ds.Post();
        if (!ds.StartTransaction(false)) return 2;
        ds.Append();
        ds.SetFieldInteger("NUM", -1, 9999);
        ds.SetFieldString("NAME", Name(9999), -1);
        ds.Post();
        ds.CommitTransaction();
        ds.CloseTable(true);
      } catch (const std::exception& e) {
        out << e.what() << "\n";
        return 1;
      }
      return 0;
    });
    ASSERT_NE(live.Receive(), 0);
    const int rc = RunKilled(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    ChildProcess reader([&](ChildProcess&) {
      std::ofstream out(readerReport);
      try {
        // A read-only user waits for a writer to finish a dead one's change
        // before it is refused: briefly here, where no writer comes.
        TransactionCheckTries = 4;
        TransactionCheckDelay = 25;
        TQXDataSet ds;
        ds.SetReadOnly(true);
        OpenT(ds, Work());
        ds.SetDeletedRecords(true);
        const TRecords records = ReadRecords(ds);
        out << (records == old ? "old" : records == fresh ? "new" : "torn") << "\n";
        ds.CloseTable(false);
      } catch (const std::exception& e) {
        out << "refused " << e.what() << "\n";
      }
      return 0;
    });
    EXPECT_EQ(reader.Join(), 0);
    std::string seen;
    std::getline(std::ifstream(readerReport), seen);
    if (seen.starts_with("refused")) {
      ++refusedReads;
      EXPECT_NE(seen.find(kMsgOpenForWritingOnce), std::string::npos) << "killed before operation " << k << ": " << seen;
    } else {
      EXPECT_TRUE(seen == "old" || seen == "new") << "killed before operation " << k << ": " << seen;
    }
    live.Send();
    const int liveRc = live.Join();
    std::string liveError;
    std::getline(std::ifstream(liveReport), liveError);
    EXPECT_EQ(liveRc, 0) << "killed before operation " << k << ": " << liveError;
    const TRecords now = ReadInFreshProcess(problem);
    EXPECT_EQ(problem, "") << "killed before operation " << k;
    EXPECT_TRUE(now == withLiveChanges(old) || now == withLiveChanges(fresh))
        << "killed before operation " << k << ": " << now.size() << " records";
    if (HasFailure()) return;
  }
  EXPECT_GT(finished, 10);
  EXPECT_GT(refusedReads, 0);
}

// A user that has the table open and has read it before, while another
// user's commit dies part-way through writing its decided change back
// (killed before each operation after the decision in turn), then only
// reads; no post, no transaction start, no refresh. Its first read is a
// walk along a tag, a count of the unmarked records (which scans their
// marks), a count of all records (marked ones shown) or of the records the
// file holds; then it reads every record by its number (as many as the
// count said, for the last two). It reads the records
// wholly as the commit left them, in key order, with the tags listing
// them, never old and new mixed. A read-only user that opened the table
// before cannot finish the change: it is refused with the open's error
// while the change is left, and reads the new table once the commit
// finished it.
TEST_F(CommitCrash, ASharedReaderNeverReadsADeadCommitHalfWrittenBack) {
  std::string problem;
  Restore();
  ASSERT_EQ(RunKilled(0), 0);
  const TRecords fresh = ReadInFreshProcess(problem);
  std::vector<std::int64_t> freshKeys;
  std::int64_t freshVisible = 0;
  for (const auto& [mark, num, name] : fresh) {
    freshKeys.push_back(num);
    if (!mark) ++freshVisible;
  }
  std::sort(freshKeys.begin(), freshKeys.end());
  const std::string report = Dir() + "/reader.txt";
  enum class TFirstRead { kWalk, kCount, kCountAll, kFileCount, kReadOnlyWalk };
  for (const TFirstRead first : {TFirstRead::kWalk, TFirstRead::kCount, TFirstRead::kCountAll, TFirstRead::kFileCount,
                                 TFirstRead::kReadOnlyWalk}) {
    const bool readOnly = first == TFirstRead::kReadOnlyWalk;
    const bool counting = first == TFirstRead::kCount || first == TFirstRead::kCountAll || first == TFirstRead::kFileCount;
    const char* mode = first == TFirstRead::kWalk        ? "walk"
                       : first == TFirstRead::kCount     ? "count"
                       : first == TFirstRead::kCountAll  ? "count of all"
                       : first == TFirstRead::kFileCount ? "file count"
                                                         : "read-only walk";
    int finished = 0, refused = 0;
    for (int n = 1; n < 500 && !finished; ++n) {
      Restore();
      ChildProcess reader([&](ChildProcess& self) {
        std::ofstream out(report);
        try {
          // A read-only user waits for a writer to finish a dead one's
          // change before it is refused: briefly here, where none comes.
          if (readOnly) {
            TransactionCheckTries = 4;
            TransactionCheckDelay = 25;
          }
          TQXDataSet ds;
          ds.SetReadOnly(readOnly);
          OpenT(ds, Work());
          ds.SetDeletedRecords(first != TFirstRead::kCount);
          ReadRecords(ds);
          if (!counting) ds.SetIndexName("BY_NUM");
          self.Send();
          if (self.Receive(240000) == 0) return 3;
          std::string problems;
          if (first == TFirstRead::kCount) {
            const std::int64_t visible = ds.GetRecordCount();
            if (visible != freshVisible) problems += " count " + std::to_string(visible);
            ds.SetDeletedRecords(true);
          } else if (first == TFirstRead::kCountAll || first == TFirstRead::kFileCount) {
            // "n = count; read 1..n": the count must already include what
            // the change appended.
            const std::int64_t n = first == TFirstRead::kCountAll ? ds.GetRecordCount() : ds.GetFileRecordCount(true);
            if (n != static_cast<std::int64_t>(fresh.size())) problems += " count " + std::to_string(n);
            std::int64_t read = 0;
            for (std::int64_t r = 1; r <= n; ++r, ++read) ds.GotoPhysicalRecNo(r);
            if (read != static_cast<std::int64_t>(fresh.size())) problems += " read " + std::to_string(read);
          } else {
            std::vector<std::int64_t> walked;
            for (ds.First(); !ds.GetEof(); ds.Next()) walked.push_back(Int(ds, "NUM"));
            if (walked != freshKeys) problems += " walk";
          }
          const TRecords records = ReadRecords(ds);
          out << (records == fresh ? "new" : "mixed") << problems << " " << TagProblem(ds, records) << "\n";
          ds.CloseTable(!readOnly);
        } catch (const std::exception& e) {
          out << "refused " << e.what() << "\n";
        }
        return 0;
      });
      ASSERT_NE(reader.Receive(), 0);
      const int rc = RunKilled(0, false, n);
      ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "n=" << n << " rc=" << rc;
      if (rc == 0) finished = n;
      reader.Send();
      EXPECT_EQ(reader.Join(), 0);
      std::string seen;
      std::getline(std::ifstream(report), seen);
      if (readOnly && rc != 0 && seen.starts_with("refused ")) {
        ++refused;
        EXPECT_NE(seen.find(kMsgOpenForWritingOnce), std::string::npos) << mode << ", killed before operation " << n
                                                                         << ": " << seen;
      } else {
        EXPECT_EQ(seen, "new ") << mode << ", killed before operation " << n << " after the decision";
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(finished, 3) << mode;
    if (readOnly) {
      EXPECT_GT(refused, 0);
    }
  }
}

// Two commits in a row by one user and another user's post between them,
// in one process killed before its k-th file operation, for every k until
// one run finishes. The second commit writes over the journal the first
// one kept, and the post lands in a block the first one's journal holds
// (a journal written again over it would undo it). The next open shows the
// last stage the killed process saw acknowledged, or the one it was in
// (a change on the disk before it could report it): never an earlier one,
// nothing torn, the tags listing the records.
TEST_F(CommitCrash, TwoCommitsInARowWithAPostBetweenLoseNothingAtAnyKillPoint) {
  auto edit = [](TQXDataSet& ds, std::int64_t recNo, std::int64_t num) {
    ds.GotoRecordNo(recNo);
    ds.Edit();
    ds.SetFieldInteger("NUM", -1, num);
    ds.SetFieldString("NAME", Name(num), -1);
    ds.Post();
  };
  const std::string progress = Dir() + "/progress.txt";
  auto run = [&](int k) {
    ChildProcess child([&](ChildProcess&) {
      std::ofstream out(progress);
      TQXDataSet ds, other;
      OpenT(ds, Work());
      OpenT(other, Work());
      ds.SetIndexName("BY_NUM");
      other.SetIndexName("BY_NUM");
      int ops = 0;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      if (!ds.StartTransaction(false)) return 2;
      Change(ds);
      ds.CommitTransaction();
      out << 1 << std::endl;
      edit(other, 2, 5555);
      out << 2 << std::endl;
      if (!ds.StartTransaction(false)) return 3;
      edit(ds, 3, 7777);
      ds.CommitTransaction();
      out << 3 << std::endl;
      platform::SetFileFaultHook(nullptr);
      ds.CloseTable(true);
      other.CloseTable(true);
      return 0;
    });
    return child.Join();
  };
  std::string problem;
  Restore();
  std::vector<TRecords> stages{ReadInFreshProcess(problem)};
  ASSERT_EQ(problem, "");
  ASSERT_EQ(run(0), 0);
  const TRecords last = ReadInFreshProcess(problem);
  ASSERT_EQ(problem, "");
  // The stages, built from the first and the last.
  TRecords fresh = last;
  fresh[1] = stages[0][1];
  fresh[2] = stages[0][2];
  stages.push_back(fresh);
  fresh[1] = {false, 5555, Name(5555)};
  stages.push_back(fresh);
  stages.push_back(last);
  ASSERT_EQ(std::get<1>(last[2]), 7777);
  int finished = 0;
  std::vector<int> seen(4, 0);
  for (int k = 1; k < 5000 && !finished; ++k) {
    Restore();
    fs::remove(progress);
    const int rc = run(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    int acknowledged = 0;
    for (std::ifstream in(progress); in >> acknowledged;) {
    }
    const TRecords now = ReadInFreshProcess(problem);
    EXPECT_EQ(problem, "") << "killed before operation " << k;
    const auto at = std::find(stages.begin(), stages.end(), now);
    const int stage = at == stages.end() ? -1 : static_cast<int>(at - stages.begin());
    EXPECT_TRUE(stage == acknowledged || stage == acknowledged + 1)
        << "killed before operation " << k << " at stage " << acknowledged << ": the open shows stage " << stage;
    if (stage >= 0) ++seen[static_cast<std::size_t>(stage)];
    if (HasFailure()) return;
  }
  EXPECT_GT(finished, 20);
  for (int stage = 0; stage < 4; ++stage) EXPECT_GT(seen[static_cast<std::size_t>(stage)], 0) << stage;
}

}  // namespace
}  // namespace qx
