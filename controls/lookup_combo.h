// The lookup combo box: a one-line box with the text of a lookup field and
// a drop-down button, and the pop-up lookup list it opens.
//
// While the list is down the lookup table's notifications are held (its
// controls disabled), its index and position saved, and the list works
// with ForceActive. Closing puts back index, position and notifications on
// every path, a failing write included: the saved controls level and the
// saved table state are each given back exactly once.
//
// Keys without the list (Up, Down, Delete, typing) write the chosen lookup
// record at once, unless a post button collects the choice later
// (StorePending).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/lookup_controls.h"

namespace qx::controls {

// The pop-up list of a lookup combo box.
class TQXLookupDataList : public TQXLookupListBox {
 public:
  explicit TQXLookupDataList(TComponent* owner);

  // The owner's CloseUp, called with Accept.
  std::function<void(bool accept)> CloseUpProc;
  std::int32_t SavedFrameSize() const { return savedFrameSize_; }

  // Placed at the control's bottom-left corner on the screen, or just above
  // the control when it would pass the screen's bottom; shown and focused.
  void ShowBelow(platform::TControl* control);
  // Where ShowBelow placed the list, in screen coordinates.
  platform::TPoint PopupPlace() const { return popupPlace_; }
  // Above 0: the screen height ShowBelow places against instead of the
  // screen's own.
  void SetScreenHeight(int height) { screenHeight_ = height; }
  // Whether the list opens for the column (or box) it opened for last.
  // Opening for another one, it finds the link fields anew rather than
  // keep those of the last field it served.
  bool SameColumn() const { return sameColumn_; }
  void SetSameColumn(bool same) { sameColumn_ = same; }

 protected:
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void DblClick() override;
  void DoExit() override;
  void VisibleChanged() override;

 private:
  void CallCloseUp(bool accept) {
    if (CloseUpProc) CloseUpProc(accept);
  }
  std::int32_t savedFrameSize_ = 0;
  platform::TPoint popupPlace_;
  int screenHeight_ = 0;
  bool sameColumn_ = true;
};

class TQXDWLookupComboBox : public TQXLookupControl {
 public:
  explicit TQXDWLookupComboBox(TComponent* owner);
  ~TQXDWLookupComboBox() override;
  void BeforeDestruction() override;

  virtual void Activate();
  virtual void DrawItem(TObject* itemObject, const platform::TRect& rect, platform::TOwnerDrawState state);
  virtual void SelectFocused();
  virtual void CloseUp(bool accept);
  virtual void DropDown();
  virtual void UpdateObject(TObject*& object, TQXControlUpdateObjectMode mode);

  void SetField(TQXCustomField* value) override;
  void DataSourceNotify(bool force) override;
  void SetEnabled(bool enabled) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetName(const std::string& name) override;

  TQXLookupDataList* List() const { return list_; }
  bool IsDroppedDown() const { return list_->Visible(); }
  std::string Text() const override { return text_; }
  int TextBaseline() const override;
  int ButtonWidth() const { return buttonWidth_; }
  bool Prepared() const { return prepared_; }
  bool Modified() const { return modified_; }
  bool Pressed() const { return pressed_; }
  bool Hot() const { return hot_; }
  std::int64_t SavedLookupRecNo() const { return savedLookupRecNo_; }
  std::int64_t FieldRecNo() const { return fieldRecNo_; }
  std::int64_t ActivatedRecNo() const { return activatedRecNo_; }
  const std::string& SearchText() const { return searchText_; }
  bool SearchStarted() const { return searchStarted_; }
  platform::TTimer* SearchTimer() const { return searchTimer_.get(); }

  bool AutoSave() const { return list_->SelectOnEnter(); }
  void SetAutoSave(bool on) { list_->SetSelectOnEnter(on); }
  bool DoubleClick() const { return list_->DoubleClickSelect(); }
  void SetDoubleClick(bool on) { list_->SetDoubleClickSelect(on); }
  int DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(int rows) { dropDownRows_ = rows > 0 ? rows : dropDownRows_; }
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int width) { dropDownWidth_ = width < 0 ? 0 : width; }
  bool OwnerDrawList() const { return list_->OwnerDraw(); }
  void SetOwnerDrawList(bool on) { list_->SetOwnerDraw(on); }
  const TQXDrawItemEvent& OnDrawListItem() const { return list_->OnDrawItem; }
  void SetOnDrawListItem(const TQXDrawItemEvent& e) { list_->OnDrawItem = e; }
  const TQXControlUpdateObjectEvent& OnUpdateListObject() const { return list_->OnUpdateObject; }
  void SetOnUpdateListObject(const TQXControlUpdateObjectEvent& e) { list_->OnUpdateObject = e; }
  // The control that posts the changed controls of the form; with one,
  // choices only change the text and Modified until it posts.
  TQXDWPostButton* PostButton() const { return postButton_; }
  // A button of no data source or of another one is dropped again with the
  // control error (CheckPostButton) once the lookup is ready.
  void SetPostButton(TQXDWPostButton* button);
  // Writes the record chosen last from the list, the one whose text the box
  // shows (the post button calls it).
  void StorePending(bool noRecalc);

  platform::TNotifyEvent OnActivate;
  platform::TNotifyEvent OnChange;
  platform::TNotifyEvent OnCloseUp;
  platform::TNotifyEvent OnDropDown;

  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void FontChanged() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  void DblClick() override;

 private:
  void SaveLookupState();
  void RestoreLookupState();
  // Gives back a saved state that the step did not give back itself, and
  // leaves the lookup table on the record the step left it on.
  void SettleLookupState();
  // Runs a step that may save the lookup table's state; whatever it leaves
  // saved is settled however the step ends (its error propagates).
  template <class Step>
  void WithSettledState(Step&& step) {
    try {
      step();
    } catch (...) {
      try {
        SettleLookupState();
      } catch (...) {
      }
      throw;
    }
    SettleLookupState();
  }
  void ApplyLookupRecord(bool clear);
  void ButtonClick();
  void StopSearch();
  void TimerFired(TObject* sender);
  // StopSearch, SaveLookupState and Activate.
  void PrepareStep();
  void SetHot(bool on);

  TQXLookupDataList* list_ = nullptr;
  int buttonWidth_ = 17;
  std::string text_;
  bool prepared_ = false;
  bool hot_ = false;
  bool pressed_ = false;
  bool closing_ = false;
  bool stateSaved_ = false;
  bool fontSizing_ = false;
  std::int64_t savedLookupRecNo_ = -1;
  std::int64_t fieldRecNo_ = -1;
  std::int64_t activatedRecNo_ = -1;
  std::string savedIndexName_;
  std::int32_t savedControlsLevel_ = 0;
  bool modified_ = false;
  // The key values of the record chosen in the list while a post button
  // collects the choice.
  TQXLinkValues pendingValues_;
  int dropDownRows_ = 7;
  int dropDownWidth_ = 0;
  TQXDWPostButton* postButton_ = nullptr;
  std::unique_ptr<platform::TTimer> searchTimer_;
  std::string searchText_;
  bool searchStarted_ = false;
};

}  // namespace qx::controls
