/*
 * Keeps a cached copy of a value from another table's record and turns writes into writes of the
 * key field. FetchResult and EmptyValue fill or clear Value and RecordNo together, and the getters
 * answer from that cache. The SetAs methods share one frame: CheckWrite, a single call on
 * SourceField, then Written; they do not assign Value, which changes with the next fetch. Update
 * has to run after either joined field changes, because FieldType, DataSize and Decimals come from
 * the result field and steer the type checks and the native copies at the end.
 */
#include "tables/datasets/lookup_field.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/byte_order.h"
#include "platform/codepage.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/messages.h"
#include "tables/datasets/table.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

namespace {

bool InRange(int type, int low, int high) { return type >= low && type <= high; }

// Type 0 passes this test and the two below, so a field whose type is 0 is not rejected by the
// integer, float or date accessors.
bool IntegerType(int type) { return InRange(type, 0, 8) || InRange(type, 29, 33); }
bool FloatType(int type) { return type == 0 || InRange(type, 13, 17); }
bool DateTimeType(int type) { return type == 0 || InRange(type, 9, 12) || type == 28; }

// The currency decimals of a local currency field of any kind.
bool CurrencyDecimals(const TQXBaseField* field, std::int8_t& decimals) {
  // On a false answer decimals is left untouched. Update ignores the answer, so for a result that
  // is not currency Decimals keeps what it held, which is -1 after Create.
  if (!field || field->FieldType != qftCurrency) return false;
  if (const auto* data = dynamic_cast<const TQXCurrencyDataField*>(field)) {
    decimals = data->Decimals;
    return true;
  }
  if (const auto* calculated = dynamic_cast<const TQXCurrencyCalculatedField*>(field)) {
    decimals = calculated->Decimals;
    return true;
  }
  // A lookup may show another lookup. Its Decimals is current here because Update updates the
  // result field before asking.
  if (const auto* lookup = dynamic_cast<const TQXLookupField*>(field)) {
    decimals = lookup->Decimals;
    return true;
  }
  if (const auto* remote = dynamic_cast<const TQXLookupResult*>(field)) return remote->LookupDecimals(decimals);
  return false;
}

}  // namespace

TQXLookupField::TQXLookupField() {
  FieldKind = qfkLookup;
  TQXField::SetReadOnly(false);
}

// The base call comes first, so the kind and the cleared members set below stand whatever it did.
// The two field pointers are assigned directly instead of through their setters, which would run
// Update on a half-reset lookup.
void TQXLookupField::Create(int handle) {
  TQXField::Create(handle);
  FieldKind = qfkLookup;
  Value = TVariant();
  SourceField = nullptr;
  ResultField = nullptr;
  SetReadOnly(false);
  Decimals = -1;
  RecordNo = 0;
}

bool TQXLookupField::IsDefined() const {
  return TQXField::IsDefined() && SourceField && ResultField && SourceField->IsDefined() && ResultField->IsDefined();
}

void TQXLookupField::SetReadOnly(bool value) {
  readOnlyAsked_ = value;
  TQXField::SetReadOnly(value);
}

void TQXLookupField::SetSourceField(TQXField* field) {
  if (field == SourceField) return;
  SourceField = field;
  Update(false);
}

void TQXLookupField::SetResultField(TQXBaseField* field) {
  if (field == ResultField) return;
  ResultField = field;
  Update(false);
}

// Works with the two fields set in either order: without a source nothing happens, with a source
// alone only that field is updated, and the attributes are taken once both are there. Both fields
// are updated before anything is copied, so a result that derives its own attributes, such as
// another lookup, has them ready.
void TQXLookupField::Update(bool param) {
  if (!SourceField) return;
  SourceField->Update(param);
  if (!ResultField) return;
  ResultField->Update(param);
  SetFieldType(ResultField->FieldType);
  if (const auto* result = dynamic_cast<const TQXField*>(ResultField)) {
    StdType = result->StdType;
    MaxLength = result->MaxLength;
    ValidChars = result->ValidChars;
    Mask = result->Mask;
    Alignment = result->Alignment;
    InvertValidChars = result->InvertValidChars;
  } else if (const auto* remote = dynamic_cast<const TQXLookupResult*>(ResultField)) {
    remote->GetLookupAttributes(*this);
  }
  CurrencyDecimals(ResultField, Decimals);
  // Must follow both branches above, since the size depends on the FieldType and MaxLength just
  // taken over.
  DataSize = static_cast<std::uint16_t>(FieldTypeDataSize(FieldType, MaxLength));
  TQXField::SetReadOnly(readOnlyAsked_);
}

// For a remote result the answer of CheckLookupResult is dropped here, so only an error it raises
// stops the caller. FetchResult asks again and uses the answer.
void TQXLookupField::FieldCheck() const {
  TQXField::FieldCheck();
  if (!SourceField) RaiseError("FieldCheck", dsmsg::kSourceUnknown);
  if (!ResultField) RaiseError("FieldCheck", dsmsg::kResultUnknown);
  SourceField->FieldCheck();
  if (const auto* result = dynamic_cast<const TQXField*>(ResultField))
    result->FieldCheck();
  else if (auto* remote = dynamic_cast<TQXLookupResult*>(ResultField))
    remote->CheckLookupResult();
}

bool TQXLookupField::HasCurrentRecord() const { return GetDataSet() && !GetDataSet()->IsEmpty(); }

// The other table must already stand on the matching record, as value and record number are both
// read from its current position. If the result is itself a lookup, its own cache is what gets
// copied, so that one has to be fetched first. When a remote result answers false, the old Value
// and RecordNo stay.
void TQXLookupField::FetchResult() {
  FieldCheck();
  if (auto* result = dynamic_cast<TQXField*>(ResultField)) {
    Value = result->GetAsVariant();
    RecordNo = result->GetDataSet()->GetRecordNo();
  } else if (auto* remote = dynamic_cast<TQXLookupResult*>(ResultField); remote && remote->CheckLookupResult()) {
    Value = remote->LookupValue();
    RecordNo = remote->LookupRecordNo();
  }
}

// Touches the cache alone: no check, no write to the source and no Changed call, unlike Empty.
void TQXLookupField::EmptyValue() {
  Value = TVariant::Null();
  RecordNo = 0;
}

// ---------------------------------------------------------------------------
// Reading: the cached value

bool TQXLookupField::IsEmpty() {
  // Without a current record the answer is false, not true; true means that a record exists and
  // its cached value is Null.
  FieldCheck();
  return HasCurrentRecord() && Value.IsNull();
}

TVariant TQXLookupField::GetAsVariant() {
  FieldCheck();
  // Two different blanks can come back: Null when the record has no result, and a default TVariant
  // when there is no current record. GetValueData therefore tests for both.
  return HasCurrentRecord() ? Value : TVariant();
}

std::string TQXLookupField::GetAsString() {
  FieldCheck();
  if (!HasCurrentRecord() || Value.IsNull()) return std::string();
  return Value.ToString();
}

std::string TQXLookupField::GetAsLongString() { return GetAsString(); }

std::u16string TQXLookupField::GetAsWideString() { return platform::AnsiToWide(GetAsString()); }

// This getter and the typed ones below check the lookup's own FieldType, which is the result's
// type, and read Value without asking for a current record. Null becomes 0 or false.
std::int64_t TQXLookupField::GetAsInteger() {
  FieldCheck();
  if (!IntegerType(FieldType)) IncompatibleTypes("GetAsInteger");
  return Value.IsNull() ? 0 : Value.ToInt64();
}

TExtended TQXLookupField::GetAsFloat() {
  FieldCheck();
  if (!FloatType(FieldType)) IncompatibleTypes("GetAsFloat");
  return Value.IsNull() ? 0 : Value.ToDouble();
}

TDateTime TQXLookupField::GetAsDateTime() {
  FieldCheck();
  if (!DateTimeType(FieldType)) IncompatibleTypes("GetAsDateTime");
  return Value.IsNull() ? 0 : Value.ToDate();
}

bool TQXLookupField::GetAsBoolean() {
  FieldCheck();
  if (FieldType != qftBoolean) IncompatibleTypes("GetAsBoolean");
  return Value.IsNull() ? false : Value.ToBoolean();
}

TCurrencyValue TQXLookupField::GetAsCurrency() {
  FieldCheck();
  if (FieldType != qftCurrency) IncompatibleTypes("GetAsCurrency");
  return Value.IsNull() ? 0 : Value.ToCurrency();
}

std::string TQXLookupField::GetDisplayText() {
  FieldCheck();
  const bool empty = IsEmpty();
  if (empty) return FieldValueToText(Value, FieldType, true, Decimals);
  return FieldValueToText(Value, FieldType, false, Decimals);
}

// ---------------------------------------------------------------------------
// Writing: through the source field

void TQXLookupField::CheckWrite(const char* operation) {
  FieldCheck();
  if (!CanModify()) RaiseError(operation, dsmsg::kReadOnlyField);
}

// RecordChanged runs before Changed, so the table has handled the new key by the time the change
// of this field is announced.
void TQXLookupField::Written() {
  GetDataSet()->RecordChanged();
  Changed();
}

// Clears the cache itself rather than ending with Written, so the lookup reads as Null at once.
void TQXLookupField::Empty() {
  CheckWrite("Empty");
  SourceField->Empty();
  EmptyValue();
  Changed();
}

// The value is a key, not the text or number shown. After SetAsVariant(7) the source holds 7,
// while GetAsVariant still answers with the cached result of the other table.
void TQXLookupField::SetAsVariant(const TVariant& value) {
  CheckWrite("SetAsVariant");
  SourceField->SetAsVariant(value);
  Written();
}

void TQXLookupField::SetAsString(const std::string& value) {
  CheckWrite("SetAsString");
  SourceField->SetAsString(value);
  Written();
}

void TQXLookupField::SetAsInteger(std::int64_t value) {
  static constexpr const char* M = "SetAsInteger";
  CheckWrite(M);
  // The source's type decides here, since that field receives the number; the lookup's own
  // FieldType may differ from it.
  const int type = SourceField->FieldType;
  if (!IntegerType(type)) IncompatibleTypes(M);
  if (SourceField->FieldKind == qfkData) {
    // A GUID takes no integer, and a negative number fits no unsigned
    // field: refused rather than silently not written.
    if (type == qftGUID || (value < 0 && (InRange(type, 1, 3) || type == qftUInt64))) IncompatibleTypes(M);
    // The cast cannot change the number, because negative values for these types were refused just
    // above.
    if (InRange(type, 1, 3) || type == qftUInt64)
      SourceField->SetAsCardinal(static_cast<std::uint64_t>(value));
    else
      SourceField->SetAsInteger(value);
  } else {
    // A source that is itself a lookup arrives here, and its own SetAsInteger repeats these tests
    // against its own source.
    SourceField->SetAsInteger(value);
  }
  Written();
}

void TQXLookupField::SetAsFloat(TExtended value) {
  CheckWrite("SetAsFloat");
  if (!FloatType(SourceField->FieldType)) IncompatibleTypes("SetAsFloat");
  SourceField->SetAsFloat(value);
  Written();
}

void TQXLookupField::SetAsDateTime(TDateTime value) {
  CheckWrite("SetAsDateTime");
  if (!DateTimeType(SourceField->FieldType)) IncompatibleTypes("SetAsDateTime");
  SourceField->SetAsDateTime(value);
  Written();
}

void TQXLookupField::SetAsBoolean(bool value) {
  CheckWrite("SetAsBoolean");
  if (FieldType != qftBoolean) IncompatibleTypes("SetAsBoolean");
  SourceField->SetAsBoolean(value);
  Written();
}

void TQXLookupField::SetAsCurrency(TCurrencyValue value) {
  CheckWrite("SetAsCurrency");
  if (FieldType != qftCurrency) IncompatibleTypes("SetAsCurrency");
  SourceField->SetAsCurrency(value);
  Written();
}

// The text setters choose the source's own text form: the ANSI, wide or
// raw setter of a string, bytes or GUID field, else its text parser.
void TQXLookupField::SetAsLongString(const std::string& value) {
  CheckWrite("SetAsLongString");
  TQXField& source = *SourceField;
  const int type = source.FieldType;
  // Lookups are tested before any type, because a lookup's FieldType describes its result and not
  // the key it writes. The same setter is called on it, so the choice is made again one step
  // further down the chain.
  if (source.FieldKind == qfkLookup)
    source.SetAsLongString(value);
  else if (type == qftLongString)
    source.SetAsLongString(value);
  else if (type == qftWideString)
    source.SetAsWideString(platform::AnsiToWide(value));
  else if (source.FieldKind == qfkData && (type == qftBytes || type == qftGUID))
    source.SetAsRawString(value);
  else
    source.SetAsString(value);
  Written();
}

void TQXLookupField::SetAsRawString(const std::string& value) {
  CheckWrite("SetAsRawString");
  TQXField& source = *SourceField;
  const int type = source.FieldType;
  // Differs from SetAsLongString for long strings: a data field takes them through its raw setter,
  // a field of another kind through SetAsLongString.
  if (source.FieldKind == qfkLookup)
    source.SetAsRawString(value);
  else if (type == qftWideString)
    source.SetAsWideString(platform::AnsiToWide(value));
  else if (source.FieldKind == qfkData && (type == qftLongString || type == qftBytes || type == qftGUID))
    source.SetAsRawString(value);
  else if (type == qftLongString)
    source.SetAsLongString(value);
  else
    source.SetAsString(value);
  Written();
}

// A wide text goes to a wide source as it is (through the setter of the
// same name), to any other as ANSI text.
void TQXLookupField::WriteWideText(const char* operation, const std::u16string& value) {
  CheckWrite(operation);
  TQXField& source = *SourceField;
  // The operation name is also the selector, so the literal passed by SetAsUnicodeString must stay
  // equal to this one.
  const bool unicode = std::string_view(operation) == "SetAsUnicodeString";
  const int type = source.FieldType;
  if (source.FieldKind == qfkLookup || type == qftWideString) {
    if (unicode)
      source.SetAsUnicodeString(value);
    else
      source.SetAsWideString(value);
  } else if (type == qftLongString) {
    source.SetAsLongString(platform::WideToAnsi(value));
  } else if (source.FieldKind == qfkData && (type == qftBytes || type == qftGUID)) {
    source.SetAsRawString(platform::WideToAnsi(value));
  } else {
    source.SetAsString(platform::WideToAnsi(value));
  }
  Written();
}

void TQXLookupField::SetAsWideString(const std::u16string& value) { WriteWideText("SetAsWideString", value); }

void TQXLookupField::SetAsUnicodeString(const std::u16string& value) { WriteWideText("SetAsUnicodeString", value); }

// ---------------------------------------------------------------------------
// Native value and memory cells

std::size_t TQXLookupField::GetValueData(void* buffer, std::size_t capacity) {
  const TVariant value = GetAsVariant();
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::size_t size = std::min<std::size_t>(DataSize, capacity);
  // Numbers are written whole or not at all: with a capacity of 7 the buffer stays as it was,
  // though DataSize is still returned.
  auto put8 = [&](std::uint64_t bits) {
    if (capacity >= 8) PutLE64(out, bits);
  };
  const int type = FieldType;
  if (InRange(type, 1, 8) || InRange(type, 29, 32)) {
    put8(static_cast<std::uint64_t>(value.IsEmptyOrNull() ? 0 : value.ToInt64()));
  } else if (DateTimeType(type) || FloatType(type)) {
    // Type 0 passes the range tests of this branch but has no native form here, so nothing is
    // written.
    if (type == 0) return DataSize;
    if (capacity >= 8) PutLEDouble(out, value.IsEmptyOrNull() ? 0 : value.ToDouble());
  } else if (type == qftCurrency) {
    put8(static_cast<std::uint64_t>(value.IsEmptyOrNull() ? 0 : value.ToCurrency()));
  } else if (type == qftBoolean) {
    if (capacity >= 1) out[0] = !value.IsEmptyOrNull() && value.ToBoolean() ? 1 : 0;
  } else if (type == qftLongString) {
    // The rest of the field is zero filled. With DataSize 10, capacity 6 and the text "abc", size
    // is 6 and the buffer gets three characters and three zeros. A text that fills size has no
    // terminator.
    std::memset(out, 0, size);
    const std::string text = value.IsEmptyOrNull() ? std::string() : value.ToString();
    std::memcpy(out, text.data(), std::min(size, text.size()));
  } else if (type == qftWideString) {
    std::memset(out, 0, size);
    const std::u16string text = value.IsEmptyOrNull() ? std::u16string() : value.ToWideString();
    // Copies whole 16-bit units only: a size of 5 takes two units, and the fifth byte keeps its
    // zero.
    for (std::size_t i = 0; i < text.size() && (i + 1) * 2 <= size; ++i) PutLE16(out + 2 * i, text[i]);
  }
  return DataSize;
}

// The returned size does not depend on capacity, so a caller can compare the two. With DataSize 8
// and capacity 12 the value is written, the record number is left out because it needs 16, and 16
// is returned.
std::size_t TQXLookupField::GetData(void* buffer, std::size_t capacity) {
  const std::size_t size = GetValueData(buffer, capacity);
  if (capacity >= size + 8) PutLE64(static_cast<std::uint8_t*>(buffer) + size, static_cast<std::uint64_t>(RecordNo));
  return size + 8;
}

// Both branches go through the writers, so the cell's content lands in the source field as a key.
// A cell filled by AssignToCell holds the shown result instead.
void TQXLookupField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsVariant(cell.GetAsVariant());
}

void TQXLookupField::AssignToCell(TQXMemoryCell& cell) {
  // With no current record IsEmpty is false, so the cell is not cleared here; a text field then
  // yields a cell of length 0.
  if (IsEmpty()) {
    cell.Clear();
    return;
  }
  const auto cellType = static_cast<TQXMemoryCellType>(FieldTypeToCellType(FieldType));
  if (FieldType == qftLongString) {
    const std::string text = GetAsString();
    const std::size_t n = std::min<std::size_t>(DataSize, text.size());
    cell.SetValueType(cellType, static_cast<std::int64_t>(n));
    if (n) std::memcpy(cell.Data, text.data(), n);
  } else if (FieldType == qftWideString) {
    const std::u16string text = GetAsWideString();
    // The length is in bytes. Three units with a DataSize of 4 give n = 4, and the loop writes the
    // first two.
    const std::size_t n = std::min<std::size_t>(DataSize, text.size() * 2);
    cell.SetValueType(cellType, static_cast<std::int64_t>(n));
    auto* p = static_cast<std::uint8_t*>(cell.Data);
    for (std::size_t i = 0; 2 * i + 2 <= n; ++i) PutLE16(p + 2 * i, text[i]);
  } else {
    cell.SetValueType(cellType, DataSize);
    if (DataSize) GetValueData(cell.Data, DataSize);
  }
}

}  // namespace qx
