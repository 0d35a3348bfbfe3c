// The engine's main road, end to end: a small schema created from
// definitions, an answer book carried as its byte image and loaded sheet by
// sheet into memory tables with tags through ReadDump, then the tables'
// relations at work: a master range, lookups through links, calculated
// fields, Locate over lookup and calculated values, and files on disk that
// the memory tables never touched.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/memory_book.h"
#include "scratch_dir.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/database.h"
#include "tables/datasets/lookup_field.h"
#include "tables/datasets/table.h"

namespace qx {
namespace {

using Ints = std::vector<std::int64_t>;

// The answer as the server would send it: three sheets, prices in
// hryvnia, rates to the euro.
std::string AnswerImage() {
  TQXMemoryBook book;
  auto put = [](TQXMemorySheet* sheet, std::vector<std::vector<TVariant>> rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].IsEmpty())
          sheet->GetCell(static_cast<int>(r), static_cast<int>(c))->SetAsVariant(rows[r][c]);
  };
  auto I = [](std::int64_t v) { return TVariant::Int64(v); };
  auto S = [](const char* v) { return TVariant(std::string(v)); };
  auto C = [](std::int64_t scaled) { return TVariant::Currency(scaled); };
  put(book.ForceSheetByName("Currency"), {{I(1), S("EUR"), C(450000)}, {I(2), S("UAH"), C(10000)}});
  put(book.ForceSheetByName("Parts"), {{I(7), S("BR-100"), I(2), C(1250000), I(3)},
                                       {I(3), S("ol-20"), I(1), C(20000), I(10)},
                                       {I(5), S("BR-101"), I(9), C(990000), I(1)},
                                       {I(4), S("FLT 7"), I(2), C(300000), TVariant()}});
  put(book.ForceSheetByName("Stock"), {{I(7), S("Kyiv"), I(4)}, {I(3), S("Lviv"), I(12)}, {I(7), S("Lviv"), I(1)},
                                       {I(5), S("Odesa"), I(2)}, {I(3), S("Kyiv"), I(30)}});
  return book.SaveToString();
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQXDataBase db;
    db.SetLocation(scratch.Path());
    TQXTableDef* currency = db.AddTableDef("CURRENCY");
    currency->Fields.Add("CUR_ID", qftLongInt, 0, true, true, 0);
    currency->Fields.Add("CUR_NAME", qftLongString, 10, true, false, 0);
    currency->Fields.Add("RATE", qftCurrency, 0, true, false, 0);
    currency->Indexes.AddIndex("BY_ID", "CUR_ID", 0, {}, 0, 0);
    TQXTableDef* parts = db.AddTableDef("PARTS");
    parts->Fields.Add("ID", qftLongInt, 0, true, true, 0);
    parts->Fields.Add("CODE", qftLongString, 20, true, false, 0);
    parts->Fields.Add("CUR_ID", qftLongInt, 0, true, false, 0);
    parts->Fields.Add("PRICE", qftCurrency, 0, true, false, 0);
    parts->Fields.Add("QTY", qftLongInt, 0, true, false, 0);
    parts->Indexes.AddIndex("BY_ID", "ID", 0, {}, 0, 0);
    parts->Indexes.AddIndex("BY_CODE", "CODE", 0, {}, 0, 0);
    TQXTableDef* stock = db.AddTableDef("STOCK");
    stock->Fields.Add("PART_ID", qftLongInt, 0, true, true, 0);
    stock->Fields.Add("CITY", qftLongString, 20, true, false, 0);
    stock->Fields.Add("QTY", qftLongInt, 0, true, false, 0);
    stock->Indexes.AddIndex("BY_PART", "PART_ID;CITY", 0, {}, 0, 0);
    db.CreateDatabase(false);
    std::vector<std::string> names;
    db.GetTableNames(names);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"CURRENCY", "PARTS", "STOCK"}));

    // The memory tables: the answer's columns as writable views.
    auto views = [](TQXTable& t, std::vector<std::pair<TQXFieldType, const char*>> columns) {
      std::vector<TQXField*> fields;
      for (const auto& [type, name] : columns) {
        TQXField* field = nullptr;
        t.Views->Add(field, type, name, "");
        field->SetReadOnly(false);
        fields.push_back(field);
      }
      return fields;
    };
    for (auto [t, name] : {std::pair{&currencyTable, "CURRENCY"}, {&partsTable, "PARTS"}, {&stockTable, "STOCK"}}) {
      t->SetDevice(qdtMemory);
      t->SetLocation(scratch.Path());
      t->SetTableName(name);
      t->SetExclusive(true);
    }
    currencyFields = views(currencyTable, {{qftLongInt, "CUR_ID"}, {qftLongString, "CUR_NAME"}, {qftCurrency, "RATE"}});
    partsFields = views(partsTable, {{qftLongInt, "ID"}, {qftLongString, "CODE"}, {qftLongInt, "CUR_ID"},
                                     {qftCurrency, "PRICE"}, {qftLongInt, "QTY"}});
    stockFields = views(stockTable, {{qftLongInt, "PART_ID"}, {qftLongString, "CITY"}, {qftLongInt, "QTY"}});

    // Lookups of the currency's name and rate, and the sums they give.
    partsTable.Views->AddLookupField(curName, partsFields[2], currencyFields[1], "LCURNAME", "Currency");
    partsTable.Views->AddLookupField(rate, partsFields[2], currencyFields[2], "LRATE", "");
    partsTable.Views->AddCalculated(sum, qftCurrency, "CSUM", "Sum");
    partsTable.Views->AddCalculated(sumEur, qftCurrency, "CSUMEUR", "");
    partsTable.OnCalcFields = [this] {
      const TCurrencyValue price = partsFields[3]->GetAsCurrency();
      const std::int64_t qty = partsFields[4]->GetAsInteger();
      sum->SetAsCurrency(price * qty);
      if (!rate->IsEmpty() && rate->GetAsCurrency() != 0)
        sumEur->SetAsCurrency(price * qty * 10000 / rate->GetAsCurrency());
    };

    currencyTable.OpenTable();
    currencyTable.TQXSoftDataSet::SetIndexName("BY_ID");
    partsTable.OpenTable();
    partsTable.TQXSoftDataSet::SetIndexName("BY_ID");
    stockTable.OpenTable();
    stockTable.TQXSoftDataSet::SetIndexName("BY_PART");
    stockTable.SetStrictSeek(false);

    partsTable.AddLink("CUR_ID", &currencyTable, "BY_ID", "CUR_ID");
    partsTable.SetAutoLinks(true);
    partsTable.SetAutoLookupFields(true);
    partsTable.SetAutoCalcFields(true);
    partsTable.ApplyLinks();
    stockTable.AddMaster(&partsTable, "BY_ID", "ID", "PART_ID");
    stockTable.SetAutoMasters(true);
  }

  // Every answer is loaded the way the client loads it: forward, replacing.
  void LoadAnswer() {
    TQXMemoryBook answer;
    answer.LoadFromString(AnswerImage());
    currencyTable.ReadDump(answer.FindSheetByName("Currency"), currencyFields, true, false);
    partsTable.ReadDump(answer.FindSheetByName("Parts"), partsFields, true, false);
    stockTable.ReadDump(answer.FindSheetByName("Stock"), stockFields, true, false);
  }

  Ints StockQty() {
    Ints v;
    stockTable.TQXSoftDataSet::First();
    while (!stockTable.GetEof()) {
      v.push_back(stockFields[2]->GetAsInteger());
      if (stockTable.TQXSoftDataSet::Next() == 0) break;
    }
    return v;
  }

  test::ScratchDir scratch;
  TQXTable currencyTable, partsTable, stockTable;
  std::vector<TQXField*> currencyFields, partsFields, stockFields;
  TQXLookupField* curName = nullptr;
  TQXLookupField* rate = nullptr;
  TQXField* sum = nullptr;
  TQXField* sumEur = nullptr;
};

TEST_F(EndToEndTest, AnAnswerLoadedIntoMemoryTablesShowsItsRelations) {
  LoadAnswer();
  EXPECT_EQ(currencyTable.GetRecordCount(), 2);
  EXPECT_EQ(partsTable.GetRecordCount(), 4);
  EXPECT_EQ(stockTable.GetFileRecordCount(true), 5);

  // Parts along BY_ID: 3, 4, 5, 7. The first is positioned with its
  // lookups, sums and stock.
  EXPECT_EQ(partsFields[0]->GetAsInteger(), 3);
  EXPECT_EQ(curName->GetAsString(), "EUR");
  EXPECT_EQ(sum->GetAsCurrency(), 200000);     // 2.00 x 10
  EXPECT_EQ(sumEur->GetAsCurrency(), 4444);    // 20.00 / 45
  EXPECT_EQ(StockQty(), (Ints{30, 12}));       // Kyiv, Lviv

  partsTable.Next();  // 4: no quantity, in hryvnia
  EXPECT_EQ(curName->GetAsString(), "UAH");
  EXPECT_TRUE(partsFields[4]->IsEmpty());
  EXPECT_EQ(sum->GetAsCurrency(), 0);
  EXPECT_TRUE(StockQty().empty());

  partsTable.Next();  // 5: currency 9 is not in the answer
  EXPECT_TRUE(curName->IsEmpty());
  EXPECT_FALSE(partsTable.AllLinksFound());
  EXPECT_TRUE(sumEur->IsEmpty());
  EXPECT_EQ(StockQty(), (Ints{2}));

  // Locating by a lookup's text and by a code in other letter case, with
  // the key-stripping characters ignored.
  EXPECT_TRUE(partsTable.Locate({"LCURNAME"}, {"uah"}, false, 1));
  EXPECT_EQ(partsFields[0]->GetAsInteger(), 4);
  EXPECT_TRUE(partsTable.Locate({"CODE", "LCURNAME"}, {"br100", "UAH"}, false, 3));
  EXPECT_EQ(partsFields[0]->GetAsInteger(), 7);
  EXPECT_EQ(sum->GetAsCurrency(), 3750000);
  EXPECT_EQ(StockQty(), (Ints{4, 1}));
}

TEST_F(EndToEndTest, ANewAnswerReplacesTheRowsAndTheFilesStayUntouched) {
  LoadAnswer();
  partsTable.GotoRecordNo(4);  // part 4
  LoadAnswer();
  EXPECT_EQ(partsTable.GetRecordCount(), 4);
  EXPECT_EQ(stockTable.GetFileRecordCount(true), 5);
  EXPECT_EQ(partsFields[0]->GetAsInteger(), 3);  // back on the first part
  EXPECT_EQ(StockQty(), (Ints{30, 12}));

  // A new part appended to the memory table takes its currency default.
  partsTable.AddDefault("CUR_ID", TVariant::Int64(2));
  partsTable.Append();
  partsFields[0]->SetAsInteger(11);
  partsFields[3]->SetAsCurrency(50000);
  partsFields[4]->SetAsInteger(2);
  EXPECT_EQ(curName->GetAsString(), "UAH");
  EXPECT_EQ(sum->GetAsCurrency(), 100000);
  partsTable.Post();
  EXPECT_TRUE(StockQty().empty());

  for (TQXTable* t : {&currencyTable, &partsTable, &stockTable}) t->CloseTable(false);
  TQXDataSet disk;
  disk.SetLocation(scratch.Path());
  disk.SetTableName("PARTS");
  disk.OpenTable();
  EXPECT_EQ(disk.GetRecordCount(), 0);
}

}  // namespace
}  // namespace qx
