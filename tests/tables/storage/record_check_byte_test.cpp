// The check byte covers every byte of every slot: a record read eight bytes
// at a time must notice a change anywhere in a long slot, in its whole words
// and in its tail alike.
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

TEST_F(DataArrayTest, CheckByteCoversEveryByteOfALongSlot) {
  MakeTable("W", {{"ID", qftAutoInc32}, {"N", qftLongString, 21}, {"D", qftDouble}});
  {
    TQXDataArray da;
    Open(da, "W");
    da.Append();
    da.SetFieldString("", "a name of twenty-one!", 1);
    da.SetFieldFloat("", 2, 2.5);
    da.Post();
  }
  const auto sound = ReadAll(Base("W") + ".QD");
  // Record 1 starts at 38: mark and check byte, then the slots.
  const std::size_t first = 38 + 2, end = sound.size();
  ASSERT_GT(end - first, 30u);
  for (std::size_t at = first; at < end; ++at) {
    auto qd = sound;
    qd[at] ^= 0x10;
    WriteAll(Base("W") + ".QD", qd);
    TQXDataArray da;
    const std::string err = ErrorOf([&] { Open(da, "W"); });
    // A change in the AutoInc slot may be caught first by the AutoInc check
    // (a value beyond the table's counter); either way the record is refused.
    EXPECT_TRUE(err.find("Check sum error") != std::string::npos ||
                err.find("AutoInc field corrupted") != std::string::npos)
        << at << ": " << err;
  }
  // The same bit changed in two bytes cancels out in an XOR, whichever word
  // the bytes fall in: such a record still reads.
  auto qd = sound;
  qd[first + 5] ^= 0x04;
  qd[first + 14] ^= 0x04;
  WriteAll(Base("W") + ".QD", qd);
  TQXDataArray da;
  Open(da, "W");
  EXPECT_TRUE(da.GetActive());
}

}  // namespace
}  // namespace qx::test
