// The grid's in-place editor with an ellipsis or drop-down button and its
// pick list, driven by keys and the mouse.
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "platform/ui/grids.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Column 1 has an ellipsis button, column 2 a pick list, the rest are plain.
class ButtonGrid : public TStringGrid {
 public:
  using TStringGrid::TStringGrid;
  int buttonClicks = 0;
  void ButtonClick(TObject*) { ++buttonClicks; }
  void Items(int col, int, std::vector<std::string>& items) {
    if (col == 2) items = {"alpha", "beta", "gamma", "delta"};
  }

 protected:
  TEditStyle GetEditStyle(int col, int) const override {
    return col == 1 ? esEllipsis : col == 2 ? esPickList : esSimple;
  }
  TInplaceEdit* CreateEditor() override {
    auto* editor = new TInplaceEditList(this);
    editor->OnEditButtonClick = TNotifyEvent(this, &ButtonGrid::ButtonClick);
    editor->OnGetPickListItems = TOnGetPickListItems(this, &ButtonGrid::Items);
    return editor;
  }
};

class InplaceEditListTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    form = ShownForm(320, 200);
    grid = new ButtonGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetColCount(5);
    grid->SetRowCount(5);
    grid->SetDefaultColWidth(60);
    grid->SetDefaultRowHeight(20);
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetCells(1, 1, "path");
    grid->SetCells(2, 1, "beta");
    grid->SetCells(3, 1, "plain");
    grid->SetFocus();
    QApplication::processEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  TInplaceEditList* Edit(int col) {
    grid->SetCol(col);
    Key(Qt::Key_F2);
    EXPECT_TRUE(grid->EditorMode());
    return static_cast<TInplaceEditList*>(grid->InplaceEditor());
  }
  static QToolButton* Button(TInplaceEditList* editor) { return WidgetOf(editor)->findChild<QToolButton*>(); }
  static QListWidget* ListWidget(TInplaceEditList* editor) {
    return static_cast<QListWidget*>(WidgetOf(editor->PickList()));
  }
  TForm* form = nullptr;
  ButtonGrid* grid = nullptr;
};

TEST_F(InplaceEditListTest, TheCellsStyleSetsTheButtonAndTheEllipsisFiresItsEvent) {
  TInplaceEditList* editor = Edit(1);
  EXPECT_EQ(editor->EditStyle(), esEllipsis);
  QToolButton* button = Button(editor);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "...");
  EXPECT_EQ(editor->ButtonRect(), Rect(editor->Width() - editor->ButtonWidth(), 0, editor->Width(), editor->Height()));
  EXPECT_EQ(button->geometry(), QRect(editor->ButtonRect().Left, 0, editor->ButtonWidth(), editor->Height()));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(grid->buttonClicks, 1);
  // Ctrl+Enter is the button's key; a plain Enter still ends the edit.
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(grid->buttonClicks, 2);
  EXPECT_TRUE(grid->EditorMode());
  // The ellipsis style has no list: Alt+Down moves in the grid.
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(editor->ListVisible());

  // Another column, another style; a plain cell has no button.
  grid->SetCol(3);
  Key(Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(editor->EditStyle(), esSimple);
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(editor->ButtonRect().IsEmpty());
  QTest::mouseClick(WidgetOf(editor), Qt::LeftButton, {}, QPoint(editor->Width() - 3, 5));
  EXPECT_EQ(grid->buttonClicks, 2);
  Key(Qt::Key_F4);
  EXPECT_FALSE(editor->ListVisible());
}

TEST_F(InplaceEditListTest, TheListTakesItsKeysAndEnterWritesTheChosenItem) {
  TInplaceEditList* editor = Edit(2);
  EXPECT_EQ(editor->EditStyle(), esPickList);
  EXPECT_TRUE(Button(editor)->isVisible());
  Key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->ListVisible());
  TPopupListBox* list = editor->PickList();
  QWidget* w = WidgetOf(list);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(list->Items().size(), 4u);
  EXPECT_EQ(list->ItemIndex(), 1);  // the editor's text
  EXPECT_EQ(list->Width(), editor->Width());
  TPoint corner = editor->ClientToScreen({0, 0});
  EXPECT_EQ(w->geometry().topLeft(), QPoint(corner.X, corner.Y + editor->Height()));
  // The arrows only move the choice.
  QTest::keyClick(w, Qt::Key_Down);
  EXPECT_TRUE(editor->ListVisible());
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(editor->Text(), "beta");
  // Enter is the list's: it closes the list, the editor stays with the item.
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(editor->Text(), "gamma");
  EXPECT_TRUE(editor->Modified());
  EXPECT_TRUE(editor->Focused());
  EXPECT_EQ(grid->Cells(2, 1), "beta");
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->Cells(2, 1), "gamma");

  // Esc is the list's too: the choice is dropped, the edit goes on.
  grid->SetRow(1);
  Key(Qt::Key_F2);
  Key(Qt::Key_F4);
  ASSERT_TRUE(editor->ListVisible());
  QTest::keyClick(w, Qt::Key_Up);
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(editor->Text(), "gamma");
  // F4 and Alt+Up in the list close it keeping the choice, as a combo box
  // does.
  Key(Qt::Key_F4);
  QTest::keyClick(w, Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 3);
  QTest::keyClick(w, Qt::Key_F4);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->Text(), "delta");
  Key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->ListVisible());
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClick(w, Qt::Key_Up, Qt::AltModifier);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->Text(), "alpha");
}

TEST_F(InplaceEditListTest, AReleaseOnAnItemClosesTheListAndAPressOutsideDropsIt) {
  TInplaceEditList* editor = Edit(2);
  QTest::mouseClick(Button(editor), Qt::LeftButton);
  ASSERT_TRUE(editor->ListVisible());
  QListWidget* list = ListWidget(editor);
  QPoint last = list->visualItemRect(list->item(3)).center();
  // The press chooses; only the release closes.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, last);
  EXPECT_EQ(editor->PickList()->ItemIndex(), 3);
  EXPECT_TRUE(editor->ListVisible());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, last);
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_EQ(editor->Text(), "delta");

  // A release off the items (a drag that ends outside) leaves it open.
  QTest::mouseClick(Button(editor), Qt::LeftButton);
  ASSERT_TRUE(editor->ListVisible());
  EXPECT_EQ(editor->PickList()->ItemIndex(), 3);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() + 40, 5));
  EXPECT_TRUE(editor->ListVisible());
  // A press outside the list closes it without taking the choice.
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(editor->PickList()->ItemIndex(), 0);
  QTest::mouseClick(WidgetOf(form)->windowHandle(), Qt::LeftButton, {}, QPoint(300, 190));
  QApplication::processEvents();
  EXPECT_FALSE(editor->ListVisible());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(editor->Text(), "delta");
}

}  // namespace
}  // namespace qx::platform::testing
