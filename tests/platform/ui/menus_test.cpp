// Menus and actions: the main menu as the form's menu bar, and shortcuts
// typed into a focused control reaching the form's handler, its menu and
// its actions before the control.
#include <QMenuBar>
#include <QTest>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

class MenusTest : public WidgetTest {
 public:
  void Clicked(TObject* sender) { clicked.push_back(sender); }
  void FormMouseDown(TObject*, TMouseButton, TShiftState, int x, int y) { mouseAt = {x, y}; }
  void EditKeyDown(TObject*, std::uint16_t& key, TShiftState) {
    // The modifiers' own presses reach the control as on any platform.
    if (key != VK_CONTROL && key != VK_SHIFT && key != VK_MENU) keysReachingEdit.push_back(key);
  }
  void FormShortCut(std::uint16_t& key, TShiftState shift, bool& handled) {
    if (key == VK_F5 && shift == 0) {
      handled = true;
      ++formHandled;
    }
  }
  void Disable(TObject* sender) { static_cast<TAction*>(sender)->SetEnabled(allowUpdate); }

 protected:
  TMenuItem* Item(TComponent* owner, TMenuItem* parent, const std::string& caption, TShortCut shortCut = 0) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    item->OnClick = TNotifyEvent(this, &MenusTest::Clicked);
    parent->Add(item);
    return item;
  }
  QMenuBar* BarOf(TForm* form) {
    return WidgetOf(form)->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  }

  std::vector<TObject*> clicked;
  TPoint mouseAt{-1, -1};
  std::vector<std::uint16_t> keysReachingEdit;
  int formHandled = 0;
  bool allowUpdate = true;
};

TEST_F(MenusTest, TheMainMenuIsTheMenuBarAboveTheClientArea) {
  TForm* form = ShownForm(300, 200);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 50, 20);
  auto* menu = new TMainMenu(form);
  TMenuItem* file = Item(form, menu->Items(), Utf8ToAnsi("&Файл"));
  Item(form, file, "Open", ShortCut('O', ssCtrl));
  TMenuItem* about = Item(form, menu->Items(), "About");
  form->SetMenu(menu);

  QMenuBar* bar = BarOf(form);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[0]->text(), QString::fromUtf8("&Файл"));
  int m = bar->height();
  EXPECT_GT(m, 0);
  // The window keeps its size; the client area is what is below the bar.
  EXPECT_EQ(form->Height(), 200);
  EXPECT_EQ(form->ClientHeight(), 200 - m);
  EXPECT_EQ(WidgetOf(panel)->geometry(), QRect(0, m, 50, 20));
  EXPECT_EQ(panel->Top(), 0);
  EXPECT_EQ(form->ClientToScreen({0, 0}).Y, WidgetOf(form)->mapToGlobal(QPoint(0, m)).y());
  // The mouse and painting count from the client area.
  form->OnMouseDown = TMouseEvent(this, &MenusTest::FormMouseDown);
  QTest::mouseClick(WidgetOf(form), Qt::LeftButton, {}, QPoint(100, m + 30));
  EXPECT_EQ(mouseAt, (TPoint{100, 30}));
  form->SetColor(clRed);
  QImage image = Grab(form);
  EXPECT_EQ(PixelOf(image, 100, m + 1), clRed);
  EXPECT_NE(PixelOf(image, 100, 1), clRed);

  // A click on the bar's item without a submenu runs it.
  QAction* aboutAction = bar->actions()[1];
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(aboutAction).center());
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], about);

  // Items that change show after the current event.
  Item(form, menu->Items(), "Help");
  about->SetVisible(false);
  QApplication::processEvents();
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[1]->text(), "Help");

  // Without a menu the client area is the whole window again.
  delete menu;
  EXPECT_EQ(BarOf(form), nullptr);
  EXPECT_EQ(form->ClientHeight(), 200);
  EXPECT_EQ(WidgetOf(panel)->geometry(), QRect(0, 0, 50, 20));
}

TEST_F(MenusTest, ShortcutsReachTheFormMenusAndActionsBeforeTheControl) {
  TForm* form = ShownForm();
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->OnKeyDown = TKeyEvent(this, &MenusTest::EditKeyDown);
  form->OnShortCut = TShortCutEvent(this, &MenusTest::FormShortCut);
  auto* menu = new TMainMenu(form);
  TMenuItem* file = Item(form, menu->Items(), "File");
  TMenuItem* open = Item(form, file, "Open", ShortCut('O', ssCtrl));
  TMenuItem* hidden = Item(form, file, "Hidden", ShortCut('H', ssCtrl));
  hidden->SetVisible(false);
  TMenuItem* off = Item(form, file, "Off", ShortCut('D', ssCtrl));
  off->SetEnabled(false);
  form->SetMenu(menu);
  auto* list = new TActionList(form);
  auto* find = new TAction(list);
  find->SetShortCut(TextToShortCut("Ctrl+F"));
  find->OnExecute = TNotifyEvent(this, &MenusTest::Clicked);
  auto* toggle = new TAction(list);
  toggle->SetShortCut(TextToShortCut("Alt+F1"));
  toggle->SetAutoCheck(true);
  toggle->OnExecute = TNotifyEvent(this, &MenusTest::Clicked);
  edit->SetFocus();
  QApplication::processEvents();
  QWidget* w = WidgetOf(edit);

  QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_F1, Qt::AltModifier);
  QTest::keyClick(w, Qt::Key_F5);
  EXPECT_EQ(clicked, (std::vector<TObject*>{open, find, toggle}));
  EXPECT_TRUE(toggle->Checked());
  EXPECT_EQ(formHandled, 1);
  EXPECT_TRUE(keysReachingEdit.empty());
  // Hidden and disabled items and a disabled action leave the key to the
  // control.
  find->SetEnabled(false);
  QTest::keyClick(w, Qt::Key_H, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_D, Qt::ControlModifier);
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(clicked.size(), 3u);
  EXPECT_EQ(keysReachingEdit, (std::vector<std::uint16_t>{'H', 'D', 'F'}));
  // OnUpdate decides just before the shortcut runs.
  find->SetEnabled(true);
  find->OnUpdate = TNotifyEvent(this, &MenusTest::Disable);
  allowUpdate = false;
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(clicked.size(), 3u);
  allowUpdate = true;
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(clicked.size(), 4u);
  EXPECT_EQ(edit->Text(), "");
}

TEST_F(MenusTest, AMenuItemBoundToAnActionRunsItOnceByItsShortcut) {
  TForm* form = ShownForm();
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  auto* list = new TActionList(form);
  auto* search = new TAction(list);
  search->SetCaption("Search");
  search->SetShortCut(ShortCut('F', ssCtrl));
  search->OnExecute = TNotifyEvent(this, &MenusTest::Clicked);
  auto* menu = new TMainMenu(form);
  auto* item = new TMenuItem(form);
  menu->Items()->Add(item);
  item->SetAction(search);
  form->SetMenu(menu);
  EXPECT_EQ(item->Caption(), "Search");
  EXPECT_EQ(item->ShortCut(), ShortCut('F', ssCtrl));
  edit->SetFocus();
  QApplication::processEvents();
  QTest::keyClick(WidgetOf(edit), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(clicked, (std::vector<TObject*>{search}));
  // The item follows the action's later changes.
  search->SetShortCut(ShortCut(VK_F3, 0));
  EXPECT_EQ(item->ShortCut(), ShortCut(VK_F3, 0));
  QTest::keyClick(WidgetOf(edit), Qt::Key_F3);
  EXPECT_EQ(clicked.size(), 2u);
  // An action that goes takes nothing with it but the link.
  delete search;
  EXPECT_EQ(item->Action(), nullptr);
  QTest::keyClick(WidgetOf(edit), Qt::Key_F3);
  EXPECT_EQ(clicked.size(), 2u);
}

// Clears the edit that is its target; enabled while that edit holds text.
class TClearEditAction : public TAction {
 public:
  explicit TClearEditAction(TComponent* owner) : TAction(owner) {}
  bool HandlesTarget(TObject* target) override { return dynamic_cast<TEdit*>(target) != nullptr; }
  void ExecuteTarget(TObject* target) override { static_cast<TEdit*>(target)->SetText(""); }
  void UpdateTarget(TObject* target) override { SetEnabled(!static_cast<TEdit*>(target)->Text().empty()); }
};

TEST_F(MenusTest, AnActionWithoutAHandlerActsOnTheFocusedTarget) {
  TForm* form = ShownForm();
  auto* first = new TEdit(form);
  first->SetParent(form);
  first->SetText("one");
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 50, 200, 60);
  auto* second = new TEdit(form);
  second->SetParent(panel);
  second->SetText("two");
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetTop(150);
  auto* list = new TActionList(form);
  auto* clear = new TClearEditAction(list);
  clear->SetShortCut(ShortCut(VK_F8, 0));
  auto* item = new TMenuItem(form);
  item->SetAction(clear);

  second->SetFocus();
  QApplication::processEvents();
  QTest::keyClick(WidgetOf(second), Qt::Key_F8);
  EXPECT_EQ(second->Text(), "");
  EXPECT_EQ(first->Text(), "one");
  // Its state comes from the target when the program is idle.
  TApplication::Instance().Idle();
  EXPECT_FALSE(clear->Enabled());
  EXPECT_FALSE(item->Enabled());
  first->SetFocus();
  QApplication::processEvents();
  TApplication::Instance().Idle();
  EXPECT_TRUE(item->Enabled());
  item->Click();
  EXPECT_EQ(first->Text(), "");
  // A handler of its own takes the place of the target.
  first->SetText("one");
  clear->OnExecute = TNotifyEvent(this, &MenusTest::Clicked);
  item->Click();
  EXPECT_EQ(first->Text(), "one");
  EXPECT_EQ(clicked, (std::vector<TObject*>{clear}));
  // With the focus on no target it does nothing.
  clear->OnExecute = {};
  button->SetFocus();
  QApplication::processEvents();
  EXPECT_FALSE(clear->Execute());
  EXPECT_EQ(first->Text(), "one");
}

TEST(ShortCutTextTest, NamesAndKeysRoundTrip) {
  struct Case {
    TShortCut shortCut;
    const char* text;
  } cases[] = {
      {ShortCut('F', ssCtrl), "Ctrl+F"},
      {ShortCut(VK_F1, ssAlt), "Alt+F1"},
      {ShortCut(VK_INSERT, ssShift), "Shift+Ins"},
      {ShortCut(VK_DELETE, ssCtrl), "Ctrl+Del"},
      {ShortCut(VK_RETURN, ssCtrl | ssShift), "Shift+Ctrl+Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortCutToText(c.shortCut), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortCut);
  }
  EXPECT_EQ(TextToShortCut("ctrl+f"), ShortCut('F', ssCtrl));
  EXPECT_EQ(TextToShortCut("Ctrl+"), scNone);
  EXPECT_EQ(TextToShortCut("Ctrl+Nothing"), scNone);
  EXPECT_EQ(ShortCutToText(0), "");
}

}  // namespace
}  // namespace qx::platform::testing
