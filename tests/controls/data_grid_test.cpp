// The data grid over a real file table, driven by real keys, clicks and the
// wheel on real widgets: the frame of records with its row objects reused
// when the frame scrolls by one record, the reaction to the data source's
// codes (a code-1 reload touches only the rows shown), OnOutOfFrame at the
// frame's edges, row multi-selection and deleting a selection, owner
// drawing, in-place editing with its posting, checked paste and auto
// values, and a picture of a grid with a few hundred rows and an open
// editor.
#include "controls/data_grid.h"
#include "controls/grid_inplace_edit.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <set>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table.h"
#include "controls/navigator.h"
#include "foundation/identifiers_storage.h"
#include "platform/ui/stdctrls.h"
#include "platform/conversion_error.h"
#include "platform/ui/forms.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "tables/storage/data_array.h"
#include "foundation/scope_guards.h"

namespace qx::controls {
namespace {

using namespace platform;
using namespace components;

std::string PartName(int id) { return "PART-" + std::to_string(id); }

// The row objects the grid asks for: what was made, updated and emptied.
struct RowObjects {
  void Update(TObject*, TObject*& object, TQXControlUpdateObjectMode mode) {
    switch (mode) {
      case qumCreateObject: object = &made.emplace_back(); break;
      case qumDestroyObject:
        ++destroyed;
        object = nullptr;
        break;
      case qumUpdateValue: ++updates; break;
      case qumEmptyValue: ++empties; break;
    }
  }
  std::deque<TObject> made;
  int destroyed = 0;
  int updates = 0;
  int empties = 0;
};

struct GridEvents {
  void OutOfFrame(TObject*, TQXGridNavigation navigation) { edges.push_back(navigation); }
  void Draw(TObject*, const TRect& rect, int dataIndex, TQXGridColumn*, TGridDrawState state, TObject* object) {
    ++drawn;
    objects.push_back(object);
    // Owner drawing may paint over the default look, then keep it.
    grid->DefaultDrawColumnCell(rect, dataIndex, state);
  }
  std::vector<TQXGridNavigation> edges;
  std::vector<TObject*> objects;
  int drawn = 0;
  TQXCustomGrid* grid = nullptr;
};

class DataGridTest : public testing::WidgetTest {
 protected:
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }
  // PARTS (ID 1..count, NAME, QTY) open on its first record, and a grid of
  // its three fields on a shown form.
  TQXDWGrid* Build(int count, int height = 220, bool deletedShown = false) {
    std::vector<std::vector<TVariant>> rows;
    for (int id = 1; id <= count; ++id) rows.push_back({test::I(id), test::S(PartName(id)), test::I(id * 10)});
    test::MakeTable(scratch.Path(), "PARTS", {{"ID", qftLongInt}, {"NAME", qftLongString, 20}, {"QTY", qftLongInt}},
                    {{"BY_ID", "ID"}}, rows);
    table = new TQXComTable(&module_);
    table->SetLocation(scratch.Path());
    table->SetTableName("PARTS");
    table->SetIndexName("BY_ID");
    table->SetReadOnly(false);
    if (deletedShown) table->SetDeletedRecords(true);
    for (const char* name : {"ID", "NAME", "QTY"}) {
      TQXCustomField* f = std::string(name) == "NAME" ? static_cast<TQXCustomField*>(new TQXStringField(&module_))
                                                      : new TQXLongIntField(&module_);
      f->SetFieldKind(qfkData);
      f->SetFieldName(name);
      f->SetDataSource(table);
      fields.push_back(f);
    }
    table->Open();
    table->First();
    TForm* form = ShownForm(420, height + 20);
    grid = new TQXDWGrid(form);
    events.grid = grid;
    grid->OnUpdateObject = TQXControlUpdateObjectEvent(&objects, &RowObjects::Update);
    grid->OnOutOfFrame = TQXGridOutOfFrameEvent(&events, &GridEvents::OutOfFrame);
    grid->SetParent(form);
    grid->SetBounds(8, 8, 400, height);
    for (TQXCustomField* f : fields) grid->Columns()->Add()->SetField(f);
    grid->SetDataSource(table);
    grid->SetFocus();
    Settle();
    return grid;
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(WidgetOf(grid), key, mods);
    Settle();
  }
  // The record numbers of the frame's rows.
  std::vector<std::int64_t> Frame() const {
    std::vector<std::int64_t> out;
    for (int d = 0; d < grid->DataRowCount(); ++d) out.push_back(grid->RowRecord(d).RecordNo);
    return out;
  }
  // A key pressed while a modifier is held down all along (QTest's own
  // clicks press and release the modifier around every key).
  void KeyHeld(Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(WidgetOf(grid), &press);
    QApplication::sendEvent(WidgetOf(grid), &release);
    Settle();
  }
  static std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t r = from; r <= to; ++r) out.push_back(r);
    return out;
  }
  QPoint CellCenter(int col, int dataRow) const {
    TRect r = grid->CellRect(col, dataRow + grid->FixedRows());
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void Click(int col, int dataRow, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, mods, CellCenter(col, dataRow));
    Settle();
  }

  test::ScratchDir scratch;
  TDataModule module_;
  TQXComTable* table = nullptr;
  std::vector<TQXCustomField*> fields;
  TQXDWGrid* grid = nullptr;
  RowObjects objects;
  GridEvents events;
};

// ---------------------------------------------------------------------------

TEST_F(DataGridTest, TheFrameHoldsAsManyRecordsAsFitAndFollowsTheSource) {
  Build(200);
  const int rows = grid->DataRowCount();
  ASSERT_GT(rows, 3);
  EXPECT_EQ(grid->RowCount(), grid->GetPageRowCount());
  EXPECT_EQ(Frame(), Range(1, rows));
  EXPECT_EQ(grid->CurrentDataRow(), 0);
  EXPECT_EQ(grid->Columns()->Items(1)->Text(2), PartName(3));

  // Ctrl+End shows the table's end in the frame's last row; Ctrl+Home the
  // start in the first.
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(table->RecordNo(), 200);
  EXPECT_EQ(Frame(), Range(200 - rows + 1, 200));
  EXPECT_EQ(grid->CurrentDataRow(), rows - 1);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Frame(), Range(1, rows));
  EXPECT_EQ(grid->CurrentDataRow(), 0);

  // A move of the source elsewhere keeps the current row where it was and
  // fills the frame around the record.
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  table->GotoRecordNo(100);
  Settle();
  EXPECT_EQ(grid->CurrentDataRow(), 2);
  EXPECT_EQ(Frame(), Range(98, 98 + rows - 1));
  EXPECT_EQ(grid->Columns()->Items(1)->Text(2), PartName(100));
}

// The frame holds the data rows that show whole and no more: at every
// height, with and without the title row, each data row lies inside the
// client area, and the room left below the last one is less than a row
// (the searches size their pages from this count).
TEST_F(DataGridTest, TheFrameHoldsOnlyRowsThatShowWhole) {
  Build(200, 310);
  for (bool titles : {true, false}) {
    if (!titles) grid->SetOptions(grid->Options() & ~(1u << qgTitles));
    for (int height : {100, 163, 220, 260, 301}) {
      grid->SetBounds(8, 8, 400, height);
      Settle();
      const std::string where = "height " + std::to_string(height) + (titles ? " with titles" : " without");
      const int rows = grid->DataRowCount();
      ASSERT_GT(rows, 0) << where;
      EXPECT_EQ(grid->FixedRows(), titles ? 1 : 0) << where;
      const int client = grid->ClientHeight();
      const TRect last = grid->CellRect(0, grid->FixedRows() + rows - 1);
      EXPECT_LE(last.Bottom, client) << where;
      // A further row with its line above it would not fit whole.
      EXPECT_GT(last.Bottom + grid->GridLineWidth() + grid->DefaultRowHeight(), client) << where;
      EXPECT_EQ(grid->VisibleRowCount(), rows) << where;
    }
  }
}

TEST_F(DataGridTest, OneRowShiftsReuseTheRowObjects) {
  Build(100);
  const int rows = grid->DataRowCount();
  for (int i = 1; i < rows; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(grid->CurrentDataRow(), rows - 1);
  EXPECT_EQ(Frame(), Range(1, rows));
  const std::size_t made = objects.made.size();
  std::vector<TObject*> before;
  for (int d = 0; d < rows; ++d) before.push_back(grid->RowRecord(d).Object);

  // One row past the bottom: the frame scrolls by one record, the top
  // row's object comes back at the bottom, and nothing is made anew.
  Key(Qt::Key_Down);
  EXPECT_EQ(table->RecordNo(), rows + 1);
  EXPECT_EQ(Frame(), Range(2, rows + 1));
  EXPECT_EQ(grid->CurrentDataRow(), rows - 1);
  EXPECT_EQ(objects.made.size(), made);
  for (int d = 0; d + 1 < rows; ++d) EXPECT_EQ(grid->RowRecord(d).Object, before[static_cast<std::size_t>(d + 1)]);
  EXPECT_EQ(grid->RowRecord(rows - 1).Object, before[0]);
  EXPECT_EQ(grid->Columns()->Items(1)->Text(0), PartName(2));
  EXPECT_EQ(grid->Columns()->Items(1)->Text(rows - 1), PartName(rows + 1));

  // And back up past the top the other way.
  for (int i = 1; i < rows; ++i) Key(Qt::Key_Up);
  EXPECT_EQ(grid->CurrentDataRow(), 0);
  Key(Qt::Key_Up);
  EXPECT_EQ(Frame(), Range(1, rows));
  EXPECT_EQ(grid->RowRecord(0).Object, before[0]);
  EXPECT_EQ(objects.made.size(), made);
  EXPECT_EQ(grid->Columns()->Items(2)->Text(0), "10");
}

TEST_F(DataGridTest, OutOfFrameFiresAtTheFramesEdges) {
  Build(100);
  const int rows = grid->DataRowCount();
  Key(Qt::Key_Up);  // first row: the user left the frame upwards
  ASSERT_EQ(events.edges.size(), 1u);
  EXPECT_EQ(events.edges[0], qgnUp);
  Key(Qt::Key_Down);  // inside the frame: nothing
  EXPECT_EQ(events.edges.size(), 1u);
  for (int i = 2; i < rows; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(events.edges.size(), 1u);
  Key(Qt::Key_Down);  // from the last filled row
  ASSERT_EQ(events.edges.size(), 2u);
  EXPECT_EQ(events.edges[1], qgnDown);
  Key(Qt::Key_PageDown);
  ASSERT_EQ(events.edges.size(), 3u);
  EXPECT_EQ(events.edges[2], qgnNext);
  EXPECT_EQ(table->RecordNo(), rows + 1 + rows);
  Key(Qt::Key_PageUp);
  ASSERT_EQ(events.edges.size(), 4u);
  EXPECT_EQ(events.edges[3], qgnPrior);
  EXPECT_EQ(table->RecordNo(), rows + 1);
  // The wheel moves one row as the keys do.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(WidgetOf(grid), &wheel);
  Settle();
  EXPECT_EQ(table->RecordNo(), rows + 2);
}

TEST_F(DataGridTest, AReloadTouchesOnlyTheRowsShown) {
  Build(500);
  const int rows = grid->DataRowCount();
  objects.updates = 0;
  // A long load disables the controls and enables them again: code 1.
  const std::int32_t level = table->DisableControls(false);
  table->GotoRecordNo(250);
  table->EnableControls(level);
  Settle();
  EXPECT_EQ(objects.updates, rows);
  EXPECT_EQ(grid->RowRecord(grid->CurrentDataRow()).RecordNo, 250);
  EXPECT_EQ(table->RecordNo(), 250);
}

TEST_F(DataGridTest, ClicksAndCtrlClicksMoveAndSelectRows) {
  Build(60);
  grid->SetOptions(grid->Options() | (1u << qgMultiSelectRows));
  Settle();
  Click(2, 4);
  EXPECT_EQ(table->RecordNo(), 5);
  EXPECT_EQ(grid->CurrentDataRow(), 4);
  EXPECT_EQ(Frame()[0], 1);  // the frame kept its place
  EXPECT_EQ(grid->SelectedRows()->Count(), 0);
  // Ctrl+click toggles the row clicked and, on the first toggle, the row
  // left.
  Click(1, 2, Qt::ControlModifier);
  EXPECT_EQ(table->RecordNo(), 3);
  EXPECT_TRUE(grid->SelectedRows()->IsSelected(3));
  EXPECT_TRUE(grid->SelectedRows()->IsSelected(5));
  Click(0, 6);  // the indicator toggles too
  EXPECT_TRUE(grid->SelectedRows()->IsSelected(7));
  EXPECT_EQ(grid->SelectedRows()->Count(), 3);
  // A plain click on the data clears the selection.
  Click(1, 1);
  EXPECT_EQ(grid->SelectedRows()->Count(), 0);
  EXPECT_EQ(table->RecordNo(), 2);
}

TEST_F(DataGridTest, ShiftArrowsAndTheRangeAnchorSelectRecords) {
  Build(60);
  grid->SetOptions(grid->Options() | (1u << qgMultiSelectRows));
  Settle();
  auto selection = [&] {
    std::vector<std::int64_t> out;
    for (int i = 0; i < grid->SelectedRows()->Count(); ++i) out.push_back(grid->SelectedRows()->Items(i));
    return out;
  };
  // Shift held down while Down goes three times: the rows passed are
  // selected; Up with Shift still held gives the last one back.
  QTest::keyPress(WidgetOf(grid), Qt::Key_Shift);
  for (int i = 0; i < 3; ++i) KeyHeld(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(selection(), Range(1, 4));
  KeyHeld(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(selection(), Range(1, 3));
  QTest::keyRelease(WidgetOf(grid), Qt::Key_Shift);
  std::vector<std::int64_t> selected;
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid->SelectedRows()->Count(), 0);

  // Alt+Down sets the anchor here; Ctrl+S from further down walks back to
  // it, and the source ends where the walk ended.
  table->GotoRecordNo(10);
  Settle();
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(grid->SelectedRows()->Anchor(), 10);
  table->GotoRecordNo(14);
  Settle();
  Key(Qt::Key_S, Qt::ControlModifier);
  selected.clear();
  for (int i = 0; i < grid->SelectedRows()->Count(); ++i) selected.push_back(grid->SelectedRows()->Items(i));
  EXPECT_EQ(selected, Range(10, 14));
  EXPECT_EQ(grid->SelectedRows()->Anchor(), 0);
  EXPECT_THROW(grid->SelectedRows()->Items(5), EListError);
}

TEST_F(DataGridTest, DeletingASelectionAppliesTheConfirmedActionOnly) {
  // Deleted records stay in view, marked: record 4 is deleted before the
  // selection is made, so a delete over 2, 4 and 6 must not bring it back.
  Build(30, 220, true);
  grid->SetOptions(grid->Options() | (1u << qgMultiSelectRows));
  grid->SetReadOnly(false);
  table->GotoRecordNo(4);
  table->Delete();
  Settle();
  ASSERT_TRUE(table->RecordDeleted());
  for (std::int64_t r : {2, 4, 6}) grid->SelectedRows()->Add(r);
  table->GotoRecordNo(2);
  Settle();
  boxes.Answer(IDOK);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Delete all selected records?");
  for (std::int64_t r : {2, 4, 6}) {
    table->GotoRecordNo(r);
    EXPECT_TRUE(table->RecordDeleted()) << r;
  }
  for (std::int64_t r : {1, 3, 5, 7}) {
    table->GotoRecordNo(r);
    EXPECT_FALSE(table->RecordDeleted()) << r;
  }
  EXPECT_EQ(grid->SelectedRows()->Count(), 0);

  // Recall, confirmed, recalls the selected records that are deleted and
  // leaves a selected live record alone.
  for (std::int64_t r : {2, 3}) grid->SelectedRows()->Add(r);
  table->GotoRecordNo(2);
  Settle();
  boxes.Answer(IDOK);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(boxes.Shown().back().Text, "Recall all selected records?");
  table->GotoRecordNo(2);
  EXPECT_FALSE(table->RecordDeleted());
  table->GotoRecordNo(3);
  EXPECT_FALSE(table->RecordDeleted());

  // Cancelled, nothing happens and the selection stays.
  grid->SelectedRows()->Add(7);
  boxes.Answer(IDCANCEL);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  table->GotoRecordNo(7);
  EXPECT_FALSE(table->RecordDeleted());
  EXPECT_EQ(grid->SelectedRows()->Count(), 1);
}

TEST_F(DataGridTest, ASelectedRecordThatIsGoneIsSkipped) {
  // Deleted records hidden: a selected record deleted behind the grid's
  // back cannot be reached, and the grid must not act on whatever record
  // the source stands on instead.
  Build(30);
  grid->SetOptions((grid->Options() | (1u << qgMultiSelectRows)) & ~(1u << qgConfirmDelete));
  grid->SetReadOnly(false);
  grid->SelectedRows()->Add(5);
  grid->SelectedRows()->Add(9);
  table->GotoRecordNo(5);
  table->Delete();
  table->GotoRecordNo(12);
  Settle();
  const std::int64_t before = table->RecordCount();
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(table->RecordCount(), before - 1);
  EXPECT_FALSE(table->RecordExists(9) && (table->GotoRecordNo(9), table->RecordNo() == 9 && !table->RecordDeleted()));
  table->GotoRecordNo(12);
  EXPECT_EQ(table->RecordNo(), 12);
}

TEST_F(DataGridTest, DeletingTheCurrentRecordClosesTheGap) {
  Build(40);
  grid->SetReadOnly(false);
  grid->SetOptions(grid->Options() & ~(1u << qgConfirmDelete));
  const int rows = grid->DataRowCount();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(grid->CurrentDataRow(), 2);
  std::vector<std::int64_t> expected = {1, 2};
  for (int r = 4; static_cast<int>(expected.size()) < rows; ++r) expected.push_back(r);
  EXPECT_EQ(Frame(), expected);
  EXPECT_EQ(grid->Columns()->Items(1)->Text(2), PartName(4));
}

TEST_F(DataGridTest, CtrlInsertAppendsAndEscGivesTheRowBack) {
  Build(10);
  grid->SetReadOnly(false);
  Key(Qt::Key_Down);
  const std::vector<std::int64_t> before = Frame();
  Key(Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(table->State(), qdsInsert);
  EXPECT_TRUE(grid->StartedEdit());
  EXPECT_EQ(grid->RowRecord(grid->CurrentDataRow()).RecordNo, -1);
  Key(Qt::Key_Escape);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Frame(), before);
}

TEST_F(DataGridTest, OwnerDrawingGetsTheRowObjects) {
  Build(50);
  grid->OnDrawColumnCell = TQXGridDrawColumnCellEvent(&events, &GridEvents::Draw);
  grid->Invalidate();
  QImage image = Grab(grid);
  EXPECT_FALSE(image.isNull());
  EXPECT_GE(events.drawn, grid->DataRowCount() * 3);
  for (TObject* o : events.objects) {
    bool known = false;
    for (int d = 0; d < grid->DataRowCount(); ++d) known = known || grid->RowRecord(d).Object == o;
    EXPECT_TRUE(known);
  }
  // DefaultDrawing makes the grid paint the columns itself.
  events.drawn = 0;
  grid->SetDefaultDrawing(true);
  Grab(grid);
  EXPECT_EQ(events.drawn, 0);
}

TEST_F(DataGridTest, GrowingTheControlLoadsTheRowsItGains) {
  Build(100, 160);
  const int rows = grid->DataRowCount();
  Key(Qt::Key_Down);
  grid->SetBounds(8, 8, 400, 320);
  Settle();
  const int grown = grid->DataRowCount();
  EXPECT_GT(grown, rows);
  EXPECT_EQ(Frame(), Range(1, grown));
  EXPECT_EQ(grid->CurrentDataRow(), 1);
  grid->SetBounds(8, 8, 400, 160);
  Settle();
  EXPECT_EQ(grid->DataRowCount(), rows);
  EXPECT_EQ(table->RecordNo(), 2);
  EXPECT_EQ(grid->RowRecord(grid->CurrentDataRow()).RecordNo, 2);
}

// An empty source shows no row: its first row, where the current record
// would be, is background across its cells and the lines between them.
TEST_F(DataGridTest, AnEmptySourceLeavesNoGridLineInItsFirstRow) {
  Build(0);
  grid->Invalidate();
  const QImage image = Grab(grid);
  const TRect first = grid->CellRect(1, grid->FixedRows());
  const TRect second = grid->CellRect(2, grid->FixedRows());
  const int y = (first.Top + first.Bottom) / 2;
  std::set<QRgb> colours;
  for (int x = first.Left + 3; x < second.Right - 3; ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(colours.size(), 1u);
  image.save("data_grid_empty.png");
}

TEST_F(DataGridTest, ClosingEmptiesTheFrameAndOpeningFillsIt) {
  Build(20);
  table->Close();
  Settle();
  EXPECT_EQ(grid->LastFilledRow(), -1);
  table->Open();
  Settle();
  EXPECT_EQ(Frame(), Range(1, grid->DataRowCount()));
}

struct ColumnEvents {
  void Enter(TObject*, TQXGridColumn* c) { entered.push_back(c->Index()); }
  void Exit(TObject*, TQXGridColumn* c) { exited.push_back(c->Index()); }
  void RefuseMove(TObject*, TQXGridColumn*, TQXGridColumnActionType type, bool& can) {
    if (type == qctMove && refuse) can = false;
  }
  std::vector<int> entered, exited;
  bool refuse = false;
};

TEST_F(DataGridTest, ColumnsAreSelectedMovedAndHiddenFromTheKeyboardAndTitles) {
  Build(30);
  ColumnEvents columns;
  grid->OnColEnter = TQXGridColumnEvent(&columns, &ColumnEvents::Enter);
  grid->OnColExit = TQXGridColumnEvent(&columns, &ColumnEvents::Exit);
  grid->CanColumnActionProc = TQXGridColumnCanActionProc(&columns, &ColumnEvents::RefuseMove);
  Key(Qt::Key_Right);
  EXPECT_EQ(grid->CurrentColumn()->Index(), 1);
  EXPECT_EQ(columns.exited, std::vector<int>{0});
  EXPECT_EQ(columns.entered, std::vector<int>{1});
  // A row change leaves the column too (the grid follows the source there),
  // without entering it again; so does a move of the source by code.
  Key(Qt::Key_Down);
  EXPECT_EQ(columns.exited, (std::vector<int>{0, 1}));
  table->Prior();
  Settle();
  EXPECT_EQ(columns.exited, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(columns.entered, std::vector<int>{1});
  EXPECT_EQ(grid->CurrentDataRow(), 0);
  // End goes to the last column.
  Key(Qt::Key_End);
  EXPECT_EQ(grid->CurrentColumn()->Index(), 2);
  // Ctrl+1 brings the current column to the front; refused, nothing moves.
  columns.refuse = true;
  Key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(grid->Columns()->Items(0)->Field()->FieldName(), "ID");
  columns.refuse = false;
  Key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(grid->Columns()->Items(0)->Field()->FieldName(), "QTY");
  EXPECT_EQ(grid->CurrentColumn()->Field()->FieldName(), "QTY");
  EXPECT_EQ(grid->Columns()->Items(0)->Text(0), "10");

  // Ctrl+click on titles selects columns; hiding them keeps the others.
  TRect title = grid->CellRect(2, 0);
  QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, Qt::ControlModifier,
                    QPoint((title.Left + title.Right) / 2, (title.Top + title.Bottom) / 2));
  Settle();
  ASSERT_EQ(grid->SelectedColumns()->Count(), 1);
  EXPECT_EQ(grid->SelectedColumns()->Items(0)->Field()->FieldName(), "ID");
  grid->HideSelectedColumns();
  EXPECT_FALSE(grid->Columns()->Items(1)->Visible());
  EXPECT_EQ(grid->SelectedColumns()->Count(), 0);
  grid->ShowAllColumns();
  EXPECT_TRUE(grid->Columns()->Items(1)->Visible());
  // Ctrl+C copies the current cell's text.
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard().AsText(), "10");
}

// FixedColumns takes 0 up to one less than the columns, so that one column
// always scrolls; any other count is refused and the fixed area stays. The
// current column moves out of a fixed area that grows over it.
TEST_F(DataGridTest, FixedColumnsRefusesACountThatLeavesNoColumnToScroll) {
  Build(30);
  ASSERT_EQ(grid->Columns()->Count(), 3);
  grid->FocusColumn(grid->Columns()->Items(0));
  grid->SetFixedColumns(2);
  EXPECT_EQ(grid->FixedColumns(), 2);
  EXPECT_EQ(grid->FixedCols(), 3);
  EXPECT_EQ(grid->CurrentColumn()->Index(), 2);
  for (int refused : {3, 4, -1}) {
    SCOPED_TRACE(refused);
    grid->SetFixedColumns(refused);
    EXPECT_EQ(grid->FixedColumns(), 2);
    EXPECT_EQ(grid->FixedCols(), 3);
  }
  grid->SetFixedColumns(0);
  EXPECT_EQ(grid->FixedColumns(), 0);
  EXPECT_EQ(grid->FixedCols(), 1);
}

TEST_F(DataGridTest, AGridWithItsDefaultOptionsTakesAColumnBorderDrag) {
  // No options set: the defaults (column sizing among them) hold as they
  // do for a grid given them explicitly.
  Build(5);
  ASSERT_TRUE(HasOption(grid->Options(), qgColumnResize));
  TQXGridColumn* column = grid->Columns()->Items(0);
  const int before = column->Width();
  int col = -1;
  for (int c = 0; c < grid->ColCount(); ++c)
    if (grid->ColumnOf(c) == column) col = c;
  ASSERT_GE(col, 0);
  const TRect title = grid->CellRect(col, 0);
  const QPoint border(title.Right, (title.Top + title.Bottom) / 2);
  QWidget* w = WidgetOf(grid);
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, border);
  QMouseEvent move(QEvent::MouseMove, QPointF(border + QPoint(30, 0)), w->mapToGlobal(QPointF(border + QPoint(30, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, border + QPoint(30, 0));
  Settle();
  EXPECT_EQ(column->Width(), before + 30);
}

TEST_F(DataGridTest, ATitleCutByItsColumnShowsItsWholeTextAsTheHint) {
  Build(5);
  struct Case {
    const char* caption;
    int width;
    const char* ownHint;
    const char* shown;  // the grid's hint over the title
  };
  const Case cases[] = {
      {"A rather long title|second line", 30, "", "A rather long title second line"},
      {"Id", 120, "", ""},
      {"Another long title", 30, "Its own hint", "Its own hint"},
  };
  for (int i = 0; i < 3; ++i) {
    TQXGridColumn* column = grid->Columns()->Items(i);
    column->Title()->SetCaption(cases[i].caption);
    column->Title()->SetHint(cases[i].ownHint);
    column->SetWidth(cases[i].width);
  }
  Settle();
  for (int i = 0; i < 3; ++i) {
    int col = -1;
    for (int c = 0; c < grid->ColCount(); ++c)
      if (grid->ColumnOf(c) == grid->Columns()->Items(i)) col = c;
    ASSERT_GE(col, 0);
    const TRect r = grid->CellRect(col, 0);
    QTest::mouseMove(WidgetOf(grid), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    Settle();
    EXPECT_EQ(grid->Hint(), cases[i].shown) << cases[i].caption;
  }
}

// A column's new title reaches the screen at once, also when nothing else
// of the grid changes: the title row keeps its height and the column its
// width, so no resize repaints the row. The screen's picture of the title
// row must then be the row as the grid draws it now, not the old one.
TEST_F(DataGridTest, ANewTitleReachesTheScreenWithoutAResize) {
  Build(5);
  TQXGridColumn* column = grid->Columns()->Items(1);
  column->Title()->SetCaption("Name UAH");
  Settle();
  const int width = column->Width();
  const int titleHeight = grid->RowHeights(0);
  auto titleRow = [&](const QImage& picture) { return picture.copy(0, 0, picture.width(), titleHeight + 2); };
  const QImage before = titleRow(testing::ScreenPicture(WidgetOf(grid)));
  column->Title()->SetCaption("Name EUR");
  Settle();
  // The case needs a title that leaves both as they were.
  ASSERT_EQ(column->Width(), width);
  ASSERT_EQ(grid->RowHeights(0), titleHeight);
  const QImage shown = titleRow(testing::ScreenPicture(WidgetOf(grid)));
  const QImage drawn = titleRow(Grab(grid));
  EXPECT_TRUE(shown != before) << "the screen still shows the old title";
  EXPECT_TRUE(shown == drawn) << "the screen shows another title row than the grid draws";
}

TEST_F(DataGridTest, TheScrollBarShowsWhereTheSourceStands) {
  Build(100);
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 0);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 2);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 4);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 0);
  // Closed, the bar stands in the middle and the grid takes no keys.
  table->Close();
  Settle();
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 2);
  Key(Qt::Key_Down);
  EXPECT_FALSE(table->Active());
}

// ---- in-place editing -------------------------------------------------------

struct PostGuard {
  void Refuse(TObject*, bool&) {
    if (refuse) throw std::runtime_error("post refused");
  }
  bool refuse = false;
};

class DataGridEditTest : public DataGridTest {
 protected:
  // STOCK: ID, LW (LongWord), W (Word), U64 (UInt64), FLAG (Boolean), QTY
  // (LongInt); an editable grid of all six.
  void BuildStock() {
    std::vector<std::vector<TVariant>> rows;
    for (int id = 1; id <= 20; ++id)
      rows.push_back({test::I(id), test::I(id), test::I(id), test::I(id), TVariant(false), test::I(0)});
    test::MakeTable(scratch.Path(), "STOCK",
                    {{"ID", qftLongInt}, {"LW", qftLongWord}, {"W", qftWord}, {"U64", qftUInt64},
                     {"FLAG", qftBoolean}, {"QTY", qftLongInt}},
                    {{"BY_ID", "ID"}}, rows);
    table = new TQXComTable(&module_);
    table->SetLocation(scratch.Path());
    table->SetTableName("STOCK");
    table->SetIndexName("BY_ID");
    table->SetReadOnly(false);
    table->SetOnBeforePost(TQXExecuteQuery(&guard, &PostGuard::Refuse));
    for (const char* name : {"ID", "LW", "W", "U64", "FLAG", "QTY"}) {
      std::string n = name;
      TQXCustomField* f = n == "W"      ? static_cast<TQXCustomField*>(new TQXWordField(&module_))
                          : n == "FLAG" ? static_cast<TQXCustomField*>(new TQXBooleanField(&module_))
                          : n == "LW" || n == "U64" ? static_cast<TQXCustomField*>(new TQXCardinalField(&module_))
                                                    : new TQXLongIntField(&module_);
      // The unsigned types without a class of their own: a cardinal
      // field of that type.
      if (n == "LW") f->ProviderField()->SetType(qftLongWord);
      if (n == "U64") f->ProviderField()->SetType(qftUInt64);
      f->SetFieldKind(qfkData);
      f->SetFieldName(name);
      f->SetDataSource(table);
      fields.push_back(f);
    }
    table->Open();
    table->First();
    TForm* form = ShownForm(520, 240);
    grid = new TQXDWGrid(form);
    grid->SetParent(form);
    grid->SetBounds(8, 8, 500, 220);
    for (TQXCustomField* f : fields) {
      TQXGridColumn* c = grid->Columns()->Add();
      c->SetField(f);
      c->SetReadOnly(false);
    }
    grid->SetReadOnly(false);
    grid->SetDataSource(table);
    grid->SetFocus();
    Settle();
  }
  TQXGridColumn* Column(const char* name) {
    for (int i = 0; i < grid->Columns()->Count(); ++i)
      if (grid->Columns()->Items(i)->Field()->FieldName() == name) return grid->Columns()->Items(i);
    return nullptr;
  }
  TQXCustomField* Field(const char* name) { return Column(name)->Field(); }
  QWidget* Editor() const { return WidgetOf(grid->InplaceEditor()); }
  void Type(QWidget* widget, const char* text) {
    QTest::keyClicks(widget, text);
    Settle();
  }
  PostGuard guard;
};

TEST_F(DataGridEditTest, TypingOpensTheEditorAndEnterPostsTheText) {
  BuildStock();
  grid->FocusColumn(Column("QTY"));
  Key(Qt::Key_Down);
  Type(WidgetOf(grid), "7");
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_TRUE(grid->StartedEdit());
  Type(Editor(), "5");
  EXPECT_EQ(grid->InplaceEditor()->Text(), "75");
  QTest::keyClick(Editor(), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(table->RecordNo(), 2);
  EXPECT_EQ(Field("QTY")->AsInteger(), 75);
  EXPECT_EQ(Column("QTY")->Text(grid->CurrentDataRow()), "75");
  // A character the field refuses opens nothing.
  Type(WidgetOf(grid), "x");
  EXPECT_FALSE(grid->EditorMode());
  // A read-only column opens nothing either.
  Column("QTY")->SetReadOnly(true);
  Type(WidgetOf(grid), "3");
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(DataGridEditTest, EscGivesTheEditUp) {
  BuildStock();
  grid->FocusColumn(Column("QTY"));
  Type(WidgetOf(grid), "9");
  ASSERT_TRUE(grid->EditorMode());
  QTest::keyClick(Editor(), Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Field("QTY")->AsInteger(), 0);
}

TEST_F(DataGridEditTest, AFailedPostLeavesTheRecordInEditWithTheChange) {
  BuildStock();
  grid->FocusColumn(Column("QTY"));
  guard.refuse = true;
  Type(WidgetOf(grid), "5");
  ASSERT_TRUE(grid->EditorMode());
  QTest::keyClick(Editor(), Qt::Key_Return);
  Settle();
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_NE(boxes.Shown().back().Text.find("post refused"), std::string::npos);
  // The record is still in edit with the user's value, and the controls
  // are enabled again.
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(Field("QTY")->AsInteger(), 5);
  EXPECT_TRUE(table->ControlsEnabled());
  // Ctrl+Enter without AutoSave posts; refused again, nothing is lost.
  grid->SetAutoSave(false);
  grid->HideEditor();
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(Field("QTY")->AsInteger(), 5);
  guard.refuse = false;
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(table->State(), qdsBrowse);
  table->GotoRecordNo(1);
  EXPECT_EQ(Field("QTY")->AsInteger(), 5);
}

// Every integer type is checked against its own range: a LongWord takes
// three thousand million, which a check of the unsigned types as 32-bit
// signed integers would refuse though the field stores it, and a Byte or a
// Word refuses what does not fit it.
TEST(GridPaste, TextsAreCheckedAgainstTheFieldsOwnRange) {
  struct Case {
    TQXFieldType type;
    std::string text;
    const char* expected;  // nullptr: refused
  };
  const std::vector<Case> cases = {
      {qftLongWord, "3 000 000 000", "3000000000"},
      {qftLongWord, "4294967295", "4294967295"},
      {qftLongWord, "4294967296", nullptr},
      {qftWord, "70000", nullptr},
      {qftWord, "65 535", "65535"},
      {qftByte, "-1", nullptr},
      {qftByte, "255", "255"},
      {qftUInt64, "3000000000", "3000000000"},
      {qftUInt64, "18446744073709551615", "18446744073709551615"},
      {qftUInt64, "18446744073709551616", nullptr},
      {qftShortInt, "128", nullptr},
      {qftShortInt, "-128", "-128"},
      {qftLongInt, "12 345", "12345"},
      {qftLongInt, std::string("1\xA0") + "000", "1000"},
      {qftLongInt, "12abc", nullptr},
      {qftLongInt, "3000000000", nullptr},
      {qftInt64, "3000000000", "3000000000"},
      {qftDouble, "1 234,5", "1234,5"},
      {qftDouble, "1.2.3", nullptr},
      {qftCurrency, "10,25", "10,25"},
      {qftBoolean, "True", "True"},
      {qftBoolean, "maybe", nullptr},
      {qftDate, "31.12.2020", "31.12.2020"},
      {qftDate, "not a date", nullptr},
      {qftLongString, "any text", "any text"},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(CheckedPasteText(c.type, c.text), c.expected) << c.text;
    } else {
      EXPECT_THROW(CheckedPasteText(c.type, c.text), EConvertError) << c.text;
    }
  }
}

TEST_F(DataGridEditTest, PasteFromTheClipboardIsChecked) {
  BuildStock();
  // A LongWord cell takes three thousand million, spaces and all.
  grid->FocusColumn(Column("LW"));
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  Clipboard().SetAsText("3 000 000 000");
  QTest::keyClick(Editor(), Qt::Key_V, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(grid->InplaceEditor()->Text(), "3000000000");
  QTest::keyClick(Editor(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Field("LW")->AsVariant().ToInt64(), 3000000000LL);
  // A Word cell refuses 70 000: the editor keeps its text and the error is
  // shown.
  grid->FocusColumn(Column("W"));
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  const std::string before = grid->InplaceEditor()->Text();
  Clipboard().SetAsText("70000");
  QTest::keyClick(Editor(), Qt::Key_V, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(grid->InplaceEditor()->Text(), before);
  ASSERT_FALSE(boxes.Shown().empty());
  QTest::keyClick(Editor(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(Field("W")->AsInteger(), 1);
  // A UInt64 cell takes a value above 2^31.
  grid->FocusColumn(Column("U64"));
  Key(Qt::Key_F2);
  Clipboard().SetAsText("5 000 000 000");
  QTest::keyClick(Editor(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(Editor(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(Field("U64")->AsVariant().ToInt64(), 5000000000LL);
}

TEST_F(DataGridEditTest, AutoValuesToggleWithTheShortcutAndNeverOpenTheEditor) {
  BuildStock();
  TQXGridColumn* flag = Column("FLAG");
  flag->SetAutoValuesBrowse("No;Yes");
  flag->SetAutoValuesShortCut(ShortCut(VK_F3, 0));
  grid->FocusColumn(flag);
  Key(Qt::Key_F3);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_TRUE(Field("FLAG")->AsVariant().ToBoolean());
  EXPECT_EQ(flag->Text(grid->CurrentDataRow()), "Yes");
  Key(Qt::Key_F3);
  EXPECT_FALSE(Field("FLAG")->AsVariant().ToBoolean());
  Key(Qt::Key_Return);
  EXPECT_FALSE(grid->EditorMode());
  // Three items cycle off, on, empty, off.
  TQXGridColumn* qty = Column("QTY");
  qty->SetAutoValuesBrowse("-;0;1");
  qty->SetAutoValuesShortCut(ShortCut(VK_F3, 0));
  grid->FocusColumn(qty);
  Key(Qt::Key_F3);
  EXPECT_EQ(Field("QTY")->AsInteger(), 1);
  Key(Qt::Key_F3);
  EXPECT_TRUE(Field("QTY")->IsEmpty());
  EXPECT_EQ(qty->Text(grid->CurrentDataRow()), "-");
  Key(Qt::Key_F3);
  EXPECT_FALSE(Field("QTY")->IsEmpty());
  EXPECT_EQ(Field("QTY")->AsInteger(), 0);
}

// ---------------------------------------------------------------------------
// Drop-downs, leaving the editor, and copying a grid

struct ColumnCalls {
  void Change(TObject*) { ++changes; }
  void DropDown(TObject*) { ++dropDowns; }
  void CloseUp(TObject*) { ++closeUps; }
  void RefuseEdit(TObject*, bool& allow) {
    if (refuseEdit) allow = false;
  }
  int changes = 0;
  int dropDowns = 0;
  int closeUps = 0;
  bool refuseEdit = false;
};

class DataGridDropDownTest : public DataGridEditTest {
 protected:
  // QTY shows through a value list ("none" 0, "one" 1, "two" 2).
  TQXGridColumn* ValueListColumn() {
    values.Add("none", test::I(0));
    values.Add("one", test::I(1));
    values.Add("two", test::I(2));
    TQXGridColumn* qty = Column("QTY");
    qty->SetValueList(&values);
    qty->OnChange = TNotifyEvent(&calls, &ColumnCalls::Change);
    qty->OnDropDown = TNotifyEvent(&calls, &ColumnCalls::DropDown);
    qty->OnCloseUp = TNotifyEvent(&calls, &ColumnCalls::CloseUp);
    // The rows take the list's texts when they are read again.
    table->Refresh();
    grid->FocusColumn(qty);
    Settle();
    return qty;
  }
  TQXGridInplaceEdit* Edit() const { return dynamic_cast<TQXGridInplaceEdit*>(grid->InplaceEditor()); }
  TQXKeyValueList values;
  ColumnCalls calls;
};

TEST_F(DataGridDropDownTest, AValueListDropsDownAndWritesTheChosenValue) {
  BuildStock();
  TQXGridColumn* qty = ValueListColumn();
  // The cell shows the pair's text, and its editor is a pick list.
  EXPECT_EQ(qty->Text(grid->CurrentDataRow()), "none");
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(Edit()->EditStyle(), esPickList);
  EXPECT_EQ(Edit()->Text(), "none");
  // Typing does not change a chosen text.
  Type(Editor(), "7");
  EXPECT_EQ(Edit()->Text(), "none");
  QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  ASSERT_TRUE(Edit()->DroppedDown());
  TQXGridInplaceEditListBox* box = Edit()->ListBox();
  EXPECT_TRUE(box->Visible());
  EXPECT_EQ(box->Items(), (std::vector<std::string>{"none", "one", "two"}));
  EXPECT_EQ(box->ItemIndex(), 0);
  EXPECT_EQ(calls.dropDowns, 1);
  // The grid ignores the wheel while the list is down.
  const std::int64_t at = table->RecordNo();
  QWheelEvent wheel(QPointF(20, 40), WidgetOf(grid)->mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(WidgetOf(grid), &wheel);
  Settle();
  EXPECT_EQ(table->RecordNo(), at);
  QTest::keyClick(WidgetOf(box), Qt::Key_Down);
  QTest::keyClick(WidgetOf(box), Qt::Key_Down);
  QTest::keyClick(WidgetOf(box), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_FALSE(box->Visible());
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(box->List(), nullptr);
  EXPECT_EQ(Field("QTY")->AsInteger(), 2);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(qty->Text(grid->CurrentDataRow()), "two");
  EXPECT_EQ(calls.closeUps, 1);
  EXPECT_EQ(calls.changes, 1);
  // Choosing the item that was already chosen writes nothing.
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_F4);
  Settle();
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Return);
  Settle();
  EXPECT_EQ(calls.changes, 1);
  // Esc closes the list without a choice.
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Up);
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(Field("QTY")->AsInteger(), 2);
  // Delete with the list closed empties the value.
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Delete);
  Settle();
  EXPECT_TRUE(Field("QTY")->IsEmpty());
  EXPECT_EQ(calls.changes, 2);
  EXPECT_EQ(table->State(), qdsBrowse);
}

TEST_F(DataGridDropDownTest, WithoutAutoSaveAValueListChoiceChangesNothing) {
  BuildStock();
  ValueListColumn();
  grid->SetAutoSave(false);
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  ASSERT_TRUE(Edit()->DroppedDown());
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Down);
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_EQ(Field("QTY")->AsInteger(), 0);
  EXPECT_EQ(calls.changes, 0);
  EXPECT_EQ(calls.closeUps, 1);
}

TEST_F(DataGridDropDownTest, AChangedValueListRefillsTheOpenBoxAndADestroyedOneIsForgotten) {
  BuildStock();
  ValueListColumn();
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_F4);
  Settle();
  ASSERT_TRUE(Edit()->DroppedDown());
  values.Add("three", test::I(3));
  EXPECT_EQ(Edit()->ListBox()->Count(), 4);
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Escape);
  Settle();
  {
    TQXKeyValueList shortLived;
    shortLived.Add("only", test::I(0));
    Edit()->ListBox()->SetList(&shortLived);
    EXPECT_EQ(Edit()->ListBox()->Count(), 1);
  }
  EXPECT_EQ(Edit()->ListBox()->List(), nullptr);
  EXPECT_EQ(Edit()->ListBox()->Count(), 0);
}

TEST_F(DataGridDropDownTest, RendersAnOpenValueList) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  BuildStock();
  ValueListColumn();
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  ASSERT_TRUE(Edit()->DroppedDown());
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Down);
  Settle();
  // The pop-up is a window of its own, drawn onto the form's picture where
  // it stands on the screen.
  QImage image = Grab(form_.get());
  QImage list = Grab(Edit()->ListBox());
  const QPoint at = WidgetOf(form_.get())->mapFromGlobal(WidgetOf(Edit()->ListBox())->geometry().topLeft());
  {
    QPainter painter(&image);
    painter.drawImage(at, list);
  }
  const char* out = std::getenv("QX_GRID_DROPDOWN_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "data_grid_dropdown.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  // The list opens right below the editor.
  const QPoint editorBottom = WidgetOf(grid->InplaceEditor())->mapToGlobal(QPoint(0, Edit()->Height()));
  EXPECT_EQ(WidgetOf(Edit()->ListBox())->geometry().top(), editorBottom.y());
  QTest::keyClick(WidgetOf(Edit()->ListBox()), Qt::Key_Escape);
  Settle();
}

TEST_F(DataGridDropDownTest, CtrlHomeAndEndPostTheEditorTextFirst) {
  BuildStock();
  grid->FocusColumn(Column("QTY"));
  table->GotoRecordNo(5);
  Settle();
  Type(WidgetOf(grid), "4");
  ASSERT_TRUE(grid->EditorMode());
  Type(Editor(), "2");
  QTest::keyClick(Editor(), Qt::Key_Home, Qt::ControlModifier);
  Settle();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->RecordNo(), 1);
  EXPECT_EQ(Field("QTY")->AsInteger(), 0);
  EXPECT_EQ(table->State(), qdsBrowse);
  table->GotoRecordNo(5);
  EXPECT_EQ(Field("QTY")->AsInteger(), 42);
  Settle();
  Type(WidgetOf(grid), "7");
  QTest::keyClick(Editor(), Qt::Key_End, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(table->RecordNo(), 20);
  table->GotoRecordNo(5);
  EXPECT_EQ(Field("QTY")->AsInteger(), 7);
  // A plain Home stays in the editor's text.
  Settle();
  Type(WidgetOf(grid), "8");
  QTest::keyClick(Editor(), Qt::Key_Home);
  Settle();
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(table->RecordNo(), 5);
  QTest::keyClick(Editor(), Qt::Key_Escape);
  Settle();
}

TEST_F(DataGridDropDownTest, LeavingTheGridPostsOrWithCancelOnExitGivesTheEditUp) {
  BuildStock();
  auto* other = new TEdit(form_.get());
  other->SetParent(form_.get());
  other->SetBounds(8, 232, 100, 20);
  grid->FocusColumn(Column("QTY"));
  Settle();
  // Without the option the text is written when the focus leaves.
  Type(WidgetOf(grid), "6");
  ASSERT_TRUE(grid->EditorMode());
  other->SetFocus();
  Settle();
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Field("QTY")->AsInteger(), 6);
  // With it nothing is written and the edit the grid started is given up.
  grid->SetOptions(grid->Options() | (1u << qgCancelOnExit));
  grid->SetFocus();
  grid->HideEditor();
  Settle();
  Type(WidgetOf(grid), "9");
  ASSERT_TRUE(grid->EditorMode());
  other->SetFocus();
  Settle();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Field("QTY")->AsInteger(), 6);
  // Moving within the grid still writes.
  grid->SetFocus();
  Settle();
  Type(WidgetOf(grid), "3");
  QTest::keyClick(Editor(), Qt::Key_Down);
  Settle();
  table->GotoRecordNo(1);
  EXPECT_EQ(Field("QTY")->AsInteger(), 3);
}

TEST_F(DataGridDropDownTest, AnEditTheFormRefusesClosesTheEditorUnwritten) {
  BuildStock();
  grid->FocusColumn(Column("QTY"));
  Type(WidgetOf(grid), "5");
  ASSERT_TRUE(grid->EditorMode());
  table->SetOnBeforeEdit(TQXExecuteQuery(&calls, &ColumnCalls::RefuseEdit));
  calls.refuseEdit = true;
  Type(Editor(), "6");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(Field("QTY")->AsInteger(), 0);
  // Refused before it opens, it never opens.
  Type(WidgetOf(grid), "4");
  EXPECT_FALSE(grid->EditorMode());
  calls.refuseEdit = false;
  Type(WidgetOf(grid), "4");
  EXPECT_TRUE(grid->EditorMode());
}

TEST_F(DataGridTest, AClickOnAClippedColumnMakesItCurrentOnTheClickedRecord) {
  Build(30);
  // Wide columns: the last one passes the grid's right edge.
  for (int i = 0; i < grid->Columns()->Count(); ++i) grid->Columns()->Items(i)->SetWidth(150);
  Settle();
  const int last = grid->ColCount() - 1;
  const TRect cell = grid->CellRect(last, grid->FixedRows() + 3);
  ASSERT_FALSE(cell.IsEmpty());
  ASSERT_GT(cell.Left + grid->ColWidths(last), grid->ClientWidth());
  const std::int64_t expected = grid->RowRecord(3).RecordNo;
  QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, Qt::NoModifier,
                    QPoint(cell.Left + 10, (cell.Top + cell.Bottom) / 2));
  Settle();
  EXPECT_EQ(grid->Col(), last);
  EXPECT_EQ(table->RecordNo(), expected);
  EXPECT_EQ(grid->RowRecord(grid->CurrentDataRow()).RecordNo, expected);
  EXPECT_EQ(grid->CurrentColumn(), grid->Columns()->Items(2));
}

TEST_F(DataGridTest, AssignCopiesLookSourceEventsAndColumns) {
  Build(10);
  grid->SetOptions(static_cast<TQXGridOptions>(grid->Options() | (1u << qgMultiSelectRows)));
  grid->SetReadOnly(false);
  grid->SetBackgroundColor(clAqua);
  grid->SetSelectedColor(clLime);
  grid->Columns()->Items(1)->Title()->SetCaption("Name of part");
  grid->Columns()->Items(1)->SetWidth(123);
  auto* copy = new TQXDWGrid(form_.get());
  copy->SetParent(form_.get());
  copy->SetBounds(8, 8, 400, 200);
  copy->Assign(*grid);
  EXPECT_EQ(copy->Options(), grid->Options());
  EXPECT_FALSE(copy->ReadOnly());
  EXPECT_EQ(copy->BackgroundColor(), clAqua);
  EXPECT_EQ(copy->SelectedColor(), clLime);
  EXPECT_EQ(copy->DataSource(), table);
  ASSERT_EQ(copy->Columns()->Count(), 3);
  EXPECT_EQ(copy->Columns()->Items(1)->Field(), fields[1]);
  EXPECT_EQ(copy->Columns()->Items(1)->Width(), 123);
  EXPECT_EQ(copy->Columns()->Items(1)->Title()->GetCaption(), "Name of part");
  EXPECT_EQ(copy->ColCount(), grid->ColCount());
  // The events came along: the copy pages through the same handler.
  EXPECT_TRUE(copy->OnOutOfFrame.Assigned());
  EXPECT_TRUE(copy->OnUpdateObject.Assigned());
  // Anything but a grid is refused.
  TFont font;
  EXPECT_THROW(copy->Assign(font), EConvertError);
}

// A grid over ITEMS whose maker column is a lookup into MAKERS.
class DataGridLookupTest : public DataGridDropDownTest {
 protected:
  void BuildLookup() {
    std::vector<std::vector<TVariant>> makers;
    for (int id = 1; id <= 30; ++id) makers.push_back({test::I(id), test::S("MAKER-" + std::to_string(id))});
    test::MakeTable(scratch.Path(), "MAKERS", {{"MAKER_ID", qftLongInt}, {"NAME", qftLongString, 20}},
                    {{"BY_ID", "MAKER_ID"}, {"BY_NAME", "NAME"}}, makers);
    test::MakeTable(scratch.Path(), "ITEMS", {{"ID", qftLongInt}, {"MAKER_ID", qftLongInt}}, {{"BY_ID", "ID"}},
                    {{test::I(1), test::I(5)}, {test::I(2), test::I(2)}, {test::I(3), test::I(1)}});
    makersTable = Open("MAKERS");
    table = Open("ITEMS");
    auto* makerName = Data<TQXStringField>(makersTable, "NAME");
    Data<TQXLongIntField>(makersTable, "MAKER_ID");
    Data<TQXLongIntField>(table, "ID");
    makerId = Data<TQXLongIntField>(table, "MAKER_ID");
    lookup = new TQXStringField(&module_);
    lookup->SetFieldKind(qfkLookup);
    lookup->SetFieldName("MAKER_NAME");
    lookup->SetLookupTable(makersTable);
    lookup->SetLookupIndexName("BY_ID");
    lookup->SetLookupFields("MAKER_ID");
    lookup->SetKeyFields("MAKER_ID");
    lookup->SetSourceField(makerId);
    lookup->SetResultField(makerName);
    lookup->SetDataSource(table);
    table->SetAutoLookupFields(true);
    makersTable->Open();
    table->Open();
    table->First();
    TForm* form = ShownForm(420, 240);
    grid = new TQXDWGrid(form);
    grid->SetParent(form);
    grid->SetBounds(8, 8, 400, 220);
    column = grid->Columns()->Add();
    column->SetField(lookup);
    column->SetReadOnly(false);
    column->OnChange = TNotifyEvent(&calls, &ColumnCalls::Change);
    grid->SetReadOnly(false);
    grid->SetDataSource(table);
    grid->SetFocus();
    grid->FocusColumn(column);
    Settle();
  }
  TQXComTable* Open(const std::string& name) {
    auto* t = new TQXComTable(&module_);
    t->SetLocation(scratch.Path());
    t->SetTableName(name);
    t->SetIndexName("BY_ID");
    t->SetReadOnly(false);
    return t;
  }
  template <class F>
  F* Data(TQXComTable* t, const std::string& name) {
    auto* f = new F(&module_);
    f->SetFieldKind(qfkData);
    f->SetFieldName(name);
    f->SetDataSource(t);
    return f;
  }
  void DropDown() {
    Key(Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
    Settle();
  }
  TQXComTable* makersTable = nullptr;
  TQXLongIntField* makerId = nullptr;
  TQXStringField* lookup = nullptr;
  TQXGridColumn* column = nullptr;
};

TEST_F(DataGridLookupTest, ALookupCellChoosesFromTheLookupTableAndEscBringsTheKeysBack) {
  BuildLookup();
  EXPECT_EQ(column->Text(grid->CurrentDataRow()), "MAKER-5");
  const std::int32_t level = makersTable->ControlsLevel();
  DropDown();
  ASSERT_TRUE(Edit()->DroppedDown());
  TQXLookupDataList* list = Edit()->DataList();
  EXPECT_TRUE(list->Visible());
  // While the list is down the lookup table holds its notifications, and
  // the list opens on the field's record.
  EXPECT_FALSE(makersTable->ControlsEnabled());
  EXPECT_EQ(list->Row(0).Text, "MAKER-5");
  QTest::keyClick(WidgetOf(list), Qt::Key_Down);
  QTest::keyClick(WidgetOf(list), Qt::Key_Down);
  QTest::keyClick(WidgetOf(list), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_FALSE(list->Visible());
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(makerId->AsInteger(), 7);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(column->Text(grid->CurrentDataRow()), "MAKER-7");
  EXPECT_EQ(calls.changes, 1);
  EXPECT_EQ(Edit()->AcceptedLookupRecNo(), 7);
  EXPECT_EQ(makersTable->ControlsLevel(), level);
  EXPECT_EQ(makersTable->IndexName(), "BY_ID");
  // Esc with the list closed: the keys from before the choice.
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(makerId->AsInteger(), 5);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(column->Text(grid->CurrentDataRow()), "MAKER-5");
  EXPECT_EQ(calls.changes, 2);
  // Delete with the list closed empties the keys.
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Delete);
  Settle();
  EXPECT_TRUE(makerId->IsEmpty());
  EXPECT_EQ(calls.changes, 3);
  EXPECT_EQ(makersTable->ControlsLevel(), level);
}

TEST_F(DataGridLookupTest, EscOnTheOpenListGivesTheLookupTableBackUnchanged) {
  BuildLookup();
  struct ToNames {
    void Run(TObject*) { table->SetIndexName("BY_NAME"); }
    TQXCustomTable* table;
  } toNames{makersTable};
  column->OnDropDown = TNotifyEvent(&toNames, &ToNames::Run);
  const std::int32_t level = makersTable->ControlsLevel();
  const std::int64_t at = makersTable->RecordNo();
  DropDown();
  ASSERT_TRUE(Edit()->DroppedDown());
  QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Down);
  QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_EQ(makersTable->IndexName(), "BY_ID");
  EXPECT_EQ(makersTable->RecordNo(), at);
  EXPECT_EQ(makersTable->ControlsLevel(), level);
  EXPECT_EQ(makerId->AsInteger(), 5);
  EXPECT_EQ(calls.changes, 0);
  EXPECT_EQ(Edit()->AcceptedLookupRecNo(), 0);
  EXPECT_EQ(table->State(), qdsBrowse);
}

// The list is told whether the column that drops it down dropped it down
// last; a removed column is forgotten.
TEST_F(DataGridLookupTest, TheListKnowsWhetherTheSameColumnDroppedItDownLast) {
  BuildLookup();
  TQXGridColumn* second = grid->Columns()->Add();
  second->SetField(lookup);
  second->SetReadOnly(false);
  Settle();
  auto dropAndClose = [&] {
    DropDown();
    EXPECT_TRUE(Edit()->DroppedDown());
    const bool same = Edit()->DataList()->SameColumn();
    // The list found the link fields, however it was told.
    EXPECT_TRUE(Edit()->DataList()->LinkFieldsKnown());
    QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(Edit()->DroppedDown());
    return same;
  };
  EXPECT_FALSE(dropAndClose());
  EXPECT_TRUE(dropAndClose());
  grid->FocusColumn(second);
  Settle();
  EXPECT_FALSE(dropAndClose());
  EXPECT_EQ(Edit()->LastDropColumn(), second);
  EXPECT_TRUE(dropAndClose());
  grid->FocusColumn(column);
  Settle();
  delete second;
  EXPECT_EQ(Edit()->LastDropColumn(), nullptr);
  EXPECT_FALSE(dropAndClose());
  EXPECT_EQ(makerId->AsInteger(), 5);
}

// A column removed while its list is down: the list closes as escaped,
// whatever key closes it, with no column to tell and nothing written, and
// the lookup table comes back as the drop-down found it.
TEST_F(DataGridLookupTest, AColumnRemovedWhileItsListIsDownClosesTheListAsEscaped) {
  BuildLookup();
  const std::int32_t level = makersTable->ControlsLevel();
  const std::int64_t at = makersTable->RecordNo();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Escape ? "Esc" : "Enter");
    TQXGridColumn* second = grid->Columns()->Add();
    second->SetField(lookup);
    second->SetReadOnly(false);
    second->OnCloseUp = TNotifyEvent(&calls, &ColumnCalls::CloseUp);
    second->OnChange = TNotifyEvent(&calls, &ColumnCalls::Change);
    grid->FocusColumn(second);
    Settle();
    DropDown();
    ASSERT_TRUE(Edit()->DroppedDown());
    QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Down);
    Settle();
    delete second;
    Settle();
    EXPECT_EQ(Edit()->LastDropColumn(), nullptr);
    QTest::keyClick(WidgetOf(Edit()->DataList()), key);
    Settle();
    EXPECT_FALSE(Edit()->DroppedDown());
    EXPECT_EQ(Edit()->AcceptedLookupRecNo(), 0);
    EXPECT_EQ(makerId->AsInteger(), 5);
    EXPECT_EQ(table->State(), qdsBrowse);
    EXPECT_EQ(makersTable->IndexName(), "BY_ID");
    EXPECT_EQ(makersTable->RecordNo(), at);
    EXPECT_EQ(makersTable->ControlsLevel(), level);
    EXPECT_EQ(calls.closeUps, 0);
    EXPECT_EQ(calls.changes, 0);
    grid->FocusColumn(column);
    Settle();
  }
  // The grid goes on: the remaining column's list still chooses.
  DropDown();
  ASSERT_TRUE(Edit()->DroppedDown());
  QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Down);
  QTest::keyClick(WidgetOf(Edit()->DataList()), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_NE(makerId->AsInteger(), 5);
  EXPECT_EQ(calls.changes, 1);
}

TEST_F(DataGridDropDownTest, AColumnRemovedWhileItsValueListIsDownWritesNothing) {
  BuildStock();
  TQXGridColumn* qty = ValueListColumn();
  TQXCustomField* field = Field("QTY");
  const std::int64_t before = field->AsInteger();
  Key(Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Down, Qt::AltModifier);
  Settle();
  ASSERT_TRUE(Edit()->DroppedDown());
  TQXGridInplaceEditListBox* box = Edit()->ListBox();
  QTest::keyClick(WidgetOf(box), Qt::Key_Down);
  delete qty;
  Settle();
  QTest::keyClick(WidgetOf(box), Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Edit()->DroppedDown());
  EXPECT_FALSE(box->Visible());
  EXPECT_EQ(box->List(), nullptr);
  EXPECT_EQ(field->AsInteger(), before);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(calls.closeUps, 0);
  EXPECT_EQ(calls.changes, 0);
}

TEST_F(DataGridTest, RendersAGridWithASelection) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  Build(300, 300);
  grid->SetOptions(grid->Options() | (1u << qgMultiSelectRows));
  Settle();
  table->GotoRecordNo(120);
  Settle();
  for (std::int64_t r : {119, 121, 122}) grid->SelectedRows()->Add(r);
  // An open in-place editor on the name of the current record.
  grid->SetReadOnly(false);
  grid->Columns()->Items(1)->SetReadOnly(false);
  grid->FocusColumnIndex(1);
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  grid->Invalidate();
  Settle();
  QImage image = Grab(form_.get());
  const char* out = std::getenv("QX_DATA_GRID_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "data_grid_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  // A selected row that is not current wears the selection colour.
  const QPoint selected = CellCenter(2, grid->CurrentDataRow() + 1);
  const QPoint at = WidgetOf(grid)->mapTo(WidgetOf(form_.get()), QPoint(selected.x() + 30, selected.y()));
  EXPECT_EQ(testing::PixelOf(image, at.x(), at.y()), ColorToRGB(grid->SelectedColor()));
}

}  // namespace
}  // namespace qx::controls
