// The runtime's number texts: the strict readers that the library's lenient
// parsers end in, and the general float and currency texts. Every routine
// reads the locale settings when it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace qx::platform {

// The runtime's 80-bit extended float (long double on x86-64).
using TExtended = long double;

// Decimal (or "$"/"0x" hexadecimal) integer, optional sign, surrounding
// blanks allowed. Raises EConvertError ("'x' is not a valid integer value")
// for anything else or a value outside the signed 64-bit range.
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt64(std::string_view text, std::int64_t& out);
std::int32_t StrToInt(std::string_view text);

// Optional sign, digits with the locale's decimal separator, optional
// exponent; surrounding blanks allowed; no thousand separators. Raises
// EConvertError ("'x' is not a valid floating point value").
TExtended StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, TExtended& out);
// The same grammar, rounded to four decimals; raises EConvertError when the
// value is outside the currency range.
TCurrencyValue StrToCurr(std::string_view text);
bool TryStrToCurr(std::string_view text, TCurrencyValue& out);

// "True"/"False" in any case, or a number (non-zero is True); raises
// EConvertError ("'x' is not a valid boolean value").
bool StrToBool(std::string_view text);
bool TryStrToBool(std::string_view text, bool& out);

// Shortest text with at most `precision` significant digits (15 for
// FloatToStr), the locale's decimal separator, exponent form ("1E15",
// "1,5E-7") when the number has more integer digits than the precision or
// is below 1E-4. NAN and infinities are written "NAN", "INF", "-INF".
std::string FloatToStr(TExtended value);
std::string FloatToStrGeneral(TExtended value, int precision);
// Fixed notation with `digits` decimals (at most 18 significant digits;
// larger magnitudes in exponent form).
std::string FloatToStrFixed(TExtended value, int digits);

// Plain currency text: no symbol, no thousand separators, trailing zeros
// dropped ("12,5", "-3").
std::string CurrToStr(TCurrencyValue value);
// The locale's currency form (symbol placement, negative form, thousand
// separators) with `digits` decimals, rounded half away from zero.
std::string CurrToStrCurrency(TCurrencyValue value, int digits);
// Double to currency, rounded to 4 decimals with halves to even; raises
// EConvertError ("x is not a valid currency value"... as the runtime words
// it) outside the currency range.
TCurrencyValue FloatToCurr(TExtended value);
bool TryFloatToCurr(TExtended value, TCurrencyValue& out);

// Rounds to the nearest integer with halves to even; false when the result
// is outside the signed 64-bit range or value is not finite.
bool TryRoundToInt64(TExtended value, std::int64_t& out);
// The same for the unsigned range.
bool TryRoundToUInt64(TExtended value, std::uint64_t& out);

}  // namespace qx::platform
