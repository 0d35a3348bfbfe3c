// Arithmetic, logic and comparison on variants as the expression language
// needs them, after the OLE Automation variant rules: two texts add by
// concatenation, a text meeting a number is read as a number, integers
// stay integers until they overflow (then a double), Currency and Date
// keep their type against integers, AND/OR/NOT are logical on Booleans and
// bitwise on integers, Null propagates (with the usual exceptions of
// Null AND False and Null OR True), Empty acts as 0 or an empty text.
#pragma once

#include "platform/variant.h"

namespace qx {

using platform::TVariant;

TVariant ExprVarAdd(const TVariant& a, const TVariant& b);
TVariant ExprVarSub(const TVariant& a, const TVariant& b);
TVariant ExprVarMul(const TVariant& a, const TVariant& b);
// Always a floating-point division; the caller checks for a zero divisor.
TVariant ExprVarDiv(const TVariant& a, const TVariant& b);
TVariant ExprVarNeg(const TVariant& a);
TVariant ExprVarAnd(const TVariant& a, const TVariant& b);
TVariant ExprVarOr(const TVariant& a, const TVariant& b);
TVariant ExprVarNot(const TVariant& a);

enum class TQXExprCompare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
// A Boolean variant; Empty or Null against another value only ever
// answers "not equal".
TVariant ExprVarCompare(const TVariant& a, const TVariant& b, TQXExprCompare op);

// True when the value is numerically zero (the divisor test).
bool ExprVarIsZero(const TVariant& v);

}  // namespace qx
