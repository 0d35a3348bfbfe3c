// The message loop of a busy program: painting and timers run, the user's
// input is dropped. Input arrives the way the window system hands it to
// the toolkit (the platform's mouse, key and close entries), from a timer
// that fires while the loop runs.
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// A handler object for an event: runs the function it holds.
struct Call {
  std::function<void()> fn;
  void Run(TObject*) { fn(); }
  TNotifyEvent Event() { return TNotifyEvent(this, &Call::Run); }
};

class InputFreeLoop : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SetTimerService(nullptr);  // the toolkit's real timers
    TForm* form = ShownForm(300, 200);
    button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(20, 20, 100, 30);
    button->SetCaption("Go");
    clicked.fn = [this] { ++clicks; };
    button->OnClick = clicked.Event();
    edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(20, 70, 150, 24);
    painted.fn = [this] { ++paints; };
    form->OnPaint = painted.Event();
    QApplication::processEvents();
  }

  QWindow* Window() const { return WidgetOf(form_.get())->windowHandle(); }
  QPoint ButtonCentre() const {
    QWidget* b = WidgetOf(button);
    return b->mapTo(WidgetOf(form_.get()), b->rect().center());
  }
  // What the user does: a click on the button, typing into the edit, Enter
  // on the focused button, and the window manager's close.
  void UserInput() {
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ButtonCentre());
    edit->SetFocus();
    QTest::keyClick(Window(), Qt::Key_X);
    button->SetFocus();
    QTest::keyClick(Window(), Qt::Key_Return);
    QTest::keyClick(Window(), Qt::Key_F4, Qt::AltModifier);
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    qApp->notify(Window(), &close);
  }
  // Runs the busy loop until the condition holds (the test's own cap only
  // guards against a hang; no assertion rests on time).
  void BusyUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) TApplication::Instance().HandleMessageWithoutInput(10);
    ASSERT_TRUE(done());
  }

  TButton* button = nullptr;
  TEdit* edit = nullptr;
  int clicks = 0;
  int paints = 0;
  Call clicked, painted, tick;
};

TEST_F(InputFreeLoop, TimersAndPaintRunWhileInputThatArrivesIsDropped) {
  TTimer timer(nullptr);
  timer.SetInterval(5);
  int fired = 0;
  bool blockedInHandler = false;
  tick.fn = [&] {
    if (++fired > 1) return;
    blockedInHandler = TApplication::Instance().InputBlocked();
    form_->Invalidate();
    UserInput();
  };
  timer.SetOnTimer(tick.Event());
  int paintsBefore = paints;
  BusyUntil([&] { return fired > 0 && paints > paintsBefore; });
  timer.SetEnabled(false);
  EXPECT_TRUE(blockedInHandler);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(TApplication::Instance().InputBlocked());

  // Dropped, not deferred: the next ordinary pass finds nothing of it.
  for (int i = 0; i < 5; ++i) TApplication::Instance().ProcessMessages();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_TRUE(form_->Visible());

  // Outside the busy loop the same input works.
  QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ButtonCentre());
  edit->SetFocus();
  QTest::keyClick(Window(), Qt::Key_X);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->Text(), "x");
}

TEST_F(InputFreeLoop, NestedBusyPassesStayBlockedUntilTheOutermostEnds) {
  TTimer timer(nullptr);
  timer.SetInterval(5);
  int fired = 0;
  tick.fn = [&] {
    if (++fired > 1) return;
    // A handler that lets messages run itself, as a progress event does.
    TApplication::Instance().ProcessMessagesWithoutInput();
    TApplication::Instance().ProcessMessages();
    UserInput();
  };
  timer.SetOnTimer(tick.Event());
  BusyUntil([&] { return fired > 0; });
  timer.SetEnabled(false);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit->Text(), "");
  TApplication::Instance().ProcessMessages();
  QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, ButtonCentre());
  EXPECT_EQ(clicks, 1);
}

TEST_F(InputFreeLoop, AModalWindowOpenedMeanwhileTakesItsInput) {
  TTimer timer(nullptr);
  timer.SetInterval(5);
  int fired = 0;
  TModalResult result = mrNone;
  tick.fn = [&] {
    if (++fired > 1) return;
    TForm dialog(nullptr);
    dialog.SetClientSize(200, 100);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetBounds(50, 30, 100, 30);
    ok->SetModalResult(mrOk);
    // The user clicks OK once the dialog is up.
    QTimer::singleShot(0, [&dialog, ok] {
      QWidget* d = WidgetOf(&dialog);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
      QWidget* b = WidgetOf(ok);
      QTest::mouseClick(d->windowHandle(), Qt::LeftButton, Qt::NoModifier, b->mapTo(d, b->rect().center()));
    });
    result = dialog.ShowModal();
    // Back in the busy loop: blocked again.
    UserInput();
  };
  timer.SetOnTimer(tick.Event());
  BusyUntil([&] { return fired > 0; });
  timer.SetEnabled(false);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace qx::platform::testing
