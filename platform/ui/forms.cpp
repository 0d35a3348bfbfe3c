/*
 * Maps forms, the screen and the application object onto Qt windows and the Qt event loop. A form
 * creates the application's toolkit first, then its own host window, and enters itself in the
 * screen's list; idle work, deferred deletion and the search for the active form go by that list.
 * Run pumps messages one pass at a time until termination or until the main form is gone, while
 * ShowModal runs a nested loop that a modal result wakes. Keys pass from the focused control
 * outwards to the form, and hints and exceptions end at the application object.
 */
#include "platform/ui/forms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

#include "platform/application.h"
#include "platform/ui/actions.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/qt/screen_colormap.h"
#include "platform/ui/stdctrls.h"

namespace qx::platform {

namespace {

using QxWindow = QxHost<QWidget>;

// The buttons of a form, depth first.
void CollectButtons(const TWinControl* parent, std::vector<TButton*>& out) {
  // The order matters when several buttons are Default or Cancel: DialogKey presses the first
  // usable one in this list.
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c)) out.push_back(b);
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectButtons(w, out);
  }
}

const TEnumType& FormBorderStyleType() {
  static const TEnumType type("TFormBorderStyle",
                              {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
  return type;
}

const TEnumType& PositionType() {
  static const TEnumType type("TPosition", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                            "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                                            "poOwnerFormCenter"});
  return type;
}

// A control counts as usable when it and its whole chain of parents are visible and enabled, so a
// default button on a hidden or disabled panel is passed over.
bool Usable(const TControl* c) {
  for (; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

}  // namespace

// The toolkit must exist before the host window is made, because Qt refuses to create a widget
// without a QApplication.
TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), icon_(std::make_unique<TBitmap>()) {
  TApplication::Instance().Initialize();
  // Called by its qualified name to set the property alone: the form's own SetVisible would also
  // place the window, fire events and move the focus.
  TControl::SetVisible(false);
  SetColor(clBtnFace);
  SetHost(std::make_unique<TControlHost>(this, new QxWindow(this), hfTopLevel | hfCustomPaint | hfFocusable));
  QWidget* w = WidgetOf(this);
  // Closing the window must not delete the widget, since the form's host refers to it; Close and
  // its action decide how long the form lives.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  TScreen::Instance().forms_.push_back(this);
  RegisterGlobalComponent(this);
  // The bounds come before the window flags, because ApplyWindowFlags reads Width and Height to
  // fix the size of borders that cannot be resized.
  SetBounds(0, 0, 320, 240);
  ApplyWindowFlags();
}

TCustomForm::~TCustomForm() { Teardown(); }

// Fired outside the constructor, where a virtual call would not yet reach a derived class.
void TCustomForm::AfterConstruction() { OnCreate(this); }

// OnDestroy runs while the window and the entry in the screen's list still exist, so a handler can
// still use the form. Marking the form as being destroyed beforehand also turns later
// UpdateMenuBar calls into no-ops.
void TCustomForm::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  OnDestroy(this);
  if (QWidget* w = WidgetOf(this)) w->hide();
  ForgetHint();
  auto& forms = TScreen::Instance().forms_;
  // Once the form is out of the list, a deletion still pending from Release finds nothing to
  // delete, and Idle skips the form.
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // With no main form left, Run ends its loop after the message in hand.
  if (TApplication::Instance().MainForm() == this) TApplication::Instance().SetMainForm(nullptr);
  UnregisterGlobalComponent(this);
  TWinControl::BeforeDestruction();
}

// Computes the flags afresh from border style, border icons and form style, so each setter stores
// its field and calls this. A bsDialog form with biSystemMenu and biMinimize, for example, gets
// the close button but no minimize button.
void TCustomForm::ApplyWindowFlags() {
  QWidget* w = WidgetOf(this);
  if (!w) return;
  Qt::WindowFlags flags = Qt::Window;
  switch (formBorderStyle_) {
    case bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case bsDialog: flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint; break;
    default: flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint; break;
  }
  if (formBorderStyle_ != bsNone) {
    if (borderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((borderIcons_ & biMinimize) && formBorderStyle_ != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biMaximize) && formBorderStyle_ != bsDialog) flags |= Qt::WindowMaximizeButtonHint;
  }
  if (formStyle_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // Qt hides a window whose flags are changed, so its visibility is read first and restored at the
  // end.
  bool shown = w->isVisible();
  w->setWindowFlags(flags);
  // Fixed borders pin the minimum and maximum size to the present one. The other styles must lift
  // both limits again, or a form switched from bsSingle to bsSizeable would stay pinned.
  if (formBorderStyle_ == bsSingle || formBorderStyle_ == bsDialog || formBorderStyle_ == bsToolWindow)
    w->setFixedSize(Width(), Height());
  else
    w->setMinimumSize(0, 0), w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (shown) w->show();
}

void TCustomForm::SetFormBorderStyle(TFormBorderStyle style) {
  formBorderStyle_ = style;
  ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle style) {
  formStyle_ = style;
  ApplyWindowFlags();
}

// A visible window is asked directly, since the user may have minimized or maximized it. A hidden
// one reports the stored state, which its next show will apply.
TWindowState TCustomForm::WindowState() const {
  QWidget* w = WidgetOf(this);
  if (w && w->isVisible()) {
    if (w->isMinimized()) return wsMinimized;
    if (w->isMaximized()) return wsMaximized;
    return wsNormal;
  }
  return windowState_;
}

// The state is stored even while the form is hidden; SetVisible then picks the matching way to
// show the window.
void TCustomForm::SetWindowState(TWindowState state) {
  windowState_ = state;
  QWidget* w = WidgetOf(this);
  if (!w || !w->isVisible()) return;
  if (state == wsMinimized)
    w->showMinimized();
  else if (state == wsMaximized)
    w->showMaximized();
  else
    w->showNormal();
}

// When the form is the root, it first lists the components it owns that are neither controls nor
// placed under a parent component; the base class then adds its own share.
void TCustomForm::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  if (root == this)
    for (int i = 0; i < ComponentCount(); ++i) {
      TComponent* c = Components()[static_cast<std::size_t>(i)];
      if (!dynamic_cast<TControl*>(c) && !c->GetParentComponent()) children.push_back(c);
    }
  TWinControl::GetChildren(children, root);
}

// The free notification lets Notification clear menu_ when the menu is destroyed. Setting the same
// menu again skips the bookkeeping but still rebuilds the bar.
void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu != menu_) {
    if (menu_) menu_->RemoveFreeNotification(this);
    menu_ = menu;
    if (menu_) menu_->FreeNotification(this);
  }
  UpdateMenuBar();
}

// Gathers many changes into one rebuild: ten items altered in one handler queue a single
// UpdateMenuBar, run once control is back in the event loop.
void TCustomForm::MenuChangedLater() {
  if (menuRebuildPending_) return;
  menuRebuildPending_ = true;
  // Dropped with the window when the form goes first.
  QMetaObject::invokeMethod(
      WidgetOf(this),
      [this] {
        // Cleared before the rebuild, so that a change made during it can queue another.
        menuRebuildPending_ = false;
        Guarded([this] { UpdateMenuBar(); });
      },
      Qt::QueuedConnection);
}

// Fills the bar from menu_ and measures it. A menu without actions gives height 0 and a hidden
// bar; no menu deletes the bar.
void TCustomForm::UpdateMenuBar() {
  QWidget* w = WidgetOf(this);
  if (!w || Destroying()) return;
  auto* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  int height = 0;
  if (menu_) {
    if (!bar) {
      bar = new QMenuBar(w);
      // The bar has to lie inside the window, because its height is taken off the form's client
      // area.
      bar->setNativeMenuBar(false);
    }
    BuildMenuBar(bar, menu_);
    if (!bar->actions().isEmpty()) height = bar->sizeHint().height();
    bar->setGeometry(0, 0, Width(), height);
    bar->setVisible(height > 0);
  } else {
    delete bar;
  }
  // The children move only when the height of the bar changed; new items in a bar of the same
  // height need no realignment.
  if (height == menuBarHeight_) return;
  // The client area starts below the bar: the window keeps its size.
  menuBarHeight_ = height;
  PlaceChildren();
  Realign();
  Invalidate();
}

// The bar is a bare toolkit widget and not one of the form's controls, so it is stretched to the
// new width here, before the controls are aligned below it.
void TCustomForm::AlignControls(TRect& r) {
  if (menuBarHeight_ > 0)
    if (auto* bar = WidgetOf(this)->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
      bar->setGeometry(0, 0, Width(), menuBarHeight_);
  TWinControl::AlignControls(r);
}

// The window is compared with Width, Height, Left and Top as the base class left them, not with
// the arguments. A window already there is not touched.
void TCustomForm::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  QWidget* w = WidgetOf(this);
  if (!w) return;
  if (w->width() != Width() || w->height() != Height()) {
    // A plain resize would be held to the old size by the limits setFixedSize put on the window,
    // so fixed borders move the limits instead.
    if (formBorderStyle_ == bsSingle || formBorderStyle_ == bsDialog || formBorderStyle_ == bsToolWindow)
      w->setFixedSize(Width(), Height());
    else
      w->resize(Width(), Height());
  }
  if (w->x() != Left() || w->y() != Top()) w->move(Left(), Top());
}

// A form 240 high with a menu bar of 22 has a client area 218 high; a form lower than its bar gets
// 0 and no negative height.
TRect TCustomForm::ClientRect() const { return Rect(0, 0, Width(), std::max(0, Height() - menuBarHeight_)); }

void TCustomForm::TextChanged() {
  if (QWidget* w = WidgetOf(this)) w->setWindowTitle(qt::ToQString(Caption()));
}

// Works once per form, so a form the user has moved is not centred again on later shows. In a work
// area of 1920 by 1040 at the origin, a 320 by 240 form goes to left 800, top 400.
void TCustomForm::PlaceForFirstShow() {
  if (placed_) return;
  placed_ = true;
  TRect area = TScreen::Instance().WorkAreaRect();
  auto centreOn = [&](const TRect& r) {
    SetBounds(r.Left + (r.Width() - Width()) / 2, r.Top + (r.Height() - Height()) / 2, Width(), Height());
  };
  switch (position_) {
    case poScreenCenter:
    case poDesktopCenter: centreOn(area); break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      // poOwnerFormCenter prefers an owning form and falls back to the main form. If that is
      // missing or is this form itself, the work area is used.
      TCustomForm* other = TApplication::Instance().MainForm();
      if (position_ == poOwnerFormCenter)
        if (auto* owner = dynamic_cast<TCustomForm*>(Owner())) other = owner;
      centreOn(other && other != this ? other->BoundsRect() : area);
      break;
    }
    default: break;
  }
}

void TCustomForm::SetVisible(bool visible) {
  QWidget* w = WidgetOf(this);
  // Returns early only if the property and the real window agree with the request; when the two
  // differ, the call goes on and brings them together.
  if (visible == Visible() && (!w || w->isVisible() == visible)) return;
  TControl::SetVisible(visible);
  if (!w) return;
  if (visible) {
    // Placing and OnShow come before the window appears, so that a handler can still change
    // position, size or state without the user seeing a jump.
    PlaceForFirstShow();
    DoShow();
    if (windowState_ == wsMaximized)
      w->showMaximized();
    else if (windowState_ == wsMinimized)
      w->showMinimized();
    else
      w->show();
    FocusFirstControl();
  } else {
    // On hiding the order is reversed: OnHide runs when the window is already off the screen.
    w->hide();
    ForgetHint();
    DoHide();
  }
}

// Clears the hint only if it came from this form, so hiding one form leaves a hint shown for
// another.
void TCustomForm::ForgetHint() {
  // The window manager or the X server may never say that the mouse left
  // the control: the window went from under it.
  if (TApplication::Instance().hintForm_ == this) TApplication::Instance().SetHint("");
}

// Keeps the active control chosen earlier if it can take the focus, else searches for the first
// one that can and remembers it. If none is found, the focus stays where it is.
void TCustomForm::FocusFirstControl() {
  TWinControl* target = activeControl_;
  if (!target || !target->CanFocus()) target = FindNextControl(nullptr, true, true, false);
  if (target && target->CanFocus()) {
    activeControl_ = target;
    if (QWidget* tw = WidgetOf(target)) tw->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void TCustomForm::DoShow() { OnShow(this); }
void TCustomForm::DoHide() { OnHide(this); }
void TCustomForm::DoClose(TCloseAction& action) { OnClose(this, action); }
void TCustomForm::Activate() { OnActivate(this); }
void TCustomForm::Deactivate() { OnDeactivate(this); }

// The ground is filled first, so that whatever OnPaint draws lies on top of it.
void TCustomForm::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(ClientRect());
  OnPaint(this);
}

// For a modal form a result other than mrNone ends the wait in ShowModal. For any other form the
// value is just stored.
void TCustomForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  if (modal_ && result != mrNone && wakeModal_) wakeModal_();
}

// Shows the form and waits in a nested loop until a result is set and the close is accepted. The
// form must be hidden, enabled and not already modal.
TModalResult TCustomForm::ShowModal() {
  QWidget* w = WidgetOf(this);
  if (modal_ || (w && w->isVisible()) || !Enabled())
    throw EInvalidOperation("Cannot make a visible window modal");
  // Cleared so that a result left from an earlier showing does not end this one at once.
  modalResult_ = mrNone;
  // The window it is shown over: the modal window in front, else the form
  // that owns this one when it shows, else the window a dialog would take.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner)
    if (auto* form = dynamic_cast<TCustomForm*>(Owner()); form && form != this && form->Visible()) owner = WidgetOf(form);
  // Placed before the window manager hears whose it is: told first, a
  // platform may centre it on that window by its own rule.
  PlaceForFirstShow();
  ModalWindowScope scope(w, owner);
  modal_ = true;
  // Qt applies a new modality when a window is next shown, so this must come before SetVisible.
  w->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  wakeModal_ = [&loop] { loop.quit(); };
  // Undoes the modal state on every way out, exceptions included. The wake function goes first
  // because it refers to the local loop, which is destroyed after this object.
  struct Restore {
    TCustomForm* form;
    QWidget* widget;
    ~Restore() {
      form->wakeModal_ = nullptr;
      form->modal_ = false;
      if (form->Visible()) form->SetVisible(false);
      widget->setWindowModality(Qt::NonModal);
    }
  } restore{this, w};
  SetVisible(true);
  for (;;) {
    // An OnShow handler may already have set a result. Quitting a loop that is not yet running has
    // no effect, so waiting then would miss it.
    if (modalResult_ == mrNone) loop.exec();
    // Once the application is terminated the form leaves without asking the close events; a caller
    // without a result gets mrCancel.
    if (TApplication::Instance().Terminated()) {
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
    if (modalResult_ == mrNone) continue;
    // Closing a modal form asks OnCloseQuery and OnClose like any close; a
    // refusal keeps the form up.
    if (CloseQuery()) {
      TCloseAction action = caHide;
      DoClose(action);
      if (action != caNone) break;
    }
    // After a refusal the loop waits for a new choice: mrOk turned down by OnCloseQuery goes back
    // to mrNone, and the form stays up.
    modalResult_ = mrNone;
  }
  return modalResult_;
}

// Visible forms owned by this one are asked first, each in turn asking its own, and the first
// refusal ends the search. Without a handler the answer is yes.
bool TCustomForm::CloseQuery() {
  for (TComponent* c : Components())
    if (auto* f = dynamic_cast<TCustomForm*>(c); f && f->Visible() && !f->CloseQuery()) return false;
  bool canClose = true;
  OnCloseQuery(this, canClose);
  return canClose;
}

// A modal form only gets mrCancel here; ShowModal then runs the close events itself, so they are
// not asked twice.
void TCustomForm::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  if (closing_ || !CloseQuery()) return;
  // Stops a handler that calls Close again from starting a second round.
  closing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{closing_};
  TCloseAction action = formStyle_ == fsMDIChild ? caMinimize : caHide;
  DoClose(action);
  switch (action) {
    case caNone: return;
    case caHide: SetVisible(false); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    // Release puts the deletion off, so closing_ still exists when the guard resets it on return.
    case caFree: Release(); break;
  }
  // Hiding or freeing the main form ends the program; minimizing it or refusing the close does
  // not.
  if (TApplication::Instance().MainForm() == this && action != caNone && action != caMinimize)
    TApplication::Instance().Terminate();
}

bool TControlAccess::CloseRequested(TCustomForm* form) {
  // The form decides through Close; the window itself stays: Close hides or
  // frees it by its own rules.
  form->Close();
  return false;
}

void TControlAccess::Activation(TCustomForm* form, bool active) {
  if (active)
    form->Activate();
  else
    form->Deactivate();
}

void TCustomForm::Release() {
  // Destroyed once the event being handled is over, if nothing else
  // destroyed it first.
  QTimer::singleShot(0, qApp, [this] {
    // The timer hangs on the application and not on the window, so it fires even if the form is
    // gone. Looking the pointer up in the list compares addresses without touching the form.
    auto& forms = TScreen::Instance().forms_;
    if (std::find(forms.begin(), forms.end(), this) != forms.end()) delete this;
  });
  // Hidden at once, so the form disappears for the user although the object lives until the timer
  // fires.
  SetVisible(false);
}

bool TCustomForm::Active() const {
  QWidget* w = WidgetOf(this);
  return w && w->isActiveWindow();
}

// Null clears the choice, and a control outside this form is refused. On a hidden form the control
// is just remembered, and FocusFirstControl focuses it at the next show.
void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control && !ContainsControl(control)) throw EInvalidOperation("Invalid active control");
  activeControl_ = control;
  if (control && Visible() && control->CanFocus())
    if (QWidget* cw = WidgetOf(control)) cw->setFocus(Qt::OtherFocusReason);
}

// Unlike SetActiveControl, this also asks for the form's window to be activated when it is
// visible, so the focus can come over from another window.
void TCustomForm::FocusControl(TWinControl* control) {
  activeControl_ = control;
  if (QWidget* cw = WidgetOf(control)) {
    if (QWidget* w = WidgetOf(this); w && w->isVisible()) w->activateWindow();
    cw->setFocus(Qt::OtherFocusReason);
  }
}

// Passes the focus on to the form that holds the control; a form that receives the focus itself
// changes nothing.
void TControlAccess::FocusReceived(TWinControl* c) {
  if (TCustomForm* form = c->ParentForm(); form && form != c) form->SetFocusedControl(c);
}

void TCustomForm::SetFocusedControl(TWinControl* control) {
  // A drop-down list holds the focus only while it is open; the control
  // it drops from stays the form's active one.
  for (TWinControl* c = control; c && c != this; c = c->Parent())
    if (c->IsPopup()) return;
  // Null passes and clears both fields, while a control of another form leaves them as they were.
  if (control && !ContainsControl(control)) return;
  focusedControl_ = control;
  activeControl_ = control;
}

// A panel that leaves takes the controls inside it along, so the fields are tested against
// everything it contains and not against the panel alone.
void TCustomForm::ControlLeaving(TControl* control) {
  if (auto* w = dynamic_cast<TWinControl*>(control)) {
    if (activeControl_ && w->ContainsControl(activeControl_)) activeControl_ = nullptr;
    if (focusedControl_ && w->ContainsControl(focusedControl_)) focusedControl_ = nullptr;
  }
}

// Asked in order, the first taker winning: the OnShortCut handler, the main menu, the action lists
// the form owns, then those added with AddActionList.
bool TCustomForm::IsShortCut(std::uint16_t& key, TShiftState shift) {
  bool handled = false;
  OnShortCut(key, shift, handled);
  if (handled) return true;
  if (menu_ && menu_->IsShortCut(key, shift)) return true;
  for (TComponent* c : Components())
    if (auto* list = dynamic_cast<TCustomActionList*>(c); list && list->IsShortCut(key, shift)) return true;
  for (TCustomActionList* list : actionLists_)
    if (list->IsShortCut(key, shift)) return true;
  return false;
}

// Collects the lists before updating any of them, and a list both owned and added is updated once.
void TCustomForm::UpdateActions() {
  std::vector<TCustomActionList*> lists;
  for (TComponent* c : Components())
    if (auto* list = dynamic_cast<TCustomActionList*>(c)) lists.push_back(list);
  for (TCustomActionList* list : actionLists_)
    if (std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
  for (TCustomActionList* list : lists) list->UpdateActions();
}

// Handles navigation keys. The focused control and its parents up to the form are offered the key
// first; what they leave becomes Tab, arrow, Enter or Esc handling here. False means the key was
// not used.
bool TCustomForm::DialogKey(std::uint16_t key, TShiftState shift) {
  TWinControl* current = nullptr;
  QWidget* focus = QApplication::focusWidget();
  // The loop body runs at most once; it serves as a nested condition. Focus on a foreign widget or
  // in another form leaves current null.
  for (auto* h = dynamic_cast<IHostWidget*>(focus); h; h = nullptr)
    if (auto* wc = dynamic_cast<TWinControl*>(h->HostControl()); wc && ContainsControl(wc)) current = wc;
  for (TWinControl* c = current; c && c != this; c = c->Parent())
    if (c->DialogKeyWithin(key, shift)) return true;
  switch (key) {
    case VK_TAB:
      // Tab with Ctrl or Alt is left unhandled; Shift merely reverses the direction.
      if (shift & (ssCtrl | ssAlt)) return false;
      SelectNext(current, !(shift & ssShift), true);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (!current) return false;
      // Right and Down go forward, Left and Up back. The last argument differs from that of Tab,
      // so the two walk the controls by different rules.
      SelectNext(current, key == VK_RIGHT || key == VK_DOWN, false);
      return true;
    case VK_RETURN:
    case VK_ESCAPE: {
      std::vector<TButton*> buttons;
      CollectButtons(this, buttons);
      // Enter presses the focused button, else the default one; Esc the
      // cancel button.
      if (key == VK_RETURN)
        if (auto* focusedButton = dynamic_cast<TButton*>(current)) {
          focusedButton->Click();
          return true;
        }
      for (TButton* b : buttons) {
        // Skipping rather than stopping lets a later default button act when the first is hidden
        // or disabled.
        if (!Usable(b)) continue;
        if ((key == VK_RETURN && b->Default()) || (key == VK_ESCAPE && b->Cancel())) {
          b->Click();
          return true;
        }
      }
      return false;
    }
    default: return false;
  }
}

// Adding a list twice has no effect. The free notification leads to RemoveActionList when the list
// is destroyed.
void TCustomForm::AddActionList(TCustomActionList* list) {
  if (std::find(actionLists_.begin(), actionLists_.end(), list) != actionLists_.end()) return;
  actionLists_.push_back(list);
  list->FreeNotification(this);
}

void TCustomForm::RemoveActionList(TCustomActionList* list) {
  actionLists_.erase(std::remove(actionLists_.begin(), actionLists_.end(), list), actionLists_.end());
}

// Drops the form's pointers to a component being removed, so that none is left dangling; losing
// the menu also removes its bar.
void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == menu_) {
    menu_ = nullptr;
    UpdateMenuBar();
  }
  if (auto* list = dynamic_cast<TCustomActionList*>(component)) RemoveActionList(list);
  if (component == activeControl_) activeControl_ = nullptr;
  if (component == focusedControl_) focusedControl_ = nullptr;
}

const TMetaClass& TCustomForm::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TCustomForm, TWinControl>("TCustomForm", [](TClassBuilder<TCustomForm>& b) {
    b.Enum("BorderStyle", FormBorderStyleType(), &TCustomForm::FormBorderStyle, &TCustomForm::SetFormBorderStyle)
        .Default(bsSizeable);
    PublishCaption(b);
    b.Boolean("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(false);
    b.Component("Menu", &TCustomForm::Menu, &TCustomForm::SetMenu);
    b.Enum("Position", PositionType(), &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDefaultPosOnly);
  });
  return meta;
}

// Adds no published properties to those of TCustomForm.
const TMetaClass& TForm::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TForm, TCustomForm>("TForm", [](TClassBuilder<TForm>&) {});
  return meta;
}

// ---------------------------------------------------------------------------

TScreen& TScreen::Instance() {
  static TScreen screen;
  return screen;
}

int TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

// The primary screen without the space taken by task bars and docks; empty if there is no screen.
TRect TScreen::WorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? qt::FromQRect(s->availableGeometry()) : TRect{};
}

TCustomForm* TScreen::ActiveForm() const {
  for (TCustomForm* f : forms_)
    if (f->Active()) return f;
  return nullptr;
}

// Null also when the focus is on a toolkit widget that does not stand for one of our controls.
TWinControl* TScreen::ActiveControl() const {
  auto* h = dynamic_cast<IHostWidget*>(QApplication::focusWidget());
  return h ? dynamic_cast<TWinControl*>(h->HostControl()) : nullptr;
}

// Qt keeps override cursors on a stack. The old one is taken off before a new one goes on, so the
// stack holds at most one from here, and crDefault leaves none.
void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  cursor_ = cursor;
  if (cursor != crDefault) QApplication::setOverrideCursor(QCursor(qt::CursorShapeOf(cursor)));
}

// ---------------------------------------------------------------------------

TApplication& TApplication::Instance() {
  static TApplication* application = new TApplication();  // lives to the end of the process
  return *application;
}

TApplication::TApplication() : TComponent(nullptr), icon_(std::make_unique<TBitmap>()) {}

namespace {

// Texts of the toolkit that its Russian catalogue does not hold (the file
// type names of the file dialog moved to a context the catalogue does not
// know yet); asked after the catalogue, so they fill only its gaps.
class MissingToolkitTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The texts live in the code and not in a loaded catalogue, so the base class would report the
  // translator as empty.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    static const char* const kTexts[][2] = {
        {"Drive", "Диск"}, {"Folder", "Папка"}, {"File", "Файл"}, {"Shortcut", "Ярлык"}, {"Alias", "Псевдоним"},
        {"Unknown", "Неизвестный"}};
    for (const auto& text : kTexts)
      if (qstrcmp(source, text[0]) == 0) return QString::fromUtf8(text[1]);
    // A null string tells Qt to go on looking, and in the end to use the source text.
    return {};
  }
};

// The toolkit's own texts (standard buttons, the file and colour dialogs)
// in the language of the platform this layer stands for, a Russian
// installation; without the translation files they stay in English. The
// toolkit's default locale is Russian for the same reason: the names it
// takes from the system's type catalogue (a file's kind) and the months of
// a date picker's calendar follow it.
void LoadToolkitTexts() {
  static QTranslator* translator = nullptr;  // lives as long as the toolkit
  if (translator) return;
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  // Installed first, asked last.
  QCoreApplication::installTranslator(new MissingToolkitTexts(qApp));
  translator = new QTranslator(qApp);
  // If the catalogue does not load it is not installed, but the Russian locale and the texts above
  // stay in force.
  if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

}  // namespace

// Each form and Run call this, and all calls after the first return at once. The flag is set
// before the work, so a call made during it returns too.
void TApplication::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  if (!QApplication::instance()) {
    // QApplication keeps references to the argument count and array, so they must live as long as
    // it does.
    static int argc = 1;
    static char name[] = "qxclient";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // the toolkit lives as long as the process
  }
  // Hidden forms are still alive, so the last visible window closing must not end the program; the
  // main form or Terminate does that.
  QApplication::setQuitOnLastWindowClosed(false);
  UseScreenColormapForWindows();
  LoadToolkitTexts();
  // Whenever the toolkit's loop is about to wait for messages -- in Run, in
  // a modal form, in an open menu -- the application is idle.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp,
                   [this] { Idle(); });
  // Gives the toolkit-independent Application object a way to pump messages through this one.
  Application& app = Application::Instance();
  app.SetExists(true);
  app.SetProcessMessages([this] { ProcessMessages(); });
  InstallToolkitServices();
}

// Without a main form a single message is handled before the loop ends.
void TApplication::Run() {
  Initialize();
  if (mainForm_) mainForm_->Show();
  while (!Terminated()) {
    HandleMessage();
    if (!mainForm_) break;
  }
}

void TApplication::Terminate() {
  Application::Instance().Terminate();
  // The empty event wakes a HandleMessage that is asleep, so that Run sees the flag without
  // waiting for the timeout.
  QApplication::postEvent(qApp, new QEvent(QEvent::None));
}

bool TApplication::Terminated() const { return Application::Instance().Terminated(); }

void TApplication::ProcessMessages() {
  if (QApplication::instance()) QApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// Drops the user's input while a busy loop runs. Only events of the loop
// level the busy loop started at are dropped: a modal window opened from a
// timer meanwhile runs a loop of its own and works as usual.
class InputBlocker : public QObject {
 public:
  static InputBlocker& Instance() {
    static auto* blocker = new InputBlocker();  // lives as long as the toolkit
    return *blocker;
  }

  // Counts nested busy loops; the filter is installed by the outermost.
  class Scope {
   public:
    Scope() {
      InputBlocker& b = Instance();
      if (b.depth_++ == 0) {
        // Taken by the outermost scope alone; nested scopes keep its level.
        b.level_ = QThread::currentThread()->loopLevel();
        qApp->installEventFilter(&b);
      }
    }
    ~Scope() {
      InputBlocker& b = Instance();
      if (--b.depth_ == 0) qApp->removeEventFilter(&b);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  // A busy loop started at level 1 blocks there. A modal form opened from a timer runs at level 2,
  // so this is false until that form closes.
  bool Active() const { return depth_ > 0 && QThread::currentThread()->loopLevel() == level_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!Active()) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::NonClientAreaMouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::InputMethod:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        // Input from the window system is dropped; events the program sends itself go through.
        return event->spontaneous();
      // The shortcut map sends these itself on a key press, not marked as
      // coming from the window system.
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        return true;
      // The window manager's close button; the program's own closes pass.
      case QEvent::Close:
        return event->spontaneous();
      default:
        return false;
    }
  }

 private:
  int depth_ = 0;
  int level_ = 0;
};

}  // namespace

void TApplication::ProcessMessagesWithoutInput() {
  if (!QApplication::instance()) return;
  // Qt's own flag for excluding user input would merely hold it back for the next pass; the filter
  // discards it, so clicks made during the busy time do not act afterwards.
  InputBlocker::Scope blocked;
  QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessageWithoutInput(int timeoutMilliseconds) {
  if (!QApplication::instance()) return;
  InputBlocker::Scope blocked;
  HandleMessage(timeoutMilliseconds);
}

bool TApplication::InputBlocked() const { return QApplication::instance() && InputBlocker::Instance().Active(); }

void TApplication::HandleMessage(int timeoutMilliseconds) {
  if (!QApplication::instance()) return;
  QEventLoop loop;
  // The timer's own event ends the wait. It is bound to the local loop, so it dies with it if a
  // message arrives earlier.
  QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
  // One pass that may sleep until something arrives or the timeout.
  loop.processEvents(QEventLoop::WaitForMoreEvents);
  // Called here as well for a pass that found messages waiting and did not have to sleep.
  Idle();
}

void TApplication::Idle() {
  // A handler's message box waits for messages too: no idle inside idle.
  if (idling_) return;
  idling_ = true;
  // Resets the flag even if a handler throws; otherwise idle work would stop for good.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{idling_};
  Guarded([this] {
    OnIdle(this);
    // A handler may close forms: walk a copy and skip those gone.
    const auto& forms = TScreen::Instance().Forms();
    // forms stays a reference to the live list, against which each form of the copy is checked
    // before it is used.
    std::vector<TCustomForm*> shown(forms.begin(), forms.end());
    for (TCustomForm* form : shown)
      if (std::find(forms.begin(), forms.end(), form) != forms.end() && form->Visible()) form->UpdateActions();
  });
}

std::string TApplication::Title() const { return Application::Instance().Title(); }
void TApplication::SetTitle(const std::string& title) { Application::Instance().SetTitle(title); }

std::string TApplication::ExeName() const {
  return QApplication::instance() ? qt::FromQString(QApplication::applicationFilePath()) : std::string();
}

namespace {

// Searches nested containers too. A bar with neither SimplePanel nor any panels gets the simple
// text, since there is no first panel to write to.
void ShowHintOnStatusBars(TWinControl* parent, const std::string& hint) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* bar = dynamic_cast<TStatusBar*>(c); bar && bar->AutoHint()) {
      if (bar->SimplePanel() || bar->Panels()->Count() == 0)
        bar->SetSimpleText(hint);
      else
        bar->Panel(0)->SetText(hint);
    }
    if (auto* w = dynamic_cast<TWinControl*>(c)) ShowHintOnStatusBars(w, hint);
  }
}

}  // namespace

void TApplication::SetHint(const std::string& hint, const TCustomForm* from) {
  // Set before the comparison, so that the same hint coming from a second form belongs to that
  // form from now on.
  hintForm_ = hint.empty() ? nullptr : from;
  if (hint == hint_) return;
  hint_ = hint;
  // A handler takes over the display entirely, and the status bars are left alone.
  if (OnHint.Assigned()) {
    OnHint(this);
    return;
  }
  // A form just hidden may still count as the active one.
  TCustomForm* form = TScreen::Instance().ActiveForm();
  if (!form || !form->Visible()) form = mainForm_;
  if (form) ShowHintOnStatusBars(form, hint);
}

// Rethrows the stored exception to regain its type. Anything not derived from std::exception is
// shown as an unknown error and does not reach OnException.
void TApplication::HandleException(TObject* sender, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (OnException.Assigned())
      OnException(sender, e);
    else
      ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = error.what();
  // "Disk full" is shown as "Disk full."; a text that already ends in a full stop, or is empty,
  // stays as it is.
  if (!text.empty() && text.back() != '.') text += '.';
  MessageBox(text, Title(), MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return Application::Instance().MessageBox(text, caption, flags);
}

void TApplication::Shutdown() {
  // Cleared first, so that no pointer to the main form remains while the owned components,
  // possibly that form among them, are destroyed.
  mainForm_ = nullptr;
  DestroyComponents();
}

}  // namespace qx::platform
