#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tables/storage/block_codec.h"

namespace qx {
namespace {

// The stored form spelled out one byte at a time, as readers of old tables
// understand it: translate an upper-half byte, then scramble with the
// permutation, the key, a counter 1..255 that starts again at 1, and an
// optional inversion. The block routines must agree with it exactly for
// every combination and every block length, including lengths that cross
// the counter's restart.
std::uint8_t ModelEncode(std::vector<std::uint8_t>& buf, const TQXPermutation& perm, std::uint8_t key, bool invert,
                         bool scramble, std::uint8_t codePage, bool translate) {
  const std::uint8_t* table = CodecEncodeTable(codePage);
  std::uint8_t sum = 0;
  int counter = 1;
  for (auto& b : buf) {
    std::uint8_t v = b;
    if (translate && codePage != 0 && v >= 0x80) v = table[v - 0x80];
    if (scramble) v = static_cast<std::uint8_t>(perm[v] ^ key ^ counter ^ (invert ? 0xFF : 0));
    b = v;
    sum ^= v;
    counter = counter == 255 ? 1 : counter + 1;
  }
  return sum;
}

std::uint8_t ModelDecode(std::vector<std::uint8_t>& buf, const TQXPermutation& inv, std::uint8_t key, bool invert,
                         bool scramble, std::uint8_t codePage, bool translate) {
  const std::uint8_t* table = CodecDecodeTable(codePage);
  std::uint8_t sum = 0;
  int counter = 1;
  for (auto& b : buf) {
    std::uint8_t v = b;
    sum ^= v;
    if (scramble) v = inv[static_cast<std::uint8_t>(v ^ (invert ? 0xFF : 0) ^ counter ^ key)];
    if (translate && codePage != 0 && v >= 0x80) v = table[v - 0x80];
    b = v;
    counter = counter == 255 ? 1 : counter + 1;
  }
  return sum;
}

TEST(BlockCodec, AgreesWithBytewiseModel) {
  std::mt19937 gen(20261214);
  TQXPermutation perm, inv;
  MakeRandomPermutation(perm.data());
  InvertPermutation(perm.data(), inv.data());
  const std::uint32_t lengths[] = {1, 7, 8, 25, 254, 255, 256, 511, 765, 1000};
  const std::uint8_t pages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 200};
  for (std::uint32_t len : lengths)
    for (std::uint8_t page : pages)
      for (int flags = 0; flags < 8; ++flags) {
        const bool invert = flags & 1, scramble = flags & 2, translate = flags & 4;
        const auto key = static_cast<std::uint8_t>(gen());
        std::vector<std::uint8_t> plain(len);
        for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
        SCOPED_TRACE(testing::Message() << "len " << len << " page " << int(page) << " flags " << flags);

        std::vector<std::uint8_t> expected = plain, actual = plain;
        const std::uint8_t wantSum = ModelEncode(expected, perm, key, invert, scramble, page, translate);
        ASSERT_EQ(EncodeBlock(actual.data(), perm.data(), len, key, invert, scramble, page, translate), wantSum);
        ASSERT_EQ(actual, expected);

        // Decoding arbitrary stored bytes (not only what encoding produced)
        // exercises the read side's own tables.
        std::vector<std::uint8_t> storedModel = plain, storedActual = plain;
        const std::uint8_t readSum = ModelDecode(storedModel, inv, key, invert, scramble, page, translate);
        ASSERT_EQ(DecodeBlock(storedActual.data(), inv.data(), len, key, invert, scramble, page, translate), readSum);
        ASSERT_EQ(storedActual, storedModel);
      }
}

}  // namespace
}  // namespace qx
