// The stored-field clients (data_field_clients.h).
#include "network/data_field_clients.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/value_conversions.h"
#include "network/method_codes.h"
#include "network/table_client.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/field_types.h"

namespace qx {

namespace {

// The slot's bytes when it holds at least n of them; nullptr otherwise (a
// short slot leaves the cache as it was).
const std::uint8_t* Bytes(const TQXNWViewValue& value, std::size_t n) {
  // A longer slot passes too; the callers then decode only its first n bytes.
  return value.Slot.size() >= n ? value.Slot.data() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cardinal family

TQXCardinalDataFieldClient::TQXCardinalDataFieldClient(TQXFieldType type) : TQXNumericDataFieldClient(type) {
  // The bounds come from the constructor's type argument. CheckRange later tests the two members,
  // not the type, and both ends count as inside.
  const TQXCardinalBounds bounds = CardinalBounds(type);
  MinValue = bounds.Min;
  MaxValue = bounds.Max;
}

void TQXCardinalDataFieldClient::CheckRange(const char* operation, std::uint64_t value) const {
  if (value < MinValue || value > MaxValue)
    RangeError(operation, UInt64ToText(value), UInt64ToText(MinValue), UInt64ToText(MaxValue));
}

std::uint64_t TQXCardinalDataFieldClient::GetAsCardinal() {
  const std::uint64_t value = TQXDataFieldClient::GetAsCardinal();
  // An empty or null value holds no number to test, so it skips the range check. The check on
  // reading catches a cached number that lies outside the present MinValue and MaxValue.
  if (ValueCheck() && !Value.IsEmptyOrNull()) CheckRange("GetAsCardinal", value);
  return value;
}

void TQXCardinalDataFieldClient::SetAsCardinal(std::uint64_t value) {
  static constexpr const char* M = "SetAsCardinal";
  if (!ValueCheck()) return;
  // The range is tested before CanModify and before anything is sent, so an out-of-range value is
  // reported even when the field could not be modified.
  CheckRange(M, value);
  if (!CanModify()) return;
  // The variant carries the 64 bits as a signed number, so 18446744073709551615 is handed over as
  // -1, while the lambda writes the unsigned value into the request.
  SendValue(M, qfmSetAsCardinal, TVariant::Int64(static_cast<std::int64_t>(value)),
            [&](TQXMessageAnalyser& a) { a.WriteUInt64(value); });
}

// An empty cell empties the field instead of storing 0. Any other cell goes through SetAsCardinal,
// so the range check and the request apply to it as to a direct assignment.
void TQXCardinalDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsCardinal(cell.GetAsUInt64());
}

// Decodes a view slot straight into the cached Value: nothing is sent and no range is checked
// here, which is left to GetAsCardinal. The slot is little-endian, so a qftWord slot with the
// bytes 34 12 (hex) gives 4660. A type outside the four cases leaves Value alone.
void TQXCardinalDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  switch (FieldType) {
    case qftByte:
      if (auto* p = Bytes(value, 1)) Value = TVariant::Byte(p[0]);
      break;
    case qftWord:
      if (auto* p = Bytes(value, 2)) Value = TVariant::Word(GetLE16(p));
      break;
    case qftLongWord:
      if (auto* p = Bytes(value, 4)) Value = TVariant::LongWord(GetLE32(p));
      break;
    case qftUInt64:
      // This is the same signed form that SetAsCardinal hands to SendValue: eight FF bytes are
      // kept as -1.
      if (auto* p = Bytes(value, 8)) Value = TVariant::Int64(GetLEI64(p));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Integer family

TQXIntegerDataFieldClient::TQXIntegerDataFieldClient(TQXFieldType type) : TQXNumericDataFieldClient(type) {
  const TQXIntegerBounds bounds = IntegerBounds(type);
  MinValue = bounds.Min;
  MaxValue = bounds.Max;
}

// Both ends are allowed: with limits -128 and 127, the values -128 and 127 pass and 128 goes to
// RangeError.
void TQXIntegerDataFieldClient::CheckRange(const char* operation, std::int64_t value) const {
  if (value < MinValue || value > MaxValue)
    RangeError(operation, Int64ToText(value), Int64ToText(MinValue), Int64ToText(MaxValue));
}

std::int64_t TQXIntegerDataFieldClient::GetAsInteger() {
  const std::int64_t value = TQXDataFieldClient::GetAsInteger();
  if (ValueCheck() && !Value.IsEmptyOrNull()) CheckRange("GetAsInteger", value);
  return value;
}

void TQXIntegerDataFieldClient::SetAsInteger(std::int64_t value) {
  static constexpr const char* M = "SetAsInteger";
  if (!ValueCheck()) return;
  // As in the cardinal setter, the range test comes before CanModify, and a value that fails it
  // never reaches the request.
  CheckRange(M, value);
  if (!CanModify()) return;
  SendValue(M, qfmSetAsInteger, TVariant::Int64(value), [&](TQXMessageAnalyser& a) { a.WriteInt64(value); });
}

void TQXIntegerDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsInteger(cell.GetAsInt64());
}

// The auto-increment types share the slot layout of the plain signed type of the same width, so
// each pair has one case. A new integer type needs a case here, or its slots would be skipped and
// Value would stay stale.
void TQXIntegerDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  switch (FieldType) {
    case qftShortInt:
    case qftAutoInc8:
      // The cast to a signed byte is what restores the sign: the byte FF becomes -1, where the
      // unsigned byte would give 255.
      if (auto* p = Bytes(value, 1)) Value = TVariant::ShortInt(static_cast<std::int8_t>(p[0]));
      break;
    case qftSmallInt:
    case qftAutoInc16:
      if (auto* p = Bytes(value, 2)) Value = TVariant::SmallInt(GetLEI16(p));
      break;
    case qftLongInt:
    case qftAutoInc32:
      if (auto* p = Bytes(value, 4)) Value = TVariant::Integer(GetLEI32(p));
      break;
    case qftInt64:
    case qftAutoInc64:
      if (auto* p = Bytes(value, 8)) Value = TVariant::Int64(GetLEI64(p));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Float family

TQXFloatDataFieldClient::TQXFloatDataFieldClient(TQXFieldType type) : TQXNumericDataFieldClient(type) {
  const TQXFloatBounds bounds = FloatBounds(type);
  MinValue = bounds.Min;
  MaxValue = bounds.Max;
}

void TQXFloatDataFieldClient::CheckRange(const char* operation, TExtended value) const {
  // MinValue is the smallest magnitude the type can hold, not its lowest number, so zero lies
  // below it and has to be let through first.
  if (value == 0) return;
  // The sign is dropped so that one pair of limits serves both directions: -5 is tested as 5.
  // Comparing the signed value with MinValue would reject every negative number.
  const TExtended magnitude = std::fabs(value);
  if (magnitude < MinValue || magnitude > MaxValue)
    RangeError(operation, ExtendedToText(value), ExtendedToText(MinValue), ExtendedToText(MaxValue));
}

TExtended TQXFloatDataFieldClient::GetAsFloat() {
  const TExtended value = TQXDataFieldClient::GetAsFloat();
  if (ValueCheck() && !Value.IsEmptyOrNull()) CheckRange("GetAsFloat", value);
  return value;
}

void TQXFloatDataFieldClient::SetAsFloat(TExtended value) {
  static constexpr const char* M = "SetAsFloat";
  if (!ValueCheck()) return;
  CheckRange(M, value);
  if (!CanModify()) return;
  // The variant is narrowed to double, while the request is written from the TExtended value as it
  // was passed, so the server may receive more digits than the variant holds.
  SendValue(M, qfmSetAsFloat, TVariant::Double(static_cast<double>(value)),
            [&](TQXMessageAnalyser& a) { a.WriteExtended(value); });
}

void TQXFloatDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsFloat(cell.ConvertToExtended());
}

void TQXFloatDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  switch (FieldType) {
    case qftSingle:
      if (auto* p = Bytes(value, 4)) Value = TVariant::Single(GetLEFloat(p));
      break;
    case qftReal48:
      // Six-byte reals have no C++ type of their own, so the bytes are converted to a double
      // rather than copied.
      if (auto* p = Bytes(value, 6)) Value = TVariant::Double(Real48ToDouble(p));
      break;
    case qftDouble:
      if (auto* p = Bytes(value, 8)) Value = TVariant::Double(GetLEDouble(p));
      break;
    case qftExtended:
      // The ten-byte form has a longer mantissa than a double, so low digits can be lost in the
      // cached value.
      if (auto* p = Bytes(value, 10)) Value = TVariant::Double(ExtendedToDouble(p));
      break;
    case qftComp:
      // The slot holds a 64-bit integer, not a floating-point pattern. Above 2^53 the conversion
      // rounds: 9007199254740993 is cached as 9007199254740992.
      if (auto* p = Bytes(value, 8)) Value = TVariant::Double(static_cast<double>(GetLEI64(p)));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Date and time, Boolean, currency

void TQXTimeStampDataFieldClient::SetAsDateTime(TDateTime value) {
  static constexpr const char* M = "SetAsDateTime";
  // There is no range to test between the checks, so a single WriteChecks call stands where the
  // numeric setters make separate calls.
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsDateTime, TVariant::Date(value), [&](TQXMessageAnalyser& a) { a.WriteDateTime(value); });
}

void TQXTimeStampDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsDateTime(cell.ConvertToDateTime());
}

void TQXTimeStampDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  // There is no switch on FieldType: all the date and time types built on this class are read as
  // an eight-byte double, and a shorter slot leaves Value as it was.
  if (auto* p = Bytes(value, 8)) Value = TVariant::Date(GetLEDouble(p));
}

void TQXBooleanDataFieldClientBase::SetAsBoolean(bool value) {
  static constexpr const char* M = "SetAsBoolean";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsBoolean, TVariant::Boolean(value), [&](TQXMessageAnalyser& a) { a.WriteBoolean(value); });
}

void TQXBooleanDataFieldClientBase::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsBoolean(cell.ConvertToBoolean());
}

void TQXBooleanDataFieldClientBase::ReadFromBuffer(const TQXNWViewValue& value) {
  // Any non-zero byte counts as true, so 1 and 255 read alike.
  if (auto* p = Bytes(value, 1)) Value = TVariant::Boolean(p[0] != 0);
}

void TQXCurrencyDataFieldClientBase::SetDecimals(std::int8_t value) { SendDecimals(value, Decimals); }

void TQXCurrencyDataFieldClientBase::SetAsCurrency(TCurrencyValue value) {
  static constexpr const char* M = "SetAsCurrency";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsCurrency, TVariant::Currency(value), [&](TQXMessageAnalyser& a) { a.WriteCurrency(value); });
}

void TQXCurrencyDataFieldClientBase::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsCurrency(cell.ConvertToCurrency());
}

void TQXCurrencyDataFieldClientBase::ReadFromBuffer(const TQXNWViewValue& value) {
  // The 64-bit integer goes to the variant unscaled, and Decimals plays no part in the decoding.
  if (auto* p = Bytes(value, 8)) Value = TVariant::Currency(GetLEI64(p));
}

// ---------------------------------------------------------------------------
// Text

TQXCharacterDataFieldClient::TQXCharacterDataFieldClient(TQXFieldType type) : TQXDataFieldClient(type) {
  InvertValidChars = true;
}

// A string field without a length counts as undefined, even when the base class is satisfied.
bool TQXGenericStringDataFieldClient::IsDefined() const { return TQXDataFieldClient::IsDefined() && MaxLength != 0; }

void TQXGenericStringDataFieldClient::SetSizing(bool value) { SendSizing(value, Sizing); }

// The limit applies only while Sizing is on; otherwise the value passes here at any length. With
// MaxLength 10, a length of 10 passes and 11 raises the error, which names the range 0 to 10. The
// length is in units of the caller's string: bytes for narrow text, UTF-16 units for wide text.
void TQXGenericStringDataFieldClient::CheckSize(const char* operation, std::size_t length) const {
  if (Sizing && length > MaxLength)
    RaiseErrorFmt(operation, dsmsg::kValueSizeRange,
                  {Name(), Int64ToText(static_cast<std::int64_t>(length)), "0", Int64ToText(MaxLength)});
}

void TQXGenericStringDataFieldClient::SetAsString(const std::string& value) {
  static constexpr const char* M = "SetAsString";
  if (!WriteChecks()) return;
  CheckSize(M, value.size());
  SendValue(M, qfmSetAsString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}

void TQXGenericStringDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsString(cell.GetAnsiData());
}

// Works from the cached Value without a request. EmptyFlag is looked at first, so that an empty
// field clears the cell instead of storing a text of length zero in it.
void TQXGenericStringDataFieldClient::AssignToCell(TQXMemoryCell& cell) {
  if (EmptyFlag) {
    cell.Clear();
  } else if (FieldType == qftWideString) {
    cell.SetAsWideString(Value.ToWideString());
  } else {
    cell.SetAsAnsiString(Value.ToString());
  }
}

// Unlike the numeric readers this asks for no minimum length: the whole slot goes to the text
// helper, so Value is replaced each time. FieldType picks the helper, because the same bytes mean
// different text in narrow and wide fields.
void TQXGenericStringDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  if (FieldType == qftWideString)
    Value = TVariant(SlotWideText(value.Slot));
  else
    Value = TVariant(SlotText(value.Slot));
}

void TQXLongStringDataFieldClient::SetAsLongString(const std::string& value) {
  static constexpr const char* M = "SetAsLongString";
  if (!WriteChecks()) return;
  CheckSize(M, value.size());
  // The item is written just as in SetAsString; only the method code tells the server which setter
  // is meant.
  SendValue(M, qfmSetAsLongString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}

void TQXWideStringDataFieldClient::SetAsWideString(const std::u16string& value) {
  static constexpr const char* M = "SetAsWideString";
  if (!WriteChecks()) return;
  // The size counts UTF-16 units, not bytes or characters: a character outside the basic plane
  // uses two units of MaxLength.
  CheckSize(M, value.size());
  SendValue(M, qfmSetAsWideString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteWideString(value); });
}

// ---------------------------------------------------------------------------
// Memos: fetched, never cached

std::string TQXGenericMemoDataFieldClient::GetAsString() {
  static constexpr const char* M = "GetAsString";
  // The order of the tests matters: SendMethod comes last, so a request goes out only when the
  // value may be read and the field is not local-only. The reply then stands in the client's one
  // message buffer and must be read before another request overwrites it. The empty text returned
  // on refusal looks the same as an empty memo.
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetAsString)) return {};
  return Analyser().ReadString();
}

std::int64_t TQXGenericMemoDataFieldClient::GetDataSize() {
  static constexpr const char* M = "GetDataSize";
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetDataSize)) return 0;
  return Analyser().ReadInt64();
}

void TQXGenericMemoDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsString(cell.GetAnsiData());
}

void TQXGenericMemoDataFieldClient::AssignToCell(TQXMemoryCell& cell) {
  // The size and the text are two separate requests. The size is in bytes, and the text is cut to
  // it, never lengthened.
  const std::int64_t size = GetDataSize();
  if (FieldType == qftWideMemo) {
    std::u16string text = GetAsWideString();
    // Two bytes make one UTF-16 unit, so a size of 7 keeps 3 units. The inner maximum turns a
    // negative size into 0 before the cast, which would otherwise make it huge; the outer minimum
    // stops resize from padding the text with zero characters.
    text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max<std::int64_t>(size, 0) / 2)));
    cell.SetAsWideString(text);
  } else {
    std::string text = GetAsLongString();
    text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max<std::int64_t>(size, 0))));
    cell.SetAsAnsiString(text);
  }
}

std::string TQXLongMemoDataFieldClient::GetAsLongString() {
  static constexpr const char* M = "GetAsLongString";
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetAsLongString)) return {};
  return Analyser().ReadAnsiString();
}

void TQXLongMemoDataFieldClient::SetAsLongString(const std::string& value) {
  static constexpr const char* M = "SetAsLongString";
  if (!WriteChecks()) return;
  // Memos have no CheckSize step, so the text is sent at any length.
  SendValue(M, qfmSetAsLongString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}

std::u16string TQXWideMemoDataFieldClient::GetAsWideString() {
  static constexpr const char* M = "GetAsWideString";
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetAsWideString)) return {};
  return Analyser().ReadWideString();
}

void TQXWideMemoDataFieldClient::SetAsWideString(const std::u16string& value) {
  static constexpr const char* M = "SetAsWideString";
  if (!WriteChecks()) return;
  // The text is written as a wide string item, without a passage through narrow text that could
  // lose characters.
  SendValue(M, qfmSetAsWideString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteWideString(value); });
}

// ---------------------------------------------------------------------------
// Bytes

TQXAnyDataFieldClient::TQXAnyDataFieldClient(TQXFieldType type) : TQXDataFieldClient(type) { InvertValidChars = true; }

// As with strings, a length of 0 makes the field undefined; Keep would then produce an empty
// block.
bool TQXBytesDataFieldClient::IsDefined() const { return TQXDataFieldClient::IsDefined() && MaxLength != 0; }

void TQXBytesDataFieldClient::SetSizing(bool value) { SendSizing(value, Sizing); }

void TQXBytesDataFieldClient::Keep(const void* buffer, std::int64_t length) {
  // The block always has MaxLength bytes; a shorter value leaves zeros.
  block_.assign(MaxLength, 0);
  // The clamp keeps the copy inside the block: with MaxLength 8, 12 bytes are cut to the first 8,
  // 3 bytes are followed by 5 zeros, and a negative length copies nothing.
  std::memcpy(block_.data(), buffer, static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, MaxLength)));
  // Value gets the same bytes as the block, so the two must change together. The string is built
  // from iterators, so zero bytes inside the data do not end it.
  Value = TVariant(std::string(block_.begin(), block_.end()));
}

void TQXBytesDataFieldClient::SetBytes(const void* buffer, std::int64_t length) {
  static constexpr const char* M = "SetBytes";
  if (!WriteChecks()) return;
  if (Sizing && length > MaxLength)
    RaiseErrorFmt(M, dsmsg::kValueSizeRange, {Name(), Int64ToText(length), "0", Int64ToText(MaxLength)});
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetBytes)) return;
    Analyser().WriteBuffer(buffer, length);
    Transact(M);
    // Keep follows Transact, so an exchange that throws leaves the block with its previous bytes.
    Keep(buffer, length);
  }
  Changed();
}

std::string TQXBytesDataFieldClient::GetAsRawString() {
  if (!ValueCheck()) return {};
  // Answers from the block without a request, zeros at the end included: after 3 bytes are stored
  // in a field of MaxLength 8, the result has 8 bytes.
  return std::string(block_.begin(), block_.end());
}

void TQXBytesDataFieldClient::SetAsRawString(const std::string& value) {
  static constexpr const char* M = "SetAsRawString";
  if (!WriteChecks()) return;
  if (Sizing && value.size() > MaxLength)
    RaiseErrorFmt(M, dsmsg::kValueSizeRange,
                  {Name(), Int64ToText(static_cast<std::int64_t>(value.size())), "0", Int64ToText(MaxLength)});
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetAsRawString)) return;
    Analyser().WriteRawString(value);
    Transact(M);
  }
  // A refused BeginMethod has returned by now, and an exchange that throws never gets here, so the
  // cache changes only after the exchange. A local-only field skips the exchange but still keeps
  // the value.
  Keep(value.data(), static_cast<std::int64_t>(value.size()));
  EmptyFlag = false;
  Changed();
}

void TQXBytesDataFieldClient::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetBytes(cell.Data, cell.Size);
}

void TQXBytesDataFieldClient::AssignToCell(TQXMemoryCell& cell) {
  if (EmptyFlag) {
    cell.Clear();
    return;
  }
  // The cell receives the whole block with its zero padding, not the length that was last
  // assigned.
  cell.SetAsBytes(std::string(block_.begin(), block_.end()));
}

void TQXBytesDataFieldClient::ReadFromBuffer(const TQXNWViewValue& value) {
  // The view does not overwrite the bytes of a local-only field. Otherwise Keep pads a short slot
  // with zeros or cuts a long one, where the numeric readers would ignore a short slot.
  if (!LocalOnly) Keep(value.Slot.data(), static_cast<std::int64_t>(value.Slot.size()));
}

// Makes its own type test, which admits qftBitmap and qftFmtText beside qftVarBytes; the test in
// the typed template accepts a single type.
void TQXVarBytesDataFieldClient::Update(bool reset) {
  TQXAnyDataFieldClient::Update(reset);
  if (FieldType != qftUnknown && FieldType != qftVarBytes && FieldType != qftBitmap && FieldType != qftFmtText)
    RaiseErrorFmt("Update", kMsgIncompatible, {Name()});
}

std::int64_t TQXVarBytesDataFieldClient::GetDataSize() {
  static constexpr const char* M = "GetDataSize";
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetDataSize)) return 0;
  return Analyser().ReadInt64();
}

// There is no local block to answer from, as the fixed-length class has: each call is a round
// trip, and the bytes come back at the length the server wrote, without padding.
std::string TQXVarBytesDataFieldClient::GetAsRawString() {
  static constexpr const char* M = "GetAsRawString";
  if (!ValueCheck() || LocalOnly || !SendMethod(M, qfmGetAsRawString)) return {};
  return Analyser().ReadRawString();
}

void TQXVarBytesDataFieldClient::SetAsRawString(const std::string& value) {
  static constexpr const char* M = "SetAsRawString";
  if (!WriteChecks()) return;
  // No size test precedes this, unlike in the fixed-length class.
  SendValue(M, qfmSetAsRawString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteRawString(value); });
}

// ---------------------------------------------------------------------------
// The concrete classes

template <class Group, TQXFieldType Type>
std::string TQXTypedDataFieldClient<Group, Type>::GetAgentClass() const {
  // The this-> is required: the method comes from the template parameter Group, and an unqualified
  // name would not be looked up there.
  return this->AgentClassOfName();
}

template <class Group, TQXFieldType Type>
void TQXTypedDataFieldClient<Group, Type>::Update(bool reset) {
  // The group's Update runs first, so the test below sees the FieldType it leaves behind.
  // qftUnknown passes; any other type than the template's own is reported, so a qftWord client
  // refuses a qftLongInt field.
  Group::Update(reset);
  if (this->FieldType != qftUnknown && this->FieldType != Type)
    this->RaiseErrorFmt("Update", kMsgIncompatible, {this->Name()});
}

// The template's members are defined in this source file, so other files can link only against the
// pairs instantiated here; a new concrete type needs its own line. The group must also know the
// type in its ReadFromBuffer, or its slots would be ignored.
template class TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftByte>;
template class TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftWord>;
template class TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftLongWord>;
template class TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftUInt64>;
// A plain integer type and the auto-increment type of the same width share one group, matching the
// paired cases in the integer ReadFromBuffer.
template class TQXTypedDataFieldClient<TQXTinyIntDataFieldClient, qftShortInt>;
template class TQXTypedDataFieldClient<TQXTinyIntDataFieldClient, qftAutoInc8>;
template class TQXTypedDataFieldClient<TQXCompactIntDataFieldClient, qftSmallInt>;
template class TQXTypedDataFieldClient<TQXCompactIntDataFieldClient, qftAutoInc16>;
template class TQXTypedDataFieldClient<TQXWideIntDataFieldClient, qftLongInt>;
template class TQXTypedDataFieldClient<TQXWideIntDataFieldClient, qftAutoInc32>;
template class TQXTypedDataFieldClient<TQXLargeIntDataFieldClient, qftInt64>;
template class TQXTypedDataFieldClient<TQXLargeIntDataFieldClient, qftAutoInc64>;
template class TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftSingle>;
template class TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftReal48>;
template class TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftDouble>;
template class TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftExtended>;
template class TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftComp>;
template class TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftDate>;
template class TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftTime>;
template class TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftSmallTime>;
template class TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftDateTime>;
template class TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftSmallDateTime>;
template class TQXTypedDataFieldClient<TQXBooleanDataFieldClientBase, qftBoolean>;
template class TQXTypedDataFieldClient<TQXCurrencyDataFieldClientBase, qftCurrency>;
template class TQXTypedDataFieldClient<TQXGenericStringDataFieldClient, qftLongString>;
template class TQXTypedDataFieldClient<TQXGenericStringDataFieldClient, qftWideString>;
template class TQXTypedDataFieldClient<TQXGenericMemoDataFieldClient, qftLongMemo>;
template class TQXTypedDataFieldClient<TQXGenericMemoDataFieldClient, qftWideMemo>;
// Both pairs use the common base as their group; the cached block belongs to
// TQXBytesDataFieldClient and the fetching by request to TQXVarBytesDataFieldClient.
template class TQXTypedDataFieldClient<TQXAnyDataFieldClient, qftBytes>;
template class TQXTypedDataFieldClient<TQXAnyDataFieldClient, qftVarBytes>;

}  // namespace qx
