#include "platform/ui/qt/screen_colormap.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace qx::platform {

namespace {

xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The screen (of the connection's screens) whose root is root.
const xcb_screen_t* ScreenOfRoot(xcb_connection_t* c, xcb_window_t root) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
    if (it.data->root == root) return it.data;
  return nullptr;
}

void UseDefaultColormap(xcb_connection_t* c, xcb_window_t window) {
  struct FreeReply {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!geometry || !attributes) return;
  const xcb_screen_t* screen = ScreenOfRoot(c, geometry->root);
  // A colormap serves only windows of its own visual.
  if (!screen || attributes->visual != screen->root_visual || attributes->colormap == screen->default_colormap)
    return;
  const std::uint32_t colormap = screen->default_colormap;
  xcb_change_window_attributes(c, window, XCB_CW_COLORMAP, &colormap);
  xcb_flush(c);
}

// Sees every window of the program the moment the toolkit has made its X
// window, before it is mapped.
class ScreenColormapFilter : public QObject {
 public:
  explicit ScreenColormapFilter(xcb_connection_t* c) : connection_(c) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated)
      if (auto* window = qobject_cast<QWindow*>(watched); window && window->handle())
        UseDefaultColormap(connection_, static_cast<xcb_window_t>(window->winId()));
    return false;
  }

 private:
  xcb_connection_t* connection_;
};

}  // namespace

void UseScreenColormapForWindows() {
  static bool installed = false;
  if (installed || !qApp) return;
  xcb_connection_t* c = XConnection();
  if (!c) return;
  installed = true;
  qApp->installEventFilter(new ScreenColormapFilter(c));  // lives as long as the toolkit
}

}  // namespace qx::platform
