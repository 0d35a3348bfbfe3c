// The navigator: a strip of glyph buttons that moves through, refreshes and
// edits the records of one data source, and the two data-source actions
// (first and last record) for action lists and menus.
//
// The unit's shared objects (glyph lists, hint and caption texts, the lookup
// search interval, the short-year flag) are built once, on first use, and
// live until the program ends; controls only borrow them.
//
// Whatever a click or a notification does, the navigator changes no level
// of the data source for good: every operation it starts is one of the data
// source's own, which puts its pairs back on every path.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "components/data_source.h"
#include "platform/ui/actions.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/graphics.h"
#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

using components::TQXComDataSource;
using platform::TComponent;
using platform::TObject;

enum TQXNavigateType : std::uint8_t {
  qntFirst,
  qntPrior,
  qntNext,
  qntLast,
  qntRefresh,
  qntInsert,
  qntEdit,
  qntPost,
  qntCancel,
  qntDelete,
  qntRecall,
};
inline constexpr int kNavigateTypeCount = 11;

// Bit n for ordinal n.
using TQXNavigateTypeSet = std::uint16_t;
constexpr TQXNavigateTypeSet NavigateSet(std::initializer_list<TQXNavigateType> types) {
  TQXNavigateTypeSet set = 0;
  for (TQXNavigateType t : types) set = static_cast<TQXNavigateTypeSet>(set | (1u << t));
  return set;
}
constexpr bool InSet(TQXNavigateTypeSet set, int type) { return (set >> type) & 1u; }
inline constexpr TQXNavigateTypeSet kDefaultVisibleButtons = NavigateSet({qntFirst, qntLast, qntRefresh});

using TQXNavigatorCanActionProc = platform::TEvent<void(TObject* poSender, TQXNavigateType poButton, bool& rbCanAction)>;
using TQXNavigatorClickEvent = platform::TEvent<void(TObject* poSender, TQXNavigateType poButton)>;
using TQXDataSourceActionCanActionProc =
    platform::TEvent<void(TObject* poSender, TQXNavigateType poType, bool& rbCanAction)>;

// ---- the unit's shared objects ---------------------------------------------

// The glyphs of the project, drawn on a fuchsia ground that is their mask:
// "13D", "13E" or "13H" followed by the button's upper-case name (13 x 13),
// and the grid's "6X11..." indicators. An unknown name answers false.
bool LoadGlyph(const std::string& name, platform::TBitmap& bitmap);

platform::TImageList& NavigatorEnabledGlyphs();
platform::TImageList& NavigatorDisabledGlyphs();
platform::TImageList& NavigatorHotGlyphs();
// Arrow, edit, insert, multi-arrow, multi-dot: the grid's record indicator.
platform::TImageList& GridIndicatorGlyphs();
const std::vector<std::string>& NavigatorHints();
const std::vector<std::string>& NavigatorCaptions();
// Milliseconds without a key after which incremental search starts over.
extern const int LookupSearchInterval;
// True when the short date format has no four-digit year.
bool ShortYearDateFormat();
// Whether buttons and focus frames are drawn in the themed look: set at
// start-up from the platform's visual styles and the Windows version (a
// test that compares a rendering with a classic reference turns it off).
extern bool UseThemedDrawing;

// The texts shown in the confirmations of Delete and Recall.
inline constexpr const char* kDeleteRecordQuestion = "Delete current record?";
inline constexpr const char* kRecallRecordQuestion = "Recall current record?";

// Whether a data source is there and open.
bool IsDataSourceActive(const TQXComDataSource* source);

class TQXDWNavigator;

class TQXNavigatorButton : public platform::TSpeedButton {
 public:
  explicit TQXNavigatorButton(TComponent* owner);
  ~TQXNavigatorButton() override;

  TQXDWNavigator* Navigator() const { return navigator_; }
  TQXNavigateType Index() const { return index_; }
  platform::TTimer* RepeatTimer() const { return repeatTimer_.get(); }
  bool MouseInside() const { return mouseInside_; }

  void Click() override;

 protected:
  friend class TQXDWNavigator;
  void Paint() override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void EnabledChanged() override;

 private:
  void TimerFired(TObject* sender);
  TQXDWNavigator* navigator_ = nullptr;
  TQXNavigateType index_ = qntFirst;
  std::unique_ptr<platform::TTimer> repeatTimer_;
  bool mouseInside_ = false;
};

class TQXDWNavigator : public platform::TCustomPanel {
 public:
  explicit TQXDWNavigator(TComponent* owner);
  ~TQXDWNavigator() override;
  void BeforeDestruction() override;

  TQXComDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TQXComDataSource* source);
  // Force: the whole state from the source (first paint, shown again);
  // otherwise by the code the source is delivering.
  virtual void DataSourceNotify(bool force);
  // The action of a button, as its click and the keyboard run it.
  void ClickButton(TQXNavigateType type);

  TQXNavigateTypeSet VisibleButtons() const { return visibleButtons_; }
  void SetVisibleButtons(TQXNavigateTypeSet set);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int width);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int height);
  bool Flat() const { return flat_; }
  void SetFlat(bool on);
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool on) { confirmDelete_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  // Hint text of each button by ordinal; assigned as a whole.
  const std::vector<std::string>& Hints() const { return hints_; }
  void SetHints(const std::vector<std::string>& hints);
  // Whether a form must store Hints: not when they are the defaults.
  bool HintsStored() const;

  void SetEnabled(bool enabled) override;
  void SetBevelInner(platform::TBevelCut cut);
  void SetBevelOuter(platform::TBevelCut cut);
  void SetBevelWidth(int width);
  void SetBorderWidth(int width);
  void SetBorderStyle(platform::TBorderStyle style);
  void SetBounds(int left, int top, int width, int height) override;

  TQXNavigatorButton* Button(TQXNavigateType type) const { return buttons_[type]; }
  platform::TBevel* Separator() const { return separator_; }
  // 255 when no button has the focus.
  std::uint8_t FocusedButton() const { return focusedButton_; }
  std::uint8_t LastFocusedButton() const { return lastFocusedButton_; }
  std::uint8_t PressState() const { return pressState_; }

  TQXNavigatorCanActionProc CanActionProc;
  TQXNavigatorClickEvent OnClick;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  friend class TQXNavigatorButton;
  void Paint() override;
  void Resize() override;
  void VisibleChanged() override;
  unsigned DialogCodes() const override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, platform::TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  void LinkNotify(TComponent* component);
  void UpdateMoveButtons();
  void DisableEditButtons();
  void UpdateButtons();
  void SetEditButtons(bool editing);
  void SetButtonEnabled(int type, bool on);
  void Layout();
  void PlaceButtons();
  void SizeButtonsFromBounds(int width, int height);
  int BorderSize() const;
  int Extra() const;
  int VisibleCount() const;
  void PressButton(TQXNavigateType type);
  void FocusButton(int type);
  void RepaintButton(int type);
  bool Confirm(const char* question) const;

  std::array<TQXNavigatorButton*, kNavigateTypeCount> buttons_{};
  platform::TBevel* separator_ = nullptr;
  TQXComDataSource* dataSource_ = nullptr;
  TQXNavigateTypeSet visibleButtons_ = kDefaultVisibleButtons;
  int buttonWidth_ = 24;
  int buttonHeight_ = 24;
  bool flat_ = false;
  bool confirmDelete_ = true;
  bool readOnly_ = true;
  std::vector<std::string> hints_;
  std::uint8_t focusedButton_ = 255;
  std::uint8_t lastFocusedButton_ = 0;
  std::uint8_t pressState_ = 0;
  bool enabledValue_ = true;
  bool firstPaint_ = true;
  bool notifying_ = false;
  bool layingOut_ = false;
};

// An action over a data source, for action lists and menus.
class TQXDataSourceAction : public platform::TAction {
 public:
  explicit TQXDataSourceAction(TComponent* owner);
  ~TQXDataSourceAction() override;
  void BeforeDestruction() override;

  virtual void SetNavigateType(TQXNavigateType type);
  // False when there is no source (or the action is being designed);
  // otherwise enables or disables the action on codes 1, 3 and 4.
  virtual bool DataSourceNotify();
  virtual bool CanAction();
  virtual void DoAction() = 0;

  TQXComDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TQXComDataSource* source);
  TQXNavigateType NavigateType() const { return navigateType_; }

  bool HandlesTarget(TObject* target) override;
  void ExecuteTarget(TObject* target) override;
  void Notification(TComponent* component, platform::TOperation operation) override;

  TQXDataSourceActionCanActionProc CanActionProc;
  QX_PUBLISHED();

 private:
  void LinkNotify(TComponent* component);
  TQXComDataSource* dataSource_ = nullptr;
  TQXNavigateType navigateType_ = qntFirst;
  bool notifying_ = false;
};

class TQXDataSourceFirst : public TQXDataSourceAction {
 public:
  explicit TQXDataSourceFirst(TComponent* owner);
  bool DataSourceNotify() override;
  void DoAction() override;  QX_PUBLISHED();
};

class TQXDataSourceLast : public TQXDataSourceAction {
 public:
  explicit TQXDataSourceLast(TComponent* owner);
  bool DataSourceNotify() override;
  void DoAction() override;  QX_PUBLISHED();
};

}  // namespace qx::controls
