// Action manager and its bars, driven as a user would: a command bar of
// the kind a main window has (actions, hidden actions reached by their
// shortcuts, separators, a drop-down of exports), a menu bar, colour maps,
// and enabling that follows the actions' update when the program is idle.
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "platform/codepage.h"
#include "platform/ui/action_bars.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

class ActionBarsTest : public WidgetTest {
 public:
  void Executed(TObject* sender) { executed.push_back(static_cast<TCustomAction*>(sender)->Name()); }
  void UpdateHistory(TObject* sender) { static_cast<TAction*>(sender)->SetEnabled(connected); }
  void ListUpdate(TObject* action, bool& handled) {
    if (action != refusedByList) return;
    static_cast<TAction*>(action)->SetEnabled(false);
    handled = true;
  }

 protected:
  TAction* NewAction(const std::string& name, const std::string& caption, const char* shortCut = "") {
    auto* a = new TAction(form_.get());
    a->SetName(name);
    a->SetCaption(Utf8ToAnsi(caption));
    a->SetShortCut(TextToShortCut(shortCut));
    a->SetActionList(manager);
    a->OnExecute = TNotifyEvent(this, &ActionBarsTest::Executed);
    return a;
  }

  // A window with a command bar laid out as the orders client's main
  // window has it, and an edit that holds the focus.
  void MainWindow() {
    TForm* form = ShownForm(700, 300);
    manager = new TActionManager(form);
    manager->SetName("ActionManager");
    about = NewAction("HelpAboutAction", "&О программе...", "Alt+F1");
    history = NewAction("HistoryAction", "&История заказов...");
    orderState = NewAction("OrderStateAction", "Заказные...");
    search = NewAction("SearchAction", "&Поиск...", "Ctrl+F");
    search->SetVisible(false);
    newArr = NewAction("NewArrAction", "По&ступления...");
    specExport = NewAction("AdditionSpecPropositionAction", "Экспорт спецпредложения");
    priceExport = NewAction("PriceExportAction", "Экспорт прайса", "Ctrl+P");
    settings = NewAction("SettingsAction", "&Настройка...");

    // The first entry is on no bar: its item only keeps the action's
    // shortcut in the manager's view.
    TActionBarItem* hidden = manager->ActionBars()->Add();
    hidden->Items()->Add()->SetCaption(Utf8ToAnsi("Помощь"));
    hidden->Items()->Items(0)->Items()->AddAction(about);

    bar = new TActionToolBar(form);
    bar->SetName("ActionToolBar");
    bar->SetParent(form);
    bar->SetShowHint(true);
    bar->SetHeight(66);
    entry = manager->ActionBars()->Add();
    TActionClients* items = entry->Items();
    items->AddAction(history);
    items->AddAction(orderState);
    items->AddAction(search);
    items->AddAction(newArr);
    items->AddSeparator();
    exportItem = items->Add();
    exportItem->SetCaption(Utf8ToAnsi("&Экспорт"));
    for (TAction* a : {specExport, priceExport}) exportItem->Items()->AddAction(a)->SetShowShortCut(false);
    items->AddSeparator();
    items->AddAction(settings);
    items->AddAction(about);
    entry->SetActionBar(bar);

    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(10, 200, 100, 21);
    edit->SetFocus();
    QApplication::processEvents();
  }

  // The captions of the visible buttons from left to right ("|" for a
  // separator), each starting where the one before it ends.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    int x = bar->Indent();
    for (int i = 0; i < bar->ButtonCount(); ++i) {
      TToolButton* b = bar->Buttons(i);
      if (!b->Visible()) continue;
      EXPECT_EQ(b->Left(), x) << AnsiToUtf8(b->Caption());
      x = b->Left() + b->Width();
      out.push_back(b->IsSeparator() ? "|" : AnsiToUtf8(b->Caption()));
    }
    return out;
  }

  TActionManager* manager = nullptr;
  TActionToolBar* bar = nullptr;
  TActionBarItem* entry = nullptr;
  TActionClientItem* exportItem = nullptr;
  TEdit* edit = nullptr;
  TAction *about, *history, *orderState, *search, *newArr, *specExport, *priceExport, *settings;
  std::vector<std::string> executed;
  bool connected = false;
  TObject* refusedByList = nullptr;
};

TEST_F(ActionBarsTest, TheCommandBarShowsTheVisibleItemsInOrderAndRunsThem) {
  MainWindow();
  EXPECT_EQ(manager->FindActionBar(bar), entry);
  EXPECT_EQ(bar->ActionClient(), entry);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"&История заказов...", "Заказные...", "По&ступления...", "|", "&Экспорт",
                                               "|", "&Настройка...", "&О программе..."}));
  TToolButton* historyButton = bar->ButtonOf(entry->Items()->Items(0));
  ASSERT_NE(historyButton, nullptr);
  EXPECT_EQ(bar->ButtonOf(entry->Items()->Items(2)), bar->Buttons(2));
  EXPECT_FALSE(bar->Buttons(2)->Visible());

  QTest::mouseClick(WidgetOf(historyButton), Qt::LeftButton);
  // Shortcuts reach hidden actions and those of a bar-less entry alike,
  // from whatever control has the focus.
  QTest::keyClick(WidgetOf(edit), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClick(WidgetOf(edit), Qt::Key_F1, Qt::AltModifier);
  EXPECT_EQ(executed, (std::vector<std::string>{"HistoryAction", "SearchAction", "HelpAboutAction"}));
  EXPECT_EQ(edit->Text(), "");

  // The buttons follow their actions: a caption, hiding, showing.
  orderState->SetCaption("Orders");
  newArr->SetVisible(false);
  search->SetVisible(true);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"&История заказов...", "Orders", "&Поиск...", "|", "&Экспорт", "|",
                                               "&Настройка...", "&О программе..."}));
  // A disabled action's button does nothing.
  history->SetEnabled(false);
  EXPECT_FALSE(historyButton->Enabled());
  QTest::mouseClick(WidgetOf(historyButton), Qt::LeftButton);
  EXPECT_EQ(executed.size(), 3u);
}

TEST_F(ActionBarsTest, TheDropDownOpensItsItemsWithoutShortcutTexts) {
  MainWindow();
  TToolButton* exportButton = bar->ButtonOf(exportItem);
  ASSERT_NE(exportButton, nullptr);
  EXPECT_EQ(exportButton->Style(), tbsDropDown);
  QStringList texts;
  auto chooseSecond = [&texts] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(open, nullptr);
    for (QAction* a : open->actions()) texts << a->text();
    open->actions()[1]->trigger();
    open->close();
  };
  // The face opens the menu as the arrow does: the item runs no action of
  // its own.
  QTimer::singleShot(0, chooseSecond);
  QTest::mouseClick(WidgetOf(exportButton), Qt::LeftButton, {}, QPoint(4, exportButton->Height() / 2));
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Экспорт спецпредложения"), QString::fromUtf8("Экспорт прайса")}));
  EXPECT_EQ(executed, (std::vector<std::string>{"PriceExportAction"}));
  // A disabled action shows disabled in the menu and cannot be chosen.
  priceExport->SetEnabled(false);
  bool secondEnabled = true;
  QTimer::singleShot(0, [&secondEnabled] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(open, nullptr);
    secondEnabled = open->actions()[1]->isEnabled();
    open->close();
  });
  QTest::mouseClick(WidgetOf(exportButton), Qt::LeftButton, {}, QPoint(exportButton->Width() - 4, 4));
  EXPECT_FALSE(secondEnabled);
  EXPECT_EQ(executed.size(), 1u);
}

TEST_F(ActionBarsTest, ItemChangesShowAfterTheCurrentEventAndActionsMayGo) {
  MainWindow();
  TActionClients* items = entry->Items();
  items->Items(0)->SetVisible(false);
  TActionClientItem* added = items->AddAction(specExport);
  items->Items(1)->SetShowCaption(false);
  // Nothing is rebuilt inside the change: the old buttons stand until the
  // event is over.
  EXPECT_EQ(bar->ButtonOf(added), nullptr);
  QApplication::processEvents();
  ASSERT_NE(bar->ButtonOf(added), nullptr);
  EXPECT_EQ(bar->ButtonOf(items->Items(0)), nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"", "По&ступления...", "|", "&Экспорт", "|", "&Настройка...",
                                               "&О программе...", "Экспорт спецпредложения"}));
  // A caption hidden by the item stays hidden when the action changes.
  orderState->SetCaption("Orders");
  EXPECT_EQ(bar->ButtonOf(items->Items(1))->Caption(), "");

  // An action that goes leaves its items in place without it.
  delete settings;
  EXPECT_EQ(items->Items(7)->Action(), nullptr);
  EXPECT_EQ(AnsiToUtf8(items->Items(7)->Caption()), "&Настройка...");
  QApplication::processEvents();
  TToolButton* orphan = bar->ButtonOf(items->Items(7));
  ASSERT_NE(orphan, nullptr);
  EXPECT_FALSE(orphan->Enabled());
  QTest::mouseClick(WidgetOf(orphan), Qt::LeftButton);
  EXPECT_TRUE(executed.empty());
  // The manager's end leaves the bar empty; the bar's end frees its entry.
  delete manager;
  manager = nullptr;
  EXPECT_EQ(bar->ActionManager(), nullptr);
  QApplication::processEvents();
  EXPECT_EQ(bar->ButtonCount(), 0);
}

TEST_F(ActionBarsTest, EntriesAndBarsPairOneToOne) {
  MainWindow();
  auto* second = new TActionToolBar(form_.get());
  second->SetName("SecondBar");
  second->SetParent(form_.get());
  // A bar given a manager gets an entry of its own.
  second->SetActionManager(manager);
  ASSERT_EQ(manager->ActionBars()->Count(), 3);
  TActionBarItem* own = manager->ActionBars()->Items(2);
  EXPECT_EQ(own->ActionBar(), second);
  EXPECT_EQ(own->DisplayName(), "SecondBar");
  // Taking the first bar for this entry leaves the old entry without one.
  own->SetActionBar(bar);
  EXPECT_EQ(entry->ActionBar(), nullptr);
  EXPECT_EQ(manager->FindActionBar(bar), own);
  QApplication::processEvents();
  EXPECT_EQ(bar->ButtonCount(), 0);
  delete bar;
  bar = nullptr;
  EXPECT_EQ(own->ActionBar(), nullptr);
  EXPECT_EQ(own->DisplayName(), "(No ActionBar)");
  EXPECT_THROW(manager->SetStyle("Office"), EInvalidOperation);
  EXPECT_EQ(manager->Style(), "Standard");
  // Items name themselves by caption for the control registry.
  EXPECT_EQ(entry->Items()->Items(4)->DisplayName(), "Separator");
  EXPECT_EQ(AnsiToUtf8(entry->Items()->Items(5)->DisplayName()), "Экспорт");
  EXPECT_EQ(entry->Items()->PropName(), "Items");
}

TEST_F(ActionBarsTest, EnablingFollowsTheActionsUpdateWhenIdle) {
  MainWindow();
  history->OnUpdate = TNotifyEvent(this, &ActionBarsTest::UpdateHistory);
  manager->OnUpdate = TActionEvent(this, &ActionBarsTest::ListUpdate);
  refusedByList = settings;
  TToolButton* historyButton = bar->ButtonOf(entry->Items()->Items(0));
  TToolButton* settingsButton = bar->ButtonOf(entry->Items()->Items(7));
  TApplication::Instance().HandleMessage(0);
  EXPECT_FALSE(historyButton->Enabled());
  EXPECT_FALSE(settingsButton->Enabled());
  connected = true;
  TApplication::Instance().Idle();
  EXPECT_TRUE(historyButton->Enabled());
  // The list's update comes first on a shortcut too: a refused action
  // does not run.
  refusedByList = search;
  QTest::keyClick(WidgetOf(edit), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(executed.empty());
  // A hidden form's actions wait until it is shown.
  connected = false;
  form_->Hide();
  TApplication::Instance().Idle();
  EXPECT_TRUE(historyButton->Enabled());
}

TEST_F(ActionBarsTest, TheXPStyleTakesTheColourMapsColours) {
  MainWindow();
  manager->SetStyle("XP Style");
  auto* map = new TXPColorMap(form_.get());
  map->SetHighlightColor(0x00EEF6F7);
  map->SetBtnSelectedColor(clBtnFace);
  bar->SetColorMap(map);
  map->SetColor(clSilver);
  EXPECT_EQ(bar->Color(), clSilver);
  QApplication::processEvents();
  TToolButton* b = bar->ButtonOf(entry->Items()->Items(0));
  QImage image = Grab(b);
  EXPECT_EQ(PixelOf(image, b->Width() - 2, 2), clSilver);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(WidgetOf(b), &enter);
  image = Grab(b);
  EXPECT_EQ(PixelOf(image, b->Width() - 3, 3), 0x00EEF6F7);
  // The standard style keeps the bar's colour under the mouse.
  manager->SetStyle("Standard");
  image = Grab(b);
  EXPECT_EQ(PixelOf(image, b->Width() - 3, 3), clSilver);
  // Without its map the bar takes the button face again.
  delete map;
  EXPECT_EQ(bar->ColorMap(), nullptr);
  EXPECT_EQ(bar->Color(), clBtnFace);
}

TEST_F(ActionBarsTest, AMainMenuBarShowsTheItemsAsMenusAboveTheOtherControls) {
  TForm* form = ShownForm(400, 200);
  manager = new TActionManager(form);
  auto* open = new TAction(manager);
  open->SetName("OpenAction");
  open->SetCaption("&Open");
  open->SetShortCut(ShortCut('O', ssCtrl));
  open->OnExecute = TNotifyEvent(this, &ActionBarsTest::Executed);
  auto* quit = new TAction(manager);
  quit->SetName("QuitAction");
  quit->SetCaption("&Quit");
  quit->SetShortCut(ShortCut('Q', ssCtrl));
  quit->OnExecute = TNotifyEvent(this, &ActionBarsTest::Executed);
  auto* help = new TAction(manager);
  help->SetName("HelpAction");
  help->SetCaption("Help");
  help->OnExecute = TNotifyEvent(this, &ActionBarsTest::Executed);

  auto* menuBar = new TActionMainMenuBar(form);
  menuBar->SetParent(form);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetAlign(alTop);
  panel->SetHeight(30);
  menuBar->SetActionManager(manager);
  TActionClients* items = manager->ActionBars()->Items(0)->Items();
  TActionClientItem* file = items->Add();
  file->SetCaption("&File");
  file->Items()->AddAction(open);
  file->Items()->AddSeparator();
  file->Items()->AddAction(quit)->SetShowShortCut(false);
  items->AddAction(help);
  QApplication::processEvents();

  auto* qbar = WidgetOf(menuBar)->findChild<QMenuBar*>();
  ASSERT_NE(qbar, nullptr);
  ASSERT_EQ(qbar->actions().size(), 2);
  EXPECT_EQ(qbar->actions()[0]->text(), "&File");
  QMenu* fileMenu = qbar->actions()[0]->menu();
  ASSERT_NE(fileMenu, nullptr);
  ASSERT_EQ(fileMenu->actions().size(), 3);
  EXPECT_EQ(fileMenu->actions()[0]->text(), "&Open\tCtrl+O");
  EXPECT_TRUE(fileMenu->actions()[1]->isSeparator());
  EXPECT_EQ(fileMenu->actions()[2]->text(), "&Quit");
  // The bar is as high as its menu and lies above the panel.
  EXPECT_EQ(menuBar->Top(), 0);
  EXPECT_EQ(menuBar->Height(), qbar->sizeHint().height());
  EXPECT_EQ(panel->Top(), menuBar->Height());
  EXPECT_EQ(qbar->width(), form->ClientWidth());

  QTest::mouseClick(qbar, Qt::LeftButton, {}, qbar->actionGeometry(qbar->actions()[1]).center());
  fileMenu->actions()[2]->trigger();
  EXPECT_EQ(executed, (std::vector<std::string>{"HelpAction", "QuitAction"}));
  // The menu follows the actions: hidden ones leave it.
  help->SetVisible(false);
  open->SetEnabled(false);
  QApplication::processEvents();
  ASSERT_EQ(qbar->actions().size(), 1);
  EXPECT_FALSE(qbar->actions()[0]->menu()->actions()[0]->isEnabled());
  // The shortcut of an action on the menu bar works from anywhere.
  open->SetEnabled(true);
  QTest::keyClick(WidgetOf(form), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(executed.back(), "OpenAction");
}

}  // namespace
}  // namespace qx::platform::testing
