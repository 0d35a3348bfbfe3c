// The numeric, date and time and Boolean stored fields: range tests, the
// typed access through the data set, display texts and the native value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/byte_order.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/data_set.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

namespace {

// Typed reads and writes of the numeric, date and time and Boolean fields go through the data set
// by Name() and FieldNo. Cardinal, integer and float fields hold the value against MinValue and
// MaxValue in both directions, while the others pass it on without that test. GetData calls the
// typed getter, lays the value out as native bytes and lets PutNative cut them to the buffer;
// AssignFromCell ends in Empty or in the typed setter. The assertion guards the code that copies a
// TExtended as exactly 10 bytes, which holds a whole value only with a 64-bit mantissa.
static_assert(std::numeric_limits<TExtended>::digits == 64, "80-bit extended long double expected");

// Copies a native value into the caller's buffer, never past capacity;
// answers the bytes written.
std::size_t PutNative(void* buffer, std::size_t capacity, const void* bytes, std::size_t size) {
  const std::size_t n = std::min(size, capacity);
  // A short buffer takes the leading bytes: the 4-byte integer 0x00012345 with a capacity of 2
  // leaves 45 23 and loses its high half. The caller sees the cut only by comparing the answer
  // with the size it expected.
  if (buffer != nullptr && n > 0) std::memcpy(buffer, bytes, n);
  return buffer != nullptr ? n : 0;
}

// An integer in the low `size` bytes, little-endian (two's complement for
// negative values).
std::size_t PutInteger(void* buffer, std::size_t capacity, std::uint64_t bits, std::size_t size) {
  std::uint8_t le[8];
  // All 8 bytes are laid out first and PutNative then takes the first size of them, so size must
  // not exceed 8. For -2 in 2 bytes the bits end in FFFE and the buffer gets FE FF.
  PutLE64(le, bits);
  return PutNative(buffer, capacity, le, size);
}

TExtended ExtendedOf(const std::array<std::uint8_t, 10>& bytes) {
  // The 10 value bytes do not fill the whole object, so the rest is given a defined state before
  // the copy.
  TExtended v = 0;
  std::memcpy(&v, bytes.data(), 10);
  return v;
}

}  // namespace

// The cardinal constructor takes both bounds from here. A type outside the four gets a
// value-initialized pair and no error, so a new cardinal type needs its own case.
TQXCardinalBounds CardinalBounds(TQXFieldType type) {
  switch (type) {
    case qftByte:
      return {QXMinByte, QXMaxByte};
    case qftWord:
      return {QXMinWord, QXMaxWord};
    case qftLongWord:
      return {QXMinLongWord, QXMaxLongWord};
    case qftUInt64:
      return {QXMinUInt64, QXMaxUInt64};
    default:
      return {};
  }
}

// An auto-increment type shares the signed bounds of the plain integer of the same width, as
// qftAutoInc16 does with qftSmallInt.
TQXIntegerBounds IntegerBounds(TQXFieldType type) {
  switch (type) {
    case qftShortInt:
    case qftAutoInc8:
      return {QXMinShortInt, QXMaxShortInt};
    case qftSmallInt:
    case qftAutoInc16:
      return {QXMinSmallInt, QXMaxSmallInt};
    case qftLongInt:
    case qftAutoInc32:
      return {QXMinLongInt, QXMaxLongInt};
    case qftInt64:
    case qftAutoInc64:
      return {QXMinInt64, QXMaxInt64};
    default:
      return {};
  }
}

// Min and Max bound the magnitude, not the signed value, because TQXFloatDataField::InRange
// compares the absolute value. Min is therefore the smallest positive number of the type, not its
// most negative one; the 0 of Real48 lets any small magnitude through.
TQXFloatBounds FloatBounds(TQXFieldType type) {
  switch (type) {
    case qftSingle:
      return {std::numeric_limits<float>::denorm_min(), QXMaxSingle()};
    case qftReal48:
      return {0, Real48ToDouble(QXMaxReal48.data())};
    case qftDouble:
      return {std::numeric_limits<double>::denorm_min(), QXMaxDouble()};
    case qftExtended:
      return {std::numeric_limits<TExtended>::denorm_min(), ExtendedOf(QXMaxExtended)};
    case qftComp:
      return {static_cast<TExtended>(QXMinComp), static_cast<TExtended>(QXMaxComp)};
    default:
      return {};
  }
}

std::string TQXNumericDataField::GetDisplayText() { return GetAsString(); }

// ---------------------------------------------------------------------------
// Cardinal family

TQXCardinalDataField::TQXCardinalDataField(TQXFieldType classType)
    : TQXNumericDataField(classType), MaxValue(CardinalBounds(classType).Max), MinValue(CardinalBounds(classType).Min) {}

// The operation is the name of the public method that was called, so the report names the caller's
// own call along with the value and both bounds.
void TQXCardinalDataField::CheckRange(const char* operation, std::uint64_t value) const {
  if (!InRange(value))
    RangeError(operation, UInt64ToText(value), UInt64ToText(MinValue), UInt64ToText(MaxValue));
}

std::uint64_t TQXCardinalDataField::GetAsCardinal() {
  FieldCheck();
  std::uint64_t value = 0;
  DataSetRef().GetFieldCardinal(Name(), value, FieldNo);
  // A stored number outside the bounds is reported here and not handed out as if it were valid.
  CheckRange("GetAsCardinal", value);
  return value;
}

void TQXCardinalDataField::SetAsCardinal(std::uint64_t value) {
  FieldCheck();
  // The test comes before WriteValue, so the value is judged while the record is still untouched.
  CheckRange("SetAsCardinal", value);
  WriteValue("SetAsCardinal", [&](TQXDataSet& ds) { ds.SetFieldCardinal(Name(), FieldNo, value); });
}

std::size_t TQXCardinalDataField::GetData(void* buffer, std::size_t capacity) {
  // DataSize picks the width: 513 in a 2-byte field goes out as 01 02. The range test inside
  // GetAsCardinal applies here too.
  return PutInteger(buffer, capacity, GetAsCardinal(), DataSize);
}

// An empty cell empties the field instead of storing 0, which keeps "no value" apart from a real
// zero.
void TQXCardinalDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsCardinal(cell.ConvertToUInt64());
}

TQXByteDataField::TQXByteDataField() : TQXCardinalDataField(qftByte) {}
TQXWordDataField::TQXWordDataField() : TQXCardinalDataField(qftWord) {}
TQXLongWordDataField::TQXLongWordDataField() : TQXCardinalDataField(qftLongWord) {}
TQXUInt64DataField::TQXUInt64DataField() : TQXCardinalDataField(qftUInt64) {}

// ---------------------------------------------------------------------------
// Integer family

TQXIntegerDataField::TQXIntegerDataField(TQXFieldType classType)
    : TQXNumericDataField(classType), MinValue(IntegerBounds(classType).Min), MaxValue(IntegerBounds(classType).Max) {}

void TQXIntegerDataField::CheckRange(const char* operation, std::int64_t value) const {
  if (!InRange(value)) RangeError(operation, Int64ToText(value), Int64ToText(MinValue), Int64ToText(MaxValue));
}

std::int64_t TQXIntegerDataField::GetAsInteger() {
  FieldCheck();
  std::int64_t value = 0;
  DataSetRef().GetFieldInteger(Name(), value, FieldNo);
  CheckRange("GetAsInteger", value);
  return value;
}

void TQXIntegerDataField::SetAsInteger(std::int64_t value) {
  FieldCheck();
  CheckRange("SetAsInteger", value);
  WriteValue("SetAsInteger", [&](TQXDataSet& ds) { ds.SetFieldInteger(Name(), FieldNo, value); });
}

std::size_t TQXIntegerDataField::GetData(void* buffer, std::size_t capacity) {
  // The cast to unsigned keeps the two's complement bits, so -1 in a 2-byte field gives FF FF.
  return PutInteger(buffer, capacity, static_cast<std::uint64_t>(GetAsInteger()), DataSize);
}

void TQXIntegerDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsInteger(cell.ConvertToInt64());
}

// The classes for one width take the type as a parameter and pass it down, because the base
// constructor derives the bounds from it.
TQXTinyIntDataField::TQXTinyIntDataField(TQXFieldType classType) : TQXIntegerDataField(classType) {}
TQXCompactIntDataField::TQXCompactIntDataField(TQXFieldType classType) : TQXIntegerDataField(classType) {}
TQXWideIntDataField::TQXWideIntDataField(TQXFieldType classType) : TQXIntegerDataField(classType) {}
TQXLargeIntDataField::TQXLargeIntDataField(TQXFieldType classType) : TQXIntegerDataField(classType) {}

TQXShortIntDataField::TQXShortIntDataField() : TQXTinyIntDataField(qftShortInt) {}
TQXSmallIntDataField::TQXSmallIntDataField() : TQXCompactIntDataField(qftSmallInt) {}
TQXLongIntDataField::TQXLongIntDataField() : TQXWideIntDataField(qftLongInt) {}
TQXInt64DataField::TQXInt64DataField() : TQXLargeIntDataField(qftInt64) {}

// ---------------------------------------------------------------------------
// Float family

TQXFloatDataField::TQXFloatDataField(TQXFieldType classType)
    : TQXNumericDataField(classType), MaxValue(FloatBounds(classType).Max), MinValue(FloatBounds(classType).Min) {}

// Zero is accepted first, since the positive MinValue of Single or Double would refuse it. The
// sign is then dropped: -2.5 is tested as 2.5. A NaN fails both comparisons and so counts as out
// of range.
bool TQXFloatDataField::InRange(TExtended value) const {
  if (value == 0) return true;
  const TExtended magnitude = std::fabs(value);
  return MinValue <= magnitude && magnitude <= MaxValue;
}

void TQXFloatDataField::CheckRange(const char* operation, TExtended value) const {
  if (!InRange(value))
    RangeError(operation, ExtendedToText(value), ExtendedToText(MinValue), ExtendedToText(MaxValue));
}

TExtended TQXFloatDataField::GetAsFloat() {
  FieldCheck();
  TExtended value = 0;
  DataSetRef().GetFieldFloat(Name(), value, FieldNo);
  CheckRange("GetAsFloat", value);
  return value;
}

void TQXFloatDataField::SetAsFloat(TExtended value) {
  FieldCheck();
  // The test runs on the full extended value, before the data set narrows it to the column's type.
  CheckRange("SetAsFloat", value);
  WriteValue("SetAsFloat", [&](TQXDataSet& ds) { ds.SetFieldFloat(Name(), FieldNo, value); });
}

void TQXFloatDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsFloat(cell.ConvertToExtended());
}

TQXSingleDataField::TQXSingleDataField() : TQXFloatDataField(qftSingle) {}

std::size_t TQXSingleDataField::GetData(void* buffer, std::size_t capacity) {
  std::uint8_t le[4];
  // The cast follows the range test in GetAsFloat and rounds to a float, so 0.1 goes out as the
  // nearest value that 4 bytes can hold.
  PutLEFloat(le, static_cast<float>(GetAsFloat()));
  return PutNative(buffer, capacity, le, sizeof le);
}

TQXReal48DataField::TQXReal48DataField() : TQXFloatDataField(qftReal48) {}

std::size_t TQXReal48DataField::GetData(void* buffer, std::size_t capacity) {
  std::uint8_t r[6];
  // The value passes through double on its way to the 6-byte form, so an extended value can be
  // rounded twice.
  DoubleToReal48(static_cast<double>(GetAsFloat()), r);
  return PutNative(buffer, capacity, r, sizeof r);
}

TQXCompDataField::TQXCompDataField() : TQXFloatDataField(qftComp) {}

std::size_t TQXCompDataField::GetData(void* buffer, std::size_t capacity) {
  // A Comp value is a whole number in 8 bytes. llround takes halves away from zero whatever the
  // rounding mode: 2.5 gives 3 and -2.5 gives -3.
  return PutInteger(buffer, capacity, static_cast<std::uint64_t>(std::llround(GetAsFloat())), 8);
}

TQXDoubleDataField::TQXDoubleDataField() : TQXFloatDataField(qftDouble) {}

std::size_t TQXDoubleDataField::GetData(void* buffer, std::size_t capacity) {
  std::uint8_t le[8];
  PutLEDouble(le, static_cast<double>(GetAsFloat()));
  return PutNative(buffer, capacity, le, sizeof le);
}

TQXExtendedDataField::TQXExtendedDataField() : TQXFloatDataField(qftExtended) {}

std::size_t TQXExtendedDataField::GetData(void* buffer, std::size_t capacity) {
  const TExtended v = GetAsFloat();
  // Only the 10 value bytes are copied, never the padding behind them. They go out in the host's
  // own byte order, without a PutLE step.
  return PutNative(buffer, capacity, &v, 10);
}

// ---------------------------------------------------------------------------
// Currency

TQXCurrencyDataField::TQXCurrencyDataField() : TQXNumericDataField(qftCurrency) {}

void TQXCurrencyDataField::SetDecimals(std::int8_t value) {
  // Tested before the store, so an error raised here leaves the old Decimals in place. The setting
  // shapes the display text; reading and writing the amount do not use it.
  CheckDecimals(value);
  Decimals = value;
}

TCurrencyValue TQXCurrencyDataField::GetAsCurrency() {
  FieldCheck();
  std::int64_t scaled = 0;
  DataSetRef().GetFieldCurrency(Name(), scaled, FieldNo);
  // The scaled integer is passed on as it is, here and in SetAsCurrency, so an amount never goes
  // through floating point.
  return scaled;
}

void TQXCurrencyDataField::SetAsCurrency(TCurrencyValue value) {
  WriteValue("SetAsCurrency", [&](TQXDataSet& ds) { ds.SetFieldCurrency(Name(), FieldNo, value); });
}

std::string TQXCurrencyDataField::GetDisplayText() {
  FieldCheck();
  // Asked before the value is read, so that an unset amount shows blank and not as a zero. The
  // false in the call below tells FieldValueToText that the value is not empty.
  if (IsEmpty()) return {};
  return FieldValueToText(platform::TVariant::Currency(GetAsCurrency()), qftCurrency, false, Decimals);
}

std::size_t TQXCurrencyDataField::GetData(void* buffer, std::size_t capacity) {
  return PutInteger(buffer, capacity, static_cast<std::uint64_t>(GetAsCurrency()), 8);
}

void TQXCurrencyDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsCurrency(cell.ConvertToCurrency());
}

// ---------------------------------------------------------------------------
// Date and time

TDateTime TQXTimeStampDataField::GetAsDateTime() {
  FieldCheck();
  double value = 0;
  DataSetRef().GetFieldDateTime(Name(), value, FieldNo);
  return value;
}

void TQXTimeStampDataField::SetAsDateTime(TDateTime value) {
  WriteValue("SetAsDateTime", [&](TQXDataSet& ds) { ds.SetFieldDateTime(Name(), FieldNo, value); });
}

std::size_t TQXTimeStampDataField::GetData(void* buffer, std::size_t capacity) {
  std::uint8_t le[8];
  PutLEDouble(le, GetAsDateTime());
  return PutNative(buffer, capacity, le, sizeof le);
}

void TQXTimeStampDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsDateTime(cell.ConvertToDateTime());
}

// The shared frame for the date and time types: it handles the empty field, and the concrete class
// supplies only the format through TextOf.
std::string TQXTimeStampDataField::GetDisplayText() {
  FieldCheck();
  if (IsEmpty()) return {};
  return TextOf(GetAsDateTime());
}

// Each concrete class from here on adds its field type and its TextOf; the value itself is the
// same TDateTime double for all of them.
TQXDateDataField::TQXDateDataField() : TQXTimeStampDataField(qftDate) {}
std::string TQXDateDataField::TextOf(TDateTime value) const { return DateToText(value); }

TQXTimeDataField::TQXTimeDataField() : TQXBaseTimeDataField(qftTime) {}
std::string TQXTimeDataField::TextOf(TDateTime value) const { return TimeToStrMs(value); }

TQXSmallTimeDataField::TQXSmallTimeDataField() : TQXBaseTimeDataField(qftSmallTime) {}
std::string TQXSmallTimeDataField::TextOf(TDateTime value) const { return TimeToText(value); }

TQXDateTimeDataField::TQXDateTimeDataField() : TQXBaseDateTimeDataField(qftDateTime) {}
std::string TQXDateTimeDataField::TextOf(TDateTime value) const { return DateTimeToStrMs(value); }

TQXSmallDateTimeDataField::TQXSmallDateTimeDataField() : TQXBaseDateTimeDataField(qftSmallDateTime) {}
std::string TQXSmallDateTimeDataField::TextOf(TDateTime value) const { return DateTimeToStrMarked(value); }

// ---------------------------------------------------------------------------
// Boolean

TQXBooleanDataField::TQXBooleanDataField() : TQXDataField(qftBoolean) {}

bool TQXBooleanDataField::GetAsBoolean() {
  FieldCheck();
  std::uint8_t value = 0;
  DataSetRef().GetFieldBoolean(Name(), value, FieldNo);
  // Any non-zero byte counts as true, so a stored 2 reads as true and GetData hands it out as 1.
  return value != 0;
}

void TQXBooleanDataField::SetAsBoolean(bool value) {
  // SetFieldBoolean takes the value before the field number, the reverse of the numeric and date
  // setters above. Both are plain numbers, so mind the order when copying a call.
  WriteValue("SetAsBoolean", [&](TQXDataSet& ds) { ds.SetFieldBoolean(Name(), value ? 1 : 0, FieldNo); });
}

std::string TQXBooleanDataField::GetDisplayText() {
  FieldCheck();
  if (IsEmpty()) return {};
  return BooleanToText(GetAsBoolean());
}

std::size_t TQXBooleanDataField::GetData(void* buffer, std::size_t capacity) {
  const std::uint8_t b = GetAsBoolean() ? 1 : 0;
  return PutNative(buffer, capacity, &b, 1);
}

void TQXBooleanDataField::AssignFromCell(const TQXMemoryCell& cell) {
  if (cell.IsEmpty())
    Empty();
  else
    SetAsBoolean(cell.ConvertToBoolean());
}

}  // namespace qx
