/*
 * Checks the block encoding routines against fixed bytes, the counter formula, Python's own codecs
 * and round trips. EncodeBlock and DecodeBlock change the buffer in place and return the XOR of
 * the stored bytes, so both the bytes and the sum are compared. Encoding takes a permutation and
 * decoding takes its inverse, which InvertPermutation has to build first from the same table.
 * Identity gives predictable output where exact bytes are expected; the random permutations differ
 * from run to run, so tests using them assert relations that hold whatever the permutation is.
 */
#include "tables/storage/block_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace qx {
namespace {

TQXPermutation Identity() {
  TQXPermutation p;
  std::iota(p.begin(), p.end(), 0);
  return p;
}

// The script is placed between double quotes, so its own strings must use single quotes. The
// output still carries the line end that print adds, and callers strip it.
std::string RunPython(const std::string& script) {
  return test::RunCommand(std::string(QX_PYTHON3) + " -c \"" + script + "\"").Output;
}

// The table covers the upper half, so byte c sits at index c - 0x80 and `from` must not be below
// 0x80.
std::string HexTable(const std::uint8_t* t, int from, int to) {
  std::string s;
  // Two hex digits and the terminating zero.
  char b[3];
  for (int c = from; c <= to; ++c) {
    std::snprintf(b, sizeof b, "%02x", t[c - 0x80]);
    s += b;
  }
  return s;
}

TEST(BlockCodec, EmptyAndPassThroughBlocks) {
  TQXPermutation p = Identity();
  std::uint8_t buf[4] = {0x10, 0x20, 0x90, 0xFF};
  // Length 0 returns 0 and touches nothing, even with scrambling, inversion and translation all
  // switched on.
  EXPECT_EQ(EncodeBlock(buf, p.data(), 0, 0x55, true, true, 2, true), 0);
  EXPECT_EQ(buf[0], 0x10);
  // Neither scrambling nor translation: the bytes stay, the XOR is theirs.
  EXPECT_EQ(EncodeBlock(buf, p.data(), 4, 0x55, true, false, 2, false), 0x10 ^ 0x20 ^ 0x90 ^ 0xFF);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), (std::vector<std::uint8_t>{0x10, 0x20, 0x90, 0xFF}));
  // Translation on but code page 0: nothing translated.
  EncodeBlock(buf, p.data(), 4, 0, false, false, 0, true);
  EXPECT_EQ(buf[2], 0x90);
  // A null pointer gives 0 even with a non-zero length.
  EXPECT_EQ(XorChecksum(nullptr, 3), 0);
  EXPECT_EQ(XorChecksum(buf, 0), 0);
}

// The position counter runs 1..255 and starts again at 1: byte i of a block
// is mixed with (i mod 255) + 1.
TEST(BlockCodec, CounterRunsOneTo255) {
  TQXPermutation p = Identity();
  // Zero bytes, the identity permutation and key 0 leave the bare counter in the buffer. 600 bytes
  // cross the restart twice, at indexes 255 and 510; the last byte is 599 % 255 + 1 = 90.
  std::vector<std::uint8_t> buf(600, 0x00);
  EncodeBlock(buf.data(), p.data(), static_cast<std::uint32_t>(buf.size()), 0, false, true, 0, false);
  for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], (i % 255) + 1) << i;
  EXPECT_EQ(buf[0], buf[255]);
  EXPECT_EQ(buf[254], 255);

  std::vector<std::uint8_t> same(256, 0x41);
  MakeRandomPermutation(p.data());
  EncodeBlock(same.data(), p.data(), 256, 0x3C, true, true, 0, false);
  // Bytes 0 and 255 are both mixed with counter 1, so equal input gives equal output there; byte 1
  // gets counter 2 and must differ.
  EXPECT_EQ(same[0], same[255]);
  EXPECT_NE(same[0], same[1]);
  // Inverted: the complement of Permutation[b] ^ key ^ counter.
  EXPECT_EQ(same[0], static_cast<std::uint8_t>(~(p[0x41] ^ 0x3C ^ 1)));
}

TEST(BlockCodec, DecodeUndoesEncode) {
  std::mt19937 gen(7);
  for (int round = 0; round < 20; ++round) {
    TQXPermutation p, inv;
    MakeRandomPermutation(p.data());
    InvertPermutation(p.data(), inv.data());
    std::uint8_t key = static_cast<std::uint8_t>(gen());
    bool invert = round & 1;
    // Lengths run from 0 to 699, so a round may be empty or cross the counter's restart.
    std::vector<std::uint8_t> plain(gen() % 700);
    for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
    std::vector<std::uint8_t> buf = plain;
    std::uint8_t x1 = EncodeBlock(buf.data(), p.data(), static_cast<std::uint32_t>(buf.size()), key, invert, true, 0, false);
    // The sum covers the encoded bytes, so it must be compared before DecodeBlock overwrites them.
    EXPECT_EQ(x1, XorChecksum(buf.data(), buf.size()));
    std::uint8_t x2 = DecodeBlock(buf.data(), inv.data(), static_cast<std::uint32_t>(buf.size()), key, invert, true, 0, false);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(buf, plain);
  }
}

TEST(BlockCodec, PermutationsAndSubstitution) {
  for (int i = 0; i < 50; ++i) {
    TQXPermutation p, inv;
    MakeRandomPermutation(p.data());
    std::set<int> values(p.begin(), p.end());
    // 256 distinct byte values leave none out, which is what makes the permutation invertible.
    ASSERT_EQ(values.size(), 256u);
    InvertPermutation(p.data(), inv.data());
    for (int j = 0; j < 256; ++j) ASSERT_EQ(inv[p[j]], j);
  }
  TQXPermutation id = Identity();
  std::uint8_t buf[3] = {1, 200, 255};
  TranslateBytes(buf, id.data(), 3);
  EXPECT_EQ(buf[1], 200);
  TQXPermutation rev;
  for (int j = 0; j < 256; ++j) rev[j] = static_cast<std::uint8_t>(255 - j);
  TranslateBytes(buf, rev.data(), 3);
  EXPECT_EQ(buf[0], 254);
  EXPECT_EQ(buf[2], 0);
}

// The Cyrillic letters of the Windows-1251 to KOI8 table agree with
// python's own codecs; the decoding table takes them back.
TEST(BlockCodec, Koi8LettersAgreeWithPython) {
  std::string expected = RunPython("print(bytes(range(0xC0,0x100)).decode('cp1251').encode('koi8_r').hex())");
  ASSERT_FALSE(expected.empty());
  // If the output were only line ends, npos + 1 wraps to 0 and the whole string is erased.
  expected.erase(expected.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(HexTable(CodecEncodeTable(2), 0xC0, 0xFF), expected);
  const std::uint8_t* dec = CodecDecodeTable(2);
  const std::uint8_t* enc = CodecEncodeTable(2);
  for (int c = 0xC0; c <= 0xFF; ++c) EXPECT_EQ(dec[enc[c - 0x80] - 0x80], c) << c;

  // Through the block operations, scrambled and translated together.
  TQXPermutation p, inv;
  MakeRandomPermutation(p.data());
  InvertPermutation(p.data(), inv.data());
  std::string text = "\xcf\xf0\xe8\xe2\xe5\xf2 abc";  // "Привет abc" in Windows-1251
  std::string buf = text;
  EncodeBlock(buf.data(), p.data(), static_cast<std::uint32_t>(buf.size()), 9, false, true, 2, true);
  DecodeBlock(buf.data(), inv.data(), static_cast<std::uint32_t>(buf.size()), 9, false, true, 2, true);
  EXPECT_EQ(buf, text);
  std::string koi = text;
  // With scrambling off the translation shows alone: 0xCF becomes 0xF0, and the plain ASCII tail
  // stays.
  EncodeBlock(koi.data(), p.data(), static_cast<std::uint32_t>(koi.size()), 0, false, false, 2, true);
  EXPECT_EQ(koi, "\xf0\xd2\xc9\xd7\xc5\xd4 abc");
}

TEST(BlockCodec, CentralEuropeanPairAgreesWithPython) {
  // Each Windows-1250 byte maps to the ISO 8859-2 byte of the same
  // character, or to itself when ISO 8859-2 lacks it.
  std::string expected = RunPython(
      "import sys\n"
      "out=''\n"
      "for c in range(0x80,0x100):\n"
      "  try: b=bytes([c]).decode('cp1250').encode('iso8859_2')[0]\n"
      "  except Exception: b=c\n"
      "  out+='%02x'%(b if b>=0x80 else c)\n"
      "print(out)");
  ASSERT_FALSE(expected.empty());
  expected.erase(expected.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(HexTable(CodecEncodeTable(4), 0x80, 0xFF), expected);
  // Windows-1252 and ISO 8859-1 translate nothing.
  for (int c = 0x80; c <= 0xFF; ++c) EXPECT_EQ(CodecEncodeTable(6)[c - 0x80], c);
  EXPECT_EQ(CodecEncodeTable(8)[0xDB - 0x80], 0xDB);
}

TEST(BlockCodec, PasswordSubstitution) {
  std::string a = EncodePassword("Secret1");
  EXPECT_EQ(a.size(), 7u);
  EXPECT_EQ(a, EncodePassword("Secret1"));
  EXPECT_NE(a, EncodePassword("secret1"));
  EXPECT_NE(a, "Secret1");
  std::set<char> outputs;
  for (int c = 0x20; c <= 0xFF; ++c) {
    // Bytes 0x80 to 0xBF are left out of the uniqueness check, so 96 + 64 = 160 inputs must give
    // different codes.
    if (c >= 0x80 && c < 0xC0) continue;
    std::string one(1, static_cast<char>(c));
    EXPECT_TRUE(outputs.insert(EncodePassword(one)[0]).second) << c;
  }
  // Control characters all share one code that no printable maps to.
  EXPECT_EQ(EncodePassword("\x01"), EncodePassword("\x1f"));
  EXPECT_EQ(outputs.count(EncodePassword("\x01")[0]), 0u);
}

TEST(BlockCodec, ReservedBytesFillTheRange) {
  std::vector<std::uint8_t> buf(514, 0xEE);
  buf[512] = 0x5A;
  buf[513] = 0x5A;
  // The second argument is the last index, not a count: 511 fills 512 bytes, and the two 0x5A
  // bytes behind them act as guards.
  FillReservedBytes(buf.data(), 511);
  EXPECT_EQ(buf[512], 0x5A);
  std::set<std::uint8_t> distinct(buf.begin(), buf.begin() + 512);
  EXPECT_GT(distinct.size(), 100u);
}

}  // namespace
}  // namespace qx
