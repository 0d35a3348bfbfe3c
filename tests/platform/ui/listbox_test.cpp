// The list box, in a form and as a pop-up dropped down below an edit.
#include <QListWidget>
#include <QTest>

#include "platform/codepage.h"
#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Drives a list box with real key and mouse events and checks the index, the clicks and the
// pop-up's window. Each test builds its box through List, which hooks OnClick to a handler that
// logs the index at that moment, so the log shows both how often and in what order choices were
// made. The pop-up test hooks OnExit as well, to count closings. The placing of a pop-up is
// checked apart, on plain numbers without a form.
class ListBoxTest : public WidgetTest {
 public:
  void Clicked(TObject*) { chosen.push_back(list_->ItemIndex()); }
  void Left(TObject*) { ++exits; }

 protected:
  TListBox* List(TForm* form) {
    // The handler reads the index through this pointer, not from its sender, so a second call
    // would make it report the newer box.
    list_ = new TListBox(form);
    list_->SetParent(form);
    list_->SetItems({"SOCKS4", "SOCKS5", "HTTP", Utf8ToAnsi("Нет")});
    list_->OnClick = TNotifyEvent(this, &ListBoxTest::Clicked);
    return list_;
  }
  TListBox* list_ = nullptr;
  std::vector<int> chosen;
  int exits = 0;
};

TEST_F(ListBoxTest, TheUsersChoiceChangesTheIndexAndClicks) {
  TForm* form = ShownForm();
  TListBox* list = List(form);
  EXPECT_EQ(list->ItemIndex(), -1);
  list->SetItemIndex(1);  // from code: no click
  EXPECT_TRUE(chosen.empty());
  list->SetFocus();
  QApplication::processEvents();
  // Down moves from 1 to 2 and counts as a click, giving the first entry in the log.
  QTest::keyClick(WidgetOf(list), Qt::Key_Down);
  EXPECT_EQ(list->ItemIndex(), 2);
  TRect last = list->ItemRect(3);
  EXPECT_EQ(list->ItemAtPos({last.Left + 2, last.Top + 2}, true), 3);
  // A point below the four rows is on no item: -1 when an existing item is asked for, otherwise 4,
  // the index after the last.
  EXPECT_EQ(list->ItemAtPos({2, list->Height() - 3}, true), -1);
  EXPECT_EQ(list->ItemAtPos({2, list->Height() - 3}, false), 4);
  auto* widget = static_cast<QListWidget*>(WidgetOf(list));
  // The click goes to the viewport because visualItemRect gives viewport coordinates.
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                    widget->visualItemRect(widget->item(3)).center());
  EXPECT_EQ(chosen, (std::vector<int>{2, 3}));
  EXPECT_EQ(list->Items()[static_cast<std::size_t>(list->ItemIndex())], Utf8ToAnsi("Нет"));
  // Sorted: by the code page's collation, Cyrillic after Latin; an index
  // beyond the new items is none.
  list->SetSorted(true);
  EXPECT_EQ(list->Items(), (std::vector<std::string>{"HTTP", "SOCKS4", "SOCKS5", Utf8ToAnsi("Нет")}));
  list->SetItems({"one"});
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST_F(ListBoxTest, APopupDropsDownBelowItsAnchorAndHidesOnAClickOutside) {
  TForm* form = ShownForm(300, 200);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 120, 21);
  TListBox* list = List(form);
  list->SetPopup(true);
  list->OnExit = TNotifyEvent(this, &ListBoxTest::Left);
  EXPECT_FALSE(list->Visible());
  EXPECT_FALSE(WidgetOf(list)->isVisible());

  // The pop-up is a window of its own, so its anchor is given in screen coordinates.
  TPoint corner = edit->ClientToScreen({0, 0});
  TRect anchor = Bounds(corner.X, corner.Y, edit->Width(), edit->Height());
  list->ShowPopupBelow(anchor);
  QApplication::processEvents();
  QWidget* w = WidgetOf(list);
  EXPECT_TRUE(w->isWindow());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(list->Visible());
  EXPECT_EQ(w->geometry().topLeft(), QPoint(anchor.Left, anchor.Bottom));
  EXPECT_EQ(w->size(), QSize(list->Width(), list->Height()));
  // The list has the keyboard: the arrows choose.
  QTest::keyClick(w, Qt::Key_Down);
  // Nothing was selected, so the first Down goes from -1 to 0.
  EXPECT_EQ(list->ItemIndex(), 0);
  // A click outside closes it.
  QTest::mouseClick(WidgetOf(form)->windowHandle(), Qt::LeftButton, {}, QPoint(250, 150));
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(list->Visible());
  EXPECT_EQ(exits, 1);
  // Still a pop-up after moving to another parent.
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  list->SetParent(panel);
  EXPECT_TRUE(w->isWindow());
}

TEST(PopupPositionTest, BelowTheAnchorUnlessThatPassesTheScreensBottom) {
  // The list is 97 high: 121 + 97 = 218 fits within 768, so its top is the anchor's bottom.
  EXPECT_EQ(PopupPosition(Rect(10, 100, 130, 121), {121, 97}, 768), (TPoint{10, 121}));
  // 721 + 97 = 818 passes 768, so the list goes above the anchor, at 700 - 97 = 603.
  EXPECT_EQ(PopupPosition(Rect(10, 700, 130, 721), {121, 97}, 768), (TPoint{10, 603}));
  // 671 + 97 is exactly 768, and touching the bottom still counts as fitting.
  EXPECT_EQ(PopupPosition(Rect(10, 650, 130, 671), {121, 97}, 768), (TPoint{10, 671}));
}

}  // namespace
}  // namespace qx::platform::testing
