// Stored fields over a real table: binding to the column, every type's
// typed round trip with its display text and wire bytes, the range and
// value-size messages, and the rule that a field error never costs the row
// being edited nor closes the table.
#include "tables/datasets/data_fields.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "data_set_test_support.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Hex;
using test::Mentions;

// Counts the record-change notices a table would recalculate on.
class TCountingDataSet : public TQXDataSet {
 public:
  // Overrides without calling the base, so a notice does nothing here except raise the counter.
  void RecordChanged() override { ++recordChanges; }
  int recordChanges = 0;
};

// The order matters: a field's FieldNo is its position here, counted from 0, so LI is 7 and I8 is
// 8, numbers that the binding test spells out. A type inserted before them shifts those
// expectations. The third member, where given, is the column length, such as 10 for S.
std::vector<test::FieldDef> AllTypes() {
  return {{"ID", qftAutoInc32},     {"B", qftByte},          {"W", qftWord},           {"LW", qftLongWord},
          {"U", qftUInt64},         {"SI", qftShortInt},     {"SM", qftSmallInt},      {"LI", qftLongInt},
          {"I8", qftInt64},         {"SG", qftSingle},       {"R4", qftReal48},        {"DB", qftDouble},
          {"EX", qftExtended},      {"CP", qftComp},         {"DA", qftDate},          {"TM", qftTime},
          {"ST", qftSmallTime},     {"DT", qftDateTime},     {"SD", qftSmallDateTime}, {"BO", qftBoolean},
          {"CU", qftCurrency},      {"S", qftLongString, 10}, {"WS", qftWideString, 6}, {"BY", qftBytes, 4},
          {"MEMO", qftLongMemo, 32}, {"WM", qftWideMemo, 32}, {"VB", qftVarBytes, 32},  {"BM", qftBitmap, 32},
          {"GU", qftGUID}};
}

// Every test starts with an empty open table of all types and one field object per column, held by
// column name. Fields are reached through F() and cast to their concrete class when a test needs a
// member that the base lacks.
class DataFieldsTest : public DataSetTest {
 protected:
  void SetUp() override {
    // Display texts depend on the format settings, so they are reset before each test and again
    // after it, which keeps one test's settings from reaching the next.
    platform::ResetFormatSettings();
    Create(ds, "ALLTYPES", AllTypes(), qdtMemory);
    OpenExclusive(ds, "ALLTYPES", qdtMemory);
    for (const auto& def : AllTypes()) {
      std::unique_ptr<TQXDataField> f = CreateDataField(def.type);
      // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
      // column missing from the map.
      ASSERT_NE(f, nullptr) << def.name;
      // The data set comes first, so the column is looked up as soon as the name is set. The
      // read-only flag is then cleared on every field, the auto-increment one included.
      f->SetDataSet(&ds);
      f->SetName(def.name);
      f->SetReadOnly(false);
      fields[def.name] = std::move(f);
    }
  }
  void TearDown() override {
    // The fields go before the table closes, because they still point at the data set.
    fields.clear();
    ds.CloseTable(true);
    platform::ResetFormatSettings();
  }
  // The lookup throws std::out_of_range for a name not in the map, which includes a field that a
  // test has erased.
  TQXDataField& F(const std::string& name) { return *fields.at(name); }
  std::string Data(const std::string& name) {
    std::uint8_t buf[64];
    // The filler makes a short write visible: a byte that GetData counts but does not store shows
    // as EE in the hex text.
    std::memset(buf, 0xEE, sizeof buf);
    const std::size_t n = F(name).GetData(buf, sizeof buf);
    return Hex(buf, n);
  }

  // Declared before the fields so that it is destroyed after them, as members are destroyed in
  // reverse order.
  TCountingDataSet ds;
  std::map<std::string, std::unique_ptr<TQXDataField>> fields;
};

TEST_F(DataFieldsTest, EveryFieldFindsItsColumnAndTakesItsTypeAndLength) {
  int no = 0;
  for (const auto& def : AllTypes()) {
    SCOPED_TRACE(def.name);
    TQXDataField& f = F(def.name);
    // Numbering starts at 0 with the auto-increment column and follows the order of AllTypes().
    EXPECT_EQ(f.FieldNo, no++);
    EXPECT_EQ(f.FieldType, def.type);
    EXPECT_EQ(f.FieldKind, qfkData);
    EXPECT_EQ(f.StdType, QXFieldTypeToDBType(def.type));
    EXPECT_TRUE(f.IsDefined());
    EXPECT_NO_THROW(f.Update(true));
  }
  EXPECT_EQ(F("S").MaxLength, 10);
  EXPECT_EQ(F("S").DataSize, 10);
  EXPECT_EQ(F("WS").MaxLength, 6);
  // MaxLength counts characters and DataSize counts bytes: 6 wide characters of 2 bytes each make
  // 12.
  EXPECT_EQ(F("WS").DataSize, 12);
  EXPECT_EQ(F("BY").DataSize, 4);
  // The length of the GUID text without its braces: 32 hex digits and 4 hyphens.
  EXPECT_EQ(F("GU").MaxLength, 36);
  EXPECT_EQ(F("BM").FieldType, qftBitmap);
}

TEST_F(DataFieldsTest, BindingInEitherOrderAndTypeChecks) {
  // Named first, bound later, to a table whose structure is not loaded yet.
  {
    // The maker lives only in this block, so the table exists but its creator is gone when the
    // second data set looks for it.
    TQXDataSet maker;
    Create(maker, "PRICES", {{"ID", qftAutoInc32}, {"CU", qftCurrency}});
  }
  TQXDataSet closed;
  closed.SetLocation(Dir());
  closed.SetTableName("PRICES");
  TQXCurrencyDataField price;
  price.SetName("CU");
  EXPECT_EQ(price.FieldNo, -1);
  // Binding resolves the column although the data set was never opened: CU is the second column,
  // hence number 1.
  price.SetDataSet(&closed);
  EXPECT_EQ(price.FieldNo, 1);
  EXPECT_EQ(price.FieldType, qftCurrency);

  // A class that does not serve the column's type.
  TQXCurrencyDataField wrong;
  wrong.SetDataSet(&ds);
  // Naming the field does not raise even though LI is no currency column; the mismatch is reported
  // by Update.
  wrong.SetName("LI");
  const std::string text = RaisedText([&] { wrong.Update(false); });
  EXPECT_TRUE(Mentions(text, "Update")) << text;
  EXPECT_TRUE(Mentions(text, "Field \"LI\" and value has incompatible types")) << text;

  // A name the open table lacks: the field fails to bind, the table stays.
  TQXLongIntDataField missing;
  missing.SetDataSet(&ds);
  EXPECT_TRUE(Mentions(RaisedText([&] { missing.SetName("NOPE"); }), "Field \"NOPE\" does not exists"));
  EXPECT_TRUE(ds.GetActive());
  EXPECT_EQ(missing.FieldNo, -1);
  // With no column found the field never received a type, so a read stops at the type check.
  EXPECT_TRUE(Mentions(RaisedText([&] { missing.GetAsInteger(); }), "Field type is unknown"));

  // A resolved field keeps its column when renamed; Update(true) looks again.
  TQXLongIntDataField li;
  li.SetDataSet(&ds);
  li.SetName("LI");
  li.SetName("I8");
  // Still LI's number: the new name alone does not trigger a second lookup.
  EXPECT_EQ(li.FieldNo, 7);
  EXPECT_TRUE(Mentions(RaisedText([&] { li.Update(true); }), "incompatible types"));
  // The lookup stores the new column number before the type check raises, so the field now points
  // at I8 although Update failed.
  EXPECT_EQ(li.FieldNo, 8);
}

// Each step supplies just the item last complained about, so the next message shows what is
// checked after it: table, type, name, then whether the table is active. A reordering of the
// checks breaks this test.
TEST_F(DataFieldsTest, FieldCheckReportsWhatIsMissingInOrder) {
  TQXLongIntDataField f;
  EXPECT_TRUE(Mentions(RaisedText([&] { f.IsEmpty(); }), "Table unknown"));
  // Bound without a name: no column, so no type either.
  f.SetDataSet(&ds);
  EXPECT_TRUE(Mentions(RaisedText([&] { f.IsEmpty(); }), "Field type is unknown"));
  f.SetFieldType(qftLongInt);
  EXPECT_TRUE(Mentions(RaisedText([&] { f.IsEmpty(); }), "Field name is unknown"));
  f.SetName("LI");
  EXPECT_NO_THROW(f.IsEmpty());
  ds.CloseTable(true);
  EXPECT_TRUE(Mentions(RaisedText([&] { f.IsEmpty(); }), "Table must be active"));
  // The plain base class has no field kind, unlike the data fields, so its check stops there even
  // though a data set is assigned.
  TQXField bare;
  bare.SetDataSet(&ds);
  EXPECT_TRUE(Mentions(RaisedText([&] { bare.FieldCheck(); }), "Field kind is unknown"));
}

// One value of each type through its typed setter, posted, read back, shown
// and written as wire bytes.
TEST_F(DataFieldsTest, TypedRoundTripsDisplayTextsAndWireBytes) {
  const double date = platform::EncodeDate(2026, 12, 14);
  const double time = platform::EncodeTime(9, 5, 7, 450);
  TGUID guid = StrToGUIDEx("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  ds.Append();
  // Several values sit at the edge of what their field accepts: 254 for B, -127 for SI and
  // -2147483646 for LI. One step further is refused, as the field error test shows.
  F("B").SetAsCardinal(254);
  F("W").SetAsCardinal(1000);
  F("LW").SetAsCardinal(4294967294u);
  F("U").SetAsCardinal(18446744073709551614ull);
  F("SI").SetAsInteger(-127);
  F("SM").SetAsInteger(-300);
  F("LI").SetAsInteger(-2147483646);
  F("I8").SetAsInteger(-5);
  // 1.5 and -2.25 are exact in binary, so the read-back can be compared for equality without a
  // tolerance.
  F("SG").SetAsFloat(1.5L);
  F("R4").SetAsFloat(-2.25L);
  F("DB").SetAsFloat(1234.5678L);
  F("EX").SetAsFloat(0.1L);
  F("CP").SetAsFloat(-1.5E18L);
  F("DA").SetAsDateTime(date);
  F("TM").SetAsDateTime(time);
  F("ST").SetAsDateTime(platform::EncodeTime(23, 59, 0, 0));
  F("DT").SetAsDateTime(date + time);
  F("SD").SetAsDateTime(date + platform::EncodeTime(12, 30, 0, 0));
  F("BO").SetAsBoolean(true);
  F("CU").SetAsCurrency(12345678);  // 1 234,5678
  F("S").SetAsString("ABC");
  F("WS").SetAsWideString(u"\u0416x");
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  F("BY").SetBytes(bytes, 4);
  F("MEMO").SetAsString("a memo");
  F("WM").SetAsWideString(u"wide");
  // The explicit length is needed because the data begins with a zero byte, where a plain C string
  // would end.
  F("VB").SetAsRawString(std::string("\x00\x01\x02", 3));
  F("GU").SetAsGUID(guid);
  // BM is left unset on purpose of the display table below: it is the one entry there that shows
  // an empty value's tag. First() then moves to the posted record, so the reads below come from
  // it.
  ds.Post();
  ds.First();

  EXPECT_EQ(F("B").GetAsCardinal(), 254u);
  EXPECT_EQ(F("U").GetAsCardinal(), 18446744073709551614ull);
  EXPECT_EQ(F("LI").GetAsInteger(), -2147483646);
  EXPECT_EQ(F("SG").GetAsFloat(), 1.5L);
  EXPECT_EQ(F("CP").GetAsFloat(), -1.5E18L);
  EXPECT_EQ(F("TM").GetAsDateTime(), time);
  EXPECT_TRUE(F("BO").GetAsBoolean());
  EXPECT_EQ(F("CU").GetAsCurrency(), 12345678);
  EXPECT_EQ(F("WS").GetAsWideString(), u"\u0416x");
  EXPECT_EQ(F("MEMO").GetAsString(), "a memo");
  EXPECT_EQ(F("WM").GetAsString(), "wide");
  EXPECT_EQ(F("VB").GetAsRawString(), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(GUIDToText(F("GU").GetAsGUID()), GUIDToText(guid));
  std::uint8_t back[4] = {};
  EXPECT_EQ(F("BY").GetBytes(back, 4), 4);
  EXPECT_EQ(Hex(back, 4), "01020304");

  // Filled binary and memo columns show an upper-case tag, while the unset BM shows a lower-case
  // one. CU holds 1234,5678 and shows two decimals, rounded to 234,57 after the thousands
  // separator. Its literal is split because the digits after \xA0 would otherwise be read as part
  // of the hex escape. The Cyrillic letter in WS comes out as the single byte C6, its Windows-1251
  // code.
  const std::map<std::string, std::string> display = {
      {"B", "254"},
      {"U", "18446744073709551614"},
      {"SI", "-127"},
      {"LI", "-2147483646"},
      {"SG", "1,5"},
      {"R4", "-2,25"},
      {"DB", "1234,5678"},
      {"EX", "0,1"},
      {"CP", "-1,5E18"},
      {"DA", "14.12.2026"},
      {"TM", "9:05:07, 450"},
      {"ST", "23:59:00"},
      {"DT", "14.12.2026 9:05:07, 450"},
      {"SD", "14.12.2026 12:30:00"},
      {"BO", "True"},
      {"CU", "1\xA0" "234,57 \xF0."},
      {"S", "ABC"},
      {"WS", "\xC6x"},
      {"BY", "[BYTES]"},
      {"MEMO", "[LONGMEMO]"},
      {"WM", "[WIDEMEMO]"},
      {"VB", "[VARBYTES]"},
      {"BM", "[bitmap]"},
      {"GU", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  };
  for (const auto& [name, text] : display) EXPECT_EQ(F(name).GetDisplayText(), text) << name;
  // The 36 characters counted by MaxLength plus the two braces.
  EXPECT_EQ(F("GU").GetDisplayText().size(), 38u);

  // Numbers are little-endian: 1000 is 03E8 and gives E803, and -300 is FED4 and gives D4FE. CU is
  // a 64-bit count of ten-thousandths, so 1234,5678 is 12345678, or BC614E. S and WS are padded
  // with zeros to the full column, 10 and 12 bytes, while the memo gives only its own 6 bytes. In
  // the GUID the first three groups are byte-swapped and the rest stays in order. VB yields no
  // bytes here although it holds three.
  const std::map<std::string, std::string> wire = {
      {"B", "FE"},
      {"W", "E803"},
      {"SM", "D4FE"},
      {"LI", "02000080"},
      {"I8", "FBFFFFFFFFFFFFFF"},
      {"SG", "0000C03F"},
      {"DB", "ADFA5C6D454A9340"},
      {"CP", "0000EA84F2ED2EEB"},  // -1.5E18 as a 64-bit integer
      {"BO", "01"},
      {"CU", "4E61BC0000000000"},
      {"S", "41424300000000000000"},
      {"WS", "160478000000000000000000"},
      {"BY", "01020304"},
      {"MEMO", "61206D656D6F"},
      {"VB", ""},
      {"GU", "67452301AB89EFCD0123456789ABCDEF"},
  };
  for (const auto& [name, bytes] : wire) EXPECT_EQ(Data(name), bytes) << name;
  // Two hex digits per byte: 10 bytes for the extended value and 6 for the Real48.
  EXPECT_EQ(Data("EX").size(), 20u);
  EXPECT_EQ(Data("R4").size(), 12u);
}

// The mended rule: a field error (out of range, read-only, size) raises
// and nothing else; the insert in progress keeps every value and posts.
TEST_F(DataFieldsTest, AFieldErrorKeepsTheEditAndTheTableOpen) {
  ds.Append();
  F("LI").SetAsInteger(42);
  F("S").SetAsString("kept");
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* message;
    const char* operation;
  };
  F("SD").SetReadOnly(true);
  // With Sizing on, text that is too long is refused instead of cut, which the "too long" case
  // depends on.
  static_cast<TQXGenericStringDataField&>(F("S")).Sizing = true;
  // The numeric cases take values outside the range, some by a single step, such as 255 against a
  // top of 254. 1E-50 is refused for being too small to store as a single, not too large.
  const Case cases[] = {
      {"byte 255", [&] { F("B").SetAsCardinal(255); }, "Field \"B\" value 255 must be in range from 0 to 254",
       "SetAsCardinal"},
      {"longint -2147483647", [&] { F("LI").SetAsInteger(-2147483647); },
       "Field \"LI\" value -2147483647 must be in range from -2147483646 to 2147483647", "SetAsInteger"},
      {"shortint -128", [&] { F("SI").SetAsInteger(-128); },
       "Field \"SI\" value -128 must be in range from -127 to 127", "SetAsInteger"},
      {"single 1E-50", [&] { F("SG").SetAsFloat(1E-50L); }, "Field \"SG\" value 1E-50 must be in range", "SetAsFloat"},
      {"comp -3E18", [&] { F("CP").SetAsFloat(-3E18L); },
       "Field \"CP\" value -3E18 must be in range from -2E18 to 2E18", "SetAsFloat"},
      {"read-only", [&] { F("SD").SetAsDateTime(1); }, "Cannot modify a read-only field", "SetAsDateTime"},
      {"too long", [&] { F("S").SetAsString("01234567890"); },
       "Field \"S\" value size 11 must be in range from 0 to 10", "SetAsString"},
      {"bad text", [&] { F("GU").SetAsRawString("not a guid"); }, "", "SetAsRawString"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = RaisedText(c.write);
    // The GUID case expects no particular wording, so this check is what proves that it raised at
    // all.
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(Mentions(text, c.message)) << text;
    EXPECT_TRUE(ds.GetActive());
    // Checked after every case, so the errors also pile up on one insert: the edit has to survive
    // all of them in turn, with both earlier values intact.
    EXPECT_EQ(ds.GetState(), qdsInsert);
    EXPECT_EQ(F("LI").GetAsInteger(), 42);
    EXPECT_EQ(F("S").GetAsString(), "kept");
  }
  // A read-only field with an out-of-range value reports the range first.
  F("B").SetReadOnly(true);
  // 300 breaks both rules at once, so the message shows which check runs first.
  EXPECT_TRUE(Mentions(RaisedText([&] { F("B").SetAsCardinal(300); }), "must be in range"));
  ds.Post();
  ds.First();
  EXPECT_EQ(F("LI").GetAsInteger(), 42);
  EXPECT_EQ(F("S").GetAsString(), "kept");
  // B was refused 255 and then 300, and neither attempt left a value behind.
  EXPECT_TRUE(F("B").IsEmpty());
}

TEST_F(DataFieldsTest, AStoredValueOutsideTheFieldsRangeRaisesOnReadAndLeavesTheEdit) {
  ds.Append();
  F("W").SetAsCardinal(5000);
  auto& w = static_cast<TQXCardinalDataField&>(F("W"));
  // Narrowing the range after the write puts the stored 5000 outside it, which no setter would
  // allow. This reaches the range check on the reading side.
  w.MaxValue = 4000;
  const std::string text = RaisedText([&] { w.GetAsCardinal(); });
  EXPECT_TRUE(Mentions(text, "GetAsCardinal")) << text;
  EXPECT_TRUE(Mentions(text, "Field \"W\" value 5000 must be in range from 0 to 4000")) << text;
  EXPECT_EQ(ds.GetState(), qdsInsert);
  // Once the limit is raised the same value reads back, so the failed read did not alter it.
  w.MaxValue = 65534;
  EXPECT_EQ(w.GetAsCardinal(), 5000u);
}

TEST_F(DataFieldsTest, ErrorsCarryTheTableLocationAndTheTableAndFieldNames) {
  // No record is being edited here; the message must name its place all the same, with table and
  // field joined by a dot on a line of their own between carriage returns.
  const std::string text = RaisedText([&] { F("B").SetAsCardinal(255); });
  EXPECT_TRUE(Mentions(text, "\rALLTYPES.B\r")) << text;
  EXPECT_TRUE(Mentions(text, ds.GetLocation())) << text;
  EXPECT_TRUE(Mentions(text, "SetAsCardinal")) << text;
}

TEST_F(DataFieldsTest, WritesNotifyTheDataSetAndOnChangeButEmptyOnlyOnChange) {
  int changes = 0;
  F("LI").OnChange = [&] { ++changes; };
  ds.Append();
  // Taken after Append so that any notice from starting the insert is left out of the count.
  const int before = ds.recordChanges;
  F("LI").SetAsInteger(1);
  EXPECT_EQ(ds.recordChanges, before + 1);
  EXPECT_EQ(changes, 1);
  F("LI").SetAsString("2");
  F("LI").SetAsVariant(3);
  // The text and variant setters each give exactly one notice, like the typed one: three writes,
  // three notices. A setter that passed through another and notified twice would show here.
  EXPECT_EQ(ds.recordChanges, before + 3);
  EXPECT_EQ(changes, 3);
  F("LI").Empty();
  // Emptying reaches OnChange, now at 4, but leaves the data set's count at 3.
  EXPECT_EQ(ds.recordChanges, before + 3);
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(F("LI").IsEmpty());
  EXPECT_EQ(F("LI").GetAsInteger(), 0);  // an empty value reads 0 and passes the range test
  // A refused write tells nobody.
  RaisedText([&] { F("LI").SetAsInteger(-2147483647); });
  EXPECT_EQ(changes, 4);
  ds.Cancel();
}

// The table has no rows and nothing is being inserted, so reads must return empty results instead
// of raising.
TEST_F(DataFieldsTest, WithoutACurrentRecordFieldsAreEmpty) {
  ASSERT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(F("LI").IsEmpty());
  EXPECT_TRUE(F("LI").GetAsVariant().IsEmpty());  // Unassigned
  EXPECT_EQ(F("LI").GetAsString(), "");
  // Without a record a memo shows nothing, whereas an empty memo in a real record shows its
  // lower-case tag. BY shows its tag in both cases.
  EXPECT_EQ(F("MEMO").GetDisplayText(), "");
  EXPECT_EQ(F("BY").GetDisplayText(), "[bytes]");
  EXPECT_EQ(F("DA").GetDisplayText(), "");
  TQXMemoryCell cell;
  // The cell is filled first to show that assigning from an empty field clears it rather than
  // leaving the old 5.
  cell.SetAsInteger(5);
  F("LI").AssignToCell(cell);
  EXPECT_TRUE(cell.IsEmpty());
}

TEST_F(DataFieldsTest, EmptyValuesShowLowerCaseTagsOrNothing) {
  ds.Append();
  // Only LI gets a value, so every other column checked below is empty in a record that does
  // exist.
  F("LI").SetAsInteger(1);
  ds.Post();
  EXPECT_TRUE(F("GU").IsEmpty());
  EXPECT_TRUE(F("GU").GetAsVariant().IsNull() || F("GU").GetAsVariant().IsEmpty());
  EXPECT_EQ(F("MEMO").GetDisplayText(), "[longmemo]");
  EXPECT_EQ(F("WM").GetDisplayText(), "[widememo]");
  EXPECT_EQ(F("VB").GetDisplayText(), "[varbytes]");
  EXPECT_EQ(F("BY").GetDisplayText(), "[bytes]");
  EXPECT_EQ(F("CU").GetDisplayText(), "");
  EXPECT_EQ(F("DA").GetDisplayText(), "");
  EXPECT_EQ(F("GU").GetDisplayText(), "");
  EXPECT_EQ(F("SG").GetAsFloat(), 0);  // always in range
}

TEST_F(DataFieldsTest, CurrencyDecimals) {
  auto& cu = static_cast<TQXCurrencyDataField&>(F("CU"));
  const std::string text = RaisedText([&] { cu.SetDecimals(5); });
  EXPECT_TRUE(Mentions(text, "SetDecimals")) << text;
  EXPECT_TRUE(Mentions(text, "Field \"CU\" value 5 must be in range from -1 to 4")) << text;
  // The refused 5 left the setting at its initial -1.
  EXPECT_EQ(cu.Decimals, -1);
  ds.Append();
  cu.SetAsCurrency(-12345);  // -1,2345
  // A negative count shows two digits, as the initial -1 does in the round trip test, so -1,2345
  // becomes -1,23.
  cu.SetDecimals(-3);
  EXPECT_EQ(cu.GetDisplayText(), "-1,23 \xF0.");
  cu.SetDecimals(0);
  EXPECT_EQ(cu.GetDisplayText(), "-1 \xF0.");
  cu.SetDecimals(3);
  EXPECT_EQ(cu.GetDisplayText(), "-1,235 \xF0.");  // the digit after decides, away from zero
  ds.Cancel();
}

// Covers both modes. By default text is cut to the column; with Sizing on it raises and names the
// length it was given. A value of exactly the column's length passes in either mode.
TEST_F(DataFieldsTest, StringSizingCutsOrRefuses) {
  auto& s = static_cast<TQXLongStringDataField&>(F("S"));
  ds.Append();
  s.SetAsString("0123456789ABC");
  // Sizing is still off: 13 characters go in and the first 10 are kept.
  EXPECT_EQ(s.GetAsString(), "0123456789");
  s.Sizing = true;
  EXPECT_TRUE(Mentions(RaisedText([&] { s.SetAsLongString("0123456789ABC"); }),
                       "Field \"S\" value size 13 must be in range from 0 to 10"));
  EXPECT_TRUE(Mentions(RaisedText([&] { s.SetAsRawString("0123456789ABC"); }), "SetAsRawString"));
  s.SetAsString("0123456789");
  auto& ws = static_cast<TQXWideStringDataField&>(F("WS"));
  ws.Sizing = true;
  // The size is counted in characters, 7 against a limit of 6, not in the 12 bytes of the column.
  EXPECT_TRUE(Mentions(RaisedText([&] { ws.SetAsUnicodeString(u"1234567"); }), "value size 7"));
  ws.SetAsUnicodeString(u"123456");
  auto& by = static_cast<TQXBytesDataField&>(F("BY"));
  by.Sizing = true;
  const std::uint8_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(Mentions(RaisedText([&] { by.SetBytes(five, 5); }), "Field \"BY\" value size 5 must be in range"));
  ds.Cancel();
}

// First fills fields from cells of various types, then reads the same fields back into one cell,
// whose type now follows the field. The second half depends on the values left by the first.
TEST_F(DataFieldsTest, MemoryCellsInAndOut) {
  ds.Append();
  TQXMemoryCell cell;
  cell.SetAsString("17");
  F("LI").AssignFromCell(cell);
  EXPECT_EQ(F("LI").GetAsInteger(), 17);
  cell.SetAsDouble(2.5);
  F("CU").AssignFromCell(cell);
  // 2.5 arrives as currency in ten-thousandths: 2.5 times 10000 is 25000.
  EXPECT_EQ(F("CU").GetAsCurrency(), 25000);
  cell.SetAsAnsiString("cell text");
  F("S").AssignFromCell(cell);
  F("MEMO").AssignFromCell(cell);
  EXPECT_EQ(F("MEMO").GetAsString(), "cell text");
  cell.SetAsGUID(StrToGUIDEx("{11111111-2222-3333-4444-555555555555}"));
  F("GU").AssignFromCell(cell);
  cell.SetAsBytes(std::string("\x09\x08", 2));
  F("BY").AssignFromCell(cell);
  cell.Clear();
  // A cleared cell empties the field instead of being ignored.
  F("DB").AssignFromCell(cell);
  EXPECT_TRUE(F("DB").IsEmpty());

  F("LI").AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcInteger);
  EXPECT_EQ(cell.GetAsInt64(), 17);
  F("CU").AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcCurrency);
  EXPECT_EQ(cell.GetAsCurrency(), 25000);
  F("S").AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcAnsiString);
  EXPECT_EQ(cell.Size, 9);  // the text's own length, not the column's
  EXPECT_EQ(cell.GetAsAnsiString(), "cell text");
  F("GU").AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcGUID);
  EXPECT_EQ(GUIDToText(cell.GetAsGUID()), "{11111111-2222-3333-4444-555555555555}");
  F("BY").AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcBytes);
  // Two bytes were assigned, but a fixed bytes column always hands over its full width of 4.
  EXPECT_EQ(cell.Size, 4);
  F("DB").AssignToCell(cell);
  EXPECT_TRUE(cell.IsEmpty());

  // Var-bytes take no part in cell transfer.
  F("VB").SetAsRawString("xyz");
  // The different text makes both directions visible: the field must keep "xyz", and the cell must
  // end up empty rather than still holding "other".
  cell.SetAsAnsiString("other");
  F("VB").AssignFromCell(cell);
  EXPECT_EQ(F("VB").GetAsRawString(), "xyz");
  F("VB").AssignToCell(cell);
  EXPECT_TRUE(cell.IsEmpty());
  ds.Cancel();
}

TEST_F(DataFieldsTest, AReadOnlyFieldMayChangeWhileASearchKeyIsEdited) {
  ds.AddIndex("ALLTYPESLI", "BY_LI", "LI", 0, {}, 0, 0);
  ds.SetIndexName("BY_LI");
  ds.Append();
  F("LI").SetAsInteger(7);
  ds.Post();
  F("LI").SetReadOnly(true);
  // In normal browsing the flag counts; SetKey below lifts it, because the value then goes into
  // the search key and not into the record.
  EXPECT_FALSE(F("LI").CanModify());
  ds.SetKey();
  EXPECT_TRUE(F("LI").CanModify());
  F("LI").SetAsInteger(7);
  // Finds the record posted above, which shows that the 7 written to the read-only field did reach
  // the key.
  EXPECT_TRUE(ds.GotoKey());
}

TEST_F(DataFieldsTest, AnAutoIncrementFieldReportsTheNumberTheEngineGives) {
  auto& id = F("ID");
  std::vector<std::int64_t> numbered;
  // Reads the field inside the notice, so the list proves that the new number is already in place
  // when OnChange runs.
  id.OnChange = [&] { numbered.push_back(id.GetAsInteger()); };
  // SetUp cleared the read-only flag; after this update the field refuses writes again, as the
  // next check shows.
  id.Update(false);
  EXPECT_TRUE(Mentions(RaisedText([&] { id.SetAsInteger(5); }), "Cannot modify a read-only field"));
  ds.Append();
  F("LI").SetAsInteger(1);
  ds.Post();
  ds.Append();
  ds.Post();
  EXPECT_EQ(numbered, (std::vector<std::int64_t>{1, 2}));
  // Once the field is gone the data set's notice reaches nobody.
  fields.erase("ID");
  ds.Append();
  EXPECT_NO_THROW(ds.Post());
}

TEST_F(DataFieldsTest, TextAndVariantWritesGoThroughTheLenientParsers) {
  ds.Append();
  // The display form is accepted back, with thousands separator and currency sign: 1234,5 becomes
  // 12345000 ten-thousandths.
  F("CU").SetAsString("1\xA0" "234,5 \xF0.");
  EXPECT_EQ(F("CU").GetAsCurrency(), 12345000);
  F("DA").SetAsVariant(platform::TVariant::Date(platform::EncodeDate(2020, 2, 29)));
  EXPECT_EQ(F("DA").GetDisplayText(), "29.02.2020");
  F("DA").SetAsVariant(platform::TVariant::Null());
  EXPECT_TRUE(F("DA").IsEmpty());
  // In a record a null value reads as Null, while without a current record the variant is
  // unassigned.
  EXPECT_TRUE(F("DA").GetAsVariant().IsNull());
  F("DB").DefaultValue = 2.5;
  F("DB").ApplyDefaultValue();
  EXPECT_EQ(F("DB").GetAsFloat(), 2.5L);
  const std::string text = RaisedText([&] { F("GU").SetAsString("nonsense"); });
  EXPECT_TRUE(Mentions(text, "Invalid value")) << text;
  // Text that cannot be parsed raises like any other field error and leaves the insert in
  // progress.
  EXPECT_EQ(ds.GetState(), qdsInsert);
  ds.Cancel();
}

}  // namespace
}  // namespace qx
