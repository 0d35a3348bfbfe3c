/*
 * Holds one typed value as raw bytes in a cell, converts it on request and turns it into a byte
 * image and back. Storing goes through SetValueType, which fixes type, size and block before the
 * bytes are copied in, so Data must not be written before that call. Reading with a matching
 * getter takes the bytes directly; otherwise DomainValue first sorts the value into a few
 * conversion domains whose rules then apply. Text output passes through the virtual Format
 * methods. ValueType, Size, Data and capacity_ describe one block together and have to change
 * together. CompareCells orders cells by using these same getters.
 */
#include "foundation/memory_cell.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/memory_sheet_writer.h"
#include "foundation/object.h"
#include "foundation/raw_memory.h"
#include "foundation/string_kinds.h"
#include "foundation/utils.h"
#include "platform/codepage.h"
#include "platform/conversion_error.h"

namespace qx {

using platform::EConvertError;

// Indexed by the numeric value of TQXMemoryCellType, so the order of the rows must follow the
// enum. SetValueType takes a fixed type's size from here and ReadFromBuffer refuses an image that
// disagrees. No entry exceeds 16, which is why every fixed type fits the inline buffer.
const std::uint8_t MemoryCellTypeSizes[kMemoryCellTypeCount] = {
    0,   // qmcEmpty
    1,   // qmcByte
    2,   // qmcWord
    4,   // qmcLongWord
    1,   // qmcShortInt
    2,   // qmcSmallInt
    4,   // qmcInteger
    8,   // qmcInt64
    8,   // qmcDateTime
    4,   // qmcSingle
    6,   // qmcReal48
    8,   // qmcDouble
    10,  // qmcExtended
    8,   // qmcCurrency
    8,   // qmcComp
    1,   // qmcBoolean
    0,   // qmcAnsiString
    0,   // qmcBytes
    8,   // qmcDate
    8,   // qmcTime
    0,   // qmcWideString
    8,   // qmcUInt64
    16,  // qmcGUID
};

// For these three types the caller's size counts; for any other type SetValueType replaces it with
// the table size.
bool IsVariableCellType(std::uint8_t type) {
  return type == qmcAnsiString || type == qmcBytes || type == qmcWideString;
}

// The five bytes after the exponent are joined from the last to the first into 40 bits: bit 39 is
// the sign, the rest the fraction behind an implied leading 1. Example: 82 00 00 00 00 A0 has
// exponent 130 - 129 = 1, the sign set and fraction 2^37, which is 0.25 of 2^39, so the value is
// -(1.25 x 2) = -2.5.
double DecodeReal48(const std::uint8_t* b) {
  if (b[0] == 0) return 0.0;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | b[i];
  const bool negative = (fraction >> 39) & 1;
  fraction &= (std::uint64_t{1} << 39) - 1;
  double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), b[0] - 129);
  return negative ? -v : v;
}

// The inverse of DecodeReal48. For 2.5 frexp gives m = 0.625 and exp = 2; m * 2 - 1 = 0.25 becomes
// fraction 2^37, and the biased exponent is 2 - 1 + 129 = 130 (82h). The six bytes are zeroed
// first, so they hold the value 0 on each early return and also when an error is raised.
void EncodeReal48(double value, std::uint8_t* b) {
  std::memset(b, 0, 6);
  if (value == 0) return;
  if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
  int exp;
  double m = std::frexp(std::fabs(value), &exp);  // value = m * 2^exp, m in [0.5, 1)
  // 1.f * 2^(exp - 1): biased exponent exp - 1 + 129.
  std::uint64_t fraction = static_cast<std::uint64_t>(std::llround(std::ldexp(m * 2.0 - 1.0, 39)));
  // Rounding can lift a fraction just below 1 to exactly 2^39, which no longer fits 39 bits and
  // would land on the sign bit. The value is then the next power of two: fraction 0, exponent one
  // higher. The range checks must follow this step because the carry can push the exponent past
  // 255.
  if (fraction >> 39) {
    fraction = 0;
    ++exp;
  }
  int biased = exp - 1 + 129;
  if (biased <= 0) return;  // below the smallest Real48: zero
  if (biased > 255) throw EConvertError("Floating point overflow");
  b[0] = static_cast<std::uint8_t>(biased);
  if (value < 0) fraction |= std::uint64_t{1} << 39;
  for (int i = 1; i <= 5; ++i) b[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
}

TQXMemoryCell::TQXMemoryCell() { TQXMemoryCell::Reset(); }

TQXMemoryCell::~TQXMemoryCell() { ReleaseData(); }

// The inline buffer is part of the object and must never reach FreeMemBlock, so it is only
// detached. capacity_ becomes 0 so that SetValueType does not take a released block for a reusable
// one.
void TQXMemoryCell::ReleaseData() {
  if (Data == inline_)
    Data = nullptr;
  else
    FreeMemBlock(Data);
  capacity_ = 0;
}

std::int64_t TQXMemoryCell::GetStreamSize() const { return static_cast<std::int64_t>(Size) + kCellImageHeader; }

// The stored bytes unchanged, whatever the type; the length comes from Size, so zero bytes inside
// the value are kept.
std::string TQXMemoryCell::GetAnsiData() const {
  return Data ? std::string(static_cast<const char*>(Data), Size) : std::string();
}

// Puts each unit together from two bytes, low byte first, so the result depends neither on the
// machine's byte order nor on the alignment of Data. An odd last byte is dropped by Size / 2.
std::u16string TQXMemoryCell::GetWideData() const {
  std::u16string w(Size / 2, u'\0');
  if (Data && !w.empty()) {
    const auto* b = static_cast<const std::uint8_t*>(Data);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
  }
  return w;
}

std::u16string TQXMemoryCell::GetUnicodeData() const { return GetWideData(); }

std::string TQXMemoryCell::GetRawData() const { return GetAnsiData(); }

// GetAsAnsiString calls these as virtuals, so a derived cell that overrides one also changes what
// GetAsString and GetAsWideString return for that type.
std::string TQXMemoryCell::FormatInt64Value(std::int64_t v) const { return Int64ToText(v); }
std::string TQXMemoryCell::FormatFloatValue(TExtended x) const { return ExtendedToText(x); }
std::string TQXMemoryCell::FormatCurrencyValue(TCurrencyValue c) const { return CurrencyToText(c); }
std::string TQXMemoryCell::FormatDateTimeValue(TDateTime d) const { return DateTimeToText(d); }
std::string TQXMemoryCell::FormatDateValue(TDateTime d) const { return DateToText(d); }
std::string TQXMemoryCell::FormatTimeValue(TDateTime d) const { return TimeToText(d); }
std::string TQXMemoryCell::FormatBooleanValue(bool b) const { return BooleanToText(b); }
std::string TQXMemoryCell::FormatUInt64Value(std::uint64_t v) const { return UInt64ToText(v); }
std::string TQXMemoryCell::FormatGUIDValue(const TGUID& g) const { return GUIDToText(g); }

void TQXMemoryCell::Reset() {
  ValueType = qmcEmpty;
  Size = 0;
  // The whole flags byte is replaced, so a lock and a wide string kind are lost here and in Clear.
  Flags = static_cast<std::uint8_t>(DefaultStringKind << kCellStringKindShift);
}

void TQXMemoryCell::Clear() {
  ReleaseData();
  Reset();
}

// The flags are copied last and separately because SetValueType does not touch them. If the
// source's size were refused, the error would come before anything in this cell has changed.
void TQXMemoryCell::Assign(const TQXMemoryCell* source) {
  if (!source) {
    Clear();
    return;
  }
  // Without this return the cell would copy its block onto itself.
  if (source == this) return;
  SetValueType(source->ValueType, source->Size);
  if (Size && source->Data) CopyMemBlock(source->Data, Data, Size);
  Flags = source->Flags;
}

// Leaves Size bytes ready at Data, or no block for size 0. The size argument matters only for the
// variable types: SetValueType(qmcInteger, 8) still gives Size 4. The range check stands before
// the first change, so a refused size leaves the old value intact. It also guarantees that the
// final cast to 16 bits loses nothing.
void TQXMemoryCell::SetValueType(TQXMemoryCellType type, std::int64_t newSize) {
  const bool fixed = !IsVariableCellType(type);
  // Nothing to do when the layout already fits; the old bytes stay until the caller overwrites
  // them. A nonzero Size without a block does not count as fitting.
  if (type == ValueType && (fixed || newSize == Size) && (Size == 0 || Data)) return;
  if (fixed) newSize = type < kMemoryCellTypeCount ? MemoryCellTypeSizes[type] : 0;
  if (newSize < 0 || newSize > kMaxCellSize) {
    RaiseQXErrorFmt("SetValueType", this, "The value is too large for a cell: %d bytes", {newSize});
  }
  if (newSize == 0) {
    ReleaseData();
  } else if (!Data || capacity_ != newSize) {
    // A block of the new size; the bytes both sizes share stay.
    void* block = newSize <= kInlineSize ? static_cast<void*>(inline_) : GetMemBlock(newSize);
    // When old and new block are both the inline buffer, the shared bytes are already in place.
    // Otherwise the copy must come before the release, and the release before Data and capacity_
    // are set, since ReleaseData works on the old Data and zeroes capacity_. Example: a text going
    // from 20 to 10 bytes has its first 10 copied into the cell and its heap block freed. After
    // Reset, Size is 0 and nothing is copied.
    if (Data && Data != block) {
      CopyMemBlock(Data, block, std::min<std::int64_t>(Size, newSize));
      ReleaseData();
    }
    Data = block;
    capacity_ = newSize;
  }
  ValueType = type;
  Size = static_cast<std::uint16_t>(newSize);
}

// Relies on the enum order: qmcByte to qmcComp is 1 to 14 and takes in qmcDateTime and
// qmcCurrency. The date, time and unsigned 64-bit types have later numbers and are named singly.
// Boolean, texts, bytes and GUID are not numeric.
bool TQXMemoryCell::IsNumeric() const {
  return (ValueType >= qmcByte && ValueType <= qmcComp) || ValueType == qmcDate || ValueType == qmcTime ||
         ValueType == qmcUInt64;
}

void TQXMemoryCell::SetLocked(bool locked) {
  Flags = static_cast<std::uint8_t>(locked ? Flags | kCellFlagLocked : Flags & ~kCellFlagLocked);
}

TQXStringKind TQXMemoryCell::GetStringKind() const {
  return static_cast<TQXStringKind>((Flags & kCellStringKindMask) >> kCellStringKindShift);
}

// Changes only the three bits under the mask and keeps the lock: flags 01h with qskWide become
// 09h, from which GetStringKind reads (09h & 38h) >> 3 = 1. A stored value is not converted; the
// kind takes effect in SetAsString and GetAsString.
void TQXMemoryCell::SetStringKind(TQXStringKind kind) {
  Flags = static_cast<std::uint8_t>((Flags & ~kCellStringKindMask) |
                                    ((kind << kCellStringKindShift) & kCellStringKindMask));
}

// sizeof(T) must equal the table size of type, because SetValueType allocates by the table while
// memcpy copies sizeof(T) bytes. A new fixed type needs both to agree.
template <class T>
void TQXMemoryCell::SetFixed(TQXMemoryCellType type, T v) {
  SetValueType(type, sizeof(T));
  std::memcpy(Data, &v, sizeof(T));
}

// Does not look at ValueType, so the caller has to choose the T that matches it. With no block or
// fewer bytes than T needs, the result is zero. memcpy avoids reading a T through an untyped
// block.
template <class T>
T TQXMemoryCell::GetFixed() const {
  T v{};
  if (Data && Size >= sizeof(T)) std::memcpy(&v, Data, sizeof(T));
  return v;
}

void TQXMemoryCell::SetAsByte(std::uint8_t v) { SetFixed(qmcByte, v); }
void TQXMemoryCell::SetAsWord(std::uint16_t v) { SetFixed(qmcWord, v); }
void TQXMemoryCell::SetAsLongWord(std::uint32_t v) { SetFixed(qmcLongWord, v); }
void TQXMemoryCell::SetAsShortInt(std::int8_t v) { SetFixed(qmcShortInt, v); }
void TQXMemoryCell::SetAsSmallInt(std::int16_t v) { SetFixed(qmcSmallInt, v); }
void TQXMemoryCell::SetAsInteger(std::int32_t v) { SetFixed(qmcInteger, v); }
void TQXMemoryCell::SetAsInt64(std::int64_t v) { SetFixed(qmcInt64, v); }
void TQXMemoryCell::SetAsUInt64(std::uint64_t v) { SetFixed(qmcUInt64, v); }
void TQXMemoryCell::SetAsSingle(float v) { SetFixed(qmcSingle, v); }
void TQXMemoryCell::SetAsDouble(double v) { SetFixed(qmcDouble, v); }
void TQXMemoryCell::SetAsCurrency(TCurrencyValue v) { SetFixed(qmcCurrency, v); }
void TQXMemoryCell::SetAsBoolean(bool v) { SetFixed(qmcBoolean, static_cast<std::uint8_t>(v ? 1 : 0)); }
void TQXMemoryCell::SetAsDateTime(TDateTime v) { SetFixed(qmcDateTime, v); }
// Date and time split one number of days: 45000.75 is stored as 45000 by SetAsDate and as 0.75 by
// SetAsTime.
void TQXMemoryCell::SetAsDate(TDateTime v) { SetFixed(qmcDate, std::trunc(v)); }
void TQXMemoryCell::SetAsTime(TDateTime v) { SetFixed(qmcTime, v - std::trunc(v)); }

void TQXMemoryCell::SetAsExtended(TExtended v) {
  // The 80-bit image: the x87 format that long double has on x86-64.
  static_assert(std::numeric_limits<TExtended>::digits == 64, "80-bit extended long double expected");
  // SetFixed does not suit this type: a long double takes 16 bytes in memory on x86-64, but only
  // the first 10 carry the value and the table gives 10.
  SetValueType(qmcExtended, 10);
  std::memcpy(Data, &v, 10);
}

void TQXMemoryCell::SetAsGUID(const TGUID& g) {
  SetValueType(qmcGUID, 16);
  auto bytes = g.ToBytes();
  std::memcpy(Data, bytes.data(), 16);
}

// Only for the variable types; a fixed type would get its table size, whatever the length of s. An
// empty string ends up without a block, hence the test before memcpy.
void TQXMemoryCell::SetAsRawByteValue(TQXMemoryCellType type, const std::string& s) {
  SetValueType(type, static_cast<std::int64_t>(s.size()));
  if (!s.empty()) std::memcpy(Data, s.data(), s.size());
}

void TQXMemoryCell::SetAsAnsiString(const std::string& s) { SetAsRawByteValue(qmcAnsiString, s); }

void TQXMemoryCell::SetAsRawString(const std::string& s) { SetAsRawByteValue(qmcAnsiString, s); }

// Size counts bytes, two for each UTF-16 unit, so the longest text is 32767 units (65534 bytes);
// one more makes 65536 and SetValueType raises.
void TQXMemoryCell::SetAsWideString(const std::u16string& w) {
  SetValueType(qmcWideString, static_cast<std::int64_t>(w.size()) * 2);
  auto* b = static_cast<std::uint8_t*>(Data);
  for (std::size_t i = 0; i < w.size(); ++i) {
    b[2 * i] = static_cast<std::uint8_t>(w[i]);
    b[2 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
  }
}

void TQXMemoryCell::SetAsString(const std::string& s) {
  if (GetStringKind() == qskWide) {
    SetAsWideString(platform::AnsiToWide(s));
  } else {
    SetAsAnsiString(s);
  }
}

void TQXMemoryCell::SetAsVariant(const TVariant& v) {
  using namespace platform;
  switch (v.VarType()) {
    case varEmpty:
    // Clear also returns the flags to their default, so a wide cell given Null stores the next
    // SetAsString as ANSI.
    case varNull: Clear(); break;
    case varSmallint: SetAsSmallInt(static_cast<std::int16_t>(v.RawInt())); break;
    case varInteger: SetAsInteger(static_cast<std::int32_t>(v.RawInt())); break;
    case varSingle: SetAsSingle(static_cast<float>(v.RawReal())); break;
    case varDouble: SetAsDouble(v.RawReal()); break;
    // The raw integer of a currency variant is handed on as the scaled amount, without multiplying
    // again.
    case varCurrency: SetAsCurrency(v.RawInt()); break;
    case varDate: SetAsDateTime(v.RawReal()); break;
    case varOleStr: SetAsWideString(v.RawWide()); break;
    case varBoolean: SetAsBoolean(v.RawInt() != 0); break;
    case varShortInt: SetAsShortInt(static_cast<std::int8_t>(v.RawInt())); break;
    case varByte: SetAsByte(static_cast<std::uint8_t>(v.RawInt())); break;
    case varWord: SetAsWord(static_cast<std::uint16_t>(v.RawInt())); break;
    case varLongWord: SetAsLongWord(static_cast<std::uint32_t>(v.RawInt())); break;
    case varInt64: SetAsInt64(v.RawInt()); break;
    case varString:
    case varStrArg: SetAsString(v.RawString()); break;
    default: break;  // other types leave the cell as it is
  }
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

// The float-to-date conversion of the runtime: 0001-01-01 .. 9999-12-31.
TDateTime FloatToDateTime(TExtended x) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // upper bound is exclusive, which lets a time on the last day pass, such as 2958465.75.
  if (!(x >= -693593.0L && x < 2958466.0L)) {
    throw EConvertError(platform::FloatToStr(x) + " is not a valid date and time");
  }
  return static_cast<TDateTime>(x);
}

}  // namespace

// The Real48 and extended cases read Data without a check, so callers test HasValue first, as
// DomainValue, GetAsAnsiString and GetAsVariant do. A type that is not a float gives 0.
TExtended TQXMemoryCell::StoredFloat() const {
  switch (ValueType) {
    case qmcSingle: return GetFixed<float>();
    case qmcReal48: return DecodeReal48(static_cast<const std::uint8_t*>(Data));
    case qmcDouble: return GetFixed<double>();
    case qmcExtended: {
      // Only 10 bytes are copied in; starting from 0 keeps the remaining padding bytes from being
      // left unset.
      TExtended v = 0;
      std::memcpy(&v, Data, 10);
      return v;
    }
    case qmcComp: return static_cast<TExtended>(GetFixed<std::int64_t>());
    default: return 0;
  }
}

// Reduces the stored types to the domains whose conversions TQXDomainValue implements, so a new
// type needs one line here instead of one in each Convert method. An empty cell, bytes and a GUID
// return the default-constructed value.
TQXDomainValue TQXMemoryCell::DomainValue() const {
  TQXDomainValue d;
  if (!HasValue()) return d;
  switch (ValueType) {
    case qmcByte: d.Int = GetFixed<std::uint8_t>(); d.Domain = TQXDomainValue::dvUInt64; break;
    case qmcWord: d.Int = GetFixed<std::uint16_t>(); d.Domain = TQXDomainValue::dvUInt64; break;
    case qmcLongWord: d.Int = GetFixed<std::uint32_t>(); d.Domain = TQXDomainValue::dvUInt64; break;
    // The 64 bits travel in the signed Int field and the domain marks them as unsigned: the
    // largest value, all bits set, is held as -1.
    case qmcUInt64: d.Int = GetFixed<std::int64_t>(); d.Domain = TQXDomainValue::dvUInt64; break;
    case qmcShortInt: d.Int = GetFixed<std::int8_t>(); d.Domain = TQXDomainValue::dvInt64; break;
    case qmcSmallInt: d.Int = GetFixed<std::int16_t>(); d.Domain = TQXDomainValue::dvInt64; break;
    case qmcInteger: d.Int = GetFixed<std::int32_t>(); d.Domain = TQXDomainValue::dvInt64; break;
    case qmcInt64: d.Int = GetFixed<std::int64_t>(); d.Domain = TQXDomainValue::dvInt64; break;
    case qmcSingle:
    case qmcReal48:
    case qmcDouble:
    case qmcExtended:
    case qmcComp: d.Real = StoredFloat(); d.Domain = TQXDomainValue::dvExtended; break;
    case qmcCurrency: d.Int = GetFixed<std::int64_t>(); d.Domain = TQXDomainValue::dvCurrency; break;
    case qmcDateTime:
    case qmcDate:
    case qmcTime: d.Real = GetFixed<double>(); d.Domain = TQXDomainValue::dvDateTime; break;
    case qmcBoolean: d.Int = GetFixed<std::uint8_t>() != 0 ? 1 : 0; d.Domain = TQXDomainValue::dvBoolean; break;
    case qmcAnsiString:
    // GetAsString does not come back here for texts, whereas GetAsAnsiString formats integers
    // through the Convert methods and so through this one. Keep it that way, or the two would call
    // each other endlessly.
    case qmcWideString: d.Text = GetAsString(); d.Domain = TQXDomainValue::dvString; break;
    default: break;
  }
  return d;
}

std::int64_t TQXMemoryCell::ConvertToInt64() const { return DomainValue().ToInt64(); }

// The text "-1" therefore gives 18446744073709551615.
std::uint64_t TQXMemoryCell::ConvertToUInt64() const {
  const TQXDomainValue d = DomainValue();
  // Texts read signed here: a minus sign gives the two's complement bits.
  if (d.Domain == TQXDomainValue::dvString) return static_cast<std::uint64_t>(ParseInt64(d.Text));
  return d.ToUInt64();
}

TExtended TQXMemoryCell::ConvertToExtended() const { return DomainValue().ToExtended(); }

TCurrencyValue TQXMemoryCell::ConvertToCurrency() const { return DomainValue().ToCurrency(); }

TDateTime TQXMemoryCell::ConvertToDateTime() const {
  const TQXDomainValue d = DomainValue();
  // Floats go through the runtime's checked float-to-date conversion.
  if (d.Domain == TQXDomainValue::dvExtended) return FloatToDateTime(d.Real);
  return d.ToDateTime();
}

bool TQXMemoryCell::ConvertToBoolean() const { return DomainValue().ToBoolean(); }

// The narrow getters share one pattern: the exact type is read directly, anything else is
// converted to 64 bits and cut to the low bits without a range check. An integer 300 (12Ch) read
// as ShortInt gives 2Ch = 44.
std::int8_t TQXMemoryCell::GetAsShortInt() const {
  if (ValueType == qmcShortInt && HasValue()) return GetFixed<std::int8_t>();
  return static_cast<std::int8_t>(ConvertToInt64());
}

std::int16_t TQXMemoryCell::GetAsSmallInt() const {
  if (ValueType == qmcSmallInt && HasValue()) return GetFixed<std::int16_t>();
  return static_cast<std::int16_t>(ConvertToInt64());
}

std::int32_t TQXMemoryCell::GetAsInteger() const {
  if (ValueType == qmcInteger && HasValue()) return GetFixed<std::int32_t>();
  return static_cast<std::int32_t>(ConvertToInt64());
}

std::int64_t TQXMemoryCell::GetAsInt64() const {
  if (ValueType == qmcInt64 && HasValue()) return GetFixed<std::int64_t>();
  return ConvertToInt64();
}

std::uint64_t TQXMemoryCell::GetAsUInt64() const {
  if (ValueType == qmcUInt64 && HasValue()) return GetFixed<std::uint64_t>();
  return ConvertToUInt64();
}

double TQXMemoryCell::GetAsDouble() const {
  if (ValueType == qmcDouble && HasValue()) return GetFixed<double>();
  return static_cast<double>(ConvertToExtended());
}

// The result is scaled by 10 000: a double of 12.5 gives 125000. An amount whose scaled value does
// not fit 64 bits, from about 922 337 203 685 477 upwards, raises instead of wrapping.
TCurrencyValue TQXMemoryCell::GetAsCurrency() const {
  if (ValueType == qmcCurrency && HasValue()) return GetFixed<std::int64_t>();
  if (!HasValue()) return 0;
  // Through the float value, so texts are read with ParseFloat.
  TExtended x = ConvertToExtended();
  TCurrencyValue c;
  if (!platform::TryRoundToInt64(x * 10000.0L, c)) {
    throw EConvertError(platform::FloatToStr(x) + " is not a valid currency value");
  }
  return c;
}

TDateTime TQXMemoryCell::GetAsDateTime() const {
  // The three date types share the same double, so each is returned as stored; a date cell has no
  // fraction and a time cell no whole days.
  if ((ValueType == qmcDateTime || ValueType == qmcDate || ValueType == qmcTime) && HasValue())
    return GetFixed<double>();
  return ConvertToDateTime();
}

bool TQXMemoryCell::GetAsBoolean() const {
  if (ValueType == qmcBoolean && HasValue()) return GetFixed<std::uint8_t>() != 0;
  return ConvertToBoolean();
}

// No conversion takes place: any other type, even a text that spells a GUID, gives the default
// TGUID.
TGUID TQXMemoryCell::GetAsGUID() const {
  if (ValueType == qmcGUID && HasValue() && Size == 16) return TGUID::FromBytes(static_cast<const std::uint8_t*>(Data));
  return TGUID{};
}

// Integers are widened through the Convert methods so that one signed and one unsigned format
// serve all widths. Bytes have no text form and give an empty string, as does a cell without a
// value.
std::string TQXMemoryCell::GetAsAnsiString() const {
  if (!HasValue()) return {};
  switch (ValueType) {
    case qmcByte:
    case qmcWord:
    case qmcLongWord:
    case qmcUInt64: return FormatUInt64Value(ConvertToUInt64());
    case qmcShortInt:
    case qmcSmallInt:
    case qmcInteger:
    case qmcInt64: return FormatInt64Value(ConvertToInt64());
    case qmcDateTime: return FormatDateTimeValue(GetFixed<double>());
    case qmcSingle:
    case qmcReal48:
    case qmcDouble:
    case qmcExtended:
    case qmcComp: return FormatFloatValue(StoredFloat());
    case qmcCurrency: return FormatCurrencyValue(GetFixed<std::int64_t>());
    case qmcBoolean: return FormatBooleanValue(GetFixed<std::uint8_t>() != 0);
    case qmcAnsiString: return GetAnsiData();
    case qmcDate: return FormatDateValue(GetFixed<double>());
    case qmcTime: return FormatTimeValue(GetFixed<double>());
    case qmcWideString: return platform::WideToAnsi(GetWideData());
    case qmcGUID: return FormatGUIDValue(GetAsGUID());
    default: return {};
  }
}

std::u16string TQXMemoryCell::GetAsWideString() const {
  if (ValueType == qmcWideString) return GetWideData();
  return platform::AnsiToWide(GetAsAnsiString());
}

std::string TQXMemoryCell::GetAsString() const {
  if (GetStringKind() == qskWide) return platform::WideToAnsi(GetAsWideString());
  return GetAsAnsiString();
}

TVariant TQXMemoryCell::GetAsVariant() const {
  if (!HasValue()) {
    // An empty text has no bytes and so fails HasValue, but it is still a text: it gives an empty
    // string, not Null, and stays distinct from a typeless cell.
    if ((ValueType == qmcAnsiString || ValueType == qmcWideString) && Size == 0) return TVariant(std::string());
    return TVariant::Null();
  }
  switch (ValueType) {
    case qmcByte: return TVariant::Byte(GetFixed<std::uint8_t>());
    case qmcWord: return TVariant::Word(GetFixed<std::uint16_t>());
    case qmcLongWord: return TVariant::LongWord(GetFixed<std::uint32_t>());
    case qmcShortInt: return TVariant::ShortInt(GetFixed<std::int8_t>());
    case qmcSmallInt: return TVariant::SmallInt(GetFixed<std::int16_t>());
    case qmcInteger: return TVariant::Integer(GetFixed<std::int32_t>());
    case qmcInt64: return TVariant::Int64(GetFixed<std::int64_t>());
    case qmcUInt64: return TVariant::Int64(static_cast<std::int64_t>(GetFixed<std::uint64_t>()));
    case qmcDateTime: return TVariant::Date(GetFixed<double>());
    case qmcSingle:
    case qmcReal48:
    case qmcDouble:
    case qmcExtended:
    case qmcComp: return TVariant::Double(static_cast<double>(StoredFloat()));
    // Only qmcDateTime becomes a date variant. These two become doubles, so SetAsVariant on the
    // result makes a qmcDouble cell.
    case qmcDate:
    case qmcTime: return TVariant::Double(GetFixed<double>());
    case qmcCurrency: return TVariant::Currency(GetFixed<std::int64_t>());
    case qmcBoolean: return TVariant::Boolean(GetFixed<std::uint8_t>() != 0);
    case qmcAnsiString: return TVariant(GetAnsiData());
    case qmcWideString: return TVariant(GetWideData());
    default: return TVariant::Null();
  }
}

// ---------------------------------------------------------------------------
// Image

TQXByteReader OpenImage(const void* p, std::int64_t available, const platform::TObject* reader) {
  // A negative count would turn into a huge one in the cast to size_t and disable the reader's
  // bounds, so it counts as no bytes at all.
  return TQXByteReader(p, available < 0 ? 0 : static_cast<std::size_t>(available), "ReadFromBuffer", reader,
                       "Invalid image: %s needs %d bytes, %d remain");
}

// Adds the prefix that the reader's own message already carries, so both kinds of error read
// alike. Callers continue as if the check had passed, so this must not return.
void ImageFail(const TQXByteReader& r, const std::string& fmt, const TQXArgs& args) {
  r.Fail("Invalid image: " + fmt, args);
}

// An integer cell holding 1 becomes 06 04 00 01 00 00 00, and the result is p + 7, where the next
// image can start. The caller provides the room.
std::uint8_t* WriteCellImage(std::uint8_t* p, TQXMemoryCellType type, const void* data, std::uint16_t size) {
  p[0] = type;
  PutLE16(p + 1, size);
  if (size && data) std::memcpy(p + kCellImageHeader, data, size);
  return p + kCellImageHeader + size;
}

std::int64_t TQXMemoryCell::WriteToBuffer(void* p) const {
  if (!p) return 0;
  auto* b = static_cast<std::uint8_t*>(p);
  return WriteCellImage(b, ValueType, Data, Size) - b;
}

// The checks run before SetValueType, so a refused image finds the cell still as Clear left it.
// Clear also resets the flags, which the image does not carry. The result, 3 + size, lets a caller
// step to the next image; 00 00 00 reads as an empty cell and gives 3.
std::int64_t TQXMemoryCell::ReadFromBuffer(const void* p, std::int64_t available) {
  Clear();
  if (!p) return 0;
  TQXByteReader r = OpenImage(p, available, this);
  const std::uint8_t type = r.U8("cell type");
  const std::uint16_t size = r.U16("cell size");
  if (type >= kMemoryCellTypeCount) ImageFail(r, "cell type %d is unknown", {static_cast<int>(type)});
  // The getters read a fixed type by its own width, so a size that differs from the table must not
  // enter the cell.
  if (!IsVariableCellType(type) && size != MemoryCellTypeSizes[type]) {
    ImageFail(r, "a cell of type %d cannot hold %d bytes", {static_cast<int>(type), static_cast<int>(size)});
  }
  if (type == qmcWideString && size % 2 != 0) ImageFail(r, "wide text of %d bytes", {static_cast<int>(size)});
  const std::uint8_t* value = r.Bytes(size, "cell value").data();
  SetValueType(static_cast<TQXMemoryCellType>(type), size);
  if (size) CopyMemBlock(value, Data, size);
  return static_cast<std::int64_t>(r.Position());
}

// ---------------------------------------------------------------------------
// Ordering

int CompareCellVariants(const TVariant& a, const TVariant& b) {
  // A text that is no number against a number: unequal without an order,
  // so a sort over a mixed column still completes.
  platform::TVariantRelationship r;
  if (!platform::TryVarCompareValue(a, b, r)) r = platform::TVariantRelationship::vrNotEqual;
  return VariantOrder(r, a);
}

// The type of a decides how b is read: with a text on the left b is turned into text, with a
// number on the left both are compared as variants. The null and typeless cases come first because
// the code after them uses both cells and assumes they have a type.
int CompareCells(const TQXMemoryCell* a, const TQXMemoryCell* b, bool caseSensitive) {
  if (!a && !b) return 0;
  if (!b) return 1;
  if (!a) return -1;
  if (a->ValueType == qmcEmpty && b->ValueType == qmcEmpty) return 0;
  if (a->ValueType == qmcEmpty) return -1;
  if (b->ValueType == qmcEmpty) return 1;
  switch (a->ValueType) {
    case qmcAnsiString: {
      const auto& kind = DefaultStringClass();
      return caseSensitive ? CompareStrA(kind, a->GetAsAnsiString(), b->GetAsAnsiString())
                           : CompareTextA(kind, a->GetAsAnsiString(), b->GetAsAnsiString());
    }
    case qmcWideString: {
      const auto& kind = TQXWideString::Kind();
      return caseSensitive ? CompareStrW(kind, a->GetAsWideString(), b->GetAsWideString())
                           : CompareTextW(kind, a->GetAsWideString(), b->GetAsWideString());
    }
    case qmcBytes:
      // Size goes before content, so the single byte FF sorts before 00 00. Past this line the
      // sizes are equal and a->Size bounds both blocks.
      if (a->Size != b->Size) return a->Size > b->Size ? 1 : -1;
      return CompareMemBlock(a->Data, b->Data, a->Size);
    case qmcGUID:
      // b may be of another type with fewer than 16 bytes; then the sizes alone decide, and a GUID
      // sorts after a 4-byte integer.
      if (a->Size < 16 || b->Size < 16 || !a->Data || !b->Data) return a->Size < b->Size ? -1 : a->Size > b->Size;
      return CompareMemBlock(a->Data, b->Data, 16);
    default:
      // Bytes and GUIDs are handled above because GetAsVariant returns Null for them, which would
      // make all of them look alike. ValueType is a public field, so a number beyond the known
      // types is possible and compares as equal.
      if (a->ValueType < kMemoryCellTypeCount) return CompareCellVariants(a->GetAsVariant(), b->GetAsVariant());
      return 0;
  }
}

}  // namespace qx
