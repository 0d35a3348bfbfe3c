/*
 * Surrounds a control under test with a started toolkit, a shown form, synthetic typing and two
 * kinds of picture. ShownForm waits until its window is exposed before handing the form out. Grab
 * has the widget paint itself into an image, while ScreenPicture reads what the window system
 * holds; both give 32-bit RGB images, whose pixels PixelOf turns into TColor values.
 */
#include "qt_harness.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdlib>

// Font configuration keeps caches for the process's lifetime by design;
// the leak checker is told so instead of reporting them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace qx::platform::testing {

void StartToolkit() {
  // Headless unless the caller chose a display platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt reads QT_QPA_PLATFORM when the application object is created, so the variable has to be set
  // before this call.
  TApplication::Instance().Initialize();
}

TForm* WidgetTest::ShownForm(int width, int height) {
  form_.reset(new TForm(nullptr));
  form_->SetClientSize(width, height);
  form_->Show();
  QWidget* w = WidgetOf(form_.get());
  w->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
  return form_.get();
}

QImage WidgetTest::Grab(const TControl* control) {
  return WidgetOf(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage WidgetTest::ScreenGrab(const TControl* control) { return ScreenPicture(WidgetOf(control)); }

QImage ScreenPicture(QWidget* widget) {
  QWidget* window = widget->window();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << "the window never showed on the screen";
  QApplication::processEvents();
  QScreen* screen = window->screen();
  QPixmap shot;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Window 0 stands for the whole screen, so the position is made relative to the screen's
    // corner: global x 1930 on a screen starting at 1920 gives 10.
    const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    shot = screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height());
  } else {
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    shot = screen->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height());
  }
  return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

TColor PixelOf(const QImage& image, int x, int y) {
  QRgb p = image.pixel(x, y);
  // Red lands in the low byte: red 12h, green 34h and blue 56h give 00563412h.
  return static_cast<TColor>(qRed(p)) | static_cast<TColor>(qGreen(p)) << 8 | static_cast<TColor>(qBlue(p)) << 16;
}

}  // namespace qx::platform::testing
