// The table script bindings: the four expression functions run through real
// compiled expressions, the language's word lists, and the value-list, book
// and host bindings called the way an interpreter would, by name and
// argument count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_sheet.h"
#include "net_test_support.h"
#include "network/table_script.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "tables/storage/expression.h"

namespace qx {
namespace {

using test::ErrorOf;

TVariant Calc(const std::string& text) {
  RegisterTableScriptFunctions();
  TQXExpression e(1, nullptr);
  e.Parse(text, 0);
  TVariant r;
  e.Evaluate(r);
  return r;
}

template <class T>
const TQXPTMethodRec<T>& Method(std::span<const TQXPTMethodRec<T>> methods, const char* name, std::size_t args) {
  for (const auto& m : methods) {
    if (std::strcmp(m.Name, name) == 0 && (m.ArgCount == args || m.ArgCount == kPTAnyArgs)) return m;
  }
  ADD_FAILURE() << name << "/" << args;
  return methods[0];
}

template <class T>
const TQXPTPropertyRec<T>& Property(std::span<const TQXPTPropertyRec<T>> props, const char* name) {
  for (const auto& p : props) {
    if (std::strcmp(p.Name, name) == 0) return p;
  }
  ADD_FAILURE() << name;
  return props[0];
}

TEST(TableScriptFunctionsTest, ChrTimeNowAndStrToDateInExpressions) {
  EXPECT_EQ(Calc("CHR(321)").ToString(), "A");
  EXPECT_EQ(Calc("CHR(65)").ToString(), "A");

  TVariant time = Calc("TIME()");
  EXPECT_EQ(time.VarType(), platform::varDate);
  EXPECT_GE(time.ToDouble(), 0.0);
  EXPECT_LT(time.ToDouble(), 1.0);

  double before = std::floor(platform::Now());
  TVariant now = Calc("NOW()");
  EXPECT_EQ(now.VarType(), platform::varDouble);
  double day = std::floor(now.ToDouble());
  EXPECT_TRUE(day == before || day == before + 1);

  // The local short date format is the settings' (day.month.year).
  TVariant date = Calc("STRTODATE('31.12.2025')");
  EXPECT_EQ(date.VarType(), platform::varDate);
  EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd", date.ToDouble()), "2025-12-31");
  EXPECT_THROW(Calc("STRTODATE('no date')"), platform::EConvertError);

  // Registering again changes nothing.
  RegisterTableScriptFunctions();
  EXPECT_EQ(Calc("CHR(66)").ToString(), "B");
}

TEST(TableScriptWordsTest, KeywordsNameTheLexemeKindsFromTheThird) {
  ASSERT_EQ(kPTKeywords.size() + 3, kPTLexemeKindNames.size());
  for (std::size_t k = 0; k < kPTKeywords.size(); ++k) {
    std::string keyword = kPTKeywords[k];
    std::string kind = kPTLexemeKindNames[k + 2];
    if (keyword == "~") {
      EXPECT_EQ(kind, "Nop");
    } else {
      EXPECT_EQ(platform::AnsiUpperCase(kind), keyword) << k;
    }
  }
  EXPECT_STREQ(kPTCharTranslations[0].Text, "\n");
  EXPECT_STREQ(kPTCharTranslations[0].Replacement, "");
  EXPECT_STREQ(kPTSeparatorTranslations[2].Replacement, " ( ");
}

TEST(TableScriptBindingsTest, ValueListLengthGrowsAndShrinks) {
  TQXPTValueList list;
  list.Values = {TVariant::Integer(1), TVariant::Integer(2)};
  const auto& length = Property(ValueListProperties(), "LENGTH");
  TVariant v;
  length.Getter(list, v);
  EXPECT_EQ(v.ToInteger(), 2);
  length.Setter(list, TVariant::Integer(4));
  ASSERT_EQ(list.Values.size(), 4u);
  EXPECT_EQ(list.Values[1].ToInteger(), 2);
  EXPECT_TRUE(list.Values[3].IsEmpty());
  length.Setter(list, TVariant::String("0"));
  length.Getter(list, v);
  EXPECT_EQ(v.ToInteger(), 0);
  EXPECT_THROW(length.Setter(list, TVariant::String("many")), platform::EVariantTypeCastError);
}

TEST(TableScriptBindingsTest, BookSortsItsDefaultSheetAndClears) {
  TQXPTBook book;
  const auto& sheetProp = Property(BookProperties(), "DEFAULTSHEET");
  sheetProp.Setter(book, TVariant::Integer(1));
  TVariant v;
  sheetProp.Getter(book, v);
  EXPECT_EQ(v.ToInteger(), 1);
  TQXMemorySheet* sheet = book.Book.GetSheet(1);
  const int keys[] = {3, 1, 2, 1};
  const char* names[] = {"c", "b", "x", "a"};
  for (int r = 0; r < 4; ++r) {
    sheet->GetCell(r, 0)->SetAsInteger(keys[r]);
    sheet->GetCell(r, 1)->SetAsString(names[r]);
  }
  TVariant result = TVariant::Integer(9);
  Method(BookMethods(), "SORT", 2).Routine(book, {TVariant::Integer(0), TVariant::Integer(1)}, result);
  EXPECT_TRUE(result.IsEmpty());
  std::string order;
  for (int r = 0; r < 4; ++r) order += sheet->GetCell(r, 1)->GetAsString();
  EXPECT_EQ(order, "abxc");

  Method(BookMethods(), "CLEAR", 0).Routine(book, {}, result);
  EXPECT_EQ(book.Book.GetSheetCount(), 2);
  EXPECT_EQ(book.Book.GetSheet(1)->GetRowCount(), 0);
  Method(BookMethods(), "EMPTY", 0).Routine(book, {}, result);
  EXPECT_EQ(book.Book.GetSheetCount(), 0);
}

// A host that records what it was asked.
class RecordingHost : public TQXPTHost {
 public:
  using TQXPTHost::TQXPTHost;
  void ProgressStart(std::int32_t progressMax) override { calls.push_back("start " + std::to_string(progressMax)); }
  void ProgressUpdate(bool& terminate) override {
    calls.push_back(std::string("update ") + (terminate ? "1" : "0"));
    terminate = !terminate;
  }
  std::int32_t Dialog(const std::string& text, const std::string& caption, std::int32_t flags) override {
    calls.push_back("dialog " + text + "/" + caption + "/" + std::to_string(flags));
    return 6;
  }
  std::int32_t Error(const std::string& text, std::int32_t code) override {
    calls.push_back("error " + text + "/" + std::to_string(code));
    return 2;
  }
  std::string EnvVariable(const std::string& name) override { return name == "DATA" ? "/srv/data" : ""; }
  std::vector<std::string> calls;
};

TEST(TableScriptBindingsTest, HostMethodsRelayTheirConvertedArguments) {
  TQXPTContext context;
  RecordingHost host(context, nullptr);
  auto methods = HostMethods();
  TVariant result;
  Method(methods, "RPCINITIALIZE", 1).Routine(host, {TVariant::String("40")}, result);
  EXPECT_TRUE(result.IsEmpty());
  Method(methods, "RPCUPDATE", 1).Routine(host, {TVariant::Boolean(false)}, result);
  EXPECT_TRUE(result.ToBoolean());
  Method(methods, "RPCDIALOG", 3)
      .Routine(host, {TVariant::String("Go?"), TVariant::String("Orders"), TVariant::Integer(36)}, result);
  EXPECT_EQ(result.ToInteger(), 6);
  Method(methods, "RPCERROR", 2).Routine(host, {TVariant::String("Bad"), TVariant::Integer(7)}, result);
  EXPECT_EQ(result.ToInteger(), 2);
  Method(methods, "GETENVVAR", 1).Routine(host, {TVariant::String("DATA")}, result);
  EXPECT_EQ(result.ToString(), "/srv/data");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start 40", "update 0", "dialog Go?/Orders/36", "error Bad/7"}));

  // An argument that does not convert stops the call before the host hears
  // of it.
  EXPECT_THROW(Method(methods, "RPCERROR", 2).Routine(host, {TVariant::String("x"), TVariant::String("y")}, result),
               platform::EVariantTypeCastError);
  EXPECT_EQ(host.calls.size(), 4u);
}

TEST(TableScriptBindingsTest, RemoteHostIsReadOnly) {
  TQXPTContext context;
  RecordingHost alone(context, nullptr);
  const auto& remote = Property(HostProperties(), "REMOTEHOST");
  TVariant v = TVariant::Integer(1);
  remote.Getter(alone, v);
  EXPECT_EQ(v.ToString(), "");

  TQXPTConnection connection{"10.0.0.7"};
  RecordingHost host(context, &connection);
  remote.Getter(host, v);
  EXPECT_EQ(v.ToString(), "10.0.0.7");
  context.CurrentLine = 12;
  std::string error = ErrorOf([&] { remote.Setter(host, TVariant::String("other")); });
  EXPECT_NE(error.find("Cannot assing to a read-only property at line 12"), std::string::npos) << error;
  EXPECT_NE(error.find("SetProperty"), std::string::npos) << error;
  EXPECT_EQ(connection.RemoteHost, "10.0.0.7");
}

}  // namespace
}  // namespace qx
