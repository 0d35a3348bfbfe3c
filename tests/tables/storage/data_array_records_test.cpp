// Record images: empty markers, check bytes, AutoInc values, the code-page
// translation of LongString slots, and the format checked in both
// directions against the independent python3 reader and writer.
#include <sys/wait.h>

#include <cmath>
#include <cstring>

#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "tables/storage/block_codec.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

// Decodes the slot of field `index` of record `recNo` straight from the
// files, as a reader that knows only the layout would.
std::vector<std::uint8_t> PlainSlot(const std::string& base, int index, std::int64_t recNo) {
  // A record image has two bytes ahead of its first slot, so the offset starts at 2, and the slots
  // follow in field order without gaps. Records begin after the 38-byte QD header and recNo counts
  // from 1. In table K below, N (index 1) has offset 2 + 4 = 6: it starts at 38 + 6 = 44 in record
  // 1 and, with records of 14 bytes, at 58 in record 2.
  TQSFile qs = TQSFile::Decode(ReadAll(base + ".QS"));
  auto qd = ReadAll(base + ".QD");
  std::size_t offset = 2;
  for (int i = 0; i < index; ++i) offset += qs.Fields[i].SlotSize();
  const TQSFieldDesc& f = qs.Fields[index];
  std::size_t start = 38 + (recNo - 1) * qs.Header.RecordSize + offset;
  std::vector<std::uint8_t> slot(qd.begin() + start, qd.begin() + start + f.SlotSize());
  // The QS header stores the permutation used for encoding, and decoding needs its inverse. A slot
  // is decoded on its own, with the header's key byte and inversion flag and the field's own
  // Scrambled setting. DecodeBlock works in place, so slot holds the plain bytes afterwards.
  TQXPermutation inverse;
  InvertPermutation(qs.Header.Permutation.data(), inverse.data());
  DecodeBlock(slot.data(), inverse.data(), static_cast<std::uint32_t>(slot.size()), qs.Header.KeyByte(),
              qs.Header.Inverted(), f.Scrambled, 0, false);
  return slot;
}

TEST_F(DataArrayTest, ZeroIsStoredAsTheEmptyMarker) {
  MakeTable("Z", {{"ID", qftAutoInc32}, {"I", qftInt64}, {"L", qftLongInt}, {"D", qftDouble}, {"E", qftInt64}});
  TQXDataArray da;
  Open(da, "Z");
  da.Append();
  da.SetFieldInteger("", 1, 0);
  da.SetFieldInteger("", 2, 0);
  da.SetFieldFloat("", 3, 0);
  da.Post();
  // The stored forms: each type's empty marker, never zeros.
  std::int64_t i64;
  // The files are read while da is still open, so Post alone must have brought the record to disk.
  // The temporary vector lives until memcpy has returned.
  std::memcpy(&i64, PlainSlot(Base("Z"), 1, 1).data(), 8);
  EXPECT_EQ(i64, QXEmptyInt64);
  std::int32_t i32;
  std::memcpy(&i32, PlainSlot(Base("Z"), 2, 1).data(), 4);
  EXPECT_EQ(i32, QXEmptyLongInt);
  std::uint64_t bits;
  std::memcpy(&bits, PlainSlot(Base("Z"), 3, 1).data(), 8);
  EXPECT_EQ(bits, QXEmptyDoubleBits);
  EXPECT_EQ(PlainSlot(Base("Z"), 4, 1), std::vector<std::uint8_t>(8, 0));  // never set: empty

  TQXDataArray back;
  Open(back, "Z");
  EXPECT_EQ(Int(back, 1), 0);
  EXPECT_FALSE(back.IsEmptyField("", 1));
  EXPECT_FALSE(back.IsEmptyField("", 3));
  EXPECT_TRUE(back.IsEmptyField("", 4));
}

// The slot holds the value plus one, 0 becoming 1 and 1 becoming 2, which leaves the zero byte for
// a field never set. That keeps False and empty apart.
TEST_F(DataArrayTest, BooleanSlotValues) {
  MakeTable("B", {{"F", qftBoolean}});
  TQXDataArray da;
  Open(da, "B");
  for (std::uint8_t v : {0, 1}) {
    da.Append();
    da.SetFieldBoolean("", v, 0);
    da.Post();
  }
  da.Append();
  da.Post();  // left empty
  da.SetActive(false);
  EXPECT_EQ(PlainSlot(Base("B"), 0, 1)[0], 1);  // False
  EXPECT_EQ(PlainSlot(Base("B"), 0, 2)[0], 2);  // True
  EXPECT_EQ(PlainSlot(Base("B"), 0, 3)[0], 0);  // empty
  Open(da, "B");
  // 9 is neither Boolean value, so reading 0 proves that the getter wrote to b.
  std::uint8_t b = 9;
  da.GetFieldBoolean("", b, 0);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(da.IsEmptyField("", 0));
  da.Next();
  da.GetFieldBoolean("", b, 0);
  EXPECT_EQ(b, 1);
  da.Next();
  EXPECT_TRUE(da.IsEmptyField("", 0));
}

TEST_F(DataArrayTest, AlteredCheckByteIsReported) {
  MakeTable("K", {{"ID", qftAutoInc32}, {"N", qftLongString, 8}});
  {
    TQXDataArray da;
    Open(da, "K");
    da.Append();
    da.SetFieldString("", "abc", 1);
    da.Post();
  }
  auto qd = ReadAll(Base("K") + ".QD");
  qd[38 + 2 + 4] ^= 0x01;  // first byte of N, check byte untouched
  WriteAll(Base("K") + ".QD", qd);
  TQXDataArray da;
  EXPECT_NE(RaisedText([&] { Open(da, "K"); }).find("Check sum error"), std::string::npos);
  EXPECT_FALSE(da.GetActive());  // a closing error
  // In advanced mode with collision queries the damage is shown and the
  // values as read stay available.
  platform::ScriptedMessageBoxes boxes;
  platform::Application::Instance().SetMessageBoxHandler(&boxes);
  TQXDataArray adv;
  // The mode has to be set before the open, because the check bytes are compared there.
  adv.SetAdvancedMode(true);
  Open(adv, "K");
  // The handler is application-wide and points to a local object, so it is taken out before an
  // ASSERT can leave the test early.
  platform::Application::Instance().SetMessageBoxHandler(nullptr);
  ClearFirstError();
  EXPECT_TRUE(adv.GetActive());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].Text.find("Check sum error"), std::string::npos);
  // ID still decodes correctly because slots are coded separately: the altered bit belongs to N
  // and cannot spill over.
  EXPECT_EQ(Int(adv, 0), 1);
}

// The next value comes from the file at the time of the append, not from what an array saw when it
// opened. Both arrays open an empty table; had two counted from its own view, it would have posted
// a second 1.
TEST_F(DataArrayTest, AutoIncComesFromTheLastRecordOnDisk) {
  MakeTable("A", {{"ID", qftAutoInc16}, {"N", qftLongString, 8}});
  TQXDataArray one, two;
  Open(one, "A");
  Open(two, "A");
  one.Append();
  one.Post();
  EXPECT_EQ(Int(one, 0), 1);
  two.Append();  // two has not seen record 1
  two.Post();
  EXPECT_EQ(Int(two, 0), 2);
  EXPECT_EQ(two.GetRecordNo(), 2);
  one.Append();
  one.Post();
  // The first array catches up in the same way: it last knew record 1, finds 2 on disk and takes
  // 3. Its record count then includes the record posted by two.
  EXPECT_EQ(Int(one, 0), 3);
  EXPECT_EQ(one.GetRecordCount(), 3);
  EXPECT_EQ(one.GetAutoIncValue(), 3);
}

TEST_F(DataArrayTest, CorruptAutoIncIsReported) {
  MakeTable("C", {{"ID", qftAutoInc32}}, "", qcpDefault);
  TQXDataArray da;
  Open(da, "C");
  da.Append();
  da.Post();
  da.SetActive(false);
  // Store an all-zero AutoInc slot (an empty AutoInc is impossible).
  TQSFile qs = TQSFile::Decode(ReadAll(Base("C") + ".QS"));
  std::uint8_t slot[4] = {0, 0, 0, 0};
  // EncodeBlock scrambles the slot in place with the table's own permutation and key and returns
  // the matching check byte. That byte has to be right, or the open would report a check sum error
  // instead of the AutoInc value.
  std::uint8_t check = EncodeBlock(slot, qs.Header.Permutation.data(), 4, qs.Header.KeyByte(),
                                   qs.Header.Inverted(), true, 0, false);
  auto qd = ReadAll(Base("C") + ".QD");
  // Record 1 starts at 38, so its check byte is at 38 + 1 = 39 and the ID slot at 38 + 2 = 40. ID
  // is the sole field, so its block alone determines the check byte.
  std::memcpy(qd.data() + 40, slot, 4);
  qd[39] = check;
  WriteAll(Base("C") + ".QD", qd);
  EXPECT_NE(RaisedText([&] { Open(da, "C"); }).find("AutoInc field corrupted"), std::string::npos);
}

TEST_F(DataArrayTest, LongStringIsTranslatedBetweenCodePages) {
  const std::string cyr = platform::Utf8ToAnsi("Щука");  // Windows-1251 bytes
  MakeTable("T", {{"S", qftLongString, 10}}, "", qcpWindows1251);
  {
    TQXDataArray da;
    Open(da, "T");
    da.Append();
    da.SetFieldString("", cyr, 0);
    da.Post();
  }
  auto plain = PlainSlot(Base("T"), 0, 1);
  // The four letters take one byte each in Windows-1251, so the first 4 bytes of the 10-byte slot
  // hold the whole text.
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), cyr);  // same pages: stored as given
  struct Case {
    TQXCodePage page;
    bool translated;
  } cases[] = {{qcpDefault, false}, {qcpWindows1251, false}, {qcpKOI8_UNI, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    TQXDataArray da;
    da.SetCodePage(c.page);
    Open(da, "T");
    std::string s = Str(da, 0);
    if (c.translated) {
      // Reading translates with the data array's page, through the codec's
      // table for it.
      std::string expected = cyr;
      const std::uint8_t* table = CodecDecodeTable(c.page);
      // The table covers the upper half of the byte range, so a byte b is looked up at b - 0x80: Щ
      // is 0xD9 in Windows-1251 and uses entry 0x59. This relies on the text having no byte below
      // 0x80; an ASCII character would give a negative index.
      for (char& ch : expected) ch = static_cast<char>(table[static_cast<std::uint8_t>(ch) - 0x80]);
      // Rules out a table that maps the text to itself, with which the next comparison would pass
      // without any translation.
      EXPECT_NE(s, cyr);
      EXPECT_EQ(s, expected);
    } else
      EXPECT_EQ(s, cyr);
  }
}

// ---------------------------------------------------------------------------
// The independent reader and writer

TEST_F(DataArrayTest, PythonReaderUnscramblesWhatWeWrote) {
  MakeTable("PY", {{"ID", qftAutoInc32},
                   {"NAME", qftLongString, 12},
                   {"QTY", qftSmallInt},
                   {"PRICE", qftCurrency},
                   {"OK", qftBoolean},
                   {"BORN", qftDate},
                   {"W", qftWideString, 8},
                   {"PLAIN", qftInt64, 0, false, false}});
  TQXDataArray da;
  Open(da, "PY");
  da.Append();
  da.SetFieldString("", platform::Utf8ToAnsi("Фильтр"), 1);
  da.SetFieldInteger("", 2, -5);
  // Currency counts ten-thousandths, 12.5 * 10000 = 125000, and the reader prints that raw number.
  da.SetFieldCurrency("", 3, 125000);  // 12.5
  da.SetFieldBoolean("", 1, 4);
  da.SetFieldDateTime("", 5, platform::EncodeDate(2024, 3, 15));
  da.SetFieldWideString("", u"ab", 6);
  da.SetFieldInteger("", 7, 0);
  da.Post();
  da.Append();
  // This record sets just QTY and OK, both to zero values. The dump must show them as 0 and false
  // and the untouched fields as null, with PLAIN going from 0 in record 1 to null here.
  da.SetFieldInteger("", 2, 0);
  da.SetFieldBoolean("", 0, 4);
  da.Post();
  da.SetActive(false);

  std::string out = RunPython("dump " + Base("PY"));
  ASSERT_EQ(lastStatus, 0) << out;
  EXPECT_NE(out.find("\"records\": [{\"deleted\": false, \"values\": [1, \"Фильтр\", -5, 125000, true, "
                     "\"2024-03-15\", \"ab\", 0]}, {\"deleted\": false, \"values\": [2, null, 0, null, false, "
                     "null, null, null]}]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"qd_version\": \"1.3\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"version\": \"1.5\""), std::string::npos) << out;

  // The reader refuses a record whose check byte does not match.
  auto qd = ReadAll(Base("PY") + ".QD");
  // Inverts the check byte of record 1, at offset 39, and leaves the slots alone, so the refusal
  // must come from the comparison and not from an unreadable value.
  qd[38 + 1] ^= 0xFF;
  WriteAll(Base("PY") + ".QD", qd);
  out = RunPython("dump " + Base("PY"));
  EXPECT_NE(lastStatus, 0);
}

TEST_F(DataArrayTest, TableWrittenByPythonOpens) {
  std::string plan = dir + "/table.json";
  // The stream is a temporary whose destructor flushes and closes the file at the end of this
  // statement, before the script reads the plan.
  std::ofstream(plan) << R"({"seed": 7, "fields": [
      {"name": "id", "type": "#"}, {"name": "name", "type": "S", "size": 10},
      {"name": "n", "type": "I"}, {"name": "price", "type": "F", "scrambled": false},
      {"name": "flag", "type": "B"}, {"name": "day", "type": "D"}],
    "records": [[1, "Болт", 42, 2.5, true, "2023-12-31"],
                [2, null, 0, 0, false, null]]})";
  std::string out = RunPython("write " + Base("PW") + " " + plan);
  ASSERT_EQ(lastStatus, 0) << out;
  TQXDataArray da;
  // The plan sets no password, and a table without one accepts whatever is given.
  Open(da, "PW", "any password");
  ASSERT_EQ(da.GetRecordCount(), 2);
  EXPECT_EQ(Int(da, 0), 1);
  EXPECT_EQ(Str(da, 1), platform::Utf8ToAnsi("Болт"));
  EXPECT_EQ(Int(da, 2), 42);
  long double price = 0;
  da.GetFieldFloat("", price, 3);
  // 2.5 is exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(price, 2.5L);
  std::uint8_t flag = 0;
  da.GetFieldBoolean("", flag, 4);
  EXPECT_EQ(flag, 1);
  double day = 0;
  da.GetFieldDateTime("", day, 5);
  EXPECT_EQ(day, platform::EncodeDate(2023, 12, 31));
  da.Next();
  EXPECT_EQ(Int(da, 0), 2);
  // The null name must arrive as empty, the explicit zeros as values. price and flag still hold
  // 2.5 and 1 from the first record, so the zeros read below must come from the getters.
  EXPECT_TRUE(da.IsEmptyField("", 1));
  EXPECT_FALSE(da.IsEmptyField("", 2));
  EXPECT_EQ(Int(da, 2), 0);
  da.GetFieldFloat("", price, 3);
  EXPECT_EQ(price, 0.0L);
  da.GetFieldBoolean("", flag, 4);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(da.IsEmptyField("", 4));
  // Appending continues the python table's AutoInc sequence.
  da.Append();
  da.Post();
  EXPECT_EQ(Int(da, 0), 3);
}

}  // namespace
}  // namespace qx::test
