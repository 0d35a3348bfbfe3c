// The views list, defaults and saved states, Locate, loading a memory sheet
// and the field setters by name or number.
#include <filesystem>
#include <optional>

#include "foundation/char_sets.h"
#include "foundation/memory_sheet.h"
#include "platform/codepage.h"
#include "platform/conversion_error.h"
#include "table_test_support.h"
#include "tables/datasets/calculated_fields.h"

namespace qx {
namespace {

using test::C;
using test::RaisedText;
using test::I;
using test::Mentions;
using test::OrdersTest;
using test::S;

using Ints = std::vector<std::int64_t>;

class ViewsTest : public OrdersTest {};

TEST_F(ViewsTest, AddCreatesTheClassOfTheTypeCodeAndDeleteFreesIt) {
  TQXField* price = nullptr;
  orders.Views->Add(price, qftCurrency, "AMOUNT", "");
  ASSERT_NE(price, nullptr);
  EXPECT_NE(dynamic_cast<TQXCurrencyDataField*>(price), nullptr);
  EXPECT_EQ(price->Alias, "AMOUNT");
  EXPECT_TRUE(price->OwnedByList);
  EXPECT_EQ(price->GetDataSet(), &orders);
  EXPECT_EQ(orders.Views->RecordSize, 8);
  TQXField* again = nullptr;
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->Add(again, qftLongInt, "amount", ""); }),
                       "Field duplicated: \"amount\""));
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->Add(again, qftLongInt, "CUR_ID", "Amount"); }),
                       "Field alias duplicated: \"Amount\""));
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(orders.GetFieldCount(), 1);
  orders.DeleteView(price);
  EXPECT_EQ(price, nullptr);
  EXPECT_EQ(orders.GetFieldCount(), 0);
  EXPECT_EQ(orders.Views->RecordSize, 0);
}

TEST_F(ViewsTest, CalculatedFieldsByResultCode) {
  TQXField* text = nullptr;
  orders.Views->AddCalculated(text, qftWideString, "CTEXT", "");
  EXPECT_NE(dynamic_cast<TQXStringCalculatedField*>(text), nullptr);
  TQXField* none = nullptr;
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->AddCalculated(none, qftDouble, "CX", ""); }), "Field unknown"));
  EXPECT_EQ(none, nullptr);
  // The empty alias of a calculated field counts too: CTEXT's alias is
  // CTEXT, so no second calculated field may take it, nor an empty one.
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->AddCalculated(none, qftInt64, "CY", "ctext"); }),
                       "Field alias duplicated"));
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->GetFields(1); }), "Index out of bounds"));
  auto owned = CreateDataField(qftLongInt);
  TQXField* mine = owned.get();
  orders.Views->AppendField(mine, "MINE", "", nullptr, nullptr);
  EXPECT_FALSE(mine->OwnedByList);
  orders.ClearView();  // frees only the list's own objects
  EXPECT_EQ(orders.GetFieldCount(), 0);
  EXPECT_EQ(mine->Name(), "MINE");
}

TEST_F(ViewsTest, FindingByNameAliasAndFieldNumber) {
  test::AddView(orders, qftLongInt, "ORD_ID");
  TQXField* amount = test::AddView(orders, qftCurrency, "AMOUNT", "Sum");
  orders.OpenTable();
  EXPECT_EQ(orders.ViewByName("amount"), amount);
  EXPECT_EQ(orders.ViewByAlias("SUM"), amount);
  EXPECT_EQ(orders.ViewByFieldIndex(2), amount);
  EXPECT_EQ(orders.FindView("", 2), amount);
  EXPECT_EQ(orders.FindView("AMOUNT", -1), amount);
  EXPECT_EQ(orders.ViewByFieldIndex(1), nullptr);
  EXPECT_FALSE(orders.Views->IsStructureChanged());
}

TEST_F(ViewsTest, AStoredFieldRenamedInTheFilesChangesTheStructure) {
  test::AddView(orders, qftCurrency, "AMOUNT");
  orders.OpenTable();
  orders.CloseTable(true);
  {
    TQXDataSet ds;
    ds.SetLocation(Dir());
    ds.SetTableName("ORDERS");
    ds.AlterField("AMOUNT", "TOTAL", qftCurrency, 0, true, false, 0);
  }
  orders.ReadFieldsInfo();
  EXPECT_TRUE(orders.Views->IsStructureChanged());
}

// ---------------------------------------------------------------------------
// Defaults

TEST_F(ViewsTest, DefaultsResolveWhenAddedAndConvertToTheFieldsType) {
  test::AddView(orders, qftCurrency, "AMOUNT", "SUM")->SetReadOnly(false);
  orders.ReadFieldsInfo();
  orders.AddDefault("ord_id", I(77));
  EXPECT_EQ(orders.Defaults.Items.back()->FieldIndex, 0);
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.AddDefault("NOPE", I(1)); }), "Alias \"NOPE\" does not exist"));
  EXPECT_EQ(orders.Defaults.Items.size(), 1u);  // a name that does not resolve is not kept
  orders.AddDefault("SUM", I(5));  // a view by alias; 5 becomes currency
  orders.AddDefault("CUR_ID", TVariant());  // unassigned: zero
  orders.OpenTable();
  orders.Append();
  EXPECT_EQ(Get(orders, "ORD_ID"), 77);
  std::int64_t scaled = 0;
  orders.GetFieldCurrency("AMOUNT", scaled, -1);
  EXPECT_EQ(scaled, 50000);
  EXPECT_FALSE(orders.IsEmptyField("CUR_ID", -1));
  EXPECT_EQ(Get(orders, "CUR_ID"), 0);
  orders.Cancel();
}

TEST_F(ViewsTest, ABadDefaultFailsTheAppendAndLeavesTheInsert) {
  OpenAll();
  orders.AddDefault("CUR_ID", TVariant::Null());
  EXPECT_THROW(orders.Append(), platform::EVariantTypeCastError);
  orders.ClearDefaults();
  orders.AddDefault("CUR_ID", S("abc"));
  int inserted = 0;
  orders.OnAfterInsert = [&] { ++inserted; };
  // A text that is no number cannot become the field's value.
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Append(); }), "Could not convert variant"));
  EXPECT_EQ(orders.GetState(), qdsInsert);
  EXPECT_EQ(inserted, 0);
  orders.Cancel();
  EXPECT_TRUE(orders.GetActive());
}

TEST_F(ViewsTest, AViewsOwnDefaultWinsOverTheTableDefault) {
  TQXField* cur = test::AddView(orders, qftLongInt, "CUR_ID");
  cur->DefaultValue = I(3);
  cur->SetReadOnly(false);
  OpenAll();
  orders.AddDefault("CUR_ID", I(2));
  orders.Append();
  EXPECT_EQ(Get(orders, "CUR_ID"), 3);
  orders.Cancel();
}

// ---------------------------------------------------------------------------
// Saved states

TEST_F(ViewsTest, StatesRestoreTheViewAndNest) {
  OpenAll();
  orders.RestoreState();  // empty stack: nothing
  orders.TQXSoftDataSet::GotoRecordNo(2);
  orders.SaveState();
  orders.TQXSoftDataSet::SetIndexName("BY_CUR");
  orders.TQXSoftDataSet::GotoRecordNo(4);
  orders.SetFilter("AMOUNT > 0");
  orders.SaveState();
  orders.ApplyFilter();
  orders.SetFilter("CUR_ID = 1");
  orders.RestoreState();
  EXPECT_EQ(orders.GetIndexName(), "BY_CUR");
  EXPECT_EQ(orders.GetFilter(), "AMOUNT > 0");
  EXPECT_TRUE(orders.Filtered);  // switching the filter on is not a saved setting
  EXPECT_EQ(orders.TQXSoftDataSet::GetRecordNo(), 4);
  EXPECT_EQ(orders.States.Items.size(), 1u);
  orders.CancelFilter();
  orders.RestoreState();
  EXPECT_EQ(orders.GetIndexName(), "BY_ORD");
  EXPECT_EQ(orders.TQXSoftDataSet::GetRecordNo(), 2);
}

TEST_F(ViewsTest, ARestoredStateWhoseRecordIsGoneGoesToTheFirst) {
  OpenAll();
  std::string log;
  orders.OnAfterScroll = [&] { log += "S"; };
  orders.TQXSoftDataSet::GotoRecordNo(3);
  orders.SaveState();
  orders.RestoreState();
  EXPECT_EQ(log, "S");  // only SetDeletedRecords' own scroll
  orders.SaveState();
  orders.TQXSoftDataSet::Delete();
  log.clear();
  orders.RestoreState();
  EXPECT_EQ(log, "SS");
  EXPECT_EQ(Get(orders, "ORD_ID"), 10);
}

TEST_F(ViewsTest, AStateSavedWithoutARangeCancelsALaterOne) {
  OpenAll();
  orders.SaveState();
  orders.EditRangeStart();
  orders.SetFieldInteger("ORD_ID", -1, 20);
  orders.EditRangeEnd();
  orders.SetFieldInteger("ORD_ID", -1, 30);
  orders.ApplyRange();
  EXPECT_EQ(Column(orders, "ORD_ID"), (Ints{20, 30}));
  orders.RestoreState();
  EXPECT_FALSE(orders.GetRanged());
  EXPECT_EQ(Column(orders, "ORD_ID"), (Ints{10, 20, 30, 40}));
}

// ---------------------------------------------------------------------------
// Locate

class LocateTest : public OrdersTest {
 protected:
  void SetUp() override {
    test::MakeTable(Dir(), "NAMES", {{"ID", qftLongInt}, {"NAME", qftLongString, 20}}, {},
                    {{I(1), S("Alpha-12")}, {I(2), S("BETA 7")}, {I(3), TVariant()}, {I(4), S("gamma")},
                     {I(5), S("..")}, {I(6), S("Beta")}, {I(7), S(platform::Utf8ToAnsi("Ёлка-2"))}});
    Bind(names, "NAMES");
    test::AddView(names, qftLongInt, "ID");
    test::AddView(names, qftLongString, "NAME");
    names.OpenTable();
  }

  std::int64_t Find(const std::string& text, std::uint8_t options, bool fromCurrent = false) {
    if (!names.Locate({"NAME"}, {text}, fromCurrent, options)) return 0;
    return Get(names, "ID");
  }

  TQXTable names;
};

TEST_F(LocateTest, OptionsCaseStrippingAndPrefix) {
  struct Case {
    const char* text;
    std::uint8_t options;
    std::int64_t found;
  };
  for (const Case& c : {Case{"BETA 7", 0, 2}, Case{"beta 7", 0, 0}, Case{"beta 7", 1, 2}, Case{"alpha12", 3, 1},
                        Case{"Alp", 0, 0}, Case{"Alp", 4, 1}, Case{"Be", 4, 6}, Case{"BE", 4, 2}, Case{"Beta", 0, 6},
                        Case{"gam", 5, 4}, Case{"gammas", 4, 0}, Case{"", 0, 3}, Case{"", 2, 3}}) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.options));
    names.First();
    EXPECT_EQ(Find(c.text, c.options), c.found);
  }
}

// Stored text is compared byte by byte through the code page: Cyrillic
// letters fold to upper case by the page's own table, and views that are no
// text column (a number) compare by their text form.
TEST_F(LocateTest, CodePageLettersAndViewsOtherThanText) {
  struct Case {
    const char* text;
    std::uint8_t options;
    std::int64_t found;
  };
  for (const Case& c : {Case{"Ёлка-2", 0, 7}, Case{"ёлка-2", 0, 0}, Case{"ёлка-2", 1, 7}, Case{"ЁЛКА2", 3, 7},
                        Case{"ёл", 5, 7}, Case{"елка-2", 1, 0}, Case{"Ёлка-22", 4, 0}}) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.options));
    names.First();
    EXPECT_EQ(Find(platform::Utf8ToAnsi(c.text), c.options), c.found);
  }
  ASSERT_TRUE(names.Locate({"ID"}, {"4"}, false, 0));
  EXPECT_EQ(Get(names, "ID"), 4);
  EXPECT_FALSE(names.Locate({"ID"}, {"44"}, false, 0));
  ASSERT_TRUE(names.Locate({"ID", "NAME"}, {"6", "beta"}, false, 1));
  EXPECT_EQ(Get(names, "ID"), 6);
  EXPECT_FALSE(names.Locate({"ID", "NAME"}, {"2", "beta"}, false, 1));
  // A name no view has compares as an empty value: only an empty text.
  ASSERT_TRUE(names.Locate({"NOSUCH"}, {""}, false, 0));
  EXPECT_EQ(Get(names, "ID"), 1);
  EXPECT_FALSE(names.Locate({"NOSUCH"}, {"x"}, false, 0));
}

TEST_F(LocateTest, AFailedSearchReturnsToTheStartAndStillScrolls) {
  names.GotoRecordNo(4);
  int after = 0;
  names.OnAfterScroll = [&] { ++after; };
  EXPECT_EQ(Find("none", 0), 0);
  EXPECT_EQ(Get(names, "ID"), 4);
  EXPECT_EQ(after, 1);
  // From the current record: it matches at once.
  EXPECT_EQ(Find("gamma", 0, true), 4);
  EXPECT_EQ(Find("BETA 7", 0, true), 0);
  // A value that normalisation empties matches only an empty text.
  EXPECT_EQ(Find("", 2, true), 5);
  // No fields: the first record examined matches.
  EXPECT_TRUE(names.Locate({}, {}, false, 0));
  EXPECT_EQ(Get(names, "ID"), 1);
  EXPECT_TRUE(Mentions(RaisedText([&] { names.Locate({"NAME"}, {}, false, 0); }), "Incompatible sizes"));
  names.OnBeforeScroll = [](bool& allow) { allow = false; };
  EXPECT_FALSE(names.Locate({}, {}, false, 0));
}

// The records a search passes are read for the compared columns only; the
// record it finds is read whole, with its calculated fields worked out, in
// record order and along a tag, and a damaged record on the way is refused
// as a whole read refuses it.
class LocateScanTest : public OrdersTest {
 protected:
  void SetUp() override {
    test::MakeTable(Dir(), "STOCK",
                    {{"ID", qftLongInt}, {"NAME", qftLongString, 12, false}, {"NOTE", qftLongString, 8},
                     {"QTY", qftLongInt}},
                    {{"BY_QTY", "QTY"}},
                    {{I(1), S("bolt"), S("steel"), I(40)},
                     {I(2), S("nut"), S("brass"), I(10)},
                     {I(3), S("washer"), S("zinc"), I(30)},
                     {I(4), S("screw"), S("iron"), I(20)}});
    Bind(stock, "STOCK");
    test::AddView(stock, qftLongInt, "ID");
    test::AddView(stock, qftLongString, "NAME");
    note = test::AddView(stock, qftLongString, "NOTE");
    test::AddView(stock, qftLongInt, "QTY");
    stock.OnCalcFields = [this] { calculatedQty = Get(stock, "QTY"); };
    stock.SetAutoCalcFields(true);
  }

  TQXTable stock;
  TQXField* note = nullptr;
  std::int64_t calculatedQty = -1;
};

TEST_F(LocateScanTest, TheRecordFoundIsReadWholeAndCalculated) {
  stock.OpenTable();
  for (const char* order : {"", "BY_QTY"}) {
    SCOPED_TRACE(order);
    stock.TQXSoftDataSet::SetIndexName(order);
    stock.TQXSoftDataSet::First();
    calculatedQty = -1;
    ASSERT_TRUE(stock.Locate({"NAME"}, {"WASHER"}, false, 1));
    EXPECT_EQ(Get(stock, "ID"), 3);
    EXPECT_EQ(note->GetAsString(), "zinc");
    EXPECT_EQ(Get(stock, "QTY"), 30);
    EXPECT_EQ(calculatedQty, 30);
    // A failed search returns to that record, whole.
    EXPECT_FALSE(stock.Locate({"NAME"}, {"rivet"}, false, 0));
    EXPECT_EQ(Get(stock, "ID"), 3);
    EXPECT_EQ(note->GetAsString(), "zinc");
    EXPECT_EQ(Get(stock, "QTY"), 30);
    // Two compared columns, a coded one among them.
    calculatedQty = -1;
    ASSERT_TRUE(stock.Locate({"NOTE", "NAME"}, {"iron", "screw"}, false, 0));
    EXPECT_EQ(Get(stock, "ID"), 4);
    EXPECT_EQ(Get(stock, "QTY"), 20);
    EXPECT_EQ(calculatedQty, 20);
  }
}

TEST_F(LocateScanTest, ADamagedRecordOnTheWayIsRefused) {
  stock.OpenTable();
  const std::int64_t recordSize = stock.GetRecordSize();
  stock.CloseTable(true);
  const std::string qdPath = Dir() + "/STOCK.QD";
  auto qd = test::ReadAll(qdPath);
  const std::size_t second = qd.size() - 3 * static_cast<std::size_t>(recordSize);
  // The last byte of record 2: its QTY, a column the search does not compare.
  qd[second + static_cast<std::size_t>(recordSize) - 1] ^= 0x20;
  test::WriteAll(qdPath, qd);
  stock.OpenTable();
  ASSERT_TRUE(stock.Locate({"NAME"}, {"bolt"}, false, 0));
  EXPECT_TRUE(Mentions(RaisedText([&] { stock.Locate({"NAME"}, {"screw"}, false, 0); }), "Check sum error"));
}

// A search without a tag on a table opened exclusively reads the records it
// passes from the scan buffer; it must find, skip and end exactly as the
// move-by-move search of a shared table does, across many buffers' worth of
// records with deleted ones among them, with deleted records shown or not.
class LocateAcrossBuffers : public test::DataSetTest {};

TEST_F(LocateAcrossBuffers, AnExclusiveScanFindsSkipsAndEndsAsMovesDo) {
  std::vector<std::vector<TVariant>> rows;
  for (int i = 1; i <= 6000; ++i) rows.push_back({I(i), S("n" + std::to_string(i))});
  test::MakeTable(Dir(), "MANY", {{"ID", qftLongInt}, {"NAME", qftLongString, 12}}, {}, rows);
  {
    TQXTable t;
    t.SetLocation(Dir());
    t.SetTableName("MANY");
    t.SetExclusive(true);
    test::AddView(t, qftLongInt, "ID");
    test::AddView(t, qftLongString, "NAME");
    t.OpenTable();
    // Every third record from the second, and a run at the end.
    for (std::int64_t r = 2; r <= 6000; r += 3) {
      t.GotoPhysicalRecNo(r);
      t.Delete();
    }
    for (std::int64_t r = 5990; r <= 6000; ++r) {
      t.GotoPhysicalRecNo(r);
      if (!t.GetDeleted()) t.Delete();
    }
    t.CloseTable(true);
  }
  // (found, ID where it stands, Eof) for each search, from record start.
  struct Outcome {
    bool found;
    std::int64_t id;
    bool eof;
    bool operator==(const Outcome&) const = default;
  };
  const char* const wanted[] = {"n1", "n2", "n3", "n4000", "n4001", "n5989", "n5995", "n6000", "none", "N300"};
  auto run = [&](bool exclusive, bool showDeleted) {
    TQXTable t;
    t.SetLocation(Dir());
    t.SetTableName("MANY");
    t.SetExclusive(exclusive);
    TQXField* id = test::AddView(t, qftLongInt, "ID");
    test::AddView(t, qftLongString, "NAME");
    t.OpenTable();
    t.SetDeletedRecords(showDeleted);
    std::vector<Outcome> out;
    for (const char* name : wanted)
      for (std::int64_t start : {1, 3000}) {
        t.GotoPhysicalRecNo(start);
        const bool found = t.Locate({"NAME"}, {name}, true, 1);
        out.push_back({found, id->GetAsInteger(), t.GetEof()});
      }
    return out;
  };
  const std::vector<Outcome> shared = run(false, false);
  EXPECT_EQ(run(true, false), shared);
  EXPECT_EQ(run(true, true), run(false, true));
  // Spot checks of the shared outcome itself: a deleted record is not
  // found, one after deleted runs is, a failed search stays at its start.
  EXPECT_EQ(shared[0], (Outcome{true, 1, false}));
  EXPECT_FALSE(shared[2].found);
  EXPECT_EQ(shared[2].id, 1);
  EXPECT_EQ(shared[6], (Outcome{true, 4000, false}));
  EXPECT_FALSE(shared[19].found);
  EXPECT_EQ(shared[19].id, 3000);
  EXPECT_EQ(shared[10], (Outcome{true, 5989, false}));
  EXPECT_EQ(shared[18], (Outcome{true, 300, false}));
}

// ---------------------------------------------------------------------------
// Loading a memory sheet

class ReadDumpTest : public OrdersTest {
 protected:
  void SetUp() override {
    OrdersTest::SetUp();
    ordId = test::AddView(lines, qftLongInt, "ORD_ID");
    lineNo = test::AddView(lines, qftLongInt, "LINE_NO");
    qty = test::AddView(lines, qftLongInt, "QTY");
    for (TQXField* f : {ordId, lineNo, qty}) f->SetReadOnly(false);
    lines.OpenTable();
    lines.TQXSoftDataSet::SetIndexName("BY_ORD");
    lines.SetStrictSeek(false);  // ranges on the order alone
    for (int r = 0; r < 3; ++r) {
      sheet.GetCell(r, 0)->SetAsInt64(50);
      sheet.GetCell(r, 1)->SetAsInt64(3 - r);
      sheet.GetCell(r, 2)->SetAsInt64(100 + r);
    }
  }

  // Record order, not the tag's.
  Ints Physical(const std::string& field) {
    Ints v;
    for (std::int64_t r = 1; r <= lines.GetFileRecordCount(true); ++r) {
      lines.GotoPhysicalRecNo(r);
      v.push_back(Get(lines, field));
    }
    return v;
  }

  TQXField *ordId = nullptr, *lineNo = nullptr, *qty = nullptr;
  TQXMemorySheet sheet{0, 0, 16, 4};
};

TEST_F(ReadDumpTest, ReplacesTheRowsInSheetOrderAndReappliesTheRange) {
  lines.EditRangeStart();
  lines.SetFieldInteger("ORD_ID", -1, 50);
  lines.EditRangeEnd();
  lines.SetFieldInteger("ORD_ID", -1, 50);
  lines.ApplyRange();
  lines.ReadDump(&sheet, {ordId, lineNo, qty}, true, false);
  EXPECT_EQ(lines.GetFileRecordCount(true), 3);
  EXPECT_EQ(lines.GetIndexName(), "BY_ORD");
  EXPECT_TRUE(lines.GetRanged());
  EXPECT_EQ(Column(lines, "LINE_NO"), (Ints{1, 2, 3}));
  EXPECT_EQ(Physical("QTY"), (Ints{100, 101, 102}));
  EXPECT_EQ(lines.AutoUpdateCount, 0);
}

TEST_F(ReadDumpTest, BackwardAppendSkippedColumnsAndMissingColumns) {
  lines.ReadDump(&sheet, {ordId, nullptr, qty}, false, true);
  EXPECT_EQ(lines.TQXSoftDataSet::GetRecordNo(), 1);  // first along BY_ORD: order 10, line 1
  EXPECT_EQ(Physical("QTY"), (Ints{5, 7, 6, 8, 9, 4, 102, 101, 100}));
  EXPECT_EQ(Physical("LINE_NO")[6], 0);
  // Fields beyond the sheet's columns are emptied.
  TQXMemorySheet narrow{0, 0, 16, 4};
  narrow.GetCell(0, 0)->SetAsInt64(60);
  narrow.GetCell(0, 1)->SetAsInt64(1);
  lines.ReadDump(&narrow, {ordId, lineNo, qty}, true, false);
  EXPECT_EQ(lines.GetFileRecordCount(true), 1);
  EXPECT_EQ(Get(lines, "ORD_ID"), 60);
  EXPECT_TRUE(lines.IsEmptyField("QTY", -1));
}

TEST_F(ReadDumpTest, RefusesSharedAndClosedTablesAndIgnoresNothingToLoad) {
  lines.SetFilter("QTY > 5");
  lines.ApplyFilter();
  lines.ReadDump(nullptr, {qty}, true, false);
  lines.ReadDump(&sheet, {}, true, false);
  EXPECT_TRUE(lines.Filtered);
  EXPECT_EQ(lines.GetFileRecordCount(true), 6);
  lines.CloseTable(true);
  EXPECT_TRUE(Mentions(RaisedText([&] { lines.ReadDump(&sheet, {qty}, true, false); }), "Table must be active"));
  lines.SetExclusive(false);
  lines.OpenTable();
  EXPECT_TRUE(Mentions(RaisedText([&] { lines.ReadDump(&sheet, {qty}, true, false); }),
                       "Table must be in exclusive mode"));
}

TEST_F(ReadDumpTest, AFailedLoadPutsCounterIndexRangeAndFilterBack) {
  lines.EditRangeStart();
  lines.SetFieldInteger("ORD_ID", -1, 10);
  lines.EditRangeEnd();
  lines.SetFieldInteger("ORD_ID", -1, 10);
  lines.ApplyRange();
  lines.SetFilter("QTY > 4");
  lines.ApplyFilter();
  lines.SetAutoCalcFields(true);
  int calcs = 0;
  lines.OnCalcFields = [&] { ++calcs; };
  // The third row is refused.
  calcs = 0;
  lines.OnReadDumpRecord = [&] {
    EXPECT_EQ(calcs, 0);  // no update cycle while loading
    if (Get(lines, "QTY") == 102) throw std::runtime_error("bad row");
  };
  EXPECT_TRUE(Mentions(RaisedText([&] { lines.ReadDump(&sheet, {ordId, lineNo, qty}, true, true); }), "bad row"));
  EXPECT_EQ(lines.AutoUpdateCount, 0);
  EXPECT_EQ(lines.GetIndexName(), "BY_ORD");
  EXPECT_TRUE(lines.GetRanged());
  EXPECT_TRUE(lines.Filtered);
  EXPECT_EQ(lines.GetState(), qdsBrowse);
  EXPECT_EQ(Column(lines, "QTY"), (Ints{5, 6}));  // order 10, QTY > 4
  // The rows before the bad one stay.
  EXPECT_EQ(lines.GetFileRecordCount(true), 6 + 2);
  calcs = 0;
  lines.Next();
  EXPECT_GE(calcs, 1);  // the cycle runs again
}

// A load either adds every row's keys as the row is posted (a handler
// watches the load) or builds each tag once from the rows at the end; both
// must leave the same items in every tag, in the same order.
class ReadDumpTagsTest : public test::DataSetTest {
 protected:
  struct Case {
    const char* name;
    int existing;     // rows in the table before the load
    bool append, forward;
    int badRow;       // the sheet row whose QTY cannot be stored, or -1
  };
  struct Outcome {
    std::vector<std::vector<std::pair<std::int64_t, int>>> items;  // per tag: record and flag
    Ints ids;                                                         // record order
    Ints byCode;                                                      // along the current tag
    std::string error;
    bool stale = true;
  };

  static constexpr int kSheetRows = 9;

  void FillSheet(TQXMemorySheet& sheet, int badRow) {
    // Codes and makers repeat and some are empty; QTY repeats.
    const char* codes[kSheetRows] = {"B", "A", "B", "", "C", "A", "", "D", "C"};
    const char* makers[kSheetRows] = {"M1", "M2", "M1", "", "M2", "M1", "M3", "", "M1"};
    for (int r = 0; r < kSheetRows; ++r) {
      sheet.GetCell(r, 0)->SetAsInt64(100 + r);
      sheet.GetCell(r, 1)->SetAsAnsiString(codes[r]);
      sheet.GetCell(r, 2)->SetAsAnsiString(makers[r]);
      if (r == badRow)
        sheet.GetCell(r, 3)->SetAsInt64(5'000'000'000);  // beyond a LongInt
      else
        sheet.GetCell(r, 3)->SetAsInt64(r % 3);
    }
  }

  // The table's own files in the scratch folder: its QS, QD and QE files
  // and the QI files named after it.
  int FilesOf(const std::string& name) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir())) {
      const std::string stem = e.path().stem().string();
      if (stem == name || stem.rfind(name + "BY_", 0) == 0) ++n;
    }
    return n;
  }

  void RemoveFilesOf(const std::string& name) {
    std::vector<std::filesystem::path> gone;
    for (const auto& e : std::filesystem::directory_iterator(Dir())) {
      const std::string stem = e.path().stem().string();
      if (stem == name || stem.rfind(name + "BY_", 0) == 0) gone.push_back(e.path());
    }
    for (const auto& path : gone) std::filesystem::remove(path);
  }

  // copies: a memory table keeps disk copies of its files (saved when it
  // closes); without them it lives in its images alone, as the client's
  // answer tables do.
  Outcome Load(const std::string& name, TQXDeviceType device, bool watched, const Case& c, bool copies = true) {
    SCOPED_TRACE(watched ? "keys row by row" : "keys at the end");
    TQXTable t;
    t.SetDevice(device);
    t.SetLocation(Dir());
    t.SetTableName(name);
    t.CreateTable(qcpWindows1251, name, Dir());
    t.AddField("ID", qftLongInt, 0, false, false, 0);
    t.AddField("CODE", qftLongString, 8, false, false, 0);
    t.AddField("MAKER", qftLongString, 8, false, false, 0);
    t.AddField("QTY", qftLongInt, 0, false, false, 0);
    std::vector<TQXField*> fields;
    for (const char* f : {"ID", "CODE", "MAKER", "QTY"}) {
      fields.push_back(test::AddView(t, f == std::string("CODE") || f == std::string("MAKER") ? qftLongString
                                                                                              : qftLongInt,
                                     f));
      fields.back()->SetReadOnly(false);
    }
    t.SetExclusive(true);
    t.OpenTable();
    t.AddIndex(name + "BY_CODE", "BY_CODE", "CODE", kTagUnique, {}, 0, 0);
    t.AddIndex(name + "BY_MAKER", "BY_MAKER", "MAKER;QTY", kTagDescending, {}, 0, 0);
    t.AddIndex(name + "BY_PAIR", "BY_PAIR", "MAKER;QTY", kTagUnique | kTagDescending, {}, 0, 0);
    t.AddIndex(name + "BY_QTY", "BY_QTY", "QTY", 0, {}, 0, 0);
    for (int r = 0; r < c.existing; ++r) {
      t.Append();
      t.SetFieldInteger("ID", -1, r + 1);
      t.SetFieldAsString("CODE", r % 2 ? "A" : "Z");
      t.SetFieldAsString("MAKER", "M1");
      t.SetFieldInteger("QTY", -1, r);
      t.Post();
    }
    // Opened again from its saved files, as the client opens its tables,
    // or from its images alone.
    t.CloseTable(copies);
    if (!copies) RemoveFilesOf(name);
    t.OpenTable();
    t.TQXSoftDataSet::SetIndexName("BY_CODE");
    TQXMemorySheet sheet{0, 0, 16, 4};
    FillSheet(sheet, c.badRow);
    std::int64_t posted = c.append ? c.existing : 0;  // rows in the tags
    if (watched)
      t.OnReadDumpRecord = [&] {
        // Each row's keys are in before the next row: the tags already
        // hold every row posted so far.
        EXPECT_EQ(static_cast<std::int64_t>(test::TagItems(*t.FindIndexTag("BY_QTY")).size()), posted) << c.name;
        ++posted;
      };
    Outcome out;
    out.error = RaisedText([&] { t.ReadDump(&sheet, fields, c.forward, c.append); });
    EXPECT_EQ(t.GetIndexName(), "BY_CODE");
    t.TQXSoftDataSet::First();
    while (!t.GetEof()) {
      out.byCode.push_back(Int(t, "ID"));
      if (t.TQXSoftDataSet::Next() == 0) break;
    }
    test::ExpectTagsConsistent(t, c.name);
    for (auto& tag : t.GetTags()) out.items.push_back(test::TagItems(*tag));
    for (std::int64_t r = 1; r <= t.GetFileRecordCount(true); ++r) {
      t.GotoPhysicalRecNo(r);
      out.ids.push_back(Int(t, "ID"));
    }
    out.stale = t.IndexesOutOfDate();
    // The load reached the disk only where the table has files there.
    if (!copies) {
      EXPECT_EQ(FilesOf(name), 0);
    }
    return out;
  }
};

TEST_F(ReadDumpTagsTest, KeysBuiltAtTheEndMatchKeysAddedRowByRow) {
  const Case cases[] = {
      {"replace a filled table", 3, false, true, -1},
      {"append to an empty table", 0, true, true, -1},
      {"append to a filled table", 3, true, true, -1},
      {"backward", 0, false, false, -1},
      {"failing half-way, replacing", 3, false, true, 5},
      {"failing half-way, appending to an empty table", 0, true, true, 5},
      {"failing at the first row", 2, false, true, 0},
  };
  const struct {
    TQXDeviceType device;
    bool copies;
    const char* name;
  } kinds[] = {{qdtDrive, true, " (disk)"},
               {qdtMemory, true, " (memory with disk copies)"},
               {qdtMemory, false, " (memory alone)"}};
  int n = 0;
  for (const Case& c : cases) {
    std::optional<Outcome> onDisk;
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(c.name) + kind.name);
      const std::string suffix = std::to_string(n++);
      const Outcome byRow = Load("W" + suffix, kind.device, true, c, kind.copies);
      const Outcome atEnd = Load("B" + suffix, kind.device, false, c, kind.copies);
      // Whether the table is emptied where it stands or closed, emptied and
      // opened again, the rows and the tags come out the same.
      if (!onDisk) onDisk = atEnd;
      EXPECT_EQ(atEnd.items, onDisk->items);
      EXPECT_EQ(atEnd.ids, onDisk->ids);
      EXPECT_EQ(atEnd.byCode, onDisk->byCode);
      EXPECT_EQ(atEnd.items, byRow.items);
      EXPECT_EQ(atEnd.ids, byRow.ids);
      EXPECT_EQ(atEnd.byCode, byRow.byCode);
      EXPECT_EQ(atEnd.byCode.size(), atEnd.items[0].size());
      for (const std::string& error : {atEnd.error, byRow.error})
        EXPECT_EQ(c.badRow >= 0, Mentions(error, "must be in range")) << error;
      EXPECT_FALSE(atEnd.stale);
      EXPECT_FALSE(byRow.stale);
      // The sheet's first rows repeat a code: the unique tag holds fewer.
      if (atEnd.ids.size() >= 3) {
        EXPECT_LT(atEnd.items[0].size(), atEnd.ids.size());
      }
    }
  }
}

// A handler that keeps to its row writes a keyed field of each row; its
// load builds the keys at the end and must give the tags a load with keys
// added row by row gives.
TEST_F(ReadDumpTagsTest, ARowOnlyHandlerLetsTheKeysWaitForTheEnd) {
  struct Result {
    std::vector<std::vector<std::pair<std::int64_t, int>>> items;
    Ints byRank;
    Ints keyed;  // keys in a tag when the handler runs, row by row
  };
  auto load = [&](const std::string& name, bool rowOnly) {
    SCOPED_TRACE(name);
    TQXTable t;
    t.SetDevice(qdtMemory);
    t.SetLocation(Dir());
    t.SetTableName(name);
    t.CreateTable(qcpWindows1251, name, Dir());
    t.AddField("ID", qftLongInt, 0, false, false, 0);
    t.AddField("QTY", qftLongInt, 0, false, false, 0);
    t.AddField("RANK", qftLongInt, 0, false, false, 0);
    std::vector<TQXField*> fields;
    for (const char* f : {"ID", "QTY"}) {
      fields.push_back(test::AddView(t, qftLongInt, f));
      fields.back()->SetReadOnly(false);
    }
    t.SetExclusive(true);
    t.OpenTable();
    t.AddIndex(name + "BY_RANK", "BY_RANK", "RANK;ID", kTagDescending, {}, 0, 0);
    t.AddIndex(name + "BY_QTY", "BY_QTY", "QTY", kTagUnique, {}, 0, 0);
    Result r;
    t.ReadDumpRecordRowOnly = rowOnly;
    t.OnReadDumpRecord = [&] {
      r.keyed.push_back(static_cast<std::int64_t>(test::TagItems(*t.FindIndexTag("BY_RANK")).size()));
      t.SetFieldInteger("RANK", -1, Int(t, "QTY") * 10 % 7);
    };
    TQXMemorySheet sheet{0, 0, 8, 2};
    const int qty[] = {5, 3, 5, 0, 9, 3, 1, 4};  // repeats for the unique tag
    for (int row = 0; row < 8; ++row) {
      sheet.GetCell(row, 0)->SetAsInt64(row + 1);
      sheet.GetCell(row, 1)->SetAsInt64(qty[row]);
    }
    t.ReadDump(&sheet, fields, true, false);
    test::ExpectTagsConsistent(t, name);
    for (auto& tag : t.GetTags()) r.items.push_back(test::TagItems(*tag));
    t.TQXSoftDataSet::SetIndexName("BY_RANK");
    t.TQXSoftDataSet::First();
    while (!t.GetEof()) {
      r.byRank.push_back(Int(t, "ID"));
      if (t.TQXSoftDataSet::Next() == 0) break;
    }
    EXPECT_FALSE(t.IndexesOutOfDate());
    return r;
  };
  const Result byRow = load("ROWS", false);
  const Result atEnd = load("END", true);
  EXPECT_EQ(byRow.keyed, (Ints{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(atEnd.keyed, Ints(8, 0));
  EXPECT_EQ(atEnd.items, byRow.items);
  // RANK = QTY * 10 mod 7, descending, then ID descending.
  EXPECT_EQ(atEnd.byRank, (Ints{5, 8, 7, 6, 2, 3, 1, 4}));
  EXPECT_EQ(byRow.byRank, atEnd.byRank);
}

// ---------------------------------------------------------------------------
// Field setters by name or number

TEST_F(ViewsTest, SettersHonourTheReadOnlyViewAndNotifyIt) {
  TQXField* cur = test::AddView(orders, qftLongInt, "CUR_ID");
  int changes = 0;
  cur->OnChange = [&] { ++changes; };
  OpenAll();
  orders.Edit();
  EXPECT_TRUE(cur->GetReadOnly());  // stored views start read-only
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.SetFieldInteger("CUR_ID", -1, 2); }), "SetFieldInteger"));
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.SetFieldAsVariant(1, I(2)); }), "Cannot modify a read-only field"));
  // The field error leaves the edit and the table as they were.
  EXPECT_EQ(orders.GetState(), qdsEdit);
  orders.SetFieldInteger("ORD_ID", -1, 11);  // no view: written
  cur->SetReadOnly(false);
  orders.SetFieldAsVariant(1, I(2));
  EXPECT_EQ(changes, 1);
  orders.Post();
  EXPECT_EQ(Get(orders, "CUR_ID"), 2);
  EXPECT_EQ(Get(orders, "ORD_ID"), 11);
}

}  // namespace
}  // namespace qx
