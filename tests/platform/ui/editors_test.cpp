// The spin edit, rich edit, extended combo box, frame, control bar, button
// group and category buttons, driven as a user would.
#include <QComboBox>
#include <QTest>
#include <QToolButton>

#include "platform/ui/actions.h"
#include "platform/ui/button_groups.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/editors.h"
#include "foundation/property_stream.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Fixture whose handlers only record: changes counts notifications, clicked logs captions in
// firing order, groupClicks logs indexes. Nothing resets them within a test, so each expectation
// covers everything since the test began. The handlers are public because a TEST_F body is a
// derived class, and C++ does not let it form &EditorsTest::Changed from a protected member.
class EditorsTest : public WidgetTest {
 public:
  void Changed(TObject*) { ++changes; }
  // The cast is unchecked, so connect this only to the OnClick of button items; any other sender
  // would be read as the wrong type.
  void Clicked(TObject* sender) { clicked.push_back(static_cast<TBaseButtonItem*>(sender)->Caption()); }
  void GroupClicked(TObject*, int index) { groupClicks.push_back(index); }
  // The prefix keeps the component's own event apart from the item's OnClick, since both land in
  // the same list.
  void CategoryClicked(TObject*, TButtonItem* button) { clicked.push_back("category:" + button->Caption()); }
  void Executed(TObject*) { clicked.push_back("action"); }

 protected:
  // Integer division rounds the middle: a 50 by 30 button at 0,0 gives 25,15. The point is used in
  // the coordinates of the widget that owns the rectangle.
  static QPoint Middle(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  int changes = 0;
  std::vector<std::string> clicked;
  std::vector<int> groupClicks;
};

TEST_F(EditorsTest, ASpinEditStepsByItsButtonsAndKeysWithinItsLimits) {
  TForm* form = ShownForm();
  auto* spin = new TSpinEdit(form);
  spin->SetParent(form);
  spin->SetMinValue(-2);
  spin->SetMaxValue(10);
  // A step of 4 does not fit the upper limit: 0, 4, 8, then 12 is held at 10. Going down, 10, 6,
  // 2, -2 lands exactly on the lower limit.
  spin->SetIncrement(4);
  spin->OnChange = TNotifyEvent(this, &EditorsTest::Changed);
  spin->SetFocus();
  QApplication::processEvents();
  auto buttons = WidgetOf(spin)->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The order in which findChildren returns the two buttons is not relied on; the arrow type tells
  // them apart. The size assertion above keeps both indexes valid.
  QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
  QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(spin->Value(), 4);
  EXPECT_EQ(spin->Text(), "4");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(spin->Value(), 10);  // 12 is past MaxValue
  QTest::mouseClick(down, Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(spin->Value(), -2);
  // The value passes through 4, 8, 10, 6, 2 and -2, but only a lower bound is asked for, so the
  // exact number of notifications stays open.
  EXPECT_GE(changes, 4);
  // Only digits and a leading minus are typed in.
  spin->SelectAll();
  // With the old text selected, 7 replaces it. The letters are dropped, and so is the minus,
  // because it no longer comes first.
  QTest::keyClicks(QApplication::focusWidget(), "7a-x");
  EXPECT_EQ(spin->Text(), "7");
  spin->SelectAll();
  QTest::keyClicks(QApplication::focusWidget(), "-1");
  EXPECT_EQ(spin->Value(), -1);
  // ReadOnly: neither the buttons nor the keys change it.
  spin->SetReadOnly(true);
  // An accepted step would give 3, still within -2 to 10, so only ReadOnly can be what holds the
  // value at -1.
  QTest::mouseClick(up, Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(spin->Value(), -1);
  // Without limits any number goes, and text that is no number reads as
  // the minimum.
  spin->SetMinValue(0);
  // Both limits at 0 switch the range off, which is why 123456 is kept although the earlier
  // maximum was 10.
  spin->SetMaxValue(0);
  spin->SetValue(123456);
  EXPECT_EQ(spin->Value(), 123456);
  spin->SetText("-");
  EXPECT_EQ(spin->Value(), 0);
}

TEST_F(EditorsTest, ARichEditIsAMemoUnderItsOwnClassName) {
  TForm* form = ShownForm();
  auto* rich = new TRichEdit(form);
  rich->SetParent(form);
  rich->OnChange = TNotifyEvent(this, &EditorsTest::Changed);
  rich->SetFocus();
  QApplication::processEvents();
  QTest::keyClicks(QApplication::focusWidget(), "ab");
  EXPECT_EQ(rich->Text(), "ab");
  // One notification for each character typed, not one for the whole text.
  EXPECT_EQ(changes, 2);
  rich->SetReadOnly(true);
  QTest::keyClicks(QApplication::focusWidget(), "c");
  EXPECT_EQ(rich->Text(), "ab");
  EXPECT_EQ(rich->ClassInfo().Name(), "TRichEdit");
  EXPECT_TRUE(rich->ClassInfo().InheritsFrom(TCustomMemo::StaticClass()));
}

TEST_F(EditorsTest, AnExtendedComboBoxShowsItsItemsWithTheirImages) {
  TForm* form = ShownForm();
  auto* images = new TImageList(form);
  images->SetSize(8, 8);
  TBitmap red;
  red.SetSize(8, 8);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(Rect(0, 0, 8, 8));
  images->Add(red);
  auto* combo = new TComboBoxEx(form);
  combo->SetParent(form);
  combo->SetStyleEx(csExDropDownList);
  combo->SetImages(images);
  combo->AddItemEx("first", 0);
  // An image index of -1 gives the item no picture, so its native icon is null while that of item
  // 0 is not.
  combo->AddItemEx("second", -1);
  combo->OnChange = TNotifyEvent(this, &EditorsTest::Changed);
  combo->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(combo->Items(), (std::vector<std::string>{"first", "second"}));
  auto* native = static_cast<QComboBox*>(WidgetOf(combo));
  EXPECT_FALSE(native->itemIcon(0).isNull());
  EXPECT_TRUE(native->itemIcon(1).isNull());
  // The first Down lands on item 0 and not on item 1, so nothing was chosen before it. Each of the
  // two moves fires OnChange once.
  QTest::keyClick(WidgetOf(combo), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 0);
  QTest::keyClick(WidgetOf(combo), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes, 2);
  // Renaming an item keeps the choice; a freed image list takes the images.
  static_cast<TComboExItem*>(combo->ItemsEx()->Items(1))->SetCaption("2nd");
  EXPECT_EQ(combo->Text(), "2nd");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // The list is freed while the combo box still refers to it. The combo box has to drop its
  // pointer, or Images() would return a dangling one, and clear the icons already handed to the
  // native widget.
  delete images;
  EXPECT_EQ(combo->Images(), nullptr);
  EXPECT_TRUE(native->itemIcon(0).isNull());
}

TEST_F(EditorsTest, AButtonGroupRunsTheButtonsActionOrClickWhereTheMouseIsLetGo) {
  TForm* form = ShownForm();
  auto* group = new TButtonGroup(form);
  group->SetParent(form);
  group->SetBounds(0, 0, 100, 100);
  group->SetButtonWidth(50);
  group->SetButtonHeight(30);
  auto* action = new TAction(form);
  action->OnExecute = TNotifyEvent(this, &EditorsTest::Executed);
  for (const char* caption : {"one", "two", "three"})
    group->AddItem(caption)->OnClick = TNotifyEvent(this, &EditorsTest::Clicked);
  // Item 1 now has both an action and an OnClick. The action takes precedence, so a click logs
  // "action" and not "two"; OnButtonClicked still fires for it with index 1.
  group->Item(1)->SetAction(action);
  group->OnButtonClicked = TGrpButtonEvent(this, &EditorsTest::GroupClicked);
  QApplication::processEvents();
  // Two to a row: the third starts the second row.
  EXPECT_EQ(group->ItemRect(2), Bounds(0, 30, 50, 30));
  QTest::mouseClick(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(0)));
  QTest::mouseClick(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(1)));
  QTest::mouseClick(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(2)));
  EXPECT_EQ(clicked, (std::vector<std::string>{"one", "action", "three"}));
  EXPECT_EQ(groupClicks, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(group->ItemIndex(), 2);
  // Pressed on one button and let go on another: nothing runs.
  QTest::mousePress(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(0)));
  QTest::mouseRelease(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(2)));
  EXPECT_EQ(clicked.size(), 3u);
  // The keyboard: an arrow chooses, Space runs.
  QTest::keyClick(WidgetOf(group), Qt::Key_Left);
  QTest::keyClick(WidgetOf(group), Qt::Key_Space);
  EXPECT_EQ(clicked.back(), "action");
  // A freed action leaves its button with the click handler.
  delete action;
  EXPECT_EQ(group->Item(1)->Action(), nullptr);
  QTest::mouseClick(WidgetOf(group), Qt::LeftButton, {}, Middle(group->ItemRect(1)));
  EXPECT_EQ(clicked.back(), "two");
  Grab(group).save("button_group.png");
}

TEST_F(EditorsTest, CategoryButtonsFoldTheirCategoriesAndRunTheirButtons) {
  TForm* form = ShownForm(200, 260);
  auto* buttons = new TCategoryButtons(form);
  buttons->SetParent(form);
  buttons->SetAlign(alClient);
  TButtonCategory* files = buttons->AddCategory("Files");
  TButtonCategory* help = buttons->AddCategory("Help");
  files->AddItem("Open")->OnClick = TNotifyEvent(this, &EditorsTest::Clicked);
  files->AddItem("Save")->OnClick = TNotifyEvent(this, &EditorsTest::Clicked);
  TButtonItem* about = help->AddItem("About");
  about->OnClick = TNotifyEvent(this, &EditorsTest::Clicked);
  buttons->OnButtonClicked = TCatButtonEvent(this, &EditorsTest::CategoryClicked);
  QApplication::processEvents();
  Grab(buttons).save("category_buttons.png");
  // A copy of the rectangle taken while both categories are open; the shift after folding is
  // measured against it.
  TRect aboutBefore = buttons->ButtonRect(about);
  QTest::mouseClick(WidgetOf(buttons), Qt::LeftButton, {}, Middle(aboutBefore));
  // The order matters: the item's own OnClick runs first, then the component's OnButtonClicked.
  EXPECT_EQ(clicked, (std::vector<std::string>{"About", "category:About"}));
  // Folding "Files" moves "Help" and its button up by the two buttons.
  QTest::mouseClick(WidgetOf(buttons), Qt::LeftButton, {}, Middle(buttons->CategoryRect(files)));
  EXPECT_TRUE(files->Collapsed());
  // A button in a folded category has an empty rectangle, so there is nothing to aim a click at
  // until the category is opened again.
  EXPECT_TRUE(buttons->ButtonRect(files->Item(0)).IsEmpty());
  EXPECT_EQ(buttons->ButtonRect(about).Top, aboutBefore.Top - 2 * buttons->ButtonHeight());
  TButtonCategory* hitCategory = nullptr;
  TButtonItem* hitButton = nullptr;
  // The hit test must follow the folded layout, so it probes 2 pixels below the new top of the
  // button, not the old one.
  ASSERT_TRUE(buttons->HitTest(5, buttons->ButtonRect(about).Top + 2, hitCategory, hitButton));
  EXPECT_EQ(hitButton, about);
  QTest::mouseClick(WidgetOf(buttons), Qt::LeftButton, {}, Middle(buttons->CategoryRect(files)));
  EXPECT_FALSE(files->Collapsed());
  // The rectangle is asked for again after unfolding. OnButtonClicked comes last, so the prefixed
  // entry ends the list.
  QTest::mouseClick(WidgetOf(buttons), Qt::LeftButton, {}, Middle(buttons->ButtonRect(files->Item(1))));
  EXPECT_EQ(clicked.back(), "category:Save");
  EXPECT_EQ(about->Category(), help);
  EXPECT_EQ(help->Buttons(), buttons);
}

TEST_F(EditorsTest, AControlBarLaysItsBandsOutInRows) {
  TForm* form = ShownForm(300, 120);
  auto* bar = new TControlBar(form);
  bar->SetParent(form);
  bar->SetAlign(alTop);
  bar->SetHeight(60);
  auto* first = new TPanel(bar);
  // The requested tops, 0 and 3 against 30, put the first two bands in one row and the third in
  // the next.
  first->SetBounds(0, 0, 60, 22);
  first->SetParent(bar);
  auto* second = new TPanel(bar);
  second->SetBounds(20, 3, 50, 40);
  second->SetParent(bar);
  auto* third = new TPanel(bar);
  third->SetBounds(0, 30, 40, 22);
  third->SetParent(bar);
  QApplication::processEvents();
  // The first row: after each band's grip, one after the other.
  EXPECT_EQ(first->BoundsRect(), Bounds(TControlBar::kGripWidth, 2, 60, 22));
  // The second band asked for left 20, which overlaps the first band's 60 pixels, so it is pushed
  // past that band, a gap of 2 and its own grip.
  EXPECT_EQ(second->Left(), first->Left() + 60 + 2 + TControlBar::kGripWidth);
  EXPECT_EQ(second->Top(), 2);
  // The requested height of 40 is cut to the row less 2 pixels above and below, while the bands of
  // height 22 keep theirs.
  EXPECT_EQ(second->Height(), bar->RowSize() - 4);
  // The second row.
  EXPECT_EQ(third->BoundsRect(), Bounds(TControlBar::kGripWidth, bar->RowSize() + 2, 40, 22));
  QImage image = Grab(bar);
  image.save("control_bar.png");
  // The second band ends at 112 plus two grip widths, so x = 250 shows bare bar as long as a grip
  // is narrower than 69 pixels.
  EXPECT_EQ(PixelOf(image, 250, 10), ColorToRGB(clBtnFace));
}

// Writes the component and reads the bytes back into a fresh one.
template <class T>
std::unique_ptr<T> RoundTrip(const T& source, std::vector<std::uint8_t>* bytes = nullptr) {
  TMemoryStream out;
  WriteComponent(out, source);
  auto copy = std::make_unique<T>(nullptr);
  // Reading goes through a second stream filled only with the written bytes, so nothing but those
  // bytes can reach the copy. Writing leaves the position at the end, hence the rewind before
  // ReadComponent.
  TMemoryStream in;
  in.WriteBuffer(out.Bytes().data(), static_cast<std::int64_t>(out.Bytes().size()));
  in.SetPosition(0);
  ReadComponent(in, *copy);
  if (bytes) *bytes = out.Bytes();
  return copy;
}

// The components have no owner and no form, so streaming has to work without a window. They live
// on the stack, and the copies are freed by their unique_ptr.
TEST_F(EditorsTest, TheNewClassesKeepTheirItemsThroughTheComponentStream) {
  TButtonGroup group(nullptr);
  group.SetButtonWidth(40);
  group.AddItem("one")->SetHint("first");
  group.AddItem("two")->SetImageIndex(3);
  auto groupCopy = RoundTrip(group);
  ASSERT_EQ(groupCopy->Items()->Count(), 2);
  EXPECT_EQ(groupCopy->Item(0)->Hint(), "first");
  EXPECT_EQ(groupCopy->Item(1)->Caption(), "two");
  EXPECT_EQ(groupCopy->Item(1)->ImageIndex(), 3);
  EXPECT_EQ(groupCopy->ButtonWidth(), 40);

  TCategoryButtons cats(nullptr);
  TButtonCategory* files = cats.AddCategory("Files");
  // Collapsed is set on the first category only, and the two categories hold different numbers of
  // items, so a mix-up between them in the stream would show.
  files->SetCollapsed(true);
  files->AddItem("Open");
  files->AddItem("Save");
  cats.AddCategory("Help")->AddItem("About");
  auto catsCopy = RoundTrip(cats);
  ASSERT_EQ(catsCopy->Categories()->Count(), 2);
  EXPECT_TRUE(catsCopy->Category(0)->Collapsed());
  ASSERT_EQ(catsCopy->Category(0)->Items()->Count(), 2);
  EXPECT_EQ(catsCopy->Category(0)->Item(1)->Caption(), "Save");
  EXPECT_EQ(catsCopy->Category(1)->Item(0)->Caption(), "About");
  // The back pointer must lead to the copy's own category, not to the source's.
  EXPECT_EQ(catsCopy->Category(1)->Item(0)->Category(), catsCopy->Category(1));

  TSpinEdit spin(nullptr);
  spin.SetMaxValue(9);
  spin.SetMinValue(1);
  // The value is set after the limits and lies inside them. Three different numbers, 9, 1 and 5,
  // reveal any property read into the wrong place.
  spin.SetValue(5);
  auto spinCopy = RoundTrip(spin);
  EXPECT_EQ(spinCopy->MaxValue(), 9);
  EXPECT_EQ(spinCopy->MinValue(), 1);
  EXPECT_EQ(spinCopy->Value(), 5);

  // The frame is not streamed here; only its initial colour and its class name are checked.
  TFrame frame(nullptr);
  EXPECT_EQ(frame.Color(), clBtnFace);
  EXPECT_EQ(frame.ClassInfo().Name(), "TFrame");
}

}  // namespace
}  // namespace qx::platform::testing
