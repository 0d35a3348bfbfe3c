// The standard controls: panel, bevel, shape, labels, push button, check
// box, edits and progress bar.
//
// Edits take characters only through their key filter: typed keys, input
// methods and every paste route (keyboard, menu, middle button, drops)
// pass each character through KeyPress, and a character the process's
// code page cannot hold never reaches the text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/edit_mask.h"

namespace qx::platform {

class TEnumType;
// The published enumerations of TAlignment, TBevelCut, a control's
// TBorderStyle (bsNone and bsSingle) and TModalResult.
const TEnumType& AlignmentType();
const TEnumType& BevelCutType();
const TEnumType& BorderStyleType();
const TEnumType& ModalResultType();

// ---------------------------------------------------------------------------
// Panels

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* owner);

  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut cut);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut cut);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int width);
  // Room between the bevels and the children.
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& r) const override;
  void TextChanged() override;

 private:
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
 public:
  explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
  QX_PUBLISHED();
};

enum TBevelShape : std::uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle : std::uint8_t { bsLowered, bsRaised };

// A sunken or raised frame or line.
class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape shape);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle style);
  QX_PUBLISHED();

 protected:
  void Paint() override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

enum TShapeType : std::uint8_t { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A figure drawn with its pen and brush.
class TShape : public TGraphicControl {
 public:
  explicit TShape(TComponent* owner);
  ~TShape() override;
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType shape);
  TBrush* Brush() const { return brush_.get(); }
  TPen* Pen() const { return pen_.get(); }
  QX_PUBLISHED();

 protected:
  void Paint() override;

 private:
  void StyleChanged(TObject* sender);
  TShapeType shape_ = stRectangle;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
};

// ---------------------------------------------------------------------------
// Labels: plain text drawn through the canvas.

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout layout);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  // "&" marks the next character as the accelerator that focuses
  // FocusControl.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool on);
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* control);

  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void TextChanged() override;
  void FontChanged() override;
  // The text as drawn (labels bound to data show their value).
  virtual std::string GetLabelText() const { return Caption(); }
  unsigned TextFlags() const;
  void AdjustBounds();

 private:
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
  bool showAccelChar_ = true;
  TWinControl* focusControl_ = nullptr;
};

class TLabel : public TCustomLabel {
 public:
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
  QX_PUBLISHED();
};

// A label with a window of its own (it may take part in the tab order of
// its parent through FocusControl) and a border.
class TStaticText : public TCustomControl {
 public:
  explicit TStaticText(TComponent* owner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  TBevelCut BorderStyleCut() const { return border_; }
  void SetBorderStyleCut(TBevelCut cut);
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void TextChanged() override;

 private:
  TAlignment alignment_ = taLeftJustify;
  TBevelCut border_ = bvNone;
};

// ---------------------------------------------------------------------------
// Buttons

class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(TComponent* owner) : TWinControl(owner) {}
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* owner);

  // Enter on the form presses the default button, Esc the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  // Set on the form when clicked (a modal form then closes with it).
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result) { modalResult_ = result; }

  void Click() override;
  QX_PUBLISHED();

 protected:
  void TextChanged() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

enum TCheckBoxState : std::uint8_t { cbUnchecked, cbChecked, cbGrayed };
using TCheckBoxChangingEvent = TEvent<void(TObject* Sender, TCheckBoxState NewState, bool& Allow)>;

class TCustomCheckBox : public TButtonControl {
 public:
  explicit TCustomCheckBox(TComponent* owner);

  TCheckBoxState State() const { return state_; }
  // Sets the state from code (no veto); OnClick fires when it changes.
  void SetState(TCheckBoxState state);
  bool Checked() const { return state_ == cbChecked; }
  // Checked or unchecked from code; a descendant may refuse it.
  virtual void SetChecked(bool on) { SetState(on ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool on) { allowGrayed_ = on; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);

  // Asked before a click or the space bar changes the state; answering
  // False keeps it.
  TCheckBoxChangingEvent OnChanging;

  void Click() override;
  QX_PUBLISHED();

 protected:
  // The user's toggle: the next state, after the veto.
  virtual void Toggle();
  virtual bool CanChangeState(TCheckBoxState newState);
  void KeyPress(char& key) override;
  void TextChanged() override;

 private:
  void ShowState();
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  bool clicking_ = false;
  TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------
// Edits

enum TEditCharCase : std::uint8_t { ecNormal, ecUpperCase, ecLowerCase };

class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);

  std::string Text() const override;
  void SetText(const std::string& text) override;
  // 0: no limit; counted in characters.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase charCase);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  bool Modified() const;
  void SetModified(bool on);

  int SelStart() const;
  void SetSelStart(int start);
  int SelLength() const;
  void SetSelLength(int length);
  std::string SelText() const;
  // Replaces the selection (as typing would, without the key filter).
  void SetSelText(const std::string& text);
  void SelectAll();
  void Clear();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  // Inserts the clipboard's text, each character through the key filter.
  void PasteFromClipboard() override;

  TNotifyEvent OnChange;
  QX_PUBLISHED();

 protected:
  virtual void Change();
  // The arrows move the caret, not the focus.
  unsigned DialogCodes() const override { return dlgcWantArrows | dlgcWantChars; }
  void DoEnter() override;
  void FontChanged() override;
  void ColorChanged() override;
  void EnabledChanged() override;

 private:
  int maxLength_ = 0;
  bool readOnly_ = false;
  char passwordChar_ = 0;
  TEditCharCase charCase_ = ecNormal;
  bool autoSelect_ = true;
  bool settingText_ = false;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
  QX_PUBLISHED();
};

// Raised when a masked edit is left with its mask unfilled.
class EDBEditError : public Exception {
 public:
  using Exception::Exception;
};

// An edit held to an edit mask (platform/ui/edit_mask.h): the edit text
// shows the mask's literals and blanks, typing and pasting overwrite place
// by place with what each place accepts (literals are skipped), Backspace,
// Delete and cutting blank places without shifting the rest, and leaving
// the edit after a change with a required place empty raises EDBEditError
// and keeps the focus. Without a mask it is a plain edit. The numeric and
// data-bound edits derive from it.
class TCustomMaskEdit : public TCustomEdit {
 public:
  explicit TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

  const std::string& EditMask() const { return editMask_; }
  // The text stays (as Text gives it) and is shown through the new mask.
  void SetEditMask(const std::string& mask);
  bool IsMasked() const { return !mask_.Empty(); }
  // What the edit shows: with a mask, its literals and blanks included.
  std::string EditText() const { return TCustomEdit::Text(); }
  void SetEditText(const std::string& text);
  // With a mask: literals kept or dropped by the mask, blanks as spaces.
  std::string Text() const override;
  void SetText(const std::string& text) override;
  // Puts back the text the edit held when it was entered, when it was
  // modified since.
  void Reset();
  // Raises EDBEditError, with the focus and caret on the first unfilled
  // required place, when the modified text does not fill the mask.
  virtual void ValidateEdit();
  QX_PUBLISHED();

 protected:
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  // Writes the edit text as the user's change, the caret at caret.
  void UserEdit(const std::string& text, int caret);
  void TypeChar(char c);
  // The edit text with the places from..to (exclusive) blank.
  std::string Blanked(int from, int to) const;
  std::string editMask_;
  TEditMask mask_;
  std::string oldValue_;
  bool reEntering_ = false;
};

class TMaskEdit : public TCustomMaskEdit {
 public:
  explicit TMaskEdit(TComponent* owner) : TCustomMaskEdit(owner) {}
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position() const { return position_; }
  // Kept within Min..Max.
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int v) { step_ = v; }
  void StepIt() { StepBy(step_); }
  void StepBy(int delta) { SetPosition(position_ + delta); }
  QX_PUBLISHED();

 private:
  void Show();
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 10;
  std::chrono::steady_clock::time_point painted_{};  // the last repaint at once
};

}  // namespace qx::platform
