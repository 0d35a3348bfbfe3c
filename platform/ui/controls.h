// Controls: the visual components every window is made of.
//
// TControl holds what every control has: the parent it sits in, bounds
// relative to the parent's client area, alignment and anchors, size
// constraints, visibility, enabling, colour and font (each may follow the
// parent's), caption text, hints, cursor, pop-up menu and action, and the
// mouse events. TWinControl adds children, focus, the keyboard and the
// layout of its children by alignment and anchors. TGraphicControl and
// TCustomControl are the bases of controls that paint themselves through a
// canvas (Paint).
//
// Keyboard order, as programs of this platform expect it: a key goes first
// to the shortcuts of the form (its actions and menus), then, when the
// focused control does not want it, Tab, the arrows, Enter and Esc go to the
// form as dialog keys (focus moves, the default or cancel button); then the
// form sees KeyDown when it has KeyPreview, then the control; a key left
// non-zero produces its character (as an ANSI byte: characters the code
// page cannot hold are dropped), which goes to KeyPress the same way; a
// character left non-zero reaches the control's own editing. Zeroing a key
// or a character in a handler stops it there.
//
// Exceptions raised by handlers during event processing never cross the
// toolkit: the application object shows them (TApplication's
// HandleException) and the event ends.
//
// Texts are ANSI; what a control shows is always plain text, never markup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/components.h"
#include "platform/font.h"
#include "platform/ui/graphics.h"
#include "platform/ui/types.h"

namespace qx::platform {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class TBasicAction;
class TControlHost;
class TActionLink;

using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = TEvent<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, char& Key)>;
using TMouseWheelEvent =
    TEvent<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = TEvent<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;

// Raised for an operation the control's state does not allow (a visible
// window made modal, a fixed count beyond the cells).
// A message a control sends or posts to itself: the first number a program
// may use for its own messages, and what a message carries.
inline constexpr unsigned WM_USER = 0x0400;
struct TMessage {
  unsigned Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// Dialog codes: which of the dialog keys a control handles itself.
enum : unsigned {
  dlgcWantArrows = 0x01,
  dlgcWantTab = 0x02,
  dlgcWantAllKeys = 0x04,  // Enter and Esc as well
  dlgcWantChars = 0x08,
};

// Minimum and maximum size of a control; 0 means no limit.
class TSizeConstraints : public TPersistent {
 public:
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  int MaxWidth() const { return maxWidth_; }
  int MaxHeight() const { return maxHeight_; }
  void SetMinWidth(int v) { Set(minWidth_, v); }
  void SetMinHeight(int v) { Set(minHeight_, v); }
  void SetMaxWidth(int v) { Set(maxWidth_, v); }
  void SetMaxHeight(int v) { Set(maxHeight_, v); }
  // The width and height the limits allow.
  int ClampWidth(int w) const;
  int ClampHeight(int h) const;
  void Assign(const TPersistent& source) override;
  TNotifyEvent OnChange;
  QX_PUBLISHED();

 private:
  void Set(int& field, int value);
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form the control sits on (nullptr when it is on none).
  TCustomForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // The constraints limit width and height.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The area children and painting use, from (0, 0).
  virtual TRect ClientRect() const;
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  void SetClientSize(int width, int height);
  void SetClientWidth(int w) { SetClientSize(w, ClientHeight()); }
  void SetClientHeight(int h) { SetClientSize(ClientWidth(), h); }
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);
  TSizeConstraints* Constraints() const { return constraints_.get(); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to a shown form.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool on);
  TFont* Font() const { return font_.get(); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool on);

  // Caption and Text are the same text.
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& text) { SetText(text); }
  virtual std::string Text() const { return text_; }
  virtual void SetText(const std::string& text);
  // The row, from the control's top, that the one line of text it shows
  // stands on; -1 for a control without such a line. A tool bar puts the
  // line on its buttons' captions' line.
  virtual int TextBaseline() const { return -1; }

  // "short|long": the tooltip shows the short part, status lines the long.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool on);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool on);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  // The action supplies caption, hint, enabling, visibility and the click.
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);

  // Repaints later (Invalidate), at once (Repaint), or flushes pending
  // painting (Update).
  void Invalidate();
  void InvalidateRect(const TRect& r);
  void Repaint();
  void Update();
  void BringToFront();
  void SendToBack();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnResize;

  // Fires the click (as a mouse click would).
  virtual void Click();

  // Hands a message to WndProc now and answers its Result.
  std::intptr_t Perform(unsigned msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
  // Queues a message for WndProc once the current event is over (what a
  // handler must not do while the toolkit is still inside it: closing a
  // drop-down, undoing a choice). A control destroyed before then never
  // gets it.
  void PostMessage(unsigned msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

  void Notification(TComponent* component, TOperation operation) override;
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  QX_PUBLISHED();

  // The toolkit side.
  TControlHost* Host() const { return host_.get(); }

 protected:
  friend class TControlAccess;
  friend class TWinControl;
  friend class TActionLink;

  // Concrete control classes give the control its toolkit widget once.
  void SetHost(std::unique_ptr<TControlHost> host);

  // The control's own messages (from Perform and PostMessage); the base
  // leaves them unanswered.
  virtual void WndProc(TMessage& message);
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  // WheelDelta is 120 per notch (positive away from the user); true when
  // handled.
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos);
  virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos);
  virtual void Resize();

  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void TextChanged();
  virtual void EnabledChanged();
  virtual void VisibleChanged();
  // The parent's font or colour changed (for controls that follow it).
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();
  // The action changed one of its properties.
  virtual void ActionChange(TBasicAction* action, bool checkDefaults);
  // The toolkit is about to paint a control that it draws itself (a
  // native button, edit or box); a control that settles its look from its
  // data the first time it is seen does it here.
  virtual void NativePainting() {}

  bool MouseInside() const { return mouseInside_; }
  // Bounds change without re-recording the anchor distances (the layout's
  // own moves).
  void UpdateBounds(int left, int top, int width, int height);
  void UpdateAnchorRules();

 private:
  void OnFontChange(TObject* sender);
  void ApplyToolkitState();
  // Places the window within the parent's client area.
  void PlaceWidget();

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  std::unique_ptr<TSizeConstraints> constraints_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool fontFromParent_ = false;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TPopupMenu* popupMenu_ = nullptr;
  std::unique_ptr<TActionLink> actionLink_;
  bool mouseInside_ = false;
  // Anchors: the bounds and the parent's client size they were set at.
  TRect anchorBounds_;
  TSize anchorParentSize_;
  bool anchorKnown_ = false;
  std::unique_ptr<TControlHost> host_;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }
  // Whether control is this one or sits inside it.
  bool ContainsControl(const TControl* control) const;

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on);
  int TabOrder() const;
  void SetTabOrder(int order);
  // The children that take the focus with Tab, in tab order.
  std::vector<TWinControl*> TabList() const;

  virtual bool CanFocus() const;
  virtual void SetFocus();
  bool Focused() const;
  // The next (or previous) control in the form's tab order after current.
  TWinControl* FindNextControl(TWinControl* current, bool forward, bool checkTabStop, bool checkParent) const;
  void SelectNext(TWinControl* current, bool forward, bool checkTabStop);

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle style);
  TRect ClientRect() const override;
  // Lays the children out by alignment and anchors.
  void Realign();
  void DisableAlign() { ++alignLevel_; }
  void EnableAlign();
  // Moves the painted contents (and the children) by dx, dy; with a
  // rectangle, only what is inside it.
  void ScrollBy(int dx, int dy);
  void ScrollRect(int dx, int dy, const TRect& r);
  // A pop-up: the control's window floats above the form (a drop-down
  // list, a tool window), still a child of its parent for fonts, keys and
  // ownership; it is hidden until ShowPopupBelow places it in screen
  // coordinates, and a click outside it hides it (OnExit and the hiding
  // follow).
  bool IsPopup() const { return popup_; }
  void SetPopup(bool on);
  // Shows the pop-up at the anchor's bottom-left corner (a rectangle in
  // screen coordinates), or just above the anchor when it would pass the
  // bottom of the screen, and gives it the focus. A screenHeight above 0
  // stands in for the screen's (tests place pop-ups against a given one).
  void ShowPopupBelow(const TRect& anchor, int screenHeight = 0);
  // Where the client area starts in the control's window (below a form's
  // menu bar).
  virtual TPoint ClientOffset() const { return {0, 0}; }
  // A child not laid out by alignment was moved or resized by code.
  virtual void ControlBoundsChanged(TControl* /*control*/) {}
  // A dialog key pressed while the focus is on this control or inside it,
  // before the form's own handling; true when used.
  virtual bool DialogKeyWithin(std::uint16_t /*key*/, TShiftState /*shift*/) { return false; }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;
  QX_PUBLISHED();

 protected:
  friend class TControlAccess;
  friend class TControl;

  // The area alignment lays children out in (the client rectangle minus
  // borders the control paints itself).
  virtual void AdjustClientRect(TRect& r) const;
  virtual void AlignControls(TRect& r);
  // Places the children's windows again (the client area moved).
  void PlaceChildren();
  // Moves a child as layout does (its anchor distances stay as they were).
  static void PlaceControl(TControl* control, int left, int top, int width, int height) {
    control->UpdateBounds(left, top, width, height);
  }
  // Which dialog keys the control handles itself.
  virtual unsigned DialogCodes() const { return 0; }
  virtual bool WantSpecialKey(std::uint16_t /*key*/, TShiftState /*shift*/) const { return false; }
  // Paste asked for by the keyboard; text controls insert the clipboard's
  // text through their key filter, others ignore it.
  virtual void PasteFromClipboard() {}

  virtual void DoEnter();
  virtual void DoExit();
  virtual void KeyDown(std::uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void KeyUp(std::uint16_t& key, TShiftState shift);
  // With the form's key preview first; false when the key was consumed.
  bool DoKeyDown(std::uint16_t& key, TShiftState shift);
  bool DoKeyPress(char& key);
  bool DoKeyUp(std::uint16_t& key, TShiftState shift);

  void FontChanged() override;
  void ColorChanged() override;
  void EnabledChanged() override;
  void ShowHintChanged();

 private:
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  bool popup_ = false;
  bool tabStop_ = false;
  TBorderStyle borderStyle_ = bsNone;
  int alignLevel_ = 0;
  bool aligning_ = false;
};

// What controls that paint themselves share: the canvas that the toolkit
// attaches while they paint, and Paint, which draws them through it.
class TPaintedControl {
 public:
  TPaintedControl(const TPaintedControl&) = delete;
  TPaintedControl& operator=(const TPaintedControl&) = delete;
  TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  TPaintedControl();
  virtual ~TPaintedControl();
  friend class TControlAccess;
  virtual void Paint() {}

 private:
  std::unique_ptr<TCanvas> canvas_;
};

// A control without a window of its own that paints itself.
class TGraphicControl : public TControl, public TPaintedControl {
 public:
  explicit TGraphicControl(TComponent* owner);
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl, public TPaintedControl {
 public:
  explicit TCustomControl(TComponent* owner);
};

// Publishes the control's text as "Caption", for the classes that show one.
template <class C>
void PublishCaption(TClassBuilder<C>& b) {
  b.String("Caption", static_cast<const std::string& (C::*)() const>(&TControl::Caption),
           static_cast<void (C::*)(const std::string&)>(&TControl::SetCaption));
}

// Hint texts: the part before and after the first "|".
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// Where a pop-up of that size shows for an anchor rectangle (screen
// coordinates): below it, or above it when it would pass the screen's
// bottom.
TPoint PopupPosition(const TRect& anchor, TSize size, int screenHeight);

}  // namespace qx::platform
