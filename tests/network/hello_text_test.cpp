// The connection hello as settings files write it: exactly 32 hexadecimal
// digits, read the same by the data server and the client.
#include <gtest/gtest.h>

#include <string>

#include "network/frame_coding.h"

namespace qx {
namespace {

TEST(HelloText, OnlyThirtyTwoHexadecimalDigitsRead) {
  TQXHello hello{};
  ASSERT_TRUE(ParseHello("000102030405060708090a0B0c0D0e0F", hello));
  for (int i = 0; i < kHelloSize; ++i) EXPECT_EQ(hello[i], i) << i;
  ASSERT_TRUE(ParseHello("ffFF00112233445566778899aabbccdd", hello));
  EXPECT_EQ(hello[0], 0xFF);
  EXPECT_EQ(hello[15], 0xDD);
  for (const std::string bad : {"", "000102030405060708090a0b0c0d0e0", "000102030405060708090a0b0c0d0e0f0",
                                "000102030405060708090a0b0c0d0e0g", "+00102030405060708090a0b0c0d0e0f",
                                "-00102030405060708090a0b0c0d0e0f", " 00102030405060708090a0b0c0d0e0f",
                                "0x0102030405060708090a0b0c0d0e0f"})
    EXPECT_FALSE(ParseHello(bad, hello)) << bad;
}

}  // namespace
}  // namespace qx
