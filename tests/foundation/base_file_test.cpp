/*
 * Exercises TQXBaseFile and its helper functions on real files, on the memory device and against a
 * second process. The disk and memory tests follow one pattern: change the file through the
 * object, then compare the bytes with what ReadBytes or MemoryImage returns. The tests with a
 * child process pass single characters in both directions, so that the parent acts only while the
 * child holds the file or its lock.
 */
#include "foundation/base_file.h"

#include "child_process.h"
#include "file_test_support.h"

namespace qx {
namespace {

using test::ChildProcess;
using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

TEST(BaseFileNames, PartsAndComposition) {
  struct Case {
    const char* full;
    const char* drive;
    const char* path;
    const char* name;
    const char* ext;
    // What GetFullFileName builds from the parts. It can differ from the input: an empty extension
    // still leaves the dot, as in "NAME.".
    const char* composed;
  };
  // Only the last dot of the name starts the extension, so C.tar.gz splits into C.tar and gz. A
  // leading double slash makes the server the drive, and the path then has no slash in front.
  const Case cases[] = {
      {"/data/tables/ORDERS.QD", "", "/data/tables", "ORDERS", "QD", "/data/tables/ORDERS.QD"},
      {"/A.QD", "", "/", "A", "QD", "/A.QD"},
      {"rel/x.y/NAME", "", "rel/x.y", "NAME", "", "rel/x.y/NAME."},  // a dot in a directory is no extension
      {"//server/share/dir/B.QI", "//server", "share/dir", "B", "QI", "//server/share/dir/B.QI"},
      {"C.tar.gz", "", "", "C.tar", "gz", "C.tar.gz"},
  };
  for (const Case& c : cases) {
    TQXBaseFile f;
    f.SetFullFileName(c.full);
    EXPECT_EQ(f.Drive(), c.drive) << c.full;
    EXPECT_EQ(f.Path(), c.path) << c.full;
    EXPECT_EQ(f.Name(), c.name) << c.full;
    EXPECT_EQ(f.Ext(), c.ext) << c.full;
    EXPECT_EQ(f.GetFullFileName(), c.composed) << c.full;
    EXPECT_EQ(f.FileName(), c.composed) << c.full;
  }
  TQXBaseFile f;
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  f.SetFullFileName("/a/b/C.QD");  // one compound update, one notification
  EXPECT_EQ(changes, 1);
  f.SetExt("QE");
  EXPECT_EQ(changes, 2);
  f.SetExt("qe");  // same name without regard to case
  EXPECT_EQ(changes, 2);
  // The final slash is not doubled in the result. The lower-case "qe" there shows that the change
  // of case was stored although it notified nobody.
  f.SetPath("/x/");
  EXPECT_EQ(f.GetFullFileName(), "/x/C.qe");
}

struct BaseFileTest : FileFixture {};

TEST_F(BaseFileTest, CreateWriteReadSeekAndErrors) {
  TQXBaseFile f;
  const std::string name = Path("T.QD");
  // A newly created file is exclusive and counts as modified, unlike the shared open of the same
  // file further down.
  f.CreateFile(name, false);
  EXPECT_TRUE(f.Exclusive());
  EXPECT_TRUE(f.Modified());
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.Seek(platform::kSeekBegin, 6), 6);
  char buf[16] = {};
  // 16 bytes are asked for, but only 5 of the 11 lie after position 6, so the count is short and
  // no error is raised.
  EXPECT_EQ(f.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  // 5 back from the end at 11 gives 6, and 2 further gives 8, which is where SetEOF then cuts the
  // file.
  EXPECT_EQ(f.Seek(platform::kSeekEnd, -5), 6);
  EXPECT_EQ(f.Seek(platform::kSeekCurrent, 2), 8);
  f.SetEOF();
  EXPECT_QX_ERROR(f.SetName("X"), "File must be closed");
  EXPECT_FALSE(f.IsOpen());  // the error closed it first
  EXPECT_EQ(ReadBytes(name), "hello wo");
  EXPECT_QX_ERROR(f.Read(buf, 1), "TQXBaseFile.Read\r" + name + "\rFile must be opened");
  EXPECT_QX_ERROR(f.CreateFile(name, false), "File already exists");
  // A missing file and a missing directory give the same message here.
  EXPECT_QX_ERROR(f.OpenFile(Path("none.QD"), kOpenReadWriteShared), "File does not exist");
  EXPECT_QX_ERROR(f.OpenFile(Path("no/dir/x.QD"), kOpenReadWriteShared), "File does not exist");
  f.OpenFile(name, kOpenReadWriteShared);
  EXPECT_FALSE(f.Exclusive());
  EXPECT_FALSE(f.Modified());
  EXPECT_EQ(f.Seek(platform::kSeekEnd, 0), 8);
  // The size is 8, so this target would be -1. On a disk file that is an error, while the memory
  // device stops at 0.
  EXPECT_QX_ERROR(f.Seek(platform::kSeekEnd, -9), "Uncertain file error");
}

TEST_F(BaseFileTest, ReadOnlyAttributeOpensForReadingAndSkipsTheFlush) {
  const std::string name = Path("RO.QD");
  WriteBytes(name, "abc");
  // The attribute must be set before the open, because the open is what falls back to reading
  // only.
  ASSERT_TRUE(platform::SetFileReadOnly(name, true));
  TQXBaseFile f;
  f.OpenFile(name, kOpenReadWriteShared);
  EXPECT_TRUE(f.ReadOnly());
  int flushes = 0;
  // The hook only counts: it returns an empty fault, so the operations themselves go on as usual.
  platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
    flushes += std::string(op) == "flush";
    return platform::FileFault{};
  });
  // Commit reports success although no flush is issued, as the counter confirms after the close.
  EXPECT_TRUE(f.CommitFile());
  EXPECT_QX_ERROR(f.Write("x", 1), "Uncertain file error");
  EXPECT_TRUE(f.IsOpen());  // a short write leaves the file open
  f.CloseFile();
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(ReadBytes(name), "abc");
}

TEST_F(BaseFileTest, MemoryDeviceImage) {
  TQXBaseFile f;
  f.SetDevice(qdtMemory);
  f.SetMemoryGrowthStep(16);
  f.CreateFile(Path("M.QD"), false);
  // Creating on the memory device leaves the disk untouched until SaveToFile.
  EXPECT_FALSE(platform::FileExistsName(Path("M.QD")));
  EXPECT_EQ(f.Write("0123456789", 10), 10);
  EXPECT_EQ(f.MemoryImage(), "0123456789");
  EXPECT_EQ(f.Seek(platform::kSeekBegin, 100), 10);  // stops at the memory size
  EXPECT_EQ(f.Seek(platform::kSeekCurrent, -100), 0);
  f.Seek(platform::kSeekBegin, 20);
  EXPECT_EQ(f.LogicalPosition(), 10);
  f.Seek(platform::kSeekBegin, 4);
  f.SetEOF();
  EXPECT_EQ(f.MemorySize(), 4);
  EXPECT_EQ(f.MemoryImage(), "0123");
  // Locks on the memory device succeed even for a range that reaches past the 4 bytes held.
  EXPECT_TRUE(f.Lock(false, 0, 100));
  EXPECT_TRUE(f.Unlock(0, 100));
  f.CloseFile();
  // An empty name means the object's own file name. The image outlives CloseFile, so it can be
  // saved afterwards.
  f.SaveToFile("", false);
  EXPECT_EQ(ReadBytes(Path("M.QD")), "0123");
  // False refuses to replace an existing file.
  EXPECT_QX_ERROR(f.SaveToFile("", false), "File already exists");

  TQXBaseFile g;
  g.SetDevice(qdtMemory);
  g.LoadFromFile(Path("M.QD"), true);
  EXPECT_EQ(g.MemorySize(), 4);
  EXPECT_QX_ERROR(g.LoadFromFile(Path("none"), true), "File does not exist");
}

// A memory file built record by record, rewritten in the middle, cut deep
// and grown again: reads and the saved file give exactly the written bytes
// at every size (no stale bytes from before a cut, none lost in growth).
TEST_F(BaseFileTest, MemoryImageGrowsCutsAndGrowsAgain) {
  // Step 0 and a large step must give the same bytes: the step may affect only how room is
  // reserved, never the contents.
  for (std::int64_t step : {std::int64_t(0), std::int64_t(16384)}) {
    SCOPED_TRACE(step);
    TQXBaseFile f;
    f.SetDevice(qdtMemory);
    f.SetMemoryGrowthStep(step);
    const std::string name = Path("G" + std::to_string(step) + ".QD");
    f.CreateFile(name, false);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
      std::string r(51, char('A' + i % 26));
      // The letters repeat every 26 records. The counter in the first byte tells such records
      // apart, so a block copied to the wrong place shows up.
      r[0] = char(i & 0xFF);
      ASSERT_EQ(f.Write(r.data(), 51), 51);
      expected += r;
    }
    f.Seek(platform::kSeekBegin, 1000);
    f.Write("middle", 6);
    expected.replace(1000, 6, "middle");
    EXPECT_EQ(f.MemorySize(), std::int64_t(expected.size()));
    EXPECT_EQ(f.MemoryImage(), expected);
    // Ten bytes more than the file holds, so the read runs into the end and must return the real
    // size, 5000 * 51 = 255000.
    std::string back(expected.size() + 10, '?');
    f.Seek(platform::kSeekBegin, 0);
    EXPECT_EQ(f.Read(back.data(), std::int64_t(back.size())), std::int64_t(expected.size()));
    EXPECT_EQ(back.substr(0, expected.size()), expected);

    f.Seek(platform::kSeekBegin, 100);
    // Cuts at the current position, 100. The next write of 13 bytes must leave exactly 113, with
    // nothing from the old contents behind it.
    f.SetEOF();
    expected.resize(100);
    EXPECT_EQ(f.Seek(platform::kSeekEnd, 0), 100);
    f.Write("after the cut", 13);
    expected += "after the cut";
    EXPECT_EQ(f.MemoryImage(), expected);
    f.CloseFile();
    f.SaveToFile("", false);
    EXPECT_EQ(ReadBytes(name), expected);

    TQXBaseFile g;
    g.SetDevice(qdtMemory);
    g.LoadFromFile(name, true);
    EXPECT_EQ(g.MemoryImage(), expected);
    // Opening after LoadFromFile must keep the loaded image, because the appended "+" is expected
    // right behind it.
    g.OpenFile(name, kOpenReadWriteExclusive);
    g.Seek(platform::kSeekEnd, 0);
    g.Write("+", 1);
    EXPECT_EQ(g.MemoryImage(), expected + "+");
    g.CloseFile();
  }
}

TEST_F(BaseFileTest, SaveToFileThatCannotBeWrittenKeepsTheImage) {
  TQXBaseFile f;
  f.SetDevice(qdtMemory);
  f.CreateFile(Path("IMG.QD"), false);
  f.Write("precious", 8);
  f.CloseFile();
  // Both failed saves, this one for a missing directory and the next for a failing write, must
  // leave the image in memory, since it is the only good copy of the data.
  EXPECT_QX_ERROR(f.SaveToFile(Path("missing/dir/IMG.QD"), true), "Unable to create a file");
  EXPECT_EQ(f.MemorySize(), 8);
  platform::SetFileFaultHook([](const char* op, const std::string&, std::int64_t) {
    return std::string(op) == "write" ? platform::FileFault{3, 28} : platform::FileFault{};
  });
  EXPECT_QX_ERROR(f.SaveToFile(Path("IMG.QD"), true), "Uncertain file error");
  // The hook stays active until it is removed, and the next save has to succeed.
  platform::SetFileFaultHook(nullptr);
  EXPECT_EQ(f.MemoryImage().substr(0, 8), "precious");
  // True allows replacing, so the save works whether or not the failed attempt left a file behind.
  f.SaveToFile(Path("IMG.QD"), true);
  EXPECT_EQ(ReadBytes(Path("IMG.QD")), "precious");
}

TEST_F(BaseFileTest, LockHeldByAnotherProcessRetriesAsksAndRaises) {
  const std::string name = Path("L.QD");
  WriteBytes(name, std::string(64, 'x'));
  // The child locks bytes 0 to 15, reports 'L' and keeps the lock until the parent sends a
  // character. Exit code 1 tells the parent that the lock was never obtained.
  ChildProcess child([&](ChildProcess& self) {
    TQXBaseFile other;
    other.OpenFile(name, kOpenReadWriteShared);
    if (!other.Lock(true, 0, 16)) return 1;
    self.Send('L');
    self.Receive();
    return 0;
  });
  // Without this wait the parent could try its lock before the child has one.
  ASSERT_EQ(child.Receive(), 'L');
  TQXBaseFile f;
  f.OpenFile(name, kOpenReadWriteShared);
  // Bytes 8 to 11 lie inside the child's range 0 to 15.
  EXPECT_FALSE(f.Lock(true, 8, 4));  // silent: false after the tries, nobody asked
  EXPECT_TRUE(boxes.Shown().empty());
  // The answers are queued before the call that uses them. One retry and one refusal make exactly
  // two boxes.
  boxes.Answer(platform::IDOK);      // try again once
  boxes.Answer(platform::IDCANCEL);  // then give up
  EXPECT_QX_ERROR(f.Lock(false, 8, 4), "TQXBaseFile.Lock\r" + name + "\rNetwork access");
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].Text, "File \"" + name + "\" is locked by another user. Try to lock again?");
  EXPECT_EQ(boxes.Shown()[0].Flags, unsigned(platform::MB_ICONWARNING | platform::MB_OKCANCEL));
  // A read of the locked bytes fails the same way; without a question
  // handler it raises at once after the tries.
  f.CollisionQuery = false;
  char buf[4];
  // Bytes 10 to 13 are locked by the child, whereas the read at 20 lies past the range and
  // succeeds. The failed read leaves the file open.
  f.Seek(platform::kSeekBegin, 10);
  EXPECT_QX_ERROR(f.Read(buf, 4), "TQXBaseFile.Read\r" + name + "\rNetwork access");
  EXPECT_EQ(f.Seek(platform::kSeekBegin, 20), 20);
  EXPECT_EQ(f.Read(buf, 4), 4);
  child.Send();
  // Joining first guarantees that the child's lock is gone before the parent asks for the same
  // bytes.
  EXPECT_EQ(child.Join(), 0);
  EXPECT_TRUE(f.Lock(true, 8, 4));
  EXPECT_TRUE(f.Unlock(8, 4));
  // The range was released just above, so a second unlock finds nothing and returns false without
  // raising.
  EXPECT_FALSE(f.Unlock(8, 4));
}

TEST_F(BaseFileTest, ExclusiveOpenInAnotherProcessRefusesTheOpen) {
  const std::string name = Path("X.QD");
  WriteBytes(name, "x");
  ChildProcess child([&](ChildProcess& self) {
    TQXBaseFile other;
    // The child's object must stay alive until the parent has been refused, hence the Receive
    // before the return.
    other.OpenFile(name, kOpenReadWriteExclusive);
    self.Send('O');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'O');
  TQXBaseFile f;
  EXPECT_QX_ERROR(f.OpenFile(name, kOpenReadShared), "TQXBaseFile.FileOpen\r" + name + "\rUnable to open a file");
  child.Send();
  // The open below can succeed only after the child has ended and its exclusive handle is closed.
  child.Join();
  f.OpenFile(name, kOpenReadShared);
  EXPECT_TRUE(f.IsOpen());
}

TEST_F(BaseFileTest, DeleteRenameCopy) {
  const std::string name = Path("R.QD");
  WriteBytes(name, "data");
  WriteBytes(Path("TAKEN.QD"), "t");
  TQXBaseFile f;
  f.SetFullFileName(name);
  FileCopy(f, Path("COPY.QD"));
  EXPECT_EQ(ReadBytes(Path("COPY.QD")), "data");
  // The target differs from COPY.QD only in case, and it still counts as existing.
  EXPECT_QX_ERROR(FileCopy(f, Path("copy.qd")), "TQXBaseFile.FileCopy\r" + dir.Path() + "\rcopy.qd\rFile already exists");
  EXPECT_QX_ERROR(FileRename(f, Path("TAKEN.QD")), "File already exists");
  FileRename(f, Path("NEW.QD"));
  EXPECT_EQ(f.GetFullFileName(), name);  // the object keeps its name
  // The object still names R.QD, which the rename above has moved away. It has to be given the new
  // name before it can open the file.
  EXPECT_QX_ERROR(FileRename(f, Path("NEW2.QD")), "File does not exist");
  f.SetFullFileName(Path("NEW.QD"));
  f.OpenFile(f.GetFullFileName(), kOpenReadShared);
  EXPECT_QX_ERROR(FileDelete(f), "File must be closed");
  f.CloseFile();
  FileDelete(f);
  EXPECT_FALSE(platform::FileExistsName(Path("NEW.QD")));
  EXPECT_QX_ERROR(FileDelete(f), "File does not exist");
}

TEST(DiskInfo, KindsAndBlockSizes) {
  std::string root;
  // A server path has no drive root, so the calls below must answer without one; free space is
  // then reported as -1.
  EXPECT_FALSE(ExtractDriveRoot("//server/share", root));
  EXPECT_EQ(GetDriveKind("//server/share/x"), 3);
  EXPECT_EQ(GetDiskClusterSize("//server/share/x"), 4096);
  EXPECT_EQ(GetDiskFreeBytes("//server/share/x"), -1);
  EXPECT_EQ(GetDriveKind("/dev/shm/not/yet/there.qd"), 5);  // tmpfs, found from the nearest directory
  const std::int64_t bs = GetDiskBlockSize("/tmp");
  EXPECT_GE(bs, 2048);
  EXPECT_LE(bs, 8192);
  EXPECT_EQ(bs % 512, 0);
  EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
  // An empty path stays empty, since a slash added to it would turn it into the root directory.
  EXPECT_EQ(AddTrailingBackslash(""), "");
}

TEST_F(BaseFileTest, ListFileNamesGivesNamesBeforeTheFirstDot) {
  WriteBytes(Path("ORDERS.QD"), "");
  WriteBytes(Path("orders.qi.bak"), "");
  WriteBytes(Path("OTHER.QE"), "");
  std::vector<std::string> names;
  // The pattern matches without regard to case, and orders.qi.bak is cut at its first dot.
  ListFileNames(Path("orders.*"), names);
  // Sorting makes the comparison independent of the directory's order; capitals sort before small
  // letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ORDERS", "orders"}));
}

}  // namespace
}  // namespace qx
