// The cell grid driven by keys and the mouse.
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "foundation/object.h"
#include "platform/ui/grids.h"
#include "foundation/property_stream.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

class GridTest : public WidgetTest {
 public:
  void Select(TObject*, int col, int row, bool& can) { can = !(col == 2 && row == 2); }
  void Draw(TObject*, int col, int row, TRect, TGridDrawState state) { drawn.push_back({col, row, state}); }

 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    TForm* form = ShownForm(260, 160);
    grid = new TStringGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetColCount(10);
    grid->SetRowCount(50);
    grid->SetDefaultColWidth(40);
    grid->SetDefaultRowHeight(20);
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 10; ++c) grid->SetCells(c, r, std::to_string(c) + ":" + std::to_string(r));
    grid->SetFocus();
    QApplication::processEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  struct Drawn {
    int col, row;
    TGridDrawState state;
  };
  TStringGrid* grid = nullptr;
  std::vector<Drawn> drawn;
};

TEST_F(GridTest, CellsAreLaidOutByWidthsHeightsAndLines) {
  EXPECT_EQ(grid->CellRect(0, 0), Bounds(0, 0, 40, 20));
  EXPECT_EQ(grid->CellRect(1, 1), Bounds(41, 21, 40, 20));
  grid->SetColWidths(1, 70);
  EXPECT_EQ(grid->CellRect(2, 1), Bounds(112, 21, 40, 20));
  int col = -1, row = -1;
  ASSERT_TRUE(grid->MouseToCell(112, 21, col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 1);
  ASSERT_TRUE(grid->MouseToCell(111, 41, col, row));  // the line belongs to the cell on its left
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  EXPECT_THROW(grid->SetColWidths(10, 5), EListError);
}

TEST_F(GridTest, AGridTheToolkitFocusesOnAClickBecomesItsFormsActiveControl) {
  // Two grids side by side, as a list and its analogues: keys the form
  // handles itself (Enter) act on the grid its active control names.
  TCustomForm* form = grid->ParentForm();
  grid->SetAlign(alLeft);
  grid->SetWidth(120);
  auto* second = new TStringGrid(form);
  second->SetParent(form);
  second->SetAlign(alClient);
  second->SetColCount(3);
  second->SetRowCount(6);
  second->SetDefaultColWidth(40);
  second->SetDefaultRowHeight(20);
  QApplication::processEvents();
  ASSERT_EQ(form->ActiveControl(), grid);
  // A real press and release on the second grid's third row: the toolkit
  // hands it the focus before the press reaches the control.
  QTest::mouseClick(WidgetOf(second), Qt::LeftButton, {}, QPoint(60, 50));
  EXPECT_TRUE(second->Focused());
  EXPECT_EQ(second->Row(), 2);
  EXPECT_EQ(form->ActiveControl(), second);
  // And back, by a click on the first.
  QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, {}, QPoint(60, 50));
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(form->ActiveControl(), grid);
}

TEST_F(GridTest, KeysMoveTheCurrentCellAndScrollIt) {
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), 1);
  Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 2 - 0);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->Col(), 9);
  EXPECT_EQ(grid->Row(), 49);
  // The current cell is scrolled into view.
  EXPECT_GT(grid->TopRow(), 1);
  EXPECT_LT(49, grid->TopRow() + grid->VisibleRowCount());
  EXPECT_FALSE(grid->CellRect(9, 49).IsEmpty());
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(GridTest, SelectCellCanRefuseAMove) {
  grid->OnSelectCell = TSelectCellEvent(this, &GridTest::Select);
  grid->SetRow(2);
  Key(Qt::Key_Right);  // (2, 2) is refused
  EXPECT_EQ(grid->Col(), 1);
  Key(Qt::Key_Down);
  Key(Qt::Key_Right);
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Row(), 3);
}

TEST_F(GridTest, ShiftExtendsTheSelectionAndAClickStartsAnother) {
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 2, 2}));
  TRect cell = grid->CellRect(3, 3);
  QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
  EXPECT_EQ(grid->Selection(), (TGridRect{3, 3, 3, 3}));
  EXPECT_EQ(grid->Col(), 3);
}

TEST_F(GridTest, PaintingHandsEachShownCellToDrawCellWithItsState) {
  grid->OnDrawCell = TDrawCellEvent(this, &GridTest::Draw);
  Grab(grid);
  ASSERT_FALSE(drawn.empty());
  int fixed = 0, focused = 0;
  for (const Drawn& d : drawn) {
    if (d.col == 0 || d.row == 0) {
      EXPECT_EQ(d.state, gdFixed) << d.col << "," << d.row;
      ++fixed;
    }
    if (d.state & gdFocused) {
      EXPECT_EQ(d.col, 1);
      EXPECT_EQ(d.row, 1);
      ++focused;
    }
  }
  EXPECT_GT(fixed, 0);
  EXPECT_EQ(focused, 1);
  // Only the shown rows are drawn.
  for (const Drawn& d : drawn) EXPECT_LT(d.row, 10);
}

TEST_F(GridTest, APaintOfOneCellDrawsOnlyTheCellsAroundIt) {
  grid->OnDrawCell = TDrawCellEvent(this, &GridTest::Draw);
  Grab(grid);
  drawn.clear();
  grid->InvalidateCell(3, 4);
  grid->Update();
  ASSERT_FALSE(drawn.empty());
  bool cell = false;
  for (const Drawn& d : drawn) {
    cell = cell || (d.col == 3 && d.row == 4);
    // Its lines touch the neighbours' boxes, nothing further.
    EXPECT_LE(std::abs(d.col - 3), 1) << d.col << "," << d.row;
    EXPECT_LE(std::abs(d.row - 4), 1) << d.col << "," << d.row;
  }
  EXPECT_TRUE(cell);
}

// Nothing beneath a grid is painted before it: the margin a single border
// leaves outside the client area shows the parent's colour, not whatever
// the surface held.
TEST_F(GridTest, TheBorderMarginShowsTheParentsColour) {
  grid->Parent()->SetColor(clRed);
  grid->SetBorderStyle(bsSingle);
  grid->SetColCount(2);
  grid->SetRowCount(2);
  const QImage image = Grab(grid);
  ASSERT_EQ(image.width(), grid->Width());
  const TRect client = grid->ClientRect();
  ASSERT_LT(client.Right, grid->Width());
  for (QPoint p : {QPoint(grid->Width() - 1, 5), QPoint(5, grid->Height() - 1),
                   QPoint(grid->Width() - 1, grid->Height() - 1)})
    EXPECT_EQ(image.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
  // Inside, the cells and the grid's colour beyond them.
  EXPECT_EQ(image.pixelColor(client.Right - 2, client.Bottom - 2), QColor(Qt::white));
}

TEST_F(GridTest, TheInplaceEditorEditsTheCellAndEscapeDropsTheEdit) {
  grid->SetOptions(grid->Options() | goEditing);
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  EXPECT_EQ(editor->Text(), "1:1");
  EXPECT_EQ(editor->BoundsRect(), grid->CellRect(1, 1));
  QTest::keyClicks(QApplication::focusWidget(), "xy");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), "1:1");
  // Typing starts an edit with the typed character; leaving the row
  // stores it.
  QTest::keyClicks(QApplication::focusWidget(), "a");
  QTest::keyClicks(QApplication::focusWidget(), "b");
  ASSERT_TRUE(grid->EditorMode());
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->Cells(1, 1), "ab");
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(GridTest, TheEditorTakesTheCellsMaskOrElseItsLengthLimit) {
  struct MaskedGrid : TStringGrid {
    using TStringGrid::TStringGrid;
    std::string GetEditMask(int col, int) const override { return col == 2 ? "00;0;_" : ""; }
    int GetEditLimit() const override { return 3; }
  };
  TForm* form = ShownForm(260, 160);
  auto* masked = new MaskedGrid(form);
  masked->SetParent(form);
  masked->SetAlign(alClient);
  masked->SetOptions(masked->Options() | goEditing);
  masked->SetFocus();
  QApplication::processEvents();
  Key(Qt::Key_F2);
  ASSERT_TRUE(masked->EditorMode());
  QTest::keyClicks(QApplication::focusWidget(), "abcd");
  EXPECT_EQ(masked->InplaceEditor()->Text(), "abc");
  Key(Qt::Key_Down);
  EXPECT_EQ(masked->Cells(1, 1), "abc");
  Key(Qt::Key_Escape);
  Key(Qt::Key_Right);
  Key(Qt::Key_F2);
  ASSERT_TRUE(masked->EditorMode());
  EXPECT_EQ(masked->InplaceEditor()->EditText(), "__");
  QTest::keyClicks(QApplication::focusWidget(), "1a2");
  Key(Qt::Key_Down);
  EXPECT_EQ(masked->Cells(2, 2), "12");
  EXPECT_TRUE(boxes.Shown().empty());
}

// Presses at from, moves through the points with the left button held and
// lets go at the last one.
void Drag(QWidget* w, QPoint from, std::initializer_list<QPoint> through) {
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  QPoint last = from;
  for (QPoint p : through) {
    QTest::mouseMove(w, p);
    last = p;
  }
  QTest::mouseRelease(w, Qt::LeftButton, {}, last);
}

QPoint Middle(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

TEST_F(GridTest, ATitleDraggedOntoAnotherColumnMovesTheColumnWithItsWidthAndCells) {
  grid->SetColWidths(2, 50);
  grid->SetColWidths(3, 30);
  std::vector<std::pair<int, int>> moved;
  struct Recorder {
    std::vector<std::pair<int, int>>* moved;
    void Moved(TObject*, int from, int to) { moved->push_back({from, to}); }
  } recorder{&moved};
  grid->OnColumnMoved = {&recorder, &Recorder::Moved};
  grid->SetCol(2);
  // Without goColMoving a drag on the titles moves nothing.
  Drag(WidgetOf(grid), Middle(grid->CellRect(2, 0)), {Middle(grid->CellRect(3, 0)), Middle(grid->CellRect(4, 0))});
  EXPECT_EQ(grid->Cells(2, 1), "2:1");
  grid->SetOptions(grid->Options() | goColMoving);
  Drag(WidgetOf(grid), Middle(grid->CellRect(2, 0)), {Middle(grid->CellRect(3, 0)), Middle(grid->CellRect(4, 0))});
  ASSERT_EQ(moved, (std::vector<std::pair<int, int>>{{2, 4}}));
  EXPECT_EQ(grid->Cells(2, 1), "3:1");
  EXPECT_EQ(grid->Cells(3, 5), "4:5");
  EXPECT_EQ(grid->Cells(4, 1), "2:1");
  EXPECT_EQ(grid->ColWidths(2), 30);
  EXPECT_EQ(grid->ColWidths(3), 40);
  EXPECT_EQ(grid->ColWidths(4), 50);
  EXPECT_EQ(grid->Col(), 4);  // the current cell went with its column
  EXPECT_EQ(grid->GridState(), TGridState::gsNormal);
  // A press and release on one title is a click: nothing moves.
  QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, {}, Middle(grid->CellRect(1, 0)));
  EXPECT_EQ(moved.size(), 1u);
  // Back again, dropped left of the first scrolled column.
  Drag(WidgetOf(grid), Middle(grid->CellRect(4, 0)), {Middle(grid->CellRect(2, 0)), Middle(grid->CellRect(0, 0))});
  EXPECT_EQ(moved.back(), std::make_pair(4, 1));
  EXPECT_EQ(grid->Cells(1, 3), "2:3");
  EXPECT_EQ(grid->ColWidths(1), 50);
}

TEST_F(GridTest, ARefusedDropLeavesTheColumnsAsTheyWere) {
  struct Refusing : TStringGrid {
    using TStringGrid::TStringGrid;
    bool EndColumnDrag(int&, int& destination, TPoint) override { return destination != 3; }
  };
  TForm* form = ShownForm(260, 160);
  auto* g = new Refusing(form);
  g->SetParent(form);
  g->SetAlign(alClient);
  g->SetOptions(g->Options() | goColMoving);
  for (int c = 0; c < g->ColCount(); ++c) g->SetCells(c, 1, std::to_string(c));
  QApplication::processEvents();
  Drag(WidgetOf(g), Middle(g->CellRect(1, 0)), {Middle(g->CellRect(3, 0))});
  EXPECT_EQ(g->Cells(1, 1), "1");
  EXPECT_EQ(g->Cells(3, 1), "3");
  Drag(WidgetOf(g), Middle(g->CellRect(1, 0)), {Middle(g->CellRect(2, 0))});
  EXPECT_EQ(g->Cells(1, 1), "2");
  EXPECT_EQ(g->Cells(2, 1), "1");
}

TEST_F(GridTest, MovingAndDeletingColumnsKeepTheOtherWidths) {
  // widths before, the operation, widths after; cells follow the widths.
  struct Case {
    const char* name;
    int from, to;  // to < 0: delete from
    std::vector<int> after;
  };
  const std::vector<int> before{10, 11, 12, 13, 14};
  const Case cases[] = {
      {"move right", 1, 3, {10, 12, 13, 11, 14}},
      {"move left", 4, 1, {10, 14, 11, 12, 13}},
      {"move to the end", 0, 4, {11, 12, 13, 14, 10}},
      {"delete inside", 2, -1, {10, 11, 13, 14}},
      {"delete the last", 4, -1, {10, 11, 12, 13}},
      {"delete the fixed", 0, -1, {11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* g = new TStringGrid(form_.get());
    g->SetParent(form_.get());
    g->SetColCount(5);
    for (int i = 0; i < 5; ++i) {
      g->SetColWidths(i, before[static_cast<std::size_t>(i)]);
      g->SetCells(i, 1, std::to_string(before[static_cast<std::size_t>(i)]));
    }
    if (c.to >= 0)
      g->MoveColumn(c.from, c.to);
    else
      g->DeleteColumn(c.from);
    ASSERT_EQ(g->ColCount(), static_cast<int>(c.after.size()));
    for (int i = 0; i < g->ColCount(); ++i) {
      EXPECT_EQ(g->ColWidths(i), c.after[static_cast<std::size_t>(i)]) << i;
      EXPECT_EQ(g->Cells(i, 1), std::to_string(c.after[static_cast<std::size_t>(i)])) << i;
    }
    EXPECT_GE(g->Col(), g->FixedCols());
    EXPECT_LT(g->Col(), g->ColCount());
    delete g;
  }
  EXPECT_THROW(grid->MoveColumn(0, 10), EListError);
  EXPECT_THROW(grid->DeleteColumn(-1), EListError);
}

TEST_F(GridTest, TheColumnBorderOnTheTitlesSizesTheColumnAndShowsTheSizingCursor) {
  TRect title = grid->CellRect(2, 0);
  QWidget* w = WidgetOf(grid);
  EXPECT_EQ(grid->ColumnSizingAt(title.Right, 5), -1);  // no goColSizing yet
  grid->SetOptions(grid->Options() | goColSizing);
  EXPECT_EQ(grid->ColumnSizingAt(title.Right, 5), 2);
  EXPECT_EQ(grid->ColumnSizingAt(title.Right - 2, 5), 2);
  EXPECT_EQ(grid->ColumnSizingAt(title.Right + 3, 5), 2);
  EXPECT_EQ(grid->ColumnSizingAt(Middle(title).x(), 5), -1);
  EXPECT_EQ(grid->ColumnSizingAt(title.Right, grid->CellRect(2, 1).Top + 5), -1);  // a data row
  QTest::mouseMove(w, QPoint(title.Right, 5));
  EXPECT_EQ(w->cursor().shape(), Qt::SplitHCursor);
  QTest::mouseMove(w, Middle(title));
  EXPECT_NE(w->cursor().shape(), Qt::SplitHCursor);
  Drag(w, QPoint(title.Right, 5), {QPoint(title.Right + 10, 5), QPoint(title.Right + 25, 5)});
  EXPECT_EQ(grid->ColWidths(2), 65);
  EXPECT_EQ(grid->ColWidths(3), 40);
  EXPECT_EQ(grid->Col(), 1);  // sizing does not move the current cell
}

// A grid that records what its own scroll bar asks for and answers by
// placing the bar, as a data grid follows its source.
struct SourceGrid : TStringGrid {
  explicit SourceGrid(TComponent* owner) : TStringGrid(owner) {
    SetScrollBars(ssHorizontal);
    SetOwnVerticalScrollBar(true);
    SetOwnVerticalScrollRange(0, 4);
    SetOwnVerticalScrollPosition(2);
  }
  using TCustomGrid::CellArea;
  void VerticalScroll(TScrollCode code, int position) override {
    asked.push_back({code, position});
    if (code == TScrollCode::scBottom || (code == TScrollCode::scPosition && position == 4))
      SetOwnVerticalScrollPosition(4);
  }
  std::vector<std::pair<TScrollCode, int>> asked;
};

TEST_F(GridTest, TheGridsOwnVerticalScrollBarReportsActionsAndStaysWhereTheGridPutsIt) {
  TForm* form = ShownForm(260, 160);
  auto* g = new SourceGrid(form);
  g->SetParent(form);
  g->SetAlign(alClient);
  g->SetRowCount(3);  // no rows to scroll: the bar shows all the same
  QApplication::processEvents();
  auto* bar = WidgetOf(g)->findChild<QScrollBar*>();
  QScrollBar* vertical = nullptr;
  for (auto* b : WidgetOf(g)->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical) vertical = b;
  ASSERT_TRUE(bar && vertical);
  ASSERT_TRUE(vertical->isVisible());
  EXPECT_EQ(vertical->minimum(), 0);
  EXPECT_EQ(vertical->maximum(), 4);
  EXPECT_EQ(vertical->value(), 2);
  EXPECT_LT(g->CellArea().Right, g->ClientWidth());
  // The arrow at the bottom end: one line down; the bar does not move.
  QTest::mouseClick(vertical, Qt::LeftButton, {}, QPoint(vertical->width() / 2, vertical->height() - 3));
  ASSERT_FALSE(g->asked.empty());
  EXPECT_EQ(g->asked.front().first, TScrollCode::scLineDown);
  EXPECT_EQ(vertical->value(), 2);
  EXPECT_EQ(g->OwnVerticalScrollPosition(), 2);
  g->asked.clear();
  QTest::mouseClick(vertical, Qt::LeftButton, {}, QPoint(vertical->width() / 2, 3));
  ASSERT_FALSE(g->asked.empty());
  EXPECT_EQ(g->asked.front().first, TScrollCode::scLineUp);
  EXPECT_EQ(vertical->value(), 2);
  // The thumb dragged to the bottom: tracked, then let go at 4, which the
  // grid takes.
  g->asked.clear();
  QPoint thumb(vertical->width() / 2, vertical->height() / 2);
  Drag(vertical, thumb, {thumb + QPoint(0, 10), QPoint(thumb.x(), vertical->height() + 40)});
  ASSERT_FALSE(g->asked.empty());
  EXPECT_EQ(g->asked.front().first, TScrollCode::scTrack);
  auto released = std::find_if(g->asked.begin(), g->asked.end(),
                               [](const auto& a) { return a.first == TScrollCode::scPosition; });
  ASSERT_NE(released, g->asked.end());
  EXPECT_EQ(released->second, 4);
  EXPECT_EQ(g->asked.back().first, TScrollCode::scEndScroll);
  EXPECT_EQ(vertical->value(), 4);
  // A thumb let go at 1 is asked about and snaps back to where the grid
  // keeps it.
  g->asked.clear();
  g->SetOwnVerticalScrollPosition(2);
  Drag(vertical, QPoint(thumb.x(), vertical->height() / 2), {QPoint(thumb.x(), vertical->height() / 2 - 14)});
  released = std::find_if(g->asked.begin(), g->asked.end(),
                          [](const auto& a) { return a.first == TScrollCode::scPosition; });
  ASSERT_NE(released, g->asked.end());
  EXPECT_LT(released->second, 2);
  EXPECT_EQ(vertical->value(), 2);
  // Switched off, the bar follows the rows again.
  g->SetOwnVerticalScrollBar(false);
  EXPECT_FALSE(vertical->isVisible());
}

// A count is only a count: a million columns make no cells, cells outside
// a smaller size go, and a count beyond the limit is refused, from code and
// from a layout stream alike.
TEST_F(GridTest, CountsAllocateNoCellsAndHaveALimit) {
  grid->SetColCount(1000000);
  EXPECT_EQ(grid->Cells(999999, 49), "");
  grid->SetCells(999999, 49, "far");
  EXPECT_EQ(grid->Cells(999999, 49), "far");
  EXPECT_EQ(grid->Cells(3, 4), "3:4");
  grid->SetColCount(5);
  grid->SetRowCount(3);
  EXPECT_THROW(grid->Cells(5, 0), EListError);
  grid->SetColCount(1000000);
  grid->SetRowCount(50);
  EXPECT_EQ(grid->Cells(999999, 49), "");  // dropped with the smaller size
  EXPECT_EQ(grid->Cells(4, 2), "4:2");
  EXPECT_EQ(grid->Cells(4, 3), "");
  EXPECT_THROW(grid->SetColCount(TCustomGrid::kMaxCount + 1), EInvalidOperation);
  EXPECT_THROW(grid->SetRowCount(TCustomGrid::kMaxCount + 1), EInvalidOperation);
  EXPECT_EQ(grid->ColCount(), 1000000);

  TStringGrid source(nullptr);
  source.SetColCount(TCustomGrid::kMaxCount);
  TMemoryStream stream;
  WriteComponent(stream, source);
  std::vector<std::uint8_t> bytes = stream.Bytes();
  // ColCount is written as a 32-bit integer; one more than the limit.
  std::string text(bytes.begin(), bytes.end());
  std::string field = std::string("\x08" "ColCount\x04");
  auto at = text.find(field);
  ASSERT_NE(at, std::string::npos);
  text[at + field.size() + 0] = 1;
  TMemoryStream bad;
  bad.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  bad.SetPosition(0);
  TStringGrid target(nullptr);
  EXPECT_ANY_THROW(ReadComponent(bad, target));
  ClearFirstError();
  EXPECT_EQ(target.ColCount(), 5);
}

}  // namespace
}  // namespace qx::platform::testing
