// The cell grid driven by keys and the mouse.
#include <QTest>

#include "foundation/object.h"
#include "platform/ui/grids.h"
#include "platform/ui/property_stream.h"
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
