/*
 * Keeps a tree of controls in step with the Qt widgets that show them: a control holds its bounds,
 * font, colour and flags itself and pushes them to its widget when it has one. A caller's
 * placement goes through SetBounds, which notes the base for anchoring and tells the parent; the
 * parent's Realign places children through UpdateBounds, which leaves that base alone. Fonts and
 * colours flow from parent to child until they meet a control with its own. A parent deletes its
 * children before its own widget goes, because Qt deletes child widgets along with their parent.
 */
#include "platform/ui/controls.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>

#include "platform/ui/actions.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/services.h"

namespace qx::platform {

namespace {

// The offset of a control's client area in its own window.
TPoint ClientOffsetOf(const TControl* c) {
  // A control that is not a window control has no frame of its own, so its client area starts at
  // 0,0 of its widget.
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w ? w->ClientOffset() : TPoint{};
}

}  // namespace

// The text before the first bar: "Save|Saves the file" gives "Save", "|Saves the file" gives an
// empty string, and a hint without a bar is returned whole.
std::string GetShortHint(const std::string& hint) {
  auto bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// The text after the first bar, later bars included: "a|b|c" gives "b|c". Without a bar the short
// and the long hint are the same text.
std::string GetLongHint(const std::string& hint) {
  auto bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// ---------------------------------------------------------------------------

void TSizeConstraints::Set(int& field, int value) {
  // Negative limits become 0. An unchanged value returns before OnChange, so setting the same
  // limit again sets nothing in motion.
  value = std::max(0, value);
  if (field == value) return;
  field = value;
  OnChange(this);
}

// A maximum of 0 means no limit. The minimum is applied last and so wins when the two contradict:
// with a maximum of 50 and a minimum of 80, a width of 100 becomes 50 and then 80.
int TSizeConstraints::ClampWidth(int w) const {
  if (maxWidth_ > 0) w = std::min(w, maxWidth_);
  return std::max(w, minWidth_);
}

int TSizeConstraints::ClampHeight(int h) const {
  if (maxHeight_ > 0) h = std::min(h, maxHeight_);
  return std::max(h, minHeight_);
}

void TSizeConstraints::Assign(const TPersistent& source) {
  if (auto* o = dynamic_cast<const TSizeConstraints*>(&source)) {
    // The fields are copied directly rather than through Set, so that OnChange runs once, with all
    // four limits in place, and not between them.
    minWidth_ = o->minWidth_;
    minHeight_ = o->minHeight_;
    maxWidth_ = o->maxWidth_;
    maxHeight_ = o->maxHeight_;
    OnChange(this);
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------

TControlHost::TControlHost(TControl* control, QWidget* widget, unsigned flags)
    : control_(control), widget_(widget), flags_(flags) {
  // Without tracking, Qt reports mouse moves only while a button is held.
  widget_->setMouseTracking(true);
  widget_->setFocusPolicy(flags & hfFocusable ? Qt::StrongFocus : Qt::NoFocus);
  // Drops would be a way around the key and paste filters.
  widget_->setAcceptDrops(false);
}

TControlHost::~TControlHost() {
  // The host owns its widget. Detach has to come first, while the widget still exists; a widget
  // that is not an IHostWidget is simply deleted.
  if (auto* hosted = dynamic_cast<IHostWidget*>(widget_)) hosted->Detach();
  delete widget_;
}

// ---------------------------------------------------------------------------

TControl::TControl(TComponent* owner)
    : TComponent(owner), constraints_(std::make_unique<TSizeConstraints>()), font_(std::make_unique<TFont>()) {
  // Connected for the life of the control: any change reported by the font ends up in
  // OnFontChange, which decides whether it still counts as the parent's font.
  font_->OnChange = TNotifyEvent(this, &TControl::OnFontChange);
}

TControl::~TControl() { Teardown(); }

// The links to other objects are undone while the control is still whole. RemoveControl clears
// parent_ and takes the widget out of the parent's, so a parent going later finds neither.
void TControl::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  SetPopupMenu(nullptr);
  actionLink_.reset();
  if (parent_) parent_->RemoveControl(this);
  TComponent::BeforeDestruction();
}

void TControl::SetHost(std::unique_ptr<TControlHost> host) {
  // Properties may have been set before there was a widget; they wait in the fields and are all
  // pushed now.
  host_ = std::move(host);
  ApplyToolkitState();
}

// Pushes the whole stored state to the widget, so it can be repeated at any time. Callers use it
// after a change of host or parent and whenever the tool tip may differ.
void TControl::ApplyToolkitState() {
  QWidget* w = WidgetOf(this);
  if (!w) return;
  w->setFont(qt::ToQFont(*font_));
  w->setEnabled(enabled_);
  w->setCursor(qt::CursorShapeOf(cursor_));
  PlaceWidget();
  bool tip = parentShowHint_ ? (parent_ ? parent_->ShowHint() : false) : showHint_;
  // Plain text: escaped so that nothing in a hint is read as markup.
  std::string shortHint = GetShortHint(hint_);
  w->setToolTip(tip && !shortHint.empty() ? qt::ToQString(shortHint).toHtmlEscaped() : QString());
  // Qt opens a widget without a parent as a window of its own, so a control without a parent stays
  // hidden whatever Visible says. Top-level windows are not shown or hidden from here.
  if (!host_->Has(hfTopLevel)) w->setVisible(visible_ && parent_ != nullptr);
}

// Left and Top count from the parent's client area, while Qt counts from the parent widget's
// corner, so the client offset is added: with an offset of 2,20 a control at 10,5 goes to 12,25.
void TControl::PlaceWidget() {
  QWidget* w = WidgetOf(this);
  if (!w || host_->Has(hfTopLevel)) return;
  // A pop-up is placed where it drops down, in screen coordinates.
  if (auto* self = dynamic_cast<TWinControl*>(this); self && self->IsPopup()) {
    w->resize(width_, height_);
    return;
  }
  TPoint o = parent_ ? parent_->ClientOffset() : TPoint{};
  w->setGeometry(left_ + o.X, top_ + o.Y, width_, height_);
}

// The search begins with the control itself, so a form is its own ParentForm. Callers that want an
// enclosing form compare the result with the control.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c) {
    if (auto* form = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(form);
    c = c->parent_;
  }
  return nullptr;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  // Both checks stand before the first change, so a refused parent leaves the control where it
  // was.
  if (parent == this) throw EComponentError("A control cannot have itself as its parent");
  if (auto* self = dynamic_cast<TWinControl*>(this); self && parent && self->ContainsControl(parent))
    throw EComponentError("A control cannot be the parent of its own parent");
  // The lists and parent_ are changed before the widget moves, because ApplyToolkitState below
  // places and shows the widget by the new parent_. RemoveControl also hides the widget and
  // detaches it from the old parent's.
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
  if (QWidget* w = WidgetOf(this)) {
    if (!host_->Has(hfTopLevel)) {
      // A pop-up keeps its window flags under its new parent.
      auto* self = dynamic_cast<TWinControl*>(this);
      if (self && self->IsPopup())
        w->setParent(parent ? WidgetOf(parent) : nullptr, w->windowFlags());
      else
        w->setParent(parent ? WidgetOf(parent) : nullptr);
      // Qt hides a widget when its parent changes; this places it in the new client area and shows
      // it again if Visible is set.
      ApplyToolkitState();
    }
  }
  if (parent_) {
    if (parentFont_) ParentFontChanged();
    if (parentColor_) ParentColorChanged();
    // The anchor base must be taken from the new parent before Realign, which positions anchored
    // children from that base.
    UpdateAnchorRules();
    parent_->Realign();
  }
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* parent) {
  // A component that is not a window control cannot hold controls; it is ignored, as is null, and
  // the present parent stays.
  if (auto* p = dynamic_cast<TWinControl*>(parent)) SetParent(p);
}

// For placements asked for by a caller: the new bounds become the base the anchors work from. An
// aligned control makes the parent lay out again, which may override the bounds just given; any
// other is only reported to the parent.
void TControl::SetBounds(int left, int top, int width, int height) {
  UpdateBounds(left, top, width, height);
  UpdateAnchorRules();
  if (!parent_) return;
  if (align_ != alNone)
    parent_->Realign();
  else
    parent_->ControlBoundsChanged(this);
}

// Changes the bounds without touching the anchor base, which is why the parent's layout uses it.
// The size is clamped before the comparison, so a request that the constraints turn back into the
// present size does nothing. Children are laid out before Resize runs, and Resize is held back
// while loading.
void TControl::UpdateBounds(int left, int top, int width, int height) {
  width = constraints_->ClampWidth(std::max(0, width));
  height = constraints_->ClampHeight(std::max(0, height));
  bool moved = left != left_ || top != top_;
  bool sized = width != width_ || height != height_;
  if (!moved && !sized) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  PlaceWidget();
  if (sized) {
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->Realign();
    if (!Loading()) Resize();
  }
}

// Records the control's bounds together with the size of the parent's usable client area.
// AlignControls later compares that size with the current one. Without a parent there is nothing
// to measure against, and the record is marked unknown.
void TControl::UpdateAnchorRules() {
  if (!parent_) {
    anchorKnown_ = false;
    return;
  }
  TRect client = parent_->ClientRect();
  parent_->AdjustClientRect(client);
  anchorBounds_ = BoundsRect();
  anchorParentSize_ = {client.Width(), client.Height()};
  anchorKnown_ = true;
}

TRect TControl::ClientRect() const { return Rect(0, 0, width_, height_); }

void TControl::SetClientSize(int width, int height) {
  TRect client = ClientRect();
  // Keeps whatever the frame takes: a control 200 wide with a client width of 196, asked for 300,
  // becomes 304 wide. Constraints still apply to the outer size.
  SetBounds(left_, top_, width_ + width - client.Width(), height_ + height - client.Height());
}

TPoint TControl::ClientToScreen(TPoint p) const {
  // Without a widget there is no place on the screen, and the point comes back unchanged.
  if (QWidget* w = WidgetOf(this)) {
    TPoint o = ClientOffsetOf(this);
    QPoint g = w->mapToGlobal(QPoint(p.X + o.X, p.Y + o.Y));
    return {g.x(), g.y()};
  }
  return p;
}

TPoint TControl::ScreenToClient(TPoint p) const {
  if (QWidget* w = WidgetOf(this)) {
    TPoint o = ClientOffsetOf(this);
    QPoint l = w->mapFromGlobal(QPoint(p.X, p.Y));
    return {l.x() - o.X, l.y() - o.Y};
  }
  return p;
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->Realign();
}

void TControl::SetAnchors(TAnchors anchors) {
  anchors_ = anchors;
  // The present bounds become the new base, so changing the anchors does not move the control;
  // they take effect when the parent's size next changes.
  UpdateAnchorRules();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (QWidget* w = WidgetOf(this); w && !host_->Has(hfTopLevel)) w->setVisible(visible && parent_);
  VisibleChanged();
  // Aligned children that are hidden take no strip, so the parent has to lay out again to close or
  // reopen the gap.
  if (parent_) parent_->Realign();
}

// True only if every control up to the root is visible and the root is a form whose widget is on
// screen. A chain that ends in anything but a form is not showing.
bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
    if (!c->parent_) return dynamic_cast<const TCustomForm*>(c) && WidgetOf(c) && WidgetOf(c)->isVisible();
  }
  return false;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (QWidget* w = WidgetOf(this)) w->setEnabled(enabled);
  EnabledChanged();
}

void TControl::SetColor(TColor color) {
  // Cleared even if the colour is the same: a colour set explicitly no longer follows the parent.
  parentColor_ = false;
  if (color == color_) return;
  color_ = color;
  ColorChanged();
}

void TControl::SetParentColor(bool on) {
  if (on == parentColor_) return;
  parentColor_ = on;
  if (on) ParentColorChanged();
}

// Called by the parent for its children. It stops at a control with its own colour and at one that
// already has the parent's colour, so an unchanged branch is not walked or repainted.
void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  if (parent_->Color() == color_) return;
  color_ = parent_->Color();
  ColorChanged();
}

void TControl::SetParentFont(bool on) {
  if (on == parentFont_) return;
  parentFont_ = on;
  if (on) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  // Taking the parent's font keeps ParentFont set.
  fontFromParent_ = true;
  font_->Assign(*parent_->Font());
  fontFromParent_ = false;
}

void TControl::OnFontChange(TObject*) {
  // A change that does not come through ParentFontChanged makes the font the control's own, and
  // later changes of the parent's font pass it by.
  if (!fontFromParent_) parentFont_ = false;
  FontChanged();
}

void TControl::FontChanged() {
  if (QWidget* w = WidgetOf(this)) w->setFont(qt::ToQFont(*font_));
  Invalidate();
}

void TControl::ColorChanged() { Invalidate(); }
void TControl::TextChanged() { Invalidate(); }
void TControl::EnabledChanged() { Invalidate(); }
void TControl::VisibleChanged() {}

void TControl::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  TextChanged();
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  ApplyToolkitState();
}

void TControl::SetShowHint(bool on) {
  // An explicit setting ends following the parent. A window control then tells its children, since
  // those that follow it take their tips from this value.
  parentShowHint_ = false;
  showHint_ = on;
  ApplyToolkitState();
  if (auto* self = dynamic_cast<TWinControl*>(this)) self->ShowHintChanged();
}

void TControl::SetParentShowHint(bool on) {
  parentShowHint_ = on;
  if (on && parent_) showHint_ = parent_->ShowHint();
  ApplyToolkitState();
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (QWidget* w = WidgetOf(this)) w->setCursor(qt::CursorShapeOf(cursor));
}

// The free notification lets Notification clear the pointer when the menu is destroyed before the
// control; it is withdrawn from the old menu before the new one is taken.
void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (menu == popupMenu_) return;
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = menu;
  if (menu) menu->FreeNotification(this);
}

TBasicAction* TControl::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

void TControl::SetAction(TBasicAction* action) {
  if (action == Action()) return;
  // Taking the action away only drops the link; caption, hint and the rest stay as the action last
  // left them.
  if (!action) {
    actionLink_.reset();
    return;
  }
  actionLink_ = std::make_unique<TActionLink>(this, action);
  ActionChange(action, Loading());
}

// With checkDefaults, which SetAction passes while loading, only properties still at their
// defaults follow the action: a loaded caption "Save" stays and an empty one is filled, a control
// loaded as disabled stays disabled. Otherwise all four are overwritten.
void TControl::ActionChange(TBasicAction* action, bool checkDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(action);
  if (!a) return;
  if (!checkDefaults || Caption().empty()) SetCaption(a->Caption());
  if (!checkDefaults || enabled_) SetEnabled(a->Enabled());
  if (!checkDefaults || hint_.empty()) SetHint(a->Hint());
  if (!checkDefaults || visible_) SetVisible(a->Visible());
}

// Keeps no pointer to a component that is going: the menu is forgotten, and the link is dropped if
// it is its action that goes.
void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == popupMenu_) popupMenu_ = nullptr;
  if (actionLink_ && component == actionLink_->Action()) actionLink_.reset();
}

void TControl::Invalidate() {
  if (QWidget* w = WidgetOf(this)) w->update();
}

void TControl::InvalidateRect(const TRect& r) {
  if (QWidget* w = WidgetOf(this)) w->update(qt::ToQRect(r));
}

// Paints before returning, whereas Invalidate only asks for it and lets Qt merge several requests
// into one painting.
void TControl::Repaint() {
  if (QWidget* w = WidgetOf(this)) w->repaint();
}

void TControl::Update() {
  // Only what is waiting to be painted: the toolkit keeps the window's
  // pending regions behind one update request, which is delivered now.
  QWidget* w = WidgetOf(this);
  if (!w || !w->isVisible()) return;
  // Limited to update requests, so other posted events keep waiting and their handlers do not run
  // in the middle of the caller.
  QCoreApplication::sendPostedEvents(w->window(), QEvent::UpdateRequest);
}

void TControl::BringToFront() {
  if (QWidget* w = WidgetOf(this)) w->raise();
}

void TControl::SendToBack() {
  if (QWidget* w = WidgetOf(this)) w->lower();
}

// Runs WndProc at once and returns the Result it leaves, which is 0 if nobody sets it. PostMessage
// ends here too, but later and with the result dropped.
std::intptr_t TControl::Perform(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  TMessage message{msg, wParam, lParam, 0};
  WndProc(message);
  return message.Result;
}

void TControl::PostMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  QWidget* widget = WidgetOf(this);
  if (!widget) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  // Queued on the widget: a widget destroyed first takes the call with it,
  // and a control that let its widget go is asked no more.
  QMetaObject::invokeMethod(
      widget,
      [widget, msg, wParam, lParam] {
        // The control is looked up when the call runs and not when it was posted, so the pointer
        // cannot be stale.
        auto* host = dynamic_cast<IHostWidget*>(widget);
        if (TControl* control = host ? host->HostControl() : nullptr)
          Guarded([&] { control->Perform(msg, wParam, lParam); });
      },
      Qt::QueuedConnection);
}

void TControl::WndProc(TMessage& /*message*/) {}

void TControl::Click() {
  // An action's execution takes the place of OnClick unless OnClick is
  // another handler than the action's.
  if (TBasicAction* a = Action(); a && !(OnClick.Assigned() && OnClick != a->OnExecute)) {
    a->Execute();
    return;
  }
  OnClick(this);
}

void TControl::DblClick() { OnDblClick(this); }
void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) { OnMouseDown(this, b, s, x, y); }
void TControl::MouseMove(TShiftState s, int x, int y) { OnMouseMove(this, s, x, y); }
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) { OnMouseUp(this, b, s, x, y); }
void TControl::MouseEnter() { OnMouseEnter(this); }
void TControl::MouseLeave() { OnMouseLeave(this); }
void TControl::Resize() { OnResize(this); }

// OnMouseWheel is asked first and can end the matter; otherwise the sign picks the direction: -120
// goes to DoMouseWheelDown, 120 and also 0 to DoMouseWheelUp. False means that no handler took the
// movement.
bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  if (handled) return true;
  return wheelDelta < 0 ? DoMouseWheelDown(shift, mousePos) : DoMouseWheelUp(shift, mousePos);
}

bool TControl::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  OnMouseWheelDown(this, shift, mousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  bool handled = false;
  OnMouseWheelUp(this, shift, mousePos, handled);
  return handled;
}

// ---------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() { Teardown(); }

void TWinControl::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  // A parent takes its children with it, whoever owns them, before its own
  // window goes.
  while (!controls_.empty()) delete controls_.back();
  TControl::BeforeDestruction();
}

// Only links the control into the lists; SetParent does the rest, the widget and the layout
// included. tabList_ holds window controls alone, in tab order, while controls_ holds every child.
void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(control)) tabList_.push_back(w);
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
  control->parent_ = nullptr;
  // ParentForm is this container's form, so it is still found although the control's own parent_
  // is already cleared. The form is told while the widget is still in place.
  if (TCustomForm* form = ParentForm()) form->ControlLeaving(control);
  // The widget leaves the parent's widget too; otherwise Qt would delete it with that one although
  // the control's host owns it.
  if (QWidget* w = WidgetOf(control); w && !(control->Host()->Has(hfTopLevel))) {
    w->hide();
    w->setParent(nullptr);
  }
  Realign();
}

// A control contains itself, and null is contained nowhere. SetParent relies on this to refuse a
// parent from the control's own subtree.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::SetTabStop(bool on) {
  tabStop_ = on;
  // Without TabStop a focusable control can still be focused with the mouse; only the Tab key
  // passes it by.
  if (QWidget* w = WidgetOf(this); w && Host()->Has(hfFocusable))
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  auto& list = Parent()->tabList_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (!Parent()) return;
  auto& list = Parent()->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The limit is taken after the control has left the list: among three siblings, order 9 is
  // clamped to 2, the last place.
  order = std::clamp(order, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + order, this);
}

std::vector<TWinControl*> TWinControl::TabList() const { return tabList_; }

// One hidden or disabled ancestor is enough to rule out the focus. The host must also be
// focusable, which a TGraphicControl's is not.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  QWidget* w = WidgetOf(this);
  return w && Host()->Has(hfFocusable);
}

void TWinControl::SetFocus() {
  // Inside a form the form decides about the focus. The form itself, and a control without a form,
  // set it on the widget directly; the test against this keeps a form from being sent back to
  // itself.
  if (TCustomForm* form = ParentForm(); form && form != this) {
    form->FocusControl(this);
    return;
  }
  if (QWidget* w = WidgetOf(this)) w->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const {
  QWidget* w = WidgetOf(this);
  return w && w->hasFocus();
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool forward, bool checkTabStop,
                                          bool checkParent) const {
  // The tab order of the whole form, depth first.
  std::vector<TWinControl*> order;
  // A std::function, because the lambda has to call itself. The control it starts from is not part
  // of the order, only what lies below it.
  std::function<void(const TWinControl*)> walk = [&](const TWinControl* parent) {
    for (TWinControl* c : parent->tabList_) {
      order.push_back(c);
      walk(c);
    }
  };
  walk(this);
  if (order.empty()) return nullptr;
  auto at = std::find(order.begin(), order.end(), current);
  // If current is not in the order, the start is chosen so that the first step lands on an end:
  // with three controls, forward starts at 2 and tries 0 first, backward starts at 0 and tries 2
  // first.
  std::size_t start = at == order.end() ? (forward ? order.size() - 1 : 0) : static_cast<std::size_t>(at - order.begin());
  std::size_t n = order.size();
  // Up to n steps with wrapping visit every place once, ending at the start. Coming back to
  // current ends the search with null, so a control is never its own successor. With checkParent,
  // current must not be null, since its parent is read.
  for (std::size_t step = 1; step <= n; ++step) {
    std::size_t i = forward ? (start + step) % n : (start + n - step % n) % n;
    TWinControl* c = order[i];
    if (c == current) break;
    if (checkTabStop && !c->TabStop()) continue;
    if (checkParent && c->Parent() != current->Parent()) continue;
    if (c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool forward, bool checkTabStop) {
  if (TWinControl* next = FindNextControl(current, forward, checkTabStop, false)) next->SetFocus();
}

void TWinControl::SetBorderStyle(TBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  Realign();
  Invalidate();
}

TRect TWinControl::ClientRect() const {
  TRect r = TControl::ClientRect();
  // A border is drawn outside the client area.
  const TRect frame = AdjustWindowRectFor(TRect{}, borderStyle_);
  return Rect(0, 0, std::max(0, r.Width() - frame.Width()), std::max(0, r.Height() - frame.Height()));
}

void TWinControl::AdjustClientRect(TRect& /*r*/) const {}

void TWinControl::EnableAlign() {
  // Only the call that brings the level down to 0 lays out, once for everything that was held
  // back; a surplus call does nothing.
  if (alignLevel_ > 0 && --alignLevel_ == 0) Realign();
}

// Placing children can lead back here, for instance through a Resize handler. aligning_ drops such
// nested requests instead of queuing them. It has to be reset on an exception as well, or this
// control would never be laid out again.
void TWinControl::Realign() {
  if (alignLevel_ > 0 || aligning_) return;
  aligning_ = true;
  try {
    TRect r = ClientRect();
    AdjustClientRect(r);
    AlignControls(r);
  } catch (...) {
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

void TWinControl::AlignControls(TRect& r) {
  // Aligned children take their strips in this order, each kind sorted by
  // where it stands, so that two top strips keep their order.
  auto placed = [&](TAlign a) {
    // A list of its own, because placing the children changes the positions they are sorted by.
    // Children at the same position keep their order in controls_.
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->Align() == a && c->Visible()) list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case alTop: return x->Top() < y->Top();
        case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
        case alLeft: return x->Left() < y->Left();
        case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
        default: return false;
      }
    });
    return list;
  };
  // Each strip is cut from what the earlier ones left, so top and bottom take the full width and
  // left and right fit between them. In an area of 200 by 100, a top strip of 20 and a left strip
  // of 50 leave alClient 150 by 80 at 50,20. alCustom children are not placed here.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : placed(a)) {
      int w = c->Width(), h = c->Height();
      switch (a) {
        case alTop:
          c->UpdateBounds(r.Left, r.Top, r.Width(), h);
          // The height is read back after placing, because constraints may have changed it; the
          // next strip must start where this one really ends.
          r.Top += c->Height();
          break;
        case alBottom:
          c->UpdateBounds(r.Left, r.Bottom - h, r.Width(), h);
          r.Bottom -= c->Height();
          break;
        case alLeft:
          c->UpdateBounds(r.Left, r.Top, w, r.Height());
          r.Left += c->Width();
          break;
        case alRight:
          c->UpdateBounds(r.Right - w, r.Top, w, r.Height());
          r.Right -= c->Width();
          break;
        // The remaining area is not reduced, so several alClient children lie on top of one
        // another.
        default: c->UpdateBounds(r.Left, r.Top, r.Width(), r.Height()); break;
      }
      // When the strips need more than there is, the rest becomes empty instead of negative, and
      // later children get a size of 0 unless a minimum holds them larger.
      if (r.Right < r.Left) r.Right = r.Left;
      if (r.Bottom < r.Top) r.Bottom = r.Top;
    }
  }
  // Anchored children keep their distances to the anchored edges.
  TRect client = ClientRect();
  // Measured afresh, as r has lost its strips by now, and UpdateAnchorRules recorded the size of
  // the whole area.
  AdjustClientRect(client);
  for (TControl* c : controls_) {
    if (c->Align() != alNone || !c->anchorKnown_) continue;
    int dx = client.Width() - c->anchorParentSize_.cx;
    int dy = client.Height() - c->anchorParentSize_.cy;
    // Always worked out from the recorded base and not from the present bounds, so repeated
    // resizing does not add up rounding errors. If the parent grew from 200 to 260, dx is 60: left
    // and right anchors widen the child by 60, right alone moves it by 60, neither moves it by 30,
    // and left alone changes nothing.
    TRect b = c->anchorBounds_;
    int left = b.Left, top = b.Top, width = b.Width(), height = b.Height();
    TAnchors an = c->Anchors();
    if ((an & akRight) && (an & akLeft))
      width += dx;
    else if (an & akRight)
      left += dx;
    else if (!(an & akLeft))
      left += dx / 2;
    if ((an & akBottom) && (an & akTop))
      height += dy;
    else if (an & akBottom)
      top += dy;
    else if (!(an & akTop))
      top += dy / 2;
    c->UpdateBounds(left, top, width, height);
  }
}

void TWinControl::ScrollBy(int dx, int dy) {
  // The painted client area moves; the children are placed again below,
  // and windows of the control's own (scroll bars, a menu bar) stay.
  if (QWidget* w = WidgetOf(this)) {
    TRect client = ClientRect();
    TPoint o = ClientOffset();
    w->scroll(dx, dy, qt::ToQRect(client.Offset(o.X, o.Y)));
  }
  for (TControl* c : controls_) {
    c->UpdateBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    // Scrolled children keep their distances from the edges where they now
    // stand.
    c->anchorBounds_ = c->anchorBounds_.Offset(dx, dy);
  }
}

void TWinControl::SetPopup(bool on) {
  if (on == popup_) return;
  popup_ = on;
  QWidget* w = WidgetOf(this);
  if (!w) return;
  // Qt needs the widget shown again after its window flags change, so it is hidden first and what
  // follows depends on the new kind.
  w->hide();
  w->setWindowFlags(on ? Qt::Popup | Qt::FramelessWindowHint : Qt::Widget);
  if (on) {
    // A pop-up starts closed until ShowPopupBelow opens it. The base version is named so that an
    // override of SetVisible does not run here.
    TControl::SetVisible(false);
  } else {
    PlaceWidget();
    w->setVisible(Visible() && Parent());
  }
}

TPoint PopupPosition(const TRect& anchor, TSize size, int screenHeight) {
  // Opens upwards only if it would pass the bottom of the screen: an anchor from 560 to 580 and a
  // height of 200 on a screen of 700 would reach 780, so the top becomes 360. An exact fit stays
  // below. The result is not limited at the top of the screen or sideways.
  int top = anchor.Bottom + size.cy > screenHeight ? anchor.Top - size.cy : anchor.Bottom;
  return {anchor.Left, top};
}

// Does nothing unless the control is a pop-up with a widget. The anchor is in screen coordinates,
// since a pop-up is a window. A screenHeight of 0 or less means the height of the actual screen.
void TWinControl::ShowPopupBelow(const TRect& anchor, int screenHeight) {
  QWidget* w = WidgetOf(this);
  if (!popup_ || !w) return;
  TPoint at =
      PopupPosition(anchor, {Width(), Height()}, screenHeight > 0 ? screenHeight : TScreen::Instance().Height());
  w->setGeometry(at.X, at.Y, Width(), Height());
  // Showing a pop-up window raises it already.
  SetVisible(true);
  // SetVisible returns early if the flag was already set, so the widget is shown explicitly as
  // well.
  w->show();
  w->activateWindow();
  w->setFocus(Qt::PopupFocusReason);
}

void TWinControl::PlaceChildren() {
  // Left and Top stay as they are; only the widgets move, which is needed when the client offset
  // has changed.
  for (TControl* c : controls_) c->PlaceWidget();
}

void TWinControl::ScrollRect(int dx, int dy, const TRect& r) {
  if (QWidget* w = WidgetOf(this)) w->scroll(dx, dy, qt::ToQRect(r));
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // Every child is asked, and those with a font of their own ignore it. A child that takes the
  // font runs its own FontChanged, which carries the change further down.
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* c : controls_) c->ParentColorChanged();
}

void TWinControl::EnabledChanged() {
  TControl::EnabledChanged();
  // Qt disables the widgets inside a disabled one by itself, but the children's own Enabled does
  // not change and their EnabledChanged does not run, so they are repainted from here.
  for (TControl* c : controls_) c->Invalidate();
}

void TWinControl::ShowHintChanged() {
  for (TControl* c : controls_)
    if (c->ParentShowHint()) c->SetParentShowHint(true);
}

void TWinControl::DoEnter() { OnEnter(this); }
void TWinControl::DoExit() { OnExit(this); }
void TWinControl::KeyDown(std::uint16_t& key, TShiftState shift) { OnKeyDown(this, key, shift); }
void TWinControl::KeyPress(char& key) { OnKeyPress(this, key); }
void TWinControl::KeyUp(std::uint16_t& key, TShiftState shift) { OnKeyUp(this, key, shift); }

namespace {

// The form that sees a key of the control before the control does: its
// form with KeyPreview, but never for a key of an open pop-up (a drop-down
// list), which is a window of its own and takes Escape and Enter for
// itself -- Escape in an open list closes the list, not the form.
TCustomForm* PreviewingForm(const TWinControl* control) {
  for (const TControl* c = control; c; c = c->Parent())
    if (auto* w = dynamic_cast<const TWinControl*>(c); w && w->IsPopup()) return nullptr;
  TCustomForm* form = control->ParentForm();
  // A form is not its own preview; it would otherwise see each of its keys twice.
  return form && form != control && form->KeyPreview() ? form : nullptr;
}

}  // namespace

// The previewing form comes first and may change the key or set it to 0, which consumes it; the
// control then sees what the form left. Returns false once the key is consumed by either.
// DoKeyPress and DoKeyUp follow the same path.
bool TWinControl::DoKeyDown(std::uint16_t& key, TShiftState shift) {
  if (TCustomForm* form = PreviewingForm(this)) {
    form->KeyDown(key, shift);
    if (key == 0) return false;
  }
  KeyDown(key, shift);
  return key != 0;
}

bool TWinControl::DoKeyPress(char& key) {
  if (TCustomForm* form = PreviewingForm(this)) {
    form->KeyPress(key);
    if (key == 0) return false;
  }
  KeyPress(key);
  return key != 0;
}

bool TWinControl::DoKeyUp(std::uint16_t& key, TShiftState shift) {
  if (TCustomForm* form = PreviewingForm(this)) {
    form->KeyUp(key, shift);
    if (key == 0) return false;
  }
  KeyUp(key, shift);
  return key != 0;
}

// Gives the direct children that root owns; a child owned by another component is left out even
// though it stands in this control.
void TWinControl::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  for (TControl* c : controls_)
    if (c->Owner() == root) children.push_back(c);
}

// ---------------------------------------------------------------------------

namespace {

const TEnumType& AlignType() {
  static const TEnumType type("TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"});
  return type;
}

const TEnumType& AnchorsType() {
  static const TEnumType type("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"});
  return type;
}

}  // namespace

const TMetaClass& TSizeConstraints::StaticClass() {
  // Built on the first call and kept, so the description does not depend on the order in which
  // static objects are initialised.
  static const TMetaClass meta =
      TMetaClass::Of<TSizeConstraints, TPersistent>("TSizeConstraints", [](TClassBuilder<TSizeConstraints>& b) {
        b.Integer("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight).Default(0);
        b.Integer("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth).Default(0);
        b.Integer("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight).Default(0);
        b.Integer("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth).Default(0);
      });
  return meta;
}

const TMetaClass& TControl::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TControl, TComponent>("TControl", [](TClassBuilder<TControl>& b) {
    b.Integer("Left", &TControl::Left, &TControl::SetLeft);
    b.Integer("Top", &TControl::Top, &TControl::SetTop);
    b.Integer("Width", &TControl::Width, &TControl::SetWidth);
    b.Integer("Height", &TControl::Height, &TControl::SetHeight);
    b.Enum("Align", AlignType(), &TControl::Align, &TControl::SetAlign).Default(alNone);
    b.Set("Anchors", AnchorsType(), &TControl::Anchors, &TControl::SetAnchors).Default(akLeft | akTop);
    // Constraints and Font are given with a getter only: they are parts of the control that are
    // changed in place and cannot be exchanged for another object.
    b.Object("Constraints", &TControl::Constraints);
    b.Integer("Color", &TControl::Color, &TControl::SetColor).Idents(ColorIdents());
    b.Object("Font", &TControl::Font);
    b.Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
    b.Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(true);
    b.String("Hint", &TControl::Hint, &TControl::SetHint);
    b.Component("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
    b.Boolean("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Default(false);
    b.Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true);
    b.Boolean("Visible", &TControl::Visible, &TControl::SetVisible).Default(true);
  });
  return meta;
}

const TMetaClass& TWinControl::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TWinControl, TControl>("TWinControl", [](TClassBuilder<TWinControl>& b) {
        b.Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(false);
      });
  return meta;
}

namespace {

// A plain widget for controls that paint themselves.
using QxPainted = QxHost<QWidget>;

}  // namespace

TPaintedControl::TPaintedControl() : canvas_(std::make_unique<TCanvas>()) {}

TPaintedControl::~TPaintedControl() = default;

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {
  // Without hfFocusable the widget gets the no-focus policy. TCustomControl differs only in that
  // flag and in being able to hold children.
  SetHost(std::make_unique<TControlHost>(this, new QxPainted(this), hfCustomPaint | hfClickEvents));
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {
  SetHost(std::make_unique<TControlHost>(this, new QxPainted(this), hfCustomPaint | hfClickEvents | hfFocusable));
}

void TControlAccess::Paint(TControl* c) {
  // Painting is a side base class and not part of TControl, so the cast goes across; a control
  // that does not paint itself is passed over.
  if (auto* painted = dynamic_cast<TPaintedControl*>(c)) painted->Paint();
}

TCanvas* TControlAccess::CanvasOf(TControl* c) {
  auto* painted = dynamic_cast<TPaintedControl*>(c);
  return painted ? painted->Canvas() : nullptr;
}

void TControlAccess::Resized(TControl* c, int width, int height) {
  // A window the user resized: the window is the whole control.
  if (width == c->Width() && height == c->Height()) return;
  // Written straight to the fields: the window already has this size, and going through
  // UpdateBounds would clamp it and leave Width and Height at odds with the window. The early
  // return above also ends the echo of sizes set from code.
  c->width_ = width;
  c->height_ = height;
  if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->Realign();
  c->Resize();
}

void TControlAccess::Moved(TControl* c, int left, int top) {
  // A window the user or the window manager moved: its placement is where
  // it now stands, so what is stored of it later is where the user left it.
  c->left_ = left;
  c->top_ = top;
}

}  // namespace qx::platform
