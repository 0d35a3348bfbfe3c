// Standard record buffers, blob slices and the named-value interface.
#include <cstring>

#include "tables/storage/edit_data_array.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

// Copies the bytes out with memcpy because values in the flat buffer are packed without padding:
// the double at offset 15 in the first test is not aligned, so reading it through a cast pointer
// would be undefined. Nothing checks the range, so offset plus the size of T must stay within buf.
template <class T>
T At(const std::vector<std::uint8_t>& buf, std::size_t offset) {
  T v;
  std::memcpy(&v, buf.data() + offset, sizeof v);
  return v;
}

class EditDataArrayTest : public DataArrayTest {};

// The flat buffer holds the fields back to back. N takes 4 bytes at 0, S takes its 10 bytes plus a
// terminator at 4, and D takes 8 bytes at 4 + 11 = 15, which makes 23 in all.
TEST_F(EditDataArrayTest, LayoutOfTheFlatBuffer) {
  MakeTable("L", {{"N", qftLongInt}, {"S", qftLongString, 10}, {"D", qftDate}});
  TQXEditDataArray da;
  Open(da, "L");
  EXPECT_EQ(da.GetDataSize(), 23);
  TQXFieldInfo info;
  da.GetFieldInfo(2, info);
  EXPECT_EQ(info.FlatOffset, 15);
  da.Append();
  da.SetFieldInteger("", 0, -3);
  da.SetFieldString("", "hello", 1);
  da.SetFieldDateTime("", 2, 45123.0);
  da.Post();
  // The 0xEE fill shows which bytes were written: the six zeros expected after "hello" can only
  // come from GetStdFieldData, which clears the rest of the string's 11 bytes.
  std::vector<std::uint8_t> buf(23, 0xEE);
  bool isNull = true;
  for (int i = 0; i < 3; ++i) {
    da.GetStdFieldData(i, isNull, buf.data());
    EXPECT_FALSE(isNull);
  }
  EXPECT_EQ(At<std::int32_t>(buf, 0), -3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data() + 4), 11), std::string("hello\0\0\0\0\0\0", 11));
  EXPECT_EQ(At<double>(buf, 15), 45123.0);
}

TEST_F(EditDataArrayTest, ValueFormsByType) {
  MakeTable("V", {{"B", qftBoolean}, {"C", qftCurrency}, {"A", qftAutoInc64}, {"W", qftWideString, 8},
                  {"G", qftGUID}, {"Y", qftByte}});
  TQXEditDataArray da;
  Open(da, "V");
  std::vector<std::uint8_t> buf(static_cast<size_t>(da.GetDataSize()));
  // Offsets are asked from the table rather than written as constants, so the checks below hold
  // whatever sizes the fields before them have.
  auto offset = [&](int i) {
    TQXFieldInfo info;
    da.GetFieldInfo(i, info);
    return static_cast<std::size_t>(info.FlatOffset);
  };
  bool isNull = false;
  da.Append();
  // Writing: any non-zero Boolean is True; currency is rounded to 1/10000.
  struct BoolCase {
    std::int16_t written;
    std::int16_t read;
  } bools[] = {{1, -1}, {-1, -1}, {0, 0}};
  for (const BoolCase& c : bools) {
    da.SetStdFieldData(0, isNull, &c.written, buf.data());
    da.GetStdFieldData(0, isNull, buf.data());
    EXPECT_EQ(At<std::int16_t>(buf, offset(0)), c.read) << c.written;
  }
  // Currency is held as an integer count of 1/10000, so 2.25 is stored as 22500 and comes back as
  // the double 2.25 at the end of the test.
  double amount = 2.25;
  da.SetStdFieldData(1, isNull, &amount, buf.data());
  std::int64_t scaled = 0;
  da.GetFieldCurrency("", scaled, 1);
  EXPECT_EQ(scaled, 22500);
  const std::u16string wide = u"abcdef";  // longer than the field: only its buffer is read
  std::vector<char16_t> wbuf(wide.begin(), wide.end());
  // The field size is in bytes: 8 bytes hold 4 characters of 2 bytes, so "abcdef" is cut to
  // "abcd". wbuf has no terminator, so the length has to come from the field.
  da.SetStdFieldData(3, isNull, wbuf.data(), buf.data());
  std::u16string w;
  da.GetFieldWideString("", w, 3);
  EXPECT_EQ(w, u"abcd");
  std::uint16_t y = 200;
  da.SetStdFieldData(5, isNull, &y, buf.data());
  EXPECT_FALSE(isNull);
  // A null source pointer clears the field and isNull reports it; the same call with a value just
  // above set isNull to false.
  da.SetStdFieldData(5, isNull, nullptr, buf.data());
  EXPECT_TRUE(isNull);
  da.Post();
  // An AutoInc64 above 32 bits reads back by its low half.
  da.Edit();
  da.SetAdvancedMode(true);  // lets an AutoInc value be set
  da.SetFieldInteger("", 2, 0x100000005ll);
  da.GetStdFieldData(2, isNull, buf.data());
  EXPECT_EQ(At<std::int32_t>(buf, offset(2)), 5);
  // Cancel drops the AutoInc edit, so the reads below see the posted record, where field 5 is null
  // and field 1 is 2.25.
  da.Cancel();
  da.SetAdvancedMode(false);
  std::fill(buf.begin(), buf.end(), 0xAB);
  da.GetStdFieldData(5, isNull, buf.data());
  EXPECT_TRUE(isNull);
  EXPECT_EQ(buf[offset(5)], 0xAB);  // a null field writes nothing
  da.GetStdFieldData(1, isNull, buf.data());
  EXPECT_EQ(At<double>(buf, offset(1)), 2.25);
}

TEST_F(EditDataArrayTest, BlobSlices) {
  MakeTable("S", {{"M", qftVarBytes, 64}, {"W", qftWideMemo, 64}, {"N", qftLongInt}});
  TQXEditDataArray da;
  Open(da, "S");
  std::string value(150, '\0');
  for (int i = 0; i < 150; ++i) value[static_cast<size_t>(i)] = static_cast<char>(i);
  bool isNull = true;
  da.Append();
  // The value is longer than the declared field size of 64 and contains a zero byte, so its length
  // must come from the size argument, which is also returned.
  EXPECT_EQ(da.SetBlobData(0, value.data(), isNull, 150), 150);
  EXPECT_FALSE(isNull);
  da.SetBlobData(1, u"xyz", isNull, 5);  // an odd size: whole characters only
  da.Post();
  std::uint8_t ref[16];
  da.GetBlobRef(0, isNull, ref);
  EXPECT_FALSE(isNull);
  char out[1000];
  // The requested size is only an upper limit: from offset 100 of 150 bytes, 50 are left. An
  // offset equal to the length gives 0 and no error.
  EXPECT_EQ(da.GetBlobData(0, ref, 100, 1000, out), 50);
  EXPECT_EQ(std::string(out, 50), value.substr(100));
  EXPECT_EQ(da.GetBlobData(0, ref, 150, 1000, out), 0);
  std::u16string w;
  da.GetFieldWideMemo("", w, 1);
  EXPECT_EQ(w, u"xy");
  // An edited value is read before it is posted.
  da.Edit();
  da.SetBlobData(0, "new", isNull, 3);
  // ref was taken before the edit, yet the pending value is returned: during an edit the record
  // buffer takes precedence over the stored blob.
  EXPECT_EQ(da.GetBlobData(0, ref, 0, 10, out), 3);
  EXPECT_EQ(std::string(out, 3), "new");
  da.SetBlobData(0, nullptr, isNull, 0);
  EXPECT_TRUE(isNull);
  da.Post();
  std::uint8_t zero[16] = {};
  da.GetBlobRef(0, isNull, ref);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(std::memcmp(ref, zero, 16), 0);
  // GetBlobData refuses a field that is not a blob, and SetStdFieldData refuses one that is. Both
  // raise before the table state changes, so the table is still active afterwards.
  EXPECT_NE(RaisedText([&] { da.GetBlobData(2, ref, 0, 1, out); }).find("Field \"N\" and value has incompatible types"),
            std::string::npos);
  EXPECT_NE(RaisedText([&] { da.SetStdFieldData(0, isNull, out, out); }).find("incompatible types"), std::string::npos);
  EXPECT_TRUE(da.GetActive());
}

TEST_F(EditDataArrayTest, NamedValuesAndChangeFlags) {
  MakeTable("N", {{"N", qftLongInt}, {"S", qftLongString, 8}, {"G", qftGUID}});
  TQXEditDataArray da;
  Open(da, "N");
  da.Append();
  da.SetFieldValue(0, TVariant(42));
  da.SetFieldValue(1, TVariant("abc"));
  da.Post();
  EXPECT_EQ(da.GetFieldValue(0).ToDouble(), 42.0);
  EXPECT_EQ(da.GetFieldValue(1).ToString(), "abc");
  da.Edit();
  da.SetFieldInteger("", 0, 5);
  EXPECT_TRUE(da.FieldRecord(0).Changed);
  // A GUID field takes its text form and refuses what cannot be one.
  const std::string text = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  da.SetFieldValue(2, TVariant(text));
  std::string back;
  da.GetFieldAsString(2, back);
  EXPECT_EQ(back, text);
  // 3.5 is refused before the field is touched, so the GUID set earlier is still there.
  EXPECT_NE(RaisedText([&] { da.SetFieldValue(2, TVariant(3.5)); }).find("Not supported operation"), std::string::npos);
  da.GetFieldAsString(2, back);
  EXPECT_EQ(back, text);
  // Clears the flags of the fields only. The record itself still counts as modified, so the edit
  // is not lost from view.
  da.ResetFieldChanges();
  EXPECT_FALSE(da.FieldRecord(0).Changed);
  EXPECT_TRUE(da.GetModified());
  da.Cancel();
}

}  // namespace
}  // namespace qx::test
