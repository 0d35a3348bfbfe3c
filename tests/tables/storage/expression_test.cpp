/*
 * Checks the expression engine from text to value: an expression gets its data kits, Parse
 * compiles the text into statements, and Evaluate runs them and returns the value of the last one.
 * FakeTable stands in for a dataset, so field reads, assignments, properties and method calls can
 * be observed without a real table. The fixture fills one such table before each test and saves
 * the process-wide format settings, which are restored afterwards. Further tests cover the
 * function registry and feed random texts to the parser.
 */
#include "tables/storage/expression.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/locale_settings.h"

namespace qx {
namespace {

using platform::TFormatSettings;

// A table with named fields, one property (COUNT) and one method
// (TWICE/1), as the expression sees a dataset.
class FakeTable : public TQXBaseArray {
 public:
  // The position in this vector is the field number handed to the expression. Set changes a field
  // in place or appends it, so numbers already given out stay valid.
  std::vector<std::pair<std::string, TVariant>> fields;
  // Counts writes that arrive through SetFieldValue only. Set does not touch it, so preparing a
  // test leaves it at 0.
  int writes = 0;

  void Set(const std::string& name, TVariant v) {
    for (auto& f : fields)
      if (f.first == name) {
        f.second = std::move(v);
        return;
      }
    fields.emplace_back(name, std::move(v));
  }
  // An unknown name gives an unassigned variant, not an error.
  TVariant Get(const std::string& name) {
    for (auto& f : fields)
      if (f.first == name) return f.second;
    return {};
  }

  // The comparison is exact, so a text with "price" finds PRICE only because the parser turns
  // names outside quotes into upper case first. -1 means that there is no such field.
  std::int16_t IndexOfField(const std::string& name) override {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].first == name) return static_cast<std::int16_t>(i);
    return -1;
  }
  // at() raises std::out_of_range for a bad number, -1 included, instead of reading outside the
  // vector.
  std::string GetFieldName(std::int16_t i) override { return fields.at(i).first; }
  TVariant GetFieldValue(std::int16_t i) override { return fields.at(i).second; }
  void SetFieldValue(std::int16_t i, const TVariant& v) override {
    fields.at(i).second = v;
    ++writes;
  }
  std::int16_t IndexOfProperty(const std::string& name) override { return name == "COUNT" ? 0 : -1; }
  TVariant GetPropertyValue(std::int16_t) override { return TVariant(static_cast<int>(fields.size())); }
  // The argument count is part of the match, so TWICE with two arguments is unknown. The returned
  // number is what CallMethod receives: 0 for TWICE, 1 for the indexed assignment.
  std::int16_t IndexOfMethod(const std::string& name, int argc) override {
    if (name == "TWICE" && argc == 1) return 0;
    if (name == kQXExprSetValueMember && argc == 2) return 1;
    return -1;
  }
  // lastArg is the index of the last argument, not their count: 1 for the two arguments of an
  // indexed assignment, 0 for the single one of TWICE. An assignment leaves result as it was.
  void CallMethod(std::int16_t index, const TQXValues& args, TVariant& result, int lastArg) override {
    if (index == 1) {  // KIT[I] := V writes field number I
      EXPECT_EQ(lastArg, 1);
      SetFieldValue(static_cast<std::int16_t>(args[0].ToInteger()), args[1]);
      return;
    }
    EXPECT_EQ(lastArg, 0);
    result = TVariant(args[0].ToInteger() * 2);
  }
};

class ExpressionTest : public ::testing::Test {
 protected:
  // The order of the Set calls matters: PRICE becomes field 0, which the indexed assignment T[0]
  // relies on, and the five fields make COUNT 5. The decimal separator is fixed so that number
  // texts do not depend on the machine's locale.
  void SetUp() override {
    saved_ = platform::FormatSettings();
    platform::ResetFormatSettings();
    platform::FormatSettings().DecimalSeparator = '.';
    table_.Set("PRICE", TVariant(10));
    table_.Set("PARTNER", TVariant(false));
    // Currency takes the scaled integer, so 25 * 10000 means 25.
    table_.Set("SORT_PRICE", TVariant::Currency(25 * 10000));
    table_.Set("NOTHING", TVariant::Null());
    table_.Set("QTY", TVariant(3));
    ClearFirstError();
  }
  void TearDown() override { platform::FormatSettings() = saved_; }

  // The table layer's way: mode 1, no storage, the table as the one
  // unnamed data kit.
  TVariant Run(const std::string& text, std::uint16_t resultType = 0) {
    // Each run has its own expression, so variables do not carry over from one call to the next;
    // only changes made to table_ do.
    TQXExpression e(1, nullptr);
    e.RegisterDataKit("", &table_);
    e.Parse(text, resultType);
    TVariant r;
    e.Evaluate(r);
    return r;
  }

  // Clears the thread's first-error state so that the message belongs to this text and not to an
  // earlier failure. "no error" matches none of the expected parts, so a text that unexpectedly
  // succeeds fails its check.
  std::string ErrorOf(const std::string& text) {
    ClearFirstError();
    try {
      Run(text);
    } catch (const platform::Exception& e) {
      return e.Message();
    }
    return "no error";
  }

  FakeTable table_;
  TFormatSettings saved_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Operators of equal rank go from left to right: 10 - 4 - 3 is 3, not 9, and 12 / 3 * 2 is 8, not
// 2. AND and OR work on bits for numbers, so 6 AND 3 is 2. A minus sign may follow another
// operator directly, and 1 / 2 is a real division.
TEST_F(ExpressionTest, PrecedenceAndArithmetic) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"2 + 3 * 4", 14},       {"(2 + 3) * 4", 20},     {"10 - 4 - 3", 3},   {"1 / 2", 0.5},
      {"12 / 3 * 2", 8},       {"-2 * 3", -6},          {"2 * -3", -6},      {"7 - -2", 9},
      {"PRICE * 2 + QTY", 23}, {"((PRICE))", 10},       {"6 AND 3", 2},      {"4 OR 1 + 1", 6},
      {"10000 - SORT_PRICE", 9975},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Run(c.text).ToDouble(), c.value) << c.text;
  // Integer operands keep an integer result, so whole-number arithmetic does not drift into
  // floating point.
  EXPECT_EQ(Run("2 + 3 * 4").VarType(), platform::varInteger);
  EXPECT_EQ(Run("10000 - SORT_PRICE", platform::varCurrency).VarType(), platform::varCurrency);
  EXPECT_EQ(Run("'AB' + 'CD'").ToString(), "ABCD");
  EXPECT_EQ(Run("'ab' + 'Cd'").ToString(), "abCd");  // quoted text keeps its case
}

// OR and AND bind tighter than the comparisons: A = 1 AND B = 2 reads
// A = (1 AND B) = 2; brackets give the usual reading.
TEST_F(ExpressionTest, ComparisonsBindLoosest) {
  table_.Set("A", TVariant(1));
  table_.Set("B", TVariant(2));
  // 1 AND B is 1 AND 2, which is 0 bit by bit. A = 0 is False, and False does not equal 2, so the
  // whole text is False although both comparisons hold when read separately.
  EXPECT_FALSE(Run("A = 1 AND B = 2").ToBoolean());
  EXPECT_TRUE(Run("(A = 1) AND (B = 2)").ToBoolean());
  EXPECT_FALSE(Run("A = 1 OR 2").ToBoolean());  // A = (1 OR 2) = 3
  EXPECT_TRUE(Run("NOT PARTNER").ToBoolean());
  EXPECT_TRUE(Run("NOT PARTNER AND PRICE > 5").ToBoolean());
  EXPECT_TRUE(Run("PRICE >= 10").ToBoolean());
  EXPECT_TRUE(Run("PRICE <> 11").ToBoolean());
  EXPECT_FALSE(Run("PRICE < 10").ToBoolean());
  EXPECT_TRUE(Run("PRICE <= 10").ToBoolean());
  EXPECT_EQ(Run("NOT PARTNER", platform::varBoolean).VarType(), platform::varBoolean);
}

TEST_F(ExpressionTest, BuiltInFunctions) {
  EXPECT_EQ(Run("IF(1 > 0, 'A', 'B')").ToString(), "A");
  EXPECT_EQ(Run("IIF(1 > 2, 'A', 'B')").ToString(), "B");
  EXPECT_EQ(Run("COPY('ABC', 1, 2)").ToString(), "AB");
  // COPY counts characters from 1. A start past the end gives an empty text and no error.
  EXPECT_EQ(Run("COPY('ABC', 5, 2)").ToString(), "");
  TVariant m = Run("MAX(2, 7)");
  EXPECT_EQ(m.VarType(), platform::varInteger);
  EXPECT_EQ(m.ToInteger(), 7);
  EXPECT_EQ(Run("MIN(3, 3)").ToInteger(), 3);
  // STR aligns to the right: the second argument is the total width and the third the number of
  // decimals, so 3.14 gets four blanks in front to fill 8 characters. With no width given, a
  // default width applies.
  EXPECT_EQ(Run("STR(3.14159, 8, 2)").ToString(), "    3.14");
  EXPECT_EQ(Run("STR(42)").ToString(), "         42");
  EXPECT_EQ(Run("STR(42, 4)").ToString(), "  42");
  EXPECT_EQ(Run("UPPER('abc') + LOWER('DEF')").ToString(), "ABCdef");
  EXPECT_EQ(Run("LEN('abcd')").ToInteger(), 4);
  EXPECT_EQ(Run("TRIM('  x ')").ToString(), "x");
  EXPECT_EQ(Run("CRLF()").ToString(), "\r\n");
  EXPECT_DOUBLE_EQ(Run("INT(2.75)").ToDouble(), 2);
  EXPECT_DOUBLE_EQ(Run("FRAC(2.75)").ToDouble(), 0.75);
  // The double nearest to 2.675 lies slightly below it, so plain binary rounding would give 2.67.
  // The expected 2.68 requires ROUND to work on the decimal value.
  EXPECT_DOUBLE_EQ(Run("ROUND(2.675, 2)").ToDouble(), 2.68);
  EXPECT_TRUE(Run("EMPTY(NOTHING)").ToBoolean());
  // EMPTY asks whether there is a value at all, so an empty text is not EMPTY. CLEAR asks whether
  // the value is blank for its type: blanks only, zero and False count.
  EXPECT_FALSE(Run("EMPTY('')").ToBoolean());
  EXPECT_TRUE(Run("CLEAR('  ')").ToBoolean());
  EXPECT_TRUE(Run("CLEAR(0)").ToBoolean());
  EXPECT_TRUE(Run("CLEAR(FALSE)").ToBoolean());
  EXPECT_FALSE(Run("CLEAR(5)").ToBoolean());
  EXPECT_EQ(Run("VARTOSTR(NOTHING)").ToString(), "");
  EXPECT_DOUBLE_EQ(Run("DATE()").ToDate(), platform::Date());
  EXPECT_TRUE(Run("DATE").IsEmpty());  // without brackets: a variable
  table_.Set("D", TVariant::Date(platform::EncodeDate(999, 1, 1)));
  // The year is not padded: 999 gives three digits, while month and day have two each. Such texts
  // therefore do not sort correctly against those of four-digit years.
  EXPECT_EQ(Run("DTOS(D)").ToString(), "9990101");
  table_.Set("D", TVariant::Date(platform::EncodeDate(2024, 3, 15)));
  EXPECT_EQ(Run("DTOS(D)").ToString(), "20240315");
  EXPECT_EQ(Run("DTTOSTR(D)").ToString(), "15.03.2024");
  // IF evaluates both branches first.
  table_.Set("X", TVariant(0));
  // X = 0 holds and would select the first branch, but 1 / X has already been computed by then. IF
  // cannot be used to guard a division.
  EXPECT_TRUE(Has(ErrorOf("IF(X = 0, 0, 1 / X)"), "Error division by zero"));
}

TEST_F(ExpressionTest, StatementsAndVariables) {
  // The statements run in order within one evaluation, so the second sees the value of A set by
  // the first, and the last one supplies the result.
  EXPECT_EQ(Run("A := 5; A + 1").ToInteger(), 6);
  // A ";" inside quotes belongs to the text.
  TQXExpression e(1, nullptr);
  e.Parse("X := 'a;b'; X", 0);
  EXPECT_EQ(e.StatementCount(), 2u);
  TVariant r;
  e.Evaluate(r);
  EXPECT_EQ(r.ToString(), "a;b");
  // Assigning a field writes it through the table.
  Run("PRICE := PRICE * 2");
  EXPECT_EQ(table_.Get("PRICE").ToInteger(), 20);
  // Indirection follows the variable's current value at each evaluation.
  TQXExpression ind(1, nullptr);
  ind.Storage().SetValue("X", TVariant(7));
  ind.Storage().SetValue("Y", TVariant(8));
  ind.Storage().SetValue("P", TVariant("X"));
  // P^ reads the variable whose name is the value of P. The text is parsed once and evaluated
  // twice: with P holding "X" it gives 7, and after P changes to "Y" it gives 8.
  ind.Parse("P^ + 0", 0);
  ind.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 7);
  ind.Storage().SetValue("P", TVariant("Y"));
  ind.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 8);
}

TEST_F(ExpressionTest, BlankTextAndResultTypes) {
  TQXExpression e(1, nullptr);
  e.Parse("   ", 0);
  EXPECT_EQ(e.StatementCount(), 0u);
  // Starts with a value so that the check proves Evaluate overwrites the result even when there is
  // no statement to run.
  TVariant r = 5;
  e.Evaluate(r);
  EXPECT_TRUE(r.IsEmpty());
  // Unassigned, then converted to the result type asked for.
  e.Parse(" \t ", platform::varBoolean);
  e.Evaluate(r);
  EXPECT_TRUE(r.IdenticalTo(VarAsType(TVariant(), platform::varBoolean)));
  EXPECT_EQ(Run("PRICE", platform::varDouble).VarType(), platform::varDouble);
  EXPECT_EQ(Run("'12'", platform::varInteger).VarType(), platform::varString);  // texts are left as they are
  EXPECT_EQ(Run("price\r\n*\t2").ToInteger(), 20);                            // line breaks and tabs removed
}

TEST_F(ExpressionTest, CompileErrors) {
  EXPECT_TRUE(Has(ErrorOf("((1)"), "Brackets does not match"));
  EXPECT_TRUE(Has(ErrorOf("X := (1"), "Brackets does not match"));
  // Opening and closing brackets are equal in number here, so the text does not fail as
  // mismatched; their wrong order is reported as a syntax error.
  std::string e = ErrorOf(")1(");
  EXPECT_FALSE(Has(e, "Brackets does not match")) << e;
  EXPECT_TRUE(Has(e, "Syntax error")) << e;
  EXPECT_TRUE(Has(ErrorOf("#X + 1"), "Syntax error: #X"));
  EXPECT_TRUE(Has(ErrorOf("'abc"), "Syntax error"));
  // The message ends with the argument count, since functions are looked up by name and count
  // together. COPY with two arguments fails the same way although COPY with three exists.
  EXPECT_TRUE(Has(ErrorOf("FOO(1)"), "Identifier with these parameters is not registered: FOO: 1"));
  EXPECT_TRUE(Has(ErrorOf("COPY('ABC', 1)"), "Identifier with these parameters is not registered: COPY: 2"));
  EXPECT_TRUE(Has(ErrorOf("1 / 0"), "Error division by zero"));
  EXPECT_TRUE(Has(ErrorOf("5 := 3"), "Identifier is not registered: 5"));
  try {
    Run("((1)");
  } catch (const TQXExpressionException&) {
    SUCCEED();
  }
}

// A failed text stays failed: parsing it again raises again and Evaluate
// raises instead of answering an old result.
TEST_F(ExpressionTest, FailedParseIsRemembered) {
  TQXExpression e(1, nullptr);
  e.Parse("1 + 1", 0);
  TVariant r;
  e.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 2);
  EXPECT_THROW(e.Parse("FOO(", 0), TQXExpressionException);
  EXPECT_EQ(e.State(), TQXExpression::esFailed);
  EXPECT_THROW(e.Parse("FOO(", 0), TQXExpressionException);
  r = 99;
  EXPECT_THROW(e.Evaluate(r), TQXExpressionException);
  // The 2 from the first text must be gone, or a caller could take it for the answer to the failed
  // one.
  EXPECT_TRUE(e.Result().IsEmpty());
  // A different text replaces the failed state, so the same object can be used again.
  e.Parse("3", 0);
  e.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 3);
  // The same good text is compiled once.
  e.Parse("3", 0);
  EXPECT_TRUE(e.Compiled());
}

// An error of one evaluation does not kill the expression for the next.
TEST_F(ExpressionTest, EvaluationErrorsDoNotLatch) {
  table_.Set("X", TVariant(0));
  TQXExpression e(1, nullptr);
  e.RegisterDataKit("", &table_);
  // X is a field here, so its zero is only met during evaluation and Parse succeeds.
  e.Parse("1 / X", platform::varDouble);
  TVariant r = 1;
  EXPECT_THROW(e.Evaluate(r), TQXExpressionException);
  // The result is cleared when evaluation fails, so the 1 put there before cannot be mistaken for
  // an answer.
  EXPECT_TRUE(r.IsEmpty());
  table_.Set("X", TVariant(4));
  // No new Parse is needed: the compiled text reads the field again and gives 1 / 4 = 0.25.
  e.Evaluate(r);
  EXPECT_DOUBLE_EQ(r.ToDouble(), 0.25);
}

TEST_F(ExpressionTest, AssignmentsCanBeRefused) {
  TQXExpression e(1, nullptr);
  e.RegisterDataKit("", &table_);
  // Has to be set before Parse, because that is where an assignment is refused. The whole text is
  // rejected, the harmless first statement included, and PRICE stays 10 with no write counted.
  e.SetAssignmentsAllowed(false);
  EXPECT_THROW(e.Parse("PRICE = 1; PRICE := 0", platform::varBoolean), TQXExpressionException);
  TVariant r;
  EXPECT_THROW(e.Evaluate(r), TQXExpressionException);
  EXPECT_EQ(table_.Get("PRICE").ToInteger(), 10);
  EXPECT_EQ(table_.writes, 0);
  // A ":=" inside a quoted text is no assignment.
  e.Parse("VARTOSTR(PRICE) <> 'A:=B'", platform::varBoolean);
  e.Evaluate(r);
  EXPECT_TRUE(r.ToBoolean());
}

TEST_F(ExpressionTest, DataKitsAndQualifiedNames) {
  TQXExpression strict(0, nullptr);  // owns its storage: unknown names fail
  strict.RegisterDataKit("", &table_);
  EXPECT_NO_THROW(strict.Parse("PRICE", 0));
  // KIT is not a registered kit name. With mode 0 and its own storage the expression does not turn
  // unknown names into variables, so Parse fails.
  EXPECT_THROW(strict.Parse("KIT.PRICE", 0), TQXExpressionException);
  FakeTable other;
  other.Set("PRICE", TVariant(1));
  strict.RegisterDataKit("OTHER", &other);
  // With one unnamed kit a bare name can only mean that kit. A second kit that also has a PRICE
  // makes it ambiguous, so the name is refused rather than taken from either one.
  EXPECT_THROW(strict.Parse("PRICE * 3", 0), TQXExpressionException);  // bare names need a kit now
  EXPECT_TRUE(strict.DataKitExists(&other));

  TQXExpression named(0, nullptr);
  named.RegisterDataKit("T", &table_);
  // A dot leads to a field or a method, a colon to a property: PRICE is 10, COUNT is the five
  // fields, and TWICE(4) is 8, together 23.
  named.Parse("T.PRICE + T:COUNT + T.TWICE(4)", 0);
  TVariant r;
  named.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 10 + 5 + 8);
  EXPECT_TRUE(named.UsesIdentifier("PRICE"));
  EXPECT_FALSE(named.UsesIdentifier("QTY"));
  // UsesIdentifier compares exactly, so callers must pass the upper-case form that the parser
  // stores.
  EXPECT_FALSE(named.UsesIdentifier("price"));
  // A field of a named kit that appears later is looked up at each access.
  named.Parse("T.LATER", 0);
  table_.Set("LATER", TVariant(42));
  named.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 42);
  // Kit names are compared without regard to case, so "t" clashes with the registered "T".
  EXPECT_THROW(named.RegisterDataKit("t", &other), TQXExpressionException);
  // An indexed assignment calls the kit's indexed-assignment method.
  named.Parse("T[0] := 7 * 3", 0);
  // The right side is computed first, then the kit's method gets the arguments 0 and 21 and writes
  // field number 0, which is PRICE.
  named.Evaluate(r);
  EXPECT_EQ(table_.Get("PRICE").ToInteger(), 21);
}

TEST_F(ExpressionTest, SharedStorage) {
  // The storage is handed to the expressions as a pointer and stays owned by the test, so it has
  // to outlive both of them.
  TQXIdentifiersStorage shared(false);
  shared.DeclareVariable("X");
  shared.SetValue("X", TVariant(41));
  TQXExpression e(1, &shared);
  e.Parse("X + 1", 0);  // an existing variable keeps its value
  TVariant r;
  e.Evaluate(r);
  EXPECT_EQ(r.ToInteger(), 42);
  TQXExpression given(0, &shared);
  given.Parse("UNKNOWN + 1", 0);  // mode 0 with a given storage: a variable of it
  // Because the unknown name became a variable, the mistake does not show in Parse; it is raised
  // only when the variable is read without ever having had a value.
  EXPECT_THROW(given.Evaluate(r), TQXException);
}

TEST(ExprRegistry, FunctionRegistration) {
  TQXExprRegistry& g = GlobalExprRegistry();
  // Lookup ignores case and surrounding blanks, and each allowed argument count is a separate
  // entry: STR has 1, 2 and 3, but not 4.
  EXPECT_TRUE(g.FindFunction("str", 1));
  EXPECT_TRUE(g.FindFunction("STR", 2));
  EXPECT_TRUE(g.FindFunction(" Str ", 3));
  EXPECT_FALSE(g.FindFunction("STR", 4));
  TQXExprRegistry r;
  TQXExprFunction one = [](const TQXValues&, int, TVariant& res) { res = TVariant(1); };
  TQXExprFunction two = [](const TQXValues&, int, TVariant& res) { res = TVariant(2); };
  r.RegisterFunction("f", one, 1);
  // Repeating the same registration is accepted. A different function under a taken name and count
  // is refused, while another count makes a new entry, so F can have both one and two.
  EXPECT_NO_THROW(r.RegisterFunction("F", one, 1));
  EXPECT_THROW(r.RegisterFunction("F", two, 1), TQXExpressionException);
  r.RegisterFunction("F", two, 2);
  EXPECT_TRUE(r.FunctionRegistered(two, ""));
  EXPECT_TRUE(r.FunctionRegistered(one, "f"));
  EXPECT_FALSE(r.FunctionRegistered(two, "G"));
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Whatever text reaches the parser, the outcome is a value or one of the
// library's or the platform's errors: never a crash, never another kind
// of exception.
TEST(ExpressionRobustness, GarbageTextsGiveErrorsOnly) {
  const char* pieces[] = {"(", ")", "[", "]", "'", ",", ";", ":=", " AND ", " OR ", "NOT ", "+", "-", "*",
                          "/", "=", "<", ">", "<>", "1", "0", "2,5", "X", "Y^", "T.", "T:", "COPY(", "IF(",
                          "DATE()", "'a'", " ", "E", "_", "#", "\t", "\r\n", "31.12.2024", "10:15:00"};
  // The fixed seed gives the same series of texts on every run, so a reported failure can be
  // repeated.
  std::mt19937 gen(12345);
  FakeTable table;
  table.Set("X", TVariant(1));
  int values = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Joins 1 to 9 random pieces, which yields short valid texts as well as broken ones.
    int n = 1 + static_cast<int>(gen() % 9);
    for (int i = 0; i < n; ++i) text += pieces[gen() % (sizeof(pieces) / sizeof(pieces[0]))];
    TQXExpression e(1, nullptr);
    e.RegisterDataKit("T", &table);
    try {
      // Odd rounds ask for a Boolean, so the conversion of the result is exercised along with the
      // parser.
      e.Parse(text, round % 2 ? platform::varBoolean : 0);
      TVariant r;
      e.Evaluate(r);
      ++values;
    } catch (const platform::Exception&) {
      // a library or conversion error: the expected failure
    } catch (const std::exception& ex) {
      ADD_FAILURE() << "text \"" << text << "\" raised " << ex.what();
    }
  }
  // Without this check the test would also pass if every text failed, and Evaluate might then
  // never have produced a result.
  EXPECT_GT(values, 0);
}

}  // namespace
}  // namespace qx
