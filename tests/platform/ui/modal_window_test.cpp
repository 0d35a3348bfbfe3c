// Modal windows on a real X server, as the X server and a window manager
// see them: the state the window manager writes (WM_STATE), the keyboard
// focus the X server gives, real keys sent through it (xdotool) and the
// screen's picture. Each test runs only where its setting is: the one for
// a window manager under openbox (scripts/with_window_manager.sh), the one
// without under a bare Xvfb; both are run by ctest.
#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "child_process.h"
#include "platform/codepage.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"
#include "scratch_dir.h"

namespace qx::platform {
namespace {

using testing::PixelOf;
using testing::ScreenPicture;

std::string Shell(const std::string& command) { return qx::test::RunCommand(command, 20000).Output; }

bool OnX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool WindowManagerRuns() { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }

// "Normal", "Iconic", "Withdrawn" or "" as the window manager wrote it.
std::string WmState(QWidget* window) {
  const std::string out = Shell("xprop -id " + std::to_string(window->winId()) + " WM_STATE");
  const std::string key = "window state: ";
  const auto at = out.find(key);
  if (at == std::string::npos) return {};
  return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

// Counts the times the window was seen minimized (its WindowStateChange
// events), so that a test knows the window manager acted before it waits
// for the window to come back.
class MinimizeCounter : public QObject {
 public:
  explicit MinimizeCounter(QWidget* w) : w_(w) { w->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == w_ && event->type() == QEvent::WindowStateChange && w_->isMinimized()) ++count;
    return false;
  }
  int count = 0;

 private:
  QWidget* w_;
};

class ModalWindowOnX : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The toolkit's own boxes, as the program shows them.
    InstallToolkitServices();
  }
  // A fixed dialog with an edit that holds the focus, owned by the shown
  // form.
  TForm* NewDialog(TForm* owner) {
    auto* dialog = new TForm(owner);
    dialog->SetFormBorderStyle(bsDialog);
    dialog->SetCaption("Dialog");
    dialog->SetClientSize(260, 120);
    dialog->SetPosition(poOwnerFormCenter);
    dialog->SetColor(clAqua);
    edit = new TEdit(dialog);
    edit->SetParent(dialog);
    edit->SetBounds(16, 16, 200, 21);
    return dialog;
  }
  // Real keys typed into whatever window the X server gives the keyboard
  // to; true once the edit ends with them (an edit that takes the focus
  // back selects its text, which the keys then replace).
  bool TypedIntoEdit(const std::string& keys) {
    Shell("xdotool type --delay 20 " + keys);
    return QTest::qWaitFor(
        [&] {
          const std::string text = edit->Text();
          return text.size() >= keys.size() && text.compare(text.size() - keys.size(), keys.size(), keys) == 0;
        },
        5000);
  }
  // The modal toolkit box in front, once it is shown.
  static QWidget* ShownBox() {
    QWidget* box = nullptr;
    (void)QTest::qWaitFor([&] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return box && box->isVisible() && QTest::qWaitForWindowExposed(box);
    }, 5000);
    return box;
  }
  TEdit* edit = nullptr;
};

// Without a window manager nobody but the program gives the keyboard back
// when a box over a dialog closes: the dialog must take it again, or the
// user answers the box and types on into nothing.
TEST_F(ModalWindowOnX, TheDialogUnderAClosedMessageBoxTakesTheKeyboardAgainWithoutAWindowManager) {
  if (!OnX() || WindowManagerRuns()) GTEST_SKIP() << "runs on a bare X server (ctest ModalWindows.RunWithoutAWindowManager)";
  TForm* owner = ShownForm(500, 360);
  std::unique_ptr<TForm> dialog(NewDialog(owner));
  bool before = false, after = false;
  int answer = 0;
  QTimer::singleShot(0, [&] {
    QWidget* w = WidgetOf(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    (void)QTest::qWaitFor([&] { return w->isActiveWindow(); }, 5000);
    before = TypedIntoEdit("ab");
    QTimer::singleShot(0, [&] {
      QWidget* box = ShownBox();
      ASSERT_NE(box, nullptr);
      Shell("xdotool key --delay 20 Return");
      if (!QTest::qWaitFor([&] { return !box->isVisible(); }, 5000)) qobject_cast<QMessageBox*>(box)->reject();
    });
    answer = TApplication::Instance().MessageBox("Answer me", "Box", MB_OKCANCEL);
    after = TypedIntoEdit("cd");
    const QImage picture = ScreenPicture(w);
    picture.save(std::getenv("QX_MODAL_FOCUS_PNG") ? std::getenv("QX_MODAL_FOCUS_PNG") : "modal_focus.png", "PNG");
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(before) << "the keyboard never reached the dialog: " << edit->Text();
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(after) << "after the box the edit holds \"" << edit->Text() << "\"";
  // The form the dialog was shown over has the keyboard once the dialog
  // has gone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetOf(owner)->isActiveWindow(); }, 5000));
}

// Where the X server has a top-level window: its outer rectangle on the
// root window, as xwininfo reads it.
QRect XGeometry(QWidget* window) {
  const std::string out = Shell("xwininfo -id " + std::to_string(window->winId()));
  auto value = [&](const std::string& key) {
    const auto at = out.find(key);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
  };
  return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
}

// Without a window manager nobody but the program places a box: it stands
// centred over the window it is shown over, as the X server has both (a
// box placed before its size was known stood at the dialog's top-left).
TEST_F(ModalWindowOnX, AMessageBoxStandsCentredOverTheDialogWithoutAWindowManager) {
  if (!OnX() || WindowManagerRuns()) GTEST_SKIP() << "runs on a bare X server (ctest ModalWindows.RunWithoutAWindowManager)";
  TForm* owner = ShownForm(700, 500);
  std::unique_ptr<TForm> dialog(NewDialog(owner));
  dialog->SetClientSize(460, 300);
  QRect over, box;
  QTimer::singleShot(0, [&] {
    QWidget* w = WidgetOf(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTimer::singleShot(0, [&] {
      QWidget* shown = ShownBox();
      ASSERT_NE(shown, nullptr);
      over = XGeometry(w);
      box = XGeometry(shown);
      const QImage picture = ScreenPicture(w);
      picture.save(std::getenv("QX_BOX_CENTRED_PNG") ? std::getenv("QX_BOX_CENTRED_PNG") : "box_centred.png", "PNG");
      qobject_cast<QMessageBox*>(shown)->accept();
    });
    TApplication::Instance().MessageBox("A question of some length for the box", "Box", MB_OKCANCEL);
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  ASSERT_GT(over.width(), 0);
  ASSERT_GT(box.width(), 0);
  EXPECT_LT(box.width(), over.width());
  EXPECT_NEAR(box.center().x(), over.center().x(), 4) << "box at " << box.x() << "," << box.y() << " over "
                                                      << over.x() << "," << over.y() << " " << over.width() << "x"
                                                      << over.height();
  EXPECT_NEAR(box.center().y(), over.center().y(), 4) << "box at " << box.x() << "," << box.y();
}

// A window manager that offers to iconify a modal window (openbox draws the
// button on every dialog) must not leave the program blocked with nothing
// on the screen to answer: the window comes back in front at once, and the
// keyboard reaches it.
TEST_F(ModalWindowOnX, AModalWindowMinimizedByTheWindowManagerComesBackInFront) {
  if (!OnX() || !WindowManagerRuns()) GTEST_SKIP() << "runs under openbox (ctest ModalWindows.RunUnderAWindowManager)";
  TForm* owner = ShownForm(500, 360);
  owner->SetColor(clYellow);
  std::unique_ptr<TForm> dialog(NewDialog(owner));
  QWidget* w = WidgetOf(dialog.get());
  MinimizeCounter minimized(w);
  bool typed = false, boxTyped = false;
  std::string dialogState, ownerState, boxState;
  TColor shown = clNone;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Managed by the window manager (it wrote the state) and active.
    (void)QTest::qWaitFor([&] { return WmState(w) == "Normal" && w->isActiveWindow(); }, 5000);
    // The iconify button's request, as openbox takes it from any client.
    Shell("xdotool windowminimize " + std::to_string(w->winId()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return minimized.count > 0; }, 5000)) << "the window manager never iconified it";
    (void)QTest::qWaitFor([&] { return WmState(w) == "Normal" && !w->isMinimized() && w->isActiveWindow(); }, 5000);
    dialogState = WmState(w);
    ownerState = WmState(WidgetOf(owner));
    // The screen shows the dialog (its colour) where it stands, not the
    // yellow form under it, once the window manager has drawn it back (it
    // animates the frame's way back first).
    QImage picture;
    (void)QTest::qWaitFor(
        [&] {
          picture = ScreenPicture(w);
          return PixelOf(picture, picture.width() / 2, picture.height() - 20) == ColorToRGB(clAqua);
        },
        5000);
    picture.save(std::getenv("QX_MODAL_MINIMIZED_PNG") ? std::getenv("QX_MODAL_MINIMIZED_PNG") : "modal_minimized.png",
                 "PNG");
    shown = PixelOf(picture, picture.width() / 2, picture.height() - 20);
    typed = TypedIntoEdit("ab");

    // The toolkit's message box over the dialog, iconified the same way.
    QTimer::singleShot(0, [&] {
      QWidget* box = ShownBox();
      ASSERT_NE(box, nullptr);
      (void)QTest::qWaitFor([&] { return WmState(box) == "Normal" && box->isActiveWindow(); }, 5000);
      MinimizeCounter boxMinimized(box);
      Shell("xdotool windowminimize " + std::to_string(box->winId()));
      ASSERT_TRUE(QTest::qWaitFor([&] { return boxMinimized.count > 0; }, 5000));
      (void)QTest::qWaitFor([&] { return WmState(box) == "Normal" && !box->isMinimized() && box->isActiveWindow(); }, 5000);
      boxState = WmState(box);
      const QImage boxPicture = ScreenPicture(box);
      boxPicture.save(std::getenv("QX_MODAL_BOX_MINIMIZED_PNG") ? std::getenv("QX_MODAL_BOX_MINIMIZED_PNG")
                                                                : "modal_box_minimized.png",
                      "PNG");
      Shell("xdotool key --delay 20 Return");
      // A box the key never reached is closed here, so that a failure
      // ends the test instead of leaving it waiting.
      if (!QTest::qWaitFor([&] { return !box->isVisible(); }, 5000)) qobject_cast<QMessageBox*>(box)->reject();
    });
    TApplication::Instance().MessageBox("Answer me", "Box", MB_OK);
    boxTyped = TypedIntoEdit("cd");
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(dialogState, "Normal");
  EXPECT_EQ(ownerState, "Normal");
  EXPECT_EQ(shown, ColorToRGB(clAqua)) << std::hex << shown;
  EXPECT_TRUE(typed) << edit->Text();
  EXPECT_EQ(boxState, "Normal");
  EXPECT_TRUE(boxTyped) << edit->Text();
}

// The toolkit's file dialog at its opening size shows each file's date and
// type whole: its last column took what the others left and cut the date
// in the middle, and the type column's fixed width cut the type.
TEST_F(ModalWindowOnX, TheFileDialogShowsTheDatesAndTypesWholeAtItsOpeningSize) {
  if (!OnX()) GTEST_SKIP() << "runs on an X server";
  ShownForm(500, 360);
  SetDialogService(nullptr);
  qx::test::ScratchDir folder;
  std::ofstream(folder / "orders.xls") << "x";
  std::ofstream(folder / std::string(60, 'n').append(".xls")) << "x";
  int dateWidth = 0, dateNeeds = 0, dateRight = 0, viewWidth = 0, typeCut = 0, nameRoom = 0;
  std::string cutType;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // The folder's rows are read in the background.
    const bool loaded = QTest::qWaitFor(
        [&] {
          QAbstractItemModel* m = tree->model();
          return tree->isVisible() && m->rowCount(tree->rootIndex()) >= 2;
        },
        10000);
    if (loaded) {
      QApplication::processEvents();
      const QModelIndex date = tree->model()->index(0, tree->header()->count() - 1, tree->rootIndex());
      const QString text = date.data().toString();
      const QRect cell = tree->visualRect(date);
      dateWidth = cell.width();
      dateRight = cell.right() + 1;
      viewWidth = tree->viewport()->width();
      dateNeeds = tree->fontMetrics().horizontalAdvance(text) + 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
      // Each file's type whole as well (the type column is the one
      // before the date).
      for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
        const QModelIndex type = tree->model()->index(row, tree->header()->count() - 2, tree->rootIndex());
        const QString typeText = type.data().toString();
        const int typeNeeds = tree->fontMetrics().horizontalAdvance(typeText) + 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        // A short name keeps room beside it.
        const QModelIndex name = tree->model()->index(row, 0, tree->rootIndex());
        if (name.data().toString() == QStringLiteral("orders.xls"))
          nameRoom = tree->visualRect(name).width() - tree->fontMetrics().horizontalAdvance(name.data().toString());
        if (typeNeeds - tree->visualRect(type).width() > typeCut) {
          typeCut = typeNeeds - tree->visualRect(type).width();
          cutType = typeText.toStdString();
        }
      }
      const QImage picture = ScreenPicture(dialog);
      picture.save(std::getenv("QX_FILE_DIALOG_PNG") ? std::getenv("QX_FILE_DIALOG_PNG") : "file_dialog.png", "PNG");
    }
    dialog->reject();
    ASSERT_TRUE(loaded) << "the folder's files never showed";
  });
  TFileDialogRequest request;
  request.Title = "Save";
  request.InitialDir = folder.Path();
  request.Filter = "Excel (*.xls)|*.xls|Text|*.txt";
  request.Save = true;
  EXPECT_FALSE(DialogService().ChooseFile(request));
  EXPECT_GT(dateNeeds, 0);
  EXPECT_GE(dateWidth, dateNeeds) << "the date is cut";
  EXPECT_LE(dateRight, viewWidth) << "the date runs past the list's edge";
  EXPECT_GT(nameRoom, 20) << "the name column is squeezed";
  EXPECT_LE(typeCut, 0) << "the type \"" << cutType << "\" is cut by " << typeCut << " px";
}

}  // namespace
}  // namespace qx::platform
