/*
 * Checks the little-endian store and load functions and the bounds-checked reader built for such
 * bytes. The reader moves forward with each successful read, and a failed one raises a
 * TQXException whose text names the field, which ErrorOf hands back for searching.
 */
#include "foundation/byte_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

// An empty result means that nothing was raised. Exceptions of other types pass through and fail
// the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TQXException& e) {
    return e.what();
  }
  return "";
}

TEST(ByteOrder, StoresAndLoadsLittleEndianWhateverTheHost) {
  std::vector<std::uint8_t> out;
  AppendLE16(out, 0x1234);
  AppendLE32(out, 0x89ABCDEFu);
  AppendLE64(out, 0x0102030405060708ull);
  AppendLEDouble(out, -2.5);
  // The values lie at offsets 0, 2, 6 and 14, which the loads below use. As a double, -2.5 is
  // C004000000000000h, so its last two bytes are 04 and C0.
  const std::vector<std::uint8_t> expected = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1,
                                              0,    0,    0,    0,    0,    0,    0x04, 0xC0};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(GetLEI16(out.data()), 0x1234);
  EXPECT_EQ(GetLEI32(out.data() + 2), static_cast<std::int32_t>(0x89ABCDEFu));
  EXPECT_EQ(GetLE64(out.data() + 6), 0x0102030405060708ull);
  EXPECT_EQ(GetLEDouble(out.data() + 14), -2.5);
  std::string s;
  AppendLE32(s, 0x41424344u);
  EXPECT_EQ(s, "DCBA");
}

TEST(ByteReader, ReadsInOrderAndRefusesWhatIsNotThere) {
  const std::uint8_t bytes[] = {3, 'a', 'b', 'c', 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x80};
  TQXByteReader r(bytes, sizeof bytes, "Load");
  EXPECT_EQ(r.ShortString("Name"), "abc");
  EXPECT_EQ(r.I16("Count"), -2);
  EXPECT_EQ(r.Remaining(), 4u);
  // The parent skips the whole block at once, from 6 to 8, however much of it the sub-reader
  // consumes.
  TQXByteReader sub = r.Sub(2, "Block");
  EXPECT_EQ(sub.U16("Word"), 1u);
  EXPECT_TRUE(sub.AtEnd());
  EXPECT_EQ(r.Position(), 8u);
  // A failed read leaves the position where it was.
  std::string text = ErrorOf([&] { r.U32("Size"); });
  EXPECT_NE(text.find("Size is truncated"), std::string::npos) << text;
  EXPECT_NE(text.find("Load"), std::string::npos) << text;
  EXPECT_EQ(r.Position(), 8u);
  EXPECT_EQ(r.U16("Tail"), 0x8000u);
  EXPECT_TRUE(r.AtEnd());
  // Position 10 is the end of the data, so 11 is the first one refused.
  EXPECT_NE(ErrorOf([&] { r.Seek(11, "Jump"); }), "");
  r.Seek(0, "Start");
  EXPECT_EQ(r.U8("Length"), 3u);
}

TEST(ByteReader, ShortInputTextIsTheCallersWithWhatNeededAndRemaining) {
  const std::uint8_t bytes[] = {5, 'x'};
  TQXByteReader r(bytes, sizeof bytes, "ReadImage", nullptr, "Invalid image: %s needs %d bytes, %d remain");
  // The length byte is already consumed when the 5 characters are asked for, so only 'x' remains.
  std::string text = ErrorOf([&] { r.ShortString("Text"); });
  EXPECT_NE(text.find("Invalid image: Text needs 5 bytes, 1 remain"), std::string::npos) << text;
  text = ErrorOf([&] { r.Fail("Unknown type code %d", {7}); });
  EXPECT_NE(text.find("Unknown type code 7"), std::string::npos) << text;
}

}  // namespace
}  // namespace qx
