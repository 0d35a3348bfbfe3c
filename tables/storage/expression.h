// The table engine's expression language. An expression is given a text
// once (Parse), compiled into statements of operand trees, and evaluated as
// often as needed (Evaluate) to a variant. Names resolve against the
// expression's own registry (its data kits), then the global registry
// (functions), and otherwise become variables of an identifier storage.
//
// Binding strength, tightest first: NOT; * /; AND; + -; OR; then the six
// comparisons. So A = 1 AND B = 2 reads A = (1 AND B) = 2, and brackets
// give the usual reading. Operators of one strength apply left to right.
// Statements are separated by ";" (outside quoted texts); a statement may
// assign with ":=". Texts are quoted with single quotes and cannot contain
// one. Outside quotes the text is upper-cased before compiling.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/identifiers_storage.h"
#include "platform/variant.h"
#include "tables/storage/base_array.h"
#include "tables/storage/expression_registry.h"

namespace qx {

// The method a data kit answers, with two arguments (index and value), for
// an indexed assignment KIT[I] := V. It starts with three underscores and
// is 26 characters long, so no name of an expression text can take it.
inline constexpr char kQXExprSetValueMember[] = "___QXEXPRSETINDEXEDVALUE__";

class TQXExpression : public TObject {
 public:
  enum TState : std::int8_t { esFailed = -1, esCleared = 0, esCompiling = 1, esCompiled = 2, esEvaluated = 3 };

  // mode non-zero: names nothing else resolves become variables of the
  // storage. storage may be nullptr: the expression then owns one that
  // allows implicit declarations.
  TQXExpression(std::uint8_t mode, TQXIdentifiersStorage* storage);
  ~TQXExpression() override;
  TQXExpression(const TQXExpression&) = delete;
  TQXExpression& operator=(const TQXExpression&) = delete;

  void Clear();
  void RegisterDataKit(const std::string& name, TQXBaseArray* dataSet);
  bool DataKitExists(const TQXBaseArray* dataSet) const;

  // Filters, locate keys and calculated keys run with assignments refused:
  // a text that reaches them must not be able to write fields or
  // variables. Parse then raises for any ":=".
  void SetAssignmentsAllowed(bool allowed) { assignmentsAllowed_ = allowed; }
  bool AssignmentsAllowed() const { return assignmentsAllowed_; }

  // Compiles text; resultType above 1 asks Evaluate to convert the result
  // to that variant type. The same text again is not compiled again: a
  // text that failed raises its error again.
  void Parse(const std::string& text, std::uint16_t resultType);
  // Runs the statements; result takes the value of the last one. Nothing
  // happens before a successful Parse; after a failed one the parse error
  // is raised again. An evaluation error leaves result unassigned and the
  // compiled statements in place for the next evaluation.
  void Evaluate(TVariant& result);
  void ClearResult() { result_ = TVariant(); }
  // True when some statement reads a data-kit field of that name.
  bool UsesIdentifier(const std::string& fieldName);

  TState State() const { return state_; }
  bool Compiled() const { return compiled_; }
  const std::string& Text() const { return text_; }
  const TVariant& Result() const { return result_; }
  std::uint16_t ResultType() const { return resultType_; }
  TQXIdentifiersStorage& Storage() { return *storage_; }
  TQXExprRegistry& Registry() { return registry_; }
  std::size_t StatementCount() const { return statements_.size(); }

  struct Node;
  struct Statement;

 private:
  friend class TQXExprParser;
  void Compile(const std::string& normalized);
  void ResolveIdentifier(TQXExprOperand& operand, const std::string& name);
  void ClassifyOperand(TQXExprOperand& operand, const std::string& text);
  void BindCall(Node& node, const std::string& name, int arity);
  TVariant Eval(const Node& node);
  TVariant ReadOperand(const TQXExprOperand& operand);
  void Assign(TQXExprOperand& target, const TVariant& value);
  [[noreturn]] void Fail(const char* method, const std::string& text);

  TQXExprRegistry registry_;
  std::string text_;
  TState state_ = esCleared;
  std::vector<std::unique_ptr<Statement>> statements_;
  TVariant result_;
  std::uint8_t mode_;
  TQXIdentifiersStorage* storage_;
  std::unique_ptr<TQXIdentifiersStorage> ownStorage_;
  std::uint16_t resultType_ = 0;
  bool compiled_ = false;
  bool assignmentsAllowed_ = true;
  std::exception_ptr failure_;  // the error of a failed parse, raised again
};

}  // namespace qx
