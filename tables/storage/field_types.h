// The field-type model of the table engine: the 33 stored field types with
// their one-character codes, sizes and storage classes, the reserved
// constants (empty markers and value bounds), the type predicates, the key
// fill values that complete a partial index key, the record mark byte and
// the engine's format version.
//
// The type numbers and one-character codes are written into table files and
// sent over the wire, so none of them may change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db_field_type.h"
#include "platform/variant.h"

namespace qx {

enum TQXFieldType : std::uint8_t {
  qftUnknown = 0,
  qftByte = 1,
  qftWord = 2,
  qftLongWord = 3,
  qftShortInt = 4,
  qftSmallInt = 5,
  qftLongInt = 6,
  qftInt64 = 7,
  qftAutoInc64 = 8,
  qftDate = 9,
  qftTime = 10,
  qftSmallTime = 11,
  qftDateTime = 12,
  qftSingle = 13,
  qftReal48 = 14,
  qftDouble = 15,
  qftExtended = 16,
  qftComp = 17,
  qftCurrency = 18,
  qftBoolean = 19,
  qftLongString = 20,
  qftBytes = 21,
  qftLongMemo = 22,
  qftVarBytes = 23,
  qftBitmap = 24,
  qftFmtText = 25,
  qftWideString = 26,
  qftWideMemo = 27,
  qftSmallDateTime = 28,
  qftUInt64 = 29,
  qftAutoInc32 = 30,
  qftAutoInc16 = 31,
  qftAutoInc8 = 32,
  qftGUID = 33,
};

inline constexpr int kQXFieldTypeCount = 33;  // codes 1 to 33

enum TQXFieldKind : std::uint8_t { qfkUnknown = 0, qfkData = 1, qfkCalculated = 2, qfkLookup = 3 };

enum TQXDataSourceType : std::uint8_t { qstLocal = 0, qstRemote = 1 };

enum TQXValueCategory : std::uint8_t {
  qvcNone = 0,
  qvcInteger = 1,
  qvcDateTime = 2,
  qvcFloat = 3,  // Currency included
  qvcBoolean = 4,
  qvcString = 5,  // strings, bytes, GUID
  qvcBlob = 6,
};

// How a type's value is kept in a record slot.
enum TQXStorageClass : std::uint8_t {
  qscFixed = 0,      // the value in its own form
  qscConverted = 1,  // produced from the value buffer, or sized per field
  qscBlob = 2,       // a 16-byte reference into the QE file
};

// OLE Automation variant type codes the type table uses (256 is the run
// time's ANSI string variant).
enum : std::uint16_t {
  kVtEmpty = 0,
  kVtNull = 1,
  kVtSmallInt = 2,
  kVtInteger = 3,
  kVtSingle = 4,
  kVtDouble = 5,
  kVtCurrency = 6,
  kVtDate = 7,
  kVtOleStr = 8,
  kVtBoolean = 11,
  kVtVariant = 12,
  kVtShortInt = 16,
  kVtByte = 17,
  kVtWord = 18,
  kVtLongWord = 19,
  kVtInt64 = 20,
  kVtUInt64 = 21,
  kVtUString = 72,
  kVtString = 256,
};

// One row of the type descriptor table.
struct TQXDescFieldType {
  char Code;                  // one-character code (key expressions, QS descriptors)
  TQXFieldType FieldType;
  std::uint16_t Size;         // stored bytes in a record and a key; 0 = given per field
  std::uint16_t BufferSize;   // bytes of the value as the record store hands it out
  TQXStorageClass StorageClass;
  platform::TFieldType DBType;
  std::uint16_t VarType;
  const char* SqlName;        // descriptive only; nullptr for none
};

// The 33 rows in their fixed order; the record store remembers a field's
// row number, so the order is part of the format.
extern const std::array<TQXDescFieldType, kQXFieldTypeCount> QXDescFieldTypes;

// Row of a type in QXDescFieldTypes, -1 for qftUnknown and unknown codes.
int FieldTypeRow(TQXFieldType type);
// Row of a one-character code, -1 when no type has it.
int FieldTypeRowOfCode(char code);
// The descriptor of a type, nullptr when the type has no row.
const TQXDescFieldType* FieldTypeDesc(TQXFieldType type);
// The type whose one-character code this is; qftUnknown when none.
TQXFieldType FieldTypeOfCode(char code);
// The one-character code of a type; '\0' for a type without a row.
char FieldTypeCode(TQXFieldType type);
// Stored size of a type (0 for per-field sizes and unknown codes).
std::uint16_t FieldTypeStoredSize(TQXFieldType type);
TQXStorageClass FieldTypeStorageClass(TQXFieldType type);

// Display name of a type ("LongInt"); "Unknown" for code 0 and codes above 33.
const char* FieldTypeName(TQXFieldType type);

// --- Reserved constants -------------------------------------------------
// The empty marker is what a record or key holds for a value that would
// otherwise be all zero bytes (an all-zero slot means "no value").

inline constexpr std::uint8_t QXEmptyBoolean = 0, QXMinBoolean = 1, QXMaxBoolean = 2;
inline constexpr std::uint8_t QXEmptyByte = 255, QXMinByte = 0, QXMaxByte = 254;
inline constexpr std::uint16_t QXEmptyWord = 65535, QXMinWord = 0, QXMaxWord = 65534;
inline constexpr std::uint32_t QXEmptyLongWord = 4294967295u, QXMinLongWord = 0, QXMaxLongWord = 4294967294u;
inline constexpr std::uint64_t QXEmptyUInt64 = 18446744073709551615ull, QXMinUInt64 = 0,
                               QXMaxUInt64 = 18446744073709551614ull;
inline constexpr std::int8_t QXEmptyShortInt = -128, QXMinShortInt = -127, QXMaxShortInt = 127;
inline constexpr std::int16_t QXEmptySmallInt = -32768, QXMinSmallInt = -32767, QXMaxSmallInt = 32767;
// One above the most negative value of the width: the true minimum is
// outside the accepted range.
inline constexpr std::int32_t QXEmptyLongInt = -2147483647, QXMinLongInt = -2147483646,
                              QXMaxLongInt = 2147483647;
inline constexpr std::int64_t QXEmptyInt64 = -9223372036854775807ll, QXMinInt64 = -9223372036854775806ll,
                              QXMaxInt64 = 9223372036854775807ll;
// Currency amounts; the stored integer is 10 000 times larger.
inline constexpr std::int64_t QXEmptyCurrency = -922337203685476ll, QXMinCurrency = -922337203685475ll,
                              QXMaxCurrency = 922337203685475ll;
inline constexpr std::int64_t QXCurrencyScale = 10000;
inline constexpr double QXCurrencyStep = 0.0001;
inline constexpr std::int64_t QXEmptyCurrencyStored = QXEmptyCurrency * QXCurrencyScale;  // 8000000000003DC0h
inline constexpr std::int64_t QXMaxCurrencyStored = QXMaxCurrency * QXCurrencyScale;
inline constexpr std::int64_t QXEmptyComp = -2000000000000000000ll, QXMinComp = -1999999999999999999ll,
                              QXMaxComp = 2000000000000000000ll;
// Floating types: the empty marker, the smallest accepted non-zero magnitude
// and the largest magnitude, as stored bit patterns.
inline constexpr std::uint32_t QXEmptySingleBits = 0xFF7FC99Eu, QXMinSingleBits = 1u, QXMaxSingleBits = 0x7F7FC99Eu;
inline constexpr std::uint64_t QXEmptyDoubleBits = 0xFFEE42D130773B76ull, QXMinDoubleBits = 1ull,
                               QXMaxDoubleBits = 0x7FEE42D130773B76ull;
inline constexpr std::array<std::uint8_t, 6> QXEmptyReal48 = {0xFF, 0x67, 0x3C, 0x9E, 0xC9, 0xFF};
inline constexpr std::array<std::uint8_t, 6> QXMinReal48 = {0, 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 6> QXMaxReal48 = {0xFF, 0x67, 0x3C, 0x9E, 0xC9, 0x7F};
inline constexpr std::array<std::uint8_t, 10> QXEmptyExtended = {0xE1, 0x75, 0x58, 0x7F, 0xED,
                                                                 0x2A, 0xB1, 0xEC, 0xFE, 0xFF};
inline constexpr std::array<std::uint8_t, 10> QXMinExtended = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 10> QXMaxExtended = {0xE1, 0x75, 0x58, 0x7F, 0xED,
                                                               0x2A, 0xB1, 0xEC, 0xFE, 0x7F};
float QXEmptySingle();
float QXMinSingle();
float QXMaxSingle();
double QXEmptyDouble();  // -1.7e308
double QXMinDouble();
double QXMaxDouble();
inline constexpr double QXEmptyReal48Value = -1.7e38, QXMaxReal48Value = 1.7e38;
// The Single's bound as the type states it; its stored maximum is the single
// nearest to it, which lies a little below.
inline constexpr long double QXMaxSingleValue = 3.4E38L;
// GUID: the empty marker is 16 FFh bytes, the second constant 16 zero bytes.
inline constexpr std::uint8_t QXEmptyGUIDByte = 0xFF;

// Writes the empty marker of a type into buf (the type's stored width) and
// returns the number of bytes written; 0 for types without a marker
// (AutoInc, Boolean, dates and times, strings, blobs).
std::size_t WriteEmptyMarker(void* buf, TQXFieldType type);
// True when the stored bytes of a fixed numeric slot equal its type's empty
// marker (the stored form of 0).
bool IsEmptyMarker(const void* buf, TQXFieldType type);

// --- 6-byte and 10-byte reals ---------------------------------------------
// Real48: byte 0 the exponent (bias 129; 0 means zero), bytes 1..5 the
// 39-bit fraction with the sign in bit 7 of byte 5. Values beyond the
// range of the form are clamped to its largest magnitude; values too small
// become zero.
void DoubleToReal48(double value, std::uint8_t out[6]);
double Real48ToDouble(const std::uint8_t in[6]);
// 80-bit extended (little-endian: 64-bit significand with its explicit
// integer bit, then sign and 15-bit exponent). A value beyond the double
// range reads as an infinity of its sign.
void DoubleToExtended(double value, std::uint8_t out[10]);
double ExtendedToDouble(const std::uint8_t in[10]);

// --- Classification --------------------------------------------------------
// qftUnknown answers true to every predicate but IsBlobFieldType.
bool IsIntegerFieldType(TQXFieldType type);
bool IsUnsignedFieldType(TQXFieldType type);
bool IsIntegerOrGUIDFieldType(TQXFieldType type);
bool IsFloatFieldType(TQXFieldType type);  // Currency is not a float here
bool IsDateTimeFieldType(TQXFieldType type);
bool IsBinaryFieldType(TQXFieldType type);
bool IsBlobFieldType(TQXFieldType type);
inline bool IsAutoIncFieldType(TQXFieldType type) {
  return type == qftAutoInc64 || (type >= qftAutoInc32 && type <= qftAutoInc8);
}

platform::TFieldType QXFieldTypeToDBType(TQXFieldType type);
TQXValueCategory FieldTypeCategory(TQXFieldType type);
// Category of a value by its variant type code.
TQXValueCategory VariantCategory(std::uint16_t varType);

inline constexpr std::size_t kAnsiCharSize = 1;
inline constexpr std::size_t kWideCharSize = 2;
// Data size of a calculated or remote field's value; size is a character
// count for the string types and a byte count for qftBytes.
std::size_t FieldTypeDataSize(TQXFieldType type, std::size_t size);
// Memory cell value type code of a value of the type; 0 when none fits.
std::uint8_t FieldTypeToCellType(TQXFieldType type);

// --- Key fill values ---------------------------------------------------------
// Complete a partial key: the smallest or largest key value of the type in
// its stored width (elementSize for the types stored per field and for the
// zero and FFh fills). Blob types and unknown codes write nothing.
void SetFieldMinValue(void* buf, TQXFieldType type, std::size_t elementSize);
void SetFieldMaxValue(void* buf, TQXFieldType type, std::size_t elementSize);

// --- Key items -------------------------------------------------------------------
// One element of a key given by value; the dataset layer builds the key
// bytes from a list of them (each value converted to the stored form of
// its type, string elements sized by their character count).
struct TQXKeyItem {
  platform::TVariant Value;
  TQXFieldType FieldType = qftUnknown;
};
using TQXKeyItems = std::vector<TQXKeyItem>;

// --- Index positions -----------------------------------------------------------
// Both fields at -1 mean "no position".
struct TQXIndexPosition {
  std::int64_t Block = -1;  // block position in the index file
  std::int16_t Entry = -1;  // entry number in the block
  bool IsSet() const { return Block != -1 || Entry != -1; }
};
void ClearIndexPosition(TQXIndexPosition& position);

// --- Record mark byte ---------------------------------------------------------
inline constexpr std::uint8_t kDeletedMark = 1;  // mark number of the deletion mark (bit 0)
bool IsRecordMarked(std::uint8_t markByte, std::uint8_t markNumber);
std::uint8_t SetRecordMark(std::uint8_t markByte, std::uint8_t markNumber, bool on);

// --- Versions ------------------------------------------------------------------
double VersionToFloat(std::uint8_t major, std::uint8_t minor);
// The structure-file format version this engine writes (1.5).
double GetDWVersion();

// Code pages the record store assumes for writing and reading tables; both
// stay at the default (0) for the life of the process.
inline constexpr std::uint8_t QXWriteCodePage = 0;
inline constexpr std::uint8_t QXReadCodePage = 0;

}  // namespace qx
