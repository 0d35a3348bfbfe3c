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
    const std::string err = RaisedText([&] { Open(da, "W"); });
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

// A scan that compares a few fields decodes only those (and the AutoInc
// field) in the records it passes, yet refuses a record damaged anywhere;
// its end reads the current record whole.
TEST_F(DataArrayTest, AFieldScanDecodesTheListedFieldsAndChecksTheWholeRecord) {
  MakeTable("S",
            {{"ID", qftAutoInc32}, {"N", qftLongString, 12, false, false}, {"C", qftLongString, 9}, {"D", qftLongInt}});
  {
    TQXDataArray da;
    Open(da, "S");
    for (int i = 1; i <= 3; ++i) {
      da.Append();
      da.SetFieldString("", "name" + std::to_string(i), 1);
      da.SetFieldString("", "code" + std::to_string(i), 2);
      da.SetFieldInteger("", 3, 100 * i);
      da.Post();
    }
  }
  {
    TQXDataArray da;
    Open(da, "S");
    da.First();
    da.BeginFieldScan({2});
    da.Next();
    EXPECT_EQ(Int(da, 0), 2);
    EXPECT_EQ(Str(da, 2), "code2");
    // A field the scan does not read still holds the first record's value.
    EXPECT_EQ(Int(da, 3), 100);
    da.EndFieldScan();
    EXPECT_FALSE(da.GetFieldScan());
    EXPECT_EQ(Str(da, 1), "name2");
    EXPECT_EQ(Int(da, 3), 200);
    // A field the table does not have is refused (as every record store
    // error, the table closes).
    EXPECT_NE(RaisedText([&] { da.BeginFieldScan({4}); }).find("Index out of bounds"), std::string::npos);
    EXPECT_FALSE(da.GetFieldScan());
  }
  // One byte of record 3's D slot changed, its check byte left as it was.
  auto qd = ReadAll(Base("S") + ".QD");
  qd[qd.size() - 1] ^= 0x01;
  WriteAll(Base("S") + ".QD", qd);
  TQXDataArray da;
  Open(da, "S");
  da.First();
  da.BeginFieldScan({1});
  da.Next();
  EXPECT_EQ(Str(da, 1), "name2");
  EXPECT_NE(RaisedText([&] { da.Next(); }).find("Check sum error"), std::string::npos);
}

}  // namespace
}  // namespace qx::test
