#include "foundation/buffered_file.h"

#include "file_test_support.h"
#include "foundation/lock_storage.h"
#include "platform/os_error.h"

namespace qx {
namespace {

using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

TEST(LockStorage, GrowsByTwoAndFreesExactRanges) {
  TQXLockStorage s;
  EXPECT_FALSE(s.IsLocked(0, 10));
  s.AddRange(0, 10);
  EXPECT_EQ(s.Capacity(), 2u);
  s.AddRange(20, 10);  // takes the free entry
  EXPECT_EQ(s.Capacity(), 2u);
  s.AddRange(40, 10);
  EXPECT_EQ(s.Capacity(), 4u);
  s.RemoveRange(20, 5);  // never added: nothing changes
  EXPECT_EQ(s.Count(), 3u);
  s.RemoveRange(20, 10);
  EXPECT_EQ(s.Count(), 2u);
  for (int i = 0; i < 200; ++i) s.AddRange(1000 + 10 * i, 5);  // no fixed limit
  EXPECT_EQ(s.Count(), 202u);
  EXPECT_THROW(s.AddRange(INT64_MAX - 1, 5), platform::EIntOverflow);
}

TEST(LockStorage, OverlapIsRealIntervalOverlap) {
  TQXLockStorage s;
  s.AddRange(100, 50);  // [100, 150)
  struct Case {
    std::int64_t offset, length;
    bool locked;
  };
  const Case cases[] = {
      {90, 20, true},    // ends inside
      {140, 20, true},   // starts inside
      {0, 1000, true},   // contains the whole range
      {120, 5, true},    // inside
      {0, 100, false},   // ends right before it
      {150, 10, false},  // starts right after it
      {100, 0, false},   // nothing read
  };
  for (const Case& c : cases) EXPECT_EQ(s.IsLocked(c.offset, c.length), c.locked) << c.offset << "+" << c.length;
  s.Truncate(120);
  EXPECT_FALSE(s.IsLocked(120, 10));
  EXPECT_TRUE(s.IsLocked(119, 1));
  s.Truncate(100);
  EXPECT_EQ(s.Count(), 0u);
}

struct CacheTest : FileFixture {
  std::string name;
  TQXBufferedFile f;
  platform::TFileHandle other = platform::kInvalidFileHandle;

  void SetUp() override {
    FileFixture::SetUp();
    name = Path("CACHE.QD");
    WriteBytes(name, "0123456789");
    f.SetCache(true);
    f.FileOpen(name, kOpenReadWriteShared);
    other = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareDenyNone);
  }
  void TearDown() override {
    platform::CloseFileHandle(other);
    FileFixture::TearDown();
  }
  void OtherWrite(std::int64_t pos, const std::string& s) {
    platform::SeekFileHandle(other, platform::kSeekBegin, pos);
    ASSERT_EQ(platform::WriteFileHandle(other, s.data(), s.size()), std::int64_t(s.size()));
  }
  std::string ReadAt(std::int64_t pos, std::int64_t n) {
    std::string s(n, '?');
    f.FileSeek(platform::kSeekBegin, pos);
    std::int64_t r = f.FileRead(s.data(), n);
    s.resize(r < 0 ? 0 : r);
    return s;
  }
};

TEST_F(CacheTest, ReadsTouchingOwnLocksGoToTheDisk) {
  ASSERT_TRUE(f.CacheActive());
  EXPECT_EQ(f.CacheSize(), 10);
  OtherWrite(0, "abcdefghij");  // behind the cache's back
  ASSERT_TRUE(f.FileLock(4, 2));
  EXPECT_EQ(ReadAt(0, 3), "012");         // served from the cache
  EXPECT_EQ(ReadAt(3, 2), "de");          // touches the lock: from the disk
  EXPECT_EQ(ReadAt(0, 10), "abcdefghij"); // contains the lock: from the disk too
  EXPECT_EQ(ReadAt(0, 3), "abc");         // and the cache took what was read
  EXPECT_EQ(ReadAt(8, 100), "ij");
  ASSERT_TRUE(f.FileUnlock(4, 2));
  EXPECT_EQ(f.LockStorage().Count(), 0u);
}

TEST_F(CacheTest, SeekFromTheEndPicksUpAppendedBytesAndClamps) {
  OtherWrite(10, "ABC");
  EXPECT_EQ(f.FileSeek(platform::kSeekBegin, 100), 10);  // beyond the cache: stops at its size
  EXPECT_EQ(f.FileSeek(platform::kSeekEnd, 0), 13);    // the end reloads the grown tail
  EXPECT_EQ(ReadAt(9, 4), "9ABC");
  EXPECT_EQ(f.FileSeek(platform::kSeekCurrent, -100), 0);
  f.FileSeek(platform::kSeekBegin, 12);
  EXPECT_EQ(f.FileWrite("xyz", 3), 3);  // through to the disk, the cache grows
  EXPECT_EQ(f.CacheSize(), 15);
  EXPECT_EQ(ReadAt(10, 5), "ABxyz");
  EXPECT_EQ(f.FileWrite("", 0), 0);
  EXPECT_EQ(f.CacheSize(), 15);
}

TEST_F(CacheTest, CutToZeroEmptiesTheCache) {
  f.FileSeek(platform::kSeekBegin, 0);
  f.FileSetEOF();
  EXPECT_EQ(f.CacheSize(), 0);
  OtherWrite(0, "new");
  f.RefreshBuffer();
  EXPECT_EQ(ReadAt(0, 10), "new");
}

// Appending record by record, truncating and appending again: the cache
// must hold exactly what the disk holds at every size, whatever room it
// keeps beyond the end.
TEST_F(CacheTest, GrowthAndTruncationKeepTheCacheEqualToTheDisk) {
  auto record = [](int i) {
    std::string r(37, char('a' + i % 26));
    r[0] = char(i & 0xFF);
    r[1] = char(i >> 8);
    return r;
  };
  f.FileSeek(platform::kSeekEnd, 0);
  std::string expected = "0123456789";
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(f.FileWrite(record(i).data(), 37), 37);
    expected += record(i);
  }
  EXPECT_EQ(f.CacheSize(), std::int64_t(expected.size()));
  EXPECT_EQ(ReadAt(0, std::int64_t(expected.size()) + 5), expected);
  EXPECT_EQ(ReadBytes(name), expected);
  // Cut deep below the grown room, then the bytes past the cut must not
  // come back: what follows is read from the new writes only.
  f.FileSeek(platform::kSeekBegin, 50);
  f.FileSetEOF();
  EXPECT_EQ(f.CacheSize(), 50);
  EXPECT_EQ(ReadAt(40, 100), expected.substr(40, 10));
  f.FileSeek(platform::kSeekEnd, 0);
  ASSERT_EQ(f.FileWrite("tail", 4), 4);
  EXPECT_EQ(ReadAt(45, 100), expected.substr(45, 5) + "tail");
  EXPECT_EQ(ReadBytes(name), expected.substr(0, 50) + "tail");
  // Another process grows the file; the reloaded tail follows the kept part.
  OtherWrite(54, std::string(5000, 'Z'));
  EXPECT_EQ(f.FileSeek(platform::kSeekEnd, 0), 5054);
  EXPECT_EQ(ReadAt(50, 6), "tailZZ");
  EXPECT_EQ(ReadAt(5050, 10), "ZZZZ");
}

TEST_F(CacheTest, LockArgumentsAndClosedFile) {
  EXPECT_TRUE(f.FileLock(3, 0));
  EXPECT_FALSE(f.FileUnlock(3, 0));
  EXPECT_QX_ERROR(f.FileLock(-1, 5), "TQXBufferedFile.FileLock\rUnable to lock a file");
  EXPECT_QX_ERROR(f.FileUnlock(1, -5), "Unable to unlock a file");
  EXPECT_QX_ERROR(f.SetCache(false), "File must be closed");
  f.FileClose();
  EXPECT_QX_ERROR(f.FileRead(nullptr, 1), "TQXBufferedFile.FileRead\rFile must be opened");
  EXPECT_QX_ERROR(f.FileOpen(Path("no/such/dir/X.QD"), kOpenReadShared), "\r" + Path("no/such/dir") + "\rDirectory does not exist");
  EXPECT_QX_ERROR(f.FileOpen(Path("none.QD"), kOpenReadShared), "Unable to open a file");
  EXPECT_FALSE(f.GetActive());
}

}  // namespace
}  // namespace qx
