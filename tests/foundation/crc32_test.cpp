/*
 * Checks CalcCRC32 against fixed results and against zlib in a Python child process, which builds
 * the same 1000 bytes from the same formula.
 */
#include "foundation/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.h"

namespace qx {
namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(CalcCRC32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CalcCRC32("", 0), 0u);
  // A null pointer gives 0 whatever the length.
  EXPECT_EQ(CalcCRC32(nullptr, 5), 0u);
  const char zero = 0;
  EXPECT_EQ(CalcCRC32(&zero, 1), 0xD202EF8Du);
}

TEST(Crc32, MatchesZlibOfPython) {
  // A block long enough to run through every table entry.
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 7 + i / 3) & 0xFF);
  std::string cmd = std::string(QX_PYTHON3) +
                    " -c \"import zlib; print(zlib.crc32(bytes((i*7+i//3)&255 for i in range(1000))))\"";
  const test::CommandResult r = test::RunCommand(cmd);
  // Stops before std::stoul, which would throw on output without a number.
  ASSERT_EQ(r.Status, 0);
  const unsigned long expected = std::stoul(r.Output);
  EXPECT_EQ(CalcCRC32(data.data(), static_cast<std::uint32_t>(data.size())), expected);
}

}  // namespace
}  // namespace qx
