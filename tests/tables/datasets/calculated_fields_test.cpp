// Calculated fields: values accepted only inside the calculation pass,
// their emptiness, conversions, display texts, wire bytes and cells.
#include "tables/datasets/calculated_fields.h"

#include <cstring>
#include <functional>

#include "data_set_test_support.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Hex;
using test::Mentions;

// A data set that runs a calculation pass the way a table does: every
// calculated field Null, the handler in the calculating state, the state
// before restored on every path.
class TCalcDataSet : public TQXDataSet {
 public:
  void Calculate(const std::vector<TQXCalculatedField*>& fields, const std::function<void()>& handler) {
    // Saving the state found, not assuming browse, lets a pass run in the middle of an edit and
    // hand the edit back.
    const std::uint8_t saved = GetState();
    // The state goes back in a destructor because the handler may throw; a plain call after
    // handler() would then be skipped and leave the data set calculating.
    struct Restore {
      TCalcDataSet& ds;
      std::uint8_t state;
      ~Restore() { ds.SetState(state); }
    } restore{*this, saved};
    SetState(qdsCalculating);
    // Emptying before the handler runs means a field it does not set ends as Null and does not
    // keep the value of an earlier pass.
    for (TQXCalculatedField* f : fields) f->EmptyValue();
    handler();
  }
};

// Gives as hex the bytes GetData reports. The 0xEE filling makes a byte that was counted but not
// written stand out from a genuine zero. The largest field read here takes 20 bytes, well within
// the buffer.
std::string Data(TQXField& f) {
  std::uint8_t buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  const std::size_t n = f.GetData(buf, sizeof buf);
  return Hex(buf, n);
}

// Puts six calculated fields beside a memory table whose own columns are just ID and PRICE. The
// fields are bound to ds without being columns of it, and their names matter because error
// messages quote them. They are declared after ds, so they are destroyed before it.
class CalculatedFieldsTest : public DataSetTest {
 protected:
  void SetUp() override {
    platform::ResetFormatSettings();
    Create(ds, "CALC", {{"ID", qftAutoInc32}, {"PRICE", qftCurrency}}, qdtMemory);
    OpenExclusive(ds, "CALC", qdtMemory);
    for (TQXCalculatedField* f : all()) f->SetDataSet(&ds);
    number.SetName("CNUMBER");
    real.SetName("CREAL");
    money.SetName("CMONEY");
    flag.SetName("CFLAG");
    when.SetName("CWHEN");
    text.SetName("CTEXT");
    // The tests of sizes and cut texts rest on this length of 10.
    text.SetLength(10);
  }
  void TearDown() override {
    ds.CloseTable(true);
    platform::ResetFormatSettings();
  }
  std::vector<TQXCalculatedField*> all() { return {&number, &real, &money, &flag, &when, &text}; }
  // Posts one record with a price of 1,5, which gives the calculation a current record.
  void AddRecord() {
    ds.Append();
    ds.SetFieldCurrency("PRICE", -1, 15000);
    ds.Post();
  }
  // Each pass empties all six fields, so a second Pass in a test discards what the first one set.
  void Pass(const std::function<void()>& handler) { ds.Calculate(all(), handler); }

  TCalcDataSet ds;
  TQXIntegerCalculatedField number;
  TQXFloatCalculatedField real;
  TQXCurrencyCalculatedField money;
  TQXBooleanCalculatedField flag;
  TQXDateTimeCalculatedField when;
  TQXStringCalculatedField text;
};

TEST_F(CalculatedFieldsTest, ClassesTypesAndTheFactory) {
  EXPECT_EQ(number.FieldType, qftInt64);
  EXPECT_EQ(real.FieldType, qftDouble);
  EXPECT_EQ(money.FieldType, qftCurrency);
  EXPECT_EQ(when.FieldType, qftDateTime);
  EXPECT_EQ(text.FieldType, qftLongString);
  for (TQXCalculatedField* f : all()) {
    EXPECT_EQ(f->FieldKind, qfkCalculated);
    EXPECT_FALSE(f->GetReadOnly());
    EXPECT_TRUE(f->Value.IsEmpty());  // Unassigned
  }
  EXPECT_EQ(number.DataSize, 8);
  EXPECT_EQ(flag.DataSize, 1);
  EXPECT_EQ(text.DataSize, 10);
  auto f16 = CreateCalculatedField(qftExtended);
  ASSERT_NE(f16, nullptr);
  EXPECT_EQ(f16->FieldType, qftDouble);
  // The factory does not take every type: Extended yields a Double field, yet Double itself yields
  // none.
  EXPECT_EQ(CreateCalculatedField(qftDouble), nullptr);
  auto wide = CreateCalculatedField(qftWideString);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->FieldType, qftWideString);
  // Narrow and wide texts share one class and differ by FieldType alone.
  EXPECT_NE(dynamic_cast<TQXStringCalculatedField*>(wide.get()), nullptr);
}

TEST_F(CalculatedFieldsTest, ValuesAreAcceptedOnlyInsideTheCalculationPass) {
  AddRecord();
  ds.Edit();
  ds.SetFieldCurrency("PRICE", -1, 20000);
  // This local hides the fixture's text field for the rest of the test.
  const std::string text = RaisedText([&] { real.SetAsFloat(1.5); });
  EXPECT_TRUE(Mentions(text, "[Undefined Method]")) << text;
  // The table is being edited at this point and the write is still refused: what counts for a
  // calculated field is the calculating state.
  EXPECT_TRUE(Mentions(text, "Table is not in edit or insert mode!..")) << text;
  // The refused write costs nothing: the edit goes on and posts.
  EXPECT_TRUE(ds.GetActive());
  EXPECT_EQ(ds.GetState(), qdsEdit);
  int changes = 0;
  real.OnChange = [&] { ++changes; };
  Pass([&] { real.SetAsFloat(2.4); });
  // One change for one assignment: the emptying at the start of the pass does not fire OnChange.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ds.GetState(), qdsEdit);
  // The literal is a double widened afterwards, so it carries the same rounding as the stored
  // value; 2.4L could differ from it.
  EXPECT_EQ(real.GetAsFloat(), static_cast<TExtended>(2.4));  // held as a Double
  // Post works because the pass gave back qdsEdit, and the price set before the pass is still
  // pending.
  ds.Post();
  std::int64_t price = 0;
  ds.GetFieldCurrency("PRICE", price, -1);
  EXPECT_EQ(price, 20000);
  // A handler that fails leaves the state it found.
  EXPECT_THROW(Pass([&] { throw std::runtime_error("handler"); }), std::runtime_error);
  EXPECT_EQ(ds.GetState(), qdsBrowse);
}

TEST_F(CalculatedFieldsTest, EmptinessNullAndUnassigned) {
  // No current record: never empty.
  ASSERT_TRUE(ds.IsEmpty());
  EXPECT_FALSE(real.IsEmpty());
  AddRecord();
  EXPECT_FALSE(real.IsEmpty());  // never assigned (Unassigned) is not empty
  // Unassigned and Null both read as 0, so the value alone cannot tell them apart; IsEmpty can.
  EXPECT_EQ(real.GetAsFloat(), 0);
  Pass([&] {
    for (TQXCalculatedField* f : all()) EXPECT_TRUE(f->IsEmpty());
    EXPECT_EQ(real.GetAsFloat(), 0);
    EXPECT_FALSE(flag.GetAsBoolean());
    EXPECT_EQ(text.GetAsString(), "");
    number.SetAsString("");  // an empty text is Null
    money.SetAsCurrency(5);
    // Emptying after an assignment wins, so the field leaves the pass as Null.
    money.Empty();
  });
  EXPECT_TRUE(number.IsEmpty());
  EXPECT_EQ(number.GetAsInteger(), 0);
  EXPECT_TRUE(money.IsEmpty());
  TQXMemoryCell cell;
  // The cell starts with a value so that its emptiness below must come from AssignToCell.
  cell.SetAsInteger(3);
  number.AssignToCell(cell);
  EXPECT_TRUE(cell.IsEmpty());
  EXPECT_EQ(number.GetDisplayText(), "");
}

TEST_F(CalculatedFieldsTest, TextsAndVariantsAreKeptAsGiven) {
  AddRecord();
  Pass([&] {
    number.SetAsVariant("12");  // stored unconverted
    when.SetAsString("14.12.2026 9:05:07,450");
    flag.SetAsString("True");
  });
  EXPECT_EQ(number.Value.VarType(), platform::varString);
  EXPECT_EQ(number.GetDisplayText(), "12");
  EXPECT_EQ(number.GetAsInteger(), 12);
  // Milliseconds are shown after a comma and a space, though the text was entered without the
  // space.
  EXPECT_EQ(when.GetDisplayText(), "14.12.2026 9:05:07, 450");
  EXPECT_EQ(flag.GetDisplayText(), "True");
  // SetAsVariant takes the unusable text without complaint, and the error appears when the value
  // is read. SetAsString converts at once and raises inside the pass.
  Pass([&] { number.SetAsVariant("twelve"); });
  EXPECT_THROW(number.GetDisplayText(), std::exception);
  EXPECT_THROW(number.GetAsInteger(), std::exception);
  Pass([&] { EXPECT_THROW(number.SetAsString("twelve"), std::exception); });
}

TEST_F(CalculatedFieldsTest, DisplayTextsAndWireBytes) {
  AddRecord();
  Pass([&] {
    number.SetAsInteger(-2);
    real.SetAsFloat(0.5);
    money.SetAsCurrency(-12345);
    flag.SetAsBoolean(true);
    when.SetAsDateTime(platform::EncodeDate(2026, 12, 14));
    text.SetAsString("abc");
  });
  EXPECT_EQ(number.GetDisplayText(), "-2");
  EXPECT_EQ(real.GetDisplayText(), "0,5");
  EXPECT_EQ(money.GetDisplayText(), "-1,23 \xF0.");
  money.SetDecimals(3);
  // -1,2345 is a tie at three decimals and rounds away from zero to -1,235; half to even would
  // give -1,234.
  EXPECT_EQ(money.GetDisplayText(), "-1,235 \xF0.");
  EXPECT_TRUE(Mentions(RaisedText([&] { money.SetDecimals(5); }), "Field \"CMONEY\" value 5 must be in range from -1 to 4"));
  // The refused value must leave the earlier setting in place.
  EXPECT_EQ(money.Decimals, 3);
  EXPECT_EQ(flag.GetDisplayText(), "True");
  EXPECT_EQ(when.GetDisplayText(), "14.12.2026");
  EXPECT_EQ(text.GetDisplayText(), "abc");

  // Numbers go out with the lowest byte first: -2 is FE followed by seven FF, and -12345
  // ten-thousandths ends in CFC7, so it starts C7 CF. The text is filled with zero bytes up to its
  // DataSize of 10.
  EXPECT_EQ(Data(number), "FEFFFFFFFFFFFFFF");
  EXPECT_EQ(Data(real), "000000000000E03F");
  EXPECT_EQ(Data(money), "C7CFFFFFFFFFFFFF");
  EXPECT_EQ(Data(flag), "01");
  EXPECT_EQ(Data(text), "61626300000000000000");
}

TEST_F(CalculatedFieldsTest, TextLengthSizingAndTypeChanges) {
  AddRecord();
  Pass([&] { text.SetAsString("0123456789ABCDEF"); });
  EXPECT_EQ(text.GetAsString(), "0123456789ABCDEF");  // the whole text kept
  EXPECT_EQ(Data(text), "30313233343536373839");  // cut to DataSize
  TQXMemoryCell cell;
  text.AssignToCell(cell);
  EXPECT_EQ(cell.GetAsAnsiString(), "0123456789");
  // With Sizing on, the cut to the length happens on assignment; without it the value stays whole
  // and is cut on the way out to bytes or a cell.
  text.Sizing = true;
  Pass([&] { text.SetAsString("0123456789ABCDEF"); });
  EXPECT_EQ(text.GetAsString(), "0123456789");

  text.SetFieldType(qftWideString);
  EXPECT_EQ(text.GetLength(), 10);
  // The length still counts characters, and a wide one takes two bytes, so 10 characters need 20.
  EXPECT_EQ(text.DataSize, 20);
  Pass([&] { text.SetAsWideString(u"\u0416\u0416"); });
  EXPECT_EQ(Data(text), "1604160400000000000000000000000000000000");
  text.AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcWideString);
  // The cell's size is that of the two characters held, not the field's full 20 bytes.
  EXPECT_EQ(cell.Size, 4);
  text.SetFieldType(qftLongString);
  EXPECT_EQ(text.DataSize, 10);
  text.FieldType = qftUnknown;  // a column of no type: Update keeps the length
  text.Update(false);
  EXPECT_EQ(text.GetLength(), 10);
  text.SetFieldType(qftLongString);

  // Setting a type this class cannot hold is not refused here; the mismatch is reported by Update.
  number.SetFieldType(qftCurrency);
  const std::string error = RaisedText([&] { number.Update(false); });
  EXPECT_TRUE(Mentions(error, "Update")) << error;
  EXPECT_TRUE(Mentions(error, "Field \"CNUMBER\" and value has incompatible types")) << error;
}

TEST_F(CalculatedFieldsTest, ReadOnlyCellsAndDefaults) {
  AddRecord();
  flag.SetReadOnly(true);
  // The state is right inside the pass, so the refusal comes from the read-only mark alone. The
  // emptying at the start of the pass is not stopped by that mark.
  Pass([&] { EXPECT_TRUE(Mentions(RaisedText([&] { flag.SetAsBoolean(true); }), "Cannot modify a read-only field")); });
  TQXMemoryCell cell;
  cell.SetAsString("7");
  Pass([&] {
    // Cells of other types are converted: the text "7" becomes the integer 7, and the double 1.25
    // becomes 12500 ten-thousandths. A cleared cell makes the field Null.
    number.AssignFromCell(cell);
    cell.SetAsDouble(1.25);
    money.AssignFromCell(cell);
    cell.Clear();
    real.AssignFromCell(cell);
  });
  EXPECT_EQ(number.GetAsInteger(), 7);
  EXPECT_EQ(money.GetAsCurrency(), 12500);
  EXPECT_TRUE(real.IsEmpty());
  number.AssignToCell(cell);
  EXPECT_EQ(cell.ValueType, qmcInt64);
  EXPECT_EQ(cell.GetAsInt64(), 7);

  // A default goes through SetAsVariant: only inside the pass.
  real.DefaultValue = 3.5;
  EXPECT_TRUE(Mentions(RaisedText([&] { real.ApplyDefaultValue(); }), "Table is not in edit or insert mode"));
  Pass([&] { real.ApplyDefaultValue(); });
  EXPECT_EQ(real.GetAsFloat(), 3.5L);
}

}  // namespace
}  // namespace qx
