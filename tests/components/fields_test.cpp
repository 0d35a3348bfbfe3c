// The field components on real tables: every typed class writes and reads
// its values on a file table, locally and through the data server (a second
// process); a refused value during an edit leaves the record in edit with
// the user's other changes; the code 13 rule; the definition errors; lookup
// fields through automatic links on a local and on a remote lookup table;
// and the field classes' registration for form streaming.
#include "components/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/com_client.h"
#include "components/masters_links.h"
#include "components/table.h"
#include "foundation/property_stream.h"
#include "network/data_server_process.h"
#include "platform/streams.h"
#include "tables/datasets/table_test_support.h"
#include "error_text.h"

namespace qx::components {
namespace {

using platform::TVariant;

// The text of the library error f raised.
using test::ErrorText;

// A library error's message ends in its marker.
bool Says(const std::string& text, const std::string& message) {
  // The marker is joined to the message before the search, so a longer message that merely starts
  // with these words does not match. Anything may stand in front of it.
  return text.find(message + "!..") != std::string::npos;
}

// A linked component that writes down every code it hears.
class SelfLinkedSpy : public TComponent {
 public:
  // The spy registers itself on construction and unregisters in its destructor, so the source must
  // outlive it. The tests keep the spy as a local, while the table belongs to the fixture's
  // module.
  explicit SelfLinkedSpy(TQXComDataSource& source) : source_(source) {
    source_.AddLinkComponent(this, TQXLinkCallback(this, &SelfLinkedSpy::Heard));
  }
  ~SelfLinkedSpy() override { source_.RemoveLinkComponent(this); }
  // The callback carries no code, so the spy asks the source for it while the notification is
  // running.
  void Heard(TComponent*) { heard.push_back(source_.NotifyCode()); }
  // Handing the list over also empties it, so a check after Take sees the codes sent since the
  // previous Take and nothing older.
  std::vector<int> Take() { return std::exchange(heard, {}); }
  std::vector<int> heard;

 private:
  TQXComDataSource& source_;
};

// A data module with table components over the test's folder.
class FieldsTest : public test::DataSetTest {
 protected:
  // The table comes back closed and belongs to module_, so callers never delete it. Without an
  // index name no index is set.
  TQXComTable* Table(const std::string& name, const std::string& indexName = "") {
    auto* t = new TQXComTable(&module_);
    t->SetLocation(Dir());
    t->SetTableName(name);
    if (!indexName.empty()) t->SetIndexName(indexName);
    t->SetReadOnly(false);
    return t;
  }
  // A data field of class F on the table's column.
  template <class F>
  F* Field(TQXComDataSource* table, const std::string& name, TQXFieldKind kind = qfkData) {
    // Kind and name are in place before the data source is set, so the field meets the table with
    // a full definition.
    auto* f = new F(&module_);
    f->SetFieldKind(kind);
    f->SetFieldName(name);
    f->SetDataSource(table);
    return f;
  }

  // Owner of the tables and fields that the helpers create with new; this is why they can return
  // plain pointers.
  platform::TDataModule module_;
};

// ---------------------------------------------------------------------------
// Every typed class on a real file table

struct TypedCase {
  const char* Class;
  TQXFieldType Type;
  // The column size for the string types; the cases of the other types pass 0.
  std::uint16_t Size;
  std::function<TQXCustomField*(TComponent*)> Make;
  // Takes the base class so that one table can hold every case. The function behind it casts to
  // the concrete class, so it must name the same class as Make.
  std::function<void(TQXCustomField&)> Write;
  // The typed Value read back, as text.
  std::function<std::string(TQXCustomField&)> Read;
  // The text as Reader formats it, which need not be what the field's AsString gives.
  std::string Expected;
  bool Remote;  // the provider serves the type on the data server
};

// Wraps the constructor in a function, so a case can create its field later, with the owner known
// at that time.
template <class F>
std::function<TQXCustomField*(TComponent*)> Maker() {
  return [](TComponent* owner) { return new F(owner); };
}
// V is deduced from the argument and the value is captured by copy. That is why the cases spell
// out types such as std::int8_t{-100}. The cast is unchecked: F must be the class that the case's
// Maker creates.
template <class F, class V>
std::function<void(TQXCustomField&)> Writer(V value) {
  return [value](TQXCustomField& f) { static_cast<F&>(f).SetValue(value); };
}
// Picks the formatting at compile time from the type that Value() returns, so a single template
// covers strings, GUIDs, floating point and integers.
template <class F>
std::function<std::string(TQXCustomField&)> Reader() {
  return [](TQXCustomField& f) {
    // Because v is declared const, decltype(v) is const as well. The comparisons below therefore
    // name const types, and the floating point test strips the const first.
    const auto v = static_cast<F&>(f).Value();
    if constexpr (std::is_same_v<decltype(v), const std::string>) {
      return v;
    } else if constexpr (std::is_same_v<decltype(v), const platform::TGUID>) {
      return platform::GUIDToString(v);
    } else if constexpr (std::is_floating_point_v<std::remove_const_t<decltype(v)>>) {
      char text[64];
      // Six fixed decimals give a stable text: 45000.75 becomes "45000.750000" and 0.25 becomes
      // "0.250000".
      std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
      return std::string(text);
    } else {
      // Small types are promoted to int here, so a boolean true reads "1" and the 8-bit -100 reads
      // "-100" rather than a character. The currency value takes this branch too and comes back as
      // the plain integer 1234567.
      return std::to_string(v);
    }
  };
}

// Written as text and compared with the output of GUIDToString, so it has to be in exactly that
// form: braces, dashes and upper-case hex digits.
const std::string kGUID = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// The numbers are chosen to need the full width of their type: 65534 does not fit a signed 16-bit
// value, and 9000000000000 does not fit 32 bits. In the date and time cases the whole part counts
// days and the fraction is the time, so 45000.75 is 18:00 on day 45000. The GUID is the one case
// the server does not serve, and it is written as text instead of through SetValue.
std::vector<TypedCase> TypedCases() {
  return {
      {"TQXBooleanField", qftBoolean, 0, Maker<TQXBooleanField>(), Writer<TQXBooleanField>(true),
       Reader<TQXBooleanField>(), "1", true},
      {"TQXStringField", qftLongString, 12, Maker<TQXStringField>(), Writer<TQXStringField>(std::string("bolt M6")),
       Reader<TQXStringField>(), "bolt M6", true},
      {"TQXLongStringField", qftLongString, 60, Maker<TQXLongStringField>(),
       Writer<TQXLongStringField>(std::string("a long description of a part, 50 characters long")),
       Reader<TQXLongStringField>(), "a long description of a part, 50 characters long", true},
      {"TQXDateTimeField", qftDateTime, 0, Maker<TQXDateTimeField>(), Writer<TQXDateTimeField>(45000.75),
       Reader<TQXDateTimeField>(), "45000.750000", true},
      {"TQXDateField", qftDate, 0, Maker<TQXDateField>(), Writer<TQXDateField>(45001.0), Reader<TQXDateField>(),
       "45001.000000", true},
      {"TQXTimeField", qftTime, 0, Maker<TQXTimeField>(), Writer<TQXTimeField>(0.25), Reader<TQXTimeField>(),
       "0.250000", true},
      {"TQXSmallTimeField", qftSmallTime, 0, Maker<TQXSmallTimeField>(), Writer<TQXSmallTimeField>(0.5),
       Reader<TQXSmallTimeField>(), "0.500000", true},
      {"TQXWordField", qftWord, 0, Maker<TQXWordField>(), Writer<TQXWordField>(std::uint16_t{65534}),
       Reader<TQXWordField>(), "65534", true},
      {"TQXDoubleField", qftDouble, 0, Maker<TQXDoubleField>(), Writer<TQXDoubleField>(-3.25),
       Reader<TQXDoubleField>(), "-3.250000", true},
      {"TQXCurrencyField", qftCurrency, 0, Maker<TQXCurrencyField>(),
       Writer<TQXCurrencyField>(TCurrencyValue{1234567}), Reader<TQXCurrencyField>(), "1234567", true},
      {"TQXGUIDField", qftGUID, 0, Maker<TQXGUIDField>(),
       [](TQXCustomField& f) { f.SetAsString(kGUID); }, Reader<TQXGUIDField>(), kGUID, false},
      {"TQXShortIntField", qftShortInt, 0, Maker<TQXShortIntField>(), Writer<TQXShortIntField>(std::int8_t{-100}),
       Reader<TQXShortIntField>(), "-100", true},
      {"TQXSmallIntField", qftSmallInt, 0, Maker<TQXSmallIntField>(),
       Writer<TQXSmallIntField>(std::int16_t{-30000}), Reader<TQXSmallIntField>(), "-30000", true},
      {"TQXLongIntField", qftLongInt, 0, Maker<TQXLongIntField>(),
       Writer<TQXLongIntField>(std::int32_t{-2000000000}), Reader<TQXLongIntField>(), "-2000000000", true},
      {"TQXInt64Field", qftInt64, 0, Maker<TQXInt64Field>(), Writer<TQXInt64Field>(std::int64_t{9000000000000}),
       Reader<TQXInt64Field>(), "9000000000000", true},
  };
}

// Column names come from the position in the case list: "C0", "C1" and so on. MakeTypesTable and
// WriteAndReadBack both rely on this, so they must be given the same list in the same order.
std::string ColumnOf(std::size_t i) { return "C" + std::to_string(i); }

// The two empty lists are the indexes and the rows, so the table starts without records and the
// one the test appends is the only one.
void MakeTypesTable(const std::string& dir, const std::vector<TypedCase>& cases) {
  std::vector<test::FieldDef> defs;
  for (std::size_t i = 0; i < cases.size(); ++i) defs.push_back({ColumnOf(i), cases[i].Type, cases[i].Size});
  test::MakeTable(dir, "TYPES", defs, {}, {});
}

// Appends a record through the typed setters, reopens the table and reads
// every Value back; with remote, over the client.
void WriteAndReadBack(TComponent& module, TQXComTable& table, const std::vector<TypedCase>& cases, bool remote) {
  // Runs parallel to cases: fields[i] belongs to cases[i], including fields that did not link.
  std::vector<TQXCustomField*> fields;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TQXCustomField* f = cases[i].Make(&module);
    f->SetFieldKind(qfkData);
    f->SetFieldName(ColumnOf(i));
    f->SetDataSource(&table);
    // Locally every field must link. Over the client the result follows the case's Remote flag, so
    // the GUID field is expected to stay unlinked.
    EXPECT_EQ(f->GetLinked(), !remote || cases[i].Remote) << cases[i].Class;
    // Checked for the unlinked field as well: the type is known from the class and does not depend
    // on a column being found.
    EXPECT_EQ(f->FieldType(), cases[i].Type) << cases[i].Class;
    fields.push_back(f);
  }
  table.Open();
  table.Append(false);
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (!remote || cases[i].Remote) cases[i].Write(*fields[i]);
  table.Post();
  // Closing and reopening makes the reads below come from the stored record, not from values still
  // held by the edit that wrote them.
  table.Close();
  table.Open();
  table.First();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Class);
    if (remote && !cases[i].Remote) {
      // No remote field of the type: the definition stays incomplete.
      EXPECT_FALSE(fields[i]->GetLinked());
      continue;
    }
    EXPECT_EQ(cases[i].Read(*fields[i]), cases[i].Expected);
  }
  table.Close();
}

TEST_F(FieldsTest, EveryTypedClassWritesAndReadsItsValueOnAFileTable) {
  // One list builds the table and drives the checks, which keeps column names and cases in step.
  const std::vector<TypedCase> cases = TypedCases();
  MakeTypesTable(Dir(), cases);
  WriteAndReadBack(module_, *Table("TYPES"), cases, false);
}

// ---------------------------------------------------------------------------
// A refused value during an edit

class PartsFieldsTest : public FieldsTest {
 protected:
  void SetUp() override {
    // Record n holds code "cn", quantity 10n and small number n, with OK false and B left empty.
    // Record 2 therefore reads "c2|20|2|False" in the form Stored returns.
    std::vector<std::vector<TVariant>> rows;
    for (int id = 1; id <= 3; ++id)
      rows.push_back({test::I(id), test::S("c" + std::to_string(id)), test::I(10 * id), test::I(id),
                      TVariant::Boolean(false), test::I(id), TVariant()});
    test::MakeTable(Dir(), "PARTS",
                    {{"ID", qftLongInt},
                     {"CODE", qftLongString, 12},
                     {"QTY", qftLongInt},
                     {"SMALL", qftShortInt},
                     {"OK", qftBoolean},
                     {"W", qftWord},
                     {"B", qftBytes, 4}},
                    {{"BY_ID", "ID"}}, rows);
    // The fields are attached while the table is still closed, and each test opens it when it is
    // ready. Columns W and B get no field here.
    parts = Table("PARTS", "BY_ID");
    id = Field<TQXLongIntField>(parts, "ID");
    code = Field<TQXStringField>(parts, "CODE");
    qty = Field<TQXLongIntField>(parts, "QTY");
    small = Field<TQXShortIntField>(parts, "SMALL");
    ok = Field<TQXBooleanField>(parts, "OK");
  }
  // Record id as "CODE|QTY|SMALL|OK" read through a fresh table.
  std::string Stored(int recordId) {
    // A module of its own, with its own table and fields, reads what was stored and does not see
    // the buffers of parts. Everything in it is freed on return, after the result text has been
    // built.
    platform::TDataModule again;
    auto* t = new TQXComTable(&again);
    t->SetLocation(Dir());
    t->SetTableName("PARTS");
    t->SetIndexName("BY_ID");
    auto field = [&](TQXCustomField* f, const char* name) {
      f->SetFieldKind(qfkData);
      f->SetFieldName(name);
      f->SetDataSource(t);
      return f;
    };
    TQXCustomField* fs[] = {field(new TQXLongIntField(&again), "ID"), field(new TQXStringField(&again), "CODE"),
                            field(new TQXLongIntField(&again), "QTY"), field(new TQXShortIntField(&again), "SMALL"),
                            field(new TQXBooleanField(&again), "OK")};
    t->Open();
    // Walks the table from the start until the ID matches. The loop also ends at Eof without a
    // match, so callers should ask for an ID that exists.
    t->First();
    while (!t->Eof() && fs[0]->AsInteger() != recordId) t->Next();
    return fs[1]->AsString() + "|" + fs[2]->AsString() + "|" + fs[3]->AsString() + "|" + fs[4]->AsString();
  }

  TQXComTable* parts = nullptr;
  TQXLongIntField* id = nullptr;
  TQXStringField* code = nullptr;
  TQXLongIntField* qty = nullptr;
  TQXShortIntField* small = nullptr;
  TQXBooleanField* ok = nullptr;
};

TEST_F(PartsFieldsTest, ARefusedValueDuringAnEditKeepsTheRecordInEditWithTheOtherChanges) {
  // A column whose type has no variant form: the provider refuses it.
  auto* bytes = new TQXCustomField(&module_);
  // The general field class is used here, so the type is set by hand on its provider field, and
  // this happens before the field is attached to the table.
  bytes->ProviderField()->SetType(qftBytes);
  bytes->SetFieldKind(qfkData);
  bytes->SetFieldName("B");
  bytes->SetDataSource(parts);
  struct Case {
    const char* What;
    std::function<void()> Write;
    // Compared with Says when given; with an empty text the test only demands that some error was
    // raised.
    const char* Message;  // empty: the engine's own text
  };
  // The refusals come in through three routes: the text routine, the variant routine and a typed
  // setter. 1000 is out of range for SMALL because its column is an 8-bit integer. The lambdas run
  // later, inside the loop, when the record is in edit.
  const Case cases[] = {
      {"a value out of range", [&] { SetFieldText(small, "1000"); }, ""},
      {"a text that does not convert", [&] { SetFieldText(ok, "xyz"); }, ""},
      {"a variant that does not convert", [&] { SetFieldVariant(ok, TVariant(std::string("xyz"))); }, ""},
      {"a type the field does not take", [&] { SetFieldVariant(bytes, TVariant::Int64(1)); },
       "Field \"B\" and value has incompatible types"},
      {"a typed value out of range", [&] { small->SetAsInteger(1000); }, ""},
  };
  parts->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Every round starts on record 2, whose stored values are c2, 20, 2 and False.
    parts->GotoRecordNo(2);
    parts->Edit(false);
    // Two valid changes are made before the refused one. If the failure cancelled or restarted the
    // edit, these values would be lost and the checks below would show it.
    SetFieldText(qty, "999");
    code->SetValue("changed");
    const std::string text = ErrorText(c.Write);
    // ErrorText answers "<no error>" when nothing was raised, so this line fails if the bad value
    // was accepted.
    EXPECT_NE(text, "<no error>");
    if (*c.Message) {
      EXPECT_TRUE(Says(text, c.Message)) << text;
    }
    // Stops the test here if the table was closed, since the reads that follow need an open
    // record.
    ASSERT_TRUE(parts->Active());
    EXPECT_EQ(parts->State(), qdsEdit);
    EXPECT_EQ(qty->Value(), 999);
    EXPECT_EQ(code->Value(), "changed");
    // The fields that refused a value still show the old one: 2 and false.
    EXPECT_EQ(small->Value(), 2);
    EXPECT_FALSE(ok->Value());
    // The user corrects and posts: the other changes are stored.
    parts->Post();
    EXPECT_EQ(Stored(2), "changed|999|2|False");
    // Puts the original code and quantity back, so the next case starts from the same record and
    // its expected text stays valid.
    parts->Edit(false);
    qty->SetValue(20);
    code->SetValue("c2");
    parts->Post();
  }
}

TEST_F(PartsFieldsTest, OutsideAnEditAFieldWithoutKindClosesTheTableAndRaises) {
  // The field has a name that exists and a data source, but no kind, and that alone keeps it from
  // linking.
  auto* noKind = new TQXLongIntField(&module_);
  noKind->SetFieldName("QTY");
  noKind->SetDataSource(parts);
  EXPECT_FALSE(noKind->GetLinked());
  parts->Open();
  // Created after Open, so the code for opening the table is not in its list.
  SelfLinkedSpy spy(*parts);
  const std::string text = ErrorText([&] { (void)noKind->AsInteger(); });
  EXPECT_TRUE(Says(text, "Incomplete field definition")) << text;
  // The error text also names the routine that raised it.
  EXPECT_NE(text.find("CheckCanValue"), std::string::npos) << text;
  EXPECT_FALSE(parts->Active());
  // Closing is told to linked components once, with no other code around it.
  EXPECT_EQ(spy.Take(), std::vector<int>{qncClosed});
  // In an edit the same error leaves the table and the edit alone.
  parts->Open();
  parts->Edit(false);
  qty->SetValue(77);
  EXPECT_TRUE(Says(ErrorText([&] { (void)noKind->AsString(); }), "Incomplete field definition"));
  EXPECT_TRUE(parts->Active());
  EXPECT_EQ(parts->State(), qdsEdit);
  // The unposted 77 is still there, so the error did not throw away the edit buffer.
  EXPECT_EQ(qty->Value(), 77);
}

// ---------------------------------------------------------------------------
// Code 13

TEST_F(PartsFieldsTest, DataFieldWritesSendCode13OnlyOutsideEditAndCalculatedOnesNever) {
  // TOTAL is not a column of PARTS; its value exists only through the OnCalcFields handler below.
  auto* total = Field<TQXLongIntField>(parts, "TOTAL", qfkCalculated);
  struct Handlers : TObject {
    TQXLongIntField* qty = nullptr;
    TQXLongIntField* total = nullptr;
    int calculations = 0;
    // Writes a data field while Edit is still running, which is the case where no separate change
    // code may be sent.
    void AfterEdit(TObject*) { qty->SetValue(55); }
    void CalcFields(TObject*) {
      ++calculations;
      // For record 2 this gives 20 * 2 = 40, the value checked after the move.
      total->SetValue(qty->Value() * 2);
    }
  } handlers;
  handlers.qty = qty;
  handlers.total = total;
  parts->SetOnAfterEdit(TQXNotifyEvent(&handlers, &Handlers::AfterEdit));
  parts->SetOnCalcFields(TQXNotifyEvent(&handlers, &Handlers::CalcFields));
  parts->SetAutoCalcFields(true);
  parts->Open();
  SelfLinkedSpy spy(*parts);
  parts->First();
  // Drops the codes of the move to the first record, so the next Take shows those of Next alone.
  spy.Take();
  // A calculated field's value is written while the record is read: the
  // move is told, the calculation is not.
  handlers.calculations = 0;
  parts->Next();
  EXPECT_GT(handlers.calculations, 0);
  EXPECT_EQ(total->Value(), 40);
  EXPECT_EQ(spy.Take(), std::vector<int>{qncNext});
  // The write inside Edit (its After event) is part of starting the edit.
  parts->Edit(false);
  // A single code although AfterEdit also wrote 55 to the quantity. The next line proves that the
  // write did happen.
  EXPECT_EQ(spy.Take(), std::vector<int>{qncEditStarted});
  EXPECT_EQ(qty->Value(), 55);
  // After Edit returned, every data field write is told.
  qty->SetValue(56);
  EXPECT_EQ(spy.Take(), std::vector<int>{qncRecordChanged});
  SetFieldText(code, "x");
  EXPECT_EQ(spy.Take(), std::vector<int>{qncRecordChanged});
  // Gives up the edit, so neither 56 nor "x" reaches the table.
  parts->Cancel();
}

// ---------------------------------------------------------------------------
// Definition edge cases

TEST_F(PartsFieldsTest, AliasesThatDifferOnlyInCaseAreDuplicates) {
  qty->SetAlias("Quantity");
  const std::string text = ErrorText([&] { small->SetAlias("QUANTITY"); });
  EXPECT_TRUE(Says(text, "Alias duplicated: \"QUANTITY\"")) << text;
  EXPECT_NE(text.find("SetAlias"), std::string::npos) << text;
  // The refused alias changes nothing: the field still answers with its field name, which it used
  // as alias before.
  EXPECT_EQ(small->Alias(), "SMALL");
  // A field may take its own alias again.
  qty->SetAlias("QUANTITY");
  EXPECT_EQ(qty->Alias(), "QUANTITY");
}

// Generic code (a form's property list, a writer) reads the field's types
// by their enumerations' member names; being read only, neither goes into
// a form, so forms written while they were numbers read as before.
TEST_F(PartsFieldsTest, FieldTypeAndStdTypeArePublishedAsTheirEnumerations) {
  // The class information of the string field is enough for the whole table of cases: the same two
  // properties are looked up here and then read on the integer and boolean fields too.
  const platform::TMetaClass& meta = code->ClassInfo();
  struct Case {
    const char* Property;
    const char* Type;
    TQXCustomField* Field;
    const char* Member;
  };
  for (const Case& c : {Case{"FieldType", "TQXFieldType", code, "qftLongString"},
                        Case{"FieldType", "TQXFieldType", small, "qftShortInt"},
                        Case{"FieldType", "TQXFieldType", ok, "qftBoolean"},
                        Case{"StdType", "TFieldType", code, "ftString"},
                        Case{"StdType", "TFieldType", qty, "ftInteger"},
                        Case{"StdType", "TFieldType", ok, "ftBoolean"}}) {
    SCOPED_TRACE(std::string(c.Property) + " " + c.Member);
    const platform::TPropInfo* p = meta.FindProperty(c.Property);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, platform::TTypeKind::Enumeration);
    // Must hold before the next lines, which read through the pointer.
    ASSERT_NE(p->Enum, nullptr);
    EXPECT_EQ(p->Enum->Name(), c.Type);
    // GetOrd gives the field's type as a number, and the enumeration turns that number into the
    // member name.
    EXPECT_EQ(p->Enum->NameOf(p->GetOrd(*c.Field)), c.Member);
  }
  // Every member of both enumerations, by its ordinal.
  const platform::TEnumType& engine = *meta.FindProperty("FieldType")->Enum;
  // Checking the count together with names from different places in the list would reveal a
  // missing or shifted member, because every name after it would move by one.
  EXPECT_EQ(engine.Count(), kQXFieldTypeCount + 1);
  EXPECT_EQ(engine.NameOf(qftUnknown), "qftUnknown");
  EXPECT_EQ(engine.NameOf(qftAutoInc64), "qftAutoInc64");
  EXPECT_EQ(engine.NameOf(qftSmallDateTime), "qftSmallDateTime");
  EXPECT_EQ(engine.NameOf(qftGUID), "qftGUID");
  const platform::TEnumType& dataset = *meta.FindProperty("StdType")->Enum;
  // Ordinals count from 0, so with ftWideMemo as the last member the count is its ordinal plus
  // one.
  EXPECT_EQ(dataset.Count(), platform::ftWideMemo + 1);
  EXPECT_EQ(dataset.NameOf(platform::ftLargeint), "ftLargeint");
  EXPECT_EQ(dataset.NameOf(platform::ftGuid), "ftGuid");
  EXPECT_EQ(dataset.NameOf(platform::ftWideMemo), "ftWideMemo");
  // Never stored: a bound field writes neither.
  platform::TMemoryStream stream;
  platform::WriteComponent(stream, *code);
  // Property names stand in the stream as plain text, so a text search finds them. FieldName is
  // looked for first to show that properties were written at all; otherwise the two missing names
  // would prove nothing.
  const std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_NE(bytes.find("FieldName"), std::string::npos);
  EXPECT_EQ(bytes.find("FieldType"), std::string::npos);
  EXPECT_EQ(bytes.find("StdType"), std::string::npos);
}

TEST_F(PartsFieldsTest, LengthOfABoundDataStringFieldIsTheTables) {
  EXPECT_EQ(code->Length(), 12);
  // A bound data field takes its length from the column, which was created with 12, so setting 40
  // has no visible effect.
  code->SetLength(40);
  EXPECT_EQ(code->Length(), 12);
  EXPECT_EQ(code->Size(), 12);
  // A calculated string field sizes itself.
  auto* label = Field<TQXStringField>(parts, "LABEL", qfkCalculated);
  label->SetLength(30);
  EXPECT_EQ(label->Length(), 30);
  // Unbound, the design value.
  TQXStringField loose(nullptr);
  EXPECT_EQ(loose.Length(), 10);
  loose.SetLength(25);
  EXPECT_EQ(loose.Length(), 25);
}

TEST_F(FieldsTest, DateStoresMidnightAndTimeStoresTheFractionAlone) {
  // One record is enough; its date of 1.0 is only a starting value that the edit below replaces.
  test::MakeTable(Dir(), "DATES", {{"AT", qftDateTime}}, {}, {{TVariant::Date(1.0)}});
  TQXComTable* t = Table("DATES");
  auto* at = Field<TQXDateTimeField>(t, "AT");
  t->Open();
  t->First();
  t->Edit(false);
  // SetDate cuts off the fraction, so 45000.75 is stored as 45000.0, midnight of that day.
  at->SetDate(45000.75);
  EXPECT_EQ(at->Value(), 45000.0);
  EXPECT_EQ(at->Date(), 45000.0);
  EXPECT_EQ(at->Time(), 0.0);
  at->SetValue(45000.75);
  // SetTime drops the whole days of its argument and does not keep the day already in the field
  // either: with 45000.75 stored, 12.25 leaves 0.25.
  at->SetTime(12.25);
  EXPECT_EQ(at->Value(), 0.25);
  // Below zero the fraction still counts forward from midnight. The day is the truncated -1 and
  // the time is 0.25, or 06:00; rounding down would wrongly give day -2 and a time of 0.75.
  at->SetValue(-1.25);  // 29.12.1899 06:00
  EXPECT_EQ(at->Date(), -1.0);
  EXPECT_EQ(at->Time(), 0.25);
  t->Cancel();
}

TEST_F(PartsFieldsTest, ClassesWithoutATypeCodeNeverGetAnEngineField) {
  // Kept as functions so that each field is created inside its own round of the loop, under the
  // trace with its class name.
  const std::vector<std::function<TQXCustomField*()>> makers = {
      [&] { return new TQXVarCharField(&module_); },    [&] { return new TQXCharacterField(&module_); },
      [&] { return new TQXNumericField(&module_); },    [&] { return new TQXCardinalField(&module_); },
      [&] { return new TQXFloatField(&module_); },      [&] { return new TQXIntegerField(&module_); },
      [&] { return new TQXTinyIntField(&module_); },    [&] { return new TQXCompactIntField(&module_); },
      [&] { return new TQXWideIntField(&module_); },    [&] { return new TQXLargeIntField(&module_); },
  };
  for (const auto& make : makers) {
    TQXCustomField* f = make();
    SCOPED_TRACE(f->ClassInfo().Name());
    f->SetFieldKind(qfkData);
    // CODE is a real column and the definition is otherwise complete, so the missing link can only
    // come from the class.
    f->SetFieldName("CODE");
    f->SetDataSource(parts);
    EXPECT_EQ(f->FieldType(), qftUnknown);
    EXPECT_FALSE(f->GetLinked());
    EXPECT_FALSE(parts->IsTableField(f));
  }
  // The table opens even though ten unlinked fields are attached to it.
  parts->Open();
  EXPECT_TRUE(parts->Active());
}

TEST_F(PartsFieldsTest, TheRoutinesForControlsAnswerByStateKindAndType) {
  // A calculated field, needed further down to show what GetFieldVariant answers for a field that
  // is not a data field.
  auto* price = new TQXCurrencyField(&module_);
  price->SetFieldKind(qfkCalculated);
  price->SetFieldName("PRICE");
  price->SetDataSource(parts);
  EXPECT_EQ(GetFieldText(qty, false), "");  // closed
  EXPECT_TRUE(GetFieldVariant(qty).IsEmpty());
  EXPECT_FALSE(IsDataSourceActive(parts));
  // Ready describes the field, not the table: it is true while the table is still closed, and
  // false for a null field.
  EXPECT_TRUE(IsFieldReady(qty));
  EXPECT_FALSE(IsFieldReady(nullptr));
  // The call raises nothing and is not remembered: after opening, the first record still shows 10.
  SetFieldText(qty, "5");  // nothing while closed
  parts->Open();
  parts->First();
  EXPECT_TRUE(IsDataSourceActive(parts));
  EXPECT_EQ(GetFieldText(qty, false), "10");
  EXPECT_EQ(GetFieldText(code, true), "c1");
  EXPECT_EQ(GetFieldVariant(qty).ToInt64(), 10);
  // Not a data field: unassigned.
  EXPECT_TRUE(GetFieldVariant(price).IsEmpty());
  EXPECT_EQ(GetFieldDisplayText(code), "c1");
  // A null field is accepted and gives an empty text.
  EXPECT_EQ(GetFieldText(nullptr, false), "");
}

// ---------------------------------------------------------------------------
// Lookup fields

// MAKERS (MAKER_ID, NAME) by BY_ID; the parts name their maker.
void MakeMakers(const std::string& dir) {
  // The items point to makers 8, 7 and 8, so the expected names are Valeo, Bosch, Valeo. This
  // order differs from the order of MAKERS and returns to an earlier maker, so a lookup table that
  // stayed put or merely moved forward would give wrong names.
  test::MakeTable(dir, "MAKERS", {{"MAKER_ID", qftLongInt}, {"NAME", qftLongString, 20}}, {{"BY_ID", "MAKER_ID"}},
                  {{test::I(7), test::S("Bosch")}, {test::I(8), test::S("Valeo")}});
  test::MakeTable(dir, "ITEMS", {{"ID", qftLongInt}, {"MAKER_ID", qftLongInt}}, {{"BY_ID", "ID"}},
                  {{test::I(1), test::I(8)}, {test::I(2), test::I(7)}, {test::I(3), test::I(8)}});
}

// The makers' names as the lookup field of the items shows them, in item
// order.
std::vector<std::string> LookedUpNames(TComponent& module, TQXComTable& items, TQXComTable& makers) {
  // The lookup side of the match: the field of MAKERS for the column that SetLookupFields names
  // below.
  auto* makerId = new TQXLongIntField(&module);
  makerId->SetFieldKind(qfkData);
  makerId->SetFieldName("MAKER_ID");
  makerId->SetDataSource(&makers);
  auto* name = new TQXStringField(&module);
  name->SetFieldKind(qfkData);
  name->SetFieldName("NAME");
  name->SetDataSource(&makers);
  // The items' side of the match: its value is the key searched for in MAKERS.
  auto* source = new TQXLongIntField(&module);
  source->SetFieldKind(qfkData);
  source->SetFieldName("MAKER_ID");
  source->SetDataSource(&items);
  // MAKER_NAME is not a column of ITEMS. The field finds its value by taking the source field's
  // key, searching the BY_ID index of MAKERS and showing the result field NAME of the record
  // found.
  auto* lookup = new TQXStringField(&module);
  lookup->SetFieldKind(qfkLookup);
  lookup->SetFieldName("MAKER_NAME");
  lookup->SetLookupTable(&makers);
  lookup->SetLookupIndexName("BY_ID");
  lookup->SetLookupFields("MAKER_ID");
  lookup->SetKeyFields("MAKER_ID");
  lookup->SetSourceField(source);
  lookup->SetResultField(name);
  // Attached last, when the lookup definition is complete. The checks right after it show that the
  // field links at once, with both tables still closed.
  lookup->SetDataSource(&items);
  EXPECT_TRUE(lookup->GetLinked());
  EXPECT_TRUE(lookup->Bound());
  // The automatic link the lookup made.
  EXPECT_TRUE(items.Links()->HasLinkFor(lookup));
  // The links position the lookup table after every move of the items.
  items.SetAutoLookupFields(true);
  // The lookup table is opened first, because moving in the items already has to position it.
  makers.Open();
  items.Open();
  std::vector<std::string> names;
  // For item 1 the key is 8, so the link puts MAKERS on that record and the field reads "Valeo".
  for (items.First(); !items.Eof(); items.Next()) names.push_back(lookup->AsString());
  EXPECT_TRUE(lookup->GetDefined());
  return names;
}

TEST_F(FieldsTest, ALookupFieldShowsTheLookedUpValueThroughAnAutomaticLink) {
  MakeMakers(Dir());
  TQXComTable* items = Table("ITEMS", "BY_ID");
  TQXComTable* makers = Table("MAKERS", "BY_ID");
  EXPECT_EQ(LookedUpNames(module_, *items, *makers), (std::vector<std::string>{"Valeo", "Bosch", "Valeo"}));
}

// ---------------------------------------------------------------------------
// The same through the data server

class FieldsServerTest : public FieldsTest {
 protected:
  void SetUp() override {
    test::ServerOptions options;
    // The server names the test's folder by the text the local engine
    // uses, so one location serves both sides.
    std::string name = Dir();
    // The detour through unsigned char is needed because toupper is undefined for negative values,
    // which a plain char may hold for letters outside ASCII.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One configuration line that maps the upper-case folder name to the real folder, so the
    // location set by Table also works on the server.
    options.extra = "alias = " + name + "=" + Dir() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    // Ends the set-up here if the server did not start and shows its log, since connecting would
    // be pointless.
    ASSERT_TRUE(server_->Running()) << server_->Log();
    client_ = new TQXComClient(&module_);
    server_->SetUp(client_->NetClient());
    client_->Connect(true);
  }
  void TearDown() override {
    // client_ is still null when the set-up stopped early, because TearDown runs even then.
    // Disconnecting here comes before the fixture's destructor releases the server process.
    if (client_) client_->Disconnect();
  }

  std::unique_ptr<test::DataServerProcess> server_;
  // Owned by module_, unlike the server, which the fixture holds itself.
  TQXComClient* client_ = nullptr;
};

TEST_F(FieldsServerTest, EveryTypedClassWritesAndReadsItsValueThroughTheServer) {
  const std::vector<TypedCase> cases = TypedCases();
  // The file is created directly in the folder; only the reading and writing under test go through
  // the server.
  MakeTypesTable(Dir(), cases);
  TQXComTable* table = Table("TYPES");
  // The client is set before the fields are attached, because which of them link depends on
  // whether the table is remote.
  table->SetClient(client_);
  WriteAndReadBack(module_, *table, cases, true);
}

TEST_F(FieldsServerTest, ALookupFieldShowsTheValueOfARemoteLookupTable) {
  MakeMakers(Dir());
  TQXComTable* items = Table("ITEMS", "BY_ID");
  TQXComTable* makers = Table("MAKERS", "BY_ID");
  // Only the lookup table is remote. The items stay local, so the automatic link has to work
  // across the two sides.
  makers->SetClient(client_);
  EXPECT_EQ(LookedUpNames(module_, *items, *makers), (std::vector<std::string>{"Valeo", "Bosch", "Valeo"}));
}

// ---------------------------------------------------------------------------
// Form streaming

TEST(FieldClasses, EveryFieldClassIsRegisteredOnceForFormStreaming) {
  const auto& classes = RegisteredFieldClasses();
  // The total has to be raised when a field class is added; the names below are just a sample of
  // the list.
  EXPECT_EQ(classes.size(), 26u);
  for (const char* name : {"TQXCustomField", "TQXStringField", "TQXLongStringField", "TQXVarCharField",
                           "TQXDateField", "TQXSmallTimeField", "TQXWordField", "TQXCurrencyField", "TQXGUIDField",
                           "TQXShortIntField", "TQXSmallIntField", "TQXLongIntField", "TQXInt64Field"}) {
    SCOPED_TRACE(name);
    const platform::TMetaClass* meta = platform::FindClass(name);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->InheritsFrom(TQXCustomField::StaticClass()));
  }
  // Registering a class again must not add a second entry, so the count stays as it was.
  RegisterFieldClass(TQXStringField::StaticClass());
  EXPECT_EQ(classes.size(), 26u);
  // A stream recreates a field by its class name.
  platform::TDataModule module;
  platform::TComponent* made = platform::FindClass("TQXCurrencyField")->CreateComponent(&module);
  // The stream code knows only the general component type. The cast shows that the name led to the
  // right class and not to a general field.
  auto* currency = dynamic_cast<TQXCurrencyField*>(made);
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->FieldType(), qftCurrency);
  EXPECT_EQ(currency->Decimals(), -1);
  // The data source is the field's parent, never a stored property.
  const platform::TPropInfo* source = TQXCurrencyField::StaticClass().FindProperty("DataSource");
  ASSERT_NE(source, nullptr);
  // The property can be found by name but must not be written, even though it is published.
  EXPECT_FALSE(source->Stored(*currency));
}

// Each typed class publishes what its family offers: the engine field's
// views read only, the default value in the class's own value type, and the
// two events through the field's setters.
TEST(FieldClasses, EachClassPublishesItsFamilysPropertiesAndTheEvents) {
  // Properties that every class in the cases must publish, whatever its value type.
  const std::vector<std::string> common = {"Alias",      "Caption",      "DataSource",      "FieldKind",
                                           "FieldName",  "FieldType",    "KeyFields",       "LookupFields",
                                           "LookupIndexName", "LookupTable", "ResultField", "SourceField",
                                           "StdType",    "Visible",      "CanModify",       "OnChange"};
  const std::vector<std::string> numeric = {"Alignment", "Mask", "MaxLength", "DefaultValue", "ReadOnly"};
  const std::vector<std::string> text = {"Alignment", "DefaultValue", "Mask", "ReadOnly", "Length", "Sizing", "Size"};
  struct Case {
    // A reference to the class's own static information; the case makes no copy.
    const platform::TMetaClass& Meta;
    std::vector<std::string> Own;
    // The kind follows the published type of the default, not the field's storage: word and 8-bit
    // fields publish Int64, and currency publishes Float.
    platform::TTypeKind DefaultKind;  // Method: none
  };
  const Case cases[] = {
      {TQXBooleanField::StaticClass(), {"Alignment", "DefaultValue", "Mask", "MaxLength", "ReadOnly"},
       platform::TTypeKind::Boolean},
      {TQXStringField::StaticClass(), text, platform::TTypeKind::String},
      {TQXLongStringField::StaticClass(), text, platform::TTypeKind::String},
      {TQXVarCharField::StaticClass(), {"Alignment", "DefaultValue", "ReadOnly"}, platform::TTypeKind::String},
      {TQXSmallTimeField::StaticClass(), numeric, platform::TTypeKind::Float},
      {TQXWordField::StaticClass(), numeric, platform::TTypeKind::Int64},
      {TQXDoubleField::StaticClass(), numeric, platform::TTypeKind::Float},
      {TQXCurrencyField::StaticClass(), {"Alignment", "Mask", "MaxLength", "Decimals", "DefaultValue", "ReadOnly"},
       platform::TTypeKind::Float},
      {TQXGUIDField::StaticClass(), {"ReadOnly"}, platform::TTypeKind::Method},
      {TQXShortIntField::StaticClass(), numeric, platform::TTypeKind::Int64},
      {TQXInt64Field::StaticClass(), numeric, platform::TTypeKind::Int64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Meta.Name());
    std::vector<std::string> names;
    for (const platform::TPropInfo* p : c.Meta.Properties()) names.push_back(p->Name);
    // Name and Tag come from the component base, so the list that Properties() returns includes
    // inherited entries.
    std::vector<std::string> expected = {"Name", "Tag"};
    expected.insert(expected.end(), common.begin(), common.end());
    expected.insert(expected.end(), c.Own.begin(), c.Own.end());
    // Both lists are sorted because the order of publishing does not matter. Comparing them whole
    // also catches an extra or a repeated property, not just a missing one.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const char* view : {"FieldType", "StdType", "Alignment", "Mask", "MaxLength"}) {
      // A class that lacks one of these views is passed over here; the full comparison above has
      // already checked which ones it should have.
      if (const platform::TPropInfo* p = c.Meta.FindProperty(view)) {
        EXPECT_TRUE(p->ReadOnly) << view;
      }
    }
    const platform::TPropInfo* def = c.Meta.FindProperty("DefaultValue");
    if (c.DefaultKind == platform::TTypeKind::Method) {
      EXPECT_EQ(def, nullptr);
    } else {
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Kind, c.DefaultKind);
    }
  }
  // The two string classes publish the same names, so their difference has to be tested on its
  // own: the size can be set on one and only read on the other.
  EXPECT_TRUE(TQXLongStringField::StaticClass().FindProperty("Size")->ReadOnly);
  EXPECT_FALSE(TQXStringField::StaticClass().FindProperty("Size")->ReadOnly);
}

// The published default goes into a form only while one is assigned and
// reads back as the field's default; the events set by name are the ones
// CanModify and Change call.
TEST(FieldClasses, PublishedDefaultValueAndEventsWorkThroughTheClassInformation) {
  platform::TDataModule module;
  module.SetName("Module");
  auto* qty = new TQXLongIntField(&module);
  qty->SetName("Qty");
  auto* note = new TQXStringField(&module);
  note->SetName("Note");
  // Writes a component to memory and returns the bytes as text, so the checks can search for a
  // property name.
  auto bytesOf = [](const platform::TComponent& c) {
    platform::TMemoryStream stream;
    platform::WriteComponent(stream, c);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
  };
  // Nothing has been assigned yet, so the property must be missing; the same search has to succeed
  // after SetDefaultValue.
  EXPECT_EQ(bytesOf(*qty).find("DefaultValue"), std::string::npos);
  qty->SetDefaultValue(TVariant::Int64(42));
  note->SetDefaultValue(TVariant(std::string("none yet")));
  EXPECT_NE(bytesOf(*qty).find("DefaultValue"), std::string::npos);
  // The element type is spelled out because the two pointers have different types, from which a
  // plain braced list could not deduce one.
  for (platform::TComponent* source : std::initializer_list<platform::TComponent*>{qty, note}) {
    platform::TMemoryStream stream;
    platform::WriteComponent(stream, *source);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    // Created by class name, as a form reader would do it, and without an owner, so the unique_ptr
    // alone deletes it.
    std::unique_ptr<platform::TComponent> copy(
        platform::FindClass(source->ClassName())->CreateComponent(nullptr));
    platform::ReadComponent(stream, *copy);
    auto* field = static_cast<TQXCustomField*>(copy.get());
    // Compared as text, so the same line works for the integer 42 and the string "none yet".
    EXPECT_EQ(field->DefaultValue().ToString(), static_cast<TQXCustomField*>(source)->DefaultValue().ToString());
  }

  struct Handlers {
    // The answer goes back through the reference, so setting it to false makes CanModify return
    // false.
    void Refuse(platform::TObject*, bool& allow) { allow = false; }
    void Changed(platform::TObject* sender) { changed.push_back(sender); }
    std::vector<platform::TObject*> changed;
  } h;
  const platform::TMetaClass& meta = qty->ClassInfo();
  // Without a handler the field may be modified; this is the starting point for the check after
  // the event is set.
  EXPECT_TRUE(qty->CanModify());
  // std::any keeps the exact type put into it, so the handler is wrapped in the event's own type
  // first: TQXExecuteQuery here and TQXNotifyEvent for OnChange.
  meta.FindProperty("CanModify")->SetMethod(*qty, std::any(TQXExecuteQuery(&h, &Handlers::Refuse)));
  EXPECT_FALSE(qty->CanModify());
  meta.FindProperty("OnChange")->SetMethod(*qty, std::any(TQXNotifyEvent(&h, &Handlers::Changed)));
  qty->Change();
  // One call with the field itself as sender.
  EXPECT_EQ(h.changed, std::vector<platform::TObject*>{qty});
  // Holds even now that a handler is assigned, so the event is left out of the form in either
  // case.
  EXPECT_FALSE(meta.FindProperty("OnChange")->Stored(*qty));
}

}  // namespace
}  // namespace qx::components
