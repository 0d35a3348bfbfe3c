// The OLE Automation variant as the library uses it: a tagged value whose
// type code is the Windows VARTYPE, so that codes stored in message items,
// settings files and table scripts keep their meaning. Held types: Empty (0),
// Null (1), the integer types SmallInt (2), Integer (3), ShortInt (16),
// Byte (17), Word (18), LongWord (19), Int64 (20), the floats Single (4) and
// Double (5), Currency (6, a 64-bit count of 1/10 000), Date (7, days since
// 30 December 1899), the OLE string (8, UTF-16), Boolean (11), and the
// runtime's ANSI strings (256, and 72 for a string argument). Any other code
// (Dispatch, Error, Unknown, Decimal) is carried as a code without payload,
// a by-reference flag (4000h) carries an untyped pointer, and an array of
// variants (200Ch) carries its elements.
//
// Conversions follow the runtime's variant rules: integers from floats round
// halves to even, True is -1 in every signed domain, text is read with the
// locale settings at the moment of the conversion, a value that does not fit
// the target raises EVariantOverflowError and one that cannot be read raises
// EVariantTypeCastError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx::platform {

using TVarType = std::uint16_t;

enum : TVarType {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varDecimal = 14,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varStrArg = 72,
  varString = 256,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// Currency values are 64-bit integers holding the amount times 10 000.
using TCurrencyValue = std::int64_t;
inline constexpr std::int64_t kCurrencyScale = 10000;

class TVariant {
 public:
  TVariant() noexcept = default;  // Empty
  TVariant(bool v) noexcept { SetBool(v); }
  TVariant(int v) noexcept { SetInt(varInteger, v); }
  TVariant(unsigned int v) noexcept { SetInt(varLongWord, v); }
  TVariant(long v) noexcept { SetInt(varInt64, v); }
  TVariant(long long v) noexcept { SetInt(varInt64, v); }
  TVariant(double v) noexcept { SetReal(varDouble, v); }
  TVariant(const char* v) : type_(varString), str_(v ? v : "") {}
  TVariant(std::string v) : type_(varString), str_(std::move(v)) {}
  TVariant(std::string_view v) : type_(varString), str_(v) {}
  TVariant(std::u16string v) : type_(varOleStr), wide_(std::move(v)) {}
  TVariant(const char16_t* v) : type_(varOleStr), wide_(v ? v : u"") {}

  static TVariant Null();
  static TVariant ShortInt(std::int8_t v);
  static TVariant Byte(std::uint8_t v);
  static TVariant SmallInt(std::int16_t v);
  static TVariant Word(std::uint16_t v);
  static TVariant Integer(std::int32_t v);
  static TVariant LongWord(std::uint32_t v);
  static TVariant Int64(std::int64_t v);
  static TVariant Single(float v);
  static TVariant Double(double v);
  static TVariant Currency(TCurrencyValue scaled);
  static TVariant Date(double v);
  static TVariant Boolean(bool v);
  static TVariant OleStr(std::u16string v);
  static TVariant String(std::string v);
  static TVariant StrArg(std::string v);
  // A variant of a type without payload here (Dispatch, Error, ...).
  static TVariant OfType(TVarType type);
  // A by-reference variant: type | varByRef, holding ref.
  static TVariant ByRef(TVarType type, void* ref);
  // A variant array of variants (varArray | varVariant), indexed from 0, as
  // the runtime's VarArrayOf makes one. It converts to no other type.
  static TVariant ArrayOf(std::vector<TVariant> elements);

  TVarType VarType() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == varEmpty; }
  bool IsNull() const noexcept { return type_ == varNull; }
  bool IsEmptyOrNull() const noexcept { return type_ == varEmpty || type_ == varNull; }
  bool IsByRef() const noexcept { return (type_ & varByRef) != 0; }
  bool IsArray() const noexcept { return (type_ & varArray) != 0; }
  // The elements of an array; none for any other variant.
  const std::vector<TVariant>& Elements() const noexcept;
  // Any of the three text types.
  bool IsText() const noexcept { return type_ == varOleStr || type_ == varString || type_ == varStrArg; }
  bool IsOrdinal() const noexcept;
  bool IsFloat() const noexcept { return type_ == varSingle || type_ == varDouble || type_ == varCurrency; }
  bool IsNumeric() const noexcept { return IsOrdinal() || IsFloat(); }

  // Raw payloads, valid for the matching types only: the integer types and
  // Boolean (-1/0) in RawInt, Single/Double/Date in RawReal, Currency's
  // scaled count in RawInt, the ANSI strings in RawString, the OLE string
  // in RawWide, a by-reference pointer in RawRef.
  std::int64_t RawInt() const noexcept { return int_; }
  double RawReal() const noexcept { return real_; }
  const std::string& RawString() const noexcept { return str_; }
  const std::u16string& RawWide() const noexcept { return wide_; }
  void* RawRef() const noexcept { return ref_; }

  // Conversions by the variant rules. Empty reads as 0, False or an empty
  // text; Null raises EVariantTypeCastError (except in ToString, which
  // gives an empty text as the runtime's VarToStr does).
  std::int64_t ToInt64() const;
  std::int32_t ToInteger() const;
  double ToDouble() const;
  TCurrencyValue ToCurrency() const;
  double ToDate() const;
  bool ToBoolean() const;
  // ANSI text (OLE strings through the ANSI code page).
  std::string ToString() const;
  std::u16string ToWideString() const;

  // Same type and same payload (a strict identity, not a value comparison:
  // see VarCompareValue).
  bool IdenticalTo(const TVariant& other) const noexcept;

 private:
  void SetInt(TVarType t, std::int64_t v) noexcept {
    type_ = t;
    int_ = v;
  }
  void SetReal(TVarType t, double v) noexcept {
    type_ = t;
    real_ = v;
  }
  void SetBool(bool v) noexcept {
    type_ = varBoolean;
    int_ = v ? -1 : 0;
  }

  TVarType type_ = varEmpty;
  std::int64_t int_ = 0;
  double real_ = 0;
  void* ref_ = nullptr;
  std::string str_;
  std::u16string wide_;
  // Shared and never changed after ArrayOf, so copies stay cheap.
  std::shared_ptr<const std::vector<TVariant>> array_;
};

// Converts to the requested type (VarAsType): Empty and Null convert to
// themselves only; to a text type by ToString; to a numeric type with a
// range check.
TVariant VarAsType(const TVariant& v, TVarType type);

// The name of a type code as the conversion errors show it ("Integer",
// "OleStr", "String", ...).
std::string VarTypeName(TVarType type);

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// The runtime's value comparison: two Empty or two Null are equal; Empty or
// Null against anything else is not equal (no order); texts compare by the
// locale collation, case-sensitively; a text against a number is read as a
// number (raising when it is none); numbers, dates and booleans compare as
// numbers, 64-bit integers exactly.
TVariantRelationship VarCompareValue(const TVariant& a, const TVariant& b);
// The same without raising: false where VarCompareValue raises (kinds that
// do not compare, a text that is no number against a number).
bool TryVarCompareValue(const TVariant& a, const TVariant& b, TVariantRelationship& out);

// Raises the variant conversion errors with the runtime's texts.
[[noreturn]] void RaiseVariantTypeCast(TVarType from, TVarType to);
[[noreturn]] void RaiseVariantOverflow(TVarType from, TVarType to);

}  // namespace qx::platform
