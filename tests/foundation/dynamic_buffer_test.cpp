/*
 * Checks a buffer with a fixed end, a moving position and optional header room in front of the
 * data. SetSize has to come before any transfer and rewinds the position. Write, Read and Skip
 * then advance it, and a request that does not fit raises an error and leaves the position alone.
 */
#include "foundation/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include "platform/os_error.h"
#include <vector>

#include "foundation/object.h"

namespace qx {
namespace {

// Clears the recorded first error around each test and each expected failure, so that one failure
// cannot influence the next check.
struct DynamicBufferTest : ::testing::Test {
  void SetUp() override { ClearFirstError(); }
  void TearDown() override { ClearFirstError(); }

  // Expects an "Out of memory buffer" library error from fn.
  template <class Fn>
  void ExpectOutOfBuffer(Fn fn) {
    ClearFirstError();
    try {
      fn();
      ADD_FAILURE() << "no error";
    } catch (const TQXException& e) {
      EXPECT_NE(std::string(e.what()).find("TQXDynamicBuffer[Undefined Method]\rOut of memory buffer!.."),
                std::string::npos)
          << e.what();
    }
    ClearFirstError();
  }
  std::uint8_t bytes[200] = {};
};

TEST_F(DynamicBufferTest, EmptyBufferRefusesDataButAcceptsNothing) {
  // True makes a buffer that only grows; the number is the header room before the data.
  TQXDynamicBuffer buf(true, 4);
  EXPECT_EQ(buf.Block(), nullptr);
  EXPECT_EQ(buf.Write(bytes, 0), nullptr);
  EXPECT_EQ(buf.GetPosition(), 0);
  ExpectOutOfBuffer([&] { buf.Write(bytes, 1); });
  ExpectOutOfBuffer([&] { buf.Read(bytes, 1); });
  ExpectOutOfBuffer([&] { buf.Skip(1); });
  EXPECT_FALSE(buf.HasRoom(1));
  EXPECT_TRUE(buf.HasRoom(0));
}

TEST_F(DynamicBufferTest, WriteUpToEndThenFailLeavesPosition) {
  TQXDynamicBuffer buf(false, 4);
  buf.SetSize(10);
  EXPECT_EQ(buf.GetPosition(), 0);
  for (int i = 0; i < 10; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(buf.Write(bytes, 10), buf.GetDataStart() + 10);
  EXPECT_EQ(buf.GetPosition(), 10);
  EXPECT_FALSE(buf.HasRoom(1));
  ExpectOutOfBuffer([&] { buf.Write(bytes, 1); });
  EXPECT_EQ(buf.GetPosition(), 10);
  // The data sits after the header room.
  EXPECT_EQ(buf.GetDataStart(), buf.Block() + 4);
  EXPECT_EQ(std::memcmp(buf.Block() + 4, bytes, 10), 0);

  buf.Rewind();
  std::uint8_t out[10] = {};
  buf.Skip(3);
  buf.Read(out, 7);
  EXPECT_EQ(std::memcmp(out, bytes + 3, 7), 0);
  // A failed read copies nothing.
  std::memset(out, 0xEE, sizeof out);
  // Back from 10 to 8, so 2 bytes remain and a read of 3 must fail.
  buf.Skip(-2);
  ExpectOutOfBuffer([&] { buf.Read(out, 3); });
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(buf.GetPosition(), 8);
  // 8 - 9 would be -1, inside the header room.
  ExpectOutOfBuffer([&] { buf.Skip(-9); });  // never before the data start
  EXPECT_EQ(buf.GetPosition(), 8);
}

TEST_F(DynamicBufferTest, SetSizeKeepsOrDiscards) {
  TQXDynamicBuffer grow(true, 4);
  grow.SetSize(100);
  grow.SetSize(10);  // only grows: size and end keep 100
  EXPECT_EQ(grow.Size(), 100);
  EXPECT_NO_THROW(grow.Write(bytes, 100));
  // Even size 0 keeps the block in a buffer that only grows, whereas the exact one below releases
  // it.
  grow.SetSize(0);
  EXPECT_EQ(grow.Size(), 100);
  EXPECT_NE(grow.Block(), nullptr);

  TQXDynamicBuffer exact(false, 0);
  exact.SetSize(100);
  exact.SetSize(10);
  EXPECT_EQ(exact.Size(), 10);
  EXPECT_NO_THROW(exact.Write(bytes, 10));
  ExpectOutOfBuffer([&] { exact.Write(bytes, 1); });

  // The same size keeps the content and only rewinds.
  exact.Rewind();
  exact.Write("abcdefghij", 10);
  // Code that resizes before each use can rely on this: an equal size does not clear the old
  // bytes.
  exact.SetSize(10);
  EXPECT_EQ(exact.GetPosition(), 0);
  EXPECT_EQ(std::memcmp(exact.GetDataStart(), "abcdefghij", 10), 0);

  exact.SetSize(0);
  EXPECT_EQ(exact.Block(), nullptr);
  EXPECT_EQ(exact.Size(), 0);
  ExpectOutOfBuffer([&] { exact.Write(bytes, 1); });
}

TEST_F(DynamicBufferTest, PositionIgnoresReserveAndOverflowIsCaught) {
  // Positions count from the data start, so 7 written bytes give 7 for each reserve, while the raw
  // pointer includes it.
  for (std::int64_t reserve : {0, 4, 16}) {
    TQXDynamicBuffer buf(false, reserve);
    buf.SetSize(20);
    buf.Write(bytes, 7);
    EXPECT_EQ(buf.GetPosition(), 7) << reserve;
    EXPECT_EQ(buf.Position(), buf.Block() + reserve + 7);
  }
  TQXDynamicBuffer buf(false, 0);
  buf.SetSize(8);
  buf.Skip(4);
  // From position 4 the largest 64-bit offset overflows. The moving calls raise, but HasRoom,
  // being a question, just answers false.
  EXPECT_THROW(buf.OffsetPointer(std::numeric_limits<std::int64_t>::max()), platform::EIntOverflow);
  EXPECT_THROW(buf.Skip(std::numeric_limits<std::int64_t>::max()), platform::EIntOverflow);
  EXPECT_FALSE(buf.HasRoom(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(buf.GetPosition(), 4);
}

}  // namespace
}  // namespace qx
