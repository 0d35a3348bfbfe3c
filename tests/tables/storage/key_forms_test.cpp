// Key forms of field values.
#include <cstring>

#include "tables/storage/edit_data_array.h"
#include "tables/storage/key_forms.h"
#include "tables/storage/packed_datetime.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

// Checks the raw key values that the IGetField readers write into a caller's buffer, where an
// empty byte, Boolean, date or number takes a value at the bottom of its range. SetUp creates and
// opens table K, whose column order fixes the field indexes used in the tests. A test appends a
// record, fills fields through the setters of da and reads them back, mostly through Key, which
// takes the reader as a member pointer. The readers need an active table and a field of the
// matching type.
class KeyFormsTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    MakeTable("K", {{"B", qftByte},
                    {"BOOL", qftBoolean},
                    {"ID", qftAutoInc64},
                    {"D", qftDate},
                    {"DT", qftDateTime},
                    {"S", qftLongString, 6},
                    {"DBL", qftDouble},
                    {"LI", qftLongInt},
                    {"W", qftWord}});
    Open(da, "K");
  }
  template <class T>
  T Key(void (TQXEditDataArray::*getter)(int, void*), int index) {
    T v{};
    (da.*getter)(index, &v);
    return v;
  }
  Exposed<TQXEditDataArray> da;
};

TEST_F(KeyFormsTest, EmptyFieldsSortLowest) {
  da.Append();
  EXPECT_EQ(Key<std::uint8_t>(&TQXEditDataArray::IGetFieldByte, 0), 0);
  EXPECT_EQ(Key<std::uint8_t>(&TQXEditDataArray::IGetFieldBoolean, 1), 0);
  EXPECT_EQ(Key<std::uint32_t>(&TQXEditDataArray::IGetFieldQXDate, 3), 0u);
  EXPECT_EQ(Key<double>(&TQXEditDataArray::IGetFieldDouble, 6), -1.7e308);
  EXPECT_EQ(Key<std::int32_t>(&TQXEditDataArray::IGetFieldLongInt, 7), -2147483647);
  EXPECT_EQ(Key<std::uint16_t>(&TQXEditDataArray::IGetFieldWord, 8), 0);
  // Filled bytes move up by one to leave 0 for an empty field: 7 gives 8, and 254 gives 255, the
  // top of the key's range.
  struct Case {
    std::uint64_t value;
    std::uint8_t key;
  } bytes[] = {{0, 1}, {7, 8}, {254, 255}};
  for (const Case& c : bytes) {
    da.SetFieldCardinal("", 0, c.value);
    EXPECT_EQ(Key<std::uint8_t>(&TQXEditDataArray::IGetFieldByte, 0), c.key) << c.value;
  }
  // SetFieldBoolean takes the value before the field index, unlike SetFieldCardinal and
  // SetFieldInteger. False becomes 1 and true 2, because 0 already means empty.
  da.SetFieldBoolean("", 0, 1);
  EXPECT_EQ(Key<std::uint8_t>(&TQXEditDataArray::IGetFieldBoolean, 1), 1);
  da.SetFieldBoolean("", 1, 1);
  EXPECT_EQ(Key<std::uint8_t>(&TQXEditDataArray::IGetFieldBoolean, 1), 2);
  da.SetFieldInteger("", 7, 0);
  EXPECT_EQ(Key<std::int32_t>(&TQXEditDataArray::IGetFieldLongInt, 7), 0);
  da.SetFieldInteger("", 7, -5);
  EXPECT_EQ(Key<std::int32_t>(&TQXEditDataArray::IGetFieldLongInt, 7), -5);
}

TEST_F(KeyFormsTest, DatesAndStringsTakeTheirStoredForm) {
  da.Append();
  const double day = 45000.0, moment = 45000.5;
  da.SetFieldDateTime("", 3, day);
  da.SetFieldDateTime("", 4, moment);
  da.SetFieldString("", "abc", 5);
  EXPECT_EQ(Key<std::uint32_t>(&TQXEditDataArray::IGetFieldQXDate, 3), EncodePackedDate(day));
  std::uint8_t dt[7], want[7];
  da.IGetFieldQXDateTime(4, dt);
  StorePackedDateTime(EncodePackedDateTime(moment), want);
  EXPECT_EQ(std::memcmp(dt, want, 7), 0);
  char s[6];
  da.IGetFieldLongString(5, s, 6);
  // The explicit length makes the zero padding after "abc" part of the comparison.
  EXPECT_EQ(std::string(s, 6), std::string("abc\0\0\0", 6));
  EXPECT_EQ(KeyFormSize(qftDateTime), 7u);
  EXPECT_EQ(KeyFormSize(qftBoolean), 1u);
}

TEST_F(KeyFormsTest, AutoIncInSetKeyState) {
  da.Append();
  da.Post();
  da.SetState(qdsSetKey);
  da.SetFieldInteger("", 2, 77);
  EXPECT_EQ(Key<std::int64_t>(&TQXEditDataArray::IGetFieldInt64, 2), 77);
  da.IEmptyField("", 2);
  EXPECT_EQ(Key<std::int64_t>(&TQXEditDataArray::IGetFieldInt64, 2), QXEmptyInt64);
  da.SetState(qdsBrowse);
}

TEST_F(KeyFormsTest, WrongTypeIsAClosingError) {
  std::uint32_t key;
  // Field 4 is a qftDateTime, so reading it as a date raises and also closes the table; the next
  // reader then fails on the inactive table before its field type matters.
  EXPECT_NE(RaisedText([&] { da.IGetFieldQXDate(4, &key); }).find("Invalid type cast DT"), std::string::npos);
  EXPECT_FALSE(da.GetActive());
  EXPECT_NE(RaisedText([&] { da.IGetFieldByte(0, &key); }).find("Table must be active"), std::string::npos);
}

}  // namespace
}  // namespace qx::test
