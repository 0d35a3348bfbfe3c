// Key-field lists, lookup links with lookup fields, and master relations.
#include "table_test_support.h"
#include "tables/datasets/lookup_field.h"

namespace qx {
namespace {

using test::C;
using test::RaisedText;
using test::I;
using test::Mentions;
using test::OrdersTest;

// Sets up links between orders and currency on top of the shared order tables. LinkCurrency must
// run before a test touches lookup, since the three pointers stay null until then. After it,
// moving orders makes the link search currency and the lookup keep what it found.
class RelationsTest : public OrdersTest {
 protected:
  // ORDERS shows the currency's name through a lookup on its CUR_ID.
  void LinkCurrency() {
    curId = test::AddView(orders, qftLongInt, "CUR_ID");
    // Writable because a value written to the lookup lands in this view, and Empty on the lookup
    // clears it too.
    curId->SetReadOnly(false);
    curName = test::AddView(currency, qftLongString, "CUR_NAME");
    test::AddView(currency, qftLongInt, "CUR_ID");
    orders.Views->AddLookupField(lookup, curId, curName, "LCURNAME", "");
    OpenAll();
    orders.AddLink("CUR_ID", &currency, "BY_ID", "CUR_ID");
    orders.SetAutoLinks(true);
    orders.SetAutoLookupFields(true);
    // Applied last, when the tables are open, the link is listed and both switches are on.
    orders.ApplyLinks();
  }

  TQXField* curId = nullptr;
  TQXField* curName = nullptr;
  TQXLookupField* lookup = nullptr;
};

TEST_F(RelationsTest, KeyFieldListsAreTrimmedUpperCasedAndResolvedByKind) {
  test::AddView(orders, qftCurrency, "AMOUNT", "SUM");
  TQXKeyFieldRecs list;
  // Names are split at semicolons. FieldNo means little without IsDataField: the alias SUM and the
  // stored field ORD_ID both come out as 0 here.
  ParseKeyFields(&orders, list, " cur_id ; sum;ord_id", false);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "CUR_ID");
  EXPECT_TRUE(list[0].IsDataField);
  EXPECT_EQ(list[0].FieldNo, 1);
  EXPECT_EQ(list[1].Name, "SUM");
  EXPECT_FALSE(list[1].IsDataField);  // the view's alias
  EXPECT_EQ(list[1].FieldNo, 0);
  EXPECT_TRUE(list[2].IsDataField);
  EXPECT_EQ(list[2].FieldNo, 0);
  // Stored fields only: the alias stays unresolved.
  ParseKeyFields(&orders, list, "sum", true);
  // An unknown name raises nothing; it stays in the list with FieldNo -1, so the caller has to
  // check for it.
  EXPECT_EQ(list[0].FieldNo, -1);
  ParseKeyFields(&orders, list, "", false);
  // An empty text gives one nameless entry, not an empty list, so the size cannot tell that no
  // fields were given.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "");
}

TEST_F(RelationsTest, ALinkPositionsTheLinkedTableAndFillsTheLookup) {
  LinkCurrency();
  // Parked on record 2 because order 10 needs record 1. Finding 2 afterwards shows that the fetch
  // moved the linked table and then put it back.
  currency.TQXSoftDataSet::GotoRecordNo(2);
  orders.First();  // order 10, currency 1
  EXPECT_EQ(lookup->GetAsString(), "EUR");
  EXPECT_EQ(lookup->RecordNo, 1);
  EXPECT_TRUE(orders.GetLinkFound(&currency));
  // The linked table is back where it was.
  EXPECT_EQ(currency.TQXSoftDataSet::GetRecordNo(), 2);
  EXPECT_EQ(currency.GetIndexName(), "BY_ID");
  orders.Next();  // order 20, currency 3
  EXPECT_EQ(lookup->GetAsString(), "USD");

  // Currency 9 does not exist: the lookup is emptied.
  orders.Next();
  EXPECT_FALSE(orders.GetLinkFound(&currency));
  EXPECT_FALSE(orders.AllLinksFound());
  // The lookup held USD from order 20 a moment ago. A search that fails has to clear it, or order
  // 30 would show its neighbour's currency.
  EXPECT_TRUE(lookup->IsEmpty());
  // Null stands for a link that found nothing. With no current order the variant is Empty instead,
  // as the test of the empty owner view shows.
  EXPECT_TRUE(lookup->GetAsVariant().IsNull());
  EXPECT_EQ(lookup->GetAsString(), "");
  EXPECT_EQ(lookup->RecordNo, 0);
  EXPECT_EQ(currency.TQXSoftDataSet::GetRecordNo(), 2);

  // Writing the lookup writes its source, and the link fetches at once.
  orders.Edit();
  // The integer goes to CUR_ID although the lookup's own type is text: 2 is stored in the order,
  // the link finds currency 2, and the lookup then reads UAH.
  lookup->SetAsInteger(2);
  EXPECT_EQ(Get(orders, "CUR_ID"), 2);
  EXPECT_EQ(lookup->GetAsString(), "UAH");
  orders.Post();
}

TEST_F(RelationsTest, LinkValuesCopyTheLinkedRecordsKey) {
  LinkCurrency();
  currency.TQXSoftDataSet::GotoRecordNo(3);
  TQXLinkFields fields;
  // The list holds field numbers, and 1 is the number CUR_ID has in orders. The view passed last
  // limits the answer to the link that this view takes part in.
  orders.GetLinkFields(&currency, fields, curId);
  ASSERT_EQ(fields, (TQXLinkFields{1}));
  TQXLinkValues values;
  // Values flow from the linked table to the owner here, the reverse of a lookup fetch: currency
  // stands on record 3, so its key 3 comes out.
  orders.GetLinkValues(&currency, fields, values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].ToInt64(), 3);
  // The lookup view is not a key field of the link, so the list from the call before is emptied
  // rather than left as it was.
  orders.GetLinkFields(&currency, fields, orders.ViewByName("LCURNAME"));
  EXPECT_TRUE(fields.empty());
}

TEST_F(RelationsTest, AnEmptyOwnerViewLeavesTheLookupAsItWas) {
  LinkCurrency();
  orders.First();
  ASSERT_EQ(lookup->GetAsString(), "EUR");
  // The two Edit calls choose which bound the next SetFieldInteger fills. With both bounds at 99
  // and orders running from 10 to 40, no row is left.
  orders.EditRangeStart();
  orders.SetFieldInteger("ORD_ID", -1, 99);
  orders.EditRangeEnd();
  orders.SetFieldInteger("ORD_ID", -1, 99);
  orders.ApplyRange();
  EXPECT_TRUE(orders.IsEmpty());
  // Value is the raw cache and still holds the last fetch. The text and variant getters look for a
  // current record first, while IsEmpty goes by the cache, so it cannot tell whether there is a
  // row.
  EXPECT_EQ(lookup->Value.ToString(), "EUR");
  EXPECT_EQ(lookup->GetAsString(), "");  // no current record
  EXPECT_FALSE(lookup->IsEmpty());
  EXPECT_TRUE(lookup->GetAsVariant().IsEmpty());
}

TEST_F(RelationsTest, ChecksRefuseBrokenLinks) {
  OpenAll();
  // A table linked to itself is refused by AddLink at once. The faults in the cases below come to
  // light in ApplyLinks.
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.AddLink("CUR_ID", &orders, "BY_ID", "CUR_ID"); }),
                       "Circular links are not allowed"));
  struct Case {
    const char* owner;
    const char* index;
    const char* linked;
    const char* message;
  };
  // In turn: a linked field that does not exist, an empty index name, two owner fields against one
  // linked field, so the second has no partner, and a currency amount set against an integer key.
  for (const Case& c : {Case{"CUR_ID", "BY_ID", "NOPE", "Field unknown"},
                        Case{"CUR_ID", "", "CUR_ID", "No associated index"},
                        Case{"CUR_ID;ORD_ID", "BY_ID", "CUR_ID", "Index out of bounds"},
                        Case{"AMOUNT", "BY_ID", "CUR_ID", "Field \"AMOUNT\" and value has incompatible types"}}) {
    SCOPED_TRACE(c.message);
    // Leaves each case with just its own link, whatever the failed one before it left in the list.
    orders.ClearLinks();
    orders.AddLink(c.owner, &currency, c.index, c.linked);
    const std::string error = RaisedText([&] { orders.ApplyLinks(); });
    EXPECT_TRUE(Mentions(error, c.message)) << error;
    // The list counts as applied although nothing was updated.
    EXPECT_TRUE(orders.GetLinksApplied());
  }
  orders.ClearLinks();
  orders.AddLink("CUR_ID", &currency, "BY_ID", "CUR_ID");
  // The link itself is sound this time, so the error comes from the closed table alone.
  currency.CloseTable(true);
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.ApplyLinks(); }), "Table must be active"));
  orders.DeleteLink(&orders);  // no link to it: nothing
  orders.DeleteLink(&currency);
  EXPECT_TRUE(orders.Links.IsEmpty());
}

TEST_F(RelationsTest, CancellingLinksPutsTheFormerIndexBackAndNeverFails) {
  OpenAll();
  // Starting without an index makes the former name empty, which differs from the link's BY_ID and
  // can be recognised after the cancel.
  currency.TQXSoftDataSet::SetIndexName("");
  orders.AddLink("CUR_ID", &currency, "BY_ID", "CUR_ID");
  orders.ApplyLinks();
  currency.TQXSoftDataSet::SetIndexName("BY_ID");
  orders.CancelLinks();
  EXPECT_EQ(currency.GetIndexName(), "");
  EXPECT_FALSE(orders.GetLinksApplied());
  // A former index that no longer exists: no error.
  orders.ApplyLinks();
  // Set after ApplyLinks, as this is the name CancelLinks will try to put back.
  orders.Links.Items[0]->PreviousIndexName = "GONE";
  orders.CancelLinks();
  EXPECT_FALSE(orders.GetLinksApplied());
}

TEST_F(RelationsTest, LookupFieldsReadTheCacheAndCheckTheirType) {
  // A lookup with a currency result takes its decimals.
  auto* rate = static_cast<TQXCurrencyDataField*>(test::AddView(currency, qftCurrency, "RATE"));
  // Set before the lookup is added, because AddLookupField takes the decimals over from the result
  // field.
  rate->SetDecimals(1);
  TQXLookupField* lrate = nullptr;
  LinkCurrency();
  orders.Views->AddLookupField(lrate, curId, rate, "LRATE", "");
  EXPECT_EQ(lrate->FieldType, qftCurrency);
  EXPECT_EQ(lrate->Decimals, 1);
  // A text result has no decimals to hand over, which is shown as -1.
  EXPECT_EQ(lookup->Decimals, -1);
  EXPECT_EQ(lookup->FieldType, qftLongString);
  EXPECT_FALSE(lookup->GetReadOnly());
  orders.First();
  // Currency values are integers scaled by 10000, so 45000 is 4.5, and one decimal is enough to
  // print it as 4,5.
  EXPECT_EQ(lrate->GetAsCurrency(), 45000);
  EXPECT_EQ(lrate->GetDisplayText(), "4,5 \xF0.");
  // The same failing call is made twice because the message must name both the getter and the
  // field.
  EXPECT_TRUE(Mentions(RaisedText([&] { lookup->GetAsFloat(); }), "GetAsFloat"));
  EXPECT_TRUE(Mentions(RaisedText([&] { lookup->GetAsFloat(); }), "Field \"LCURNAME\" and value has incompatible types"));
  // The native value and the record number.
  std::uint8_t bytes[32] = {};
  EXPECT_EQ(lrate->GetData(bytes, sizeof bytes), 16u);
  // The first half of the 16 bytes is the value, low byte first: 200 + 175 x 256 = 45000. The
  // record number starts at byte 8.
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16, 45000);
  EXPECT_EQ(bytes[8], 1);  // CURRENCY's record 1
  TQXMemoryCell cell;
  lookup->AssignToCell(cell);
  EXPECT_EQ(cell.GetAsString(), "EUR");
  // Empty clears the source and the cache without recalculating.
  orders.Edit();
  curId->SetReadOnly(false);
  lookup->Empty();
  EXPECT_TRUE(orders.IsEmptyField("CUR_ID", -1));
  EXPECT_TRUE(lookup->IsEmpty());
  // Cancelling brings CUR_ID back to 1 and recalculates, which is how EUR returns to a cache that
  // was just emptied.
  orders.Cancel();
  EXPECT_EQ(lookup->GetAsString(), "EUR");
}

TEST_F(RelationsTest, AnIncompleteLookupRaisesItsOwnCheck) {
  OpenAll();
  TQXLookupField bare;
  // Built by hand, as AddLookupField would refuse the missing parts. The getters check the source
  // before the result, so the two messages appear one after the other as the parts are filled in.
  bare.Create(-1);
  EXPECT_FALSE(bare.IsDefined());
  bare.SetDataSet(&orders);
  bare.SetName("LX");
  bare.SetFieldType(qftLongString);
  EXPECT_TRUE(Mentions(RaisedText([&] { bare.GetAsString(); }), "Source unknown"));
  bare.SetSourceField(test::AddView(orders, qftLongInt, "CUR_ID"));
  EXPECT_TRUE(Mentions(RaisedText([&] { bare.GetAsVariant(); }), "Result unknown"));
  TQXLookupField* none = nullptr;
  EXPECT_TRUE(Mentions(RaisedText([&] { orders.Views->AddLookupField(none, nullptr, nullptr, "L2", ""); }),
                       "Field unknown"));
  // A refused add leaves the caller's pointer null and puts no half-made view in the list.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(orders.Views->IndexOfName("L2"), -1);
}

// A result field of another table that is not local: it answers from a
// cache of its own, as a remote table's field client does.
class CachedResult : public TQXBaseField, public TQXLookupResult {
 public:
  CachedResult() {
    FieldKind = qfkData;
    FieldType = qftCurrency;
    SetName("PRICE");
  }
  // Has three outcomes: an error when the table is closed, false when the value can't be read now,
  // so the lookup keeps its cache, and true when the lookup may go on to read value and record
  // number.
  bool CheckLookupResult() override {
    if (!active) RaiseError("FieldCheck", "Table must be active");
    return readable;
  }
  TVariant LookupValue() override { return value; }
  std::int64_t LookupRecordNo() override { return recordNo; }
  void GetLookupAttributes(TQXField& lookup) const override {
    lookup.MaxLength = 14;
    lookup.Alignment = taRightJustify;
  }
  // Returning true says that decimals has been filled in.
  bool LookupDecimals(std::int8_t& decimals) const override {
    decimals = 2;
    return true;
  }

  bool active = true;
  bool readable = true;
  TVariant value = TVariant::Currency(123400);
  std::int64_t recordNo = 7;
};

TEST_F(RelationsTest, ALookupShowsAResultThatIsNotLocal) {
  CachedResult price;
  OpenAll();
  TQXLookupField remote;
  remote.Create(-1);
  remote.SetDataSet(&orders);
  remote.SetName("LPRICE");
  remote.SetSourceField(test::AddView(orders, qftLongInt, "CUR_ID"));
  // No field type was set on the lookup: this call takes over the type, length 14, right alignment
  // and two decimals from price.
  remote.SetResultField(&price);
  lookup = &remote;
  // The result's type, attributes and decimals.
  EXPECT_TRUE(lookup->IsDefined());
  EXPECT_EQ(lookup->FieldType, qftCurrency);
  EXPECT_EQ(lookup->MaxLength, 14);
  EXPECT_EQ(lookup->Alignment, taRightJustify);
  EXPECT_EQ(lookup->Decimals, 2);
  orders.First();
  // Fetched by hand, since no link or automatic switch is set up in this test. 123400 is 12.34 in
  // units of 1/10000.
  lookup->FetchResult();
  EXPECT_EQ(lookup->GetAsCurrency(), 123400);
  EXPECT_EQ(lookup->RecordNo, 7);
  EXPECT_EQ(lookup->GetDisplayText(), "12,34 \xF0.");
  // A result that cannot be read now leaves the cache; one whose table is
  // closed raises its own check.
  price.readable = false;
  // The value changes along with the flag, so a fetch that wrongly read it would show 1 instead of
  // 123400.
  price.value = TVariant::Currency(1);
  lookup->FetchResult();
  EXPECT_EQ(lookup->GetAsCurrency(), 123400);
  price.active = false;
  EXPECT_TRUE(Mentions(RaisedText([&] { lookup->FetchResult(); }), "Table must be active"));
}

class MastersTest : public OrdersTest {
 protected:
  // The index name belongs to the master; the detail's range runs along the detail's own index. A
  // failed ASSERT here leaves just this helper, and the calling test runs on.
  void ApplyLinesOnOrders() {
    OpenAll();
    lines.AddMaster(&orders, "BY_ORD", "ORD_ID", "ORD_ID");
    lines.SetAutoMasters(true);  // open: applies them
    ASSERT_TRUE(lines.Masters.Applied);
  }
};

TEST_F(MastersTest, TheDetailFollowsTheMastersRecord) {
  ApplyLinesOnOrders();
  orders.First();  // 10
  EXPECT_EQ(Column(lines, "LINE_NO"), (std::vector<std::int64_t>{1, 2, 3}));
  orders.Next();  // 20
  EXPECT_EQ(Column(lines, "QTY"), (std::vector<std::int64_t>{7, 9}));
  orders.Next();  // 30: no lines
  // A master without lines gives an empty detail, not an unrestricted one.
  EXPECT_TRUE(lines.IsEmpty());
  int updates = 0;
  lines.OnRelationUpdate = [&] { ++updates; };
  orders.Next();  // 40
  EXPECT_EQ(Column(lines, "QTY"), (std::vector<std::int64_t>{8}));
  // One move of the master gives one update. Walking the lines in Column, which scrolls the detail
  // itself, adds none.
  EXPECT_EQ(updates, 1);
}

TEST_F(MastersTest, TheDetailsSearchesStayOnItsMastersLines) {
  ApplyLinesOnOrders();
  orders.First();  // 10: lines 1, 3 and 6
  // The qualified name calls the base class's own Last instead of the one TQXTable wraps in
  // events. It puts the detail on its last line, so a failed search that moved it would be
  // noticed.
  lines.TQXSoftDataSet::Last();
  const std::int64_t at = lines.TQXSoftDataSet::GetRecordNo();
  // Another order's line is not found, by typed key or by edited key, and
  // the detail stays on its own line.
  EXPECT_FALSE(lines.FindKey({{I(20), qftLongInt}, {I(1), qftLongInt}}));
  EXPECT_EQ(lines.TQXSoftDataSet::GetRecordNo(), at);
  lines.SetKey();
  lines.SetFieldInteger("ORD_ID", -1, 40);
  lines.SetFieldInteger("LINE_NO", -1, 1);
  EXPECT_FALSE(lines.GotoKey());
  EXPECT_EQ(lines.TQXSoftDataSet::GetRecordNo(), at);
  EXPECT_EQ(Column(lines, "ORD_ID"), (std::vector<std::int64_t>{10, 10, 10}));
  // Its own lines are.
  EXPECT_TRUE(lines.FindKey({{I(10), qftLongInt}, {I(2), qftLongInt}}));
  EXPECT_EQ(Get(lines, "LINE_NO"), 2);
  EXPECT_EQ(lines.TQXSoftDataSet::Next(), 1);
  EXPECT_EQ(Get(lines, "LINE_NO"), 3);
  // Next answers with the number of rows moved. It is 0 at the end of order 10, although lines of
  // later orders follow in the index.
  EXPECT_EQ(lines.TQXSoftDataSet::Next(), 0);
  EXPECT_TRUE(lines.GetEof());
}

TEST_F(MastersTest, AnEmptyMasterLeavesTheDetailWithoutARecord) {
  ApplyLinesOnOrders();
  // No order number is above 100, so the master has no record to give a key. The detail then
  // stands at both ends at once, with record number 0.
  orders.SetFilter("ORD_ID > 100");
  orders.ApplyFilter();
  EXPECT_TRUE(lines.GetBof());
  EXPECT_TRUE(lines.GetEof());
  EXPECT_EQ(lines.TQXSoftDataSet::GetRecordNo(), 0);
}

TEST_F(MastersTest, AppendingToTheDetailPresetsTheMastersKeyOverTheDefaults) {
  ApplyLinesOnOrders();
  orders.GotoRecordNo(4);  // 40
  lines.AddDefault("ORD_ID", I(99));
  lines.AddDefault("QTY", I(1));
  lines.Append();
  // The master's 40 wins over the default 99, while QTY, which the relation does not cover, keeps
  // its default.
  EXPECT_EQ(Get(lines, "ORD_ID"), 40);
  EXPECT_EQ(Get(lines, "QTY"), 1);
  lines.SetFieldInteger("LINE_NO", -1, 2);
  lines.Post();
  EXPECT_EQ(Column(lines, "LINE_NO"), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(MastersTest, DeletingTheLastRelationCancelsTheRangeAndStrictSeek) {
  OpenAll();
  // Switched on first, so that the relation has something to turn off and DeleteMaster something
  // to give back.
  lines.SetStrictSeek(true);
  lines.AddMaster(&orders, "BY_ORD", "ORD_ID", "ORD_ID");
  lines.SetAutoMasters(true);
  EXPECT_FALSE(lines.GetStrictSeek());  // a range on one of two key fields
  EXPECT_EQ(Column(lines, "ORD_ID"), (std::vector<std::int64_t>{10, 10, 10}));
  lines.DeleteMaster(&orders);
  EXPECT_FALSE(lines.Masters.Applied);
  EXPECT_TRUE(lines.GetStrictSeek());
  // All six lines are back. Had the callback stayed registered, the next move to order 20 would
  // narrow them to two.
  EXPECT_EQ(Column(lines, "ORD_ID").size(), 6u);
  // The master no longer calls the detail.
  orders.Next();
  EXPECT_EQ(Column(lines, "ORD_ID").size(), 6u);
}

TEST_F(MastersTest, MoveByZeroReappliesTheMasters) {
  ApplyLinesOnOrders();
  orders.First();  // 10
  // The master moves while its updates are off: the detail is not told.
  orders.DisableAutoUpdate(false);
  orders.Next();  // 20
  lines.TQXSoftDataSet::First();
  // An ordinary move stays in the old range of order 10; it takes a move by zero to read the
  // master's key again.
  lines.MoveBy(1);
  EXPECT_EQ(Get(lines, "ORD_ID"), 10);
  lines.MoveBy(0);
  EXPECT_EQ(Get(lines, "ORD_ID"), 20);
  EXPECT_EQ(Column(lines, "ORD_ID"), (std::vector<std::int64_t>{20, 20}));
  // A record still inside the new range is kept.
  lines.TQXSoftDataSet::GotoRecordNo(5);
  lines.MoveBy(0);
  EXPECT_EQ(lines.TQXSoftDataSet::GetRecordNo(), 5);
}

TEST_F(MastersTest, LocatingTheMastersFollowsTheDetailsRecord) {
  OpenAll();
  lines.AddMaster(&orders, "BY_ORD", "ORD_ID", "ORD_ID");
  // The masters were never applied, so the detail is unrestricted and can stand on any order's
  // line.
  lines.TQXSoftDataSet::GotoRecordNo(4);  // order 40
  lines.LocateMasters();
  EXPECT_EQ(Get(orders, "ORD_ID"), 40);
  // The search switches the master to the relation's index and leaves it there.
  EXPECT_EQ(orders.GetIndexName(), "BY_ORD");
  // A fixed value takes the detail's key instead.
  TVariant fixed;
  TQXTableMaster* relation = lines.Masters.Items[0].get();
  // The relation keeps a pointer to the caller's variant, so the variant must live as long as the
  // relation uses it. LocateMasters writes to it: record 2 belongs to order 20.
  relation->FixedValue = &fixed;
  lines.TQXSoftDataSet::GotoRecordNo(2);
  lines.LocateMasters();
  EXPECT_EQ(fixed.ToInt64(), 20);
}

TEST_F(MastersTest, ChecksRefuseBrokenRelations) {
  OpenAll();
  EXPECT_TRUE(
      Mentions(RaisedText([&] { lines.AddMaster(&lines, "BY_ORD", "ORD_ID", "ORD_ID"); }), "Circular links are not allowed"));
  // Three master fields face two detail fields, so the third has no partner. AddMaster accepts
  // this and ApplyMasters raises the error.
  lines.AddMaster(&orders, "BY_ORD", "ORD_ID;CUR_ID;AMOUNT", "ORD_ID;LINE_NO");
  EXPECT_TRUE(Mentions(RaisedText([&] { lines.ApplyMasters(); }), "Index out of bounds"));
  // Unlike links, relations that failed to apply do not count as applied.
  EXPECT_FALSE(lines.Masters.Applied);
  lines.ClearMasters();
  lines.AddMaster(&orders, "BY_ORD", "AMOUNT", "ORD_ID");
  EXPECT_TRUE(
      Mentions(RaisedText([&] { lines.ApplyMasters(); }), "Field \"ORD_ID\" and value has incompatible types"));
  lines.ClearMasters();
  TVariant text = TVariant(std::string("x"));
  lines.AddMaster(&orders, "BY_ORD", "ORD_ID", "ORD_ID")->FixedValue = &text;
  EXPECT_TRUE(
      Mentions(RaisedText([&] { lines.ApplyMasters(); }), "Field \"ORD_ID\" and value has incompatible types"));
  // Changing the variable is enough, because the relation reads through its pointer when it is
  // applied. The key is now 20 wherever orders stands.
  text = I(20);
  lines.SetAutoMasters(true);  // an open table applies them
  EXPECT_EQ(Column(lines, "QTY"), (std::vector<std::int64_t>{7, 9}));
}

}  // namespace
}  // namespace qx
