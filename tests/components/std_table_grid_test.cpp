// The platform's data-aware grid over the dataset adapter on a local table:
// the rows come from the engine along the current tag, keys move the
// adapter, and an edit typed into a cell lands in the table's files.
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/std_table.h"
#include "components/std_table_tables.h"
#include "platform/data_source.h"
#include "platform/ui/db_grids.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"

namespace qx::platform::testing {
namespace {

class StdTableGridTest : public WidgetTest {
 public:
  void Scrolled(TDataSet*) { ++scrolls; }

 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    test::MakeStdTables(dir_.Path(), "");
    table.SetTableName("PARTS");
    table.SetLocation(dir_.Path());
    table.SetIndexName("NAME");
    table.AfterScroll = TDataSetNotifyEvent(this, &StdTableGridTest::Scrolled);
    source.SetDataSet(&table);
    TForm* form = ShownForm(300, 150);
    grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetDefaultRowHeight(20);
    grid->SetDataSource(&source);
    table.Open();
    grid->SetFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int r = 1; r <= grid->RecordRows(); ++r) names.push_back(grid->CellText(2, r));
    return names;
  }
  std::string Current() const { return table.FieldByName("NAME")->AsString(); }
  // The NAME of every record in record order, read by the engine.
  std::vector<std::string> Stored() {
    TQXDataSet ds;
    ds.SetLocation(dir_.Path());
    ds.SetTableName("PARTS");
    ds.OpenTable();
    std::vector<std::string> out;
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      std::string text;
      ds.GetFieldAsStringByName("NAME", text);
      out.push_back(text);
    }
    ds.CloseTable(false);
    return out;
  }

  test::ScratchDir dir_;
  components::TQXStdTable table{nullptr};
  TDataSource source;
  TDBGrid* grid = nullptr;
  int scrolls = 0;
};

TEST_F(StdTableGridTest, RowsFollowTheTagAndKeysMoveTheAdapter) {
  ASSERT_EQ(grid->Columns()->Count(), 3);
  EXPECT_EQ(grid->CellText(2, 0), "NAME");
  const int rows = grid->RecordRows();
  ASSERT_GE(rows, 3);
  ASSERT_LT(rows, 8);
  const std::vector<std::string> sorted = {"arm", "axle", "belt", "bolt", "cam", "gear", "nut", "pin"};
  EXPECT_EQ(Names(), std::vector<std::string>(sorted.begin(), sorted.begin() + rows));
  // Reading the rows moved the adapter nowhere.
  const int before = scrolls;
  Grab(grid);
  EXPECT_EQ(scrolls, before);
  EXPECT_EQ(Current(), "arm");

  Key(Qt::Key_Down);
  EXPECT_EQ(Current(), "axle");
  EXPECT_EQ(grid->Row(), 2);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Current(), "pin");
  EXPECT_EQ(Names(), std::vector<std::string>(sorted.end() - rows, sorted.end()));
  EXPECT_EQ(grid->Row(), rows);
  Key(Qt::Key_Up);
  EXPECT_EQ(Current(), "nut");
  // After a walk up from the last record the next one still follows.
  Key(Qt::Key_Down);
  EXPECT_EQ(Current(), "pin");
}

TEST_F(StdTableGridTest, AnEditTypedInACellLandsInTheFiles) {
  Key(Qt::Key_Down);  // axle
  Key(Qt::Key_Right);
  ASSERT_EQ(grid->SelectedColumn()->FieldName(), "NAME");
  QTest::keyClicks(QApplication::focusWidget(), "axis");
  Key(Qt::Key_Down);
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"bolt", "nut", "gear", "axis", "pin", "cam", "belt", "arm"}));
  EXPECT_EQ(grid->CellText(2, 2), "axis");
  EXPECT_EQ(Current(), "belt");
}

}  // namespace
}  // namespace qx::platform::testing
