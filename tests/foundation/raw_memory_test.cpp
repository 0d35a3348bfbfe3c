/*
 * Checks the raw memory block helpers on small buffers whose whole contents can be compared after
 * a call. The allocation test threads one pointer variable through successive calls, so each step
 * starts from the state the one before left. The other tests use local arrays and vectors and put
 * null or zero-length arguments beside ordinary ones.
 */
#include "foundation/raw_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qx {
namespace {

TEST(RawMemory, AllocAndFreeKeepVariableNullOrLive) {
  void* p = nullptr;
  AllocMemBlock(p, 16);
  ASSERT_NE(p, nullptr);
  FillMemBlockFF(p, 16);
  AllocMemBlock(p, 0);  // frees the old block, allocates nothing
  EXPECT_EQ(p, nullptr);
  AllocMemBlock(p, -5);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(GetMemBlock(0), nullptr);
  p = GetMemBlock(3);
  ASSERT_NE(p, nullptr);
  FreeMemBlock(p);
  EXPECT_EQ(p, nullptr);
  FreeMemBlock(p);  // a null variable is left alone
  void* g = GlobalAllocBlock(8);
  ASSERT_NE(g, nullptr);
  GlobalFreeBlock(g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(GlobalAllocBlock(0), nullptr);
}

TEST(RawMemory, CompareIsUnsignedAndNullSafe) {
  std::uint8_t a[] = {0x01, 0x00}, b[] = {0xFF, 0x00};
  // Read as signed bytes, 0xFF would be -1 and sort below 0x01; the result -1 shows that bytes are
  // compared unsigned.
  EXPECT_EQ(CompareMemBlock(a, b, 2), -1);
  EXPECT_EQ(CompareMemBlock(b, a, 2), 1);
  EXPECT_EQ(CompareMemBlock(a, a, 2), 0);
  // A null block gives 0, the same answer as equal blocks, so the result alone cannot tell the two
  // apart.
  EXPECT_EQ(CompareMemBlock(nullptr, b, 2), 0);
  EXPECT_EQ(CompareMemBlock(a, b, 0), 0);
  // Words compare as numbers, not byte by byte: 0x0100 > 0x00FF although
  // the first byte (little-endian) is smaller.
  std::uint16_t w1[] = {7, 0x0100}, w2[] = {7, 0x00FF};
  EXPECT_EQ(CompareWordBlock(w1, w2, 2), 1);
  EXPECT_EQ(CompareWordBlock(w2, w1, 2), -1);
  // The count is in words, not bytes: 1 covers only the equal 7s.
  EXPECT_EQ(CompareWordBlock(w1, w2, 1), 0);
}

TEST(RawMemory, MovesHandleOverlap) {
  std::vector<std::uint8_t> v = {1, 2, 3, 4, 5, 6, 7};
  // Bytes 0 to 4 land at 2 to 6. A plain front-to-back copy would reread overwritten bytes and
  // give 1 2 1 2 1 2 1.
  MoveBlockUp(v.data(), 2, 5);
  EXPECT_EQ(v, (std::vector<std::uint8_t>{1, 2, 1, 2, 3, 4, 5}));
  v = {1, 2, 3, 4, 5, 6, 7};
  MoveBlockDown(v.data() + 2, 2, 5);
  EXPECT_EQ(v, (std::vector<std::uint8_t>{3, 4, 5, 6, 7, 6, 7}));
  v = {1, 2, 3, 4, 5, 6, 7};
  CopyMemBlock(v.data(), v.data() + 1, 6);  // source first; behaves as a move
  EXPECT_EQ(v, (std::vector<std::uint8_t>{1, 1, 2, 3, 4, 5, 6}));
  MoveBlockUp(v.data(), 0, 5);
  MoveBlockDown(nullptr, 1, 5);
  EXPECT_EQ(v, (std::vector<std::uint8_t>{1, 1, 2, 3, 4, 5, 6}));
}

TEST(RawMemory, FillSearchAndReplace) {
  std::uint8_t b[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(IsZeroMemBlock(nullptr, 10));
  EXPECT_TRUE(IsZeroMemBlock(b, 0));
  EXPECT_FALSE(IsZeroMemBlock(b, 1));
  ZeroMemBlock(b, 4);
  EXPECT_TRUE(IsZeroMemBlock(b, 4));
  EXPECT_FALSE(IsZeroMemBlock(b, 5));
  FillMemBlock(b, 2, 0x41);
  EXPECT_EQ(FindByteInBlock(b, 6, 0x41), b);
  EXPECT_EQ(FindByteInBlock(b, 6, 9), b + 4);
  EXPECT_EQ(FindByteInBlock(b, 4, 9), nullptr);
  EXPECT_EQ(FindByteInBlock(nullptr, 4, 9), nullptr);
  EXPECT_TRUE(ReplaceByteInBlock(b, 6, 9, 7));
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(b[5], 7);
  EXPECT_FALSE(ReplaceByteInBlock(b, 6, 9, 7));
  EXPECT_FALSE(ReplaceByteInBlock(nullptr, 6, 9, 7));
  FillMemBlockFF(b, 6);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[5], 0xFF);
  EXPECT_GT(GetAvailPhysMemory(), 0u);
}

}  // namespace
}  // namespace qx
