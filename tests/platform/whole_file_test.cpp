// Whole-file reading, replacing a file through a temporary one, renaming
// over a file and creating a file that must be new.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "scratch_dir.h"
#include "file_bytes.h"

namespace qx::platform {
namespace {

using test::ChildProcess;
using test::ScratchDir;

using test::ReadBytes;
using test::WriteBytes;

struct WholeFileTest : ::testing::Test {
  ScratchDir dir;
  void TearDown() override { SetFileFaultHook(nullptr); }
  // The operations the fault hook saw, as "op name" lines relative to dir.
  std::vector<std::string> ops;
  void RecordOps() {
    SetFileFaultHook([this](const char* op, const std::string& name, std::int64_t) {
      ops.push_back(std::string(op) + " " + name.substr(name.find_last_of('/') + 1));
      return FileFault{};
    });
  }
};

TEST_F(WholeFileTest, ReadWholeFileAnswersTheBytesOrSaysWhyNot) {
  const std::string name = dir / "a.bin";
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteBytes(name, bytes);
  std::string s;
  EXPECT_EQ(ReadWholeFile(name, s), WholeFileRead::kRead);
  EXPECT_EQ(s, bytes);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(ReadWholeFile(name, v), WholeFileRead::kRead);
  EXPECT_EQ(std::string(v.begin(), v.end()), bytes);
  // The case rule finds the file under another spelling.
  EXPECT_EQ(ReadWholeFile(dir / "A.BIN", s), WholeFileRead::kRead);
  EXPECT_EQ(s, bytes);

  WriteBytes(dir / "empty", "");
  s = "stale";
  EXPECT_EQ(ReadWholeFile(dir / "empty", s), WholeFileRead::kRead);
  EXPECT_EQ(s, "");

  s = "stale";
  EXPECT_EQ(ReadWholeFile(dir / "missing", s), WholeFileRead::kOpenFailed);
  EXPECT_EQ(LastSystemError(), ENOENT);
  EXPECT_EQ(s, "");
  EXPECT_EQ(ReadWholeFile(dir.Path(), s), WholeFileRead::kOpenFailed);
  EXPECT_EQ(ReadWholeFile(name, s, 199999), WholeFileRead::kTooLarge);
  EXPECT_EQ(LastSystemError(), EFBIG);
  EXPECT_EQ(s, "");
  EXPECT_EQ(ReadWholeFile(name, s, 200000), WholeFileRead::kRead);
}

TEST_F(WholeFileTest, ReadWholeFileHonoursAnotherProcesssLocksAndShareMode) {
  const std::string name = dir / "locked.bin";
  WriteBytes(name, std::string(100, 'x'));
  for (bool exclusive : {false, true}) {
    ChildProcess child([&](ChildProcess& self) {
      TFileHandle h = exclusive ? OpenFileHandle(name, kAccessReadWrite, kShareExclusive)
                                : OpenFileHandle(name, kAccessReadWrite, kShareDenyNone);
      if (h < 0 || (!exclusive && !LockFileHandle(h, 50, 1))) return 1;
      self.Send('L');
      self.Receive();
      return 0;
    });
    ASSERT_EQ(child.Receive(), 'L');
    std::string s;
    if (exclusive) {
      EXPECT_EQ(ReadWholeFile(name, s), WholeFileRead::kOpenFailed);
      EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
    } else {
      EXPECT_EQ(ReadWholeFile(name, s), WholeFileRead::kReadFailed);
      EXPECT_EQ(LastSystemError(), kErrorLockViolation);
    }
    child.Send();
    EXPECT_EQ(child.Join(), 0);
    EXPECT_EQ(ReadWholeFile(name, s), WholeFileRead::kRead);
  }
}

TEST_F(WholeFileTest, ReplacingFileSwapsTheWholeFileInAtCommitOnly) {
  const std::string name = dir / "report.xls";
  WriteBytes(name, "old bytes");
  RecordOps();
  {
    ReplacingFile f;
    ASSERT_TRUE(f.Open(name));
    ASSERT_TRUE(f.Write("new ", 4));
    ASSERT_TRUE(f.Write("content", 7));
    EXPECT_EQ(ReadBytes(name), "old bytes") << "the target is untouched until Commit";
    ASSERT_TRUE(f.Commit());
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(ReadBytes(name), "new content");
  EXPECT_EQ(ListDirectory(dir.Path(), "*"), std::vector<std::string>{"report.xls"});
  // Data on the disk before the name points at it, the name durable last.
  ASSERT_EQ(ops.size(), 6u);
  const std::string temp = ops[0].substr(7);
  EXPECT_EQ(temp.rfind("report.xls.~", 0), 0u) << temp;
  EXPECT_EQ(ops, (std::vector<std::string>{"create " + temp, "write " + temp, "write " + temp, "flush " + temp,
                                           "rename " + temp, "dirflush " + dir.Path().substr(1 + dir.Path().find_last_of('/'))}));
}

TEST_F(WholeFileTest, ReplacingFileLeftWithoutCommitLeavesTheTargetAndNoTemporary) {
  const std::string name = dir / "keep.txt";
  WriteBytes(name, "kept");
  {
    ReplacingFile f;
    ASSERT_TRUE(f.Open(name));
    ASSERT_TRUE(f.Write("lost", 4));
  }
  {
    ReplacingFile f;
    ASSERT_TRUE(f.Open(name));
    f.Discard();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Commit());
  }
  EXPECT_EQ(ReadBytes(name), "kept");
  EXPECT_EQ(ListDirectory(dir.Path(), "*"), std::vector<std::string>{"keep.txt"});
}

TEST_F(WholeFileTest, TwoWritersOfOneTargetUseTwoTemporaryFiles) {
  const std::string name = dir / "both.txt";
  ReplacingFile a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  ASSERT_TRUE(a.Write("first", 5));
  ASSERT_TRUE(b.Write("second", 6));
  ASSERT_TRUE(a.Commit());
  EXPECT_EQ(ReadBytes(name), "first");
  ASSERT_TRUE(b.Commit());
  EXPECT_EQ(ReadBytes(name), "second");
}

TEST_F(WholeFileTest, AFailedStepReportsTheSystemErrorAndKeepsTheOldFile) {
  const std::string name = dir / "full.bin";
  for (const char* failing : {"create", "write", "flush", "rename"}) {
    SCOPED_TRACE(failing);
    WriteBytes(name, "old");
    SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
      FileFault f;
      if (std::string(op) == failing) f.Allow = 1;  // a write stops after one byte
      return f;
    });
    const std::string data(5000, 'n');
    EXPECT_FALSE(ReplaceFileContents(name, data.data(), static_cast<std::int64_t>(data.size())));
    EXPECT_EQ(LastSystemError(), 28);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(ReadBytes(name), "old");
    EXPECT_EQ(ListDirectory(dir.Path(), "*"), std::vector<std::string>{"full.bin"});
  }
  // A folder that does not exist: nothing can be created.
  EXPECT_FALSE(ReplaceFileContents(dir / "none/x.bin", "x", 1));
  EXPECT_EQ(LastSystemError(), ENOENT);
}

TEST_F(WholeFileTest, ReplacingKeepsTheExistingSpellingOfTheTarget) {
  WriteBytes(dir / "PRICE.TXT", "old");
  ASSERT_TRUE(ReplaceFileContents(dir / "price.txt", "new", 3));
  EXPECT_EQ(ListDirectory(dir.Path(), "*"), std::vector<std::string>{"PRICE.TXT"});
  EXPECT_EQ(ReadBytes(dir / "PRICE.TXT"), "new");
}

// A writer killed right before any of its file operations leaves the target
// exactly old or exactly new; new once the rename has run.
TEST_F(WholeFileTest, AWriterKilledAtAnyPointLeavesTheOldOrTheNewFile) {
  const std::string name = dir / "crash.bin";
  const std::string old(3000, 'o');
  const std::string fresh = std::string(7000, 'N') + "end";
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 100 && !finished; ++k) {
    WriteBytes(name, old);
    ChildProcess child([&](ChildProcess& self) {
      int count = 0;
      SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
        if (++count == k) raise(SIGKILL);
        if (std::string(op) == "dirflush") self.Send('R');  // the rename has run
        return FileFault{};
      });
      ReplacingFile f;
      bool ok = f.Open(name);
      for (std::size_t at = 0; ok && at < fresh.size(); at += 1000)
        ok = f.Write(fresh.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(1000, fresh.size() - at)));
      return ok && f.Commit() ? 0 : 1;
    });
    const int rc = child.Join();
    const bool renamed = child.Receive(0) == 'R';
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    const std::string now = ReadBytes(name);
    if (renamed || rc == 0)
      EXPECT_EQ(now, fresh) << "killed before operation " << k;
    else
      EXPECT_TRUE(now == old || now == fresh) << "killed before operation " << k;
    sawOld += now == old;
    sawNew += now == fresh;
  }
  EXPECT_EQ(finished, 13) << "create, 8 writes, flush, rename, folder flush; then a run that finishes";
  EXPECT_EQ(sawOld, 11);
  EXPECT_EQ(sawNew, 2);
}

// The id of a process that has ended and been waited for: no process runs
// under it until the system has gone round its whole range of ids.
pid_t EndedProcessId() {
  ChildProcess ended([](ChildProcess&) { return 0; });
  ended.Join();
  return ended.Pid();
}

// A sweep of a target's leftovers takes the temporary files whose maker is
// dead, and only those: not one its maker still holds, not one of a process
// that runs (it may be between closing its file and renaming it), not a
// name of another target or one the platform does not make.
TEST_F(WholeFileTest, ASweepRemovesOnlyTemporariesWhoseMakerIsDead) {
  const std::string name = dir / "FMain.STM";
  WriteBytes(name, "layout");
  const std::string dead = std::to_string(EndedProcessId());
  ChildProcess live([](ChildProcess& self) {
    self.Receive(60000);
    return 0;
  });
  ASSERT_TRUE(live.Started());
  const std::string running = std::to_string(live.Pid());
  struct Left {
    std::string File;
    bool Goes;
  };
  const std::vector<Left> left = {
      {"FMain.STM.~" + dead + "_1", true},
      {"fmain.stm.~" + dead + "_7", true},  // the target spelt otherwise
      {"FMain.STM.~0_1", true},             // no process has the id 0
      {"FMain.STM.~" + std::to_string(getpid()) + "_900", true},  // this process's, held by none
      {"FMain.STM.~" + running + "_1", false},
      {"FMain.STM.~" + dead + "_x", false},
      {"FMain.STM.QT.~" + dead + "_1", false},
      {"Other.STM.~" + dead + "_1", false},
  };
  for (const Left& l : left) WriteBytes(dir / l.File, "left");
  std::string held;
  const TFileHandle h = CreateFileHandleBeside(name, held);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(RemoveLeftBeside(name), 4);
  for (const Left& l : left) EXPECT_EQ(FileExistsName(dir / l.File), !l.Goes) << l.File;
  EXPECT_TRUE(FileExistsName(held));
  // Once the other process has ended and this one lets go, their files go
  // too; one call serves several targets of a folder.
  live.Send();
  EXPECT_EQ(live.Join(), 0);
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(RemoveLeftBeside(std::vector<std::string>{name, dir / "Other.STM"}), 3);
  std::vector<std::string> stay = ListDirectory(dir.Path(), "*.~*");
  std::sort(stay.begin(), stay.end());
  EXPECT_EQ(stay, (std::vector<std::string>{"FMain.STM.QT.~" + dead + "_1", "FMain.STM.~" + dead + "_x"}));
  EXPECT_EQ(ReadBytes(name), "layout");
}

// A writer of another process between closing its temporary file and
// renaming it over the target holds the file no longer: a sweep of the
// target's leftovers then must not take it.
TEST_F(WholeFileTest, ASweepLeavesTheTemporaryAWriterIsAboutToRename) {
  const std::string name = dir / "qxorders.ini";
  WriteBytes(name, "old");
  ChildProcess writer([&](ChildProcess& self) {
    SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
      if (std::string(op) == "rename") {
        self.Send('R');
        self.Receive();
      }
      return FileFault{};
    });
    return ReplaceFileContents(name, "new", 3) ? 0 : 1;
  });
  ASSERT_EQ(writer.Receive(), 'R');
  ASSERT_EQ(ListDirectory(dir.Path(), "qxorders.ini.~*").size(), 1u);
  EXPECT_EQ(RemoveLeftBeside(name), 0);
  writer.Send();
  EXPECT_EQ(writer.Join(), 0) << "the writer's rename found its file";
  EXPECT_EQ(ReadBytes(name), "new");
}

TEST_F(WholeFileTest, RenameFileOverReplacesAnExistingFileRenameFileNameDoesNot) {
  WriteBytes(dir / "from", "from");
  WriteBytes(dir / "to", "to");
  EXPECT_FALSE(RenameFileName(dir / "from", dir / "to"));
  EXPECT_EQ(LastSystemError(), EEXIST);
  RecordOps();
  EXPECT_TRUE(RenameFileOver(dir / "from", dir / "to"));
  EXPECT_EQ(ops, std::vector<std::string>{"rename from"});
  EXPECT_EQ(ReadBytes(dir / "to"), "from");
  EXPECT_FALSE(FileExistsName(dir / "from"));
  EXPECT_FALSE(RenameFileOver(dir / "from", dir / "to"));
  EXPECT_EQ(LastSystemError(), ENOENT);
  EXPECT_TRUE(RenameFileOver(dir / "to", dir / "new"));
  EXPECT_EQ(ReadBytes(dir / "new"), "from");
}

TEST_F(WholeFileTest, CreateNewFileHandleRefusesAnExistingName) {
  WriteBytes(dir / "taken", "keep");
  EXPECT_EQ(CreateNewFileHandle(dir / "TAKEN"), kInvalidFileHandle);
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_EQ(ReadBytes(dir / "taken"), "keep");
  TFileHandle h = CreateNewFileHandle(dir / "fresh");
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(h, "abc", 3), 3);
  // No sharing, as CreateFileHandle.
  EXPECT_EQ(OpenFileHandle(dir / "fresh", kAccessRead, kShareDenyNone), kInvalidFileHandle);
  EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
  EXPECT_TRUE(CloseFileHandle(h));
  EXPECT_EQ(ReadBytes(dir / "fresh"), "abc");
}

}  // namespace
}  // namespace qx::platform
