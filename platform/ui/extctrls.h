// More controls: group box, speed button, memo, combo box with a veto,
// date-time picker, status bar, splitter, a busy animation, the animation
// control of file operations and searches, and the labeled edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"

namespace qx::platform {

// A frame with a caption around its children.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner);
  QX_PUBLISHED();

 protected:
  void TextChanged() override;
  void AdjustClientRect(TRect& r) const override;
};

// A flat button without a window of its own, as tool bars and navigators
// use: a glyph and a caption, pressed look while held, and (in a group) a
// Down state that stays.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* owner);
  ~TSpeedButton() override;

  TBitmap* Glyph() const { return glyph_.get(); }
  bool Flat() const { return flat_; }
  void SetFlat(bool on);
  // Buttons of one GroupIndex (above 0) are down one at a time.
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index) { groupIndex_ = index; }
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool on) { allowAllUp_ = on; }
  bool Down() const { return down_; }
  void SetDown(bool on);
  // Held by the mouse right now.
  bool Pressed() const { return pressed_; }

  void Click() override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void TextChanged() override { Invalidate(); }
  // Also the group and Down from the action's group and checking.
  void ActionChange(TBasicAction* action, bool checkDefaults) override;

 private:
  void GlyphChanged(TObject* sender);
  std::unique_ptr<TBitmap> glyph_;
  bool flat_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool down_ = false;
  bool pressed_ = false;
};

// Lines of plain text; characters pass the key filter as in an edit.
class TCustomMemo : public TWinControl {
 public:
  explicit TCustomMemo(TComponent* owner);

  // The lines joined by "\r\n".
  std::string Text() const override;
  void SetText(const std::string& text) override;
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  // 0: no limit; characters, line breaks counted as two.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int length) { maxLength_ = std::max(0, length); }
  // Enter inserts a line break (otherwise it reaches the form).
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool on) { wantReturns_ = on; }
  // The scroll bars shown (none by default); a bar shown stays shown.
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle style);
  // Queues a key press of a moving key (the arrows, Home, End, PgUp, PgDn;
  // others are ignored) as the keyboard would send it: KeyDown runs and
  // then the memo moves its caret.
  void PostKeyDown(std::uint16_t key);
  void PasteFromClipboard() override;

  TNotifyEvent OnChange;
  QX_PUBLISHED();

 protected:
  virtual void Change();
  void KeyPress(char& key) override;
  unsigned DialogCodes() const override;
  // The ground and the text take Color and the font's colour.
  void ColorChanged() override;
  void FontChanged() override;

 private:
  bool readOnly_ = false;
  bool wordWrap_ = true;
  int maxLength_ = 0;
  bool wantReturns_ = true;
  bool settingText_ = false;
  TScrollStyle scrollBars_ = ssNone;
};

class TMemo : public TCustomMemo {
 public:
  explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
  QX_PUBLISHED();
};

// The owner-drawn styles are drop-down lists whose items (and the chosen
// one in the closed box) DrawItem paints: all ItemHeight high, or each as
// high as MeasureItem says.
enum TComboBoxStyle : std::uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
using TComboChangingEvent = TEvent<void(TObject* Sender, int NewIndex, bool& Allow)>;
using TDrawItemEvent = TEvent<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = TEvent<void(TWinControl* Control, int Index, int& Height)>;

class TCustomComboBox : public TWinControl {
 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  bool OwnerDrawn() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(const std::vector<std::string>& items);
  void AddItem(const std::string& item);
  void ClearItems() { SetItems({}); }
  // -1: none.
  int ItemIndex() const { return itemIndex_; }
  // From code: no veto, no events.
  void SetItemIndex(int index);
  std::string Text() const override;
  void SetText(const std::string& text) override;
  // Selects the whole text of the edit (nothing for a list-only box).
  void SelectAll();
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int count);
  bool DroppedDown() const;
  void SetDroppedDown(bool on);
  // Height of an owner-drawn item (csOwnerDrawFixed).
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  // Typing in the edit completes the text to the first item it begins
  // (letter case aside), the completion selected, and chooses that item.
  bool AutoComplete() const { return autoComplete_; }
  void SetAutoComplete(bool on) { autoComplete_ = on; }
  // Typing a character drops the list down.
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool on) { autoDropDown_ = on; }
  // The surface DrawItem paints on, for the time of one item.
  TCanvas* Canvas() const { return canvas_.get(); }

  // Asked before the user's choice changes ItemIndex; False keeps it.
  TComboChangingEvent OnChanging;
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;
  QX_PUBLISHED();

 protected:
  virtual bool CanChangeIndex(int newIndex);
  unsigned DialogCodes() const override { return dlgcWantArrows | dlgcWantChars; }
  virtual void Change();
  virtual void Select();
  // Paints an owner-drawn item (Index -1: the closed box without a
  // choice); the base fires OnDrawItem, or without one fills the rectangle
  // and writes the item's text.
  virtual void DrawItem(int index, const TRect& rect, TOwnerDrawState state);
  // The height of an item of csOwnerDrawVariable; the base asks
  // OnMeasureItem.
  virtual void MeasureItem(int index, int& height);
  void KeyPress(char& key) override;

 private:
  friend class TComboAccess;
  void UserChoice(int index);
  void UserEdited(const std::string& text);
  void Refill();
  TComboBoxStyle style_ = csDropDown;
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
  bool autoComplete_ = true;
  bool autoDropDown_ = false;
  bool updating_ = false;
  // The edit's next change comes from a typed character (not a deletion).
  bool typing_ = false;
  std::unique_ptr<TCanvas> canvas_;
};

class TComboBox : public TCustomComboBox {
 public:
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
  QX_PUBLISHED();
};

enum TDateTimeKind : std::uint8_t { dtkDate, dtkTime };

class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TComponent* owner);

  TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind kind);
  // The whole value; Date and Time are its two halves.
  TDateTime DateTime() const { return value_; }
  void SetDateTime(TDateTime value);
  TDateTime Date() const;
  void SetDate(TDateTime date);
  TDateTime Time() const;
  void SetTime(TDateTime time);
  // With ShowCheckbox, Checked tells whether a value is chosen at all.
  bool ShowCheckbox() const { return showCheckbox_; }
  void SetShowCheckbox(bool on);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  // Focuses the picker with its first field (the day of a date, the hour of
  // a time) selected, so that what is typed next goes there.
  void SelectFirstField();

  TNotifyEvent OnChange;
  QX_PUBLISHED();

 protected:
  virtual void Change();
  unsigned DialogCodes() const override { return dlgcWantArrows; }

 private:
  friend class TPickerAccess;
  void Show();
  void FromWidget();
  TDateTimeKind kind_ = dtkDate;
  TDateTime value_ = 0;
  bool showCheckbox_ = false;
  bool checked_ = true;
  bool updating_ = false;
};

// Bands of tool bars and other controls in rows of RowSize: each child
// sits in the row nearest its Top, after the grip of its band, left to
// right in the order of their Left.
class TControlBar : public TCustomControl {
 public:
  explicit TControlBar(TComponent* owner);
  int RowSize() const { return rowSize_; }
  void SetRowSize(int size);
  // The band a child stands in: its grip and frame around it.
  TRect BandRect(const TControl* control) const;
  static constexpr int kGripWidth = 11;
  QX_PUBLISHED();

 protected:
  void AlignControls(TRect& r) override;
  void ControlBoundsChanged(TControl* control) override;
  void Paint() override;

 private:
  int rowSize_ = 26;
};

// One part of a status bar.
class TStatusPanel : public TCollectionItem {
 public:
  explicit TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  int Width() const { return width_; }
  void SetWidth(int width);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  QX_PUBLISHED();

 private:
  std::string text_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  TCollection* Panels() const { return panels_.get(); }
  TStatusPanel* Panel(int index) const { return static_cast<TStatusPanel*>(panels_->Items(index)); }
  TStatusPanel* AddPanel() { return static_cast<TStatusPanel*>(panels_->Add()); }
  // One text over the whole bar instead of the panels.
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool on);
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& text);
  // The panel's rectangle (the last panel takes what is left).
  TRect PanelRect(int index) const;
  // Shows the application's hint (the long part of the hint of the
  // control under the mouse) as the simple text, or in the first panel,
  // while the bar's form is the active one and nobody handles OnHint.
  bool AutoHint() const { return autoHint_; }
  void SetAutoHint(bool on) { autoHint_ = on; }
  QX_PUBLISHED();

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TCollection> panels_;
  bool autoHint_ = false;
  bool simplePanel_ = false;
  std::string simpleText_;
};

// A bar the user drags to resize the control aligned before it.
class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* owner);
  int MinSize() const { return minSize_; }
  void SetMinSize(int size) { minSize_ = std::max(1, size); }
  // The control the splitter resizes (found from the alignment).
  TControl* ResizedControl() const;
  TNotifyEvent OnMoved;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  int minSize_ = 30;
  bool dragging_ = false;
  TPoint start_;
  int startSize_ = 0;
};

// A row of dots with one lit that moves while Active: the sign that the
// program is busy. Its frames advance on the timer service's clock.
class TBusyAnimation : public TGraphicControl {
 public:
  explicit TBusyAnimation(TComponent* owner);
  ~TBusyAnimation() override;
  void BeforeDestruction() override;
  bool Active() const { return timer_ && timer_->Enabled(); }
  void SetActive(bool on);
  // The frame shown, from 0.
  int Frame() const { return frame_; }
  virtual int FrameCount() const { return 8; }
  // Milliseconds per frame.
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  QX_PUBLISHED();

 protected:
  void Paint() override;
  // The frame the animation starts from; and the one after frame (false:
  // the animation ends, showing frame).
  virtual int FirstFrame() const { return 0; }
  virtual bool NextFrame(int& frame) {
    frame = (frame + 1) % FrameCount();
    return true;
  }
  // Shows frame without running.
  void SetFrame(int frame);
  // Starting and ending, for the classes that tell of them.
  virtual void Started() {}
  virtual void Stopped() {}

 private:
  void Tick(TObject* sender);
  std::unique_ptr<TTimer> timer_;
  int frame_ = 0;
  int interval_ = 100;
};

// The standard animations of file operations and searches, drawn by us:
// a lens circling over what is searched, a sheet flying from folder to
// folder, a sheet falling into the bin.
enum TCommonAVI : std::uint8_t {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile,
};

// An animation control playing one of the standard animations from
// StartFrame to StopFrame (counted from 1; StopFrame 0 is the last frame),
// Repetitions times (0: until stopped), on the timer service's clock.
// With AutoSize the control takes the animation's own size.
class TAnimate : public TBusyAnimation {
 public:
  explicit TAnimate(TComponent* owner);
  TCommonAVI CommonAVI() const { return commonAVI_; }
  // Stops the animation and shows the first frame of the new one.
  void SetCommonAVI(TCommonAVI avi);
  int FrameCount() const override;
  int StartFrame() const { return startFrame_; }
  void SetStartFrame(int frame);
  int StopFrame() const { return stopFrame_; }
  void SetStopFrame(int frame);
  int Repetitions() const { return repetitions_; }
  void SetRepetitions(int count) { repetitions_ = std::max(0, count); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  // Sets the range and the count, then runs; "Cannot open AVI" without an
  // animation.
  void Play(int fromFrame, int toFrame, int count);
  void Stop() { SetActive(false); }
  // Stops and shows the start frame.
  void Reset();

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  int FirstFrame() const override;
  bool NextFrame(int& frame) override;
  void Started() override { OnStart(this); }
  void Stopped() override { OnStop(this); }

 private:
  int LastFrame() const;
  TCommonAVI commonAVI_ = aviNone;
  int startFrame_ = 1;
  int stopFrame_ = 0;
  int repetitions_ = 0;
  int played_ = 0;
  bool autoSize_ = true;
};

// ---------------------------------------------------------------------------
// Labeled edit

enum TLabelPosition : std::uint8_t { lpAbove, lpBelow, lpLeft, lpRight };
// Its published enumeration.
const TEnumType& LabelPositionType();

// The label bound to a control (an edit): owned by it, standing beside it
// in the same parent, shown and enabled with it, and focusing it by its
// accelerator. It places itself again when its size changes.
class TBoundLabel : public TCustomLabel {
 public:
  explicit TBoundLabel(TWinControl* control);
  TWinControl* BoundControl() const { return control_; }
  TLabelPosition Position() const { return position_; }
  int Spacing() const { return spacing_; }
  // Where the label stands: beside the control, spacing pixels away;
  // above and below it the label starts at the control's left edge, left
  // and right of it the label is centred on the control's height.
  void SetPlacement(TLabelPosition position, int spacing);
  // Places the label beside the control as it stands now.
  void Place();
  QX_PUBLISHED();

 protected:
  void Resize() override;

 private:
  TWinControl* control_;
  TLabelPosition position_ = lpAbove;
  int spacing_ = 3;
  bool placing_ = false;
};

class TCustomLabeledEdit : public TCustomEdit {
 public:
  explicit TCustomLabeledEdit(TComponent* owner);
  ~TCustomLabeledEdit() override;
  void BeforeDestruction() override;
  TBoundLabel* EditLabel() const { return label_; }
  TLabelPosition LabelPosition() const { return label_ ? label_->Position() : lpAbove; }
  void SetLabelPosition(TLabelPosition position);
  int LabelSpacing() const { return label_ ? label_->Spacing() : 3; }
  void SetLabelSpacing(int spacing);

  void SetBounds(int left, int top, int width, int height) override;
  void SetParent(TWinControl* parent) override;
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void VisibleChanged() override;
  void EnabledChanged() override;

 private:
  TBoundLabel* label_;
};

class TLabeledEdit : public TCustomLabeledEdit {
 public:
  explicit TLabeledEdit(TComponent* owner) : TCustomLabeledEdit(owner) {}
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------
// A picture on a form. With AutoSize the control takes the picture's size
// whenever the picture changes.

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  TBitmap* Picture() const { return picture_.get(); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  // Drawn to fill the control instead of at its top left corner.
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  QX_PUBLISHED();

 protected:
  void Paint() override;

 private:
  void PictureChanged(TObject* sender);
  std::unique_ptr<TBitmap> picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
};

}  // namespace qx::platform
