// Toolkit side only: the widget behind each control. A host owns one Qt
// widget built from a Qt widget class through QxHost<Base>, which hands
// every event to the control first (HostDispatch) and to the Qt class's own
// handling only as the control's order allows. Never included by a header
// outside platform/ui/qt/.
#pragma once

#include <QEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/ui/controls.h"

namespace qx::platform {

class TMenu;

// What a host does itself.
enum : unsigned {
  hfCustomPaint = 0x01,   // the control's Paint draws it (a canvas over the widget)
  hfClickEvents = 0x02,   // a left press and release inside is a Click
  hfTextInput = 0x04,     // characters reach native text editing
  hfTopLevel = 0x08,      // a form's window
  hfFocusable = 0x10,     // may take the focus
};

class TControlHost {
 public:
  TControlHost(TControl* control, QWidget* widget, unsigned flags);
  virtual ~TControlHost();
  TControlHost(const TControlHost&) = delete;
  TControlHost& operator=(const TControlHost&) = delete;

  QWidget* Widget() const { return widget_; }
  TControl* Control() const { return control_; }
  unsigned Flags() const { return flags_; }
  bool Has(unsigned flag) const { return (flags_ & flag) != 0; }

  // Mouse state for click detection.
  bool leftDown = false;
  bool inPaint = false;
  bool painted = false;

 private:
  TControl* control_;
  QWidget* widget_;
  unsigned flags_;
};

TMouseButton ButtonOf(Qt::MouseButton b);

// Handles one event for a control; native runs the Qt class's own handling
// of an event (the given one or a replacement) and tells whether Qt took it.
using TNativeEvent = std::function<bool(QEvent*)>;
bool HostDispatch(TControl* control, QWidget* widget, QEvent* event, const TNativeEvent& native);

// The part of every host widget the control side reaches without knowing
// the widget's Qt class.
class IHostWidget {
 public:
  virtual ~IHostWidget() = default;
  // The control is going: later events get the Qt class's handling only.
  virtual void Detach() = 0;
  virtual TControl* HostControl() const = 0;
};

template <class Base>
class QxHost : public Base, public IHostWidget {
 public:
  template <class... Args>
  explicit QxHost(TControl* control, Args&&... args) : Base(std::forward<Args>(args)...), control_(control) {}
  TControl* HostControl() const override { return control_; }
  void Detach() override { control_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (!control_) return Base::event(e);
    return HostDispatch(control_, this, e, [this](QEvent* n) { return Base::event(n); });
  }

 private:
  TControl* control_;
};

// The control's host widget, or nullptr.
inline QWidget* WidgetOf(const TControl* control) {
  return control && control->Host() ? control->Host()->Widget() : nullptr;
}

// The control's host widget as the Qt class it was made of.
template <class W>
W* NativeOf(const TControl* control) {
  return static_cast<W*>(WidgetOf(control));
}

// Access to the protected hooks of controls for the hosts.
class TControlAccess {
 public:
  static void Paint(TControl* c);
  static void NativePainting(TControl* c) { c->NativePainting(); }
  static TCanvas* CanvasOf(TControl* c);
  static void MouseDown(TControl* c, TMouseButton b, TShiftState s, int x, int y) { c->MouseDown(b, s, x, y); }
  static void MouseMove(TControl* c, TShiftState s, int x, int y) { c->MouseMove(s, x, y); }
  static void MouseUp(TControl* c, TMouseButton b, TShiftState s, int x, int y) { c->MouseUp(b, s, x, y); }
  static void DblClick(TControl* c) { c->DblClick(); }
  static void MouseEnter(TControl* c) {
    c->mouseInside_ = true;
    c->MouseEnter();
  }
  static void MouseLeave(TControl* c) {
    c->mouseInside_ = false;
    c->MouseLeave();
  }
  static bool MouseWheel(TControl* c, TShiftState s, int delta, TPoint p) { return c->DoMouseWheel(s, delta, p); }
  static void Resized(TControl* c, int width, int height);
  static void Moved(TControl* c, int left, int top);
  static unsigned DialogCodes(TWinControl* c) { return c->DialogCodes(); }
  static bool WantSpecialKey(TWinControl* c, std::uint16_t key, TShiftState s) { return c->WantSpecialKey(key, s); }
  static bool DoKeyDown(TWinControl* c, std::uint16_t& key, TShiftState s) { return c->DoKeyDown(key, s); }
  static bool DoKeyPress(TWinControl* c, char& key) { return c->DoKeyPress(key); }
  static bool DoKeyUp(TWinControl* c, std::uint16_t& key, TShiftState s) { return c->DoKeyUp(key, s); }
  static void DoEnter(TWinControl* c) { c->DoEnter(); }
  // The toolkit gave the control its focus, by whatever route (a click,
  // Tab, our own SetFocus): its form records it as the active control.
  static void FocusReceived(TWinControl* c);
  static void DoExit(TWinControl* c) { c->DoExit(); }
  static void ApplyToolkitState(TControl* c) { c->ApplyToolkitState(); }
  static void Paste(TWinControl* c) { c->PasteFromClipboard(); }
  // The window's close button: true when the window may go.
  static bool CloseRequested(TCustomForm* form);
  static void Activation(TCustomForm* form, bool active);
};

// A control's two scroll bars along the right and bottom edges of its
// client area. The user's moves reach the control through the callbacks;
// what Show sets does not.
class TEdgeScrollBars {
 public:
  struct Bar {
    bool shown = false;
    int min = 0;
    int max = 0;
    int page = 1;
    int step = 1;
    int value = 0;
  };
  TEdgeScrollBars(QWidget* host, std::function<void(int)> verticalMoved, std::function<void(int)> horizontalMoved);
  TEdgeScrollBars(const TEdgeScrollBars&) = delete;
  TEdgeScrollBars& operator=(const TEdgeScrollBars&) = delete;
  // Places the bars that show inside area (extent pixels thick) and sets
  // their ranges and positions.
  void Show(const TRect& area, int extent, const Bar& vertical, const Bar& horizontal);
  bool VerticalShown() const;
  bool HorizontalShown() const;
  // Hands the vertical bar's user actions to the control instead of moving
  // the bar: the control decides where the bar stands (through Show). A
  // thumb drag reports scTrack while it moves and scPosition where it was
  // let go.
  void SetVerticalActions(std::function<void(TScrollCode, int)> action);

 private:
  QScrollBar* vertical_;
  std::function<void(TScrollCode, int)> verticalAction_;
  QScrollBar* horizontal_;
  bool updating_ = false;
};

// Fills a form's menu bar with the visible items of the menu.
void BuildMenuBar(QMenuBar* bar, TMenu* menu);

// A window without painting of its own shows its control's colour.
void FillBackground(TControl* control);

// Runs f; an exception it raises goes to the application's handler instead
// of crossing the toolkit.
void Guarded(const std::function<void()>& f);

// The window a box or dialog about to show belongs to: the modal window in
// front, else the active one, else the main form when it shows. The
// toolkit centres a dialog on it; a window manager keeps the dialog above
// it and treats it as that window's dialog.
QWidget* DialogOwnerWindow();

// Holds a modal window to the window it is shown over for as long as it is
// up. The window manager is told the modal window belongs to that one
// (WM_TRANSIENT_FOR under X), so that it keeps it above that window and
// iconifies the two together. A modal window minimized on its own would
// leave the program waiting for an answer nobody can give: it is shown
// again at once, in front. When it goes, the window it was shown over takes
// the keyboard again: without a window manager nothing else gives the
// keyboard back, and with one that window is the one it would choose.
class ModalWindowScope {
 public:
  // owner nullptr: the window a dialog would belong to (DialogOwnerWindow).
  explicit ModalWindowScope(QWidget* modal, QWidget* owner = nullptr);
  ~ModalWindowScope();
  ModalWindowScope(const ModalWindowScope&) = delete;
  ModalWindowScope& operator=(const ModalWindowScope&) = delete;

  QWidget* Owner() const { return owner_; }

 private:
  QPointer<QWidget> modal_;
  QPointer<QWidget> owner_;
  std::unique_ptr<QObject> watcher_;
};

}  // namespace qx::platform
