// The handle's own position and the lock test a transfer leaves out where no
// other handle can hold a lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "scratch_dir.h"
#include "file_bytes.h"
#include "platform/file_handle.h"

namespace qx::platform {
namespace {

using test::ChildProcess;
using test::ScratchDir;

using test::Handle;

using test::ReadBytes;

struct FilePositionTest : ::testing::Test {
  ScratchDir dir;
  std::string file = dir / "POS.QD";
  void SetUp() override { std::ofstream(file, std::ios::binary) << std::string(100, 'a'); }
  void TearDown() override { SetFileFaultHook(nullptr); }
  std::int64_t DiskSize() const { return static_cast<std::int64_t>(std::filesystem::file_size(file)); }
};

TEST_F(FilePositionTest, TransfersMoveThePositionAndSeeksFailLikeTheSystem) {
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  ASSERT_GE(h, 0);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), 0);
  ASSERT_EQ(WriteFileHandle(h, "0123", 4), 4);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), 4);
  char buf[8] = {};
  ASSERT_EQ(ReadFileHandle(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "aa");
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, -3), 3);
  ASSERT_EQ(ReadFileHandle(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "3a");
  // From the end: the size as the file has it now, also after another
  // handle grew it.
  Handle other(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  ASSERT_EQ(SeekFileHandle(other, kSeekBegin, 100), 100);
  ASSERT_EQ(WriteFileHandle(other, "zz", 2), 2);
  EXPECT_EQ(SeekFileHandle(h, kSeekEnd, -1), 101);
  ASSERT_EQ(ReadFileHandle(h, buf, 8), 1);  // a short read at the end
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(ReadFileHandle(h, buf, 8), 0);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), 102);
  // A position before the start or past the largest offset is refused and
  // the position stays.
  EXPECT_EQ(SeekFileHandle(h, kSeekBegin, -1), -1);
  EXPECT_EQ(LastSystemError(), EINVAL);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, -200), -1);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, INT64_MAX), -1);
  EXPECT_EQ(SeekFileHandle(h, static_cast<TSeekOrigin>(3), 0), -1);
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), 102);
  // Writing past the end leaves a hole of zeros, as on the system.
  ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 110), 110);
  ASSERT_EQ(WriteFileHandle(h, "e", 1), 1);
  EXPECT_EQ(FileHandleSize(h), 111);
  // Cutting happens at the handle's position, which stays.
  ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 50), 50);
  ASSERT_TRUE(SetEndOfFileHandle(h));
  EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), 50);
  EXPECT_EQ(ReadBytes(file), "0123" + std::string(46, 'a'));
  // Two handles keep two positions.
  EXPECT_EQ(SeekFileHandle(other, kSeekCurrent, 0), 102);
}

// Another process holds [40, 60); this handle holds [0, 20) and [20, 35)
// with exclusive locks. Inside one of its ranges a transfer runs untested;
// one that spans two ranges or leaves them is still tested, and the other
// process's lock still refuses it.
TEST_F(FilePositionTest, OwnLocksSkipTheTestOnlyInsideOneRange) {
  ChildProcess child([&](ChildProcess& self) {
    TFileHandle h = OpenFileHandle(file, kAccessReadWrite, kShareDenyNone);
    if (h < 0 || !LockFileHandle(h, 40, 20)) return 1;
    self.Send('L');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'L');
  Handle h(OpenFileHandle(file, kAccessReadWrite, kShareDenyNone));
  ASSERT_GE(h, 0);
  ASSERT_TRUE(LockFileHandle(h, 0, 20));
  ASSERT_TRUE(LockFileHandle(h, 20, 15));
  EXPECT_FALSE(LockFileHandle(h, 35, 10));
  char buf[64];
  struct Case {
    std::int64_t pos, count;
    bool ok;
  };
  const Case cases[] = {{0, 20, true},  {5, 10, true},   {10, 20, true},
                        {30, 15, false}, {45, 5, false}, {60, 10, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, c.pos), c.pos);
    EXPECT_EQ(ReadFileHandle(h, buf, c.count) == c.count, c.ok) << c.pos;
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, c.pos), c.pos);
    EXPECT_EQ(WriteFileHandle(h, std::string(c.count, 'w').data(), c.count) == c.count, c.ok) << c.pos;
    if (!c.ok) {
      EXPECT_EQ(LastSystemError(), kErrorLockViolation);
      EXPECT_EQ(SeekFileHandle(h, kSeekCurrent, 0), c.pos);  // a refused transfer keeps the position
    }
  }
  child.Send();
  EXPECT_EQ(child.Join(), 0);
}

// An exclusive handle answers size questions itself: every way it changes the
// file (growing writes, writes inside, a short write, cuts and extensions)
// must leave its answer equal to what the disk has.
TEST_F(FilePositionTest, ExclusiveHandleKnowsTheSizeItMakes) {
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "opened");
    Handle h(created ? CreateFileHandle(file) : OpenFileHandle(file, kAccessReadWrite, kShareExclusive));
    ASSERT_GE(h, 0);
    auto same = [&](const char* step) {
      EXPECT_EQ(FileHandleSize(h), DiskSize()) << step;
      EXPECT_EQ(SeekFileHandle(h, kSeekEnd, 0), DiskSize()) << step;
    };
    same("open");
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 150), 150);
    ASSERT_EQ(WriteFileHandle(h, "xyz", 3), 3);
    same("grow");
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 10), 10);
    ASSERT_EQ(WriteFileHandle(h, "xyz", 3), 3);
    same("inside");
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 200), 200);
    SetFileFaultHook([](const char* op, const std::string&, std::int64_t) {
      return std::string(op) == "write" ? FileFault{2, 28} : FileFault{};
    });
    EXPECT_EQ(WriteFileHandle(h, "xyzw", 4), 2);
    SetFileFaultHook(nullptr);
    same("short write");
    ASSERT_EQ(SeekFileHandle(h, kSeekBegin, 40), 40);
    ASSERT_TRUE(SetEndOfFileHandle(h));
    same("cut");
    ASSERT_EQ(SeekFileHandle(h, kSeekEnd, 20), 60);
    ASSERT_TRUE(SetEndOfFileHandle(h));
    same("extend");
    EXPECT_EQ(DiskSize(), 60);
  }
}

}  // namespace
}  // namespace qx::platform
