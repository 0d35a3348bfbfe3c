/*
 * Checks that a memory stream keeps one position shared by reads, writes and seeks, and that its
 * contents survive a trip through a file.
 */
#include "platform/streams.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace qx::platform {
namespace {

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(2);
  // Writing inside the data replaces bytes and does not insert: the size stays 6.
  s.WriteBuffer("XY", 2);
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), "abXYef");
  char buf[8] = {};
  s.SetPosition(4);
  EXPECT_EQ(s.Read(buf, 8), 2);  // a short read stops at the end
  // Read reports a short count, but ReadBuffer throws unless it gets every byte asked for.
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  // Writing past the end fills the gap with zeros.
  s.Seek(2, kSeekEnd);
  // The position is 8 with 6 bytes held, so bytes 6 and 7 become zeros and the size 9.
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Bytes()[6], 0);
  // A seek to before the start stops at 0.
  EXPECT_EQ(s.Seek(-100, kSeekCurrent), 0);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
}

TEST(Streams, MemoryStreamFilesRoundTripAndNameTheirFailures) {
  test::ScratchDir dir;
  TMemoryStream s;
  s.WriteBuffer("layout", 6);
  s.SaveToFile(dir / "main.stm");
  TMemoryStream back;
  back.LoadFromFile(dir / "main.stm");
  EXPECT_EQ(back.Bytes(), s.Bytes());
  EXPECT_EQ(back.Position(), 0);
  try {
    back.LoadFromFile(dir / "missing.stm");
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("missing.stm"), std::string::npos);
  }
  EXPECT_EQ(back.Size(), 6);  // a failed load keeps the contents
  EXPECT_THROW(s.SaveToFile(dir / "no/such/folder.stm"), EWriteError);
}

}  // namespace
}  // namespace qx::platform
