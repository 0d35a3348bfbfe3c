/*
 * Computes the operators of the expression language on variants. Operators settle Null first, then
 * read texts as numbers where needed and choose the result type from the kinds of both operands.
 * Add, subtract and multiply share one routine that tries exact 64-bit integers before doubles,
 * while the logical operators choose between truth values and bits. Comparison leaves the ordering
 * to the platform and only translates its answer.
 */
#include "tables/storage/expression_variant_ops.h"

#include <cmath>
#include <limits>

#include "platform/codepage.h"
#include "platform/number_text.h"

namespace qx {

using namespace platform;

namespace {

enum class Domain { Null, Integer, Currency, Date, Double, Text, Boolean };

bool IsIntegerType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord || t == varInt64;
}

Domain DomainOf(const TVariant& v) {
  TVarType t = v.VarType();
  if (t == varNull) return Domain::Null;
  // Empty joins the integers here, which is what makes it act as 0 in arithmetic; Null has a
  // domain of its own.
  if (t == varEmpty || IsIntegerType(t)) return Domain::Integer;
  if (t == varBoolean) return Domain::Boolean;
  if (t == varCurrency) return Domain::Currency;
  if (t == varDate) return Domain::Date;
  if (v.IsText()) return Domain::Text;
  return Domain::Double;  // Single, Double and anything the conversions can read
}

// A text met by a number is read as a number: an integer when it is one,
// else a double.
TVariant TextAsNumber(const TVariant& v) {
  std::int64_t i;
  std::string s = v.ToString();
  if (TryStrToInt64(s, i)) return TVariant::Int64(i);
  return TVariant::Double(v.ToDouble());
}

// Picks the narrowest of two types: 2147483647 stays an Integer, 2147483648 becomes an Int64.
TVariant IntResult(std::int64_t v) {
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return TVariant::Integer(static_cast<std::int32_t>(v));
  return TVariant::Int64(v);
}

enum class Arith { Add, Sub, Mul };

// The operands are taken by value because texts are replaced by their numbers along the way.
TVariant Arithmetic(TVariant a, TVariant b, Arith op) {
  if (a.IsNull() || b.IsNull()) return TVariant::Null();
  Domain da = DomainOf(a), db = DomainOf(b);
  // Concatenation needs at least one text and no operand other than text or Empty: "12" + "3"
  // gives "123", but "12" + 3 gives 15. Two Empty values go on to the integer branch and give 0.
  if (op == Arith::Add && (da == Domain::Text || a.IsEmpty()) && (db == Domain::Text || b.IsEmpty()) &&
      (da == Domain::Text || db == Domain::Text))
    return TVariant::String(a.ToString() + b.ToString());
  if (da == Domain::Text) {
    a = TextAsNumber(a);
    da = DomainOf(a);
  }
  if (db == Domain::Text) {
    b = TextAsNumber(b);
    db = DomainOf(b);
  }
  if (da == Domain::Boolean) da = Domain::Integer;
  if (db == Domain::Boolean) db = Domain::Integer;
  if (da == Domain::Integer && db == Domain::Integer) {
    std::int64_t x = a.ToInt64(), y = b.ToInt64(), r;
    bool overflow = op == Arith::Add   ? __builtin_add_overflow(x, y, &r)
                    : op == Arith::Sub ? __builtin_sub_overflow(x, y, &r)
                                       : __builtin_mul_overflow(x, y, &r);
    // On overflow r holds a wrapped value and is dropped; the operation is repeated in doubles
    // below and ends as a Double.
    if (!overflow) return IntResult(r);
  }
  double x = a.ToDouble(), y = b.ToDouble();
  double r = op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y;
  // Currency and Date keep their type against integers and each other.
  bool currency = (da == Domain::Currency || db == Domain::Currency) && da != Domain::Double && db != Domain::Double &&
                  da != Domain::Date && db != Domain::Date;
  if (currency) {
    TCurrencyValue c;
    // The product 2.50 * 3 stays Currency as 7.50. A result that does not fit Currency falls
    // through to Double.
    if (TryFloatToCurr(r, c)) return TVariant::Currency(c);
  }
  // A Date operand makes a sum or difference a Date, even against a Double or Currency. A product
  // with a Date becomes a Double.
  if ((da == Domain::Date || db == Domain::Date) && op != Arith::Mul) return TVariant::Date(r);
  return TVariant::Double(r);
}

// Booleans (and texts reading as True or False) stay logical; anything
// else is taken as an integer for bitwise logic.
bool IsLogical(const TVariant& v) {
  if (v.VarType() == varBoolean) return true;
  if (v.IsText()) {
    std::string u = AnsiUpperCase(v.ToString());
    return u == "TRUE" || u == "FALSE";
  }
  return false;
}

}  // namespace

TVariant ExprVarAdd(const TVariant& a, const TVariant& b) { return Arithmetic(a, b, Arith::Add); }
TVariant ExprVarSub(const TVariant& a, const TVariant& b) { return Arithmetic(a, b, Arith::Sub); }
TVariant ExprVarMul(const TVariant& a, const TVariant& b) { return Arithmetic(a, b, Arith::Mul); }

TVariant ExprVarDiv(const TVariant& a, const TVariant& b) {
  if (a.IsNull() || b.IsNull()) return TVariant::Null();
  TVariant x = a.IsText() ? TextAsNumber(a) : a;
  TVariant y = b.IsText() ? TextAsNumber(b) : b;
  // Both sides are divided as doubles, so 7 / 2 gives 3.5 even for integers.
  return TVariant::Double(x.ToDouble() / y.ToDouble());
}

TVariant ExprVarNeg(const TVariant& a) {
  if (a.IsNull()) return a;
  TVariant x = a.IsText() ? TextAsNumber(a) : a;
  switch (x.VarType()) {
    case varCurrency: return TVariant::Currency(-x.ToCurrency());
    case varDate: return TVariant::Date(-x.ToDate());
    case varSingle:
    case varDouble: return TVariant::Double(-x.ToDouble());
    default: {
      std::int64_t v = x.ToInt64();
      // The smallest 64-bit integer has no positive counterpart, and negating it would overflow,
      // so it is negated as a double.
      if (v == std::numeric_limits<std::int64_t>::min()) return TVariant::Double(-static_cast<double>(v));
      return IntResult(-v);
    }
  }
}

TVariant ExprVarAnd(const TVariant& a, const TVariant& b) {
  if (a.IsNull() || b.IsNull()) {
    const TVariant& other = a.IsNull() ? b : a;
    if (!other.IsNull() && IsLogical(other) && !other.ToBoolean()) return TVariant::Boolean(false);
    // Zero has no bits set, so the result is 0 whatever the Null stands for. Other integers leave
    // it open and give Null.
    if (!other.IsNull() && !IsLogical(other) && other.ToInt64() == 0) return IntResult(0);
    return TVariant::Null();
  }
  // Both operands must be logical; a Boolean beside an integer is combined bit by bit. For
  // integers, 6 AND 3 gives 2.
  if (IsLogical(a) && IsLogical(b)) return TVariant::Boolean(a.ToBoolean() && b.ToBoolean());
  return IntResult(a.ToInt64() & b.ToInt64());
}

TVariant ExprVarOr(const TVariant& a, const TVariant& b) {
  if (a.IsNull() || b.IsNull()) {
    const TVariant& other = a.IsNull() ? b : a;
    // Only a logical True decides the result against Null; an integer gives Null whatever its
    // bits.
    if (!other.IsNull() && IsLogical(other) && other.ToBoolean()) return TVariant::Boolean(true);
    return TVariant::Null();
  }
  if (IsLogical(a) && IsLogical(b)) return TVariant::Boolean(a.ToBoolean() || b.ToBoolean());
  return IntResult(a.ToInt64() | b.ToInt64());
}

TVariant ExprVarNot(const TVariant& a) {
  if (a.IsNull()) return a;
  if (IsLogical(a)) return TVariant::Boolean(!a.ToBoolean());
  // Inverts all 64 bits, so NOT 0 gives -1 and NOT 5 gives -6.
  return IntResult(~a.ToInt64());
}

TVariant ExprVarCompare(const TVariant& a, const TVariant& b, TQXExprCompare op) {
  TVariantRelationship r = VarCompareValue(a, b);
  bool result = false;
  switch (op) {
    case TQXExprCompare::Equal: result = r == TVariantRelationship::vrEqual; break;
    // Tested as "anything but equal", so values that have no order also count as different. For
    // such values all four ordering operators answer False, so "not less" does not imply "greater
    // or equal".
    case TQXExprCompare::NotEqual: result = r != TVariantRelationship::vrEqual; break;
    case TQXExprCompare::Less: result = r == TVariantRelationship::vrLessThan; break;
    case TQXExprCompare::LessEqual:
      result = r == TVariantRelationship::vrLessThan || r == TVariantRelationship::vrEqual;
      break;
    case TQXExprCompare::Greater: result = r == TVariantRelationship::vrGreaterThan; break;
    case TQXExprCompare::GreaterEqual:
      result = r == TVariantRelationship::vrGreaterThan || r == TVariantRelationship::vrEqual;
      break;
  }
  return TVariant::Boolean(result);
}

bool ExprVarIsZero(const TVariant& v) {
  // Null is not zero, so a division by Null passes this test and ExprVarDiv returns Null.
  if (v.IsNull()) return false;
  if (v.IsEmpty()) return true;
  // Texts are judged by their number, so "0" and "0.0" are both zero divisors.
  TVariant x = v.IsText() ? TextAsNumber(v) : v;
  return x.ToDouble() == 0;
}

}  // namespace qx
