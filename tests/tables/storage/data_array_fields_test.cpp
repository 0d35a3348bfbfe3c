// Typed field access: designation, bounds that keep values apart from the
// empty markers, string and bytes slots, empty views, field descriptions,
// and text and Variant access.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/locale_settings.h"
#include "tests/tables/storage/data_array_test_support.h"

namespace qx::test {
namespace {

// Tests use the positions noted on the right as field indexes, so a new field belongs at the end.
// Sizes are in bytes: WS has 8, enough for 4 UTF-16 units.
const std::vector<FieldSpec> kAll = {
    {"ID", qftAutoInc64},          // 0
    {"B", qftByte},                // 1
    {"W", qftWord},                // 2
    {"LW", qftLongWord},           // 3
    {"U", qftUInt64},              // 4
    {"SI", qftShortInt},           // 5
    {"SM", qftSmallInt},           // 6
    {"LI", qftLongInt},            // 7
    {"I8", qftInt64},              // 8
    {"DT", qftDateTime},           // 9
    {"SG", qftSingle},             // 10
    {"DB", qftDouble},             // 11
    {"CU", qftCurrency},           // 12
    {"GU", qftGUID},               // 13
    {"S", qftLongString, 6},       // 14
    {"WS", qftWideString, 8},      // 15
    {"BY", qftBytes, 16},          // 16
    {"BO", qftBoolean},            // 17
    {"EX", qftExtended},           // 18
    {"R4", qftReal48},             // 19
    {"CP", qftComp},               // 20
    {"MEMO", qftLongMemo, 24},     // 21
};

// Fixture with one unposted record. Each test starts in the insert state, where setters are
// allowed, and Reopen turns that record into a stored one in browse state. After Reopen a test has
// to call Edit before it sets a field again.
class FieldsTest : public DataArrayTest {
 protected:
  void SetUp() override {
    DataArrayTest::SetUp();
    MakeTable("F", kAll);
    Open(da, "F");
    // Setters refuse to work in browse state, so the tests need a pending record from the start.
    da.Append();
  }
  void TearDown() override {
    da.SetActive(false);
    // Format settings are shared by the process and TextAccess changes them, so they are reset to
    // keep tests independent of their order.
    platform::ResetFormatSettings();
    DataArrayTest::TearDown();
  }
  // Posts, reopens and leaves the one record current.
  void Reopen() {
    // Closing and opening again drops the edit buffers, so values read afterwards have passed
    // through the stored form.
    da.Post();
    da.SetActive(false);
    Open(da, "F");
  }
  std::string GuidText() {
    std::string s;
    da.GetFieldAsString(13, s);
    return s;
  }
  Exposed<TQXDataArray> da;
};

TEST_F(FieldsTest, IntegerBoundsKeepClearOfTheEmptyMarkers) {
  // One value in each range is reserved to mean empty, and setting it must be refused. ShortInt
  // therefore runs from -127 to 127. LongInt reserves -2147483647, one above the type's lowest
  // value. Int64 does likewise: the lowest value plus one is refused, while the lowest itself is
  // accepted.
  struct Case {
    int field;
    std::int64_t value;
    bool accepted;
  } signedCases[] = {
      {5, -128, false}, {5, -127, true}, {5, 127, true}, {5, 128, false},
      {6, -32768, false}, {6, -32767, true}, {6, 32767, true},
      {7, -2147483647, false}, {7, -2147483646, true}, {7, 2147483647, true}, {7, 2147483648, false},
      {8, -9223372036854775807, false}, {8, std::numeric_limits<std::int64_t>::min(), true},
      {8, std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const Case& c : signedCases) {
    SCOPED_TRACE(std::to_string(c.field) + ": " + std::to_string(c.value));
    std::string err = RaisedText([&] { da.SetFieldInteger("", c.field, c.value); });
    if (c.accepted) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(Int(da, c.field), c.value);
    } else {
      // The message carries the field's name even though the field was chosen by index.
      EXPECT_NE(err.find("Value violates subrange bounds " + da.FieldRecord(c.field).Name), std::string::npos)
          << err;
    }
  }
  // Unsigned values need a table of their own, since 18446744073709551614 does not fit a signed
  // 64-bit integer. Here the highest value is the reserved one: a Byte takes 254 but not 255.
  struct UCase {
    int field;
    std::uint64_t value;
    bool accepted;
  } unsignedCases[] = {
      {1, 255, false}, {1, 254, true}, {2, 65535, false}, {2, 65534, true},
      {3, 4294967295u, false}, {3, 4294967294u, true},
      {4, 18446744073709551615ull, false}, {4, 18446744073709551614ull, true},
  };
  for (const UCase& c : unsignedCases) {
    SCOPED_TRACE(std::to_string(c.field) + ": " + std::to_string(c.value));
    std::string err = RaisedText([&] { da.SetFieldCardinal("", c.field, c.value); });
    EXPECT_EQ(err.empty(), c.accepted) << err;
  }
  EXPECT_TRUE(da.GetActive());  // bound errors are record errors
  // The extreme accepted values survive the stored form.
  da.SetFieldInteger("", 8, std::numeric_limits<std::int64_t>::min());
  da.SetFieldInteger("", 7, -2147483646);
  da.SetFieldCardinal("", 4, 18446744073709551614ull);
  da.SetFieldInteger("", 5, 0);
  Reopen();
  EXPECT_EQ(Int(da, 8), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(Int(da, 7), -2147483646);
  EXPECT_EQ(Int(da, 5), 0);
  std::uint64_t u = 0;
  da.GetFieldCardinal("", u, 4);
  EXPECT_EQ(u, 18446744073709551614ull);
}

TEST_F(FieldsTest, OtherBoundsAndARefusedValueLeavesTheField) {
  da.SetFieldInteger("", 7, 5);
  // -2147483647 is the reserved value of a LongInt; the refusal must leave the 5 in place.
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("", 7, -2147483647); }), "");
  EXPECT_EQ(Int(da, 7), 5);

  // A DateTime of 0 means empty, and a tiny value next to it is refused instead of being taken for
  // a date.
  EXPECT_NE(RaisedText([&] { da.SetFieldDateTime("", 9, 1e-12); }).find("Value violates subrange bounds"),
            std::string::npos);
  da.SetFieldDateTime("", 9, 0);
  EXPECT_TRUE(da.IsEmptyField("", 9));
  da.SetFieldDateTime("", 9, 45000.25);
  EXPECT_FALSE(da.IsEmptyField("", 9));

  // The setter takes currency in ten-thousandths, so a limit in whole units is multiplied by
  // 10000.
  EXPECT_NE(RaisedText([&] { da.SetFieldCurrency("", 12, (QXMaxCurrency + 1) * 10000); }), "");
  EXPECT_EQ(RaisedText([&] { da.SetFieldCurrency("", 12, QXMinCurrency * 10000); }), "");

  // A GUID with all bits set is the field's empty marker, so it cannot be stored as a value.
  platform::TGUID ff;
  ff.D1 = 0xFFFFFFFF;
  ff.D2 = ff.D3 = 0xFFFF;
  ff.D4.fill(0xFF);
  EXPECT_NE(RaisedText([&] { da.SetFieldGUID("", ff, 13); }), "");

  EXPECT_NE(RaisedText([&] { da.SetFieldFloat("", 10, 3.5e38L); }), "");
  // This would still fit a single, whose largest value is about 3.4028E38, but it lies above the
  // field's own bound of 3.4E38.
  EXPECT_NE(RaisedText([&] { da.SetFieldFloat("", 10, 3.4000001E38L); }), "");
  // The Single's bound as written is accepted and stored as the single
  // nearest to it; its negative twin would be the empty marker.
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 10, 3.4E38L); }), "");
  EXPECT_NE(RaisedText([&] { da.SetFieldFloat("", 10, -3.4E38L); }), "");
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 10, -3.3E38L); }), "");
  // Puts the upper bound back for the check after Reopen, since the line above stored -3.3E38.
  da.SetFieldFloat("", 10, 3.4E38L);
  EXPECT_NE(RaisedText([&] { da.SetFieldFloat("", 11, std::nanl("")); }), "");
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 11, -1e300L); }), "");
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 19, 12.5L); }), "");
  // Far beyond the range of a double, so it survives only if the value stays in extended precision
  // all the way to the file and back.
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 18, -1e4000L); }), "");
  EXPECT_EQ(RaisedText([&] { da.SetFieldFloat("", 20, 7.6L); }), "");
  Reopen();
  long double x = 0;
  da.GetFieldFloat("", x, 11);
  // The expected value goes through double first: -1e300 has no exact binary form, and the long
  // double literal would differ from what a Double field can hold.
  EXPECT_EQ(x, static_cast<long double>(-1e300));
  da.GetFieldFloat("", x, 19);
  EXPECT_EQ(x, 12.5L);
  da.GetFieldFloat("", x, 18);
  EXPECT_EQ(x, -1e4000L);
  da.GetFieldFloat("", x, 20);
  // A Comp field holds whole numbers, so 7.6 is stored as 8.
  EXPECT_EQ(x, 8.0L);
  da.GetFieldFloat("", x, 10);
  // The nearest single to 3.4E38 is not the same number as the long double literal, so the
  // expectation is rounded in the same way.
  EXPECT_EQ(x, static_cast<long double>(3.4e38f));
  double d = 0;
  da.GetFieldDateTime("", d, 9);
  EXPECT_DOUBLE_EQ(d, 45000.25);
}

TEST_F(FieldsTest, DesignationAndTypeErrors) {
  // Chosen by index, the field is reported by its own name, "S". Chosen by name, the caller's
  // spelling "s" is reported, and the lookup still finds the field, so case does not matter.
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("", 14, 1); }).find("Invalid type cast S"), std::string::npos);
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("s", -1, 1); }).find("Invalid type cast s"), std::string::npos);
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("", 0, 1); }).find("Can not assign an autoincrement field"),
            std::string::npos);
  // Type errors leave the table open, while the lookup errors that follow close it.
  EXPECT_TRUE(da.GetActive());
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("NOPE", -1, 1); }).find("Field \"NOPE\" does not exists"),
            std::string::npos);
  EXPECT_FALSE(da.GetActive());  // designation errors close the table
  // The previous error closed the table and its pending insert, so both are set up again for the
  // next check.
  Open(da, "F");
  da.Append();
  // An index of -1 asks for a lookup by name, and an empty name gives it nothing to find.
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("", -1, 1); }).find("Invalid name"), std::string::npos);
  Open(da, "F");
  std::int64_t v;
  EXPECT_NE(RaisedText([&] { da.GetFieldInteger("", v, 99); }).find("Index out of bounds"), std::string::npos);
  Open(da, "F");
  // The table was just opened and is in browse state, so even a valid value for a valid field is
  // refused.
  EXPECT_NE(RaisedText([&] { da.SetFieldInteger("", 7, 1); }).find("Table is not in edit or insert mode"),
            std::string::npos);
  da.SetActive(false);
  EXPECT_NE(RaisedText([&] { da.GetFieldInteger("", v, 7); }).find("Table must be active"), std::string::npos);
  Open(da, "F");
  da.Append();
}

TEST_F(FieldsTest, AutoIncInSetKeyState) {
  // Drops the insert begun in SetUp, so that the state can be switched from browse.
  da.Cancel();
  da.SetState(qdsSetKey);  // entered by the dataset layer for key searches
  // The same assignment is refused in the insert state; here the value is only a search key and no
  // record receives it.
  da.SetFieldInteger("", 0, 77);
  EXPECT_EQ(Int(da, 0), 77);
  EXPECT_FALSE(da.IsEmptyField("", 0));
  da.IEmptyField("", 0);
  EXPECT_TRUE(da.IsEmptyField("", 0));
  da.SetState(qdsBrowse);
  EXPECT_NE(RaisedText([&] { da.IEmptyField("", 0); }).find("Table is not in \"SetKey\" mode"), std::string::npos);
}

TEST_F(FieldsTest, StringAndBytesSlots) {
  da.SetFieldLongString("", "abcdefgh", 14);  // slot of 6
  std::string s;
  // The return value is the stored length: the slot holds 6 bytes, so "gh" is cut off without an
  // error.
  EXPECT_EQ(da.GetFieldLongString("", s, 14), 6);
  EXPECT_EQ(s, "abcdef");
  da.SetFieldWideString("", u"Жук", 15);
  std::u16string w;
  EXPECT_EQ(da.GetFieldWideString("", w, 15), 3);
  EXPECT_EQ(w, u"Жук");

  // A shorter value replaces the whole slot, it does not overlay the
  // earlier bytes.
  const std::uint8_t longer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::uint8_t shorter[3] = {0xA, 0xB, 0xC};
  da.SetFieldBytes("", longer, 16, 16);
  da.SetFieldBytes("", shorter, 3, 16);
  std::uint8_t got[16];
  // The whole slot counts as the value: 16 bytes come back although only 3 were given.
  EXPECT_EQ(da.GetFieldBytes("", got, 16, 16), 16);
  // The remaining 13 elements are zero by the rules of aggregate initialisation.
  const std::uint8_t expected[16] = {0xA, 0xB, 0xC};
  EXPECT_EQ(std::memcmp(got, expected, 16), 0);
  Reopen();
  EXPECT_EQ(Str(da, 14), "abcdef");
  std::string raw;
  EXPECT_EQ(da.GetFieldRawString("", raw, 16), 16);
  EXPECT_EQ(raw, std::string("\x0A\x0B\x0C", 3) + std::string(13, '\0'));
  // An empty Bytes field reads as zeros of the stored size.
  da.Edit();
  da.EmptyField("", 16);
  da.Post();
  // The result 0 tells an empty field from one that really holds 16 zero bytes, because the text
  // returned is the same for both.
  EXPECT_EQ(da.GetFieldRawString("", raw, 16), 0);
  EXPECT_EQ(raw, std::string(16, '\0'));
}

TEST_F(FieldsTest, GettersOnAnEmptyView) {
  da.SetFieldInteger("", 7, 42);
  da.SetFieldString("", "x", 14);
  Reopen();
  ASSERT_EQ(Int(da, 7), 42);
  da.SetBof(true);
  da.SetEof(true);  // the view is empty, the buffers still hold the record
  // The getter must look at the view before the buffer: the record still holds 42, yet the answer
  // is 0.
  EXPECT_EQ(Int(da, 7), 0);
  // Starts with text in it to show that the getter clears the output instead of leaving it alone.
  std::string s = "stale";
  EXPECT_EQ(da.GetFieldString("", s, 14), 0);
  EXPECT_EQ(s, "");
  platform::TVariant v;
  da.GetFieldAsVariant(7, v);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(FieldsTest, FieldInfoAndBufferSizes) {
  TQXFieldInfo info;
  da.GetFieldInfo(15, info);
  EXPECT_EQ(info.Name, "WS");
  EXPECT_EQ(info.FieldType, qftWideString);
  EXPECT_EQ(info.Size, 8);
  // The 8 bytes of the slot and one more 16-bit unit, while CharCount is 8 / 2 = 4.
  EXPECT_EQ(info.BufferSize, 10);
  EXPECT_EQ(info.CharCount, 4);
  da.GetFieldInfo(21, info);
  EXPECT_EQ(info.Size, 24);  // the QE block size of a blob field
  EXPECT_EQ(info.BufferSize, 16);
  da.GetFieldInfo(1, info);
  // Field 1 begins right where field 0 ends, at its platform buffer size of 4 and not at its
  // stored size of 8.
  EXPECT_EQ(info.FlatOffset, da.GetFieldSize(0));
  EXPECT_EQ(da.GetFieldName(14), "S");
  // The platform's buffer size of an AutoInc64 value is 4 bytes, its value
  // 8: a caller's 4-byte buffer is read as 4 bytes and no further.
  EXPECT_EQ(da.GetFieldSize(0), 4);
  std::uint8_t four[4] = {5, 0, 0, 0};
  da.SetFieldBuffer(0, four, sizeof four, false);
  EXPECT_EQ(da.GetAutoIncValue(), 5);
}

TEST_F(FieldsTest, TextAccess) {
  // Each text must come back exactly as it went in, which fixes the output format too: a comma as
  // decimal separator, "True" for a Boolean, and upper-case hex digits in braces for a GUID.
  struct Case {
    int field;
    const char* text;
  } roundTrips[] = {
      {1, "200"}, {7, "-12"}, {8, "9000000000"}, {11, "2,5"}, {12, "12,34"}, {17, "True"},
      {14, "abc"}, {13, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  };
  for (const Case& c : roundTrips) {
    SCOPED_TRACE(c.text);
    da.SetFieldAsString(c.field, c.text);
    std::string back;
    da.GetFieldAsString(c.field, back);
    EXPECT_EQ(back, c.text);
  }
  // The strict parser's and the setter's refusals both read "Invalid value".
  EXPECT_NE(RaisedText([&] { da.SetFieldAsString(1, "300"); }).find("Invalid value"), std::string::npos);
  EXPECT_NE(RaisedText([&] { da.SetFieldAsString(7, "12x"); }).find("Invalid value"), std::string::npos);
  EXPECT_NE(RaisedText([&] { da.SetFieldAsString(16, "ab"); }).find("Not supported operation"), std::string::npos);
  std::string back;
  da.GetFieldAsString(1, back);
  EXPECT_EQ(back, "200");  // the refused text left the value

  // Empty text empties the field; it is not refused as a bad number.
  da.SetFieldAsString(7, "");
  EXPECT_TRUE(da.IsEmptyField("", 7));

  // The lenient parser drops the thousand separator.
  platform::FormatSettings().DecimalSeparator = ',';
  platform::FormatSettings().ThousandSeparator = ' ';
  // With a space as thousand separator the strict parser still refuses the text, so the next line
  // must be the lenient one's own doing: it drops the space and reads 1234.5.
  EXPECT_NE(RaisedText([&] { da.SetFieldAsString(11, "1 234,5"); }).find("Invalid value"), std::string::npos);
  da.SetFieldAsStringSafe(11, "1 234,5");
  long double x = 0;
  da.GetFieldFloat("", x, 11);
  EXPECT_EQ(x, 1234.5L);
  // The strict setter refuses text for a Bytes field; the lenient one copies it as bytes and fills
  // the rest of the slot with zeros.
  da.SetFieldAsStringSafe(16, "xy");
  EXPECT_EQ(Str(da, 14), "abc");
  std::uint8_t bytes[4];
  da.GetFieldBytes("", bytes, 4, 16);
  // The length is passed because the text contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("xy\0\0", 4));
}

// Every refusal of a text, by its parser or by the field's setter, reads
// "Invalid value", leaves the field's value as it was, and leaves the table
// open.
TEST_F(FieldsTest, TextRefusalsKeepTheValue) {
  const char* kGuid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  // Gives the fields a value first, so that a refusal which cleared one would show. Field 0 has
  // none because it takes no assignment here.
  const std::pair<int, const char*> presets[] = {{1, "200"}, {7, "-12"}, {9, "01.02.2020 10:00:00"}, {10, "2,5"},
                                                 {12, "12,34"}, {13, kGuid}, {17, "True"}};
  for (const auto& [field, text] : presets) da.SetFieldAsString(field, text);
  struct Case {
    int field;
    const char* text;
    // Selects SetFieldAsStringSafe. It relaxes the notation but not the limits: 300 for a Byte and
    // 31 February are refused either way.
    bool lenient;
  } cases[] = {
      {0, "5", false},                                         // an AutoInc field outside advanced mode
      {1, "300", false},           {1, "300", true},           // beyond the byte
      {1, "abc", false},           {7, "12x", false},
      {9, "01.02.2020 10:00:00,1500", false},                  // milliseconds beyond 999
      {9, "31.02.2020", false},    {9, "31.02.2020", true},
      {10, "1E39", false},         {10, "1E39", true},         // beyond the single
      {12, "1E30", false},         {12, "1,2,3", false},
      {13, "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", false},  // the empty marker
      {13, "{0123}", true},
      {17, "maybe", false},        {17, "maybe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + (c.lenient ? " lenient: " : ": ") + c.text);
    std::string before, after;
    da.GetFieldAsString(c.field, before);
    const std::string error =
        RaisedText([&] { c.lenient ? da.SetFieldAsStringSafe(c.field, c.text) : da.SetFieldAsString(c.field, c.text); });
    EXPECT_NE(error.find("Invalid value"), std::string::npos) << error;
    // Stops the test here, because a closed table would make the remaining cases fail for the
    // wrong reason.
    ASSERT_TRUE(da.GetActive());
    da.GetFieldAsString(c.field, after);
    EXPECT_EQ(after, before);
  }
}

TEST_F(FieldsTest, VariantAccess) {
  // A Variant passes on the setter's own message about bounds, whereas the same value given as
  // text is reported as "Invalid value".
  EXPECT_NE(RaisedText([&] { da.SetFieldAsVariant(1, platform::TVariant(300)); }).find("Value violates subrange bounds"),
            std::string::npos);
  da.SetFieldAsVariant(2, platform::TVariant::Word(65534));
  platform::TVariant v;
  da.GetFieldAsVariant(2, v);
  // Integer fields read back as a 64-bit Variant, whatever width was assigned.
  EXPECT_EQ(v.VarType(), platform::varInt64);
  EXPECT_EQ(v.RawInt(), 65534);

  // A double into a 16-byte Bytes field: its 8 bytes, then zeros.
  const std::uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Filled with ones first, so that bytes left over from the old value would show behind the 8
  // bytes of the double.
  da.SetFieldBytes("", ones, 16, 16);
  da.SetFieldAsVariant(16, platform::TVariant(2.5));
  std::uint8_t got[16];
  da.GetFieldBytes("", got, 16, 16);
  double d;
  std::memcpy(&d, got, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(std::memcmp(got + 8, std::vector<std::uint8_t>(8, 0).data(), 8), 0);

  da.SetFieldAsVariant(14, platform::TVariant(std::string("txt")));
  da.GetFieldAsVariant(14, v);
  EXPECT_EQ(v.VarType(), platform::varString);
  EXPECT_EQ(v.RawString(), "txt");
  da.SetFieldAsVariant(15, platform::TVariant(std::u16string(u"wide")));
  da.GetFieldAsVariant(15, v);
  EXPECT_EQ(v.VarType(), platform::varOleStr);
  EXPECT_EQ(v.RawWide(), u"wide");
  // The Variant carries the amount in ten-thousandths: 15000 is 1.5, and RawInt returns the scaled
  // number.
  da.SetFieldAsVariant(12, platform::TVariant::Currency(15000));
  da.GetFieldAsVariant(12, v);
  EXPECT_EQ(v.VarType(), platform::varCurrency);
  EXPECT_EQ(v.RawInt(), 15000);
  da.SetFieldAsVariant(17, platform::TVariant(true));
  da.GetFieldAsVariant(17, v);
  EXPECT_EQ(v.VarType(), platform::varBoolean);
  EXPECT_TRUE(v.ToBoolean());

  // Null empties the field, while a Variant of an unsuitable kind raises an error below.
  da.SetFieldAsVariant(7, platform::TVariant::Null());
  EXPECT_TRUE(da.IsEmptyField("", 7));
  EXPECT_NE(RaisedText([&] { da.SetFieldAsVariant(7, platform::TVariant::OfType(platform::varDispatch)); })
                .find("Not supported operation"),
            std::string::npos);
  // A Bytes field can be written from a Variant but not read into one.
  EXPECT_NE(RaisedText([&] { da.GetFieldAsVariant(16, v); }).find("Not supported operation"), std::string::npos);
}

// A GUID field takes a text Variant of any text kind, braces optional, and
// refuses every other kind instead of silently keeping its old value.
TEST_F(FieldsTest, GuidThroughVariants) {
  using platform::TVariant;
  const std::string braced = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  // The stored text comes back with braces in each case, even where the Variant had none.
  struct Case {
    const char* what;
    TVariant value;
    const char* stored;
  } taken[] = {
      {"ANSI string", TVariant(braced), "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"without braces", TVariant(std::string("00112233-4455-6677-8899-AABBCCDDEEFF")),
       "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      {"OLE string", TVariant(std::u16string(u"{FEDCBA98-7654-3210-FEDC-BA9876543210}")),
       "{FEDCBA98-7654-3210-FEDC-BA9876543210}"},
      {"string argument", TVariant::StrArg("{0A0B0C0D-0E0F-1011-1213-141516171819}"),
       "{0A0B0C0D-0E0F-1011-1213-141516171819}"},
  };
  for (const Case& c : taken) {
    SCOPED_TRACE(c.what);
    da.SetFieldAsVariant(13, c.value);
    EXPECT_EQ(GuidText(), c.stored);
  }

  // A known value for the loop below, which checks after each refusal that it is still there.
  da.SetFieldAsVariant(13, TVariant(braced));
  // Two kinds of refusal: a Variant that is not text is "Not supported operation", and text that
  // is not a GUID is "Invalid value". The last case has the right shape but contains a G, so
  // checking length and dashes alone would let it through.
  struct Refusal {
    const char* what;
    TVariant value;
    const char* error;
  } refused[] = {
      {"double", TVariant(3.5), "Not supported operation"},
      {"integer", TVariant(7), "Not supported operation"},
      {"Boolean", TVariant(true), "Not supported operation"},
      {"date", TVariant::Date(45000.0), "Not supported operation"},
      {"malformed text", TVariant(std::string("{01234567-89AB}")), "Invalid value"},
      {"not hexadecimal", TVariant(std::string("0123456G-89AB-CDEF-0123-456789ABCDEF")), "Invalid value"},
  };
  for (const Refusal& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string e = RaisedText([&] { da.SetFieldAsVariant(13, r.value); });
    EXPECT_NE(e.find(r.error), std::string::npos) << e;
    EXPECT_EQ(GuidText(), braced);
  }
  // The reserved all-FFh value is the setter's own refusal, passed through.
  EXPECT_NE(RaisedText([&] { da.SetFieldAsVariant(13, TVariant(std::string("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"))); }),
            "");
  EXPECT_EQ(GuidText(), braced);

  // Stored and read back from the file.
  Reopen();
  EXPECT_EQ(GuidText(), braced);
  // A GUID has no Variant form to read into; an empty one reads as Null.
  TVariant v;
  EXPECT_NE(RaisedText([&] { da.GetFieldAsVariant(13, v); }).find("Not supported operation"), std::string::npos);
  // Reopen left the table in browse state, so emptying the field needs an edit.
  da.Edit();
  da.SetFieldAsVariant(13, TVariant::Null());
  EXPECT_TRUE(da.IsEmptyField("", 13));
  // The same call raised an error while the field had a value; emptiness is therefore decided
  // before the type is looked at.
  da.GetFieldAsVariant(13, v);
  EXPECT_TRUE(v.IsNull());
  da.Cancel();
}

TEST_F(FieldsTest, MemoValuesGoThroughBlobChains) {
  // Each block of 24 bytes gives 8 to the link and 16 to the data, so 50 bytes take 4 blocks: 3 *
  // 16 = 48, and 2 more.
  const std::string longText(50, 'm');  // 3 blocks of 16 data bytes + 2
  da.SetFieldAsString(21, longText);
  std::string back;
  da.GetFieldAsString(21, back);
  EXPECT_EQ(back, longText);  // the edit value before Post
  Reopen();
  da.GetFieldAsString(21, back);
  EXPECT_EQ(back, longText);
  auto qeSize = [&] { return ReadAll(Base("F") + ".QE").size(); };
  // The blocks start at offset 133, so four of them end at 133 + 96 = 229.
  EXPECT_EQ(qeSize(), 133u + 4 * 24);
  // A shorter value keeps the first block and frees the others.
  da.Edit();
  da.SetFieldAsString(21, "short");
  da.Post();
  // The size stays the same: freed blocks remain in the file and are not cut off.
  EXPECT_EQ(qeSize(), 133u + 4 * 24);
  auto qe = ReadAll(Base("F") + ".QE");
  std::int64_t link;
  // The link is the first 8 bytes of a block. Offset 133 + 24 = 157 is the second block, which
  // "short" no longer needs because its 5 bytes fit in the first.
  std::memcpy(&link, qe.data() + 133 + 24, 8);
  EXPECT_EQ(link, -2);
  // Closes and opens again so that the short text is read from the file, following the chain as it
  // was rewritten.
  da.SetActive(false);
  Open(da, "F");
  da.GetFieldAsString(21, back);
  EXPECT_EQ(back, "short");
  da.Append();
}

}  // namespace
}  // namespace qx::test
