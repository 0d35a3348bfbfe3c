/*
 * Checks the file layer against real files in scratch folders: byte-range locks, share modes,
 * case-blind names, copies and renames, end-of-file changes, injected faults, drive queries,
 * shared libraries and confinement to given folders. Most tests start from a 100-byte file of 'a'
 * that the fixture writes anew, and read the outcome both from the call's result and from
 * LastSystemError or the bytes on disk. Where another process must hold the file, a child takes
 * its lock or open, sends a letter, and waits; the parent probes only after that letter and then
 * releases and joins the child.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "platform/system_error.h"
#include "scratch_dir.h"
#include "file_bytes.h"
#include "platform/file_handle.h"

namespace qx::platform {
namespace {

using test::ChildProcess;
using test::ScratchDir;

using test::ReadBytes;
using test::WriteBytes;

using test::Handle;

// Seeks first, so it moves the handle's position. A read cut short by the end of the file counts
// as failure, just as a refused one does.
bool ReadAt(TFileHandle h, std::int64_t pos, std::int64_t n) {
  std::string buf(n, '\0');
  return SeekFileHandle(h, kSeekBegin, pos) == pos && ReadFileHandle(h, buf.data(), n) == n;
}

// The same for writing: a partial write returns false even though some bytes may have reached the
// file.
bool WriteAt(TFileHandle h, std::int64_t pos, const std::string& s) {
  return SeekFileHandle(h, kSeekBegin, pos) == pos && WriteFileHandle(h, s.data(), s.size()) == std::int64_t(s.size());
}

// The fault hook is set by a free function and belongs to no handle, so it would outlast the test
// that installed it; TearDown clears it even when an ASSERT left the body early.
struct FilesTest : ::testing::Test {
  ScratchDir dir;
  std::string file = dir / "DATA.QD";
  void SetUp() override { WriteBytes(file, std::string(100, 'a')); }
  void TearDown() override { SetFileFaultHook(nullptr); }
};

TEST_F(FilesTest, LockHeldByAnotherProcessMakesReadsWritesAndLocksFail) {
  ChildProcess child([&](ChildProcess& self) {
    TFileHandle h = OpenFileHandle(file, kAccessReadWrite, kShareDenyNone);
    if (h < 0 || !LockFileHandle(h, 10, 20)) return 1;
    self.Send('L');
    // Blocks until the parent's Send, which keeps the lock held through all the parent's probes.
    self.Receive();
    return 0;  // exiting drops the lock
  });
  ASSERT_EQ(child.Receive(), 'L');
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  ASSERT_GE(h, 0);
  // Every range touching [10, 30) is refused, as a mandatory Win32 lock does.
  for (auto [pos, n] : {std::pair{0, 11}, {29, 5}, {12, 2}, {0, 100}}) {
    // The four ranges meet the lock in different ways: 0 to 10 touches only its first byte, 29 to
    // 33 only its last, 12 to 13 lies inside it, and 0 to 99 encloses it.
    EXPECT_FALSE(ReadAt(h, pos, n)) << pos;
    EXPECT_EQ(LastSystemError(), kErrorLockViolation);
    EXPECT_FALSE(WriteAt(h, pos, std::string(n, 'x'))) << pos;
    EXPECT_FALSE(LockFileHandle(h, pos, n)) << pos;
  }
  // Bounds are half-open: bytes 0 to 9 end just before the lock, and byte 30 is the first one
  // after it.
  EXPECT_TRUE(ReadAt(h, 0, 10));
  EXPECT_TRUE(ReadAt(h, 30, 70));
  EXPECT_TRUE(WriteAt(h, 30, "b"));
  EXPECT_TRUE(LockFileHandle(h, 30, 5));
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  // Join comes first because the child's exit is what drops the lock; the same bytes that were
  // refused above are then readable and lockable.
  EXPECT_TRUE(ReadAt(h, 0, 100));
  EXPECT_TRUE(LockFileHandle(h, 10, 20));
  EXPECT_EQ(ReadBytes(file).substr(30, 1), "b");
}

// Locks belong to the handle, not the process: two handles of this one process exclude each other,
// and each range is released only by the offset and length it was locked with.
TEST_F(FilesTest, SameHandleCannotRelockAndMustUnlockExactRanges) {
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  Handle other(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  ASSERT_TRUE(LockFileHandle(h, 10, 10));
  EXPECT_FALSE(LockFileHandle(h, 10, 10));  // POSIX would merge; Windows refuses
  EXPECT_FALSE(LockFileHandle(h, 15, 10));
  EXPECT_TRUE(LockFileHandle(h, 20, 5));  // adjacent is fine
  // Bytes 10 to 24 are all locked by this handle, but as two ranges, 10 to 19 and 20 to 24, so one
  // unlock across both matches neither.
  EXPECT_FALSE(UnlockFileHandle(h, 10, 15));  // not a range that was locked
  EXPECT_FALSE(UnlockFileHandle(h, 12, 3));
  EXPECT_TRUE(UnlockFileHandle(h, 10, 10));
  EXPECT_FALSE(UnlockFileHandle(h, 10, 10));
  // The adjacent range is still held against other handles, the freed one is not.
  EXPECT_FALSE(LockFileHandle(other, 20, 1));
  EXPECT_TRUE(LockFileHandle(other, 10, 10));
  // The pairs are begin and end, not offset and length: the lock of 5 bytes at 20 shows as 20 and
  // 25. The range that the other handle now holds is not listed.
  EXPECT_EQ(HeldRanges(h), (std::vector<std::pair<std::int64_t, std::int64_t>>{{20, 25}}));
  // The holder itself reads and writes its locked bytes.
  EXPECT_TRUE(WriteAt(h, 20, "zz"));
  EXPECT_FALSE(ReadAt(other, 20, 1));
}

TEST_F(FilesTest, ShareModesBetweenHandles) {
  struct Case {
    unsigned access1, share1, access2, share2;
    bool second;
  };
  // The check runs both ways: the second open's access against what the first denies, and the
  // first's access against what the second denies. In the fifth row the first handle denies
  // nothing, yet the second is refused, because it denies writing while the first can write. In
  // the last row the first denies only reading, so a second writer gets in.
  const Case cases[] = {
      {kAccessReadWrite, kShareExclusive, kAccessRead, kShareDenyNone, false},
      {kAccessRead, kShareDenyNone, kAccessReadWrite, kShareExclusive, false},
      {kAccessRead, kShareDenyWrite, kAccessRead, kShareDenyWrite, true},
      {kAccessRead, kShareDenyWrite, kAccessReadWrite, kShareDenyNone, false},
      {kAccessReadWrite, kShareDenyNone, kAccessRead, kShareDenyWrite, false},
      {kAccessReadWrite, kShareDenyNone, kAccessReadWrite, kShareDenyNone, true},
      {kAccessWrite, kShareDenyRead, kAccessRead, kShareDenyNone, false},
      {kAccessWrite, kShareDenyRead, kAccessWrite, kShareDenyNone, true},
  };
  for (const Case& c : cases) {
    // Both handles close at the end of each round, so a case never meets the share modes of the
    // one before it.
    Handle first(OpenFileHandle(file, c.access1, c.share1));
    ASSERT_GE(first, 0);
    Handle second(OpenFileHandle(file, c.access2, c.share2));
    EXPECT_EQ(second >= 0, c.second) << c.access1 << c.share1 << c.access2 << c.share2;
    if (second < 0) {
      EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
    }
  }
  // No handle is open on the file here, so these refusals come from the argument values and not
  // from a sharing conflict.
  EXPECT_LT(OpenFileHandle(file, 3, kShareDenyNone), 0);
  EXPECT_LT(OpenFileHandle(file, kAccessRead, 5), 0);
}

TEST_F(FilesTest, ExclusiveOpenInAnotherProcessRefusesOpensAndCreates) {
  ChildProcess child([&](ChildProcess& self) {
    TFileHandle h = OpenFileHandle(file, kAccessReadWrite, kShareExclusive);
    if (h < 0) return 1;
    self.Send('O');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'O');
  EXPECT_LT(OpenFileHandle(file, kAccessRead, kShareDenyNone), 0);
  EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
  // Creating over a file someone holds open leaves its bytes alone.
  EXPECT_LT(CreateFileHandle(file), 0);
  EXPECT_EQ(ReadBytes(file), std::string(100, 'a'));
  child.Send();
  EXPECT_EQ(child.Join(), 0);
  // The child has exited, and its exclusive open went with it.
  Handle h(OpenFileHandle(file, kAccessRead, kShareDenyNone));
  EXPECT_GE(h, 0);
}

TEST_F(FilesTest, ReadOnlyAccessRefusesWritesButStillLocksExclusively) {
  Handle r(OpenFileHandle(file, kAccessRead, kShareDenyNone));
  Handle r2(OpenFileHandle(file, kAccessRead, kShareDenyNone));
  EXPECT_FALSE(WriteAt(r, 0, "x"));
  // POSIX record locks want a descriptor open for writing before they grant an exclusive lock; at
  // this interface read access has to be enough, and the lock must still keep out a second
  // reader's lock.
  EXPECT_TRUE(LockFileHandle(r, 0, 4));
  EXPECT_FALSE(LockFileHandle(r2, 0, 4));
  ASSERT_TRUE(SetFileReadOnly(file, true));
  EXPECT_TRUE(FileIsReadOnly(file));
  // The two open handles deny nothing, so only the attribute can be the cause of this refusal.
  EXPECT_LT(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone), 0) << "read-only attribute";
}

TEST_F(FilesTest, NamesAreFoundWithoutRegardToCase) {
  EXPECT_TRUE(FileExistsName(dir / "data.qd"));
  EXPECT_EQ(ResolveFileName(dir / "Data.Qd"), file);
  Handle h(CreateFileHandle(dir / "data.QD"));  // reuses the existing spelling
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileHandleName(h), file);
  EXPECT_FALSE(FileExistsName(dir / "data.qe"));
  // A name that matches no entry comes back as it was asked for, so it can be used to create the
  // file.
  EXPECT_EQ(ResolveFileName(dir / "new.qe"), dir / "new.qe");
  // The handle h is still open here; the name must go at once all the same.
  EXPECT_TRUE(DeleteFileName(dir / "DATA.qd"));
  EXPECT_FALSE(FileExistsName(file));
}

// A folder of many entries is read over several batches; names outside
// ASCII (stored in UTF-8, asked for in the ANSI code page) match without
// regard to case too, and of several spellings every caller gets the same.
TEST_F(FilesTest, ACaseBlindLookupFindsNamesPastManyEntriesAndOutsideAscii) {
  // The names are 34 to 36 bytes long, so the 400 of them take over 14,000 bytes.
  for (int i = 0; i < 400; ++i) WriteBytes(dir / ("filler-entry-with-a-long-name-" + std::to_string(i) + ".qd"), "x");
  WriteBytes(dir / "\xD0\x97\xD0\xB0\xD0\xBA\xD0\xB0\xD0\xB7\xD1\x8B.QD", "z");  // "Заказы.QD"
  WriteBytes(dir / "twice.qs", "1");
  WriteBytes(dir / "TWICE.qs", "2");
  const std::string ansiLower = dir / "\xE7\xE0\xEA\xE0\xE7\xFB.qd";  // "заказы.qd" in Windows-1251
  // The answer is in the ANSI code page like the question, with the stored capital letter: E7
  // asked for, C7 returned, though the disk holds UTF-8.
  EXPECT_EQ(ResolveFileName(ansiLower), dir / "\xC7\xE0\xEA\xE0\xE7\xFB.QD");
  EXPECT_TRUE(FileExistsName(ansiLower));
  EXPECT_EQ(ResolveFileName(dir / "FILLER-ENTRY-WITH-A-LONG-NAME-399.QD"), dir / "filler-entry-with-a-long-name-399.qd");
  // Both spellings match. The one expected was created second but sorts first by byte value, so
  // the choice does not follow the order of creation.
  EXPECT_EQ(ResolveFileName(dir / "Twice.QS"), dir / "TWICE.qs");
  EXPECT_EQ(ResolveFileName(dir / "absent.qd"), dir / "absent.qd");
}

// Unlike the other name calls, this one does no case-blind search.
TEST_F(FilesTest, ChangeStampSeesARewriteAndOnlyTheNameAsSpelt) {
  std::int64_t changed = 0, size = 0;
  ASSERT_TRUE(FileChangeStamp(file, changed, size));
  EXPECT_EQ(size, 100);
  EXPECT_GT(changed, 0);
  // Written again with other bytes and a time set apart: both parts move.
  WriteBytes(file, "shorter");
  // Two writes in quick succession can get the same time stamp from the file system; moving it 5
  // seconds on makes the difference certain.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  std::int64_t changedAgain = 0, sizeAgain = 0;
  ASSERT_TRUE(FileChangeStamp(file, changedAgain, sizeAgain));
  EXPECT_EQ(sizeAgain, 7);
  EXPECT_NE(changedAgain, changed);
  // Another spelling, a missing file and a folder are no file to look at.
  EXPECT_FALSE(FileChangeStamp(dir / "data.qd", changed, size));
  EXPECT_FALSE(FileChangeStamp(dir / "none.qd", changed, size));
  EXPECT_FALSE(FileChangeStamp(dir.Path(), changed, size));
  EXPECT_FALSE(FileChangeStamp("", changed, size));
}

TEST_F(FilesTest, RenameRefusesToReplaceAndCopyDuplicatesBytes) {
  WriteBytes(dir / "B.QD", "other");
  // The target differs from B.QD only in case. A plain rename on a case-sensitive file system
  // would succeed and leave two files whose names match each other.
  EXPECT_FALSE(RenameFileName(file, dir / "b.qd"));
  EXPECT_EQ(ReadBytes(dir / "B.QD"), "other");
  // The last argument set to true refuses an existing target: this copy works because C.QD is
  // absent, the next one fails because it is now there, and false then lets it be replaced.
  EXPECT_TRUE(CopyFileName(file, dir / "C.QD", true));
  EXPECT_EQ(ReadBytes(dir / "C.QD"), std::string(100, 'a'));
  EXPECT_FALSE(CopyFileName(file, dir / "C.QD", true));
  EXPECT_TRUE(CopyFileName(dir / "B.QD", dir / "C.QD", false));
  EXPECT_EQ(ReadBytes(dir / "C.QD"), "other");
  EXPECT_TRUE(RenameFileName(file, dir / "D.QD"));
  EXPECT_FALSE(FileExistsName(file));
  // The pattern matches without regard to case, and the result carries the stored spelling.
  EXPECT_EQ(ListDirectory(dir.Path(), "d.*"), std::vector<std::string>{"D.QD"});
}

TEST_F(FilesTest, SetEndOfFileCutsAndExtendsAtThePosition) {
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareExclusive));
  ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 40), 40);
  ASSERT_TRUE(SetEndOfFileHandle(h));
  EXPECT_EQ(FileHandleSize(h), 40);
  // Seeking 10 past the end of a 40-byte file gives 50 but does not change the size; the next call
  // does, filling the gap with zeros.
  ASSERT_EQ(SeekFileHandle(h, kSeekEnd, 10), 50);
  ASSERT_TRUE(SetEndOfFileHandle(h));
  EXPECT_EQ(ReadBytes(file), std::string(40, 'a') + std::string(10, '\0'));
  EXPECT_TRUE(FlushFileHandle(h));
}

TEST_F(FilesTest, InjectedShortWriteReportsWhatReachedTheFile) {
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareExclusive));
  // The hook is asked by operation name: a write passes 3 bytes and then fails with error 28,
  // while an empty FileFault lets other operations through.
  SetFileFaultHook([](const char* op, const std::string&, std::int64_t) {
    return std::string(op) == "write" ? FileFault{3, 28} : FileFault{};
  });
  ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 0), 0);
  // A short write returns the count that got through, not -1, so a caller must compare it with the
  // count requested and then look at LastSystemError.
  EXPECT_EQ(WriteFileHandle(h, "xxxxxx", 6), 3);
  EXPECT_EQ(LastSystemError(), 28);
  EXPECT_EQ(ReadBytes(file).substr(0, 7), "xxxaaaa");
  SetFileFaultHook([](const char*, const std::string&, std::int64_t) { return FileFault{0, 5}; });
  EXPECT_FALSE(FlushFileHandle(h));
  EXPECT_EQ(LastSystemError(), 5);
}

TEST(DriveKinds, RemoteRamAndBlockSizes) {
  // The two leading slashes decide this; the missing path with a single slash below gives
  // kDriveOther instead.
  EXPECT_EQ(GetDriveKindOfPath("//server/share/dir"), kDriveRemote);
  if (DirectoryExistsName("/dev/shm")) {
    EXPECT_EQ(GetDriveKindOfPath("/dev/shm"), kDriveRAMDisk);
  }
  EXPECT_EQ(GetDriveKindOfPath("/no/such/place"), kDriveOther);
  EXPECT_GT(GetBlockSizeOfPath("/"), 0);
  EXPECT_EQ(GetBlockSizeOfPath("/no/such/place"), -1);
  EXPECT_GE(GetFreeBytesOfPath("/"), 0);
}

TEST(SharedLibraries, LoadsAndFindsProcedures) {
  void* m = LoadSharedLibrary("libm.so.6");
  ASSERT_NE(m, nullptr);
  // The lookup yields an untyped address, so the cast must match the C signature exactly. The
  // pointer must not be called after the library is freed.
  auto cosFn = reinterpret_cast<double (*)(double)>(GetSharedLibraryProc(m, "cos"));
  ASSERT_NE(cosFn, nullptr);
  EXPECT_DOUBLE_EQ(cosFn(0.0), 1.0);
  EXPECT_EQ(GetSharedLibraryProc(m, "no_such_procedure_here"), nullptr);
  EXPECT_TRUE(FreeSharedLibrary(m));
  EXPECT_EQ(LoadSharedLibrary("libqx-not-there.so"), nullptr);
}

TEST(FileNameConfinementTest, LinksDoNotLeadOutOfTheFolders) {
  ScratchDir inside, outside;
  WriteBytes(outside / "secret", "outside");
  WriteBytes(inside / "own", "inside");
  namespace fs = std::filesystem;
  fs::create_directory_symlink(outside.Path(), inside / "dir");
  fs::create_symlink(outside / "secret", inside / "file");
  // The target does not exist, so a creation that followed this link would make a new file
  // outside.
  fs::create_symlink(outside / "new", inside / "dangling");
  fs::create_symlink(inside / "own", inside / "same");
  // Without a confinement every name works as before.
  { Handle h(OpenFileHandle(inside / "file", kAccessRead, kShareDenyNone)); EXPECT_GE(h.h, 0); }
  {
    FileNameConfinement confined({inside.Path()});
    { Handle h(OpenFileHandle(inside / "own", kAccessReadWrite, kShareDenyNone)); EXPECT_GE(h.h, 0); }
    struct Case {
      const char* what;
      std::string name;
      int error;
    };
    // The error tells the two refusals apart: EACCES when the path lies or leads outside the
    // folders, ELOOP when the last part of the name is itself a link, wherever it points.
    const Case cases[] = {
        {"a folder link leading out", inside / "dir/secret", EACCES},
        {"a file link leading out", inside / "file", ELOOP},
        {"a file link inside (never followed)", inside / "same", ELOOP},
        {"a name outside", outside / "secret", EACCES},
        {"a relative name (the working folder)", "secret", EACCES},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Handle h(OpenFileHandle(c.name, kAccessRead, kShareDenyNone));
      EXPECT_EQ(h.h, kInvalidFileHandle);
      EXPECT_EQ(LastSystemError(), c.error);
    }
    // Creations, copies, renames and deletions are refused alike.
    EXPECT_EQ(CreateFileHandle(inside / "dangling"), kInvalidFileHandle);
    EXPECT_EQ(CreateFileHandle(inside / "dir/made"), kInvalidFileHandle);
    // Replacing is allowed here, so the refusal is due to the link and not to an existing target.
    EXPECT_FALSE(CopyFileName(inside / "own", inside / "dangling", false));
    EXPECT_FALSE(CopyFileName(inside / "file", inside / "copy", false));
    EXPECT_FALSE(RenameFileName(inside / "own", inside / "dir/moved"));
    EXPECT_FALSE(DeleteFileName(inside / "dir/secret"));
    // The folder behind the link does hold a file; a refused listing shows as an empty one.
    EXPECT_TRUE(ListDirectory(inside / "dir", "*").empty());
    std::string bytes;
    EXPECT_NE(ReadWholeFile(inside / "file", bytes), WholeFileRead::kRead);
    {
      // Confinements nest; the inner one ends, the outer one holds again.
      FileNameConfinement wider({inside.Path(), outside.Path()});
      // The inner confinement replaces the outer one rather than narrowing it, which is why a
      // folder refused a moment ago can be read here.
      EXPECT_EQ(ReadWholeFile(inside / "dir/secret", bytes), WholeFileRead::kRead);
    }
    EXPECT_NE(ReadWholeFile(inside / "dir/secret", bytes), WholeFileRead::kRead);
  }
  // With the confinement gone, names are looked up freely again, so these checks can see whether a
  // refused call left something behind.
  EXPECT_FALSE(FileExistsName(outside / "new"));
  EXPECT_FALSE(FileExistsName(inside / "copy"));
  EXPECT_EQ(ReadBytes(outside / "secret"), "outside");
  EXPECT_TRUE(FileExistsName(inside / "dir/secret"));
}

}  // namespace
}  // namespace qx::platform
