#include "platform/variant.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/number_text.h"

namespace qx::platform {

TVariant TVariant::Null() {
  TVariant v;
  v.type_ = varNull;
  return v;
}

TVariant TVariant::ShortInt(std::int8_t x) {
  TVariant v;
  v.SetInt(varShortInt, x);
  return v;
}
TVariant TVariant::Byte(std::uint8_t x) {
  TVariant v;
  v.SetInt(varByte, x);
  return v;
}
TVariant TVariant::SmallInt(std::int16_t x) {
  TVariant v;
  v.SetInt(varSmallint, x);
  return v;
}
// The value is widened to 64 bits from its unsigned type, so 65535 stays 65535 in int_ and does
// not turn into -1.
TVariant TVariant::Word(std::uint16_t x) {
  TVariant v;
  v.SetInt(varWord, x);
  return v;
}
TVariant TVariant::Integer(std::int32_t x) {
  TVariant v;
  v.SetInt(varInteger, x);
  return v;
}
TVariant TVariant::LongWord(std::uint32_t x) {
  TVariant v;
  v.SetInt(varLongWord, x);
  return v;
}
TVariant TVariant::Int64(std::int64_t x) {
  TVariant v;
  v.SetInt(varInt64, x);
  return v;
}
TVariant TVariant::Single(float x) {
  TVariant v;
  v.SetReal(varSingle, x);
  return v;
}
TVariant TVariant::Double(double x) {
  TVariant v;
  v.SetReal(varDouble, x);
  return v;
}
// The argument is already scaled: 12.34 is passed as 123400. An unscaled amount has to go through
// ToCurrency first.
TVariant TVariant::Currency(TCurrencyValue scaled) {
  TVariant v;
  v.SetInt(varCurrency, scaled);
  return v;
}
TVariant TVariant::Date(double x) {
  TVariant v;
  v.SetReal(varDate, x);
  return v;
}
TVariant TVariant::Boolean(bool x) {
  TVariant v;
  v.SetBool(x);
  return v;
}
TVariant TVariant::OleStr(std::u16string x) { return TVariant(std::move(x)); }
TVariant TVariant::String(std::string x) { return TVariant(std::move(x)); }
// The constructor tags the text as varString; changing the code afterwards is enough because both
// ANSI types keep their text in str_.
TVariant TVariant::StrArg(std::string x) {
  TVariant v(std::move(x));
  v.type_ = varStrArg;
  return v;
}
TVariant TVariant::OfType(TVarType type) {
  TVariant v;
  v.type_ = type;
  return v;
}
// The pointer is stored without taking ownership. With the flag, varInteger becomes 4003h, which
// matches no case of the conversion switches, so a by-reference variant is refused there and the
// pointer is not followed.
TVariant TVariant::ByRef(TVarType type, void* ref) {
  TVariant v;
  v.type_ = static_cast<TVarType>(type | varByRef);
  v.ref_ = ref;
  return v;
}

TVariant TVariant::ArrayOf(std::vector<TVariant> elements) {
  TVariant v;
  v.type_ = static_cast<TVarType>(varArray | varVariant);
  // The vector is moved into one shared const object; copies of the variant point to the same
  // elements.
  v.array_ = std::make_shared<const std::vector<TVariant>>(std::move(elements));
  return v;
}

const std::vector<TVariant>& TVariant::Elements() const noexcept {
  // A static empty vector gives non-arrays something to return by reference that outlives the
  // call.
  static const std::vector<TVariant> kNone;
  return array_ ? *array_ : kNone;
}

// Currency is left out although it also lives in int_: its count is scaled, so comparing it raw
// with an integer would be off by a factor of 10000.
bool TVariant::IsOrdinal() const noexcept {
  switch (type_) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

bool TVariant::IdenticalTo(const TVariant& o) const noexcept {
  if (type_ != o.type_) return false;
  switch (type_) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
    case varDouble:
    case varDate:
      // NaN differs from itself under ==, so without the second test a variant holding NaN would
      // not be identical to its own copy.
      return real_ == o.real_ || (std::isnan(real_) && std::isnan(o.real_));
    case varOleStr:
      return wide_ == o.wide_;
    case varString:
    case varStrArg:
      return str_ == o.str_;
    default:
      // Array and by-reference codes carry flag bits and so match no case above; they are told
      // apart here before int_ is compared.
      if (IsArray()) {
        const std::vector<TVariant>& a = Elements();
        const std::vector<TVariant>& b = o.Elements();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
          if (!a[i].IdenticalTo(b[i])) return false;
        return true;
      }
      // Compares the addresses, not what they point to.
      if (IsByRef()) return ref_ == o.ref_;
      return int_ == o.int_;
  }
}

std::string VarTypeName(TVarType type) {
  // The mask drops the array and by-reference flags, so 4003h is named "Integer" and an array of
  // variants "Variant".
  switch (type & varTypeMask) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varDecimal: return "Decimal";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varStrArg: return "StrArg";
    case varString: return "String";
    default: {
      char buf[16];
      // An unlisted code is printed whole, flags included: 21 gives "$0015".
      std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(type));
      return buf;
    }
  }
}

void RaiseVariantTypeCast(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeName(from) + ") into type (" +
                              VarTypeName(to) + ")");
}

void RaiseVariantOverflow(TVarType from, TVarType to) {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeName(from) + ") into type (" +
                              VarTypeName(to) + ")");
}

namespace {

// Reads a text as a number the way the runtime's variant conversions do:
// an integer, else a float, else a boolean word.
bool TextToNumber(const std::string& s, TExtended& out, bool& isInteger, std::int64_t& asInt) {
  // Integers are tried first so that a long one is kept digit for digit in asInt. The caller may
  // use asInt when isInteger is true; otherwise the result is in out.
  if (TryStrToInt64(s, asInt)) {
    isInteger = true;
    out = static_cast<TExtended>(asInt);
    return true;
  }
  isInteger = false;
  if (TryStrToFloat(s, out)) return true;
  std::string u = AnsiUpperCase(s);
  if (u == "TRUE" || u == "FALSE") {
    isInteger = true;
    // -1 matches what SetBool stores, so the text "True" and a Boolean True convert to the same
    // number.
    asInt = u == "TRUE" ? -1 : 0;
    out = static_cast<TExtended>(asInt);
    return true;
  }
  return false;
}

}  // namespace

std::int64_t TVariant::ToInt64() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return int_;
    case varSingle:
    case varDouble:
    case varDate: {
      std::int64_t r;
      if (!TryRoundToInt64(real_, r)) RaiseVariantOverflow(type_, varInt64);
      return r;
    }
    case varCurrency: {
      // A currency's whole part always fits.
      std::int64_t r = 0;
      // The result needs no check: the largest count, 9223372036854775807, divides down to about
      // 922337203685477.6.
      TryRoundToInt64(static_cast<TExtended>(int_) / 10000.0L, r);
      return r;
    }
    case varOleStr:
    case varString:
    case varStrArg: {
      TExtended x;
      bool isInt;
      std::int64_t i;
      if (!TextToNumber(ToString(), x, isInt, i)) RaiseVariantTypeCast(type_, varInt64);
      // An integer text returns its exact value without passing through the floating-point copy in
      // x.
      if (isInt) return i;
      if (!TryRoundToInt64(x, i)) RaiseVariantOverflow(type_, varInt64);
      return i;
    }
    default:
      RaiseVariantTypeCast(type_, varInt64);
  }
}

std::int32_t TVariant::ToInteger() const {
  // Errors raised inside ToInt64 name Int64 as the target; Integer is named just for a value that
  // was read but lies outside 32 bits, such as 3000000000.
  std::int64_t v = ToInt64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    RaiseVariantOverflow(type_, varInteger);
  return static_cast<std::int32_t>(v);
}

double TVariant::ToDouble() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      // Integers beyond 2^53 may be rounded here, which is why TryVarCompareValue compares two
      // ordinals by their raw values.
      return static_cast<double>(int_);
    case varSingle:
    case varDouble:
    case varDate:
      return real_;
    case varCurrency:
      return static_cast<double>(static_cast<TExtended>(int_) / 10000.0L);
    case varOleStr:
    case varString:
    case varStrArg: {
      TExtended x;
      bool isInt;
      std::int64_t i;
      if (!TextToNumber(ToString(), x, isInt, i)) RaiseVariantTypeCast(type_, varDouble);
      // The range is tested while the value is still a TExtended, before it is narrowed to double.
      if (std::fabs(x) > std::numeric_limits<double>::max()) RaiseVariantOverflow(type_, varDouble);
      return static_cast<double>(x);
    }
    default:
      RaiseVariantTypeCast(type_, varDouble);
  }
}

TCurrencyValue TVariant::ToCurrency() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency:
      return int_;
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
      // The bound is tested before multiplying, since signed overflow is undefined. The limit is
      // 922337203685477 either way; times 10000 that is 9223372036854770000, which still fits.
      if (int_ > std::numeric_limits<std::int64_t>::max() / 10000 ||
          int_ < std::numeric_limits<std::int64_t>::min() / 10000)
        RaiseVariantOverflow(type_, varCurrency);
      return int_ * 10000;
    }
    case varSingle:
    case varDouble:
    case varDate: {
      TCurrencyValue c;
      if (!TryFloatToCurr(real_, c)) RaiseVariantOverflow(type_, varCurrency);
      return c;
    }
    case varOleStr:
    case varString:
    case varStrArg: {
      std::string s = ToString();
      TCurrencyValue c;
      if (TryStrToCurr(s, c)) return c;
      std::string u = AnsiUpperCase(s);
      // True is -1, and -1 scaled by 10000 is -10000.
      if (u == "TRUE") return -10000;
      if (u == "FALSE") return 0;
      TExtended x;
      // By now the text is no currency value; this second reading just picks the error. A text
      // that is a number is reported as overflow, anything else as a failed cast.
      if (TryStrToFloat(s, x)) RaiseVariantOverflow(type_, varCurrency);
      RaiseVariantTypeCast(type_, varCurrency);
    }
    default:
      RaiseVariantTypeCast(type_, varCurrency);
  }
}

double TVariant::ToDate() const {
  switch (type_) {
    case varOleStr:
    case varString:
    case varStrArg: {
      std::string s = ToString();
      TDateTime d;
      if (TryStrToDateTime(s, d)) return d;
      TExtended x;
      bool isInt;
      std::int64_t i;
      // A text that is no date may still be a number, which is then taken as a day count.
      if (TextToNumber(s, x, isInt, i)) return static_cast<double>(x);
      RaiseVariantTypeCast(type_, varDate);
    }
    default:
      // Empty, numbers and dates convert as ToDouble does; nothing else does.
      if (type_ != varEmpty && type_ != varDate && !IsNumeric()) RaiseVariantTypeCast(type_, varDate);
      return ToDouble();
  }
}

bool TVariant::ToBoolean() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varCurrency:
      // For Currency this tests the scaled count, so 0.0001, held as 1, is True.
      return int_ != 0;
    case varSingle:
    case varDouble:
    case varDate:
      // The value is not rounded first: 0.4 is True here although ToInt64 makes it 0.
      return real_ != 0;
    case varOleStr:
    case varString:
    case varStrArg: {
      bool value;
      if (!TryStrToBool(ToString(), value)) RaiseVariantTypeCast(type_, varBoolean);
      return value;
    }
    default:
      RaiseVariantTypeCast(type_, varBoolean);
  }
}

std::string TVariant::ToString() const {
  switch (type_) {
    case varEmpty:
    case varNull:
      return {};
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return std::to_string(int_);
    case varBoolean:
      return int_ ? "True" : "False";
    case varSingle:
      // A float has about seven reliable decimal digits. Widened to double, 0.1f is 0.10000000149,
      // and formatting it as a double could show those extra digits.
      return FloatToStrGeneral(real_, 7);
    case varDouble:
      return FloatToStr(real_);
    case varCurrency:
      return CurrToStr(int_);
    case varDate:
      return DateTimeToStr(real_);
    case varOleStr:
      return WideToAnsi(wide_);
    case varString:
    case varStrArg:
      return str_;
    default:
      RaiseVariantTypeCast(type_, varString);
  }
}

std::u16string TVariant::ToWideString() const {
  // Returning the UTF-16 text directly avoids a trip through the ANSI code page, which could lose
  // characters.
  if (type_ == varOleStr) return wide_;
  return AnsiToWide(ToString());
}

TVariant VarAsType(const TVariant& v, TVarType type) {
  const TVarType from = v.VarType();
  // An equal code returns the variant unchanged, including arrays and by-reference variants, which
  // no conversion below accepts.
  if (from == type) return v;
  if (type == varEmpty) return TVariant();
  if (type == varNull) return TVariant::Null();
  // Has to come before the switch: ToString accepts Null, so a Null asked for as a string would
  // otherwise become an empty text.
  if (from == varNull) RaiseVariantTypeCast(from, type);
  auto ranged = [&](std::int64_t lo, std::int64_t hi) {
    // Rounding comes before the range check: for Byte, 255.4 becomes 255 and passes, while 255.6
    // becomes 256 and overflows.
    std::int64_t x = v.ToInt64();
    if (x < lo || x > hi) RaiseVariantOverflow(from, type);
    return x;
  };
  switch (type) {
    case varSmallint:
      return TVariant::SmallInt(static_cast<std::int16_t>(ranged(-32768, 32767)));
    case varInteger:
      return TVariant::Integer(static_cast<std::int32_t>(ranged(INT32_MIN, INT32_MAX)));
    case varShortInt:
      return TVariant::ShortInt(static_cast<std::int8_t>(ranged(-128, 127)));
    case varByte:
      // True converts to -1, so asking for a Boolean True as Byte, Word or LongWord raises an
      // overflow.
      return TVariant::Byte(static_cast<std::uint8_t>(ranged(0, 255)));
    case varWord:
      return TVariant::Word(static_cast<std::uint16_t>(ranged(0, 65535)));
    case varLongWord:
      return TVariant::LongWord(static_cast<std::uint32_t>(ranged(0, UINT32_MAX)));
    case varInt64:
      return TVariant::Int64(v.ToInt64());
    case varSingle: {
      double d = v.ToDouble();
      // Infinities and NaN exist in float too and pass through; a finite value such as 1e39 is
      // refused.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) RaiseVariantOverflow(from, type);
      return TVariant::Single(static_cast<float>(d));
    }
    case varDouble:
      return TVariant::Double(v.ToDouble());
    case varCurrency:
      return TVariant::Currency(v.ToCurrency());
    case varDate:
      return TVariant::Date(v.ToDate());
    case varBoolean:
      return TVariant::Boolean(v.ToBoolean());
    case varOleStr:
      return TVariant::OleStr(v.ToWideString());
    case varString:
      return TVariant::String(v.ToString());
    case varStrArg:
      return TVariant::StrArg(v.ToString());
    default:
      RaiseVariantTypeCast(from, type);
  }
}

namespace {

template <class T>
TVariantRelationship Order(const T& a, const T& b) {
  // Needs just operator<. Two values where neither is less count as equal, which would include
  // NaN, so the caller must sort NaN out first.
  if (a < b) return TVariantRelationship::vrLessThan;
  if (b < a) return TVariantRelationship::vrGreaterThan;
  return TVariantRelationship::vrEqual;
}

// A value as VarCompareValue compares it: a text read as a number; false
// where ToDouble raises.
bool TryAsExtended(const TVariant& v, TExtended& out) {
  switch (v.VarType()) {
    case varSingle:
    case varDouble:
    case varDate:
      out = v.RawReal();
      return true;
    case varCurrency:
      out = static_cast<TExtended>(v.RawInt()) / 10000.0L;
      return true;
    default:
      if (v.IsOrdinal()) {
        out = static_cast<TExtended>(v.RawInt());
        return true;
      }
      TExtended x;
      bool isInt;
      std::int64_t i;
      if (!v.IsText() || !TextToNumber(v.ToString(), x, isInt, i) || std::fabs(x) > std::numeric_limits<double>::max())
        return false;
      // Rounding through double makes the text "0.1" equal to a Double 0.1; the extra digits of a
      // wider TExtended would make them differ.
      out = static_cast<double>(x);
      return true;
  }
}

// Values whose kinds compare at all (a text then still has to be a number).
bool Comparable(const TVariant& a, const TVariant& b) {
  // Dates are named separately because IsNumeric leaves them out; Booleans come in through it as
  // ordinals.
  auto known = [](const TVariant& v) { return v.IsText() || v.IsNumeric() || v.VarType() == varDate; };
  return !a.IsByRef() && !b.IsByRef() && known(a) && known(b);
}

}  // namespace

bool TryVarCompareValue(const TVariant& a, const TVariant& b, TVariantRelationship& out) {
  using R = TVariantRelationship;
  // Empty and Null are settled before the kinds are checked, so Null against an array answers
  // vrNotEqual and does not fail. Empty against Null is vrNotEqual as well. When the function
  // returns false, out is not set.
  if (a.IsEmpty()) {
    out = b.IsEmpty() ? R::vrEqual : R::vrNotEqual;
  } else if (a.IsNull()) {
    out = b.IsNull() ? R::vrEqual : R::vrNotEqual;
  } else if (b.IsEmptyOrNull()) {
    out = R::vrNotEqual;
  } else if (!Comparable(a, b)) {
    return false;
  } else if (a.IsText() && b.IsText()) {
    int c;
    // One OLE string is enough to compare both sides as UTF-16, so its characters are not forced
    // into the ANSI code page.
    if (a.VarType() == varOleStr || b.VarType() == varOleStr) {
      c = CompareWideCollated(a.ToWideString(), b.ToWideString(), false);
    } else {
      c = CompareAnsiCollated(a.RawString(), b.RawString(), false);
    }
    out = c < 0 ? R::vrLessThan : c > 0 ? R::vrGreaterThan : R::vrEqual;
  } else if (a.IsOrdinal() && b.IsOrdinal()) {
    // Comparing raw integers keeps 9007199254740993 apart from 9007199254740992, which are the
    // same number as doubles.
    out = Order(a.RawInt(), b.RawInt());
  } else if (a.VarType() == varCurrency && b.VarType() == varCurrency) {
    // Both counts have the same scale, so they order exactly without dividing. Currency against
    // any other number takes the branch below.
    out = Order(a.RawInt(), b.RawInt());
  } else {
    TExtended x, y;
    if (!TryAsExtended(a, x) || !TryAsExtended(b, y)) return false;
    // NaN is unequal even to another NaN here, whereas IdenticalTo treats the two as the same.
    out = std::isnan(x) || std::isnan(y) ? R::vrNotEqual : Order(x, y);
  }
  return true;
}

TVariantRelationship VarCompareValue(const TVariant& a, const TVariant& b) {
  TVariantRelationship r;
  if (TryVarCompareValue(a, b, r)) return r;
  // Comparable kinds fail only on a text that is no number: its own
  // conversion error is the one raised.
  if (Comparable(a, b)) {
    TExtended x;
    (TryAsExtended(a, x) ? b : a).ToDouble();
  }
  // Reached for kinds that do not compare; the two operand types stand in the message as source
  // and target, for example an array against an Integer as "Variant" into "Integer".
  RaiseVariantTypeCast(a.VarType(), b.VarType());
}

}  // namespace qx::platform
