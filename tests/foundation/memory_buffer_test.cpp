/*
 * Exercises a byte buffer built in one of two modes by its constructor flag: an owner that
 * allocates and frees its block, and a view that works on outside memory handed over with SetData.
 * The fixture calls ClearFirstError around each test, and ExpectError does the same around each
 * call that should fail. The first test watches the notification hooks through a recording
 * subclass; the others check sizes, indexed access and refused operations.
 */
#include "foundation/memory_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/object.h"
#include "platform/os_error.h"

namespace qx {
namespace {

// Counts the notifications and records the length each LengthChanged saw.
class Record : public TQXSlidingMemoryBuffer {
 public:
  using TQXSlidingMemoryBuffer::TQXSlidingMemoryBuffer;
  void Changed() override { ++changes; }
  void LengthChanged() override { seen.push_back(Length()); }
  int changes = 0;
  std::vector<std::uint32_t> seen;
};

struct MemoryBufferTest : ::testing::Test {
  void SetUp() override { ClearFirstError(); }
  void TearDown() override { ClearFirstError(); }

  // Passes when fn throws a TQXException whose text contains msg followed directly by "!..", so a
  // longer message that merely begins with msg does not match. ADD_FAILURE records the failure
  // without throwing, so the closing ClearFirstError still runs.
  template <class Fn>
  void ExpectError(const char* msg, Fn fn) {
    ClearFirstError();
    try {
      fn();
      ADD_FAILURE() << "no error for " << msg;
    } catch (const TQXException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(msg) + "!.."), std::string::npos) << e.what();
    }
    ClearFirstError();
  }
  // Elements after the tenth are zero, so the 40-byte append below reads initialized memory.
  const std::uint8_t bytes[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

TEST_F(MemoryBufferTest, AppendNeedsRoomOrGrowStep) {
  Record rec(true);
  // With no block allocated and GrowStep not set, even one byte is refused.
  ExpectError("Out of memory buffer", [&] { rec.Append(bytes, 1); });
  EXPECT_EQ(rec.Length(), 0u);
  rec.Allocate(8);
  for (int i = 0; i < 8; ++i) rec.Append(bytes + i, 1);
  EXPECT_EQ(rec.Length(), 8u);
  ExpectError("Out of memory buffer", [&] { rec.Append(bytes, 1); });
  EXPECT_EQ(rec.Length(), 8u);
  EXPECT_EQ(std::memcmp(rec.Data(), bytes, 8), 0);
  ExpectError("Out of memory buffer", [&] { rec.SetLength(9); });

  Record grow(true);
  grow.GrowStep = 16;
  // Drops lengths recorded earlier, so that the comparison sees the notifications of this append
  // alone.
  grow.seen.clear();
  grow.Append(bytes, 40);
  // Growth goes in whole steps: 40 bytes need three steps of 16, giving 48.
  EXPECT_EQ(grow.Size(), 48u);
  EXPECT_EQ(grow.Length(), 40u);
  // Two notifications, both with the final length.
  EXPECT_EQ(grow.seen, (std::vector<std::uint32_t>{40, 40}));
  EXPECT_EQ(std::memcmp(grow.Data(), bytes, 40), 0);
  // The cursor points at the first free byte.
  EXPECT_EQ(grow.Cursor().GetData(), grow.Data() + 40);
  // Offset is added to the length when the cursor is placed: 40 + 4 = 44.
  grow.Offset = 4;
  EXPECT_EQ(grow.Cursor().GetData(), grow.Data() + 44);
}

TEST_F(MemoryBufferTest, AllocateKeepsOrEmpties) {
  Record rec(true);
  rec.Allocate(8);
  rec.Append("abcd", 4);
  // Asking for the size already held keeps the content and length; the request for 16 below
  // empties the buffer.
  rec.Allocate(8);
  EXPECT_EQ(rec.Length(), 4u);
  EXPECT_EQ(std::memcmp(rec.Data(), "abcd", 4), 0);
  int before = rec.changes;
  rec.Allocate(16);
  EXPECT_EQ(rec.Length(), 0u);
  EXPECT_EQ(rec.Size(), 16u);
  EXPECT_GT(rec.changes, before);
  rec.FreeBuffer();
  EXPECT_EQ(rec.Data(), nullptr);
  EXPECT_EQ(rec.Size(), 0u);
}

TEST_F(MemoryBufferTest, ResizeAndIndexedAccess) {
  TQXMemoryBuffer buf(true);
  buf.Allocate(4);
  std::memcpy(buf.Data(), "\x11\x22\x33\x44", 4);
  buf.ZeroFill = true;
  buf.Resize(8);
  EXPECT_EQ(std::memcmp(buf.Data(), "\x11\x22\x33\x44\0\0\0\0", 8), 0);
  // The index counts elements of the access width and the low byte comes first: word 1 is bytes 2
  // and 3, 0x33 0x44, read as 0x4433.
  EXPECT_EQ(buf.GetWord(1), 0x4433);
  EXPECT_EQ(buf.GetLong(0), 0x44332211u);
  EXPECT_EQ(buf.GetByte(3), 0x44);
  buf.SetLong(1, 0xA1B2C3D4);
  EXPECT_EQ(buf.GetByte(4), 0xD4);
  EXPECT_EQ(buf.GetLong(1), 0xA1B2C3D4u);
  buf.Offset = 2;
  // Offset counts bytes and is added after the index is scaled, so long 1 below lies at 2 + 1 * 4
  // = 6.
  EXPECT_EQ(buf.GetWord(0), 0x4433);
  EXPECT_EQ(buf.ByteAddress(1), buf.Data() + 3);
  EXPECT_EQ(buf.LongAddress(1), buf.Data() + 6);
  // 0x80000000 * 2 and 0x40000000 * 4 both reach 2^32, one past the 32-bit range, and must raise
  // instead of wrapping to the start of the block.
  EXPECT_THROW(buf.WordAddress(0x80000000u), platform::EIntOverflow);
  EXPECT_THROW(buf.LongAddress(0x40000000u), platform::EIntOverflow);
  buf.Grow(8);
  EXPECT_EQ(buf.Size(), 16u);
  buf.Shrink(12);
  EXPECT_EQ(buf.Size(), 4u);
  EXPECT_EQ(buf.GetWord(0), 0x4433);
  EXPECT_THROW(buf.Shrink(5), platform::EIntOverflow);
  // An owned block refuses access past its end.
  ExpectError("Out of memory buffer", [&] { buf.GetLong(0); });
  ExpectError("Out of memory buffer", [&] { buf.WriteData(bytes, 3); });
  buf.WriteData(bytes, 2);
  EXPECT_EQ(buf.GetByte(1), 2);
}

TEST_F(MemoryBufferTest, ViewRefusesOwnerOperations) {
  std::uint8_t outside[8] = {0x10, 0x20, 0x30, 0x40};
  TQXMemoryBuffer view(false);
  const char* msg = "Incompatible type for this operation";
  ExpectError(msg, [&] { view.Allocate(4); });
  ExpectError(msg, [&] { view.Resize(4); });
  ExpectError(msg, [&] { view.FreeBuffer(); });
  ExpectError(msg, [&] { view.Grow(1); });
  ExpectError(msg, [&] { view.Shrink(1); });
  view.SetData(outside);
  // A view refuses SetLong, yet reading with GetLong and writing with WriteData both work on the
  // outside memory.
  ExpectError(msg, [&] { view.SetLong(0, 1); });
  EXPECT_EQ(view.GetLong(0), 0x40302010u);
  view.WriteData("\xAA", 1);
  EXPECT_EQ(outside[0], 0xAA);
  TQXMemoryBuffer owner(true);
  ExpectError(msg, [&] { owner.SetData(outside); });
  EXPECT_EQ(owner.Data(), nullptr);

  // A sliding view appends into outside memory without a size to check.
  TQXSlidingMemoryBuffer slide(false);
  slide.SetData(outside);
  slide.Append("xy", 2);
  slide.Append("z", 1);
  EXPECT_EQ(slide.Length(), 3u);
  EXPECT_EQ(std::memcmp(outside, "xyz", 3), 0);
}

}  // namespace
}  // namespace qx
