// Headless widget tests: the toolkit runs on the offscreen platform unless
// the environment names another (the demonstration run uses Xvfb), the
// application object exists, and fixtures install the scripted services
// for their lifetime.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "platform/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/services.h"

namespace qx::platform::testing {

// Starts the toolkit once for the test program.
void StartToolkit();

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartToolkit();
    Application::Instance().SetMessageBoxHandler(&boxes);
    SetClipboardService(&clipboard);
    SetTimerService(&clock);
    SetDialogService(&dialogs);
    SetShellService(&shell);
  }
  void TearDown() override {
    SetShellService(nullptr);
    SetDialogService(nullptr);
    SetTimerService(nullptr);
    SetClipboardService(nullptr);
    InstallToolkitServices();
    Application::Instance().ResetTerminated();
  }

  // A shown form of the given client size, destroyed with the fixture.
  TForm* ShownForm(int width = 300, int height = 200);
  // What the widget shows now, as an image of its size.
  static QImage Grab(const TControl* control);
  // What the screen shows at the control's place (ScreenPicture).
  static QImage ScreenGrab(const TControl* control);

  ScriptedMessageBoxes boxes;
  TMemoryClipboard clipboard;
  TFakeClock clock;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  std::unique_ptr<TForm> form_;
};

// Types each character as a key press and release carrying that text (any
// Unicode character, as an input method or a foreign layout gives it).
void TypeText(QWidget* widget, const QString& text);

// What the screen shows at the widget's place once its window is exposed
// and what waits to be painted is painted: under xcb the X server's own
// picture of that rectangle (a window it shows black is black here, what
// covers the widget covers it here), without a display server the
// window's backing store. A window counts as drawn only by this picture:
// the widget's own grab paints it again off the screen.
QImage ScreenPicture(QWidget* widget);

// 00BBGGRR of an image pixel.
TColor PixelOf(const QImage& image, int x, int y);

}  // namespace qx::platform::testing
