// Group box, speed buttons, memo, combo box, date-time picker, status bar,
// splitter and busy animation, driven as a user would.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Each test puts real controls on a form, sends key, mouse or enter events to the Qt widget behind
// a control or calls its setters, then checks the control's state, the events it raised and in
// places its pixels. The fixture's handlers do no checking: they only record into its members,
// which the test reads afterwards. Tests that send keys first set the focus and let Qt process its
// events. Animations run on the fixture's clock, so a test advances time by exact amounts and does
// not wait. Controls are created with a form or another component as owner, which is why the raw
// pointers are seldom deleted here.
class ExtControlsTest : public WidgetTest {
 public:
  // The index is recorded before the decision, so a refused choice still shows up in asked. The
  // result is combined with the incoming value: a refusal already in allow stays a refusal, and
  // otherwise only index 2 is turned down.
  void Changing(TObject*, int newIndex, bool& allow) {
    asked.push_back(newIndex);
    allow = allow && newIndex != 2;
  }
  // Also serves as OnStart and OnStop of an animation, so the counter gives the total of whatever
  // events a test attaches to it.
  void Changed(TObject*) { ++changes; }
  // Reads the button as a connect command does.
  void Connect(TObject*) { downWhenRun.push_back(connectButton->Down()); }
  // Adds to the same counter as Changed; a test that used both could not tell the two apart.
  void Hinted(TObject*) { ++changes; }

 protected:
  // A member because Connect reads it. It has to be set before the action first runs, since
  // Connect does not test for null.
  TSpeedButton* connectButton = nullptr;
  // One entry for each run of the action, in order: the button's state as the command saw it.
  std::vector<bool> downWhenRun;
  std::vector<int> asked;
  // GoogleTest builds a new fixture object for each test, so this and the vectors start out empty
  // every time.
  int changes = 0;
};

TEST_F(ExtControlsTest, AComboBoxVetoKeepsTheChoice) {
  TForm* form = ShownForm();
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csDropDownList);
  combo->SetItems({"one", "two", "three"});
  combo->SetItemIndex(0);
  // Attached after the first index is set, so asked and changes hold only what the keys below
  // cause.
  combo->OnChanging = TComboChangingEvent(this, &ExtControlsTest::Changing);
  combo->OnChange = TNotifyEvent(this, &ExtControlsTest::Changed);
  combo->SetFocus();
  // Lets Qt deliver what the focus change has queued before the first key is sent.
  QApplication::processEvents();
  QTest::keyClick(WidgetOf(combo), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), "two");
  QTest::keyClick(WidgetOf(combo), Qt::Key_Down);  // "three" is refused
  EXPECT_EQ(combo->ItemIndex(), 1);
  // The Qt box is asked as well: a refusal must leave the widget on "two" too, not just the index
  // that the control reports.
  EXPECT_EQ(static_cast<QComboBox*>(WidgetOf(combo))->currentIndex(), 1);
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  // Two keys, two questions, but one change: the refused step raises no OnChange.
  EXPECT_EQ(changes, 1);
  // Code changes the index without asking.
  combo->SetItemIndex(2);
  // Index 2 is the one the handler refuses, so reaching "three" shows that the setter went past
  // it, and asked stays at two entries.
  EXPECT_EQ(combo->Text(), "three");
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ExtControlsTest, AMemoKeepsLinesAndFiltersPaste) {
  struct NoDigits : TMemo {
    using TMemo::TMemo;
    void KeyPress(char& key) override {
      // A key of 0 means that no character is entered. It is cleared before the base class is
      // called, so the base sees the filtered value.
      if (key >= '0' && key <= '9') key = 0;
      TMemo::KeyPress(key);
    }
  };
  TForm* form = ShownForm();
  auto* memo = new NoDigits(form);
  memo->SetParent(form);
  memo->SetFocus();
  QApplication::processEvents();
  // The digit is dropped and the first line becomes "ab"; Return then opens the second line.
  QTest::keyClicks(WidgetOf(memo), "a1b");
  QTest::keyClick(WidgetOf(memo), Qt::Key_Return);
  // Pasted text has to pass through KeyPress character by character: "c2" and "d3" lose their
  // digits, while the CR LF between them still breaks the line.
  clipboard.SetText(u"c2\r\nd3");
  QTest::keyClick(WidgetOf(memo), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(memo->Lines(), (std::vector<std::string>{"ab", "c", "d"}));
  EXPECT_EQ(memo->Text(), "ab\r\nc\r\nd");
  // The text is 8 characters long here, because each of the two line breaks counts as two: 2 + 2 +
  // 1 + 2 + 1. A limit of 10 therefore takes "ef" and drops the other four characters.
  memo->SetMaxLength(10);
  QTest::keyClicks(WidgetOf(memo), "efghij");
  EXPECT_EQ(memo->Text().size(), 10u);
  // Setting the lines replaces the old text. They are joined with CR LF, with none after the last
  // line.
  memo->SetLines({"x", "y"});
  EXPECT_EQ(memo->Text(), "x\r\ny");
}

TEST_F(ExtControlsTest, SpeedButtonsOfAGroupAreDownOneAtATime) {
  TForm* form = ShownForm();
  TSpeedButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new TSpeedButton(form);
    buttons[i]->SetParent(form);
    buttons[i]->SetLeft(30 * i);
    // The shared group index ties the buttons together: pressing one releases the one that was
    // down.
    buttons[i]->SetGroupIndex(1);
  }
  QTest::mouseClick(WidgetOf(buttons[1]), Qt::LeftButton);
  EXPECT_TRUE(buttons[1]->Down());
  QTest::mouseClick(WidgetOf(buttons[2]), Qt::LeftButton);
  EXPECT_FALSE(buttons[1]->Down());
  EXPECT_TRUE(buttons[2]->Down());
  // Without AllowAllUp the last one down stays down.
  QTest::mouseClick(WidgetOf(buttons[2]), Qt::LeftButton);
  EXPECT_TRUE(buttons[2]->Down());
  // Set before SetDown(false), because the click above has shown that the group otherwise holds on
  // to its last button.
  buttons[2]->SetAllowAllUp(true);
  buttons[2]->SetDown(false);
  EXPECT_FALSE(buttons[2]->Down());
}

TEST_F(ExtControlsTest, ASpeedButtonFollowsItsActionsGroupAndChecking) {
  TForm* form = ShownForm();
  auto* list = new TActionList(form);
  auto* action = new TAction(list);
  action->SetHint(Utf8ToAnsi("Соединиться"));
  action->SetAutoCheck(true);
  action->SetGroupIndex(1);
  action->OnExecute = TNotifyEvent(this, &ExtControlsTest::Connect);
  connectButton = new TSpeedButton(form);
  connectButton->SetParent(form);
  connectButton->SetFlat(true);
  // Needed for the second click below: a group of one button could not be released by a click
  // without it.
  connectButton->SetAllowAllUp(true);
  // Linking copies the group index and the hint from the action, neither of which was set on the
  // button itself.
  connectButton->SetAction(action);
  EXPECT_EQ(connectButton->GroupIndex(), 1);
  EXPECT_EQ(connectButton->Hint(), action->Hint());
  QTest::mouseClick(WidgetOf(connectButton), Qt::LeftButton);
  // The first click presses the button and the second releases it. Each runs the action once,
  // which gives the two entries checked below.
  QTest::mouseClick(WidgetOf(connectButton), Qt::LeftButton);
  // The command sees the button as the click left it.
  EXPECT_EQ(downWhenRun, (std::vector<bool>{true, false}));
  // The action's own state has gone along with the button, so the Execute below starts from
  // unchecked and its automatic check turns it on.
  EXPECT_FALSE(action->Checked());
  // Executed from code (a timer), the action's checking puts it down.
  action->Execute();
  EXPECT_TRUE(connectButton->Down());
  action->SetChecked(false);
  EXPECT_FALSE(connectButton->Down());
}

TEST_F(ExtControlsTest, AStatusBarShowsTheHintOfTheControlUnderTheMouse) {
  TForm* form = ShownForm(300, 120);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 300, 40);
  panel->SetHint(Utf8ToAnsi("Пакеты"));
  auto* inner = new TSpeedButton(form);
  inner->SetParent(panel);
  auto* own = new TSpeedButton(form);
  own->SetParent(panel);
  own->SetLeft(40);
  // The part before the bar is the short hint; the part after it is the long one, which the status
  // bar and the application's Hint show.
  own->SetHint("Add|Add a new package");
  auto* bar = new TStatusBar(form);
  bar->SetParent(form);
  bar->SetSimplePanel(true);
  bar->SetAutoHint(true);
  // sendEvent delivers the event at once and the real mouse is not involved, so a test must send
  // the matching leave itself.
  auto enter = [](TControl* c) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(WidgetOf(c), &e);
  };
  auto leave = [](TControl* c) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(WidgetOf(c), &e);
  };
  enter(own);
  EXPECT_EQ(bar->SimpleText(), "Add a new package");
  EXPECT_EQ(TApplication::Instance().Hint(), "Add a new package");
  leave(own);
  enter(inner);  // no hint of its own: its parent's
  EXPECT_EQ(bar->SimpleText(), Utf8ToAnsi("Пакеты"));
  leave(inner);
  // Leaving the inner button still leaves the mouse over the panel, whose hint would stay. Only
  // leaving the panel as well empties the bar.
  leave(panel);
  EXPECT_EQ(bar->SimpleText(), "");
  // With panels the first one shows it.
  bar->SetSimplePanel(false);
  bar->AddPanel()->SetWidth(100);
  bar->AddPanel();
  enter(own);
  EXPECT_EQ(bar->Panel(0)->Text(), "Add a new package");
  // No leave is sent to the panel this time, so the hint falls back to the panel's own. This is
  // the text the last check expects to find.
  leave(own);
  // A program that handles OnHint itself keeps the bar as it is.
  TApplication::Instance().OnHint = TNotifyEvent(this, &ExtControlsTest::Hinted);
  enter(own);
  // The application object outlives the test and the handler points into this fixture, so it is
  // taken off before the checks.
  TApplication::Instance().OnHint = {};
  EXPECT_EQ(changes, 1);
  // The mouse entered a button with another hint, yet the bar has kept the panel's text: the
  // handler ran in place of the bar's update.
  EXPECT_EQ(bar->Panel(0)->Text(), Utf8ToAnsi("Пакеты"));
}

// A window closed under the mouse sends its controls no leave: the main
// window's bar would keep the closed window's hint until the mouse moved.
TEST_F(ExtControlsTest, AHintGoesWithTheWindowOfItsControl) {
  TForm* main = ShownForm(300, 120);
  TApplication::Instance().SetMainForm(main);
  auto* bar = new TStatusBar(main);
  bar->SetParent(main);
  bar->SetSimplePanel(true);
  bar->SetAutoHint(true);
  // Created without an owner, so the unique_ptr is what deletes this form, and the edit goes with
  // it.
  std::unique_ptr<TForm> other(new TForm(nullptr));
  auto* edit = new TEdit(other.get());
  edit->SetParent(other.get());
  edit->SetHint(Utf8ToAnsi("Номер для поиска (Enter)"));
  other->Show();
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(WidgetOf(edit), &e);
  EXPECT_EQ(TApplication::Instance().Hint(), Utf8ToAnsi("Номер для поиска (Enter)"));
  bar->SetSimpleText(TApplication::Instance().Hint());  // as the bar of an active main window shows it
  // No leave event is sent to the edit. Hiding its form alone has to clear both the application's
  // hint and the bar's text.
  other->Hide();
  // Reset before the checks, so the application does not keep a pointer to this test's form.
  TApplication::Instance().SetMainForm(nullptr);
  EXPECT_EQ(TApplication::Instance().Hint(), "");
  EXPECT_EQ(bar->SimpleText(), "");
  // A hint of a form that stays is kept when another one hides.
  QApplication::sendEvent(WidgetOf(bar), &e);
  // The hint is set only after the first enter, so it takes the second one to make "bar" the
  // current hint.
  bar->SetHint("bar");
  QApplication::sendEvent(WidgetOf(bar), &e);
  other->Show();
  other->Hide();
  EXPECT_EQ(TApplication::Instance().Hint(), "bar");
}

TEST_F(ExtControlsTest, StatusPanelsShareTheBar) {
  TForm* form = ShownForm(300, 100);
  auto* bar = new TStatusBar(form);
  bar->SetParent(form);
  // The form was made 100 high, so the lower edge of the bar meets that of the form.
  EXPECT_EQ(bar->Top() + bar->Height(), 100);  // aligned to the bottom
  bar->AddPanel()->SetWidth(80);
  bar->AddPanel()->SetWidth(60);
  // This panel gets no width. As the last one it takes what is left, from 80 + 60 = 140 to the
  // bar's right edge at 300.
  bar->AddPanel()->SetText("last");
  EXPECT_EQ(bar->PanelRect(0), Rect(0, 0, 80, bar->Height()));
  EXPECT_EQ(bar->PanelRect(1), Rect(80, 0, 140, bar->Height()));
  EXPECT_EQ(bar->PanelRect(2), Rect(140, 0, 300, bar->Height()));
  QImage image = Grab(bar);
  // Each panel is framed by a sunken edge.
  EXPECT_EQ(PixelOf(image, 80, 5), ColorToRGB(clBtnShadow));
  // Column 79 is the last of the first panel and column 80 the first of the second: light on a
  // right edge and dark on a left one make the panels look sunken.
  EXPECT_EQ(PixelOf(image, 79, 5), ColorToRGB(clBtnHighlight));
}

TEST_F(ExtControlsTest, DraggingASplitterResizesTheControlBeforeIt) {
  TForm* form = ShownForm(300, 100);
  auto* left = new TPanel(form);
  left->SetParent(form);
  left->SetAlign(alLeft);
  left->SetWidth(100);
  auto* splitter = new TSplitter(form);
  splitter->SetParent(form);
  // Places the splitter to the right of the panel before it is aligned, so that alignment puts it
  // behind the panel, where the panel's width of 100 ends.
  splitter->SetLeft(150);
  splitter->SetAlign(alLeft);
  EXPECT_EQ(splitter->Left(), 100);
  EXPECT_EQ(splitter->ResizedControl(), left);
  QWidget* w = WidgetOf(splitter);
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(1, 10));
  // A move has no button of its own but lists the left one as held, which is what makes it a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(41, 10), w->mapToGlobal(QPointF(41, 10)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(WidgetOf(splitter), Qt::LeftButton, {}, QPoint(41, 10));
  // The mouse went from x = 1 to x = 41 within the splitter, so the panel grows by 40 and the
  // splitter moves along with it.
  EXPECT_EQ(left->Width(), 140);
  EXPECT_EQ(splitter->Left(), 140);
}

TEST_F(ExtControlsTest, TheBusyAnimationMovesOnTheClock) {
  TForm* form = ShownForm();
  auto* busy = new TBusyAnimation(form);
  busy->SetParent(form);
  busy->SetActive(true);
  clock.Advance(250);
  EXPECT_EQ(busy->Frame(), 2);
  clock.Advance(700);
  // 250 + 700 = 950 makes nine whole steps of 100. The 50 left over from the first advance counts,
  // and after eight frames the animation begins again, at frame 1 here.
  EXPECT_EQ(busy->Frame(), (9 % 8));
  busy->SetActive(false);
  // Switching it off must also release its timer, not just stop the frames.
  EXPECT_EQ(clock.ActiveCount(), 0);
  EXPECT_EQ(busy->Frame(), 0);
}

// The mean column of the white (sheet) pixels of a picture.
double SheetColumn(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (PixelOf(image, x, y) == clWhite) {
        sum += x;
        ++count;
      }
  // A picture without white pixels gives -1, which is no column, and the division by zero is
  // avoided.
  return count ? sum / count : -1;
}

TEST_F(ExtControlsTest, AnAnimationPlaysItsFramesOnTheClock) {
  TForm* form = ShownForm(400, 200);
  auto* copy = new TAnimate(form);
  copy->SetParent(form);
  copy->OnStart = TNotifyEvent(this, &ExtControlsTest::Changed);
  copy->OnStop = TNotifyEvent(this, &ExtControlsTest::Changed);
  // Checked before an animation is loaded: with no frames there is nothing to play.
  EXPECT_THROW(copy->Play(1, 0, 1), EInvalidOperation);
  // No bounds were set, so the control takes its size from the animation.
  copy->SetCommonAVI(aviCopyFile);
  EXPECT_EQ(copy->Width(), 272);
  EXPECT_EQ(copy->Height(), 60);
  EXPECT_EQ(copy->FrameCount(), 32);
  // Until its stop frame (counted from 1), then again from the start.
  copy->SetStopFrame(31);
  // Stop frame 31 counted from 1 is index 30 in Frame(), which counts from 0. Thirty intervals
  // lead from frame 0 to it, and one more wraps round to 0.
  copy->SetActive(true);
  EXPECT_EQ(changes, 1);
  QImage first = Grab(copy);
  clock.Advance(copy->Interval() * 30);
  EXPECT_EQ(copy->Frame(), 30);
  // The sheet has flown from the left folder to the right one.
  EXPECT_LT(SheetColumn(first), 272 / 3);
  // In integers the limits are 90 and 181: the sheet begins in the left third of the picture and
  // ends in the right third.
  EXPECT_GT(SheetColumn(Grab(copy)), 272 * 2 / 3);
  clock.Advance(copy->Interval());
  EXPECT_EQ(copy->Frame(), 0);
  EXPECT_TRUE(copy->Active());

  // A counted play stops by itself on its last frame.
  copy->Play(5, 8, 2);
  // Play takes frames counted from 1, so 5 to 8 are indexes 4 to 7. One pass is four intervals,
  // after which the second begins at 4 again.
  EXPECT_EQ(copy->Frame(), 4);
  clock.Advance(copy->Interval() * 4);
  EXPECT_EQ(copy->Frame(), 4);
  clock.Advance(copy->Interval() * 3);
  EXPECT_TRUE(copy->Active());
  // The last frame is shown for its full interval too: seven intervals reach index 7 of the second
  // pass, and the eighth ends the play without leaving that frame.
  clock.Advance(copy->Interval());
  EXPECT_FALSE(copy->Active());
  EXPECT_EQ(copy->Frame(), 7);
  // Play was called while the first run was still active, so it ended that run and started its
  // own. The other stop is the end of the counted play.
  EXPECT_EQ(changes, 4);  // two starts, two stops
  EXPECT_EQ(clock.ActiveCount(), 0);

  // Sized by the form, the search animation keeps that size.
  auto* search = new TAnimate(form);
  search->SetParent(form);
  // Has to come before the animation is loaded, or loading would resize the control to the
  // picture.
  search->SetAutoSize(false);
  search->SetBounds(300, 0, 16, 16);
  search->SetCommonAVI(aviFindComputer);
  EXPECT_EQ(search->Width(), 16);
  search->SetActive(true);
  QImage start = Grab(search);
  clock.Advance(search->Interval() * 4);
  EXPECT_NE(Grab(search), start);
  search->Stop();
  // Unlike the counted play, which rests on its last frame, Stop goes back to the first.
  EXPECT_EQ(search->Frame(), 0);
}

TEST_F(ExtControlsTest, TheDateTimePickerHoldsDateAndTimeHalves) {
  TForm* form = ShownForm();
  auto* picker = new TDateTimePicker(form);
  picker->SetParent(form);
  picker->OnChange = TNotifyEvent(this, &ExtControlsTest::Changed);
  picker->SetDateTime(EncodeDateTime(2026, 12, 14, 15, 30, 0, 0));
  picker->SetTime(EncodeTime(9, 15, 0, 0));
  EXPECT_EQ(picker->Date(), EncodeDate(2026, 12, 14));
  // A time is a fraction of a day, so the tolerance is just under a millisecond. The date is
  // compared exactly, since replacing the time must not touch it.
  EXPECT_NEAR(picker->Time(), EncodeTime(9, 15, 0, 0), 1e-8);
  EXPECT_EQ(changes, 0);  // code does not report a change
  // The user's step of the day field does.
  picker->SetFocus();
  QApplication::processEvents();
  QTest::keyClick(WidgetOf(picker), Qt::Key_Up);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picker->Date(), EncodeDate(2026, 12, 15));
}

TEST_F(ExtControlsTest, AGroupBoxLaysChildrenOutBelowItsCaption) {
  TForm* form = ShownForm();
  auto* group = new TGroupBox(form);
  group->SetParent(form);
  group->SetCaption("Group");
  auto* inside = new TPanel(form);
  inside->SetParent(group);
  inside->SetAlign(alClient);
  // A child aligned to the client area fills it, so its position shows the room kept for the
  // caption and its smaller width that kept for the frame.
  EXPECT_GT(inside->Top(), 5);
  EXPECT_LT(inside->Width(), group->Width());
}

TEST_F(ExtControlsTest, ALabeledEditsLabelStandsBesideItAndFollowsIt) {
  TForm* form = ShownForm(300, 200);
  auto* edit = new TLabeledEdit(form);
  edit->SetParent(form);
  // The edit spans 100 to 220 across and 50 to 71 down; the label positions below are worked out
  // from these edges.
  edit->SetBounds(100, 50, 120, 21);
  TBoundLabel* label = edit->EditLabel();
  ASSERT_NE(label, nullptr);
  // The edit owns the label, but the label sits beside it in the same parent, not inside it.
  EXPECT_EQ(label->Owner(), edit);
  EXPECT_EQ(label->Parent(), form);
  EXPECT_EQ(label->FocusControl(), edit);
  label->SetCaption(Utf8ToAnsi("&Порт 1:"));
  EXPECT_EQ(label->Left(), 100);
  EXPECT_EQ(label->Top() + label->Height() + 3, 50);
  // Left of the edit: its right edge keeps the spacing as the caption grows.
  edit->SetLabelPosition(lpLeft);
  edit->SetLabelSpacing(5);
  EXPECT_EQ(label->Left() + label->Width() + 5, 100);
  EXPECT_EQ(label->Top(), 50 + (21 - label->Height()) / 2);
  label->SetCaption(Utf8ToAnsi("П&ароль пользователя:"));
  EXPECT_EQ(label->Left() + label->Width() + 5, 100);
  edit->SetLabelPosition(lpBelow);
  EXPECT_EQ(label->Top(), 71 + 5);
  edit->SetLabelPosition(lpRight);
  // 100 + 120 + 5: the edit's right edge plus the spacing.
  EXPECT_EQ(label->Left(), 225);
  // The edit moves, hides, is disabled, changes parent: the label follows.
  edit->SetLeft(10);
  EXPECT_EQ(label->Left(), 135);
  edit->SetVisible(false);
  EXPECT_FALSE(label->Visible());
  edit->SetVisible(true);
  edit->SetEnabled(false);
  EXPECT_FALSE(label->Enabled());
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  edit->SetParent(panel);
  EXPECT_EQ(label->Parent(), panel);
  // The parent may take the label first; the edit then goes alone.
  delete panel;
}

TEST_F(ExtControlsTest, TypingInAComboBoxCompletesToTheFirstItemItBegins) {
  TForm* form = ShownForm();
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetItems({"Apple", "Apricot", "Banana"});
  combo->OnChange = TNotifyEvent(this, &ExtControlsTest::Changed);
  combo->SetFocus();
  QApplication::processEvents();
  // The default style has an edit field; in a list-only box this pointer would be null.
  auto* edit = static_cast<QComboBox*>(WidgetOf(combo))->lineEdit();
  ASSERT_TRUE(edit);
  QTest::keyClicks(QApplication::focusWidget(), "ap");
  // Matching ignores case, and the typed "ap" takes on the item's spelling. Of the two items it
  // begins, the first wins.
  EXPECT_EQ(combo->Text(), "Apple");
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(edit->selectedText(), "ple");
  // The next character replaces the completion and completes again.
  QTest::keyClicks(QApplication::focusWidget(), "r");
  // The "r" overwrites the selected "ple", giving "Apr", which only "Apricot" begins.
  EXPECT_EQ(combo->Text(), "Apricot");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(edit->selectedText(), "icot");
  // Deleting the completion leaves what was typed.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  // Backspace removes just the selected "icot" and must not complete again, or the user could
  // never get rid of a completion.
  EXPECT_EQ(combo->Text(), "Apr");
  QTest::keyClicks(QApplication::focusWidget(), "x");
  // No item begins with this, so the text stays as typed.
  EXPECT_EQ(combo->Text(), "Aprx");
  // Without AutoComplete the text is what was typed.
  combo->SetText("");
  combo->SetAutoComplete(false);
  // With completion on, this would have become "Banana".
  QTest::keyClicks(QApplication::focusWidget(), "ba");
  EXPECT_EQ(combo->Text(), "ba");
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Only the fact that typing reports changes is checked, not how many reports there are.
  EXPECT_GT(changes, 0);
}

// SelectAll selects the edit's whole text, so the next key typed replaces
// it; a list-only box has no edit and nothing happens.
TEST_F(ExtControlsTest, SelectAllSelectsTheWholeTextOfTheEdit) {
  TForm* form = ShownForm();
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetAutoComplete(false);
  combo->SetText("VD-1007");
  combo->SetFocus();
  QApplication::processEvents();
  auto* edit = static_cast<QComboBox*>(WidgetOf(combo))->lineEdit();
  ASSERT_TRUE(edit);
  // Drops any selection made when the focus arrived, so the one seen next can only come from
  // SelectAll.
  edit->deselect();
  combo->SelectAll();
  EXPECT_EQ(edit->selectedText(), "VD-1007");
  QTest::keyClicks(edit, "x");
  EXPECT_EQ(combo->Text(), "x");
  auto* list = new TComboBox(form);
  list->SetParent(form);
  list->SetStyle(csDropDownList);
  list->SetItems({"one"});
  list->SelectAll();
  EXPECT_EQ(list->Text(), "");
}

TEST_F(ExtControlsTest, AutoDropDownDropsTheListAtTheFirstCharacter) {
  TForm* form = ShownForm();
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetItems({"one", "two"});
  combo->SetFocus();
  QApplication::processEvents();
  QTest::keyClicks(QApplication::focusWidget(), "t");
  EXPECT_FALSE(combo->DroppedDown());
  // The "t" before left the list closed; the next key opens it once this is set.
  combo->SetAutoDropDown(true);
  QTest::keyClicks(QApplication::focusWidget(), "w");
  EXPECT_TRUE(combo->DroppedDown());
  combo->SetDroppedDown(false);
}

TEST_F(ExtControlsTest, AnOwnerDrawnComboBoxPaintsItsItemsAndTheClosedBoxThroughDrawItem) {
  // Paints item 1 lime and the others fuchsia, so a single pixel tells which item was drawn, and
  // notes the index and state of every call.
  struct Painter {
    std::vector<std::pair<int, TOwnerDrawState>> drawn;
    void Draw(TWinControl* control, int index, TRect rect, TOwnerDrawState state) {
      drawn.push_back({index, state});
      TCanvas* c = static_cast<TCustomComboBox*>(control)->Canvas();
      c->Brush()->SetColor(index == 1 ? clLime : clFuchsia);
      c->FillRect(rect);
    }
    // Gives heights of 14, 20 and 26, none of them equal to the fixed 22, so it is clear which
    // source a row's height came from.
    void Measure(TWinControl*, int index, int& height) { height = 14 + 6 * index; }
  } painter;
  TForm* form = ShownForm();
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(csOwnerDrawFixed);
  combo->SetItemHeight(22);
  combo->SetItems({"zero", "one", "two"});
  combo->SetItemIndex(1);
  combo->OnDrawItem = TDrawItemEvent(&painter, &Painter::Draw);
  combo->OnMeasureItem = TMeasureItemEvent(&painter, &Painter::Measure);
  QApplication::processEvents();
  QImage box = Grab(combo);
  // Written for looking at; no check reads the file.
  box.save("owner_drawn_combo.png");
  ASSERT_FALSE(painter.drawn.empty());
  EXPECT_EQ(painter.drawn.back().first, 1);
  EXPECT_TRUE(painter.drawn.back().second & odComboBoxEdit);
  EXPECT_EQ(PixelOf(box, 8, combo->Height() / 2), clLime);
  // Dropped down: each item through DrawItem, all ItemHeight high.
  painter.drawn.clear();
  combo->SetDroppedDown(true);
  // The same view serves the box after its style changes, so the pointer is used again further
  // down.
  auto* view = static_cast<QComboBox*>(WidgetOf(combo))->view();
  QApplication::processEvents();
  QImage list = view->grab().toImage();
  // OnMeasureItem is attached already, but the fixed style keeps to ItemHeight for every row.
  EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 22);
  EXPECT_EQ(view->visualRect(view->model()->index(2, 0)).height(), 22);
  // Item 1 must be drawn selected as a row of the list. Calls for the closed box carry
  // odComboBoxEdit and are left out, as they may come in between.
  bool sawSelected = false;
  for (auto [index, state] : painter.drawn)
    if (index == 1 && (state & odSelected) && !(state & odComboBoxEdit)) sawSelected = true;
  EXPECT_TRUE(sawSelected);
  QRect first = view->visualRect(view->model()->index(0, 0));
  EXPECT_EQ(PixelOf(list, first.center().x(), first.center().y()), clFuchsia);
  combo->SetDroppedDown(false);
  // Variable heights: each item as high as MeasureItem says.
  combo->SetStyle(csOwnerDrawVariable);
  combo->SetDroppedDown(true);
  QApplication::processEvents();
  // 14 + 6 * 0 for the first row and 14 + 6 * 2 = 26 for the third.
  EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 14);
  EXPECT_EQ(view->visualRect(view->model()->index(2, 0)).height(), 26);
  combo->SetDroppedDown(false);
  // Owner-drawn boxes choose from their list only.
  EXPECT_EQ(static_cast<QComboBox*>(WidgetOf(combo))->lineEdit(), nullptr);
}

}  // namespace
}  // namespace qx::platform::testing
