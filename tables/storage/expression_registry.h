// What names mean to the expression language. One global registry holds
// the functions every expression can call (the built-ins are registered
// when the registry is first used); each expression has a registry of its
// own in which the table layer registers the dataset whose fields the
// expression reads (a data kit). Names are resolved against the
// expression's own registry first and the global one second; field values
// are read and written through the dataset's named-value interface each
// time the expression is evaluated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/variant.h"
#include "tables/storage/base_array.h"

namespace qx {

using platform::TVariant;

class TQXExpressionException : public TQXException {
 public:
  using TQXException::TQXException;
};

// A function of the registry: the argument values, the index of the last
// argument (-1 for none) and the result. It is only ever called with the
// number of arguments it was registered for.
using TQXExprFunction = void (*)(const TQXValues& args, int lastArg, TVariant& result);

class TQXExprRegistry;

// A leaf of a compiled expression.
struct TQXExprOperand {
  enum Kind : std::uint8_t {
    okNone,               // no operand: the unary use of an operator, an empty argument
    okLiteral,            // Value
    okDataKitField,       // Entry = data kit, Member = field number
    okDataKitOpenField,   // Entry = data kit, Name = field looked up at each access
    okDataKitProperty,    // Entry = data kit, Member = property number
    okStorageVariable,    // Name in the identifier storage
    okStorageIndirect,    // Name: the variable named by this variable's value
  };
  Kind OperandKind = okNone;
  TVariant Value;
  std::string Name;
  int Entry = -1;
  int Member = -1;
  TQXExprRegistry* Registry = nullptr;
};

// A call bound by a registry: a function, or a method of a data kit.
struct TQXExprCall {
  enum Kind : std::uint8_t { ckNone, ckFunction, ckDataKitMethod };
  Kind CallKind = ckNone;
  TQXExprFunction Function = nullptr;
  int Entry = -1;   // data kit
  int Member = -1;  // method number
  TQXExprRegistry* Registry = nullptr;
};

class TQXExprRegistry : public TObject {
 public:
  TQXExprRegistry() = default;
  TQXExprRegistry(const TQXExprRegistry&) = delete;
  TQXExprRegistry& operator=(const TQXExprRegistry&) = delete;

  // Nothing happens when the callback is already registered under the name;
  // a different function of that name and arity raises "Function with these
  // parameters already registered: NAME: arity".
  void RegisterFunction(const std::string& name, TQXExprFunction callback, int arity);
  // The callback under the name (trimmed, upper-cased) at any arity; an
  // empty name asks whether it is registered at all.
  bool FunctionRegistered(TQXExprFunction callback, const std::string& name) const;
  bool FindFunction(const std::string& name, int arity) const;

  // Registers a dataset under a name (trimmed, upper-cased, may be empty);
  // nothing when it is already one. A name taken by another data kit raises
  // "Data kit already registered: NAME". A non-empty name or a second data
  // kit switches qualified names (KIT.FIELD) on for good.
  void RegisterDataKit(const std::string& name, TQXBaseArray* dataSet);
  bool DataKitExists(const TQXBaseArray* dataSet) const;
  bool QualifiedNames() const { return qualified_; }
  int DataKitCount() const { return static_cast<int>(dataKits_.size()); }

  // Binds a name to a data-kit field or property; false when this registry
  // has no such name.
  bool ResolveIdentifier(TQXExprOperand& operand, const std::string& name);
  // Binds a call to a function of exactly that arity or to a data kit's
  // method; false when this registry has no such call.
  bool ResolveLexem(TQXExprCall& call, const std::string& name, int arity);

  TVariant GetIdentifierValue(const TQXExprOperand& operand);
  void SetIdentifierValue(const TQXExprOperand& operand, const TVariant& value);
  void CallFunction(const TQXExprCall& call, const TQXValues& args, TVariant& result);
  // The field name an operand bound to a data-kit field reads.
  std::string FieldNameOf(const TQXExprOperand& operand);

  [[noreturn]] void RaiseError(const std::string& text) const;

 private:
  struct FuncReg {
    std::string Name;
    TQXExprFunction Callback;
  };
  struct DataKitReg {
    std::string Name;
    TQXBaseArray* DataSet;
  };
  int FieldIndexOf(const TQXExprOperand& operand);

  std::vector<std::vector<FuncReg>> functions_;  // by arity
  std::vector<DataKitReg> dataKits_;
  bool qualified_ = false;
};

// The process-wide registry with the built-in functions.
TQXExprRegistry& GlobalExprRegistry();

// Raises TQXExpressionException with the text, the sender and the
// operation name as the library's error text.
[[noreturn]] void RaiseExpressionError(const char* method, const TObject* sender, const std::string& text);

}  // namespace qx
