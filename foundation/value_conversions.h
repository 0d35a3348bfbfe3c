// The library's single place for turning text into values and values into
// text, and for converting between the seven value domains: UInt64, Int64,
// Extended (80-bit float), Currency (64-bit count of 1/10 000), String (ANSI
// text), Boolean and DateTime (days since 30 December 1899).
//
// The parsers are lenient: they pick a number, date or time out of a text
// that may carry other characters (a currency symbol, a unit, thousand
// separators) and return 0 when the text holds no digit at all. A run that
// is no valid number still raises the platform's conversion error. Every
// routine reads the locale settings when it runs; nothing is cached.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/utils.h"
#include "platform/guid.h"
#include "platform/number_text.h"
#include "platform/variant.h"

namespace qx {

using platform::TCurrencyValue;
using platform::TExtended;
using platform::TGUID;
using TDateTime = double;

// A fraction of a day far below a millisecond: a date-time parsed from a
// text that names the time 00:00:00 explicitly carries it, so that writing
// the value back keeps the explicit midnight.
inline constexpr double ZeroTimeMarker = 1e-9;
// ZeroTimeText (" 00:00:00" with the locale's time separator) is the
// library utilities' (foundation/utils.h).
// True when the value carries ZeroTimeMarker (its fraction times 10^10,
// rounded, is 10).
bool HasZeroTimeMarker(TDateTime value);

// "True" and "False".
const std::string& TrueText();
const std::string& FalseText();

// Text utilities.
// 1-based position of the first "0".."9" among the first len characters of
// s; 0 when there is none or len is not positive.
std::int32_t PosFirstDigit(const std::string& s, std::int64_t len);
// Trimmed, then upper-cased by the ANSI string kind.
std::string UpperTrim(const std::string& s);
// The first character unchanged, the rest lower-cased.
std::string CapitalizeWord(const std::string& s);

// Lenient parsers.
std::int64_t ParseInt64(const std::string& s);
// Reads like ParseInt64 without the minus sign; the full unsigned range is
// accepted.
std::uint64_t ParseUInt64(const std::string& s);
TExtended ParseFloat(const std::string& s);
TCurrencyValue ParseCurrency(const std::string& s);
bool ParseBoolean(const std::string& s);
TDateTime ParseDateTime(const std::string& s);
TDateTime ParseTime(const std::string& s);
TDateTime ParseDate(const std::string& s);
// Strict readers under ParseDateTime and ParseTime: milliseconds may follow
// the first comma.
TDateTime StrToDateTimeMs(const std::string& s);
TDateTime StrToTimeMs(const std::string& s);
// The readers above without raising: false (out untouched) where they
// raise.
bool TryParseInt64(const std::string& s, std::int64_t& out);
bool TryParseFloat(const std::string& s, TExtended& out);
bool TryParseCurrency(const std::string& s, TCurrencyValue& out);
bool TryParseBoolean(const std::string& s, bool& out);
bool TryParseDateTime(const std::string& s, TDateTime& out);
bool TryStrToDateTimeMs(const std::string& s, TDateTime& out);

// Formatters.
std::string Int64ToText(std::int64_t v);
std::string UInt64ToText(std::uint64_t v);
std::string ExtendedToText(TExtended v);
std::string CurrencyToText(TCurrencyValue v);
std::string DateTimeToText(TDateTime v);
std::string DateToText(TDateTime v);
std::string TimeToText(TDateTime v);
std::string BooleanToText(bool v);
std::string GUIDToText(const TGUID& g);
std::string GUIDToStrEx(const TGUID& g, bool stripBraces);
TGUID StrToGUIDEx(const std::string& s);
// The same without raising: false (out untouched) for a text that is no GUID.
bool TryStrToGUIDEx(const std::string& s, TGUID& out);
std::string TimeToStrMs(TDateTime v);
std::string DateTimeToStrMs(TDateTime v);
std::string DateTimeToStrMarked(TDateTime v);

// Rounds half away from zero at `digits` decimals, deciding by the first
// dropped digit of the value's 15-digit decimal text (so 2.675 rounds to
// 2.68 although its binary value lies below).
TExtended RoundToDigits(std::int16_t digits, TExtended x);

// The conversion matrix. Integers from floats, dates and currency round
// halves to even; True is -1 in every signed domain and 1 as UInt64.
// Results that do not fit the target raise platform::EConvertError.
std::int64_t ConvertUInt64ToInt64(std::uint64_t v);
TExtended ConvertUInt64ToExtended(std::uint64_t v);
TCurrencyValue ConvertUInt64ToCurrency(std::uint64_t v);
std::string ConvertUInt64ToString(std::uint64_t v);
bool ConvertUInt64ToBoolean(std::uint64_t v);
TDateTime ConvertUInt64ToDateTime(std::uint64_t v);

std::uint64_t ConvertInt64ToUInt64(std::int64_t v);
TExtended ConvertInt64ToExtended(std::int64_t v);
TCurrencyValue ConvertInt64ToCurrency(std::int64_t v);
std::string ConvertInt64ToString(std::int64_t v);
bool ConvertInt64ToBoolean(std::int64_t v);
TDateTime ConvertInt64ToDateTime(std::int64_t v);

std::uint64_t ConvertExtendedToUInt64(TExtended v);
std::int64_t ConvertExtendedToInt64(TExtended v);
TCurrencyValue ConvertExtendedToCurrency(TExtended v);
std::string ConvertExtendedToString(TExtended v);
bool ConvertExtendedToBoolean(TExtended v);
TDateTime ConvertExtendedToDateTime(TExtended v);

std::uint64_t ConvertCurrencyToUInt64(TCurrencyValue v);
std::int64_t ConvertCurrencyToInt64(TCurrencyValue v);
TExtended ConvertCurrencyToExtended(TCurrencyValue v);
std::string ConvertCurrencyToString(TCurrencyValue v);
bool ConvertCurrencyToBoolean(TCurrencyValue v);
TDateTime ConvertCurrencyToDateTime(TCurrencyValue v);

std::uint64_t ConvertStringToUInt64(const std::string& v);
std::int64_t ConvertStringToInt64(const std::string& v);
TExtended ConvertStringToExtended(const std::string& v);
TCurrencyValue ConvertStringToCurrency(const std::string& v);
bool ConvertStringToBoolean(const std::string& v);
TDateTime ConvertStringToDateTime(const std::string& v);

std::uint64_t ConvertBooleanToUInt64(bool v);
std::int64_t ConvertBooleanToInt64(bool v);
TExtended ConvertBooleanToExtended(bool v);
TCurrencyValue ConvertBooleanToCurrency(bool v);
std::string ConvertBooleanToString(bool v);
TDateTime ConvertBooleanToDateTime(bool v);

std::uint64_t ConvertDateTimeToUInt64(TDateTime v);
std::int64_t ConvertDateTimeToInt64(TDateTime v);
TExtended ConvertDateTimeToExtended(TDateTime v);
TCurrencyValue ConvertDateTimeToCurrency(TDateTime v);
std::string ConvertDateTimeToString(TDateTime v);
bool ConvertDateTimeToBoolean(TDateTime v);

// A value of one domain of the matrix and its conversion to every domain:
// the one dispatch over the matrix, shared by memory cells (their stored
// value) and the table fields' Variant access (the caller's Variant).
struct TQXDomainValue {
  enum TDomain { dvNone, dvUInt64, dvInt64, dvExtended, dvCurrency, dvDateTime, dvBoolean, dvString };
  TDomain Domain = dvNone;  // dvNone converts to 0, False, the zero date, ""
  std::int64_t Int = 0;     // dvUInt64 (its bits), dvInt64, dvCurrency (scaled), dvBoolean (0 or 1)
  TExtended Real = 0;       // dvExtended, dvDateTime
  std::string Text;         // dvString, ANSI

  std::uint64_t ToUInt64() const;
  std::int64_t ToInt64() const;
  TExtended ToExtended() const;
  TCurrencyValue ToCurrency() const;
  TDateTime ToDateTime() const;
  bool ToBoolean() const;
  std::string ToString() const;
};

// A Variant's value in its domain: the signed and unsigned integer types,
// single and double, currency, date, Boolean and the text types (in their
// ANSI form); dvNone for empty, null and every other type.
TQXDomainValue DomainValueOfVariant(const platform::TVariant& v);

}  // namespace qx
