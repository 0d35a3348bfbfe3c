// Shared pieces of the table tests: a small orders schema of three tables
// (currencies, orders and their lines) made through the data set, and views
// added by type code.
#pragma once

#include <string>
#include <vector>

#include "data_set_test_support.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"

namespace qx::test {

// A stored view of the table, created by the views list.
inline TQXField* AddView(TQXTable& table, TQXFieldType type, const std::string& name,
                         const std::string& alias = "") {
  TQXField* field = nullptr;
  table.Views->Add(field, type, name, alias);
  return field;
}

struct Row {
  std::vector<TVariant> values;
};

// Creates a table with its fields and tags and fills it; the table object
// is left closed.
inline void MakeTable(const std::string& dir, const std::string& name, const std::vector<FieldDef>& fields,
                      const std::vector<std::pair<std::string, std::string>>& tags,
                      const std::vector<std::vector<TVariant>>& rows) {
  TQXDataSet ds;
  ds.SetLocation(dir);
  ds.SetTableName(name);
  ds.CreateTable(qcpWindows1251, name, dir);
  for (const FieldDef& f : fields) ds.AddField(f.name, f.type, f.size, f.coded, false, 0);
  ds.SetExclusive(true);
  ds.OpenTable();
  for (const auto& [tag, expression] : tags) ds.AddIndex(name + tag, tag, expression, 0, {}, 0, 0);
  for (const auto& row : rows) {
    ds.Append();
    for (std::size_t i = 0; i < row.size(); ++i)
      if (!row[i].IsEmpty()) ds.SetFieldAsVariant(static_cast<int>(i), row[i]);
    ds.Post();
  }
  ds.CloseTable(true);
}

inline TVariant I(std::int64_t v) { return TVariant::Int64(v); }
inline TVariant S(const std::string& v) { return TVariant(v); }
inline TVariant C(std::int64_t scaled) { return TVariant::Currency(scaled); }

// CURRENCY (CUR_ID, CUR_NAME, RATE) by BY_ID; ORDERS (ORD_ID, CUR_ID,
// AMOUNT) by BY_ORD and BY_CUR; LINES (ORD_ID, LINE_NO, QTY) by BY_ORD on
// ORD_ID;LINE_NO.
class OrdersTest : public DataSetTest {
 protected:
  void SetUp() override {
    MakeTable(Dir(), "CURRENCY", {{"CUR_ID", qftLongInt}, {"CUR_NAME", qftLongString, 10}, {"RATE", qftCurrency}},
              {{"BY_ID", "CUR_ID"}},
              {{I(1), S("EUR"), C(45000)}, {I(2), S("UAH"), C(10000)}, {I(3), S("USD"), C(41000)}});
    MakeTable(Dir(), "ORDERS", {{"ORD_ID", qftLongInt}, {"CUR_ID", qftLongInt}, {"AMOUNT", qftCurrency}},
              {{"BY_ORD", "ORD_ID"}, {"BY_CUR", "CUR_ID"}},
              {{I(10), I(1), C(1000000)}, {I(20), I(3), C(20000)}, {I(30), I(9), C(30000)}, {I(40), I(2), C(40000)}});
    MakeTable(Dir(), "LINES", {{"ORD_ID", qftLongInt}, {"LINE_NO", qftLongInt}, {"QTY", qftLongInt}},
              {{"BY_ORD", "ORD_ID;LINE_NO"}},
              {{I(10), I(1), I(5)}, {I(20), I(1), I(7)}, {I(10), I(2), I(6)}, {I(40), I(1), I(8)}, {I(20), I(2), I(9)},
               {I(10), I(3), I(4)}});
    Bind(currency, "CURRENCY");
    Bind(orders, "ORDERS");
    Bind(lines, "LINES");
  }

  void Bind(TQXTable& t, const std::string& name) {
    t.SetLocation(Dir());
    t.SetTableName(name);
    t.SetExclusive(true);
  }

  void OpenAll(const std::string& ordersIndex = "BY_ORD") {
    currency.OpenTable();
    currency.TQXSoftDataSet::SetIndexName("BY_ID");
    orders.OpenTable();
    orders.TQXSoftDataSet::SetIndexName(ordersIndex);
    lines.OpenTable();
    lines.TQXSoftDataSet::SetIndexName("BY_ORD");
  }

  static std::int64_t Get(TQXTable& t, const std::string& field) { return Int(t, field); }

  // The values of a field over the table's current view, from First.
  static std::vector<std::int64_t> Column(TQXTable& t, const std::string& field) {
    std::vector<std::int64_t> v;
    t.TQXSoftDataSet::First();
    while (!t.GetEof()) {
      v.push_back(Int(t, field));
      if (t.TQXSoftDataSet::Next() == 0) break;
    }
    return v;
  }

  TQXTable currency, orders, lines;
};

}  // namespace qx::test
