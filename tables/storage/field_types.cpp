/*
 * Describes the stored field types, answers questions about them and converts their values to and
 * from stored bytes. The descriptor table is the centre: it is inverted once into two byte-indexed
 * arrays, and lookups by type or by code go through these to a row, with a fallback when there is
 * none. The predicates and categories compare type numbers as ranges instead, so they depend on
 * the order of the enum. The empty markers written by WriteEmptyMarker also serve the marker test
 * and the low key fills. Apart from tables that stay constant once built, no state is shared; the
 * writers work on buffers the caller must have sized.
 */
#include "tables/storage/field_types.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace qx {

using namespace platform;

// Row order is not type order: row 0 holds qftAutoInc64, whose type number is 8. Each code and
// each type stands in exactly one row, which keeps the reverse lookups unambiguous. A Size of 0
// marks types whose width comes from the field definition, such as strings and bytes.
const std::array<TQXDescFieldType, kQXFieldTypeCount> QXDescFieldTypes = {{
    {'+', qftAutoInc64, 8, 4, qscFixed, ftAutoInc, kVtInt64, nullptr},
    {'S', qftLongString, 0, 0, qscConverted, ftString, kVtString, "VARCHAR"},
    {'B', qftBoolean, 1, 2, qscFixed, ftBoolean, kVtBoolean, "BOOL"},
    {'D', qftDate, 4, 8, qscConverted, ftDate, kVtDate, nullptr},
    {'T', qftSmallTime, 3, 8, qscConverted, ftTime, kVtDate, nullptr},
    {'@', qftDateTime, 7, 8, qscConverted, ftDateTime, kVtDate, "DATE"},
    {'H', qftShortInt, 1, 2, qscFixed, ftSmallint, kVtShortInt, nullptr},
    {'M', qftSmallInt, 2, 2, qscFixed, ftSmallint, kVtSmallInt, "SHORT"},
    {'I', qftLongInt, 4, 4, qscFixed, ftInteger, kVtInteger, nullptr},
    {'8', qftInt64, 8, 8, qscFixed, ftLargeint, kVtInt64, "LONG"},
    {'Y', qftByte, 1, 2, qscFixed, ftWord, kVtByte, nullptr},
    {'W', qftWord, 2, 2, qscFixed, ftWord, kVtWord, nullptr},
    {'L', qftLongWord, 4, 8, qscFixed, ftLargeint, kVtLongWord, nullptr},
    {'G', qftSingle, 4, 8, qscFixed, ftFloat, kVtSingle, nullptr},
    {'R', qftReal48, 6, 8, qscFixed, ftFloat, kVtDouble, nullptr},
    {'F', qftDouble, 8, 8, qscFixed, ftFloat, kVtDouble, nullptr},
    {'E', qftExtended, 10, 8, qscFixed, ftFloat, kVtDouble, "DOUBLE PRECISION"},
    {'C', qftCurrency, 8, 8, qscFixed, ftCurrency, kVtCurrency, "CURRENCY"},
    {'0', qftBytes, 0, 0, qscConverted, ftBytes, kVtNull, nullptr},
    {'O', qftLongMemo, 16, 16, qscBlob, ftMemo, kVtString, "TEXT BLOB"},
    {'V', qftVarBytes, 16, 16, qscBlob, ftVarBytes, kVtNull, "BLOB"},
    {'N', qftTime, 4, 8, qscConverted, ftTime, kVtDate, nullptr},
    {'P', qftComp, 8, 8, qscFixed, ftFloat, kVtDouble, nullptr},
    {'A', qftBitmap, 16, 16, qscBlob, ftGraphic, kVtNull, "GLOB"},
    {'X', qftFmtText, 16, 16, qscBlob, ftFmtMemo, kVtNull, "BLOB"},
    {'U', qftWideString, 0, 0, qscConverted, ftWideString, kVtOleStr, "VARCHAR"},
    {'2', qftWideMemo, 16, 16, qscBlob, ftWideMemo, kVtOleStr, "TEXT BLOB"},
    {'&', qftSmallDateTime, 6, 8, qscConverted, ftDateTime, kVtDate, "DATE"},
    {'4', qftUInt64, 8, 8, qscFixed, ftLargeint, kVtInt64, "LONG"},
    {'#', qftAutoInc32, 4, 4, qscFixed, ftAutoInc, kVtInteger, nullptr},
    {'%', qftAutoInc16, 2, 4, qscFixed, ftAutoInc, kVtSmallInt, nullptr},
    {'*', qftAutoInc8, 1, 4, qscFixed, ftAutoInc, kVtShortInt, nullptr},
    {'=', qftGUID, 16, 16, qscConverted, ftGuid, kVtNull, nullptr},
}};

namespace {

// Indexed by type number, not by row, with entry 0 for qftUnknown. The order must follow
// TQXFieldType, for example entry 9 is "Date" because qftDate is 9.
constexpr const char* kFieldTypeNames[kQXFieldTypeCount + 1] = {
    "Unknown",   "Byte",     "Word",     "LongWord",   "ShortInt",      "SmallInt", "LongInt",
    "Int64",     "AutoInc64", "Date",    "Time",       "SmallTime",     "DateTime", "Single",
    "Real48",    "Double",   "Extended", "Comp",       "Currency",      "Boolean",  "LongString",
    "Bytes",     "LongMemo", "VarBytes", "Bitmap",     "FmtText",       "WideString", "WideMemo",
    "SmallDateTime", "UInt64", "AutoInc32", "AutoInc16", "AutoInc8",    "GUID"};

// Row number by type code, built once from the descriptor table.
struct RowIndex {
  // 256 entries cover every value of a one-byte type or code, so lookups need no range check. Row
  // numbers run from 0 to 32 and fit a signed byte, which leaves -1 free for "no row".
  std::array<std::int8_t, 256> byType{};
  std::array<std::int8_t, 256> byCode{};
  RowIndex() {
    // The arrays start zeroed, and 0 is a valid row, so without this fill an unknown type would be
    // taken for qftAutoInc64.
    byType.fill(-1);
    byCode.fill(-1);
    for (int i = 0; i < kQXFieldTypeCount; ++i) {
      byType[QXDescFieldTypes[i].FieldType] = static_cast<std::int8_t>(i);
      byCode[static_cast<std::uint8_t>(QXDescFieldTypes[i].Code)] = static_cast<std::int8_t>(i);
    }
  }
};

// The index is built at the first lookup; C++ guarantees that a local static is initialised once
// even when threads arrive together.
const RowIndex& Rows() {
  static const RowIndex rows;
  return rows;
}

template <class T>
void Put(void* buf, T value) {
  // A copy rather than a pointer cast, because a field may start at an unaligned address. The
  // width written is that of T, so callers name T explicitly.
  std::memcpy(buf, &value, sizeof(T));  // little-endian host, as the file formats
}

template <class T>
T Get(const void* buf) {
  T value;
  std::memcpy(&value, buf, sizeof(T));
  return value;
}

}  // namespace

int FieldTypeRow(TQXFieldType type) { return Rows().byType[type]; }

// The cast matters where char is signed: a code above 7Fh would otherwise become a negative index.
int FieldTypeRowOfCode(char code) { return Rows().byCode[static_cast<std::uint8_t>(code)]; }

// The pointer refers to the constant table, so the caller does not own it and it stays valid for
// the life of the process.
const TQXDescFieldType* FieldTypeDesc(TQXFieldType type) {
  int row = FieldTypeRow(type);
  return row < 0 ? nullptr : &QXDescFieldTypes[row];
}

TQXFieldType FieldTypeOfCode(char code) {
  int row = FieldTypeRowOfCode(code);
  return row < 0 ? qftUnknown : QXDescFieldTypes[row].FieldType;
}

char FieldTypeCode(TQXFieldType type) {
  const TQXDescFieldType* desc = FieldTypeDesc(type);
  return desc ? desc->Code : '\0';
}

std::uint16_t FieldTypeStoredSize(TQXFieldType type) {
  const TQXDescFieldType* desc = FieldTypeDesc(type);
  return desc ? desc->Size : 0;
}

// qscFixed is also the answer for a type without a row; a caller that must tell the two apart
// needs FieldTypeDesc.
TQXStorageClass FieldTypeStorageClass(TQXFieldType type) {
  const TQXDescFieldType* desc = FieldTypeDesc(type);
  return desc ? desc->StorageClass : qscFixed;
}

const char* FieldTypeName(TQXFieldType type) {
  // The count is also the highest type number, so 33 is still a valid index and anything above
  // falls back to entry 0.
  return type <= kQXFieldTypeCount ? kFieldTypeNames[type] : kFieldTypeNames[0];
}

// The constants are kept as bit patterns and reinterpreted, not converted, so the values match the
// stored bytes exactly. The minimum pattern 1 is the smallest positive subnormal.
float QXEmptySingle() { return std::bit_cast<float>(QXEmptySingleBits); }
float QXMinSingle() { return std::bit_cast<float>(QXMinSingleBits); }
float QXMaxSingle() { return std::bit_cast<float>(QXMaxSingleBits); }
double QXEmptyDouble() { return std::bit_cast<double>(QXEmptyDoubleBits); }
double QXMinDouble() { return std::bit_cast<double>(QXMinDoubleBits); }
double QXMaxDouble() { return std::bit_cast<double>(QXMaxDoubleBits); }

// Floating markers are written from their bit patterns and Currency from its scaled integer, so no
// rounding can alter them. The returned count equals the type's Size in the descriptor table, and
// callers may rely on 0 meaning that buf was left untouched.
std::size_t WriteEmptyMarker(void* buf, TQXFieldType type) {
  switch (type) {
    case qftByte: Put<std::uint8_t>(buf, QXEmptyByte); return 1;
    case qftWord: Put<std::uint16_t>(buf, QXEmptyWord); return 2;
    case qftLongWord: Put<std::uint32_t>(buf, QXEmptyLongWord); return 4;
    case qftUInt64: Put<std::uint64_t>(buf, QXEmptyUInt64); return 8;
    case qftShortInt: Put<std::int8_t>(buf, QXEmptyShortInt); return 1;
    case qftSmallInt: Put<std::int16_t>(buf, QXEmptySmallInt); return 2;
    case qftLongInt: Put<std::int32_t>(buf, QXEmptyLongInt); return 4;
    case qftInt64: Put<std::int64_t>(buf, QXEmptyInt64); return 8;
    case qftSingle: Put<std::uint32_t>(buf, QXEmptySingleBits); return 4;
    case qftReal48: std::memcpy(buf, QXEmptyReal48.data(), 6); return 6;
    case qftDouble: Put<std::uint64_t>(buf, QXEmptyDoubleBits); return 8;
    case qftExtended: std::memcpy(buf, QXEmptyExtended.data(), 10); return 10;
    case qftComp: Put<std::int64_t>(buf, QXEmptyComp); return 8;
    case qftCurrency: Put<std::int64_t>(buf, QXEmptyCurrencyStored); return 8;
    case qftGUID: std::memset(buf, QXEmptyGUIDByte, 16); return 16;
    default: return 0;
  }
}

// Compares raw bytes, so buf must hold the type's full stored width. For qftByte a stored 255
// answers true and a stored 0 answers false; a type without a marker answers false whatever the
// bytes are.
bool IsEmptyMarker(const void* buf, TQXFieldType type) {
  // Every record read tests its fields: the markers are written once, and
  // the usual widths compare as one load.
  struct Marker {
    std::size_t size = 0;
    // Sixteen bytes hold the longest marker, that of the GUID.
    std::uint8_t bytes[16] = {};
  };
  static const auto markers = [] {
    std::array<Marker, kQXFieldTypeCount + 1> m{};
    for (int t = 0; t <= kQXFieldTypeCount; ++t) m[t].size = WriteEmptyMarker(m[t].bytes, static_cast<TQXFieldType>(t));
    return m;
  }();
  // Must come before the indexing: the type is a byte and can reach 255, while the cache has 34
  // entries.
  if (type > kQXFieldTypeCount) return false;
  const Marker& m = markers[type];
  switch (m.size) {
    case 0: return false;
    case 1: return Get<std::uint8_t>(buf) == m.bytes[0];
    case 2: return Get<std::uint16_t>(buf) == Get<std::uint16_t>(m.bytes);
    case 4: return Get<std::uint32_t>(buf) == Get<std::uint32_t>(m.bytes);
    case 8: return Get<std::uint64_t>(buf) == Get<std::uint64_t>(m.bytes);
    // Reached by the 6-byte Real48, the 10-byte Extended and the 16-byte GUID.
    default: return std::memcmp(buf, m.bytes, m.size) == 0;
  }
}

// Rebiases the exponent from 1023 to 129 and shortens the fraction from 52 to 39 bits. For 1.0 the
// exponent 1023 becomes 129, giving the bytes 81 00 00 00 00 00; for -1.0 the last byte is 80.
void DoubleToReal48(double value, std::uint8_t out[6]) {
  // Clearing first lets each early return below leave a complete zero.
  std::memset(out, 0, 6);
  // The comparison also catches negative zero, whose sign is dropped. NaN has no Real48 form and
  // becomes zero.
  if (value == 0 || std::isnan(value)) return;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bool negative = bits >> 63;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((1ull << 52) - 1);
  if (exponent == 0) return;  // double subnormals are far below the Real48 range
  // Round the 52-bit fraction to 39 bits, to nearest.
  std::uint64_t mantissa = (fraction + (1ull << 12)) >> 13;
  int e48 = exponent - 1023 + 129;
  // A fraction of nearly all ones rounds up to 2^39, which no longer fits. The value is then the
  // next power of two: a double just below 2 gets fraction 0 and its exponent goes from 129 to
  // 130.
  if (mantissa >> 39) {  // rounding carried into the integer bit
    mantissa = 0;
    ++e48;
  }
  // Exponent 0 is reserved for zero. The test has to follow the rounding, since a carry can lift a
  // value from 0 to the smallest usable exponent, 1.
  if (e48 <= 0) return;
  // Infinity arrives here as well and is clamped like any value that is too large, keeping its
  // sign.
  if (e48 > 255 || exponent == 0x7FF) {
    e48 = 255;
    mantissa = (1ull << 39) - 1;
  }
  out[0] = static_cast<std::uint8_t>(e48);
  for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  // The fraction fills only 39 of the 40 bits, so the top bit of the last byte is free for the
  // sign.
  out[5] = static_cast<std::uint8_t>((out[5] & 0x7F) | (negative ? 0x80 : 0));
}

// Exact: 39 fraction bits fit into 52, and exponent bytes 1 to 255 map to 895 to 1149, well inside
// the normal double range. A zero exponent byte gives 0 whatever the other bytes hold.
double Real48ToDouble(const std::uint8_t in[6]) {
  if (in[0] == 0) return 0;
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 5; ++i) mantissa |= static_cast<std::uint64_t>(in[1 + i]) << (8 * i);
  bool negative = mantissa >> 39 & 1;
  mantissa &= (1ull << 39) - 1;
  // For bytes below 129 the unsigned subtraction wraps, and adding 1023 wraps it back, so byte 1
  // still gives 895.
  std::uint64_t exponent = static_cast<std::uint64_t>(in[0]) - 129 + 1023;
  std::uint64_t bits = (negative ? 1ull << 63 : 0) | exponent << 52 | mantissa << 13;
  return std::bit_cast<double>(bits);
}

void DoubleToExtended(double value, std::uint8_t out[10]) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::uint16_t sign = static_cast<std::uint16_t>((bits >> 63) << 15);
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((1ull << 52) - 1);
  std::uint64_t significand = 0;
  int e80 = 0;
  if (exponent == 0x7FF) {
    e80 = 0x7FFF;
    // Shifting by 11 moves the 52 fraction bits directly under the explicit integer bit. A zero
    // fraction stays an infinity and a non-zero one stays a NaN.
    significand = (1ull << 63) | (fraction << 11);
  } else if (exponent != 0) {
    e80 = exponent - 1023 + 16383;
    significand = (1ull << 63) | (fraction << 11);
  } else if (fraction != 0) {
    // A double subnormal is a normal extended: shift the leading one up.
    int shift = std::countl_zero(fraction) ;  // fraction < 2^52, so shift >= 12
    significand = fraction << shift;
    // For the smallest subnormal, 2^-1074, the fraction is 1 and the shift 63, so the exponent is
    // 16383 - 1022 - 52 = 15309, which is 16383 - 1074.
    e80 = 16383 - 1022 - (shift - 11);
  }
  Put<std::uint64_t>(out, significand);
  Put<std::uint16_t>(out + 8, static_cast<std::uint16_t>(sign | e80));
}

double ExtendedToDouble(const std::uint8_t in[10]) {
  std::uint64_t significand = Get<std::uint64_t>(in);
  std::uint16_t se = Get<std::uint16_t>(in + 8);
  bool negative = se >> 15;
  int e80 = se & 0x7FFF;
  double result;
  if (e80 == 0x7FFF) {
    // The shift discards the explicit integer bit, so only the fraction decides between NaN and
    // infinity.
    result = (significand << 1) ? NAN : INFINITY;
  } else if (significand == 0) {
    result = 0;
  } else {
    // ldexp handles the overflow to infinity and the underflow to
    // subnormals and zero.
    int e = (e80 == 0 ? 1 : e80) - 16383 - 63;
    // A 64-bit significand does not fit the 53 bits of a double. Its upper 53 and lower 11 bits
    // each convert exactly, which leaves the rounding of a normal result to the addition.
    result = std::ldexp(static_cast<double>(significand >> 11), e + 11) +
             std::ldexp(static_cast<double>(significand & 0x7FF), e);
  }
  return negative ? -result : result;
}

// Types 0 to 8 and 29 to 32 are the integers, so a new type number inside either range would
// change the answer.
bool IsIntegerFieldType(TQXFieldType type) { return type <= qftAutoInc64 || (type >= qftUInt64 && type <= qftAutoInc8); }

bool IsUnsignedFieldType(TQXFieldType type) { return type <= qftLongWord || type == qftUInt64; }

bool IsIntegerOrGUIDFieldType(TQXFieldType type) {
  return IsIntegerFieldType(type) || IsUnsignedFieldType(type) || type == qftGUID;
}

bool IsFloatFieldType(TQXFieldType type) { return type == qftUnknown || (type >= qftSingle && type <= qftComp); }

bool IsDateTimeFieldType(TQXFieldType type) {
  return type == qftUnknown || (type >= qftDate && type <= qftDateTime) || type == qftSmallDateTime;
}

bool IsBinaryFieldType(TQXFieldType type) {
  return type == qftUnknown || type == qftBytes || (type >= qftVarBytes && type <= qftFmtText);
}

// qftWideMemo is tested apart because qftWideString lies between it and the other blob types.
bool IsBlobFieldType(TQXFieldType type) {
  return (type >= qftLongMemo && type <= qftFmtText) || type == qftWideMemo;
}

TFieldType QXFieldTypeToDBType(TQXFieldType type) {
  const TQXDescFieldType* desc = FieldTypeDesc(type);
  return desc ? desc->DBType : ftUnknown;
}

// Unlike the predicates, this puts qftUnknown in no category and counts Currency as a float.
TQXValueCategory FieldTypeCategory(TQXFieldType type) {
  if ((type >= qftByte && type <= qftAutoInc64) || (type >= qftUInt64 && type <= qftAutoInc8)) return qvcInteger;
  if ((type >= qftDate && type <= qftDateTime) || type == qftSmallDateTime) return qvcDateTime;
  if (type >= qftSingle && type <= qftCurrency) return qvcFloat;
  if (type == qftBoolean) return qvcBoolean;
  if (type == qftLongString || type == qftBytes || type == qftWideString || type == qftGUID) return qvcString;
  if (IsBlobFieldType(type)) return qvcBlob;
  return qvcNone;
}

// Currency falls under float here too, so the result can be compared directly with that of
// FieldTypeCategory.
TQXValueCategory VariantCategory(std::uint16_t varType) {
  switch (varType) {
    case kVtSmallInt:
    case kVtInteger:
    case kVtShortInt:
    case kVtByte:
    case kVtWord:
    case kVtLongWord:
    case kVtInt64:
      return qvcInteger;
    case kVtSingle:
    case kVtDouble:
    case kVtCurrency:
      return qvcFloat;
    case kVtDate:
      return qvcDateTime;
    case kVtBoolean:
      return qvcBoolean;
    case kVtOleStr:
    case kVtUString:
    case kVtString:
      return qvcString;
    default:
      return qvcNone;
  }
}

// Numbers and dates take 8 bytes here whatever their stored width: a qftByte is 1 byte in a record
// but 8 here. A qftWideString of 10 characters gives 20 bytes, and blob types give 0.
std::size_t FieldTypeDataSize(TQXFieldType type, std::size_t size) {
  if ((type >= qftByte && type <= qftCurrency) || (type >= qftSmallDateTime && type <= qftAutoInc8)) return 8;
  switch (type) {
    case qftBoolean: return 1;
    case qftLongString: return size * kAnsiCharSize;
    case qftBytes: return size;
    case qftWideString: return size * kWideCharSize;
    case qftGUID: return 16;
    default: return 0;
  }
}

// These codes are a separate numbering that agrees with the type numbers only up to 7; qftSingle
// is type 13 but cell type 9. AutoInc types share the code of the signed integer of their width,
// and memos that of their string type.
std::uint8_t FieldTypeToCellType(TQXFieldType type) {
  switch (type) {
    case qftByte: return 1;
    case qftWord: return 2;
    case qftLongWord: return 3;
    case qftShortInt: case qftAutoInc8: return 4;
    case qftSmallInt: case qftAutoInc16: return 5;
    case qftLongInt: case qftAutoInc32: return 6;
    case qftInt64: case qftAutoInc64: return 7;
    case qftDate: case qftTime: case qftSmallTime: case qftDateTime: case qftSmallDateTime: return 8;
    case qftSingle: return 9;
    case qftReal48: return 10;
    case qftDouble: return 11;
    case qftExtended: return 12;
    case qftCurrency: return 13;
    case qftComp: return 14;
    case qftBoolean: return 15;
    case qftLongString: case qftLongMemo: return 16;
    case qftBytes: return 17;
    case qftWideString: case qftWideMemo: return 20;
    case qftUInt64: return 21;
    default: return 0;
  }
}

namespace {

// Keeps blob types and unknown codes away from the default branches below, which would otherwise
// overwrite elementSize bytes.
bool WritesNothing(TQXFieldType type) { return type == qftUnknown || IsBlobFieldType(type) || type > qftGUID; }

}  // namespace

// Signed and floating types use the empty marker because it lies below the smallest accepted
// value, for example -128 against -127 for qftShortInt. Unsigned types have their marker at the
// top, so they take the zero fill with Boolean, dates, strings, bytes and GUID. Only that fill
// uses elementSize, which must then be the field's stored width.
void SetFieldMinValue(void* buf, TQXFieldType type, std::size_t elementSize) {
  if (WritesNothing(type)) return;
  switch (type) {
    case qftShortInt: case qftAutoInc8: Put<std::int8_t>(buf, QXEmptyShortInt); return;
    case qftSmallInt: case qftAutoInc16: Put<std::int16_t>(buf, QXEmptySmallInt); return;
    case qftLongInt: case qftAutoInc32: Put<std::int32_t>(buf, QXEmptyLongInt); return;
    case qftInt64: case qftAutoInc64: Put<std::int64_t>(buf, QXEmptyInt64); return;
    case qftSingle: case qftReal48: case qftDouble: case qftExtended: case qftComp: case qftCurrency:
      WriteEmptyMarker(buf, type);
      return;
    default:
      std::memset(buf, 0, elementSize);
  }
}

// Numeric types and Boolean write their own width and ignore elementSize; only the FFh fill
// depends on it. AutoInc types share the bound of the signed integer of their width.
void SetFieldMaxValue(void* buf, TQXFieldType type, std::size_t elementSize) {
  if (WritesNothing(type)) return;
  switch (type) {
    case qftByte: Put<std::uint8_t>(buf, QXMaxByte); return;
    case qftWord: Put<std::uint16_t>(buf, QXMaxWord); return;
    case qftLongWord: Put<std::uint32_t>(buf, QXMaxLongWord); return;
    case qftUInt64: Put<std::uint64_t>(buf, QXMaxUInt64); return;
    case qftShortInt: case qftAutoInc8: Put<std::int8_t>(buf, QXMaxShortInt); return;
    case qftSmallInt: case qftAutoInc16: Put<std::int16_t>(buf, QXMaxSmallInt); return;
    case qftLongInt: case qftAutoInc32: Put<std::int32_t>(buf, QXMaxLongInt); return;
    case qftInt64: case qftAutoInc64: Put<std::int64_t>(buf, QXMaxInt64); return;
    case qftSingle: Put<std::uint32_t>(buf, QXMaxSingleBits); return;
    case qftReal48: std::memcpy(buf, QXMaxReal48.data(), 6); return;
    case qftDouble: Put<std::uint64_t>(buf, QXMaxDoubleBits); return;
    case qftExtended: std::memcpy(buf, QXMaxExtended.data(), 10); return;
    case qftComp: Put<std::int64_t>(buf, QXMaxComp); return;
    case qftCurrency: Put<std::int64_t>(buf, QXMaxCurrencyStored); return;
    case qftBoolean: Put<std::uint8_t>(buf, QXMaxBoolean); return;
    default:
      // Dates and times, strings, bytes and GUID: the largest bytes.
      std::memset(buf, 0xFF, elementSize);
  }
}

void ClearIndexPosition(TQXIndexPosition& position) {
  position.Block = -1;
  position.Entry = -1;
}

// Only the deletion mark is known; any other mark number answers false, whatever the byte holds.
bool IsRecordMarked(std::uint8_t markByte, std::uint8_t markNumber) {
  return markNumber == kDeletedMark && (markByte & 1) != 0;
}

// Returns the new byte and leaves storing it to the caller. The other seven bits are kept, so 06h
// becomes 07h when switched on and 06h again when switched off; an unknown mark number changes
// nothing.
std::uint8_t SetRecordMark(std::uint8_t markByte, std::uint8_t markNumber, bool on) {
  if (markNumber != kDeletedMark) return markByte;
  return static_cast<std::uint8_t>(on ? (markByte | 1) : (markByte & ~1));
}

// The minor number counts tenths, so it has to stay within 0 to 9: 1 and 5 give 1.5, but 1 and 10
// would give 2.0, the same as 2 and 0.
double VersionToFloat(std::uint8_t major, std::uint8_t minor) { return major + minor / 10.0; }

double GetDWVersion() { return VersionToFloat(1, 5); }

}  // namespace qx
