// Real widgets driven by real key and mouse events.
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTreeView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"
#include "scratch_dir.h"

namespace qx::platform::testing {
namespace {

// An edit whose key filter drops digits and turns "a" into "b", as the
// numeric and data-bound edits filter.
class FilteredEdit : public TMaskEdit {
 public:
  using TMaskEdit::TMaskEdit;
  int presses = 0;

 protected:
  // The key comes by reference and the filter answers by rewriting it, with zero for a character
  // to be dropped. The count goes up before the filtering, so a dropped digit is counted as well.
  void KeyPress(char& key) override {
    ++presses;
    if (key >= '0' && key <= '9') key = 0;
    if (key == 'a') key = 'b';
  }
};

class EditTest : public WidgetTest {
 protected:
  // The base SetUp has to come first: it starts the toolkit and installs the scripted services
  // that the form and the edit then run with. The form is the edit's owner, so the fixture keeps a
  // plain pointer and does not delete it.
  void SetUp() override {
    WidgetTest::SetUp();
    TForm* form = ShownForm();
    edit = new FilteredEdit(form);
    edit->SetParent(form);
    edit->SetFocus();
    QApplication::processEvents();
  }
  QWidget* Native() const { return WidgetOf(edit); }
  FilteredEdit* edit = nullptr;
};

TEST_F(EditTest, TypedKeysPassTheFilterBeforeInsertion) {
  // Each a becomes b, the 1 and the 2 are dropped and x passes, which leaves "bxb" from five
  // presses.
  QTest::keyClicks(Native(), "a1x2a");
  EXPECT_EQ(edit->Text(), "bxb");
  EXPECT_EQ(edit->presses, 5);
  // Backspace is a character too and reaches the filter.
  QTest::keyClick(Native(), Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "bx");
  EXPECT_EQ(edit->presses, 6);
}

TEST_F(EditTest, CharactersOutsideTheCodePageNeverArrive) {
  // Cyrillic is in Windows-1251, CJK is not.
  TypeText(Native(), QString::fromUtf8("ж中z"));
  // Text() is in the ANSI code page while the source is UTF-8, so the expected text is converted
  // first. It comes to two bytes, one for ж and one for z.
  EXPECT_EQ(edit->Text(), Utf8ToAnsi("жz"));
}

TEST_F(EditTest, EveryPasteRouteGoesThroughTheFilter) {
  // The filter turns a1y2 into "by", and the paste ends at the line break, so nothing of the
  // second line arrives. The second shortcut pastes the same text again at the caret, giving
  // "byby".
  clipboard.SetText(u"a1y2\r\nsecond line");
  QTest::keyClick(Native(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->Text(), "by");
  QTest::keyClick(Native(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(edit->Text(), "byby");
  // The selection paste of the middle button and the native menu would
  // insert around the filter: neither reaches the text.
  QTest::mouseClick(Native(), Qt::MiddleButton);
  EXPECT_EQ(edit->Text(), "byby");
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), Native()->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(Native(), &menu);
  EXPECT_EQ(edit->Text(), "byby");
  // Dropping dragged text would be one more way in, so the native widget must not accept drops.
  EXPECT_FALSE(Native()->acceptDrops());
}

TEST_F(EditTest, ComposedInputIsFilteredToo) {
  // The first event carries text still being composed, which must not show up in Text() yet. The
  // second commits "a1c", and the filter makes "bc" of it.
  QInputMethodEvent preedit(QStringLiteral("a1"), {});
  QApplication::sendEvent(Native(), &preedit);
  EXPECT_EQ(edit->Text(), "");
  QInputMethodEvent commit(QString(), {});
  commit.setCommitString(QStringLiteral("a1c"));
  QApplication::sendEvent(Native(), &commit);
  EXPECT_EQ(edit->Text(), "bc");
}

TEST_F(EditTest, MaxLengthAndOnChange) {
  int changes = 0;
  struct Counter : TObject {
    int* n;
    void Changed(TObject*) { ++*n; }
  } counter;
  counter.n = &changes;
  edit->OnChange = TNotifyEvent(&counter, &Counter::Changed);
  edit->SetMaxLength(3);
  QTest::keyClicks(Native(), "xyzw");
  EXPECT_EQ(edit->Text(), "xyz");
  // The fourth character is refused by the length limit, and since the text stays "xyz" it causes
  // no further OnChange.
  EXPECT_EQ(changes, 3);
}

// ---------------------------------------------------------------------------

class CheckBoxTest : public WidgetTest {
 public:
  // The request is recorded before it is answered, so asked also holds the changes that were
  // vetoed.
  void Changing(TObject*, TCheckBoxState newState, bool& allow) {
    asked.push_back(newState);
    allow = allowChange;
  }
  void Clicked(TObject*) { ++clicks; }

 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    TForm* form = ShownForm();
    box = new TCheckBox(form);
    box->SetParent(form);
    box->SetCaption("Check");
    box->OnChanging = TCheckBoxChangingEvent(this, &CheckBoxTest::Changing);
    box->OnClick = TNotifyEvent(this, &CheckBoxTest::Clicked);
    box->SetFocus();
    QApplication::processEvents();
  }
  TCheckBox* box = nullptr;
  bool allowChange = true;
  std::vector<TCheckBoxState> asked;
  int clicks = 0;
};

TEST_F(CheckBoxTest, AVetoKeepsTheStateForMouseAndKeyboard) {
  allowChange = false;
  // Without a position QTest clicks the centre of the widget. The explicit point aims near the top
  // left corner instead.
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(WidgetOf(box), Qt::Key_Space);
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_FALSE(static_cast<QCheckBox*>(WidgetOf(box))->isChecked());
  // Both requests ask for cbChecked, because the first veto left the box unchecked. Had the state
  // slipped through after the mouse click, the space key would have asked for a different one.
  EXPECT_EQ(asked, (std::vector<TCheckBoxState>{cbChecked, cbChecked}));
  EXPECT_EQ(clicks, 0);
}

TEST_F(CheckBoxTest, AnAllowedChangeTogglesAndClicksOnce) {
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_TRUE(static_cast<QCheckBox*>(WidgetOf(box))->isChecked());
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(WidgetOf(box), Qt::Key_Space);
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_EQ(clicks, 2);
  // Code sets the state without asking.
  allowChange = false;
  // The veto is switched on first to show that it has no say here: the box becomes checked, and
  // asked still holds the two entries from the mouse and the key.
  box->SetChecked(true);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(asked.size(), 2u);
}

// ---------------------------------------------------------------------------

class ModalForm : public TForm {
 public:
  explicit ModalForm(TComponent* owner) : TForm(owner) {
    SetClientSize(200, 100);
    ok = new TButton(this);
    ok->SetParent(this);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    cancel = new TButton(this);
    cancel->SetParent(this);
    cancel->SetLeft(100);
    cancel->SetCaption("Cancel");
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    OnCloseQuery = TCloseQueryEvent(this, &ModalForm::Query);
  }
  void Query(TObject*, bool& canClose) {
    ++queries;
    // The count is compared before it is lowered. With refusals at 1 the first query sees 1 and
    // refuses, the second sees 0 and allows; from then on the count is negative and the form may
    // close.
    canClose = refusals-- <= 0;
  }
  TButton* ok;
  TButton* cancel;
  int queries = 0;
  int refusals = 0;
};

class ModalTest : public WidgetTest {};

TEST_F(ModalTest, ShowModalAnswersTheClickedButtonsResult) {
  std::unique_ptr<ModalForm> form(new ModalForm(nullptr));
  // ShowModal blocks until the form closes, so the click has to be queued beforehand. The timer
  // fires inside the modal event loop. The later modal tests work the same way.
  QTimer::singleShot(0, [&] { QTest::mouseClick(WidgetOf(form->ok), Qt::LeftButton); });
  EXPECT_EQ(form->ShowModal(), mrOk);
  // Closing hides the form without destroying it, which is why the same object can be shown twice
  // more below.
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(WidgetOf(form.get())->isVisible());
  // Esc presses the cancel button; Enter the default one.
  QTimer::singleShot(0, [&] { QTest::keyClick(WidgetOf(form->ok), Qt::Key_Escape); });
  // The key was sent to the OK button, yet the answer is mrCancel: Escape acts for the form as a
  // whole, whichever button receives it.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  QTimer::singleShot(0, [&] {
    form->cancel->SetFocus();
    form->ok->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
}

class ModalActionTest : public WidgetTest {
 public:
  // The sender is the action being updated. Its state follows allowOk, so flipping the flag takes
  // effect at the next update and not at once.
  void AllowOk(TObject* sender) { static_cast<TAction*>(sender)->SetEnabled(allowOk); }

 protected:
  bool allowOk = false;
};

TEST_F(ModalActionTest, AModalFormsActionsUpdateWhileItWaits) {
  std::unique_ptr<ModalForm> form(new ModalForm(nullptr));
  auto* list = new TActionList(form.get());
  auto* okAction = new TAction(list);
  okAction->SetCaption("OK");
  okAction->OnUpdate = TNotifyEvent(this, &ModalActionTest::AllowOk);
  // From here on the button takes its enabled state from the action, which AllowOk keeps disabled
  // while allowOk is false.
  form->ok->SetAction(okAction);
  // The click of a disabled button does nothing: the form stays up until
  // the update lets the button work.
  bool enabledBefore = true;
  // The 20 ms leave the waiting form time to run an update. enabledBefore starts as true, so the
  // check at the end passes only if this callback ran and found the button disabled.
  QTimer::singleShot(20, [&] {
    enabledBefore = form->ok->Enabled();
    QTest::mouseClick(WidgetOf(form->ok), Qt::LeftButton);
    allowOk = true;
    // The second wait lets another update see the changed flag. If none comes, the mrAbort below
    // ends ShowModal with a failed check instead of a test that hangs.
    QTimer::singleShot(20, [&] {
      if (form->ok->Enabled())
        QTest::mouseClick(WidgetOf(form->ok), Qt::LeftButton);
      else
        form->SetModalResult(mrAbort);  // never updated: end the wait
    });
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(enabledBefore);
}

TEST_F(ModalTest, ARefusedCloseKeepsTheFormUp) {
  std::unique_ptr<ModalForm> form(new ModalForm(nullptr));
  form->refusals = 1;
  // The -1 tells a callback that did not run apart from a window found hidden (0) or visible (1).
  int shownAfterRefusal = -1;
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(WidgetOf(form->ok), Qt::LeftButton);
    // The look at the window is put off to a further turn of the event loop, so that the refused
    // close has been dealt with by then.
    QTimer::singleShot(0, [&] {
      shownAfterRefusal = WidgetOf(form.get())->isVisible();
      // The window's close button closes with mrCancel.
      WidgetOf(form.get())->close();
    });
  });
  // The answer comes from the second attempt: the mrOk of the refused click must not linger. Each
  // attempt asked once, which makes two queries.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(shownAfterRefusal, 1);
  EXPECT_EQ(form->queries, 2);
}

TEST_F(ModalTest, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  struct Thrower : TObject {
    void Click(TObject*) { throw EComponentError("Broken handler"); }
  } thrower;
  std::unique_ptr<ModalForm> form(new ModalForm(nullptr));
  form->ok->OnClick = TNotifyEvent(&thrower, &Thrower::Click);
  // With mrNone the OK button runs its handler but does not close the form, so the loop can end
  // only through the second click.
  form->ok->SetModalResult(mrNone);
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(WidgetOf(form->ok), Qt::LeftButton);
    // This click follows in the same callback. It is reached only if the exception thrown by the
    // first click's handler did not travel out of mouseClick.
    QTest::mouseClick(WidgetOf(form->cancel), Qt::LeftButton);
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The exception was thrown without a full stop; the message box shows the text with one added.
  EXPECT_EQ(boxes.Shown()[0].Text, "Broken handler.");
  // The mask picks the icon bits out of the flags, so the buttons chosen for the box do not matter
  // to the comparison.
  EXPECT_EQ(boxes.Shown()[0].Flags & MB_ICONMASK, static_cast<unsigned>(MB_ICONERROR));
}

// ---------------------------------------------------------------------------

// A control that paints itself through the canvas.
class Swatch : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  // White goes down first, as it covers the whole client area. Rectangle then fills with the brush
  // and outlines with the pen, so both colours have to be set before it is called.
  void Paint() override {
    TCanvas& c = *Canvas();
    c.Brush()->SetColor(clWhite);
    c.FillRect(ClientRect());
    c.Brush()->SetColor(clRed);
    c.Pen()->SetColor(clBlue);
    c.Rectangle(2, 2, 8, 6);
    c.Pen()->SetColor(clLime);
    c.MoveTo(0, 9);
    c.LineTo(5, 9);
  }
};

TEST_F(WidgetTest, ACustomControlsPaintingIsExactToThePixel) {
  TForm* form = ShownForm(40, 40);
  auto* swatch = new Swatch(form);
  swatch->SetParent(form);
  swatch->SetBounds(0, 0, 10, 10);
  QImage image = Grab(swatch);
  // Fatal on failure, because the loops below read columns 0 to 9 of each row.
  ASSERT_EQ(image.width(), 10);
  // The outline covers (2,2)..(7,5); right and bottom are exclusive.
  const char* expected[] = {
      "..........",  //
      "..........",  //
      "..BBBBBB..",  //
      "..BRRRRB..",  //
      "..BRRRRB..",  //
      "..BBBBBB..",  //
      "..........",  //
      "..........",  //
      "..........",  //
      "LLLLL.....",  // a line leaves out its end point
  };
  for (int y = 0; y < 10; ++y) {
    std::string row;
    for (int x = 0; x < 10; ++x) {
      TColor p = PixelOf(image, x, y);
      // A colour outside the four that Paint uses becomes '?', so a blended edge pixel from
      // smoothing would show up in the row text.
      row += p == clWhite ? '.' : p == clRed ? 'R' : p == clBlue ? 'B' : p == clLime ? 'L' : '?';
    }
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
}

// Counts its paints.
class PaintCounter : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(clWhite);
    Canvas()->FillRect(ClientRect());
  }
};

// Update paints what waits to be painted, at once and nothing else: the
// control that was invalidated, not its untouched neighbour, and nothing at
// all when nothing waits. Repaint paints the control even when nothing does.
TEST_F(WidgetTest, UpdatePaintsOnlyWhatIsPending) {
  TForm* form = ShownForm(60, 30);
  auto* left = new PaintCounter(form);
  left->SetParent(form);
  left->SetBounds(0, 0, 20, 20);
  auto* right = new PaintCounter(form);
  right->SetParent(form);
  // The 10 pixels between the two controls keep their areas apart, so painting one gives no cause
  // to paint the other.
  right->SetBounds(30, 0, 20, 20);
  // Paints left over from showing the form are flushed before the counters are cleared; otherwise
  // they would be counted in the checks that follow.
  QApplication::processEvents();
  left->paints = right->paints = 0;

  left->Invalidate();
  // Called on the form and not on the invalidated control: the update has to reach down to the
  // child that is waiting.
  form->Update();
  EXPECT_EQ(left->paints, 1);
  EXPECT_EQ(right->paints, 0);

  form->Update();
  left->Update();
  EXPECT_EQ(left->paints, 1);
  EXPECT_EQ(right->paints, 0);

  right->Repaint();
  EXPECT_EQ(right->paints, 1);
  EXPECT_EQ(left->paints, 1);
}

// ---------------------------------------------------------------------------

TEST_F(WidgetTest, TimersFireOnTheFakeClock) {
  struct Counter : TObject {
    int ticks = 0;
    TTimer* stopAt3 = nullptr;
    void Tick(TObject*) {
      // Tests for exactly 3, so once the timer is enabled again, ticks 4 and 5 leave it running.
      if (++ticks == 3) stopAt3->SetEnabled(false);
    }
  } counter;
  TTimer timer(nullptr);
  timer.SetInterval(100);
  counter.stopAt3 = &timer;
  clock.Advance(1000);
  EXPECT_EQ(counter.ticks, 0);  // no handler, no timer
  timer.SetOnTimer(TNotifyEvent(&counter, &Counter::Tick));
  clock.Advance(99);
  EXPECT_EQ(counter.ticks, 0);
  clock.Advance(1);
  EXPECT_EQ(counter.ticks, 1);
  // The clock now stands at 250 ms after the handler was set. The second tick fell at 200 and the
  // next is due at 300.
  clock.Advance(150);
  EXPECT_EQ(counter.ticks, 2);
  // The third tick disables the timer from inside its own handler.
  clock.Advance(1000);
  // The 1000 ms span ten intervals, but the tick at 300 switches the timer off and the rest do not
  // come.
  EXPECT_EQ(counter.ticks, 3);
  EXPECT_EQ(clock.ActiveCount(), 0);
  // A new interval restarts the count from now.
  timer.SetEnabled(true);
  timer.SetInterval(40);
  clock.Advance(80);
  // The new interval fits twice into 80 ms, which brings 3 ticks to 5.
  EXPECT_EQ(counter.ticks, 5);
}

TEST_F(WidgetTest, TheSaveDialogReturnsTheChosenNameWithTheChosenFiltersExtension) {
  TSaveDialog dialog;
  // A filter is a list of pairs, a description and then its pattern, and entries are numbered from
  // 1.
  dialog.SetFilter("Excel|*.xls|Text|*.txt");
  dialog.SetFilterIndex(1);
  dialog.SetDefaultExt("xls");
  dialog.SetFileName("prices");
  // The text entry chosen: the name gets the text's extension, not the
  // default one.
  dialogs.Queue({true, "/tmp/qx-report", 2, clBlack});
  ASSERT_TRUE(dialog.Execute());
  // The scripted answer chose entry 2, whose pattern is *.txt. That wins over the default
  // extension xls, and the component takes over the chosen index as well.
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.txt");
  EXPECT_EQ(dialog.FilterIndex(), 2);
  ASSERT_EQ(dialogs.files.size(), 1u);
  EXPECT_TRUE(dialogs.files[0].Save);
  // The service recorded what the dialog handed it, so this is the name from before the answer.
  EXPECT_EQ(dialogs.files[0].FileName, "prices");
  EXPECT_EQ(dialogs.files[0].Filter, "Excel|*.xls|Text|*.txt");
  // Cancel leaves the component as it was.
  dialogs.QueueCancel();
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.txt");
  // The first entry gives its own; a name with an extension keeps it; an
  // entry without one plain extension leaves the default.
  dialogs.Queue({true, "/tmp/qx-report", 1, clBlack});
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.xls");
  dialogs.Queue({true, "/tmp/qx-report.csv", 2, clBlack});
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.csv");
  // Neither entry names one plain extension: the first lists two patterns and the second is a
  // wildcard. The default xls is appended in both cases.
  dialog.SetFilter("Pages|*.htm;*.html|Any|*.*");
  dialogs.Queue({true, "/tmp/qx-report", 1, clBlack});
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.xls");
  dialogs.Queue({true, "/tmp/qx-report", 2, clBlack});
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/tmp/qx-report.xls");
  // The extension keeps the case of the pattern. An index past the last entry or below 1 gives an
  // empty string, and so does an extension containing a wildcard.
  EXPECT_EQ(FilterExtension("A|*.a|B|*.TXT", 2), "TXT");
  EXPECT_EQ(FilterExtension("A|*.a|B|*.TXT", 3), "");
  EXPECT_EQ(FilterExtension("A|*.a|B|*.TXT", 0), "");
  EXPECT_EQ(FilterExtension("A|*.a?|B", 1), "");
}

// The toolkit's own file dialog as the user sees it: its filters named once
// with their patterns, its columns and texts in Russian, sizes and dates as
// this platform writes them.
TEST_F(WidgetTest, TheToolkitsFileDialogShowsItsFiltersOnceAndItsColumnsInRussian) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / "qx-file-dialog";
  // Leftovers of an earlier run would change the number of rows, which is expected to be exactly
  // three.
  fs::remove_all(folder);
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "a.XLS") << "abc";
  // Sizes are shown in units of 1024 bytes, rounded up: 2500 bytes are about 2.4 units and appear
  // as 3, while the 3 bytes of the other file appear as 1.
  std::ofstream(folder / "b.XLS") << std::string(2500, 'x');
  SetDialogService(nullptr);  // the toolkit's dialog, not the scripted one
  TSaveDialog save;
  // One description already contains its pattern and the other does not. The dialog should add
  // (*.TXT) to the second and leave the first without a duplicate.
  save.SetFilter(Utf8ToAnsi("Файл Microsoft Excel (*.XLS)|*.XLS|Текст|*.TXT"));
  save.SetInitialDir(folder.string());
  std::vector<QString> filters, headers;
  std::map<QString, std::vector<QString>> rows;
  QString lookIn, fileType;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // A failed assertion in here leaves the lambda, not the test function.
    ASSERT_NE(dialog, nullptr);
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) {
      ADD_FAILURE() << "the dialog has no detail view";
      // Without the reject, Execute would go on waiting for a user after the callback has
      // returned.
      dialog->reject();
      return;
    }
    // The folder is read in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }, 20000));
    QApplication::processEvents();
    const QAbstractItemModel* model = view->model();
    for (int c = 0; c < 4; ++c) headers.push_back(model->headerData(c, Qt::Horizontal).toString());
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      std::vector<QString> texts;
      for (int c = 0; c < 4; ++c) texts.push_back(model->index(r, c, view->rootIndex()).data().toString());
      // Keyed by file name, so the checks do not depend on the order in which the view sorts its
      // rows.
      rows[texts[0]] = texts;
    }
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      for (int i = 0; i < combo->count(); ++i) filters.push_back(combo->itemText(i));
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = label->text();
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) fileType = label->text();
    // What the checks need has been copied into locals by now, because the dialog's widgets are
    // not to be relied on after it closes. Rejecting makes Execute return false.
    dialog->reject();
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(filters, (std::vector<QString>{QString::fromUtf8("Файл Microsoft Excel (*.XLS)"),
                                           QString::fromUtf8("Текст (*.TXT)")}));
  EXPECT_EQ(headers, (std::vector<QString>{QString::fromUtf8("Имя"), QString::fromUtf8("Размер"),
                                           QString::fromUtf8("Тип"), QString::fromUtf8("Дата изменения")}));
  const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  EXPECT_FALSE(lookIn.contains(latin)) << lookIn.toStdString();
  EXPECT_FALSE(fileType.contains(latin)) << fileType.toStdString();
  ASSERT_EQ(rows.size(), 3u);
  const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
  // The number and its unit are joined by a no-break space (U+00A0), which an ordinary space in
  // the expected text would not match.
  const QString kilobytes = QString(QChar(0xA0)) + QString::fromUtf8("КБ");
  EXPECT_EQ(rows["sub"][1], QString());
  EXPECT_EQ(rows["sub"][2], QString::fromUtf8("Папка"));
  EXPECT_EQ(rows["a.XLS"][1], "1" + kilobytes);
  EXPECT_EQ(rows["b.XLS"][1], "3" + kilobytes);
  for (const auto& [name, texts] : rows) {
    EXPECT_TRUE(date.match(texts[3]).hasMatch()) << name.toStdString() << ": " << texts[3].toStdString();
    // The kind of a file comes from the system's type catalogue in Russian.
    EXPECT_FALSE(texts[2].isEmpty()) << name.toStdString();
    EXPECT_FALSE(texts[2].contains(QStringLiteral("File")) || texts[2].contains(QStringLiteral("Worksheet")))
        << name.toStdString() << ": " << texts[2].toStdString();
  }
  fs::remove_all(folder);
}

// The question is asked in Russian, under the dialog's title or, without
// one, under "Сохранить как"; No keeps the name the dialog had.
TEST_F(WidgetTest, OverwritingAnExistingFileIsAskedFirst) {
  std::string existing = std::string(::testing::TempDir()) + "qx-existing.txt";
  { std::FILE* f = std::fopen(existing.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  const std::string question = existing + Utf8ToAnsi(" уже существует.\nВы хотите заменить его?");
  TSaveDialog dialog;
  dialog.SetOptions(ofOverwritePrompt);
  dialog.SetFileName("old.txt");
  // Both answers are scripted before Execute: the file name for the dialog, then the reply to the
  // overwrite question that the existing file brings up.
  dialogs.QueueText(existing);
  boxes.Answer(IDNO);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "old.txt");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, question);
  EXPECT_EQ(boxes.Shown()[0].Caption, Utf8ToAnsi("Сохранить как"));
  EXPECT_EQ(boxes.Shown()[0].Flags & MB_DEFBUTTON2, static_cast<unsigned>(MB_DEFBUTTON2)) << "No is the default";
  dialog.SetTitle(Utf8ToAnsi("Экспорт"));
  dialogs.QueueText(existing);
  boxes.Answer(IDYES);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), existing);
  // The box list keeps growing over the test, so the second question is entry 1.
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].Text, question);
  EXPECT_EQ(boxes.Shown()[1].Caption, Utf8ToAnsi("Экспорт"));
  std::remove(existing.c_str());
}

TEST_F(WidgetTest, InputQueryChangesTheValueOnlyOnOk) {
  std::string value = "old";
  dialogs.QueueCancel();
  EXPECT_FALSE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "old");
  dialogs.QueueText("new");
  EXPECT_TRUE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "new");
  // The prompt was recorded both times, for the cancelled query too.
  EXPECT_EQ(dialogs.prompts, (std::vector<std::string>{"Prompt", "Prompt"}));
}

TEST_F(WidgetTest, ClipboardTextInEachCodePage) {
  Clipboard().SetAsUnicodeText(u"Цена 5\u20AC \u4E2D");
  // Windows-1251 holds the euro sign (88h) but not the CJK character.
  EXPECT_EQ(Clipboard().AsText(), "\xD6\xE5\xED\xE0 5\x88 ?");
  Clipboard().SetAsText("\xD6\xE5\xED\xE0");
  EXPECT_EQ(Clipboard().AsUnicodeText(), u"Цена");
  // OEM 866: Ц is 96h, е A5h, н ADh, а A0h.
  EXPECT_EQ(Clipboard().AsOemText(), "\x96\xA5\xAD\xA0");
  Clipboard().SetAsOemText("\x8F");
  EXPECT_EQ(Clipboard().AsUnicodeText(), u"П");
}

TEST_F(WidgetTest, OnlyWebAndMailAddressesAreOpenedAsOneArgument) {
  struct Case {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://example.com/a?b=c&d=e", true},
      {"HTTPS://example.com", true},
      {"mailto:orders@example.com", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"http://example.com/ --help", false},
      {"http://example.com/\";rm -rf ~", false},
      {"http://example.com/\n", false},
      {"", false},
  };
  // The scheme is matched without regard to case, and something must follow it. A space, a quote
  // or a line break anywhere in the address refuses it.
  for (const Case& c : cases) EXPECT_EQ(ShellOpen(c.address), c.opens) << c.address;
  // The accepted addresses reach the service unchanged and in order; the refused ones do not reach
  // it.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://example.com/a?b=c&d=e", "HTTPS://example.com",
                                                    "mailto:orders@example.com"}));
}

// The desktop's opener itself (no recording shell): an opener that fails
// at once is a failure the caller reports; one that opens is a success,
// with the address as its one argument.
TEST(DesktopOpener, AnOpenerThatFailsIsAFailureAndOneThatOpensGetsTheAddress) {
  test::ScratchDir dir;
  const char* path = std::getenv("PATH");
  // Copied into a string before PATH is changed, because the pointer from getenv need not stay
  // valid after setenv.
  const std::string savedPath = path ? path : "";
  ::setenv("PATH", (dir.Path() + ":" + savedPath).c_str(), 1);
  auto opener = [&](const std::string& body) {
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. A second call replaces the first script.
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  };
  // What xdg-open answers with no browser to open a link with.
  opener("exit 3");
  EXPECT_FALSE(ShellOpen("http://example.com/a?b=c&d=e"));
  // The script notes its argument count and first argument under a temporary name and then renames
  // the file. Waiting for the final name therefore cannot catch a half-written file.
  opener("printf '%s|%s' \"$#\" \"$1\" > \"" + (dir / "opened.new") + "\" && mv \"" + (dir / "opened.new") + "\" \"" +
         (dir / "opened") + "\"");
  EXPECT_TRUE(ShellOpen("http://example.com/a?b=c&d=e"));
  // ShellOpen may report success while the script is still running, so the result file is polled
  // for.
  std::string opened;
  while (!std::filesystem::exists(dir / "opened")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::getline(std::ifstream(dir / "opened"), opened);
  // The leading 1 is the argument count: the ampersand in the address did not split it or start a
  // second command.
  EXPECT_EQ(opened, "1|http://example.com/a?b=c&d=e");
  ::setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(WidgetTest, TheVersionBlockIsCompiledIn) {
  const TVersionBlock& v = ProgramVersion();
  EXPECT_EQ(v.FileVersion(), std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                                 std::to_string(v.Release) + "." + std::to_string(v.Build));
  EXPECT_EQ(v.FileVersion(0), "");
  // The value differs from program to program, so the check asks just for some text. An unknown
  // key, by contrast, gives an empty string.
  EXPECT_FALSE(v.Value("OriginalFilename").empty());
  EXPECT_EQ(v.Value("NoSuchKey"), "");
}

TEST_F(WidgetTest, APostedMessageArrivesAfterTheCurrentEventAndNeverAfterTheControlIsGone) {
  struct Receiver : TPanel {
    using TPanel::TPanel;
    std::vector<std::pair<unsigned, std::intptr_t>> got;
    // Records each message and answers with the sum of its parameters, without passing it on to
    // TPanel.
    void WndProc(TMessage& m) override {
      got.push_back({m.Msg, m.WParam});
      m.Result = m.WParam + m.LParam;
    }
  };
  TForm* form = ShownForm();
  auto* panel = new Receiver(form);
  panel->SetParent(form);
  // Perform delivers at once and returns the result: 2 + 3 gives 5, and the message is already
  // recorded on return.
  EXPECT_EQ(panel->Perform(WM_USER + 1, 2, 3), 5);
  ASSERT_EQ(panel->got.size(), 1u);
  // Posted from a click handler: the handler ends before the message comes.
  struct Clicker {
    Receiver* target;
    std::size_t seenInHandler = 0;
    void Click(TObject*) {
      target->PostMessage(WM_USER + 8, 7);
      // Taken right after posting. It must still be 1, the entry from Perform, since the posted
      // message waits for the event loop.
      seenInHandler = target->got.size();
    }
  } clicker{panel};
  panel->OnClick = TNotifyEvent(&clicker, &Clicker::Click);
  QTest::mouseClick(WidgetOf(panel), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicker.seenInHandler, 1u);
  QApplication::processEvents();
  ASSERT_EQ(panel->got.size(), 2u);
  EXPECT_EQ(panel->got.back(), std::make_pair(WM_USER + 8, std::intptr_t{7}));
  // A control freed with its message still queued never sees it.
  auto* doomed = new Receiver(form);
  doomed->SetParent(form);
  doomed->PostMessage(WM_USER + 2);
  // Deleted by hand ahead of its owner, with the message still in the queue. The events processed
  // next must neither touch the freed control nor hand its message to the panel.
  delete doomed;
  QApplication::processEvents();
  EXPECT_EQ(panel->got.size(), 2u);
}

}  // namespace
}  // namespace qx::platform::testing
