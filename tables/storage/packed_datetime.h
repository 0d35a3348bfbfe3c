// The packed date and time forms that table records and index keys hold
// for the five date and time field types, with their range checks,
// comparisons and one-step increments; the 16-byte (GUID) increment and
// decrement used for key bounds; and the conversions between field values
// and variants or texts that the field classes use.
//
// Everywhere else a date-time is a double (days since 30 December 1899);
// the value 1e-9 stands for a time that is given and is midnight, which the
// packed forms tell from "no time" by a presence bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/variant.h"
#include "tables/storage/field_types.h"

namespace qx {

using platform::TDateTime;
using platform::TVariant;

// A present midnight: a time that is given and is 00:00.
inline constexpr double kMarkedMidnight = 1e-9;

// Packed forms; all are little-endian in records and keys.
//   qftDate (4 bytes): year << 9 | month << 5 | day; 0 = no date.
//   qftSmallTime (3 bytes): hours << 13 | minutes << 7 | seconds << 1 | presence.
//   qftTime (4 bytes): hours << 23 | minutes << 17 | seconds << 11 | ms << 1 | presence.
//   qftDateTime (7 bytes): D = the qftTime layout with the low 4 bits of the
//     day in bits 28-31; T (24 bits) = year << 5 | month << 1 | day >> 4.
//   qftSmallDateTime (6 bytes): D = (year & 31) << 27 | month << 23 |
//     day << 18 | the qftSmallTime layout; W (16 bits) = year >> 5.
struct TPackedDateTime {
  std::uint32_t D = 0;
  std::uint32_t T = 0;  // 24 bits
  bool operator==(const TPackedDateTime&) const = default;
};
struct TPackedSmallDateTime {
  std::uint32_t D = 0;
  std::uint16_t W = 0;
  bool operator==(const TPackedSmallDateTime&) const = default;
};

inline constexpr std::size_t kPackedDateSize = 4, kPackedSmallTimeSize = 3, kPackedTimeSize = 4,
                             kPackedDateTimeSize = 7, kPackedSmallDateTimeSize = 6;

// Byte images of the packed forms.
void StorePackedSmallTime(std::uint32_t value, std::uint8_t* out);  // 3 bytes
std::uint32_t LoadPackedSmallTime(const std::uint8_t* in);
void StorePackedDateTime(const TPackedDateTime& value, std::uint8_t* out);  // 7 bytes
TPackedDateTime LoadPackedDateTime(const std::uint8_t* in);
void StorePackedSmallDateTime(const TPackedSmallDateTime& value, std::uint8_t* out);  // 6 bytes
TPackedSmallDateTime LoadPackedSmallDateTime(const std::uint8_t* in);

// Range checks: year 1-9999, month 1-12, day 1-31; hours 0-24, minutes and
// seconds 0-59, milliseconds 0-999. The first part out of range raises
// "Value violates subrange bounds - month: 13" and so on.
void CheckDate(int year, int month, int day);
void CheckTime(int hours, int minutes, int seconds, int milliseconds);

// Parts of a packed value (the parts a type lacks stay 0).
struct TPackedParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  bool Presence = false;
};

std::uint32_t EncodePackedDate(TDateTime value);
void DecodePackedDate(std::uint32_t packed, int& year, int& month, int& day);
TDateTime PackedDateToDateTime(std::uint32_t packed);

std::uint32_t EncodePackedSmallTime(TDateTime value);
TPackedParts DecodePackedSmallTime(std::uint32_t packed);
TDateTime PackedSmallTimeToDateTime(std::uint32_t packed);

std::uint32_t EncodePackedTime(TDateTime value);
TPackedParts DecodePackedTime(std::uint32_t packed);
TDateTime PackedTimeToDateTime(std::uint32_t packed);

TPackedDateTime EncodePackedDateTime(TDateTime value);
TPackedParts DecodePackedDateTime(const TPackedDateTime& packed);
TDateTime PackedDateTimeToDateTime(const TPackedDateTime& packed);

TPackedSmallDateTime EncodePackedSmallDateTime(TDateTime value);
TPackedParts DecodePackedSmallDateTime(const TPackedSmallDateTime& packed);
TDateTime PackedSmallDateTimeToDateTime(const TPackedSmallDateTime& packed);

// -1, 0 or 1: the parts compared as numbers from the year down, then the
// presence bits (absent below present).
std::int16_t ComparePackedDates(std::uint32_t a, std::uint32_t b);
std::int16_t ComparePackedSmallTimes(std::uint32_t a, std::uint32_t b);
std::int16_t ComparePackedTimes(std::uint32_t a, std::uint32_t b);
std::int16_t ComparePackedDateTimes(const TPackedDateTime& a, const TPackedDateTime& b);
std::int16_t ComparePackedSmallDateTimes(const TPackedSmallDateTime& a, const TPackedSmallDateTime& b);

// One step later or earlier: a day for qftDate, a minute for the small
// forms, a second for qftTime and qftDateTime. A time wraps at midnight
// (23:59 + 1 minute is a present midnight).
void IncPackedDate(std::uint32_t& packed);
void DecPackedDate(std::uint32_t& packed);
void IncPackedSmallTime(std::uint32_t& packed);
void DecPackedSmallTime(std::uint32_t& packed);
void IncPackedTime(std::uint32_t& packed);
void DecPackedTime(std::uint32_t& packed);
void IncPackedDateTime(TPackedDateTime& packed);
void DecPackedDateTime(TPackedDateTime& packed);
void IncPackedSmallDateTime(TPackedSmallDateTime& packed);
void DecPackedSmallDateTime(TPackedSmallDateTime& packed);

// A 16-byte value taken as a big-endian number whose byte 0 never changes:
// the lowest byte (from 15 down to 1) that can move is moved by one, and
// the bytes after it are kept. The result lies strictly beyond the value.
void IncGUIDValue(std::uint8_t* value);
void DecGUIDValue(std::uint8_t* value);

// --- Field values as variants and texts ---------------------------------------

// The run time's time parsing; a result of exactly midnight from a text
// that names a time (contains the time separator) is the marked midnight.
TDateTime StrToTimeMarked(std::string_view text);
// The variant converted to the variant type of the field type (copied as
// it is for the types without a variant form); raises the platform's
// conversion errors on values it cannot convert.
TVariant VarAsFieldType(const TVariant& value, TQXFieldType type);
// Display text of a field value. The blob and byte types give a tag
// ("[LONGMEMO]", or "[longmemo]" with lowerCaseTags, which gives an empty
// text for every other type); empty and null values give an empty text.
// decimals applies to Currency (negative: the locale's currency decimals).
std::string FieldValueToText(const TVariant& value, TQXFieldType type, bool lowerCaseTags, std::int16_t decimals);
// The value a text means for the field type; an empty text is Null.
// Raises the run time's conversion error for a text its parser rejects.
TVariant TextToFieldValue(TQXFieldType type, const std::string& text);

}  // namespace qx
