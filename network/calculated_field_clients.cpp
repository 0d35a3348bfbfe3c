// The calculated and lookup field clients (calculated_field_clients.h).
#include "network/calculated_field_clients.h"

#include <algorithm>

#include "foundation/byte_order.h"
#include "foundation/value_conversions.h"
#include "network/method_codes.h"
#include "network/table_client.h"
#include "platform/codepage.h"
#include "tables/datasets/messages.h"
#include "tables/storage/field_types.h"

namespace qx {

namespace {

// Null for a slot shorter than n bytes, which the decoders below take as nothing to read: they
// keep the Value they had. A longer slot passes, and only its first n bytes are used.
const std::uint8_t* SlotBytes(const TQXNWViewValue& value, std::size_t n) {
  return value.Slot.size() >= n ? value.Slot.data() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Calculated clients

TQXCalculatedFieldClient::TQXCalculatedFieldClient(TQXFieldType type) {
  FieldKind = qfkCalculated;
  SetFieldType(type);
}

std::string TQXCalculatedFieldClient::GetAgentClass() const { return AgentClassOfName(); }

// A field without a table client counts as locally calculated, so it neither sends its values nor
// decodes the record view.
bool TQXCalculatedFieldClient::ServerCalculates() const {
  return TableClient != nullptr && TableClient->GetAutoCalcFieldsType() == qstRemote;
}

// LocalOnly holds back the sending alone. ReadFromBuffer asks ServerCalculates instead, so a
// LocalOnly field still takes its value from the view.
bool TQXCalculatedFieldClient::SendsValues() const { return !LocalOnly && ServerCalculates(); }

void TQXCalculatedFieldClient::EmptyValue() {
  // If the agent has to be told and the message does not go out, the cached value stays as it was.
  // When values are not sent, the first test fails and the Null is stored at once.
  if (SendsValues() && !SendMethod("EmptyValue", qfmEmptyValue)) return;
  StoreValue(TVariant::Null());
}

void TQXCalculatedFieldClient::SetAsString(const std::string& value) {
  static constexpr const char* M = "SetAsString";
  // When the checks return false the write ends here, with no message and nothing stored. The
  // other SetAs methods below start the same way.
  if (!WriteChecks()) return;
  // SendValue gets the value in two forms: a variant, and a writer that puts it into the message
  // as the method code expects. The writer captures by reference, so it has to run before this
  // method returns.
  SendValue(M, qfmSetAsString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}

void TQXCalculatedFieldClient::SetAsVariant(const TVariant& value) {
  static constexpr const char* M = "SetAsVariant";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsVariant, value, [&](TQXMessageAnalyser& a) { a.WriteVariant(value); });
}

void TQXCalculatedFieldClient::AssignToCell(TQXMemoryCell& cell) {
  // The flag decides, not Value: the cache can still hold a value while the field counts as empty,
  // and the cell must then be cleared.
  if (EmptyFlag) {
    cell.Clear();
    return;
  }
  TQXFieldClient::AssignToCell(cell);
}

void TQXCalculatedFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  if (!ServerCalculates()) return;
  switch (FieldType) {
    case qftInt64:
      // The slot is little-endian: the bytes 2A 00 00 00 00 00 00 00 give 42. A slot of 4 bytes is
      // too short and leaves the previous value.
      if (auto* p = SlotBytes(value, 8)) Value = TVariant::Int64(GetLEI64(p));
      break;
    case qftDateTime:
      // A date has the same 8-byte floating-point layout as a double; only the kind of variant
      // made from it differs.
      if (auto* p = SlotBytes(value, 8)) Value = TVariant::Date(GetLEDouble(p));
      break;
    case qftDouble:
      if (auto* p = SlotBytes(value, 8)) Value = TVariant::Double(GetLEDouble(p));
      break;
    case qftCurrency:
      // Currency is read as a 64-bit integer, with no floating-point step that could round it.
      if (auto* p = SlotBytes(value, 8)) Value = TVariant::Currency(GetLEI64(p));
      break;
    case qftBoolean:
      if (auto* p = SlotBytes(value, 1)) Value = TVariant::Boolean(p[0] != 0);
      break;
    case qftLongString:
      // Texts have no minimum size to check, so the whole slot is handed over.
      Value = TVariant(SlotText(value.Slot));
      break;
    case qftWideString:
      // The server writes a wide calculated text as UTF-16.
      Value = TVariant(SlotWideText(value.Slot));
      break;
    default:
      break;
  }
}

void TQXTypedCalculatedFieldClient::StoreValue(const TVariant& value) {
  // For an integer client the text "42" is stored as the integer 42 and an empty text as Null, so
  // Parse never gets an empty text. A text of blanks is not empty and does reach Parse.
  if (value.IsEmptyOrNull()) {
    Value = TVariant::Null();
  } else if (value.IsText()) {
    const std::string text = value.ToString();
    Value = text.empty() ? TVariant::Null() : Parse(text);
  } else {
    // Other kinds are not converted to the field's type: an integer client given a Double keeps
    // the Double.
    Value = value;
  }
}

void TQXTypedCalculatedFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  // An empty cell goes through Empty rather than a Null variant. A filled one goes through
  // SetAsVariant, so it meets the same checks and the same message as a direct write.
  if (cell.IsEmpty())
    Empty();
  else
    SetAsVariant(cell.GetAsVariant());
}

TQXIntegerCalculatedFieldClient::TQXIntegerCalculatedFieldClient() : TQXNumericCalculatedFieldClient(qftInt64) {
  // Called here and not in the shared base constructor, so that the object is already of its final
  // class when the virtual Update runs. The field type has been set by then.
  Update(false);
}
TVariant TQXIntegerCalculatedFieldClient::Parse(const std::string& text) const {
  return TVariant::Int64(ParseInt64(text));
}
void TQXIntegerCalculatedFieldClient::SetAsInteger(std::int64_t value) {
  static constexpr const char* M = "SetAsInteger";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsInteger, TVariant::Int64(value), [&](TQXMessageAnalyser& a) { a.WriteInt64(value); });
}

TQXFloatCalculatedFieldClient::TQXFloatCalculatedFieldClient() : TQXNumericCalculatedFieldClient(qftDouble) {
  Update(false);
}
TVariant TQXFloatCalculatedFieldClient::Parse(const std::string& text) const {
  // The cache holds a double, so any extra precision of the parsed number is rounded away here.
  return TVariant::Double(static_cast<double>(ParseFloat(text)));
}
void TQXFloatCalculatedFieldClient::SetAsFloat(TExtended value) {
  static constexpr const char* M = "SetAsFloat";
  if (!WriteChecks()) return;
  // Narrowed once, so that the variant and the message carry exactly the same double.
  const double v = static_cast<double>(value);
  SendValue(M, qfmSetAsFloat, TVariant::Double(v), [&](TQXMessageAnalyser& a) { a.WriteDouble(v); });
}

TQXCurrencyCalculatedFieldClient::TQXCurrencyCalculatedFieldClient() : TQXNumericCalculatedFieldClient(qftCurrency) {
  Update(false);
}
TVariant TQXCurrencyCalculatedFieldClient::Parse(const std::string& text) const {
  return TVariant::Currency(ParseCurrency(text));
}
void TQXCurrencyCalculatedFieldClient::SetDecimals(std::int8_t value) { SendDecimals(value, Decimals); }
void TQXCurrencyCalculatedFieldClient::SetAsCurrency(TCurrencyValue value) {
  static constexpr const char* M = "SetAsCurrency";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsCurrency, TVariant::Currency(value), [&](TQXMessageAnalyser& a) { a.WriteCurrency(value); });
}

TQXBooleanCalculatedFieldClient::TQXBooleanCalculatedFieldClient() : TQXTypedCalculatedFieldClient(qftBoolean) {
  Update(false);
}
TVariant TQXBooleanCalculatedFieldClient::Parse(const std::string& text) const {
  return TVariant::Boolean(ParseBoolean(text));
}
void TQXBooleanCalculatedFieldClient::SetAsBoolean(bool value) {
  static constexpr const char* M = "SetAsBoolean";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsBoolean, TVariant::Boolean(value), [&](TQXMessageAnalyser& a) { a.WriteBoolean(value); });
}

TQXDateTimeCalculatedFieldClient::TQXDateTimeCalculatedFieldClient() : TQXTypedCalculatedFieldClient(qftDateTime) {
  Update(false);
}
TVariant TQXDateTimeCalculatedFieldClient::Parse(const std::string& text) const {
  return TVariant::Date(ParseDateTime(text));
}
void TQXDateTimeCalculatedFieldClient::SetAsDateTime(TDateTime value) {
  static constexpr const char* M = "SetAsDateTime";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsDateTime, TVariant::Date(value), [&](TQXMessageAnalyser& a) { a.WriteDateTime(value); });
}

TQXStringCalculatedFieldClient::TQXStringCalculatedFieldClient() : TQXCalculatedFieldClient(qftLongString) {
  InvertValidChars = true;
  Update(false);
}

// A length of 0 leaves the field undefined even when the base class finds nothing missing.
bool TQXStringCalculatedFieldClient::IsDefined() const { return TQXFieldClient::IsDefined() && MaxLength != 0; }

void TQXStringCalculatedFieldClient::SetLength(std::uint16_t length) {
  static constexpr const char* M = "SetLength";
  // Stored before the checks, so the new length holds locally even when the return below skips the
  // message and the Update.
  MaxLength = length;
  if (!LocalOnly) {
    if (!TQXFieldClient::FieldCheck(false) || !BeginMethod(M, qfmSetLength)) return;
    Analyser().WriteWord(length);
    Transact(M);
  }
  Update(false);
}

std::string TQXStringCalculatedFieldClient::Cut(const std::string& value) const {
  // Counts bytes of the 8-bit text: with Sizing and a MaxLength of 5, "calculated" becomes
  // "calcu", while "calc" stays whole. Without Sizing the length limits nothing here.
  return Sizing && value.size() > MaxLength ? value.substr(0, MaxLength) : value;
}

void TQXStringCalculatedFieldClient::SetAsString(const std::string& value) {
  static constexpr const char* M = "SetAsString";
  if (!WriteChecks()) return;
  // Cut before the variant and the writer are made, because both must hold the same text.
  const std::string text = Cut(value);
  SendValue(M, qfmSetAsString, TVariant(text), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(text); });
}

void TQXStringCalculatedFieldClient::SetAsLongString(const std::string& value) {
  static constexpr const char* M = "SetAsLongString";
  if (!WriteChecks()) return;
  const std::string text = Cut(value);
  SendValue(M, qfmSetAsLongString, TVariant(text), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(text); });
}

std::string TQXStringCalculatedFieldClient::GetAsLongString() { return GetAsString(); }

std::u16string TQXStringCalculatedFieldClient::GetAsWideString() { return TQXFieldClient::GetAsWideString(); }

void TQXStringCalculatedFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  // Uses SetAsString and not SetAsVariant, because only the text setters of this class pass
  // through Cut.
  if (cell.IsEmpty())
    Empty();
  else
    SetAsString(cell.GetAnsiData());
}

void TQXStringCalculatedFieldClient::AssignToCell(TQXMemoryCell& cell) {
  if (EmptyFlag) {
    cell.Clear();
  } else if (FieldType == qftWideString) {
    std::u16string text = Value.ToWideString();
    // DataSize is in bytes and a UTF-16 unit takes two, so a DataSize of 10 or 11 allows 5 units.
    // Taking the smaller size matters: resizing to the limit alone would pad a short text with
    // null characters.
    text.resize(std::min<std::size_t>(text.size(), DataSize / 2));
    cell.SetAsWideString(text);
  } else {
    std::string text = Value.ToString();
    text.resize(std::min<std::size_t>(text.size(), DataSize));
    cell.SetAsAnsiString(text);
  }
}

// ---------------------------------------------------------------------------
// Lookup client

TQXLookupFieldClient::TQXLookupFieldClient() { FieldKind = qfkLookup; }

bool TQXLookupFieldClient::IsDefined() const {
  // The null tests must stay ahead of the calls, since either field may still be unassigned.
  return TQXFieldClient::IsDefined() && SourceField && ResultField && SourceField->IsDefined() &&
         ResultField->IsDefined();
}

void TQXLookupFieldClient::Update(bool reset) {
  // Without a source field nothing is refreshed. With a source but no result, only the source is
  // updated and the lookup keeps the type and template it had.
  if (!SourceField) return;
  SourceField->Update(reset);
  if (!ResultField) return;
  // The result field is updated before anything is copied from it, so the copies below are
  // current.
  ResultField->Update(reset);
  // The base update has to precede the copies; run after them, it could replace what was taken
  // from the result field.
  TQXFieldClient::Update(reset);
  SetFieldType(ResultField->FieldType);
  StdType = ResultField->StdType;
  MaxLength = ResultField->MaxLength;
  ValidChars = ResultField->ValidChars;
  Mask = ResultField->Mask;
  Alignment = ResultField->Alignment;
  InvertValidChars = ResultField->InvertValidChars;
  ReadOnly = StoredReadOnly;
  // Computed last, because it depends on the FieldType and MaxLength just copied. AssignToCell
  // cuts texts to this size.
  DataSize = static_cast<std::uint16_t>(FieldTypeDataSize(FieldType, MaxLength));
}

bool TQXLookupFieldClient::FieldCheck(bool /*requireActive*/) {
  static constexpr const char* M = "FieldCheck";
  // The caller's argument is ignored: the base check and both fields' checks are always asked with
  // true.
  if (!TQXFieldClient::FieldCheck(true)) return false;
  if (!SourceField) RaiseError(M, dsmsg::kSourceUnknown);
  if (!ResultField) RaiseError(M, dsmsg::kResultUnknown);
  // Both pointers are used here without a test, which relies on RaiseError not returning. If the
  // source's check fails, the result's is not run.
  return SourceField->FieldCheck(true) && ResultField->FieldCheck(true);
}

void TQXLookupFieldClient::SetSourceField(TQXFieldClient* field) {
  static constexpr const char* M = "SetSourceField";
  if (field == SourceField) return;
  // The pointer is kept without ownership, so the field must stay alive for as long as it is
  // assigned here. It is stored before the message: if BeginMethod declines, the new field remains
  // set but Update is not run.
  SourceField = field;
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetSourceField)) return;
    // The agent knows fields by handle, and -1 tells it that the source was removed.
    Analyser().WriteInteger(field ? field->Handle : -1);
    Transact(M);
  }
  // After the source is cleared this returns at once, leaving the type and template of the last
  // result in place.
  Update(false);
}

void TQXLookupFieldClient::SetResultField(TQXFieldClient* field) {
  static constexpr const char* M = "SetResultField";
  if (field == ResultField) return;
  ResultField = field;
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetResultField)) return;
    Analyser().WriteInteger(field ? field->Handle : -1);
    Transact(M);
  }
  Update(false);
  // Read after Update, which has refreshed the result field. A currency result with 2 decimals
  // sets 2 here; a later result of another type leaves that 2 alone. Update does not copy
  // Decimals, so a change made on the result field afterwards is not followed.
  if (field && field->FieldType == qftCurrency) Decimals = static_cast<std::int8_t>(field->DisplayDecimals());
}

void TQXLookupFieldClient::RequireType(const char* operation, bool fits) const {
  if (!fits) IncompatibleTypes(operation);
}

void TQXLookupFieldClient::Empty() {
  if (!WriteChecks()) return;
  // The source field is emptied first, through its own Empty. It is used without a null test, so
  // WriteChecks must already have turned away a lookup that has none.
  SourceField->Empty();
  // If this message is not sent, the source has been emptied but the lookup keeps its cached value
  // and reports no change.
  if (!LocalOnly && !SendMethod("Empty", qfmEmpty)) return;
  StoreValue(TVariant::Null());
  Changed();
}

std::int64_t TQXLookupFieldClient::GetAsInteger() {
  // Reading is judged by the lookup's own type, which Update took from the result field.
  RequireType("GetAsInteger", IsIntegerOrGUIDFieldType(FieldType));
  return TQXFieldClient::GetAsInteger();
}
TExtended TQXLookupFieldClient::GetAsFloat() {
  RequireType("GetAsFloat", IsFloatFieldType(FieldType));
  return TQXFieldClient::GetAsFloat();
}
TDateTime TQXLookupFieldClient::GetAsDateTime() {
  RequireType("GetAsDateTime", IsDateTimeFieldType(FieldType));
  return TQXFieldClient::GetAsDateTime();
}
bool TQXLookupFieldClient::GetAsBoolean() {
  RequireType("GetAsBoolean", FieldType == qftBoolean);
  return TQXFieldClient::GetAsBoolean();
}
TCurrencyValue TQXLookupFieldClient::GetAsCurrency() {
  RequireType("GetAsCurrency", FieldType == qftCurrency);
  return TQXFieldClient::GetAsCurrency();
}

void TQXLookupFieldClient::SetAsInteger(std::int64_t value) {
  static constexpr const char* M = "SetAsInteger";
  if (!WriteChecks()) return;
  // Writing is judged by the source field's type, since the value goes there. With an integer
  // source and a text result, SetAsInteger(7) passes while GetAsInteger is refused.
  RequireType(M, IsIntegerOrGUIDFieldType(SourceField->FieldType));
  SendValue(M, qfmSetAsInteger, TVariant::Int64(value), [&](TQXMessageAnalyser& a) { a.WriteInt64(value); });
}
void TQXLookupFieldClient::SetAsFloat(TExtended value) {
  static constexpr const char* M = "SetAsFloat";
  if (!WriteChecks()) return;
  RequireType(M, IsFloatFieldType(SourceField->FieldType));
  const double v = static_cast<double>(value);
  SendValue(M, qfmSetAsFloat, TVariant::Double(v), [&](TQXMessageAnalyser& a) { a.WriteDouble(v); });
}
void TQXLookupFieldClient::SetAsDateTime(TDateTime value) {
  static constexpr const char* M = "SetAsDateTime";
  if (!WriteChecks()) return;
  RequireType(M, IsDateTimeFieldType(SourceField->FieldType));
  SendValue(M, qfmSetAsDateTime, TVariant::Date(value), [&](TQXMessageAnalyser& a) { a.WriteDateTime(value); });
}
void TQXLookupFieldClient::SetAsBoolean(bool value) {
  static constexpr const char* M = "SetAsBoolean";
  if (!WriteChecks()) return;
  RequireType(M, FieldType == qftBoolean);
  SendValue(M, qfmSetAsBoolean, TVariant::Boolean(value), [&](TQXMessageAnalyser& a) { a.WriteBoolean(value); });
}
void TQXLookupFieldClient::SetAsCurrency(TCurrencyValue value) {
  static constexpr const char* M = "SetAsCurrency";
  if (!WriteChecks()) return;
  RequireType(M, FieldType == qftCurrency);
  SendValue(M, qfmSetAsCurrency, TVariant::Currency(value), [&](TQXMessageAnalyser& a) { a.WriteCurrency(value); });
}
void TQXLookupFieldClient::SetAsString(const std::string& value) {
  static constexpr const char* M = "SetAsString";
  if (!WriteChecks()) return;
  // Text and variant writes have no type test here, so a text can be given whatever type the
  // source field has.
  SendValue(M, qfmSetAsString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}
void TQXLookupFieldClient::SetAsLongString(const std::string& value) {
  static constexpr const char* M = "SetAsLongString";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsLongString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}
void TQXLookupFieldClient::SetAsVariant(const TVariant& value) {
  static constexpr const char* M = "SetAsVariant";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsVariant, value, [&](TQXMessageAnalyser& a) { a.WriteVariant(value); });
}

void TQXLookupFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  // Through Empty, an empty cell also empties the source field, not just the cached lookup value.
  if (cell.IsEmpty())
    Empty();
  else
    SetAsVariant(cell.GetAsVariant());
}

void TQXLookupFieldClient::AssignToCell(TQXMemoryCell& cell) {
  // Only the two text types need cutting to DataSize; the other types are left to the base class.
  if (EmptyFlag) {
    cell.Clear();
  } else if (FieldType == qftWideString) {
    std::u16string text = Value.ToWideString();
    text.resize(std::min<std::size_t>(text.size(), DataSize / 2));
    cell.SetAsWideString(text);
  } else if (FieldType == qftLongString) {
    std::string text = Value.ToString();
    text.resize(std::min<std::size_t>(text.size(), DataSize));
    cell.SetAsAnsiString(text);
  } else {
    TQXFieldClient::AssignToCell(cell);
  }
}

void TQXLookupFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  // Taken before the value is decoded, so the record number follows the view even if the slot is
  // too short or the type unknown.
  LookupRecordNo = value.LookupRecordNo;
  // All integer types share one 8-byte slot form, whatever their own size. The qftUnknown tests
  // keep a field without a type out of the three range tests; it then matches no branch and its
  // Value stays.
  if (IsIntegerFieldType(FieldType) && FieldType != qftUnknown) {
    if (auto* p = SlotBytes(value, 8)) Value = TVariant::Int64(GetLEI64(p));
  } else if (IsDateTimeFieldType(FieldType) && FieldType != qftUnknown) {
    if (auto* p = SlotBytes(value, 8)) Value = TVariant::Date(GetLEDouble(p));
  } else if (IsFloatFieldType(FieldType) && FieldType != qftUnknown) {
    if (auto* p = SlotBytes(value, 8)) Value = TVariant::Double(GetLEDouble(p));
  } else if (FieldType == qftCurrency) {
    if (auto* p = SlotBytes(value, 8)) Value = TVariant::Currency(GetLEI64(p));
  } else if (FieldType == qftBoolean) {
    if (auto* p = SlotBytes(value, 1)) Value = TVariant::Boolean(p[0] != 0);
  } else if (FieldType == qftLongString) {
    Value = TVariant(SlotText(value.Slot));
  } else if (FieldType == qftWideString) {
    Value = TVariant(SlotWideText(value.Slot));
  }
}

}  // namespace qx
