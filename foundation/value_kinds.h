// The second half of the library's conversions: guessing what kind of value
// a text holds and reading it as a variant of the matching type (literals of
// the expression language, cell texts of the XLSX reader), reading a text as
// a variant of a requested type, the size of a variant in a network message
// item, the tagged wide-string image of a byte string, DOS and UTC file-time
// encodings for the ZIP and compound-file writers, and numbers and
// date-times from runs of decimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/value_conversions.h"
#include "platform/datetime.h"
#include "platform/variant.h"

namespace qx {

enum TQXValueKind : std::uint8_t {
  qvkNull = 0,
  qvkEmpty = 1,
  qvkNumber = 2,
  qvkUnsigned = 3,
  qvkByte = 4,
  qvkWord = 5,
  qvkLongWord = 6,
  qvkUInt64 = 7,
  qvkSigned = 8,
  qvkShortInt = 9,
  qvkSmallInt = 10,
  qvkInteger = 11,
  qvkInt64 = 12,
  qvkFloat = 13,
  qvkFloatA = 14,
  qvkSingle = 15,
  qvkFloatB = 16,
  qvkFloatC = 17,
  qvkOther = 18,
  qvkCurrency = 19,
  qvkDateTimeAny = 20,
  qvkDateTime = 21,
  qvkDate = 22,
  qvkTime = 23,
  qvkBoolean = 24,
  qvkTextA = 25,
  qvkTextB = 26,
  qvkString = 27,
  qvkTextC = 28,
  qvkWideTextA = 29,
  qvkWideTextB = 30,
  qvkGUID = 31,
};

// The kind of value a trimmed text holds, by its characters and widths
// (never fails). Unsigned numbers of 10 characters and more are qvkUInt64,
// which reads as a 64-bit variant.
TQXValueKind GuessValueKind(const std::string& s);
// The variant type of a kind (taken modulo 128; 31 to 127 give Null).
platform::TVarType ValueKindToVarType(std::uint8_t kind);
// Reads s as a variant of the kind's type; a value that does not fit it
// raises the platform's variant conversion error.
platform::TVariant StrToVariantByKind(const std::string& s, std::uint8_t kind);
platform::TVariant StrToVariantByType(const std::string& s, platform::TVarType varType);
// 0 for Empty and Null, else the variant conversion.
std::int64_t VariantToInt64(const platform::TVariant& v);
// Bytes a variant takes in a network message item: 2 plus the payload; -1
// for a type outside the list.
std::int64_t GetVariantStreamSize(const platform::TVariant& v);
// "QUB", the byte count (32-bit little-endian), the bytes and a 00h pad to
// whole 16-bit units, as an OLE string variant.
platform::TVariant BytesToTaggedVariant(const std::string& bytes);

// DOS date and time words of a local date-time (converted to UTC by the
// locale settings' time zone). The ZIP writer stores the time word plus
// 17FFh (when that fits 16 bits), which DosDateTimeToDateTime removes.
// Moments before 1980 or after 2107 are stored as the nearest DOS moment.
void DateTimeToDosDateTime(TDateTime d, std::uint16_t& dosDate, std::uint16_t& dosTime);
// Raises platform::EConvertError for date or time words that name no
// moment (month 0, minute 61 and the like).
TDateTime DosDateTimeToDateTime(std::uint16_t dosDate, std::uint16_t dosTime);
// The UTC FILETIME of a local date-time; zero when it lies before 1601.
platform::TFileTime DateTimeToUTCFileTime(TDateTime d);

// The value of the decimal digits that end the window p..p + count - 1
// (count 0: up to the terminating 00h): read backwards, stopping at the
// start, a 00h or the first non-digit. A value beyond 32 bits raises
// platform::EIntOverflow.
std::uint32_t DigitsToInt(const char* p, std::int32_t count);
// A date-time from the digit groups of a text such as 2024-01-02T10:15:30.123
// (year, month, day, hour, minute, second, millisecond in that order, each
// group at most 4, 2, 2, 2, 2, 2, 3 digits; missing groups are the first
// month and day and zero time). 0 for a text without digits; an impossible
// date raises platform::EConvertError.
TDateTime DigitsToDateTime(const char* p, std::int32_t count);

}  // namespace qx
