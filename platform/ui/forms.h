// Forms, the screen and the application object.
//
// A form is a top-level window with a caption, a border style and icons, a
// position rule for its first showing, a window state, size constraints and
// key preview. Show and Hide make it visible without blocking; ShowModal
// blocks (processing messages) until ModalResult is set, by a button with a
// modal result, by code, or by closing the window (mrCancel), and answers
// it. Close asks OnCloseQuery, then OnClose decides what closing means.
// Forms register by name (platform/components.h) while they exist, so
// streams and other forms find them.
//
// The application object creates the toolkit, owns the forms and data
// modules made through CreateForm (the first form is the main form, whose
// closing ends Run), shows exceptions that handlers raise, and at shutdown
// destroys what it owns, the last created first.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace qx::platform {

class TMainMenu;
class TCustomActionList;

enum TPosition : std::uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter,
};
enum TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };
enum TFormStyle : std::uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = std::uint8_t;

using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = TEvent<void(std::uint16_t& Key, TShiftState Shift, bool& Handled)>;

class TCustomForm : public TWinControl, public TPaintedControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  // OnCreate; Construct and TApplication::CreateForm call it.
  virtual void AfterConstruction();
  void BeforeDestruction() override;

  TFormBorderStyle FormBorderStyle() const { return formBorderStyle_; }
  void SetFormBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  TBitmap* Icon() const { return icon_.get(); }
  // The main menu, shown as the window's menu bar above the client area.
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  // The menu's items changed: the bar is built again after the current
  // event.
  void MenuChangedLater();
  TPoint ClientOffset() const override { return {0, menuBarHeight_}; }

  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result);
  // Shows the form modally and answers its modal result.
  virtual TModalResult ShowModal();
  bool Modal() const { return modal_; }
  void Close();
  // OnCloseQuery (and the forms it owns); true when the form may close.
  virtual bool CloseQuery();
  // Destroys the form once the current event is over.
  void Release();
  bool Active() const;
  // The control that has (or gets, when the form is activated) the focus.
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  void FocusControl(TWinControl* control);

  // Key handling of the form: shortcuts of its menus and actions, then
  // dialog keys (Tab, arrows, Enter, Esc); true when used.
  virtual bool IsShortCut(std::uint16_t& key, TShiftState shift);
  virtual bool DialogKey(std::uint16_t key, TShiftState shift);
  // Action lists whose shortcuts the form honours (the ones it owns join
  // by themselves).
  void AddActionList(TCustomActionList* list);
  void RemoveActionList(TCustomActionList* list);
  // Updates the actions of those lists, so that what shows them follows
  // their OnUpdate (the application does it for the shown forms when
  // idle).
  void UpdateActions();

  // A control leaves the form (destroyed or moved elsewhere): the form
  // forgets it as its active control.
  void ControlLeaving(TControl* control);

  void SetVisible(bool visible) override;
  void SetBounds(int left, int top, int width, int height) override;
  TRect ClientRect() const override;
  void Notification(TComponent* component, TOperation operation) override;
  // In a stream the form's components that sit in no parent (image lists,
  // menus, timers, action lists) come first, then its controls.
  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;
  QX_PUBLISHED();

 protected:
  friend class TControlAccess;
  friend class TFormAccess;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void Activate();
  virtual void Deactivate();
  void Paint() override;
  void TextChanged() override;
  void AlignControls(TRect& r) override;

 private:
  void PlaceForFirstShow();
  void ApplyWindowFlags();
  void FocusFirstControl();
  // Clears the application's hint when it came from this form.
  void ForgetHint();
  void UpdateMenuBar();
  void SetFocusedControl(TWinControl* control);

  TFormBorderStyle formBorderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = poDefaultPosOnly;
  TWindowState windowState_ = wsNormal;
  TFormStyle formStyle_ = fsNormal;
  bool keyPreview_ = false;
  std::unique_ptr<TBitmap> icon_;
  TMainMenu* menu_ = nullptr;
  int menuBarHeight_ = 0;
  bool menuRebuildPending_ = false;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  // Ends the running modal loop's wait.
  std::function<void()> wakeModal_;
  bool placed_ = false;
  bool closing_ = false;
  TWinControl* activeControl_ = nullptr;
  TWinControl* focusedControl_ = nullptr;
  std::vector<TCustomActionList*> actionLists_;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
  QX_PUBLISHED();
};

// The desktop: its size and work area, the forms on it, the focused form
// and control, and the cursor shown over every window (crDefault: each
// control's own).
class TScreen {
 public:
  static TScreen& Instance();
  int Width() const;
  int Height() const;
  TRect WorkAreaRect() const;
  int PixelsPerInch() const { return kPixelsPerInch; }
  const std::vector<TCustomForm*>& Forms() const { return forms_; }
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

 private:
  friend class TCustomForm;
  std::vector<TCustomForm*> forms_;
  TCursor cursor_ = crDefault;
};

using TExceptionEvent = TEvent<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  static TApplication& Instance();

  // Creates the toolkit (once per process), installs the toolkit's message
  // boxes and message processing in the platform's application object.
  void Initialize();
  bool Initialized() const { return initialized_; }

  // Creates a form (or data module) owned by the application; the first
  // form becomes the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    T* object = Construct<T>(this, std::forward<Args>(args)...);
    if (auto* form = dynamic_cast<TCustomForm*>(object); form && !mainForm_) mainForm_ = form;
    return object;
  }
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }

  // Shows the main form and processes messages until it closes or
  // Terminate is called.
  void Run();
  void Terminate();
  bool Terminated() const;
  // Handles the messages waiting now.
  void ProcessMessages();
  // Waits for one message (or the timeout) and handles it, then Idle.
  void HandleMessage(int timeoutMilliseconds = 50);
  // The same two without the user's input, for a program that is busy (a
  // remote request running): painting, timers, posted messages and the
  // window system's other events are handled; mouse, keyboard, wheel, drag
  // and drop input, shortcuts and the window manager's close requests that
  // arrive meanwhile are dropped, not kept for later, because they were
  // aimed at a screen the work is about to change (a second command, a row
  // that will no longer be there). A modal window that a handler opens
  // meanwhile takes its input as usual. Nesting is allowed.
  void ProcessMessagesWithoutInput();
  void HandleMessageWithoutInput(int timeoutMilliseconds = 50);
  // True while one of those two runs (below a modal window it opened).
  bool InputBlocked() const;
  // Nothing waits: OnIdle, then the shown forms update their actions. The
  // toolkit's loops call it whenever they are about to wait.
  void Idle();

  std::string Title() const;
  void SetTitle(const std::string& title);
  TBitmap* Icon() const { return icon_.get(); }
  std::string ExeName() const;

  // The hint of the control under the mouse (long part), for status lines:
  // a change fires OnHint, or without a handler reaches the status bars
  // with AutoHint of the active form.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { SetHint(hint, nullptr); }
  // The hint of a control of form: it goes when that form hides, since the
  // mouse is no longer over the control.
  void SetHint(const std::string& hint, const TCustomForm* form);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool on) { showHint_ = on; }

  // Shows an exception raised by a handler: OnException when assigned,
  // else an error box with its message.
  void HandleException(TObject* sender, std::exception_ptr error);
  void ShowException(const std::exception& error);
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

  // Destroys the forms and data modules the application owns, the last
  // created first.
  void Shutdown();

  TNotifyEvent OnHint;
  TExceptionEvent OnException;
  TNotifyEvent OnIdle;

 private:
  TApplication();
  friend class TCustomForm;

  bool initialized_ = false;
  bool idling_ = false;
  TCustomForm* mainForm_ = nullptr;
  std::unique_ptr<TBitmap> icon_;
  std::string hint_;
  const TCustomForm* hintForm_ = nullptr;
  bool showHint_ = true;
};

}  // namespace qx::platform
