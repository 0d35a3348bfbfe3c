#include "foundation/transaction_file.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_test_support.h"
#include "foundation/file.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

using test::kBS;

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

struct TransactionTest : FileFixture {
  TQXFile f;
  std::string name, journal;
  std::string old = Pattern(3 * kBS + 100, 'a');

  void SetUp() override {
    FileFixture::SetUp();
    name = Path("T.QD");
    journal = name + ".QT";
    WriteBytes(name, old);
    f.SetJournalBlockSize(kBS);
    f.SetFullFileName(name);
    f.OpenNamed(kOpenReadWriteShared);
  }
  void WriteAt(std::int64_t pos, const std::string& s) {
    f.SetPosition(pos);
    ASSERT_EQ(f.WriteRawString(s), std::int64_t(s.size()));
  }
  std::string ReadAll() {
    const std::int64_t size = f.GetSize();
    f.SetPosition(0);
    std::string s;
    f.ReadRawString(s, size);
    return s;
  }
};

TEST_F(TransactionTest, RollbackLeavesTheFileByteIdentical) {
  f.SetPosition(17);
  ASSERT_TRUE(f.StartTransaction(false));
  EXPECT_TRUE(platform::FileExistsName(journal));
  WriteAt(10, "changed");
  WriteAt(old.size() + 5000, "far beyond");
  f.SetPosition(3);
  f.SetEOF();
  EXPECT_EQ(f.GetSize(), 3);
  f.RollbackTransaction();
  EXPECT_FALSE(f.InTransaction());
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(f.GetPosition(), 17);
  EXPECT_EQ(ReadBytes(name), old);
}

// Readers that keep bytes (a table's read-ahead) trust them while the change
// count stands: every step that can change what a read returns moves it,
// reads and seeks do not.
TEST_F(TransactionTest, ChangeCountMovesOnEveryChangeOfWhatReadsReturn) {
  std::string scratch;
  const struct {
    const char* step;
    std::function<void()> run;
    bool moves;
  } steps[] = {
      {"read", [&] { f.SetPosition(5), f.ReadRawString(scratch, 10); }, false},
      {"write", [&] { WriteAt(5, "x"); }, true},
      {"cut", [&] { f.SetPosition(old.size()), f.SetEOF(); }, true},
      {"start", [&] { ASSERT_TRUE(f.StartTransaction(false)); }, false},
      {"read in transaction", [&] { f.SetPosition(1), f.ReadRawString(scratch, 10); }, false},
      {"write in transaction", [&] { WriteAt(7, "y"); }, true},
      {"cut in transaction", [&] { f.SetPosition(old.size() - 1), f.SetEOF(); }, true},
      {"rollback", [&] { f.RollbackTransaction(); }, true},
      {"start again", [&] { ASSERT_TRUE(f.StartTransaction(false)); }, false},
      {"write in transaction", [&] { WriteAt(9, "z"); }, true},
      {"commit", [&] { f.CommitTransaction(); }, true},
      {"close", [&] { f.CloseFile(); }, true},
      {"open", [&] { f.OpenNamed(kOpenReadWriteShared); }, true},
  };
  for (const auto& s : steps) {
    const std::uint64_t before = f.ChangeCount();
    s.run();
    EXPECT_EQ(f.ChangeCount() != before, s.moves) << s.step;
  }
}

TEST_F(TransactionTest, ReadsSeeTheTransactionAndCommitWritesItBack) {
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(kBS - 3, "across a border");
  WriteAt(old.size() + 10, "tail");  // grows the view; the gap reads as zeros
  std::string expected = old;
  expected.replace(kBS - 3, 15, "across a border");
  expected += std::string(10, '\0') + "tail";
  EXPECT_EQ(f.GetSize(), std::int64_t(expected.size()));
  EXPECT_EQ(ReadAll(), expected);
  EXPECT_EQ(ReadBytes(name), old) << "nothing reaches the file before commit";
  f.SetPosition(5);
  f.CommitTransaction();
  EXPECT_EQ(f.GetPosition(), 5);
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), expected);
}

// The start of a transaction writes its journal's state for other users
// to see but flushes nothing: only a decided journal counts after a crash.
TEST_F(TransactionTest, AStartFlushesNothing) {
  std::vector<std::string> ops;
  platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
    ops.push_back(op);
    return platform::FileFault{};
  });
  ASSERT_TRUE(f.StartTransaction(false));
  platform::SetFileFaultHook(nullptr);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "flush"), 0);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "dirflush"), 0);
  EXPECT_GT(std::count(ops.begin(), ops.end(), "write"), 0);
  EXPECT_FALSE(ReadBytes(journal).empty()) << "the journal holds its state";
  f.RollbackTransaction();
  EXPECT_EQ(ReadBytes(name), old);
}

// A journal whose start never reached the disk (a crash took its state
// with it) is an undecided one: the next open drops it, the file untouched.
TEST_F(TransactionTest, AnEmptyJournalLeftByACrashIsDroppedAtTheOpen) {
  WriteBytes(journal, "");
  f.FinalizeTransaction();
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old);
}

// With room for one block in memory every new page writes the others out:
// reads, partial rewrites and the commit then go through the journal file.
TEST_F(TransactionTest, JournalWrittenOutPastTheGatherLimitReadsBackTheSame) {
  f.CloseFile();
  f.SetJournalGatherLimit(kBS);
  f.OpenNamed(kOpenReadWriteShared);
  for (bool commit : {false, true}) {
    ASSERT_TRUE(f.StartTransaction(false));
    std::string expected = old;
    for (std::int64_t at : {std::int64_t(5), 2 * kBS + 9, 6 * kBS, kBS - 2, std::int64_t(11), 2 * kBS + 20}) {
      const std::string text = "written at " + std::to_string(at);
      WriteAt(at, text);
      if (expected.size() < at + text.size()) expected.resize(at + text.size(), '\0');
      expected.replace(at, text.size(), text);
      EXPECT_EQ(ReadAll(), expected) << at;
    }
    EXPECT_GT(ReadBytes(journal).size(), std::size_t(3 * kBS)) << "the copies were written out before the commit";
    EXPECT_EQ(ReadBytes(name), old);
    if (!commit) {
      f.RollbackTransaction();
      EXPECT_EQ(ReadBytes(name), old);
    } else {
      f.CommitTransaction();
      EXPECT_EQ(ReadBytes(name), expected);
    }
    EXPECT_FALSE(platform::FileExistsName(journal));
  }
}

TEST_F(TransactionTest, ShorteningCommitCutsTheFile) {
  ASSERT_TRUE(f.StartTransaction(false));
  f.SetSize(kBS + 10);
  WriteAt(0, "head");
  f.CommitTransaction();
  EXPECT_EQ(ReadBytes(name), "head" + old.substr(4, kBS + 6));
}

TEST_F(TransactionTest, CutAndRegrowReusesCopiesAndReadsZeros) {
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(2 * kBS + 5, "x");  // copies block 2
  const std::int64_t journalSize = f.Manager()->JournalSize();
  f.SetSize(kBS + 100);
  f.SetSize(old.size());
  // Block 1 is copied to zero its tail, block 2's copy is reused and block
  // 3, never copied, comes back as a new zero block.
  EXPECT_EQ(f.Manager()->JournalSize(), journalSize + 2 * kBS);
  std::string expected = old.substr(0, kBS + 100) + std::string(old.size() - kBS - 100, '\0');
  EXPECT_EQ(ReadAll(), expected);
  f.CommitTransaction();
  EXPECT_EQ(ReadBytes(name), expected);
}

TEST_F(TransactionTest, JournalCopiesABlockOnceAndOnlyWhatIsWritten) {
  ASSERT_TRUE(f.StartTransaction(false));
  ReadAll();
  EXPECT_EQ(f.Manager()->JournalSize(), 2 * kBS) << "block 0 and one pointer block";
  WriteAt(1, "a");
  WriteAt(100, "b");
  EXPECT_EQ(f.Manager()->JournalSize(), 3 * kBS);
  f.CommitTransaction();
  std::string expected = old;
  expected[1] = 'a';
  expected[100] = 'b';
  EXPECT_EQ(ReadBytes(name), expected);
}

TEST_F(TransactionTest, PointerBlocksFollowTheViewSize) {
  f.CloseFile();
  const std::int64_t ppbBytes = 511 * 4096;  // BS 4096: 511 entries a pointer block
  for (std::int64_t size : {ppbBytes, ppbBytes + 1}) {
    WriteBytes(name, std::string(size, 'p'));
    TQXFile g;
    g.SetJournalBlockSize(4096);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    ASSERT_TRUE(g.StartTransaction(false));
    EXPECT_EQ(g.Manager()->PPB(), 511);
    EXPECT_EQ(g.Manager()->Chain().size(), size == ppbBytes ? 1u : 2u);
    g.SetPosition(size);
    g.WriteRawString(std::string(4096 * 600, 'q'));  // grows the chain by one block
    EXPECT_EQ(g.Manager()->Chain().size(), size == ppbBytes ? 3u : 3u);
    g.CommitTransaction();
    EXPECT_EQ(ReadBytes(name), std::string(size, 'p') + std::string(4096 * 600, 'q'));
  }
}

TEST_F(TransactionTest, StateErrorsAndCache) {
  EXPECT_QX_ERROR(f.CommitTransaction(), "TQXFile.CommitTransaction\r" + name + "\rTransaction not started");
  f.OpenNamed(kOpenReadWriteShared);
  EXPECT_QX_ERROR(f.RollbackTransaction(), "Transaction not started");
  f.OpenNamed(kOpenReadWriteShared);
  ASSERT_TRUE(f.StartTransaction(false));
  EXPECT_QX_ERROR(f.PrepareTransaction(4), "Should be specified: Commit or Rallback");
  EXPECT_FALSE(platform::FileExistsName(journal)) << "closing rolled the transaction back";
  f.OpenNamed(kOpenReadWriteShared);
  ASSERT_TRUE(f.StartTransaction(false));
  EXPECT_QX_ERROR(f.StartTransaction(false), "Transaction already started");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_QX_ERROR(f.Seek(platform::kSeekBegin, -1), "File must be opened");
  f.SetCache(true);
  f.OpenNamed(kOpenReadWriteShared);
  EXPECT_QX_ERROR(f.StartTransaction(false), "Transaction can not be started with cache");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadBytes(name), old);
}

TEST_F(TransactionTest, FinalizeWithoutJournalReportsTheEnd) {
  int ends = 0;
  f.OnEndTransaction = [&] {
    ++ends;
    EXPECT_TRUE(f.Finalizing());
  };
  f.FinalizeTransaction();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(f.Finalizing());
}

TEST_F(TransactionTest, ForeignTransactionIsWaitedForAndAskedAbout) {
  bool foreign = true;
  f.OnCheckTransaction = [&](bool& active) { active = foreign; };
  EXPECT_FALSE(f.StartTransaction(true));
  EXPECT_FALSE(f.InTransaction());
  EXPECT_TRUE(boxes.Shown().empty());
  boxes.Answer(platform::IDCANCEL);
  EXPECT_QX_ERROR(f.StartTransaction(false), "TQXFile.CheckAvailability\r" + name + "\rNetwork access");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Transaction \"" + name + "\" is activated by another user. Try to activate again?");
  boxes.Answer(platform::IDCANCEL);
  EXPECT_QX_ERROR(f.WriteRawString("x"), "Network access");
  EXPECT_EQ(boxes.Shown()[1].Text, "Transaction \"" + name + "\" is activated by another user. Try to modify again?");
  // The other user finishes while we ask: OK polls again and goes on.
  boxes.Answer(platform::IDOK);
  f.CollisionQuery = true;
  f.OnCollisionQuery = [&](const std::string&, const std::string&) {
    foreign = false;
    return true;
  };
  EXPECT_TRUE(f.StartTransaction(false));
}

TEST_F(TransactionTest, LeftOverJournalIsFinishedAtOpen) {
  // A commit decided in another process that died before writing back.
  ChildProcess child([&](ChildProcess&) {
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    g.SetPosition(kBS);
    g.WriteRawString("decided");
    g.SetSize(kBS + 7);
    g.PrepareTransaction(2);
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(child.Join(), -SIGKILL);
  ASSERT_TRUE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old);
  int ends = 0;
  f.OnEndTransaction = [&] { ++ends; };
  f.FinalizeTransaction();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old.substr(0, kBS) + "decided") << "the recorded view size cut the file";

  // Undecided: only the journal goes.
  ChildProcess child2([&](ChildProcess&) {
    TQXFile g;
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    g.WriteRawString("never");
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(child2.Join(), -SIGKILL);
  ASSERT_TRUE(platform::FileExistsName(journal));
  f.FinalizeTransaction();
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old.substr(0, kBS) + "decided");
}

TEST_F(TransactionTest, RecoveryFollowsAChainOfPointerBlocks) {
  // 255 entries a pointer block at 2048 bytes: the last block of this file
  // and the appended ones live in the second and third pointer blocks.
  const std::string big = Pattern(255 * kBS + 1, 'k');
  f.CloseFile();
  WriteBytes(name, big);
  ChildProcess child([&](ChildProcess&) {
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    g.SetPosition(3);
    g.WriteRawString("front");
    g.SetPosition(255 * kBS - 2);
    g.WriteRawString("spans two pointer blocks");
    g.SetPosition(2 * 255 * kBS + 7);
    g.WriteRawString("third");
    g.PrepareTransaction(2);
    raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(child.Join(), -SIGKILL);
  f.OpenNamed(kOpenReadWriteShared);
  f.FinalizeTransaction();
  std::string expected = big;
  expected.replace(3, 5, "front");
  expected.replace(255 * kBS - 2, 24, "spans two pointer blocks");
  expected.resize(2 * 255 * kBS + 7, '\0');
  expected += "third";
  EXPECT_EQ(ReadBytes(name), expected);
  EXPECT_FALSE(platform::FileExistsName(journal));
}

// Bytes another user appended while the transaction ran are not its to
// remove: the commit writes its own blocks back and keeps them.
TEST_F(TransactionTest, CommitKeepsWhatOthersAppendedMeanwhile) {
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(10, "changed");
  TQXFile g;
  g.SetFullFileName(name);
  g.OpenNamed(kOpenReadWriteShared);
  g.SetPosition(std::int64_t(old.size()));
  ASSERT_EQ(g.WriteRawString("appended"), 8);
  g.CloseFile();
  f.CommitTransaction();
  std::string expected = old + "appended";
  expected.replace(10, 7, "changed");
  EXPECT_EQ(ReadBytes(name), expected);
}

TEST_F(TransactionTest, LiveTransactionOfAnotherProcessIsLeftAlone) {
  ChildProcess child([&](ChildProcess& self) {
    TQXFile g;
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    g.WriteRawString("live");
    self.Send('T');
    self.Receive();
    g.CommitTransaction();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'T');
  f.FinalizeTransaction();
  EXPECT_TRUE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old);
  // Our own start cannot take the journal while the other one runs: it
  // waits as for any running transaction, and leaves the journal alone.
  EXPECT_FALSE(f.StartTransaction(true));
  EXPECT_FALSE(f.InTransaction());
  EXPECT_TRUE(platform::FileExistsName(journal));
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(ReadBytes(name), "live" + old.substr(4));
}

// Eight digits, as a starter below writes its count of commits.
std::string Slot(int n) {
  const std::string digits = std::to_string(n);
  return std::string(8 - std::min<std::size_t>(8, digits.size()), '0') + digits;
}

// Users starting transactions while others open the file, as a table's
// open finishes what a dead user left: an opener must never find a journal
// its owner has made but not yet holds, take it for abandoned and drop it,
// nor make its owner's creation fail; nor take a journal its owner finished
// and removed while the open took hold for a left one and write it back
// again over later commits. Each starter makes a fixed number of commits,
// however busy the machine, and the openers go on until all are done.
// widenMs holds every open of the journal that long between finding it and
// taking hold, where an owner's commit ends unseen.
void StartersAndOpeners(TransactionTest& t, int starters, int openers, int commitsEach, int widenMs) {
  const std::string done = t.Path("DONE");
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int who = 0; who < starters + openers; ++who) {
    children.push_back(std::make_unique<ChildProcess>([&, who](ChildProcess&) {
      TransactionCheckTries = 50;
      NetworkAccessTries = 50;
      std::ofstream out(t.Path("W" + std::to_string(who)));
      TQXFile g;
      g.CollisionQuery = false;
      g.SetJournalBlockSize(kBS);
      g.SetFullFileName(t.name);
      int committed = 0;
      try {
        if (who >= starters) {
          if (widenMs > 0)
            platform::SetOpenHoldHook([&](const std::string& opened) {
              if (opened == t.journal) std::this_thread::sleep_for(std::chrono::milliseconds(widenMs));
            });
          for (;;) {
            int finished = 0;
            for (int s = 0; s < starters; ++s) finished += platform::FileExistsName(done + std::to_string(s));
            if (finished == starters) return 0;
            g.OpenNamed(kOpenReadWriteShared);
            g.FinalizeTransaction();
            g.CloseFile();
          }
        }
        g.OpenNamed(kOpenReadWriteShared);
        while (committed < commitsEach) {
          if (!g.StartTransaction(true)) continue;
          g.SetPosition(8 * who);
          g.WriteRawString(Slot(committed + 1));
          g.CommitTransaction();
          ++committed;
        }
      } catch (const std::exception& e) {
        out << "fault " << e.what() << "\n";
        WriteBytes(done + std::to_string(who), "");
        return 1;
      }
      out << committed << "\n";
      out.close();
      WriteBytes(done + std::to_string(who), "");
      return 0;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Join(), 0);
  const std::string after = ReadBytes(t.name);
  for (int who = 0; who < starters; ++who) {
    std::ifstream in(t.Path("W" + std::to_string(who)));
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, std::to_string(commitsEach)) << "starter " << who;
    EXPECT_EQ(after.substr(8 * who, 8), Slot(commitsEach)) << "starter " << who << "'s last commit";
  }
  EXPECT_FALSE(platform::FileExistsName(t.journal));
}

TEST_F(TransactionTest, JournalsInTheMakingAreNeverTakenForLeftOnes) {
  f.CloseFile();
  StartersAndOpeners(*this, 2, 3, 25, 2);
}

// The same, wider and longer (slow).
TEST_F(TransactionTest, ManyStartersAndOpenersLoseNoCommit) {
  f.CloseFile();
  StartersAndOpeners(*this, 4, 8, 100, 1);
}

// An open looking for a left journal found its name while the owner still
// held it; the owner committed and removed it, and committed again, before
// the open took hold. What the open then holds was finished: writing it
// back again would undo the later commit.
TEST_F(TransactionTest, AJournalItsOwnerFinishedDuringTheOpenIsNotWrittenBackAgain) {
  ChildProcess owner([&](ChildProcess& self) {
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    g.WriteRawString("first");
    self.Send('T');
    self.Receive();
    g.CommitTransaction();
    g.StartTransaction(false);
    g.SetPosition(0);
    g.WriteRawString("later");
    g.CommitTransaction();
    self.Send('C');
    return 0;
  });
  ASSERT_EQ(owner.Receive(), 'T');
  bool raced = false;
  platform::SetOpenHoldHook([&](const std::string& opened) {
    if (opened != journal || raced) return;
    raced = true;
    owner.Send();
    EXPECT_EQ(owner.Receive(), 'C');
  });
  f.FinalizeTransaction();
  platform::SetOpenHoldHook(nullptr);
  EXPECT_TRUE(raced);
  EXPECT_EQ(owner.Join(), 0);
  const std::string after = ReadBytes(name);
  EXPECT_EQ(after.substr(0, 5), "later") << "the later commit stands";
  EXPECT_TRUE(after == "later" + old.substr(5));
  EXPECT_FALSE(platform::FileExistsName(journal));
}

// A damaged journal nobody decided is dropped, but only the very file the
// open held: when its name has gone to another user's live journal by the
// time of the removal, that journal stays.
TEST_F(TransactionTest, ADamagedJournalIsDroppedOnlyUnderItsHold) {
  ChildProcess starter([&](ChildProcess& self) {
    self.Receive();
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    if (!g.StartTransaction(false)) return 1;
    g.WriteRawString("live");
    self.Send('T');
    self.Receive();
    g.CommitTransaction();
    return 0;
  });
  WriteBytes(journal, std::string(3 * kBS, 'x'));
  bool swapped = false;
  platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
    if (swapped || std::string(op) != "delete" || file != journal) return platform::FileFault{};
    // Another user finishes the damaged journal first, and a starter's
    // journal takes the name.
    swapped = true;
    EXPECT_EQ(::unlink(journal.c_str()), 0);
    starter.Send();
    EXPECT_EQ(starter.Receive(), 'T');
    return platform::FileFault{};
  });
  f.FinalizeTransaction();
  platform::SetFileFaultHook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(platform::FileExistsName(journal)) << "the live transaction keeps its journal";
  starter.Send();
  EXPECT_EQ(starter.Join(), 0);
  EXPECT_TRUE(ReadBytes(name) == "live" + old.substr(4));
  EXPECT_FALSE(platform::FileExistsName(journal));
}

// A process killed while it built its journal leaves it under a name of its
// own; the next open that finishes left journals removes it, but never a
// journal another user is still building.
TEST_F(TransactionTest, JournalsLeftHalfBuiltAreRemovedButNotOnesBeingBuilt) {
  ChildProcess killed([&](ChildProcess&) {
    platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
      if (std::string(op) == "rename") raise(SIGKILL);
      return platform::FileFault{};
    });
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    g.StartTransaction(false);
    return 0;
  });
  ASSERT_EQ(killed.Join(), -SIGKILL);
  auto leftovers = [&] { return platform::ListDirectory(ExtractFileDir(journal), "T.QD.QT.~*").size(); };
  ASSERT_EQ(leftovers(), 1u);
  ChildProcess building([&](ChildProcess& self) {
    platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
      if (std::string(op) == "rename") {
        self.Send('B');
        self.Receive();
      }
      return platform::FileFault{};
    });
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    if (!g.StartTransaction(false)) return 1;
    g.WriteRawString("built");
    g.CommitTransaction();
    return 0;
  });
  ASSERT_EQ(building.Receive(), 'B');
  f.FinalizeTransaction();
  EXPECT_EQ(leftovers(), 1u) << "only the journal still being built is left";
  building.Send();
  EXPECT_EQ(building.Join(), 0);
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_TRUE(ReadBytes(name) == "built" + old.substr(5));
}

TEST_F(TransactionTest, CommitWaitsForAnotherProcessesLockAndLosesNothing) {
  ChildProcess child([&](ChildProcess& self) {
    TQXFile g;
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteShared);
    if (!g.Lock(kBS, 10)) return 1;
    self.Send('L');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'L');
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(0, "waiting");
  f.CollisionQuery = false;
  EXPECT_QX_ERROR(f.CommitTransaction(), "TQXFile.Lock\r" + name + "\rNetwork access");
  EXPECT_TRUE(f.InTransaction()) << "nothing was written back: the transaction goes on";
  EXPECT_FALSE(f.CommitPending());
  EXPECT_EQ(f.State(), 1) << "the decision is taken back while the transaction goes on";
  EXPECT_EQ(ReadBytes(journal).at(29), 1);
  EXPECT_EQ(ReadBytes(name), old);
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  f.CommitTransaction();
  EXPECT_EQ(ReadBytes(name), "waiting" + old.substr(7));
}

// Once a commit decision must stand (the owner's commit point has passed,
// or a finished process left it), a write-back refused by another process's
// lock keeps the decision for the next open instead of taking it back.
TEST_F(TransactionTest, AFinalDecisionRefusedByALockWaitsForTheNextOpen) {
  for (bool leftByADeadProcess : {false, true}) {
    SCOPED_TRACE(leftByADeadProcess ? "finishing a left journal" : "completing a prepared commit");
    f.CloseFile();
    WriteBytes(name, old);
    f.OpenNamed(kOpenReadWriteShared);
    if (leftByADeadProcess) {
      ChildProcess dead([&](ChildProcess&) {
        TQXFile g;
        g.SetJournalBlockSize(kBS);
        g.SetFullFileName(name);
        g.OpenNamed(kOpenReadWriteShared);
        g.StartTransaction(false);
        g.WriteRawString("decided");
        g.PrepareTransaction(kDecideCommit);
        raise(SIGKILL);
        return 0;
      });
      ASSERT_EQ(dead.Join(), -SIGKILL);
    } else {
      ASSERT_TRUE(f.StartTransaction(false));
      WriteAt(0, "decided");
      f.PrepareTransaction(kDecideCommit);
    }
    ChildProcess locker([&](ChildProcess& self) {
      TQXFile g;
      g.SetFullFileName(name);
      g.OpenNamed(kOpenReadWriteShared);
      if (!g.Lock(kBS, 10)) return 1;
      self.Send('L');
      self.Receive();
      return 0;
    });
    ASSERT_EQ(locker.Receive(), 'L');
    f.CollisionQuery = false;
    EXPECT_QX_ERROR(leftByADeadProcess ? f.FinalizeTransaction() : f.CompleteCommit(), "Network access");
    f.CollisionQuery = true;
    EXPECT_FALSE(f.InTransaction());
    EXPECT_EQ(ReadBytes(journal).at(29), kDecideCommit) << "the decision stands";
    EXPECT_EQ(ReadBytes(name), old);
    locker.Send();
    EXPECT_EQ(locker.Join(), 0);
    f.CloseFile();
    f.OpenNamed(kOpenReadWriteShared);
    f.FinalizeTransaction();
    EXPECT_EQ(ReadBytes(name), "decided" + old.substr(7));
    EXPECT_FALSE(platform::FileExistsName(journal));
  }
}

TEST_F(TransactionTest, DamagedJournal) {
  f.CloseFile();
  std::string header(2 * kBS, '\0');
  header.replace(0, 5, "QUB\1\0", 5);
  header[5] = 0x00;
  header[6] = 0x10;  // block size 4096 ...
  header[29] = 2;    // ... a decided commit, but the journal is too short for it
  WriteBytes(journal, header);
  f.OpenNamed(kOpenReadWriteShared);
  EXPECT_QX_ERROR(f.FinalizeTransaction(), "Transaction journal is damaged");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(platform::FileExistsName(journal)) << "a decided commit is never thrown away";
  header[29] = 1;
  WriteBytes(journal, header);
  f.OpenNamed(kOpenReadWriteShared);
  f.FinalizeTransaction();
  EXPECT_FALSE(platform::FileExistsName(journal));
  EXPECT_EQ(ReadBytes(name), old);
}

TEST_F(TransactionTest, JournalWriteFailureLosesNothing) {
  ASSERT_TRUE(f.StartTransaction(false));
  platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
    return std::string(op) == "write" && file == journal ? platform::FileFault{10, 28} : platform::FileFault{};
  });
  // The write is gathered in memory; the commit writes the journal first and
  // stops there, before any decision.
  WriteAt(0, "no room");
  EXPECT_QX_ERROR(f.CommitTransaction(), "Uncertain file error");
  platform::SetFileFaultHook(nullptr);
  EXPECT_TRUE(f.InTransaction());
  EXPECT_EQ(ReadBytes(name), old);
  f.RollbackTransaction();
  EXPECT_EQ(ReadBytes(name), old);
  EXPECT_FALSE(platform::FileExistsName(journal));
}

TEST_F(TransactionTest, FailedWriteBackKeepsTheDecisionForTheNextOpen) {
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(0, "AAAA");
  WriteAt(2 * kBS, "CCCC");
  int dataWrites = 0;
  platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
    if (std::string(op) == "write" && file == name && ++dataWrites == 2) return platform::FileFault{0, 28};
    return platform::FileFault{};
  });
  EXPECT_QX_ERROR(f.CommitTransaction(), "Uncertain file error");
  platform::SetFileFaultHook(nullptr);
  EXPECT_TRUE(f.CommitPending());
  EXPECT_TRUE(platform::FileExistsName(journal));
  EXPECT_QX_ERROR(f.WriteRawString("more"), "Transaction commit is not finished");
  EXPECT_QX_ERROR(f.StartTransaction(false), "Transaction commit is not finished");
  f.CloseFile();  // must not roll back over the decision
  EXPECT_TRUE(platform::FileExistsName(journal));
  f.OpenNamed(kOpenReadWriteShared);
  f.FinalizeTransaction();
  std::string expected = old;
  expected.replace(0, 4, "AAAA");
  expected.replace(2 * kBS, 4, "CCCC");
  EXPECT_EQ(ReadBytes(name), expected);
  EXPECT_FALSE(platform::FileExistsName(journal));
}

TEST_F(TransactionTest, CommitMakesEachStepDurableBeforeTheNext) {
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(0, "new");
  std::vector<std::string> ops;
  platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
    std::string who = file == name ? "file" : file == journal ? "journal" : file == dir.Path() ? "dir" : file;
    ops.push_back(std::string(op) + " " + who);
    return platform::FileFault{};
  });
  f.CommitTransaction();
  platform::SetFileFaultHook(nullptr);
  const std::vector<std::string> expected = {
      "write journal",     // the copies gathered since the start, in one write
      "flush journal",     //
      "write journal",     // the decision with the view size
      "flush journal",     //
      "dirflush dir",      // the journal's name is durable
      "write file",        // write-back
      "flush file",        //
      "delete journal",    // while this file still holds it; closing it
                           // flushes nothing more: it was flushed whole
      "dirflush dir",      //
  };
  EXPECT_EQ(ops, expected);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A file held exclusively writes what grows it in place: the journal keeps
// only the blocks the file had, reads see both, and a rollback cuts the
// file back to its old size.
struct InPlaceTest : TransactionTest {
  void SetUp() override {
    TransactionTest::SetUp();
    f.CloseFile();
    f.OpenNamed(kOpenReadWriteExclusive);
  }
  // The old image again, held exclusively, a transaction started.
  void StartOnTheOldImage() {
    WriteBytes(name, old);
    f.CloseFile();
    f.OpenNamed(kOpenReadWriteExclusive);
    ASSERT_TRUE(f.StartTransaction(false));
  }
  // Commits (the file then holds expected) or rolls back (the old image,
  // its old size).
  void EndAndCheck(bool commit, const std::string& expected) {
    if (commit) {
      f.CommitTransaction();
      EXPECT_EQ(ReadBytes(name), expected);
    } else {
      f.RollbackTransaction();
      EXPECT_EQ(ReadBytes(name), old);
      EXPECT_EQ(f.GetSize(), std::int64_t(old.size()));
    }
  }
};

TEST_F(InPlaceTest, GrowthGoesInPlaceAndEndsAsTheDecisionSays) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_NO_FATAL_FAILURE(StartOnTheOldImage());
    const std::int64_t journalSize = f.Manager()->JournalSize();
    WriteAt(old.size() - 10, "over the old end");  // the old last block: a copy
    const std::string grown(40 * kBS + 5, 'w');
    WriteAt(old.size() + 6, grown);                // past it: in place
    EXPECT_EQ(f.Manager()->JournalSize(), journalSize + kBS) << "one copy, the old last block";
    std::string expected = old;
    expected.replace(old.size() - 10, 10, "over the o");
    expected += "ld end" + grown;
    EXPECT_EQ(ReadAll(), expected);
    EXPECT_EQ(ReadBytes(name).substr(0, old.size()), old) << "the old bytes stay until the commit";
    EndAndCheck(commit, expected);
    EXPECT_FALSE(platform::FileExistsName(journal));
  }
}

// The bytes a transaction holds in memory are handed out where they lie:
// only pages held, in one piece, inside the view; a change through them is
// the transaction's like a write (reads see it, a commit keeps it, a
// rollback drops it), and a look without change moves nothing.
TEST_F(InPlaceTest, HeldBytesAreThePagesHeldAndChangeAsWritesDo) {
  EXPECT_EQ(f.HeldBytes(0, 10, false), nullptr) << "outside a transaction the file holds nothing";
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_NO_FATAL_FAILURE(StartOnTheOldImage());
    EXPECT_EQ(f.HeldBytes(kBS + 5, 10, false), nullptr) << "a block never touched";
    WriteAt(kBS + 1, "c");                          // a copy of block 1
    WriteAt(old.size() + 10, std::string(kBS, 'w'));  // block 3 copied, block 4 in place
    const std::int64_t view = f.GetSize();
    EXPECT_EQ(f.HeldBytes(kBS - 4, 10, false), nullptr) << "across two blocks";
    EXPECT_EQ(f.HeldBytes(view - 4, 10, false), nullptr) << "past the view";
    const std::uint64_t changes = f.ChangeCount();
    const std::uint8_t* copy = f.HeldBytes(kBS + 1, 3, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 'c');
    EXPECT_EQ(copy[1], std::uint8_t(old[kBS + 2]));
    EXPECT_EQ(f.ChangeCount(), changes) << "a look is no change";
    std::uint8_t* inCopy = f.HeldBytes(kBS + 20, 4, true);
    std::uint8_t* inPlace = f.HeldBytes(4 * kBS + 8, 4, true);
    ASSERT_NE(inCopy, nullptr);
    ASSERT_NE(inPlace, nullptr);
    EXPECT_GT(f.ChangeCount(), changes);
    EXPECT_EQ(f.HeldBytes(kBS + 20, 4, true), inCopy) << "asking again gives the same bytes";
    std::memcpy(inCopy, "COPY", 4);
    std::memcpy(inPlace, "INPL", 4);
    std::string expected = old;
    expected[kBS + 1] = 'c';
    expected.replace(kBS + 20, 4, "COPY");
    expected.resize(old.size() + 10);
    expected += std::string(kBS, 'w');
    expected.replace(4 * kBS + 8, 4, "INPL");
    EXPECT_EQ(ReadAll(), expected);
    EndAndCheck(commit, expected);
  }
  f.CloseFile();
  // A memory file hands out its image.
  TQXFile m;
  m.SetDevice(qdtMemory);
  m.SetFullFileName(Path("M.QD"));
  m.CreateNamed(true);
  m.WriteRawString(std::string(100, 'm'));
  std::uint8_t* image = m.HeldBytes(10, 5, true);
  ASSERT_NE(image, nullptr);
  std::memcpy(image, "HELLO", 5);
  EXPECT_TRUE(m.Modified());
  EXPECT_EQ(m.MemoryImage().substr(8, 9), "mmHELLOmm");
  EXPECT_EQ(m.HeldBytes(98, 5, false), nullptr) << "past the image's end";
}

TEST_F(InPlaceTest, CutAndRegrowInPlaceReadsZeros) {
  // Two pages held: the growth reaches the file before the cut, which then
  // cuts the file itself.
  f.SetJournalGatherLimit(2 * kBS);
  ASSERT_TRUE(f.StartTransaction(false));
  WriteAt(old.size(), std::string(4 * kBS, 'a'));
  WriteAt(20 * kBS, "apart");
  f.SetSize(old.size() + kBS);
  f.SetSize(old.size() + 3 * kBS);
  std::string expected = old + std::string(kBS, 'a') + std::string(2 * kBS, '\0');
  EXPECT_EQ(ReadAll(), expected);
  f.CommitTransaction();
  EXPECT_EQ(ReadBytes(name), expected);
}

// The order that makes writing in place safe: the start size recorded and
// durable under the journal's name before the first byte goes in place, and
// those bytes durable before the decision.
TEST_F(InPlaceTest, TheStartSizeIsDurableBeforeTheFileGrowsAndTheGrowthBeforeTheDecision) {
  ASSERT_TRUE(f.StartTransaction(false));
  std::vector<std::string> ops;
  platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
    std::string who = file == name ? "file" : file == journal ? "journal" : file == dir.Path() ? "dir" : file;
    ops.push_back(std::string(op) + " " + who);
    return platform::FileFault{};
  });
  WriteAt(0, "new");
  WriteAt(old.size(), std::string(3 * kBS, 'x'));
  f.CommitTransaction();
  platform::SetFileFaultHook(nullptr);
  const std::vector<std::string> expected = {
      "write journal",     // the copies so far with the start size
      "flush journal",     //
      "dirflush dir",      // the journal's name is durable
      "write file",        // the growth, in place
      "flush file",        //
      "write journal",     // the decision with the view size
      "flush journal",     // (no folder flush: the name is durable since
                           // the start record's, and has not changed)
      "write file",        // write-back of the copies: block 0
      "write file",        // and the old last block
      "flush file",        //
      "delete journal",    //
      "dirflush dir",      //
  };
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(ReadBytes(name), "new" + old.substr(3) + std::string(3 * kBS, 'x'));
}

// A commit refused while the growth goes into the file (no room) leaves the
// transaction running with nothing lost: tried again, it writes it all; a
// rollback instead leaves the old file.
TEST_F(InPlaceTest, AGrowthTheFileRefusesCanBeCommittedAgainOrRolledBack) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "committed again" : "rolled back");
    ASSERT_NO_FATAL_FAILURE(StartOnTheOldImage());
    const std::string grown(6 * kBS, 'r');
    WriteAt(old.size(), grown);
    platform::SetFileFaultHook([&](const char* op, const std::string& file, std::int64_t) {
      return std::string(op) == "write" && file == name ? platform::FileFault{kBS, 28} : platform::FileFault{};
    });
    EXPECT_QX_ERROR(f.CommitTransaction(), "Uncertain file error");
    platform::SetFileFaultHook(nullptr);
    EXPECT_TRUE(f.InTransaction());
    EXPECT_EQ(ReadAll(), old + grown);
    if (retry) {
      f.CommitTransaction();
      EXPECT_EQ(ReadBytes(name), old + grown);
    } else {
      f.RollbackTransaction();
      EXPECT_EQ(ReadBytes(name), old);
    }
    EXPECT_FALSE(platform::FileExistsName(journal));
  }
}

// A process killed after its growth reached the file and before its decision
// leaves the start size in the journal: the next open cuts the growth away.
TEST_F(InPlaceTest, AnUndecidedJournalCutsTheGrowthAwayAtTheNextOpen) {
  f.CloseFile();
  ChildProcess child([&](ChildProcess&) {
    TQXFile g;
    g.SetJournalBlockSize(kBS);
    g.SetJournalGatherLimit(4 * kBS);  // the growth passes it: in the file
    g.SetFullFileName(name);
    g.OpenNamed(kOpenReadWriteExclusive);
    g.StartTransaction(false);
    g.SetPosition(5);
    g.WriteRawString("changed");
    g.SetPosition(old.size());
    g.WriteRawString(std::string(10 * kBS, 'k'));
    raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(child.Join(), -SIGKILL);
  EXPECT_GT(std::int64_t(ReadBytes(name).size()), std::int64_t(old.size()));
  f.OpenNamed(kOpenReadWriteShared);
  f.FinalizeTransaction();
  EXPECT_EQ(ReadBytes(name), old);
  EXPECT_FALSE(platform::FileExistsName(journal));
}

}  // namespace
}  // namespace qx
