// The event bridge: every event of a host widget reaches its control here
// first, in the order programs of this platform expect (shortcuts, dialog
// keys, key preview, the control, then native editing), and characters
// cross as ANSI bytes of the process's code page.
#include "platform/ui/qt/host.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <optional>

#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"

namespace qx::platform {

QWidget* DialogOwnerWindow() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  if (TCustomForm* main = TApplication::Instance().MainForm())
    if (QWidget* w = WidgetOf(main); w && w->isVisible()) return w;
  return nullptr;
}

namespace {

// Shows a modal window again, in front, once it has been minimized.
class ModalRestorer : public QObject {
 public:
  explicit ModalRestorer(QWidget* modal) : modal_(modal) { modal->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == modal_ && event->type() == QEvent::WindowStateChange && modal_->isMinimized())
      // Once the toolkit has taken the change in: it is still applying it.
      QTimer::singleShot(0, this, [this] {
        if (!modal_ || !modal_->isVisible() || !modal_->isMinimized()) return;
        modal_->setWindowState(modal_->windowState() & ~Qt::WindowMinimized);
        modal_->raise();
        modal_->activateWindow();
      });
    return false;
  }

 private:
  QPointer<QWidget> modal_;
};

}  // namespace

ModalWindowScope::ModalWindowScope(QWidget* modal, QWidget* owner)
    : modal_(modal), owner_(owner ? owner : DialogOwnerWindow()) {
  if (owner_) owner_ = owner_->window();
  if (owner_ == modal) owner_ = nullptr;
  if (!modal) return;
  // A child widget shown as a window belongs to its parent's window
  // already; a top-level one is given the owner's.
  if (!modal->parentWidget() && owner_) {
    modal->winId();
    owner_->winId();
    if (QWindow* handle = modal->windowHandle()) handle->setTransientParent(owner_->windowHandle());
  }
  watcher_ = std::make_unique<ModalRestorer>(modal);
}

ModalWindowScope::~ModalWindowScope() {
  watcher_.reset();
  if (modal_ && !modal_->parentWidget())
    if (QWindow* handle = modal_->windowHandle()) handle->setTransientParent(nullptr);
  if (owner_ && owner_->isVisible() && !(modal_ && modal_->isVisible())) owner_->activateWindow();
}

void Guarded(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    TApplication::Instance().HandleException(nullptr, std::current_exception());
  }
}

TEdgeScrollBars::TEdgeScrollBars(QWidget* host, std::function<void(int)> verticalMoved,
                                 std::function<void(int)> horizontalMoved)
    : vertical_(new QScrollBar(Qt::Vertical, host)), horizontal_(new QScrollBar(Qt::Horizontal, host)) {
  const auto wire = [this](QScrollBar* bar, std::function<void(int)> moved) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this, bar, moved = std::move(moved)](int v) {
      if (!updating_ && !(bar == vertical_ && verticalAction_)) Guarded([&] { moved(v); });
    });
  };
  wire(vertical_, std::move(verticalMoved));
  wire(horizontal_, std::move(horizontalMoved));
  QObject::connect(vertical_, &QScrollBar::actionTriggered, vertical_, [this](int action) {
    if (!verticalAction_ || updating_) return;
    std::optional<TScrollCode> code;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; break;
      case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; break;
      case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; break;
      case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; break;
      case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; break;
      case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; break;
      case QAbstractSlider::SliderMove: code = TScrollCode::scTrack; break;
      default: break;
    }
    if (!code) return;
    int position = vertical_->sliderPosition();
    // The bar stays where the control last put it unless the control
    // moves it; a dragged thumb follows the mouse until it is let go.
    if (*code != TScrollCode::scTrack) vertical_->setSliderPosition(vertical_->value());
    Guarded([&] { verticalAction_(*code, position); });
  });
  QObject::connect(vertical_, &QScrollBar::sliderReleased, vertical_, [this] {
    if (!verticalAction_) return;
    int position = vertical_->sliderPosition();
    Guarded([&] { verticalAction_(TScrollCode::scPosition, position); });
    Guarded([&] { verticalAction_(TScrollCode::scEndScroll, position); });
  });
}

void TEdgeScrollBars::SetVerticalActions(std::function<void(TScrollCode, int)> action) {
  verticalAction_ = std::move(action);
}

void TEdgeScrollBars::Show(const TRect& area, int extent, const Bar& vertical, const Bar& horizontal) {
  updating_ = true;
  int bottom = area.Bottom - (horizontal.shown ? extent : 0);
  int right = area.Right - (vertical.shown ? extent : 0);
  vertical_->setVisible(vertical.shown);
  horizontal_->setVisible(horizontal.shown);
  vertical_->setGeometry(area.Right - extent, area.Top, extent, std::max(0, bottom - area.Top));
  horizontal_->setGeometry(area.Left, area.Bottom - extent, std::max(0, right - area.Left), extent);
  for (auto [bar, info] : {std::pair{vertical_, &vertical}, std::pair{horizontal_, &horizontal}}) {
    bar->setRange(info->min, info->max);
    bar->setPageStep(std::max(1, info->page));
    bar->setSingleStep(std::max(1, info->step));
    bar->setValue(info->value);
    bar->raise();
  }
  updating_ = false;
}

bool TEdgeScrollBars::VerticalShown() const { return !vertical_->isHidden(); }
bool TEdgeScrollBars::HorizontalShown() const { return !horizontal_->isHidden(); }

void FillBackground(TControl* control) {
  QWidget* w = WidgetOf(control);
  if (!w) return;
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, qt::ToQColor(control->Color()));
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

namespace {

bool IsDialogKey(std::uint16_t key) {
  switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: return true;
    default: return false;
  }
}

// Whether the control handles the dialog key itself.
bool WantsKey(TWinControl* c, std::uint16_t key, TShiftState shift) {
  unsigned codes = TControlAccess::DialogCodes(c);
  if (codes & dlgcWantAllKeys) return true;
  if (key == VK_TAB) return (codes & dlgcWantTab) != 0;
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)
    if (codes & dlgcWantArrows) return true;
  return TControlAccess::WantSpecialKey(c, key, shift);
}

// Passes each character of text through the control's key press and
// answers what is left (characters the code page cannot hold are dropped).
QString FilterText(TWinControl* c, const QString& text, bool& stopped) {
  QString out;
  stopped = false;
  for (QChar q : text) {
    char ch = qt::AnsiCharOf(q);
    if (ch == 0) continue;
    if (!TControlAccess::DoKeyPress(c, ch)) continue;
    out += qt::ToQString(std::string(1, ch));
  }
  if (out.isEmpty() && !text.isEmpty()) stopped = true;
  return out;
}

// The control character a key types, as this platform's keyboard
// translation gives it: Enter 13 (10 with Ctrl), Esc 27, Tab 9, Ctrl with a
// letter 1 to 26 and with [ \ ] 27 to 29, Ctrl+Backspace 127; 0 for a key
// that types none of them (a plain Backspace comes with its text). Shift
// changes none of them; Alt makes them keys of the menus.
char ControlCharOf(const QKeyEvent* e) {
  Qt::KeyboardModifiers mods = e->modifiers();
  if (mods & (Qt::AltModifier | Qt::MetaModifier)) return 0;
  bool ctrl = (mods & Qt::ControlModifier) != 0;
  int key = e->key();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return ctrl ? '\n' : '\r';
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return ctrl ? 0 : '\t';
    case Qt::Key_Backspace: return ctrl ? 127 : 0;
    default: break;
  }
  if (!ctrl) return 0;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
  if (key == Qt::Key_BracketLeft) return 27;
  if (key == Qt::Key_Backslash) return 28;
  if (key == Qt::Key_BracketRight) return 29;
  return 0;
}

bool HandleKeyPress(TControl* control, TControlHost* host, QKeyEvent* e, const TNativeEvent& native) {
  auto* win = dynamic_cast<TWinControl*>(control);
  if (!win) return native(e);
  TShiftState shift = qt::ShiftOf(e->modifiers());
  std::uint16_t key = qt::KeyCodeOf(e->key(), e->modifiers());
  if (e->key() == Qt::Key_Backtab) shift |= ssShift;
  TCustomForm* form = control->ParentForm();
  if (key != 0 && form) {
    std::uint16_t k = key;
    if (form->IsShortCut(k, shift)) return true;
  }
  if (host->Has(hfTextInput) && e->matches(QKeySequence::Paste)) {
    // Pasting goes through the control's own route, which passes every
    // character through its key filter.
    TControlAccess::Paste(win);
    return true;
  }
  if (key != 0) {
    if (IsDialogKey(key) && !WantsKey(win, key, shift) && form && form->DialogKey(key, shift)) return true;
    if (!TControlAccess::DoKeyDown(win, key, shift)) return true;
  }
  // A control character goes to KeyPress like any other; zeroed there, the
  // key does nothing more (no new line, no select-all), and replaced by a
  // printable character in a text control, that character is typed.
  if (char typed = ControlCharOf(e)) {
    char kept = typed;
    if (!TControlAccess::DoKeyPress(win, kept)) return true;
    // A Tab that no dialog key took belongs to the control: the toolkit
    // would move the focus with it.
    if (typed == '\t') return true;
    if (kept == typed || !host->Has(hfTextInput) || static_cast<unsigned char>(kept) < 32) {
      native(e);
      // The key was this control's: a widget that ignores it (Enter, Esc
      // in a line edit) must not pass it on to the parents, where the form
      // would take it as a dialog key after all.
      e->accept();
      return true;
    }
    QKeyEvent replaced(QEvent::KeyPress, 0, Qt::NoModifier, qt::ToQString(std::string(1, kept)));
    return native(&replaced);
  }
  QString text = e->text();
  bool printable = !text.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (printable && !text.at(0).isPrint() && text.at(0) != QChar(8)) printable = false;
  if (text == QString(QChar(8))) printable = true;
  if (!printable) return native(e);
  bool stopped = false;
  QString kept = FilterText(win, text, stopped);
  if (stopped) return true;
  if (!host->Has(hfTextInput)) return native(e);
  if (kept == QString(QChar(8))) {
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, e->modifiers(), kept);
    return native(&back);
  }
  if (kept == text) return native(e);
  // The handler replaced the character: native editing inserts the new one.
  QKeyEvent replaced(QEvent::KeyPress, 0, e->modifiers(), kept);
  return native(&replaced);
}

// The hint a control shows: its own, else the nearest parent's.
std::string HintOf(const TControl* control) {
  for (; control; control = control->Parent())
    if (!control->Hint().empty()) return control->Hint();
  return {};
}

// One event on its way to a control: what every family of events needs.
struct THostEvent {
  TControl* control;
  TControlHost* host;
  QWidget* widget;
  QEvent* event;
  const TNativeEvent& native;
  // Set for a windowed control; its mouse positions and painting are in
  // client coordinates.
  TWinControl* winControl;
  TPoint offset;

  QPoint Client(QPointF position) const { return position.toPoint() - QPoint(offset.X, offset.Y); }
  bool Native() const { return native(event); }
  // The control is a pop-up and this widget is its window.
  bool IsPopupWindow() const { return winControl && winControl->IsPopup() && widget == host->Widget(); }
};

bool PaintEvent(const THostEvent& h) {
  if (!h.host->Has(hfCustomPaint)) {
    Guarded([&] { TControlAccess::NativePainting(h.control); });
    return h.Native();
  }
  QPainter painter(h.widget);
  painter.translate(h.offset.X, h.offset.Y);
  TCanvas* canvas = TControlAccess::CanvasOf(h.control);
  if (!canvas) return true;
  const QRect area = static_cast<QPaintEvent*>(h.event)->rect().translated(-h.offset.X, -h.offset.Y);
  canvas->Impl().Attach(&painter, area);
  h.host->inPaint = true;
  Guarded([&] { TControlAccess::Paint(h.control); });
  h.host->inPaint = false;
  h.host->painted = true;
  canvas->Impl().Detach();
  return true;
}

// ---- the mouse

bool MousePress(const THostEvent& h, QMouseEvent* me) {
  TControl* control = h.control;
  TControlHost* host = h.host;
  // A press outside an open pop-up closes it (the toolkit hands the
  // pop-up every press while it is open).
  if (h.IsPopupWindow() && !h.widget->rect().contains(me->position().toPoint())) {
    h.widget->hide();
    return true;
  }
  QPoint p = h.Client(me->position());
  const bool doubleClick = me->type() == QEvent::MouseButtonDblClick;
  TShiftState shift = qt::ShiftOf(me->modifiers(), me->buttons());
  if (doubleClick) shift |= ssDouble;
  if (auto* win = dynamic_cast<TWinControl*>(control); win && host->Has(hfFocusable) && win->CanFocus() &&
                                                       me->button() == Qt::LeftButton && !win->Focused())
    win->SetFocus();
  if (me->button() == Qt::LeftButton) host->leftDown = true;
  Guarded([&] {
    if (doubleClick) TControlAccess::DblClick(control);
    TControlAccess::MouseDown(control, ButtonOf(me->button()), shift, p.x(), p.y());
  });
  // A middle click pastes the selection into native editing: that
  // route bypasses the key filter.
  if (host->Has(hfTextInput) && me->button() == Qt::MiddleButton) return true;
  if (host->Has(hfClickEvents)) return true;
  return h.Native();
}

bool MouseRelease(const THostEvent& h, QMouseEvent* me) {
  TControlHost* host = h.host;
  QPoint p = h.Client(me->position());
  bool click = host->leftDown && me->button() == Qt::LeftButton && h.widget->rect().contains(me->position().toPoint());
  if (me->button() == Qt::LeftButton) host->leftDown = false;
  Guarded([&] {
    TControlAccess::MouseUp(h.control, ButtonOf(me->button()), qt::ShiftOf(me->modifiers(), me->buttons()), p.x(),
                            p.y());
  });
  if (host->Has(hfTextInput) && me->button() == Qt::MiddleButton) return true;
  if (host->Has(hfClickEvents)) {
    if (click) Guarded([&] { h.control->Click(); });
    return true;
  }
  return h.Native();
}

bool MouseCrossing(const THostEvent& h) {
  const bool enter = h.event->type() == QEvent::Enter;
  // Taken first: a handler may free the control. Leaving, the mouse
  // goes back to the parent unless another control's Enter follows.
  std::string hint = GetLongHint(HintOf(enter ? h.control : h.control->Parent()));
  const TCustomForm* form = h.control->ParentForm();
  Guarded([&] {
    if (enter)
      TControlAccess::MouseEnter(h.control);
    else
      TControlAccess::MouseLeave(h.control);
    TApplication::Instance().SetHint(hint, form);
  });
  return h.Native();
}

bool MouseWheel(const THostEvent& h, QWheelEvent* we) {
  TControl* control = h.control;
  QPoint p = h.Client(we->position());
  TShiftState shift = qt::ShiftOf(we->modifiers(), we->buttons());
  int delta = we->angleDelta().y();
  bool handled = false;
  Guarded([&] { handled = TControlAccess::MouseWheel(control, shift, delta, {p.x(), p.y()}); });
  if (handled) return true;
  bool result = h.Native();
  // The toolkit's own scrolling used it.
  if (we->isAccepted()) return result;
  // Unused, it goes up to the parents in turn, as the platform passes
  // an unused wheel on; the toolkit's own passing stops here, so that
  // no parent sees it twice.
  QPoint global = we->globalPosition().toPoint();
  for (TWinControl* parent = control->Parent(); parent && !handled; parent = parent->Parent()) {
    TPoint at = parent->ScreenToClient({global.x(), global.y()});
    Guarded([&] { handled = TControlAccess::MouseWheel(parent, shift, delta, at); });
  }
  we->accept();
  return true;
}

bool MouseEvent(const THostEvent& h) {
  switch (h.event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return MousePress(h, static_cast<QMouseEvent*>(h.event));
    case QEvent::MouseButtonRelease:
      return MouseRelease(h, static_cast<QMouseEvent*>(h.event));
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(h.event);
      QPoint p = h.Client(me->position());
      Guarded([&] { TControlAccess::MouseMove(h.control, qt::ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y()); });
      return h.host->Has(hfClickEvents) ? true : h.Native();
    }
    case QEvent::Wheel:
      return MouseWheel(h, static_cast<QWheelEvent*>(h.event));
    default:
      return MouseCrossing(h);
  }
}

// ---- the keyboard and composed text

bool KeyRelease(const THostEvent& h, QKeyEvent* ke) {
  auto* win = dynamic_cast<TWinControl*>(h.control);
  std::uint16_t key = qt::KeyCodeOf(ke->key(), ke->modifiers());
  if (win && key != 0) {
    bool go = true;
    Guarded([&] { go = TControlAccess::DoKeyUp(win, key, qt::ShiftOf(ke->modifiers())); });
    if (!go) return true;
  }
  return h.Native();
}

bool InputMethodEvent(const THostEvent& h, QInputMethodEvent* ie) {
  auto* win = dynamic_cast<TWinControl*>(h.control);
  if (!win || !h.host->Has(hfTextInput)) return h.Native();
  // Composed text reaches the edit only as committed characters that
  // pass the key filter; nothing is shown half-composed.
  bool stopped = false;
  QString kept;
  Guarded([&] { kept = FilterText(win, ie->commitString(), stopped); });
  QInputMethodEvent filtered(QString(), {});
  filtered.setCommitString(kept);
  if (kept.isEmpty()) return true;
  return h.native(&filtered);
}

bool KeyboardEvent(const THostEvent& h) {
  switch (h.event->type()) {
    case QEvent::KeyPress: {
      bool result = true;
      Guarded([&] { result = HandleKeyPress(h.control, h.host, static_cast<QKeyEvent*>(h.event), h.native); });
      return result;
    }
    case QEvent::ShortcutOverride:
      // Every key reaches the control first: Qt's own shortcuts of native
      // widgets never take a key away from the filter.
      h.event->accept();
      return true;
    case QEvent::KeyRelease:
      return KeyRelease(h, static_cast<QKeyEvent*>(h.event));
    default:
      return InputMethodEvent(h, static_cast<QInputMethodEvent*>(h.event));
  }
}

// ---- focus, size and the window's life

bool CloseEvent(const THostEvent& h) {
  auto* form = dynamic_cast<TCustomForm*>(h.control);
  if (!form) return h.Native();
  bool accept = false;
  Guarded([&] { accept = TControlAccess::CloseRequested(form); });
  h.event->setAccepted(accept);
  return true;
}

bool WindowEvent(const THostEvent& h) {
  const QEvent::Type type = h.event->type();
  if (type == QEvent::Close) return CloseEvent(h);
  if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) {
    auto* form = dynamic_cast<TCustomForm*>(h.control);
    if (form) Guarded([&] { TControlAccess::Activation(form, type == QEvent::WindowActivate); });
    return h.Native();
  }
  // The rest tell the control after the toolkit has done its part.
  bool result = h.Native();
  auto* win = dynamic_cast<TWinControl*>(h.control);
  switch (type) {
    case QEvent::FocusIn:
      if (win) Guarded([&] {
          TControlAccess::FocusReceived(win);
          TControlAccess::DoEnter(win);
        });
      break;
    case QEvent::FocusOut:
      if (win) Guarded([&] { TControlAccess::DoExit(win); });
      break;
    case QEvent::Resize:
      if (h.host->Has(hfTopLevel)) {
        auto* re = static_cast<QResizeEvent*>(h.event);
        Guarded([&] { TControlAccess::Resized(h.control, re->size().width(), re->size().height()); });
      }
      break;
    case QEvent::Move:
      if (h.host->Has(hfTopLevel) && h.widget->isWindow()) {
        const QPoint at = h.widget->pos();
        Guarded([&] { TControlAccess::Moved(h.control, at.x(), at.y()); });
      }
      break;
    default:
      // A pop-up the toolkit closed (a click outside it) is hidden for the
      // control too.
      if (h.IsPopupWindow() && h.control->Visible() && !h.widget->isVisible())
        Guarded([&] { h.control->SetVisible(false); });
      break;
  }
  return result;
}

// ---- the routes around the key filter: the context menu and dropping

bool EditingEvent(const THostEvent& h) {
  if (h.event->type() == QEvent::ContextMenu) {
    auto* ce = static_cast<QContextMenuEvent*>(h.event);
    if (TPopupMenu* menu = h.control->PopupMenu()) {
      Guarded([&] { menu->Popup(ce->globalPos().x(), ce->globalPos().y()); });
      return true;
    }
  }
  // The native menu of an edit, and text dropped on it, would change the
  // text around the key filter.
  if (h.host->Has(hfTextInput)) return true;
  return h.Native();
}

}  // namespace

bool HostDispatch(TControl* control, QWidget* widget, QEvent* event, const TNativeEvent& native) {
  TControlHost* host = control->Host();
  if (!host || control->Destroying()) return native(event);
  auto* winControl = dynamic_cast<TWinControl*>(control);
  const THostEvent h{control, host, widget, event, native, winControl,
                     winControl ? winControl->ClientOffset() : TPoint{}};
  switch (event->type()) {
    case QEvent::Paint:
      return PaintEvent(h);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::Wheel:
      return MouseEvent(h);
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
      return KeyboardEvent(h);
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
      return WindowEvent(h);
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
      return EditingEvent(h);
    default:
      return native(event);
  }
}

}  // namespace qx::platform
