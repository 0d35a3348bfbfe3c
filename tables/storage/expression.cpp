/*
 * Turns an expression text into operand trees once and runs those trees as often as asked. Parse
 * normalizes the text and Compile splits it into statements, each of which goes through a
 * TQXExprParser that first cuts tokens and then descends through one method per binding strength.
 * The parser calls back into the expression to bind operands and calls, so most name errors
 * surface while parsing and not while evaluating. Evaluate walks the trees in statement order,
 * reading and writing through the registries and the identifier storage. state_, text_ and
 * failure_ tie the two halves together: they decide whether a text is compiled again, run, or
 * answered with its earlier error.
 */
#include "tables/storage/expression.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "foundation/trim.h"
#include "foundation/value_kinds.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "tables/storage/expression_variant_ops.h"

namespace qx {

using namespace platform;

namespace {

// Operation codes of the nodes.
enum : int {
  // opAdd and opSub serve both as binary operators and as signs; the NodeKind of the node that
  // carries the code tells the two apart.
  opAdd = 3,
  opSub = 4,
  opDiv = 5,
  opMul = 6,
  opAnd = 7,
  opOr = 8,
  opNot = 9,
  opEq = 10,
  opGt = 11,
  opGe = 12,
  opLt = 13,
  opLe = 14,
  opNe = 15,
};

constexpr const char* kSetValueMember = kQXExprSetValueMember;
static_assert(sizeof(kQXExprSetValueMember) - 1 == 26);

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// Also used by MatchOperator to decide whether NOT may start after the preceding character.
bool IsOperatorChar(char c) { return std::strchr("=<>+-*/", c) != nullptr; }

// A literal operand: whatever the value-kind guess classes as anything but
// text (numbers sized by their digits, floats and currency with the
// locale's separator, dates and times, TRUE and FALSE, GUIDs), read by
// its kind.
bool ReadOperandLiteral(const std::string& text, TVariant& out) {
  // A false return means the text is no literal, and ClassifyOperand then goes on to treat it as a
  // name.
  TQXValueKind kind = GuessValueKind(text);
  if (kind == qvkEmpty || (kind >= qvkTextA && kind <= qvkWideTextB)) return false;
  out = StrToVariantByKind(text, kind);
  return true;
}

}  // namespace

// One tree element, whose NodeKind decides which members count: an operand uses Operand, a unary
// node only Right, a binary node Left and Right, a call Args, Name and Call. Each node owns its
// children, so dropping the root frees the tree.
struct TQXExpression::Node {
  enum Kind : std::uint8_t { nkOperand, nkUnary, nkBinary, nkCall };
  Kind NodeKind = nkOperand;
  int Op = 0;
  TQXExprOperand Operand;
  std::unique_ptr<Node> Left, Right;
  std::vector<std::unique_ptr<Node>> Args;
  std::string Name;  // of a call
  TQXExprCall Call;
};

// One piece between semicolons. HasTarget is set only for assignments to a plain name; an indexed
// assignment is compiled as a call and leaves it false.
struct TQXExpression::Statement {
  bool HasTarget = false;
  TQXExprOperand Target;
  std::unique_ptr<Node> Root;
};

// --- Compiling -------------------------------------------------------------------

class TQXExprParser {
 public:
  TQXExprParser(TQXExpression& owner, std::string text) : owner_(owner), text_(std::move(text)) {}

  std::unique_ptr<TQXExpression::Node> ParseWhole() {
    Tokenize();
    pos_ = 0;
    auto node = ParseCompare();
    // Tokens left over mean that no level could use them. In "A NOT B" the operand A is complete,
    // NOT is no binary operator, and the parse stops at token 1 of 3.
    if (pos_ != tokens_.size()) SyntaxError();
    return node;
  }

 private:
  using Node = TQXExpression::Node;
  enum TokKind { tkOperand, tkOp, tkOpen, tkCall, tkClose, tkComma };
  struct Token {
    TokKind Kind;
    std::string Text;  // operand text or call name
    int Op = 0;
    bool Square = false;
  };

  [[noreturn]] void SyntaxError() { owner_.Fail("Parse", "Syntax error: " + text_); }

  // Operators at position i of the text: the symbols, and the words AND,
  // OR (between spaces or brackets) and NOT (at a word start).
  bool MatchOperator(std::size_t i, int& op, std::size_t& length) const {
    const std::string& s = text_;
    auto at = [&](const char* sym) { return s.compare(i, std::strlen(sym), sym) == 0; };
    // The first match wins, so the two-character symbols must stay ahead of their one-character
    // beginnings; otherwise "<=" would be read as "<" followed by "=".
    static const struct {
      const char* sym;
      int op;
    } symbols[] = {{"<>", opNe}, {"<=", opLe}, {">=", opGe}, {"=", opEq}, {"<", opLt}, {">", opGt},
                   {"*", opMul}, {"/", opDiv}, {"+", opAdd}, {"-", opSub}};
    for (const auto& sym : symbols) {
      if (at(sym.sym)) {
        op = sym.op;
        length = std::strlen(sym.sym);
        return true;
      }
    }
    // Tokenize tries every position outside quotes, also the middle of a word. The checks on the
    // characters before and after keep the AND in "BRAND " part of the name.
    char prev = i == 0 ? '\0' : s[i - 1];
    // A word at the very end of the text does not count as an operator, since something must
    // follow it.
    auto wordEnds = [&](std::size_t n) {
      return i + n < s.size() && (s[i + n] == ' ' || s[i + n] == '(' || s[i + n] == '[');
    };
    bool binaryPlace = prev == ' ' || prev == ')' || prev == ']';
    if (binaryPlace && at("AND") && wordEnds(3)) {
      op = opAnd;
      length = 3;
      return true;
    }
    if (binaryPlace && at("OR") && wordEnds(2)) {
      op = opOr;
      length = 2;
      return true;
    }
    // NOT can also follow another operator, an opening bracket or a comma, places where an operand
    // is about to start.
    bool unaryPlace = prev == '\0' || prev == ' ' || prev == '(' || prev == '[' || prev == ',' || IsOperatorChar(prev);
    if (unaryPlace && at("NOT") && wordEnds(3)) {
      op = opNot;
      length = 3;
      return true;
    }
    return false;
  }

  // Collects plain characters in cur until a bracket, an argument comma or an operator ends them,
  // then turns them into a token. Blanks inside an operand are kept and only its ends are trimmed.
  void Tokenize() {
    const std::string& s = text_;
    std::string cur;
    std::vector<bool> callStack;  // true for a call's brackets, whose commas split arguments
    auto flush = [&] {
      std::string t = TrimBlanks(cur);
      // Blank runs produce no token, so "A + (B)" has nothing between the plus and the bracket.
      if (!t.empty()) tokens_.push_back({tkOperand, t});
      cur.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
      char c = s[i];
      // A quoted text is copied whole, quotes included, so operators, commas and brackets within
      // it are not seen. The quotes stay because ClassifyOperand recognizes a text by them.
      if (c == '\'') {
        std::size_t close = s.find('\'', i + 1);
        if (close == std::string::npos) SyntaxError();
        cur.append(s, i, close - i + 1);
        i = close + 1;
        continue;
      }
      if (c == '(' || c == '[') {
        bool square = c == '[';
        // A name touching the bracket makes a call: "F(" is one, while "F (" is a syntax error.
        // NOT( and AND( open a group, because the operator was already taken out of cur.
        if (!cur.empty() && cur.back() != ' ' && !TrimBlanks(cur).empty()) {
          std::string name = TrimBlanks(cur);
          if (name.find(' ') != std::string::npos) SyntaxError();
          tokens_.push_back({tkCall, name, 0, square});
          callStack.push_back(true);
        } else {
          if (!TrimBlanks(cur).empty()) SyntaxError();  // an operand directly before a group
          tokens_.push_back({tkOpen, "", 0, square});
          callStack.push_back(false);
        }
        cur.clear();
        ++i;
        continue;
      }
      if (c == ')' || c == ']') {
        flush();
        if (callStack.empty()) SyntaxError();
        // Only the nesting depth is tracked here; whether a round bracket is closed by a round one
        // is checked by ExpectClose.
        callStack.pop_back();
        tokens_.push_back({tkClose, "", 0, c == ']'});
        ++i;
        continue;
      }
      // Only a comma directly inside a call separates arguments. F(1,5) has two of them, but in
      // F((1,5)) the innermost bracket is a group, so "1,5" stays one operand text.
      if (c == ',' && !callStack.empty() && callStack.back()) {
        flush();
        tokens_.push_back({tkComma, ""});
        ++i;
        continue;
      }
      int op;
      std::size_t length;
      if (MatchOperator(i, op, length)) {
        // The operand before the operator must be stored first to keep the tokens in text order.
        flush();
        tokens_.push_back({tkOp, "", op});
        i += length;
        continue;
      }
      cur += c;
      ++i;
    }
    flush();
    if (!callStack.empty()) SyntaxError();
  }

  const Token* Peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  // Looks without consuming; the caller advances pos_ once it accepts the operator.
  bool PeekOp(std::initializer_list<int> ops) const {
    const Token* t = Peek();
    if (!t || t->Kind != tkOp) return false;
    for (int op : ops)
      if (t->Op == op) return true;
    return false;
  }

  std::unique_ptr<Node> Binary(int op, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->NodeKind = Node::nkBinary;
    n->Op = op;
    n->Left = std::move(l);
    n->Right = std::move(r);
    return n;
  }

  // The operand goes into Right and Left stays null, which is what Eval and UsesIdentifier rely
  // on.
  std::unique_ptr<Node> Unary(int op, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->NodeKind = Node::nkUnary;
    n->Op = op;
    n->Right = std::move(r);
    return n;
  }

  // Comparisons bind loosest.
  std::unique_ptr<Node> ParseCompare() {
    // Each level parses its operands with the next tighter level and loops over its own operators,
    // wrapping what it has so far as the left side. That gives left-to-right order: 8 / 4 / 2
    // becomes (8 / 4) / 2, which is 1.
    auto left = ParseOr();
    while (PeekOp({opEq, opNe, opLt, opLe, opGt, opGe})) {
      int op = tokens_[pos_++].Op;
      left = Binary(op, std::move(left), ParseOr());
    }
    return left;
  }

  std::unique_ptr<Node> ParseOr() {
    auto left = ParseAdd();
    while (PeekOp({opOr})) {
      ++pos_;
      left = Binary(opOr, std::move(left), ParseAdd());
    }
    return left;
  }

  // A leading sign belongs to this level: -A AND B is -(A AND B).
  std::unique_ptr<Node> ParseAdd() {
    std::unique_ptr<Node> left;
    // Only the first term takes its sign here: -2 + 3 is (-2) + 3, or 1. Signs after a plus or a
    // tighter operator are handled by ParseNot.
    if (PeekOp({opAdd, opSub})) {
      int op = tokens_[pos_++].Op;
      left = Unary(op, ParseAnd());
    } else {
      left = ParseAnd();
    }
    while (PeekOp({opAdd, opSub})) {
      int op = tokens_[pos_++].Op;
      left = Binary(op, std::move(left), ParseAnd());
    }
    return left;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto left = ParseMul();
    while (PeekOp({opAnd})) {
      ++pos_;
      left = Binary(opAnd, std::move(left), ParseMul());
    }
    return left;
  }

  std::unique_ptr<Node> ParseMul() {
    auto left = ParseNot();
    while (PeekOp({opMul, opDiv})) {
      int op = tokens_[pos_++].Op;
      left = Binary(op, std::move(left), ParseNot());
    }
    return left;
  }

  // NOT binds tightest. A sign right after another operator (2 * -3)
  // applies to the operand that follows it.
  std::unique_ptr<Node> ParseNot() {
    // The recursion accepts chains such as NOT NOT A or 2 * - -3.
    if (PeekOp({opNot, opAdd, opSub})) {
      int op = tokens_[pos_++].Op;
      return Unary(op, ParseNot());
    }
    auto node = ParsePrimary();
    // Two operands with no operator between them, as in (A)(B), would otherwise end the expression
    // early, so they are refused at once.
    const Token* next = Peek();
    if (next && (next->Kind == tkOperand || next->Kind == tkOpen || next->Kind == tkCall)) SyntaxError();
    return node;
  }

  std::unique_ptr<Node> ParsePrimary() {
    const Token* t = Peek();
    auto node = std::make_unique<Node>();
    // The token is left in place for the caller. F(A,) therefore gets two arguments, the second
    // unassigned, and "A +" adds an unassigned value.
    if (!t || t->Kind == tkOp || t->Kind == tkClose || t->Kind == tkComma) {
      return node;  // no operand: the value is unassigned
    }
    ++pos_;
    if (t->Kind == tkOperand) {
      owner_.ClassifyOperand(node->Operand, t->Text);
      return node;
    }
    if (t->Kind == tkOpen) {
      // t points into tokens_, which no longer grows once Tokenize has finished, so it stays valid
      // while the inner levels advance pos_.
      bool square = t->Square;
      auto inner = ParseCompare();
      ExpectClose(square);
      return inner;
    }
    // A call: arguments are split at the commas of its own bracket level.
    node->NodeKind = Node::nkCall;
    node->Name = t->Text;
    bool square = t->Square;
    // Checked first so that F() has no arguments; going through the loop would give it one
    // unassigned argument.
    const Token* n = Peek();
    if (n && n->Kind == tkClose) {
      ExpectClose(square);
    } else {
      for (;;) {
        node->Args.push_back(ParseCompare());
        const Token* sep = Peek();
        if (sep && sep->Kind == tkComma) {
          ++pos_;
          continue;
        }
        ExpectClose(square);
        break;
      }
    }
    // Binding waits until the arguments are parsed, because the lookup needs their number as well
    // as the name.
    owner_.BindCall(*node, node->Name, static_cast<int>(node->Args.size()));
    return node;
  }

  // Consumes the closing bracket and insists on the same shape as the opening one, so (A] fails
  // here.
  void ExpectClose(bool square) {
    const Token* t = Peek();
    if (!t || t->Kind != tkClose || t->Square != square) SyntaxError();
    ++pos_;
  }

  TQXExpression& owner_;
  std::string text_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// --- The expression --------------------------------------------------------------------

TQXExpression::TQXExpression(std::uint8_t mode, TQXIdentifiersStorage* storage) : mode_(mode), storage_(storage) {
  // ownStorage_ is filled only in this case, and ResolveIdentifier later tests it to tell a
  // private storage from a shared one.
  if (!storage_) {
    ownStorage_ = std::make_unique<TQXIdentifiersStorage>(true);
    storage_ = ownStorage_.get();
  }
}

// Defined here and not in the header because destroying statements_ needs the complete Statement
// type.
TQXExpression::~TQXExpression() = default;

void TQXExpression::Fail(const char* method, const std::string& text) { RaiseExpressionError(method, this, text); }

// Forgets text, statements, result and any stored error, but keeps the registered data kits, the
// storage with its values and the assignment setting. It is also the way to have the same text
// compiled and its names bound afresh.
void TQXExpression::Clear() {
  text_.clear();
  state_ = esCleared;
  statements_.clear();
  result_ = TVariant();
  resultType_ = 0;
  compiled_ = false;
  failure_ = nullptr;
}

void TQXExpression::RegisterDataKit(const std::string& name, TQXBaseArray* dataSet) {
  registry_.RegisterDataKit(name, dataSet);
}

bool TQXExpression::DataKitExists(const TQXBaseArray* dataSet) const {
  return registry_.DataKitExists(dataSet) || GlobalExprRegistry().DataKitExists(dataSet);
}

// Binds a name to the first place that knows it: the own registry, then the global one, then the
// storage. Used both for operands and for assignment targets.
void TQXExpression::ResolveIdentifier(TQXExprOperand& operand, const std::string& name) {
  if (name.size() > 1 && name.back() == '^') {
    // Indirection: the variable named by the value of the variable before
    // the "^"; the name is looked up at every evaluation.
    std::string base = name.substr(0, name.size() - 1);
    // The name before "^" is taken as a storage variable without asking the registries, even if
    // one of them knows that name.
    if (mode_ != 0 && storage_->IndexOf(base) < 0) storage_->DeclareVariable(base);
    operand.OperandKind = TQXExprOperand::okStorageIndirect;
    operand.Name = base;
    return;
  }
  if (registry_.ResolveIdentifier(operand, name)) return;
  if (GlobalExprRegistry().ResolveIdentifier(operand, name)) return;
  if (mode_ != 0) {
    // Declared only when new: a shared storage keeps its values and its
    // own rules for existing names.
    if (storage_->IndexOf(name) < 0) storage_->DeclareVariable(name);
  } else if (ownStorage_) {
    // With mode 0 a private storage could not know the name, so parsing fails. With a shared
    // storage the name is accepted here and looked up in it during evaluation.
    Fail("Parse", "Identifier is not registered: " + name);
  }
  operand.OperandKind = TQXExprOperand::okStorageVariable;
  operand.Name = name;
}

// Sorts an operand text into quoted text, literal or name, in that order, so a text that reads as
// a literal is never looked up as a name.
void TQXExpression::ClassifyOperand(TQXExprOperand& operand, const std::string& text) {
  if (text.empty()) return;
  if (text.front() == '\'') {
    // The only quotes allowed are the first and last characters. Tokenize joins neighbouring
    // pieces such as 'A''B' into one operand, and that is refused here.
    if (text.size() < 2 || text.back() != '\'' || text.find('\'', 1) != text.size() - 1)
      Fail("Parse", "Syntax error: " + text);
    operand.OperandKind = TQXExprOperand::okLiteral;
    operand.Value = TVariant::String(text.substr(1, text.size() - 2));
    return;
  }
  TVariant literal;
  if (ReadOperandLiteral(text, literal)) {
    operand.OperandKind = TQXExprOperand::okLiteral;
    operand.Value = literal;
    return;
  }
  if (!IsNameStart(text.front())) Fail("Parse", "Syntax error: " + text);
  ResolveIdentifier(operand, text);
}

// The own registry is asked before the global one, so a match of name and argument count there
// takes precedence.
void TQXExpression::BindCall(Node& node, const std::string& name, int arity) {
  if (registry_.ResolveLexem(node.Call, name, arity)) return;
  if (GlobalExprRegistry().ResolveLexem(node.Call, name, arity)) return;
  Fail("Parse", "Identifier with these parameters is not registered: " + name + ": " + std::to_string(arity));
}

namespace {

// Texts outside quotes upper-cased; line breaks and tabs removed.
std::string Normalize(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  // This pass pays no heed to quotes: CR LF pairs and tabs disappear inside quoted texts as well.
  // A lone CR or LF is kept.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (text[i] != '\t') s += text[i];
  }
  bool quoted = false;
  for (char& c : s) {
    if (c == '\'') quoted = !quoted;
    else if (!quoted) c = AnsiUpper(c);
  }
  return s;
}

// Pieces between separators found outside quoted texts.
std::vector<std::string> SplitOutsideQuotes(const std::string& s, char sep) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : s) {
    if (c == '\'') quoted = !quoted;
    if (c == sep && !quoted) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

std::size_t FindOutsideQuotes(const std::string& s, const char* what, std::size_t from = 0) {
  bool quoted = false;
  std::size_t n = std::strlen(what);
  // The scan starts at 0 even when from is larger, since the quote state at from depends on
  // everything before it.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') quoted = !quoted;
    if (!quoted && i >= from && s.compare(i, n, what) == 0) return i;
  }
  return std::string::npos;
}

// Compares counts only, so ")(" passes; order and nesting are checked later, when the parser reads
// the expression.
bool BracketsMatch(const std::string& s) {
  int round = 0, square = 0;
  bool quoted = false;
  for (char c : s) {
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++round;
    if (c == ')') --round;
    if (c == '[') ++square;
    if (c == ']') --square;
  }
  return round == 0 && square == 0;
}

}  // namespace

void TQXExpression::Parse(const std::string& text, std::uint16_t resultType) {
  resultType_ = resultType;
  compiled_ = false;
  // For an unchanged text the earlier outcome stands, including its bindings: names are not
  // resolved again even if a data kit has been registered since.
  if (text == text_ && state_ != esCompiling) {
    if (state_ == esFailed && failure_) std::rethrow_exception(failure_);
    compiled_ = !text.empty();
    return;
  }
  // The text is stored before compiling so that a failure is remembered together with the text
  // that caused it.
  text_ = text;
  state_ = esCompiling;
  statements_.clear();
  failure_ = nullptr;
  try {
    Compile(Normalize(text));
  } catch (...) {
    state_ = esFailed;
    // Statements compiled before the faulty one are dropped too, so a text is either compiled
    // completely or not at all.
    statements_.clear();
    result_ = TVariant();
    failure_ = std::current_exception();
    throw;
  }
  state_ = esCompiled;
  // An empty text that replaces another one ends in esCompiled with no statements, yet Compiled()
  // stays false.
  compiled_ = !text.empty();
}

void TQXExpression::Compile(const std::string& normalized) {
  if (TrimBlanks(normalized).empty()) return;
  for (const std::string& piece : SplitOutsideQuotes(normalized, ';')) {
    std::string stmt = TrimBlanks(piece);
    if (stmt.empty()) continue;
    auto statement = std::make_unique<Statement>();
    std::string targetText, exprText = stmt;
    std::size_t assign = FindOutsideQuotes(stmt, ":=");
    if (assign != std::string::npos) {
      if (!assignmentsAllowed_) Fail("Parse", "Assignment is not allowed: " + stmt);
      targetText = TrimBlanks(stmt.substr(0, assign));
      exprText = TrimBlanks(stmt.substr(assign + 2));
      // Chained assignments such as A := B := C are refused.
      if (FindOutsideQuotes(exprText, ":=") != std::string::npos) Fail("Parse", "Syntax error: " + stmt);
      if (!BracketsMatch(targetText)) Fail("Parse", "Brackets does not match");
    }
    if (!BracketsMatch(exprText)) Fail("Parse", "Brackets does not match");

    if (!targetText.empty() && targetText.back() == ']') {
      // T[I] := V is a call of T's indexed-assignment member with I and V.
      std::size_t open = targetText.find('[');
      std::string kit = TrimBlanks(targetText.substr(0, open));
      // For KIT[2] the length is 6 - 3 - 2 = 1, which leaves "2". The bracket check above ensures
      // there is an opening bracket to find.
      std::string index = targetText.substr(open + 1, targetText.size() - open - 2);
      // KIT[2] := A + 1 becomes a call on KIT with the arguments 2 and A + 1. The write happens
      // inside that call, so the statement keeps no target.
      exprText = kit + "." + kSetValueMember + "(" + index + "," + exprText + ")";
      targetText.clear();
    } else if (assign != std::string::npos) {
      // A dot and "^" are not in the list, so both a data kit's member and an indirect name can be
      // targets.
      if (targetText.empty() || !IsNameStart(targetText.front()) ||
          targetText.find_first_of(" ()[]'=<>+-*/,") != std::string::npos)
        Fail("Parse", "Identifier is not registered: " + targetText);
      statement->HasTarget = true;
      // The target is bound before the right side is parsed. With a non-zero mode a new variable
      // is thus already declared when its own expression mentions it.
      ResolveIdentifier(statement->Target, targetText);
    }
    TQXExprParser parser(*this, exprText);
    statement->Root = parser.ParseWhole();
    statements_.push_back(std::move(statement));
  }
}

// --- Evaluating ----------------------------------------------------------------------------

TVariant TQXExpression::ReadOperand(const TQXExprOperand& operand) {
  TVariant v;
  switch (operand.OperandKind) {
    case TQXExprOperand::okNone: break;
    case TQXExprOperand::okLiteral: v = operand.Value; break;
    case TQXExprOperand::okDataKitField:
    case TQXExprOperand::okDataKitOpenField:
    case TQXExprOperand::okDataKitProperty: v = operand.Registry->GetIdentifierValue(operand); break;
    case TQXExprOperand::okStorageVariable: storage_->GetValue(operand.Name, v); break;
    case TQXExprOperand::okStorageIndirect: {
      TVariant name;
      // Two lookups: if P holds 'X', then P^ reads the variable X. The name found is trimmed but
      // not upper-cased.
      storage_->GetValue(operand.Name, name);
      storage_->GetValue(TrimBlanks(name.ToString()), v);
      break;
    }
  }
  // Null is turned into unassigned, here and for call results, so the operators meet one kind of
  // missing value.
  if (v.IsNull()) v = TVariant();
  return v;
}

void TQXExpression::Assign(TQXExprOperand& target, const TVariant& value) {
  switch (target.OperandKind) {
    case TQXExprOperand::okDataKitField:
    case TQXExprOperand::okDataKitOpenField:
    case TQXExprOperand::okDataKitProperty: target.Registry->SetIdentifierValue(target, value); break;
    case TQXExprOperand::okStorageVariable: storage_->SetValue(target.Name, value); break;
    case TQXExprOperand::okStorageIndirect: {
      TVariant name;
      storage_->GetValue(target.Name, name);
      storage_->SetValue(TrimBlanks(name.ToString()), value);
      break;
    }
    // Reached for operand kinds that cannot be written, such as literals.
    default: Fail("Evaluate", "Unexpected error");
  }
}

// Computes a subtree bottom-up, children before their parent. Errors leave as exceptions, which
// Evaluate catches to reset the results.
TVariant TQXExpression::Eval(const Node& node) {
  switch (node.NodeKind) {
    case Node::nkOperand: return ReadOperand(node.Operand);
    case Node::nkUnary: {
      TVariant r = Eval(*node.Right);
      if (node.Op == opNot) return ExprVarNot(r);
      if (node.Op == opSub) return ExprVarNeg(r);
      // A leading plus hands its operand on unchanged.
      return r;
    }
    case Node::nkBinary: {
      if (node.Op == opDiv) {
        // The divisor comes first, so a zero is reported before the left side is evaluated and
        // before any function in it is called.
        TVariant r = Eval(*node.Right);
        if (ExprVarIsZero(r)) Fail("Evaluate", "Error division by zero");
        return ExprVarDiv(Eval(*node.Left), r);
      }
      // Both sides are evaluated before the operator is looked at, so AND and OR do not skip their
      // right side, and calls in it run even when the left side already decides the outcome.
      TVariant l = Eval(*node.Left);
      TVariant r = Eval(*node.Right);
      switch (node.Op) {
        case opAdd: return ExprVarAdd(l, r);
        case opSub: return ExprVarSub(l, r);
        case opMul: return ExprVarMul(l, r);
        case opAnd: return ExprVarAnd(l, r);
        case opOr: return ExprVarOr(l, r);
        case opEq: return ExprVarCompare(l, r, TQXExprCompare::Equal);
        case opNe: return ExprVarCompare(l, r, TQXExprCompare::NotEqual);
        case opLt: return ExprVarCompare(l, r, TQXExprCompare::Less);
        case opLe: return ExprVarCompare(l, r, TQXExprCompare::LessEqual);
        case opGt: return ExprVarCompare(l, r, TQXExprCompare::Greater);
        case opGe: return ExprVarCompare(l, r, TQXExprCompare::GreaterEqual);
        default: break;
      }
      Fail("Evaluate", "Unexpected error");
    }
    case Node::nkCall: {
      TQXValues args;
      args.reserve(node.Args.size());
      // Arguments are evaluated from left to right, all before the call.
      for (const auto& a : node.Args) args.push_back(Eval(*a));
      TVariant result;
      node.Call.Registry->CallFunction(node.Call, args, result);
      if (result.IsNull()) result = TVariant();
      return result;
    }
  }
  Fail("Evaluate", "Unexpected error");
}

void TQXExpression::Evaluate(TVariant& result) {
  if (state_ == esFailed && failure_) std::rethrow_exception(failure_);
  // Nothing has been compiled yet, so the caller's result is left as it was.
  if (state_ != esCompiled && state_ != esEvaluated) return;
  result = TVariant();
  result_ = TVariant();
  try {
    for (const auto& st : statements_) {
      // Each statement sees what earlier ones assigned: "X := 2; X * 3" stores 2 and ends with 6.
      TVariant v = Eval(*st->Root);
      result = v;
      result_ = v;
      // The target receives the value as computed; the conversion to resultType_ below affects
      // only the final result.
      if (st->HasTarget) Assign(st->Target, v);
    }
    // A string result is handed out as it is, whatever type was asked for.
    if (resultType_ > 1 && result.VarType() != varString) {
      result = VarAsType(result, resultType_);
      result_ = result;
    }
  } catch (...) {
    // The statements stay compiled: an error of one evaluation (a zero
    // divisor in one record) says nothing about the next.
    result = TVariant();
    result_ = TVariant();
    // Back to esCompiled, so the next call passes the state check above. Assignments made by
    // statements before the failing one are not undone.
    state_ = esCompiled;
    throw;
  }
  state_ = esEvaluated;
}

bool TQXExpression::UsesIdentifier(const std::string& fieldName) {
  // A std::function, because the lambda has to call itself for the child nodes.
  std::function<bool(const Node&)> uses = [&](const Node& n) -> bool {
    switch (n.NodeKind) {
      case Node::nkOperand:
        // Only data kit fields count; data kit properties and storage variables do not. The name
        // is compared exactly, including its case.
        return (n.Operand.OperandKind == TQXExprOperand::okDataKitField ||
                n.Operand.OperandKind == TQXExprOperand::okDataKitOpenField) &&
               n.Operand.Registry->FieldNameOf(n.Operand) == fieldName;
      case Node::nkUnary: return uses(*n.Right);
      case Node::nkBinary: return uses(*n.Left) || uses(*n.Right);
      case Node::nkCall:
        for (const auto& a : n.Args)
          if (uses(*a)) return true;
        return false;
    }
    return false;
  };
  // Only the Root trees are searched, so a field that is merely the target of a plain assignment
  // is not reported.
  for (const auto& st : statements_)
    if (uses(*st->Root)) return true;
  return false;
}

}  // namespace qx
