/*
 * Keeps a calculated field's value in memory as one variant, Value, and wraps it in typed access.
 * Numeric, boolean and date-time setters go through Store, which admits a write only while the
 * data set is calculating, then replaces Value and calls Changed; text setters have their own pair
 * of store routines. Typed getters convert Value on each read and turn Null into zero, false or
 * empty text, so IsEmpty is what tells a missing value from a real zero. GetData copies the value
 * into a raw buffer of DataSize bytes, and the factory at the end picks the class for an
 * expression's result type.
 */
#include "tables/datasets/calculated_fields.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// Low-order bytes come first, so a short size or capacity keeps the low end of the value: bits 1
// with size 2 writes 01 00. The size must not exceed 8 unless capacity limits it, because only
// eight bytes are prepared. The result is the number of bytes written, 0 for a null buffer.
std::size_t PutLE(void* buffer, std::size_t capacity, std::uint64_t bits, std::size_t size) {
  if (buffer == nullptr) return 0;
  std::uint8_t le[8];
  PutLE64(le, bits);
  const std::size_t n = std::min(size, capacity);
  std::memcpy(buffer, le, n);
  return n;
}

// Copies the bit pattern instead of converting the number: 1.0 becomes 0x3FF0000000000000, not 1.
std::uint64_t DoubleBits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common

TQXCalculatedField::TQXCalculatedField(TQXFieldType classType) : classType_(classType) {
  FieldKind = qfkCalculated;
  SetFieldType(classType);
  SetReadOnly(false);
}

void TQXCalculatedField::Update(bool) {
  UpdateFormat();
  // An unknown type passes, so a field whose type is not settled yet can still be updated.
  if (FieldType != qftUnknown && !ServesType(FieldType)) IncompatibleTypes("Update");
}

// Checks run from the general to the specific: the field itself, then whether it can be modified,
// then the data set's state. Any state other than qdsCalculating is refused, ordinary editing
// included.
void TQXCalculatedField::CheckCalculation(const char* operation) const {
  FieldCheck();
  if (!CanModify()) RaiseError(operation, dsmsg::kReadOnlyField);
  if (DataSetRef().GetState() != qdsCalculating) RaiseError(nullptr, kMsgNotEditMode);
}

// The check comes first, so a refused write leaves Value as it was and sends no Changed.
void TQXCalculatedField::Store(const char* operation, platform::TVariant value) {
  CheckCalculation(operation);
  Value = std::move(value);
  Changed();
}

bool TQXCalculatedField::IsEmpty() {
  FieldCheck();
  // An empty data set answers false whatever Value holds, so AssignToCell then takes its non-empty
  // path.
  if (DataSetRef().IsEmpty()) return false;
  return Value.IsNull();
}

void TQXCalculatedField::Empty() {
  CheckCalculation("Empty");
  EmptyValue();
  Changed();
}

std::string TQXCalculatedField::GetAsString() {
  FieldCheck();
  if (DataSetRef().IsEmpty()) return {};
  return Value.ToString();  // Null and Unassigned give an empty text
}

void TQXCalculatedField::SetAsString(const std::string& value) {
  CheckCalculation("SetAsString");
  // The text is parsed according to FieldType before Value is replaced, so a conversion that
  // raises keeps the old value.
  Value = TextToFieldValue(FieldType, value);
  Changed();
}

platform::TVariant TQXCalculatedField::GetAsVariant() {
  FieldCheck();
  return Value;
}

// The variant is stored as given, without conversion to FieldType; the typed getters convert it
// when they read.
void TQXCalculatedField::SetAsVariant(const platform::TVariant& value) { Store("SetAsVariant", value); }

std::string TQXCalculatedField::GetDisplayText() {
  FieldCheck();
  return FieldValueToText(Value, FieldType, IsEmpty(), DisplayDecimals());
}

void TQXCalculatedField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty())
    cell.Clear();
  else
    TQXField::AssignToCell(cell);
}

// ---------------------------------------------------------------------------
// Integer

TQXIntegerCalculatedField::TQXIntegerCalculatedField() : TQXNumericCalculatedField(qftInt64) {}

std::int64_t TQXIntegerCalculatedField::GetAsInteger() {
  FieldCheck();
  return Value.IsNull() ? 0 : Value.ToInt64();
}

void TQXIntegerCalculatedField::SetAsInteger(std::int64_t value) {
  Store("SetAsInteger", platform::TVariant::Int64(value));
}

std::size_t TQXIntegerCalculatedField::GetData(void* buffer, std::size_t capacity) {
  // The cast keeps the two's complement form: -2 in eight bytes is FE followed by seven FF.
  return PutLE(buffer, capacity, static_cast<std::uint64_t>(GetAsInteger()), DataSize);
}

// An empty cell empties the field instead of storing 0, which keeps the two distinguishable.
void TQXIntegerCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsInteger(cell.ConvertToInt64());
}

// ---------------------------------------------------------------------------
// Float

TQXFloatCalculatedField::TQXFloatCalculatedField() : TQXNumericCalculatedField(qftDouble) {}

TExtended TQXFloatCalculatedField::GetAsFloat() {
  FieldCheck();
  return Value.IsNull() ? 0 : Value.ToDouble();
}

void TQXFloatCalculatedField::SetAsFloat(TExtended value) {
  // The variant holds a double, so any extra precision of TExtended is dropped here.
  Store("SetAsFloat", platform::TVariant::Double(static_cast<double>(value)));
}

std::size_t TQXFloatCalculatedField::GetData(void* buffer, std::size_t capacity) {
  // These are the bits of a double, so the buffer holds a usable number only when all eight bytes
  // fit.
  return PutLE(buffer, capacity, DoubleBits(static_cast<double>(GetAsFloat())), DataSize);
}

void TQXFloatCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsFloat(cell.ConvertToExtended());
}

// ---------------------------------------------------------------------------
// Currency

TQXCurrencyCalculatedField::TQXCurrencyCalculatedField() : TQXNumericCalculatedField(qftCurrency) {}

TCurrencyValue TQXCurrencyCalculatedField::GetAsCurrency() {
  FieldCheck();
  return Value.IsNull() ? 0 : Value.ToCurrency();
}

void TQXCurrencyCalculatedField::SetAsCurrency(TCurrencyValue value) {
  Store("SetAsCurrency", platform::TVariant::Currency(value));
}

void TQXCurrencyCalculatedField::SetDecimals(std::int8_t value) {
  // Checked before the assignment, so a value that raises leaves Decimals unchanged.
  CheckDecimals(value);
  Decimals = value;
}

std::size_t TQXCurrencyCalculatedField::GetData(void* buffer, std::size_t capacity) {
  return PutLE(buffer, capacity, static_cast<std::uint64_t>(GetAsCurrency()), DataSize);
}

void TQXCurrencyCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsCurrency(cell.ConvertToCurrency());
}

// ---------------------------------------------------------------------------
// Boolean

TQXBooleanCalculatedField::TQXBooleanCalculatedField() : TQXCalculatedField(qftBoolean) {}

bool TQXBooleanCalculatedField::GetAsBoolean() {
  FieldCheck();
  return Value.IsNull() ? false : Value.ToBoolean();
}

void TQXBooleanCalculatedField::SetAsBoolean(bool value) { Store("SetAsBoolean", platform::TVariant::Boolean(value)); }

std::size_t TQXBooleanCalculatedField::GetData(void* buffer, std::size_t capacity) {
  // True sets only the first byte to 1; any further bytes of DataSize are zero.
  return PutLE(buffer, capacity, GetAsBoolean() ? 1 : 0, DataSize);
}

void TQXBooleanCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsBoolean(cell.ConvertToBoolean());
}

// ---------------------------------------------------------------------------
// Date-time

TQXDateTimeCalculatedField::TQXDateTimeCalculatedField() : TQXCalculatedField(qftDateTime) {}

TDateTime TQXDateTimeCalculatedField::GetAsDateTime() {
  FieldCheck();
  return Value.IsNull() ? 0 : Value.ToDate();
}

void TQXDateTimeCalculatedField::SetAsDateTime(TDateTime value) {
  Store("SetAsDateTime", platform::TVariant::Date(value));
}

std::size_t TQXDateTimeCalculatedField::GetData(void* buffer, std::size_t capacity) {
  // Writes the date-time as the plain bits of its double, not in a packed form.
  return PutLE(buffer, capacity, DoubleBits(GetAsDateTime()), DataSize);
}

void TQXDateTimeCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsDateTime(cell.ConvertToDateTime());
}

// ---------------------------------------------------------------------------
// Text

TQXStringCalculatedField::TQXStringCalculatedField() : TQXCalculatedField(qftLongString) {
  InvertValidChars = true;
}

// Text also needs a length: with MaxLength 0 the field does not count as defined.
bool TQXStringCalculatedField::IsDefined() const { return TQXCalculatedField::IsDefined() && MaxLength != 0; }

void TQXStringCalculatedField::Update(bool) {
  const std::uint16_t length = MaxLength;
  UpdateFormat();
  if (MaxLength == 0) MaxLength = length;  // type 0 forgets the length; the field does not
  if (FieldType != qftUnknown && !ServesType(FieldType)) IncompatibleTypes("Update");
  // Must come last, since DataSize is derived from both the final FieldType and the restored
  // MaxLength.
  SetLength(MaxLength);
}

// Keeps MaxLength and DataSize in step; setting MaxLength alone would leave GetData and
// AssignToCell working with the old size. The computed size has to fit in 16 bits.
void TQXStringCalculatedField::SetLength(std::uint16_t count) {
  MaxLength = count;
  DataSize = static_cast<std::uint16_t>(FieldTypeDataSize(FieldType, count));
}

// Admitted by CheckModify, not by CheckCalculation as in Store. With Sizing on, text is cut to
// MaxLength bytes: at 5, "catalog" is kept as "catal". With Sizing off it is stored whole.
void TQXStringCalculatedField::StoreAnsi(const char* operation, const std::string& value) {
  CheckModify(operation);
  Value = platform::TVariant::String(Sizing && value.size() > MaxLength ? value.substr(0, MaxLength) : value);
  Changed();
}

// Same rules as StoreAnsi, but MaxLength counts UTF-16 units here, not bytes.
void TQXStringCalculatedField::StoreWide(const char* operation, const std::u16string& value) {
  CheckModify(operation);
  Value = platform::TVariant::OleStr(Sizing && value.size() > MaxLength ? value.substr(0, MaxLength) : value);
  Changed();
}

std::string TQXStringCalculatedField::GetAsString() {
  FieldCheck();
  return Value.ToString();
}

void TQXStringCalculatedField::SetAsString(const std::string& value) { StoreAnsi("SetAsString", value); }

std::string TQXStringCalculatedField::GetAsLongString() { return GetAsString(); }

void TQXStringCalculatedField::SetAsLongString(const std::string& value) { StoreAnsi("SetAsLongString", value); }

std::u16string TQXStringCalculatedField::GetAsWideString() {
  FieldCheck();
  return Value.IsEmptyOrNull() ? std::u16string() : Value.ToWideString();
}

void TQXStringCalculatedField::SetAsWideString(const std::u16string& value) { StoreWide("SetAsWideString", value); }

void TQXStringCalculatedField::SetAsUnicodeString(const std::u16string& value) {
  StoreWide("SetAsUnicodeString", value);
}

// Fills the whole field, not just the text: with DataSize 10 and enough capacity, "abc" gives
// three characters and seven zero bytes, and the result is 10. Text that fills the buffer has no
// terminating zero, so readers must go by the size.
std::size_t TQXStringCalculatedField::GetData(void* buffer, std::size_t capacity) {
  if (buffer == nullptr) return 0;
  const std::size_t n = std::min<std::size_t>(DataSize, capacity);
  std::memset(buffer, 0, n);
  if (FieldType == qftLongString) {
    const std::string text = GetAsString();
    std::memcpy(buffer, text.data(), std::min(text.size(), n));
  } else {
    const std::u16string text = GetAsWideString();
    // The length is doubled because memcpy counts bytes and each unit takes two.
    std::memcpy(buffer, text.data(), std::min(text.size() * 2, n));
  }
  return n;
}

void TQXStringCalculatedField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsString(cell.GetAsAnsiString());
}

// Cuts to DataSize whether or not Sizing is on, so a longer text that was stored whole still
// reaches the cell shortened. For wide text DataSize is halved to get units: 20 bytes allow 10.
void TQXStringCalculatedField::AssignToCell(TQXMemoryCell& cell) {
  if (IsEmpty()) {
    cell.Clear();
    return;
  }
  if (FieldType == qftLongString) {
    const std::string text = GetAsString();
    cell.SetAsAnsiString(text.substr(0, DataSize));
  } else {
    const std::u16string text = GetAsWideString();
    cell.SetAsWideString(text.substr(0, DataSize / 2));
  }
}

// ---------------------------------------------------------------------------
// Factory

std::unique_ptr<TQXCalculatedField> CreateCalculatedField(TQXFieldType resultType) {
  // The caller must test for null, which is the answer for a result type with no class here. An
  // extended result gets the float field, which is constructed as qftDouble.
  switch (resultType) {
    case qftInt64: return std::make_unique<TQXIntegerCalculatedField>();
    case qftExtended: return std::make_unique<TQXFloatCalculatedField>();
    case qftCurrency: return std::make_unique<TQXCurrencyCalculatedField>();
    case qftBoolean: return std::make_unique<TQXBooleanCalculatedField>();
    case qftDateTime: return std::make_unique<TQXDateTimeCalculatedField>();
    case qftLongString:
    case qftWideString: {
      auto field = std::make_unique<TQXStringCalculatedField>();
      // The constructor always starts as qftLongString, so a wide result needs its type set here.
      field->SetFieldType(resultType);
      return field;
    }
    default: return nullptr;
  }
}

}  // namespace qx
