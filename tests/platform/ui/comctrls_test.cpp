// Scroll box, page control with tab sheets, and tool bar, driven as a user
// would: scroll bars dragged, tabs clicked, Ctrl+Tab typed, buttons pressed.
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Exercises scroll boxes, page controls and tool bars on a shown form, mixing calls on the
// controls with mouse, key and wheel events sent to the Qt widgets behind them. Each test builds
// its controls, hooks the fixture's methods to their events and then compares positions, bounds
// and counters. The handlers share the counters and the refuse flag, so an expectation gives the
// running total since the start of its test, not the effect of the last step alone. The same
// counter can stand for different events in different tests, depending on which event it was
// hooked to.
class ContainersTest : public WidgetTest {
 public:
  void Changing(TObject*, bool& allow) {
    ++asked;
    // A refusal by an earlier party is kept: the handler can turn allow to false but never back to
    // true.
    allow = allow && !refuse;
  }
  void Changed(TObject*) { ++changes; }
  void Executed(TObject*) { ++executed; }
  // Scrolls one increment per notch while the position stays in the range.
  void Wheel(TObject* sender, TShiftState, int delta, TPoint, bool& handled) {
    // The cast is unchecked, so this handler may be hooked only to the event of a TScrollBox.
    TControlScrollBar* v = static_cast<TScrollBox*>(sender)->VertScrollBar();
    // A negative delta, the wheel turned towards the user, moves the contents up and so increases
    // the position.
    int next = v->Position() + (delta < 0 ? v->Increment() : -v->Increment());
    // Leaving here keeps handled as it came in, so a notch that would go below 0 is not claimed by
    // this handler. The upper test is against Range, not MaxPosition; the last stretch relies on
    // SetPosition limiting the value.
    if (next < 0 || next >= v->Range()) return;
    v->SetPosition(next);
    handled = true;
  }

 protected:
  // Counts every question, refused ones included.
  int asked = 0;
  int changes = 0;
  int executed = 0;
  bool refuse = false;
};

// The form is the owner and the parent is passed separately, so that a panel can sit inside a
// scroll box. The parent is set before the bounds because left and top are meant in the parent's
// coordinates, which in a scrolled box are counted from the visible corner.
TPanel* Child(TForm* form, TWinControl* parent, int left, int top, int width, int height) {
  auto* p = new TPanel(form);
  p->SetParent(parent);
  p->SetBounds(left, top, width, height);
  return p;
}

TEST_F(ContainersTest, AScrollBoxScrollsItsChildrenWithinTheRange) {
  TForm* form = ShownForm(300, 300);
  auto* box = new TScrollBox(form);
  box->SetParent(form);
  // Without a border the client area is the full 200 x 100, which the figures below depend on.
  box->SetBorderStyle(bsNone);
  box->SetBounds(0, 0, 200, 100);
  TPanel* first = Child(form, box, 3, 3, 50, 40);
  // The panel ends at 3 + 40 = 43, well inside the height of 100, so no bar is needed and the
  // client width stays whole.
  EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(box->ClientWidth(), 200);
  // Placing the next child below the last one grows the range.
  TPanel* second = Child(form, box, 3, first->Top() + first->Height() + 100, 50, 40);
  TControlScrollBar* v = box->VertScrollBar();
  EXPECT_TRUE(v->IsScrollBarVisible());
  EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
  // The second panel's top is 3 + 40 + 100 = 143 and its bottom 143 + 40 = 183; the range is the
  // lowest edge of the children.
  EXPECT_EQ(v->Range(), 183);
  // The visible vertical bar takes its width from the client area, yet the panels end at 53 and
  // still fit, so no horizontal bar follows.
  EXPECT_EQ(box->ClientWidth(), 200 - GetSystemMetrics(SM_CXVSCROLL));
  // The last position shows the end of the range at the bottom of the box: 183 - 100 = 83.
  EXPECT_EQ(v->MaxPosition(), 83);

  v->SetPosition(v->Position() + v->Increment());
  EXPECT_EQ(v->Position(), 8);
  // Scrolling moves the children themselves: at position 8 the tops 3 and 143 become -5 and 135.
  EXPECT_EQ(first->Top(), -5);
  EXPECT_EQ(second->Top(), 135);
  // Positions stay within the range.
  v->SetPosition(1000);
  EXPECT_EQ(v->Position(), 83);
  EXPECT_EQ(second->Top() + second->Height(), 100);
  v->SetPosition(-5);
  EXPECT_EQ(v->Position(), 0);
  EXPECT_EQ(first->Top(), 3);

  // The user drags the bar.
  QScrollBar* vertical = nullptr;
  // The box may hold a bar for each direction, so the vertical one is picked by its orientation.
  for (QScrollBar* b : WidgetOf(box)->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical) vertical = b;
  ASSERT_NE(vertical, nullptr);
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_EQ(vertical->maximum(), 83);
  // Setting the value on the Qt bar sends the change the other way, from the widget to the
  // control: position 40 puts the first panel at 3 - 40 = -37.
  vertical->setValue(40);
  EXPECT_EQ(v->Position(), 40);
  EXPECT_EQ(first->Top(), -37);

  // A child added while scrolled counts from where it stands.
  TPanel* third = Child(form, box, 3, second->Top() + second->Height() + 1, 50, 40);
  // At position 40 the second panel stands at 103, so the third is placed at 103 + 40 + 1 = 144
  // and ends at 184. The range adds the position back: 184 + 40 = 224.
  EXPECT_EQ(v->Range(), 224);
  // Scrolling a control into view.
  box->ScrollInView(third);
  // A control below the view is brought up only until its bottom edge meets the bottom of the box.
  EXPECT_EQ(third->Top() + third->Height(), 100);
  box->ScrollInView(first);
  // A control above the view comes down until its top is at 0, which leaves position 3, its
  // unscrolled top, and not 0.
  EXPECT_EQ(first->Top(), 0);
  EXPECT_EQ(v->Position(), 3);
  // Contents that shrink take the position back.
  delete third;
  delete second;
  // Only the first panel is left, ending at 43, so the bar goes and the position must fall from 3
  // to 0; otherwise the panel would stay shifted with no bar to bring it back.
  EXPECT_FALSE(v->IsScrollBarVisible());
  EXPECT_EQ(v->Position(), 0);
  EXPECT_EQ(first->Top(), 3);
}

TEST_F(ContainersTest, TheWheelOverAChildReachesTheScrollBoxsHandler) {
  TForm* form = ShownForm(300, 300);
  auto* box = new TScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 200, 100);
  box->OnMouseWheel = TMouseWheelEvent(this, &ContainersTest::Wheel);
  auto* label = new TLabel(form);
  label->SetParent(box);
  label->SetBounds(3, 3, 60, 17);
  // This panel ends at 290 and gives the box something to scroll; the label alone would leave no
  // range.
  Child(form, box, 3, 250, 50, 40);
  auto turn = [&](int delta) {
    // The event goes to the label's widget, not the box's, because the way from child to box is
    // what is tested.
    QWidget* w = WidgetOf(label);
    QPointF at(5, 5);
    // The pixel delta is left empty and the angle delta carries the turn; 120 is one notch of an
    // ordinary wheel.
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
  };
  turn(-120);
  // One notch is one increment, so the position goes from 0 to 8 and the label from 3 to -5.
  EXPECT_EQ(box->VertScrollBar()->Position(), 8);
  EXPECT_EQ(label->Top(), -5);
  turn(120);
  turn(120);
  // The first notch back goes from 8 to 0. The second would give -8, which the handler declines,
  // and the position must still be 0.
  EXPECT_EQ(box->VertScrollBar()->Position(), 0);
}

TEST_F(ContainersTest, AnchoredChildrenOfAScrolledBoxStayWhereTheyWereScrolled) {
  TForm* form = ShownForm(300, 300);
  auto* box = new TScrollBox(form);
  box->SetParent(form);
  box->SetBorderStyle(bsNone);
  box->SetBounds(0, 0, 200, 100);
  TPanel* tall = Child(form, box, 0, 0, 50, 300);
  box->VertScrollBar()->SetPosition(50);
  EXPECT_EQ(tall->Top(), -50);
  // A resize lays the children out again: they keep the scrolled place.
  box->SetWidth(220);
  // A layout that put the panel back at its unscrolled top of 0 would disagree with the position,
  // which is still 50.
  EXPECT_EQ(tall->Top(), -50);
  EXPECT_EQ(box->VertScrollBar()->Position(), 50);
}

TEST_F(ContainersTest, APageControlShowsOnePageAndAsksBeforeTheUserTurnsIt) {
  TForm* form = ShownForm(300, 200);
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  pages->SetAlign(alClient);
  TTabSheet* sheets[3];
  // The controls take their strings in the ANSI code page, while the Qt tab bar is compared in
  // Unicode further down.
  const std::string captions[] = {Utf8ToAnsi("&Общие"), Utf8ToAnsi("Соединение"), Utf8ToAnsi("Прочее")};
  for (int i = 0; i < 3; ++i) {
    sheets[i] = new TTabSheet(form);
    sheets[i]->SetPageControl(pages);
    sheets[i]->SetCaption(captions[i]);
  }
  EXPECT_EQ(pages->PageCount(), 3);
  // The first sheet to join becomes the active page without being asked for.
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  // A page that is not showing has its bounds laid out already.
  EXPECT_EQ(sheets[1]->BoundsRect(), pages->DisplayRect());
  auto* bar = WidgetOf(pages)->findChild<QTabBar*>();
  ASSERT_EQ(bar->count(), 3);
  // The "&" of the caption marks the access key and is not part of the tab's text.
  EXPECT_EQ(bar->tabText(0), QString::fromUtf8("Общие"));

  pages->OnChanging = TTabChangingEvent(this, &ContainersTest::Changing);
  pages->OnChange = TNotifyEvent(this, &ContainersTest::Changed);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->Visible());
  EXPECT_FALSE(sheets[0]->Visible());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(changes, 1);
  // A refusal keeps the page and puts the tab back.
  refuse = true;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  // The click has a tab of its own to select in the Qt bar, so the bar's index is checked apart
  // from the active page: the two must agree again after a refusal.
  EXPECT_EQ(bar->currentIndex(), 1);
  EXPECT_EQ(changes, 1);
  // The flag has to be cleared, or the click on a tab further down would be refused as well.
  refuse = false;
  // Code turns pages without asking.
  pages->SetActivePageIndex(2);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(bar->currentIndex(), 2);
  // Two clicks asked, one of them refused; the turn made by code adds nothing.
  EXPECT_EQ(asked, 2);

  // A hidden tab: the visible tabs count without it.
  sheets[1]->SetTabVisible(false);
  EXPECT_EQ(bar->count(), 2);
  // The third sheet is still page 2 but now stands on tab 1: tab indexes and page indexes part as
  // soon as a tab is hidden.
  EXPECT_EQ(sheets[2]->TabIndex(), 1);
  EXPECT_EQ(pages->PageForTab(1), sheets[2]);
  EXPECT_EQ(bar->currentIndex(), 1);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  EXPECT_EQ(pages->ActivePage(), sheets[0]);

  // Moving a page changes the order of the tabs.
  sheets[2]->SetPageIndex(0);
  EXPECT_EQ(pages->Pages(0), sheets[2]);
  EXPECT_EQ(bar->tabText(0), QString::fromUtf8("Прочее"));
  // The order is now third, first, hidden second. The first sheet is still active, but its tab has
  // moved from 0 to 1.
  EXPECT_EQ(bar->currentIndex(), 1);

  // The active page going makes its neighbour active.
  delete sheets[0];
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_NE(pages->ActivePage(), nullptr);
  EXPECT_TRUE(pages->ActivePage()->Visible());
}

TEST_F(ContainersTest, CtrlTabTurnsThePagesAndTheFocusLeavesAHiddenPage) {
  TForm* form = ShownForm(300, 200);
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  pages->SetAlign(alClient);
  TTabSheet* sheets[2];
  TEdit* edits[2];
  for (int i = 0; i < 2; ++i) {
    sheets[i] = new TTabSheet(form);
    sheets[i]->SetPageControl(pages);
    sheets[i]->SetCaption(i ? "Two" : "One");
    edits[i] = new TEdit(form);
    edits[i]->SetParent(sheets[i]);
  }
  pages->OnChange = TNotifyEvent(this, &ContainersTest::Changed);
  edits[0]->SetFocus();
  // Lets the pending focus events arrive, since the key below is of use only if the edit really
  // has the focus.
  QApplication::processEvents();
  ASSERT_TRUE(edits[0]->Focused());
  QTest::keyClick(WidgetOf(edits[0]), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  EXPECT_EQ(changes, 1);
  // The focus must move with the page; left on the hidden page, the edit there would go on
  // receiving keys.
  EXPECT_TRUE(edits[1]->Focused());
  EXPECT_EQ(edits[1]->Text(), "");  // the key did not reach the edit
  // Backwards, wrapping.
  QTest::keyClick(WidgetOf(edits[1]), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(edits[0]->Focused());
}

TEST_F(ContainersTest, ATabSheetTellsWhenItShowsAndHides) {
  TForm* form = ShownForm();
  auto* pages = new TPageControl(form);
  pages->SetParent(form);
  auto* one = new TTabSheet(form);
  one->SetPageControl(pages);
  auto* two = new TTabSheet(form);
  two->SetPageControl(pages);
  // Here changes counts the showing of the second sheet and executed its hiding; the page
  // control's own OnChange is not hooked.
  two->OnShow = TNotifyEvent(this, &ContainersTest::Changed);
  two->OnHide = TNotifyEvent(this, &ContainersTest::Executed);
  pages->SetActivePage(two);
  EXPECT_EQ(changes, 1);
  pages->SetActivePage(one);
  EXPECT_EQ(executed, 1);
  // Re-parenting through SetParent joins the pages too.
  auto* three = new TTabSheet(form);
  three->SetParent(pages);
  EXPECT_EQ(three->PageControl(), pages);
  EXPECT_EQ(three->PageIndex(), 2);
  // Moving the sheet to another parent must undo both sides of the link, the page list and the
  // sheet's PageControl.
  three->SetParent(form);
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(three->PageControl(), nullptr);
}

TEST_F(ContainersTest, AToolBarLaysItsControlsOutInRows) {
  TForm* form = ShownForm(400, 200);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  EXPECT_EQ(bar->Width(), 400);  // aligned to the top
  // The stored sizes as a settings store applies them.
  bar->SetIndent(1);
  bar->SetButtonWidth(27);
  bar->SetButtonHeight(27);
  bar->SetHeight(29);
  auto button = [&](TToolButtonStyle style) {
    auto* b = new TToolButton(form);
    b->SetParent(bar);
    b->SetStyle(style);
    return b;
  };
  TToolButton* first = button(tbsButton);
  TToolButton* separator = button(tbsSeparator);
  auto* panel = new TPanel(form);
  panel->SetParent(bar);
  panel->SetWidth(120);
  panel->SetHeight(bar->Height());
  TToolButton* last = button(tbsDropDown);
  // Controls follow each other from the indent without gaps: 1 + 27 = 28, 28 + 8 = 36, 36 + 120 =
  // 156. The drop-down button is 14 wider for its arrow, so the row ends at 197.
  EXPECT_EQ(first->BoundsRect(), Bounds(1, 0, 27, 27));
  EXPECT_EQ(separator->BoundsRect(), Bounds(28, 0, 8, 27));
  EXPECT_EQ(panel->BoundsRect(), Bounds(36, 0, 120, 29));
  EXPECT_EQ(last->BoundsRect(), Bounds(156, 0, 27 + 14, 27));
  // The panel is laid out in the row but is not a button, so the last button has index 2 although
  // it is the fourth control.
  EXPECT_EQ(bar->ButtonCount(), 3);
  EXPECT_EQ(bar->Buttons(2), last);
  // A control lower than the buttons stands on the middle of their row, so
  // that its text is on the line of their captions; one as high as the bar
  // (the panel) or higher keeps the row's top.
  auto* box = new TPanel(form);
  box->SetParent(bar);
  box->SetBounds(0, 0, 60, 17);
  // The position given in SetBounds is overruled by the layout: left is the end of the row, top is
  // (27 - 17) / 2 = 5.
  EXPECT_EQ(box->BoundsRect(), Bounds(197, (27 - 17) / 2, 60, 17));
  box->SetHeight(27);
  EXPECT_EQ(box->Top(), 0);
  delete box;
  // A control that grows pushes the ones after it.
  panel->SetWidth(150);
  // 30 pixels more for the panel move the button from 156 to 186.
  EXPECT_EQ(last->Left(), 186);
  // Too narrow: the bar wraps; unless it may not.
  panel->SetWidth(120);
  // While aligned to the top the bar takes the form's width, so the alignment has to go before a
  // width of its own can hold.
  bar->SetAlign(alNone);
  bar->SetWidth(170);
  EXPECT_EQ(bar->RowCount(), 2);
  // The button would end at 156 + 41 = 197, beyond 170, so it starts a new row at the indent. Its
  // top is 29, the height of the panel, the tallest control in the first row, and not the buttons'
  // 27.
  EXPECT_EQ(last->BoundsRect(), Bounds(1, 29, 41, 27));
  bar->SetWrapable(false);
  EXPECT_EQ(bar->RowCount(), 1);
  EXPECT_EQ(last->Top(), 0);
  // Captions beside the images widen the buttons that need it.
  TImageList images(nullptr);
  images.SetSize(16, 16);
  bar->SetImages(&images);
  bar->SetShowCaptions(true);
  bar->SetList(true);
  first->SetCaption(Utf8ToAnsi("Добавление"));
  EXPECT_EQ(first->Width(), bar->ButtonExtent(first));
  EXPECT_GT(first->Width(), 16 + 4 + 40);
  separator->SetCaption("x");
  // A separator keeps its width even when it has a caption.
  EXPECT_EQ(separator->Width(), 8);
}

TEST_F(ContainersTest, ToolButtonsFollowTheirActionsAndCheckInGroups) {
  TForm* form = ShownForm(400, 200);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  auto* list = new TActionList(form);
  auto* action = new TAction(list);
  action->SetCaption(Utf8ToAnsi("Аналоги"));
  action->SetHint(Utf8ToAnsi("Отображение с аналогами"));
  action->SetAutoCheck(true);
  action->SetImageIndex(3);
  action->OnExecute = TNotifyEvent(this, &ContainersTest::Executed);
  auto* analogs = new TToolButton(form);
  analogs->SetParent(bar);
  analogs->SetAction(action);
  EXPECT_EQ(analogs->Caption(), Utf8ToAnsi("Аналоги"));
  EXPECT_EQ(analogs->ImageIndex(), 3);
  // One click must run the handler, check the action through its auto-check and press the button
  // that follows it.
  QTest::mouseClick(WidgetOf(analogs), Qt::LeftButton);
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(action->Checked());
  EXPECT_TRUE(analogs->Down());
  action->SetEnabled(false);
  EXPECT_FALSE(analogs->Enabled());
  QTest::mouseClick(WidgetOf(analogs), Qt::LeftButton);
  // Disabling the action disables the button, so the second click leaves the count at 1.
  EXPECT_EQ(executed, 1);

  TToolButton* group[3];
  // The loop variable is a reference to the pointer, so each new button is stored in the array.
  for (auto*& b : group) {
    b = new TToolButton(form);
    b->SetParent(bar);
    b->SetStyle(tbsCheck);
    b->SetGrouped(true);
  }
  // A plain check button after the group toggles alone.
  auto* single = new TToolButton(form);
  single->SetParent(bar);
  single->SetStyle(tbsCheck);
  QTest::mouseClick(WidgetOf(group[0]), Qt::LeftButton);
  QTest::mouseClick(WidgetOf(group[2]), Qt::LeftButton);
  // Pressing the third button released the first, although another member of the group stands
  // between them.
  EXPECT_FALSE(group[0]->Down());
  EXPECT_TRUE(group[2]->Down());
  QTest::mouseClick(WidgetOf(group[2]), Qt::LeftButton);
  EXPECT_TRUE(group[2]->Down());  // the last one down stays down
  QTest::mouseClick(WidgetOf(single), Qt::LeftButton);
  EXPECT_TRUE(single->Down());
  EXPECT_TRUE(group[2]->Down());
  QTest::mouseClick(WidgetOf(single), Qt::LeftButton);
  EXPECT_FALSE(single->Down());
}

TEST_F(ContainersTest, AFlatToolButtonShowsItsImageAndSinksWhenDown) {
  TForm* form = ShownForm(200, 100);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  bar->SetFlat(true);
  TImageList images(nullptr);
  images.SetSize(8, 8);
  TBitmap red(8, 8);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(Rect(0, 0, 8, 8));
  images.Add(red);
  bar->SetImages(&images);
  auto* b = new TToolButton(form);
  b->SetParent(bar);
  b->SetImageIndex(0);
  // Clears any hover state first, since the mouse may happen to be over the button and a flat
  // button is expected to have no edge only when it is not.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(WidgetOf(b), &leave);
  QImage image = Grab(b);
  EXPECT_EQ(PixelOf(image, b->Width() / 2, b->Height() / 2), clRed);
  // Flat and not under the mouse: no edge.
  EXPECT_EQ(PixelOf(image, 0, 0), ColorToRGB(clBtnFace));
  b->SetDown(true);
  image = Grab(b);
  // The shadow colour at the top left corner is the sunken edge, drawn for a flat button too once
  // it is down.
  EXPECT_EQ(PixelOf(image, 0, 0), ColorToRGB(clBtnShadow));
}

TEST_F(ContainersTest, ADropDownButtonsArrowOpensItsMenuAndTheFaceClicks) {
  TForm* form = ShownForm(300, 100);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  auto* menu = new TPopupMenu(form);
  TMenuItem* items[2];
  for (auto*& item : items) {
    item = new TMenuItem(form);
    item->OnClick = TNotifyEvent(this, &ContainersTest::Executed);
    menu->Items()->Add(item);
  }
  items[0]->SetCaption("XLS");
  items[1]->SetCaption("TXT");
  auto* b = new TToolButton(form);
  b->SetParent(bar);
  b->SetStyle(tbsDropDown);
  b->SetDropdownMenu(menu);
  b->OnClick = TNotifyEvent(this, &ContainersTest::Changed);
  // Chooses the second entry of the menu once it is open.
  auto chooseSecond = [] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A failed assertion returns from the lambda only; the test goes on, and the null pointer is
    // not used.
    ASSERT_NE(open, nullptr);
    open->actions()[1]->trigger();
    open->close();
  };
  // The timer must be set before the click: the menu is open while the click is still being
  // handled, and the choice has to be made from inside that time.
  QTimer::singleShot(0, chooseSecond);
  // Four pixels from the right edge lies in the arrow's part of the button; the later click at 4
  // from the left lies on its face.
  QTest::mouseClick(WidgetOf(b), Qt::LeftButton, {}, QPoint(b->Width() - 4, b->Height() / 2));
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(changes, 0);  // the arrow is no click of the button
  EXPECT_EQ(menu->PopupComponent(), b);
  QTest::mouseClick(WidgetOf(b), Qt::LeftButton, {}, QPoint(4, b->Height() / 2));
  EXPECT_EQ(changes, 1);
  // A button standing for a menu item opens the item's submenu.
  auto* parentItem = new TMenuItem(form);
  auto* sub = new TMenuItem(form);
  sub->SetCaption("Sub");
  sub->OnClick = TNotifyEvent(this, &ContainersTest::Executed);
  // An entry without a handler comes first, so the count rises only if the second entry is the one
  // triggered.
  parentItem->Add(new TMenuItem(form));
  parentItem->Add(sub);
  auto* itemButton = new TToolButton(form);
  itemButton->SetParent(bar);
  itemButton->SetMenuItem(parentItem);
  QTimer::singleShot(0, chooseSecond);
  // The click lands in the middle of the button, with no drop-down style set: the whole face opens
  // the submenu.
  QTest::mouseClick(WidgetOf(itemButton), Qt::LeftButton);
  EXPECT_EQ(executed, 2);
  // The entries must still belong to their item after the menu was shown.
  EXPECT_EQ(parentItem->Count(), 2);
}

}  // namespace
}  // namespace qx::platform::testing
