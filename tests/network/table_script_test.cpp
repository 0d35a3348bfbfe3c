// The table script bindings: the four expression functions run through real
// compiled expressions, the language's word lists, and the value-list, book
// and host bindings called the way an interpreter would, by name and
// argument count, and the table's bindings over a real table.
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
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"
#include "tables/storage/expression.h"

namespace qx {
namespace {

using test::ErrorOf;

// Registration happens on each call, so a test can use Calc without set-up of its own. Parse has
// to come before Evaluate, and an exception from either one leaves through Calc, which the failing
// STRTODATE case depends on.
TVariant Calc(const std::string& text) {
  RegisterTableScriptFunctions();
  TQXExpression e(1, nullptr);
  e.Parse(text, 0);
  TVariant r;
  e.Evaluate(r);
  return r;
}

// Returns the first entry whose name matches exactly, case included, and whose argument count
// fits. An entry marked kPTAnyArgs fits whatever count is asked for; otherwise the count tells
// overloads apart, as with CLOSE/0 and CLOSE/1.
template <class T>
const TQXPTMethodRec<T>& Method(std::span<const TQXPTMethodRec<T>> methods, const char* name, std::size_t args) {
  for (const auto& m : methods) {
    if (std::strcmp(m.Name, name) == 0 && (m.ArgCount == args || m.ArgCount == kPTAnyArgs)) return m;
  }
  // A miss marks the test as failed without stopping it. The first entry is returned only because
  // a reference is needed, so the span must not be empty.
  ADD_FAILURE() << name << "/" << args;
  return methods[0];
}

// Works like Method but matches on the name alone, since a property has no argument count. It has
// the same fallback to the first entry after a miss.
template <class T>
const TQXPTPropertyRec<T>& Property(std::span<const TQXPTPropertyRec<T>> props, const char* name) {
  for (const auto& p : props) {
    if (std::strcmp(p.Name, name) == 0) return p;
  }
  ADD_FAILURE() << name;
  return props[0];
}

TEST(TableScriptFunctionsTest, ChrTimeNowAndStrToDateInExpressions) {
  // 321 is 256 + 65, so getting "A" here shows that only the low byte of the argument counts.
  EXPECT_EQ(Calc("CHR(321)").ToString(), "A");
  EXPECT_EQ(Calc("CHR(65)").ToString(), "A");

  // The time of day is the fraction of a day, so noon is 0.5 and the value stays below 1.0. A
  // result of 1.0 or more would carry a date as well.
  TVariant time = Calc("TIME()");
  EXPECT_EQ(time.VarType(), platform::varDate);
  EXPECT_GE(time.ToDouble(), 0.0);
  EXPECT_LT(time.ToDouble(), 1.0);

  // The day is taken before NOW() is evaluated. If midnight passes between the two readings, NOW()
  // falls on the next day, so before + 1 is accepted too.
  double before = std::floor(platform::Now());
  TVariant now = Calc("NOW()");
  // NOW() answers a plain double while TIME() answers a date variant, so a script sees two
  // different types.
  EXPECT_EQ(now.VarType(), platform::varDouble);
  double day = std::floor(now.ToDouble());
  EXPECT_TRUE(day == before || day == before + 1);

  // The local short date format is the settings' (day.month.year).
  TVariant date = Calc("STRTODATE('31.12.2025')");
  // 31 can't be a month, so this text converts only when the day is read first.
  EXPECT_EQ(date.VarType(), platform::varDate);
  EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd", date.ToDouble()), "2025-12-31");
  EXPECT_THROW(Calc("STRTODATE('no date')"), platform::EConvertError);

  // Registering again changes nothing.
  RegisterTableScriptFunctions();
  EXPECT_EQ(Calc("CHR(66)").ToString(), "B");
}

TEST(TableScriptWordsTest, KeywordsNameTheLexemeKindsFromTheThird) {
  // Keyword k pairs with kind k + 2, so two kinds come before the first keyword and one is left
  // after the last. With 10 keywords there would be 13 kinds, and the last pair would be keyword 9
  // with kind 11. The assertion also keeps the k + 2 index within the list.
  ASSERT_EQ(kPTKeywords.size() + 3, kPTLexemeKindNames.size());
  for (std::size_t k = 0; k < kPTKeywords.size(); ++k) {
    std::string keyword = kPTKeywords[k];
    std::string kind = kPTLexemeKindNames[k + 2];
    // This keyword is a sign with no letters to compare, so its kind has a name of its own. The
    // other kinds differ from their keyword only in letter case.
    if (keyword == "~") {
      EXPECT_EQ(kind, "Nop");
    } else {
      EXPECT_EQ(platform::AnsiUpperCase(kind), keyword) << k;
    }
  }
  // A line feed is replaced by nothing, while the separator entry puts a blank on each side of the
  // parenthesis.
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
  // Growing from 2 to 4 keeps the values already there and fills the new places with Unassigned.
  // The size is asserted, not just expected, because the next checks index into the list.
  length.Setter(list, TVariant::Integer(4));
  ASSERT_EQ(list.Values.size(), 4u);
  EXPECT_EQ(list.Values[1].ToInteger(), 2);
  EXPECT_TRUE(list.Values[3].IsEmpty());
  // The setter converts what it is given, so the text "0" empties the list just as the integer
  // would. Text that is no number raises the cast error below.
  length.Setter(list, TVariant::String("0"));
  length.Getter(list, v);
  EXPECT_EQ(v.ToInteger(), 0);
  EXPECT_THROW(length.Setter(list, TVariant::String("many")), platform::EVariantTypeCastError);
}

TEST(TableScriptBindingsTest, BookSortsItsDefaultSheetAndClears) {
  TQXPTBook book;
  const auto& sheetProp = Property(BookProperties(), "DEFAULTSHEET");
  // The default sheet chosen here is the one SORT works on, so the cells below have to be written
  // to sheet 1.
  sheetProp.Setter(book, TVariant::Integer(1));
  TVariant v;
  sheetProp.Getter(book, v);
  EXPECT_EQ(v.ToInteger(), 1);
  TQXMemorySheet* sheet = book.Book.GetSheet(1);
  // Key 1 appears twice, so the second sort column has to decide. The rows 3c, 1b, 2x, 1a become
  // 1a, 1b, 2x, 3c, which reads "abxc". Sorting on column 0 alone and keeping ties in place would
  // give "baxc".
  const int keys[] = {3, 1, 2, 1};
  const char* names[] = {"c", "b", "x", "a"};
  for (int r = 0; r < 4; ++r) {
    sheet->GetCell(r, 0)->SetAsInteger(keys[r]);
    sheet->GetCell(r, 1)->SetAsString(names[r]);
  }
  // The 9 is there to be overwritten: an empty result afterwards proves that the routine reset it.
  TVariant result = TVariant::Integer(9);
  Method(BookMethods(), "SORT", 2).Routine(book, {TVariant::Integer(0), TVariant::Integer(1)}, result);
  EXPECT_TRUE(result.IsEmpty());
  std::string order;
  for (int r = 0; r < 4; ++r) order += sheet->GetCell(r, 1)->GetAsString();
  EXPECT_EQ(order, "abxc");

  Method(BookMethods(), "CLEAR", 0).Routine(book, {}, result);
  // CLEAR takes the rows out but keeps sheets 0 and 1, whereas EMPTY below removes the sheets
  // themselves.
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
  // The flag goes both ways. The incoming value is logged and then flipped, so a caller that
  // passes false and gets true back has shown that both directions work.
  void ProgressUpdate(bool& terminate) override {
    calls.push_back(std::string("update ") + (terminate ? "1" : "0"));
    terminate = !terminate;
  }
  std::int32_t Dialog(const std::string& text, const std::string& caption, std::int32_t flags) override {
    calls.push_back("dialog " + text + "/" + caption + "/" + std::to_string(flags));
    // Dialog answers 6 and Error answers 2, so a result handed back from the wrong call would
    // show.
    return 6;
  }
  std::int32_t Error(const std::string& text, std::int32_t code) override {
    calls.push_back("error " + text + "/" + std::to_string(code));
    return 2;
  }
  // This call is not logged, which is why GETENVVAR adds nothing to the four entries the test
  // expects.
  std::string EnvVariable(const std::string& name) override { return name == "DATA" ? "/srv/data" : ""; }
  std::vector<std::string> calls;
};

TEST(TableScriptBindingsTest, HostMethodsRelayTheirConvertedArguments) {
  TQXPTContext context;
  RecordingHost host(context, nullptr);
  auto methods = HostMethods();
  TVariant result;
  // The text "40" arrives at ProgressStart as the number 40, so the binding converts before it
  // calls.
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
  // "y" is no integer, so the count stays at the four calls made before.
  EXPECT_EQ(host.calls.size(), 4u);
}

TEST(TableScriptBindingsTest, RemoteHostIsReadOnly) {
  TQXPTContext context;
  // With no connection the property reads as an empty string and does not fail. The variant starts
  // as 1 to show that the getter overwrites it.
  RecordingHost alone(context, nullptr);
  const auto& remote = Property(HostProperties(), "REMOTEHOST");
  TVariant v = TVariant::Integer(1);
  remote.Getter(alone, v);
  EXPECT_EQ(v.ToString(), "");

  TQXPTConnection connection{"10.0.0.7"};
  RecordingHost host(context, &connection);
  remote.Getter(host, v);
  EXPECT_EQ(v.ToString(), "10.0.0.7");
  // The error text takes its line number from the shared context at the time of the refusal, so
  // setting it after the host was built is enough.
  context.CurrentLine = 12;
  std::string error = ErrorOf([&] { remote.Setter(host, TVariant::String("other")); });
  EXPECT_NE(error.find("Cannot assing to a read-only property at line 12"), std::string::npos) << error;
  EXPECT_NE(error.find("SetProperty"), std::string::npos) << error;
  EXPECT_EQ(connection.RemoteHost, "10.0.0.7");
}


// ITEMS: N (LongInt) 1..6 by BY_N; the script table bound to it, closed.
class TableScriptTableTest : public ::testing::Test {
 protected:
  // A separate data set builds the table, with exclusive access set before it opens and adds the
  // index. Values are appended in order, so record number i holds N = i, and the position and
  // filter checks rely on that.
  void SetUp() override {
    TQXDataSet ds;
    ds.SetLocation(dir_.Path());
    ds.SetTableName("ITEMS");
    ds.CreateTable(qcpWindows1251, "ITEMS", dir_.Path());
    ds.AddField("N", qftLongInt, 0, false, false, 0);
    ds.SetExclusive(true);
    ds.OpenTable();
    ds.AddIndex("ITEMSN", "BY_N", "N", 0, {}, 0, 0);
    for (int i = 1; i <= 6; ++i) {
      ds.Append();
      ds.SetFieldAsVariant(0, TVariant::Int64(i));
      ds.Post();
    }
    // The data set closes the files before table_ is pointed at them, because table_ asks for
    // exclusive use as well. table_ itself stays closed until a test opens it.
    ds.CloseTable(true);
    table_.SetLocation(dir_.Path());
    table_.SetTableName("ITEMS");
    table_.SetExclusive(true);
  }
  TVariant Get(const char* name) {
    TVariant v;
    Property(TableProperties(), name).Getter(table_, v);
    return v;
  }
  void Set(const char* name, const TVariant& v) { Property(TableProperties(), name).Setter(table_, v); }
  // The number of arguments picks the overload, so Call("EDIT") reaches EDIT/0. The result starts
  // as "stale", so an empty answer means that the routine cleared it.
  TVariant Call(const char* name, const TQXValues& args = {}) {
    TVariant result = TVariant::String("stale");
    Method(TableMethods(), name, args.size()).Routine(table_, args, result);
    return result;
  }

  // Members are destroyed in reverse order: the table goes first, then the context it was built
  // on, then the directory with its files. Keep this order when adding members.
  test::ScratchDir dir_;
  TQXPTContext context_;
  TQXPTTable table_{context_};
};

TEST_F(TableScriptTableTest, TheTablesHoldEveryEntryInOrder) {
  std::string props;
  // Names, argument counts and order are compared as one string, so adding, dropping or moving an
  // entry means changing the expected text too.
  for (const auto& p : TableProperties()) props += std::string(p.Name) + " ";
  EXPECT_EQ(props,
            "BOF EOF DELETED EMPTY EXISTS RECORDCOUNT FILTERED RANGED MODIFIED TRANSACTION STATE TABLENAME "
            "LOCATION INDEXNAME ACTIVE DELETEDRECORDS READONLY FILTER RECORDNO EXCLUSIVE LOCATEKEY PASSWORD "
            "STRICTAPPEND STRICTSEEK DEVICE CODEPAGE ");
  std::string methods;
  for (const auto& m : TableMethods()) methods += std::string(m.Name) + "/" + std::to_string(m.ArgCount) + " ";
  EXPECT_EQ(methods,
            "OPEN/0 CLOSE/0 CLOSE/1 GOTOKEY/0 APPEND/1 EDIT/0 EDIT/1 GOTORECORDNO/1 FIRST/0 LAST/0 NEXT/0 PRIOR/0 "
            "CANCEL/0 POST/0 DELETE/0 RECALL/0 REFRESH/0 SETKEY/0 GOTONEAREST/0 EDITRANGESTART/0 EDITRANGEEND/0 "
            "APPLYRANGE/0 CANCELRANGE/0 SETBOOKMARK/0 GOTOBOOKMARK/0 PACKTABLE/0 EMPTYTABLE/0 COMMITTABLE/0 "
            "DROPTABLE/0 INVALIDATE/0 SAVERANGE/0 RESTORERANGE/0 SAFECLOSETABLE/0 SAFEOPENETABLE/0 "
            "ROLLBACKTRANSACTION/0 COMMITBACKTRANSACTION/0 APPLYFILTER/0 CANCELFILTER/0 CREATETABLE/0 DROPINDEXES/0 "
            "STARTTRANSACTION/0 STARTTRANSACTION/1 PREPARETRANSACTION/1 COPYTABLE/1 EMPTYFIELD/1 MOVEBY/1 "
            "MOVETABLE/1 DROPFIELD/1 DROPINDEX/1 ISEMPTYFIELD/1 ");
}

TEST_F(TableScriptTableTest, ReadOnlyPropertiesRefuseAndLeaveAnEditPending) {
  EXPECT_TRUE(Call("OPEN").IsEmpty());
  context_.CurrentLine = 12;
  for (const char* name : {"BOF", "EOF", "DELETED", "EMPTY", "EXISTS", "RECORDCOUNT", "FILTERED", "RANGED",
                           "MODIFIED", "TRANSACTION", "STATE"}) {
    SCOPED_TRACE(name);
    // Values are compared as text before and after, because these properties have different types.
    TVariant before = Get(name);
    std::string error = ErrorOf([&] { Set(name, TVariant::Boolean(true)); });
    EXPECT_NE(error.find("SetProperty"), std::string::npos) << error;
    EXPECT_NE(error.find("Cannot assing to a read-only property at line 12"), std::string::npos) << error;
    EXPECT_EQ(Get(name).ToString(), before.ToString());
  }
  // A refusal during an edit keeps the table open and the edit pending.
  Call("EDIT");
  // ErrorOf returns "<no error>" when nothing was thrown, so a different text means that the
  // assignment was refused.
  EXPECT_NE(ErrorOf([&] { Set("BOF", TVariant::Boolean(false)); }), "<no error>");
  EXPECT_TRUE(table_.GetActive());
  EXPECT_EQ(Get("STATE").ToInteger(), qdsEdit);
}

TEST_F(TableScriptTableTest, MethodsTakeTheirDefaultsAndConvertTheirArguments) {
  // EDIT without an argument takes no lock; STARTTRANSACTION without one
  // starts without waiting and answers it started.
  Call("OPEN");
  Call("EDIT");
  EXPECT_EQ(table_.GetLockMode(), 0);
  Call("CANCEL");
  EXPECT_EQ(Call("STARTTRANSACTION").ToBoolean(), true);
  EXPECT_TRUE(Get("TRANSACTION").ToBoolean());
  EXPECT_TRUE(Call("ROLLBACKTRANSACTION").IsEmpty());

  // Assigning RECORDNO 0 leaves the position; MOVEBY past the accepted
  // records answers how far it went.
  Call("GOTORECORDNO", {TVariant::Int64(2)});
  Set("RECORDNO", TVariant::Int64(0));
  EXPECT_EQ(Get("RECORDNO").ToInt64(), 2);
  // The filter accepts records 3 to 6. From the first of them, MOVEBY 5 can take only three steps,
  // 3 to 4, 5 and 6, so it answers 3 and leaves EOF set.
  Set("FILTER", TVariant::String("N > 2"));
  Call("APPLYFILTER");
  EXPECT_TRUE(Get("FILTERED").ToBoolean());
  Call("FIRST");
  EXPECT_EQ(Call("MOVEBY", {TVariant::Int64(5)}).ToInt64(), 3);
  EXPECT_TRUE(Get("EOF").ToBoolean());
  Call("CANCELFILTER");

  // An argument that does not convert stops the call before the table
  // acts; the result stays Unassigned.
  Call("GOTORECORDNO", {TVariant::Int64(4)});
  // The routine is called directly here because Call would lose its local result when the
  // exception passes through. This variant can still be examined afterwards.
  TVariant result = TVariant::String("stale");
  EXPECT_ANY_THROW(Method(TableMethods(), "GOTORECORDNO", 1).Routine(table_, {TVariant::String("four")}, result));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(Get("RECORDNO").ToInt64(), 4);
  EXPECT_EQ(Call("ISEMPTYFIELD", {TVariant::String("N")}).ToBoolean(), false);

  // CLOSE without an argument closes the table.
  Call("CLOSE");
  EXPECT_FALSE(Get("ACTIVE").ToBoolean());
}

TEST_F(TableScriptTableTest, AssignablePropertiesReachTheTable) {
  // These are assigned while the table is closed, and ACTIVE, set last, opens it. The checks then
  // show that the settings outlast the opening.
  Set("INDEXNAME", TVariant::String("BY_N"));
  Set("STRICTSEEK", TVariant::Boolean(false));
  Set("CODEPAGE", TVariant::Integer(qcpKOI8_UNI));
  Set("ACTIVE", TVariant::Boolean(true));
  EXPECT_EQ(Get("INDEXNAME").ToString(), "BY_N");
  EXPECT_FALSE(table_.GetStrictSeek());
  EXPECT_EQ(table_.GetCodePage(), qcpKOI8_UNI);
  EXPECT_EQ(Get("TABLENAME").ToString(), "ITEMS");
  // N rises with the record number, so the last entry of BY_N is also record 6.
  Call("LAST");
  EXPECT_EQ(Get("RECORDNO").ToInt64(), 6);
  EXPECT_TRUE(Get("ACTIVE").ToBoolean());
}

}  // namespace
}  // namespace qx
