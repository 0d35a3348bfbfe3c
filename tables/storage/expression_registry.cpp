/*
 * Turns names in expressions into bound operands and calls, and later carries out the accesses
 * they stand for. Registration fills two lists: functions grouped by argument count, and datasets
 * in order of arrival. Resolving a name stores a callback or positions in the dataset list, and
 * evaluation uses these to read, write or call. The positions stay valid because the dataset list
 * only grows, and they mean something only to the registry that bound them. The built-in functions
 * follow and are registered once, in the process-wide registry.
 */
#include "tables/storage/expression_registry.h"

#include <cmath>
#include <cstdio>

#include "foundation/trim.h"
#include "foundation/value_conversions.h"
#include "platform/codepage.h"
#include "platform/datetime.h"

namespace qx {

using namespace platform;

namespace {

// The one spelling under which names are stored, so " date " becomes "DATE". ResolveIdentifier and
// ResolveLexem compare without calling it, so the names they are given must already be in this
// form.
std::string NormalName(const std::string& name) { return AnsiUpperCase(TrimBlanks(name)); }

}  // namespace

void RaiseExpressionError(const char* method, const TObject* sender, const std::string& text) {
  RaiseQXErrorClass(method, sender, "", "", text, {}, ExceptClassOf<TQXExpressionException>());
}

void TQXExprRegistry::RaiseError(const std::string& text) const { RaiseExpressionError(nullptr, this, text); }

void TQXExprRegistry::RegisterFunction(const std::string& name, TQXExprFunction callback, int arity) {
  // This test ignores the arity: a callback already held under the name is not added again for
  // another argument count. Overloads of one name therefore need a callback each, as the three STR
  // functions have.
  if (FunctionRegistered(callback, name)) return;
  std::string upper = NormalName(name);
  if (arity < 0) RaiseError("Function with these parameters already registered: " + upper + ": " + std::to_string(arity));
  if (FindFunction(upper, arity))
    RaiseError("Function with these parameters already registered: " + upper + ": " + std::to_string(arity));
  // The arity is the index into the outer list, so registering a three-argument function first
  // creates four lists, the first three of them empty.
  if (functions_.size() <= static_cast<std::size_t>(arity)) functions_.resize(arity + 1);
  functions_[arity].push_back({upper, callback});
}

bool TQXExprRegistry::FunctionRegistered(TQXExprFunction callback, const std::string& name) const {
  std::string upper = NormalName(name);
  for (const auto& list : functions_)
    for (const FuncReg& f : list)
      if (f.Callback == callback && (upper.empty() || f.Name == upper)) return true;
  return false;
}

bool TQXExprRegistry::FindFunction(const std::string& name, int arity) const {
  // Arities beyond the largest one registered have no list, so the bound must be tested before
  // indexing.
  if (arity < 0 || static_cast<std::size_t>(arity) >= functions_.size()) return false;
  std::string upper = NormalName(name);
  for (const FuncReg& f : functions_[arity])
    if (f.Name == upper) return true;
  return false;
}

void TQXExprRegistry::RegisterDataKit(const std::string& name, TQXBaseArray* dataSet) {
  // A dataset is recognised by its pointer, so registering it again under a different name keeps
  // the first name. The pointer is stored and followed at each later access, so the dataset must
  // outlive its use through this registry.
  if (DataKitExists(dataSet)) return;
  std::string upper = NormalName(name);
  for (const DataKitReg& k : dataKits_)
    if (k.Name == upper) RaiseError("Data kit already registered: " + upper);
  // Only a first data kit without a name leaves plain field names in use. The switch is set after
  // the duplicate check, so a refused registration does not change how names resolve.
  if (!upper.empty() || !dataKits_.empty()) qualified_ = true;
  dataKits_.push_back({upper, dataSet});
}

bool TQXExprRegistry::DataKitExists(const TQXBaseArray* dataSet) const {
  for (const DataKitReg& k : dataKits_)
    if (k.DataSet == dataSet) return true;
  return false;
}

bool TQXExprRegistry::ResolveIdentifier(TQXExprOperand& operand, const std::string& name) {
  // Entry is the position in this registry's dataKits_ and Member the number inside that dataset.
  // Registry is stored with them because the same numbers would point elsewhere in another
  // registry.
  auto bind = [&](TQXExprOperand::Kind kind, int entry, int member, const std::string& n) {
    operand.OperandKind = kind;
    operand.Entry = entry;
    operand.Member = member;
    operand.Name = n;
    operand.Registry = this;
    return true;
  };
  if (!qualified_) {
    // A second data kit would have set qualified_, so at most one is searched here. Plain names
    // reach its fields only, not its properties.
    for (std::size_t i = 0; i < dataKits_.size(); ++i) {
      std::int16_t f = dataKits_[i].DataSet->IndexOfField(name);
      if (f >= 0) return bind(TQXExprOperand::okDataKitField, static_cast<int>(i), f, name);
    }
    return false;
  }
  std::size_t dot = name.find('.');
  std::size_t colon = name.find(':');
  // The dot is tested before the colon and splits at its first occurrence: "KIT.PRICE" gives the
  // kit "KIT" and the member "PRICE". A field wins over a property of the same name.
  if (dot != std::string::npos) {
    std::string kit = name.substr(0, dot), member = name.substr(dot + 1);
    for (std::size_t i = 0; i < dataKits_.size(); ++i) {
      if (dataKits_[i].Name != kit) continue;
      TQXBaseArray* ds = dataKits_[i].DataSet;
      std::int16_t f = ds->IndexOfField(member);
      if (f >= 0) return bind(TQXExprOperand::okDataKitField, static_cast<int>(i), f, member);
      std::int16_t p = ds->IndexOfProperty(member);
      if (p >= 0) return bind(TQXExprOperand::okDataKitProperty, static_cast<int>(i), p, member);
      // With a known kit, an unknown member still binds, as an open field with no number. A
      // misspelt field is therefore not reported here but by FieldIndexOf when the value is first
      // accessed.
      return bind(TQXExprOperand::okDataKitOpenField, static_cast<int>(i), -1, member);
    }
    return false;
  }
  // The colon form reaches properties only and has no open binding, so an unknown member fails at
  // once. It also gives access to a property hidden by a field of the same name.
  if (colon != std::string::npos) {
    std::string kit = name.substr(0, colon), member = name.substr(colon + 1);
    for (std::size_t i = 0; i < dataKits_.size(); ++i) {
      if (dataKits_[i].Name != kit) continue;
      std::int16_t p = dataKits_[i].DataSet->IndexOfProperty(member);
      if (p >= 0) return bind(TQXExprOperand::okDataKitProperty, static_cast<int>(i), p, member);
    }
  }
  return false;
}

bool TQXExprRegistry::ResolveLexem(TQXExprCall& call, const std::string& name, int arity) {
  // Either separator may introduce a method. A qualified name is looked up among data-kit methods
  // only and does not fall back to a function.
  std::size_t sep = name.find_first_of(".:");
  if (sep != std::string::npos) {
    std::string kit = name.substr(0, sep), member = name.substr(sep + 1);
    for (std::size_t i = 0; i < dataKits_.size(); ++i) {
      if (dataKits_[i].Name != kit) continue;
      std::int16_t m = dataKits_[i].DataSet->IndexOfMethod(member, arity);
      if (m >= 0) {
        // Function stays null for a method, just as Entry and Member stay -1 for a function;
        // CallFunction tells the two apart by CallKind.
        call = {TQXExprCall::ckDataKitMethod, nullptr, static_cast<int>(i), m, this};
        return true;
      }
    }
    return false;
  }
  if (arity < 0 || static_cast<std::size_t>(arity) >= functions_.size()) return false;
  for (const FuncReg& f : functions_[arity]) {
    if (f.Name == name) {
      call = {TQXExprCall::ckFunction, f.Callback, -1, -1, this};
      return true;
    }
  }
  return false;
}

int TQXExprRegistry::FieldIndexOf(const TQXExprOperand& operand) {
  // A field bound by number skips the search, which relies on the dataset's field order staying as
  // it was when the name was resolved.
  if (operand.OperandKind == TQXExprOperand::okDataKitField) return operand.Member;
  // An open field is looked up at each access: the table may have changed.
  std::int16_t f = dataKits_.at(operand.Entry).DataSet->IndexOfField(operand.Name);
  if (f < 0) RaiseError("Identifier is not registered: " + operand.Name);
  return f;
}

TVariant TQXExprRegistry::GetIdentifierValue(const TQXExprOperand& operand) {
  // An operand that was never bound has Entry -1, which at() rejects with std::out_of_range
  // instead of reading outside the list.
  TQXBaseArray* ds = dataKits_.at(operand.Entry).DataSet;
  if (operand.OperandKind == TQXExprOperand::okDataKitProperty)
    return ds->GetPropertyValue(static_cast<std::int16_t>(operand.Member));
  return ds->GetFieldValue(static_cast<std::int16_t>(FieldIndexOf(operand)));
}

void TQXExprRegistry::SetIdentifierValue(const TQXExprOperand& operand, const TVariant& value) {
  TQXBaseArray* ds = dataKits_.at(operand.Entry).DataSet;
  if (operand.OperandKind == TQXExprOperand::okDataKitProperty)
    ds->SetPropertyValue(static_cast<std::int16_t>(operand.Member), value);
  else
    ds->SetFieldValue(static_cast<std::int16_t>(FieldIndexOf(operand)), value);
}

std::string TQXExprRegistry::FieldNameOf(const TQXExprOperand& operand) {
  // An open field has Member -1, so its own name is returned without asking the dataset whether
  // such a field exists.
  if (operand.OperandKind == TQXExprOperand::okDataKitOpenField) return operand.Name;
  return dataKits_.at(operand.Entry).DataSet->GetFieldName(static_cast<std::int16_t>(operand.Member));
}

void TQXExprRegistry::CallFunction(const TQXExprCall& call, const TQXValues& args, TVariant& result) {
  int last = static_cast<int>(args.size()) - 1;
  // The result is reset before the call, so nothing of an earlier value remains if the callee sets
  // none. For the same reason it must not refer to an element of args, which would be wiped before
  // being read.
  result = TVariant();
  if (call.CallKind == TQXExprCall::ckFunction) {
    call.Function(args, last, result);
  } else if (call.CallKind == TQXExprCall::ckDataKitMethod) {
    dataKits_.at(call.Entry).DataSet->CallMethod(static_cast<std::int16_t>(call.Member), args, result, last);
  } else {
    RaiseError("Unexpected error");
  }
}

// --- Built-in functions -------------------------------------------------------------

namespace {

// Dates count whole days with the time as the fraction, so floor leaves today at midnight.
void FnDate(const TQXValues&, int, TVariant& r) { r = TVariant::Date(std::floor(platform::Date())); }

// Cuts towards zero: -2.7 gives -2, where floor would give -3. The result is still a Double.
void FnInt(const TQXValues& a, int, TVariant& r) { r = TVariant::Double(std::trunc(a[0].ToDouble())); }

// The counterpart of FnInt, so the sign is kept: -2.75 gives -0.75, and the two results add up to
// the argument.
void FnFrac(const TQXValues& a, int, TVariant& r) {
  double v = a[0].ToDouble();
  r = TVariant::Double(v - std::trunc(v));
}

void FnRound(const TQXValues& a, int, TVariant& r) {
  TExtended v = RoundToDigits(static_cast<std::int16_t>(a[1].ToInteger()), a[0].ToDouble());
  r = TVariant::Double(static_cast<double>(v));
}

void FnMax(const TQXValues& a, int, TVariant& r) {
  std::int32_t x = a[0].ToInteger(), y = a[1].ToInteger();
  r = TVariant::Integer(x > y ? x : y);
}

void FnMin(const TQXValues& a, int, TVariant& r) {
  std::int32_t x = a[0].ToInteger(), y = a[1].ToInteger();
  r = TVariant::Integer(x < y ? x : y);
}

// All three arguments are already values when this runs, so the branch not chosen has been
// evaluated too. The chosen value keeps its own variant type.
void FnIf(const TQXValues& a, int, TVariant& r) { r = a[0].ToBoolean() ? a[1] : a[2]; }

void FnUpper(const TQXValues& a, int, TVariant& r) { r = TVariant::String(AnsiUpperCase(a[0].ToString())); }

void FnLower(const TQXValues& a, int, TVariant& r) { r = TVariant::String(AnsiLowerCase(a[0].ToString())); }

void FnDtos(const TQXValues& a, int, TVariant& r) {
  TDateParts p = DecodeDateTime(a[0].ToDate());
  char buf[32];
  // Month and day are zero-padded, so 5 March 2024 gives "20240305" and texts with four-digit
  // years sort in date order.
  std::snprintf(buf, sizeof buf, "%d%02d%02d", p.Year, p.Month, p.Day);
  r = TVariant::String(buf);
}

// The run time's Str(X:Width:Decimals): fixed point with a full stop,
// right-aligned in at least Width characters.
std::string StrText(double value, int width, int decimals) {
  // The format would read a negative precision as absent and print six decimals, and a negative
  // width as a request for left alignment.
  if (decimals < 0) decimals = 0;
  if (width < 0) width = 0;
  if (width > 255) width = 255;
  // With this cap the longest text is a sign, 309 digits, a point and 64 decimals, 375 characters
  // in all, which fits the buffer.
  if (decimals > 64) decimals = 64;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  return buf;
}

void FnStr1(const TQXValues& a, int, TVariant& r) { r = TVariant::String(StrText(a[0].ToDouble(), 11, 0)); }
void FnStr2(const TQXValues& a, int, TVariant& r) {
  r = TVariant::String(StrText(a[0].ToDouble(), a[1].ToInteger(), 0));
}
void FnStr3(const TQXValues& a, int, TVariant& r) {
  r = TVariant::String(StrText(a[0].ToDouble(), a[1].ToInteger(), a[2].ToInteger()));
}

// Counts the bytes of the converted text.
void FnLen(const TQXValues& a, int, TVariant& r) {
  r = TVariant::Integer(static_cast<std::int32_t>(a[0].ToString().size()));
}

void FnCopy(const TQXValues& a, int, TVariant& r) {
  std::string s = a[0].ToString();
  std::int64_t start = a[1].ToInteger(), count = a[2].ToInteger();
  // Positions count from 1, so COPY("ABCDEF", 3, 2) gives "CD". A start below 1 is moved to 1
  // without shortening the count.
  if (start < 1) start = 1;
  // A start behind the end must be caught here, since substr would throw; a count reaching past
  // the end is simply cut by substr.
  if (count <= 0 || start > static_cast<std::int64_t>(s.size())) {
    r = TVariant::String("");
    return;
  }
  r = TVariant::String(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

void FnEmpty(const TQXValues& a, int, TVariant& r) { r = TVariant::Boolean(a[0].IsEmptyOrNull()); }

// Broader than FnEmpty: zero, a zero date, blank text and False count as clear too. Empty and Null
// are settled first, before any conversion is tried.
void FnClear(const TQXValues& a, int, TVariant& r) {
  const TVariant& v = a[0];
  bool clear;
  if (v.IsEmptyOrNull()) {
    clear = true;
  } else if (v.IsNumeric() || v.VarType() == varDate) {
    clear = v.ToDouble() == 0;
  } else if (v.IsText()) {
    clear = TrimBlanks(v.ToString()).empty();
  } else if (v.VarType() == varBoolean) {
    clear = !v.ToBoolean();
  } else {
    clear = true;
  }
  r = TVariant::Boolean(clear);
}

void FnDtToStr(const TQXValues& a, int, TVariant& r) {
  double v = a[0].ToDate();
  double whole = std::trunc(v);
  bool hasTime = v != whole;
  // A value of 45000.0 gives only the date, 45000.5 date and time, and 0.5 only the time. Zero has
  // no fraction and so is written as a date.
  if (!hasTime)
    r = TVariant::String(DateToText(v));
  else if (whole != 0)
    r = TVariant::String(DateTimeToText(v));
  else
    r = TVariant::String(TimeToText(v));
}

void FnTrim(const TQXValues& a, int, TVariant& r) { r = TVariant::String(TrimBlanks(a[0].ToString())); }

void FnVarToStr(const TQXValues& a, int, TVariant& r) { r = TVariant::String(a[0].ToString()); }

void FnCrlf(const TQXValues&, int, TVariant& r) { r = TVariant::String("\r\n"); }

// The registry is passed in because this runs while GlobalExprRegistry is still initialising its
// static, and calling that function from here would re-enter the initialisation.
void RegisterBuiltIns(TQXExprRegistry& reg) {
  reg.RegisterFunction("DATE", FnDate, 0);
  reg.RegisterFunction("INT", FnInt, 1);
  reg.RegisterFunction("FRAC", FnFrac, 1);
  reg.RegisterFunction("ROUND", FnRound, 2);
  reg.RegisterFunction("MAX", FnMax, 2);
  reg.RegisterFunction("MIN", FnMin, 2);
  reg.RegisterFunction("IF", FnIf, 3);
  reg.RegisterFunction("IIF", FnIf, 3);
  reg.RegisterFunction("UPPER", FnUpper, 1);
  reg.RegisterFunction("LOWER", FnLower, 1);
  reg.RegisterFunction("DTOS", FnDtos, 1);
  reg.RegisterFunction("STR", FnStr1, 1);
  reg.RegisterFunction("STR", FnStr2, 2);
  reg.RegisterFunction("STR", FnStr3, 3);
  reg.RegisterFunction("LEN", FnLen, 1);
  reg.RegisterFunction("COPY", FnCopy, 3);
  reg.RegisterFunction("EMPTY", FnEmpty, 1);
  reg.RegisterFunction("CLEAR", FnClear, 1);
  reg.RegisterFunction("DTTOSTR", FnDtToStr, 1);
  reg.RegisterFunction("TRIM", FnTrim, 1);
  reg.RegisterFunction("VARTOSTR", FnVarToStr, 1);
  reg.RegisterFunction("CRLF", FnCrlf, 0);
}

}  // namespace

TQXExprRegistry& GlobalExprRegistry() {
  // The static is initialised once, on the first call, even with several threads. The object is
  // never deleted, so it remains usable while other statics are destroyed at exit.
  static TQXExprRegistry* registry = [] {
    auto* r = new TQXExprRegistry();
    RegisterBuiltIns(*r);
    return r;
  }();
  return *registry;
}

}  // namespace qx
