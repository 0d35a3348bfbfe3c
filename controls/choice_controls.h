// Field-bound controls that choose a value rather than type it: the check
// box of a Boolean field, the date picker of a date, time or date-time
// field, and the combo box that picks a field's value from a list of text
// and value pairs. They follow the binding pattern of the data edits
// (controls/data_controls.h), keep their own Modified flag, and write back
// at once when AutoSave is on.
//
// A user change runs through a busy flag so that the control's own writes
// do not come back to it as further changes; the flag is put back on every
// path, a refused value included, so a failed save never leaves a control
// that ignores the user from then on.
#pragma once

#include <cstdint>
#include <string>

#include "controls/data_controls.h"
#include "foundation/identifiers_storage.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

class TQXDWCheckBox : public platform::TCustomCheckBox {
 public:
  explicit TQXDWCheckBox(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  // A field other than a Boolean one raises "Types mismatch" and the box
  // stays bound to the field it had.
  virtual void SetField(TQXCustomField* field);
  virtual void DataSourceNotify(bool force);
  virtual void SaveValue();

  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  // With a post button, a user change enables the button and the value is
  // written when it is clicked, never by the control itself.
  TQXDWPostButton* PostButton() const { return binding_.PostButton(); }
  void SetPostButton(TQXDWPostButton* button) { binding_.SetPostButton(this, button, &autoSave_); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool Modified() const { return modified_; }
  // A field is bound, neither the box nor the field is read-only.
  bool CanModify() const;
  // From code as from the user: refused unless CanModify, and a change is
  // the user's (post button enabled, or saved with AutoSave).
  void SetChecked(bool on) override;
  void SetEnabled(bool enabled) override;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Toggle() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void DoExit() override;
  void VisibleChanged() override;

 private:
  friend class TQXDWPostButton;
  void LinkNotify(TComponent*);
  platform::TCheckBoxState FieldState() const;
  void SetCheckState(platform::TCheckBoxState state, bool internal);
  void UserChanged();
  void StoreValue();
  TQXFieldBinding binding_;
  bool autoSave_ = false;
  bool readOnly_ = false;
  bool modified_ = false;
  bool busy_ = false;
};

class TQXDWDateTimePicker : public platform::TDateTimePicker {
 public:
  explicit TQXDWDateTimePicker(TComponent* owner);
  void BeforeDestruction() override;

  components::TQXDateTimeField* Field() const;
  // The picker's kind follows the field's type: date for date and
  // date-time fields, time for time fields.
  virtual void SetField(components::TQXDateTimeField* field);
  virtual void DataSourceNotify(bool force);
  virtual void SaveValue();

  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  // With a post button, a user change enables the button and the value is
  // written when it is clicked, never by the control itself.
  TQXDWPostButton* PostButton() const { return binding_.PostButton(); }
  void SetPostButton(TQXDWPostButton* button) { binding_.SetPostButton(this, button, &autoSave_); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool Modified() const { return modified_; }
  void SetEnabled(bool enabled) override;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Change() override;
  void KeyPress(char& key) override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void DoExit() override;
  void VisibleChanged() override;

 private:
  friend class TQXDWPostButton;
  void LinkNotify(TComponent*);
  void SetFieldComponent(TQXCustomField* field) { SetField(dynamic_cast<components::TQXDateTimeField*>(field)); }
  TQXCustomField* FieldComponent() const { return binding_.Field(); }
  TDateTime FieldDate() const;
  void ShowDate(TDateTime value);
  void StoreValue();
  TQXFieldBinding binding_;
  bool autoSave_ = false;
  bool readOnly_ = false;
  bool modified_ = false;
};

// Subscribes an observer to a key/value list: the callback hears of every
// change of the pairs and of the list's end. Answers the subscription's
// index, -1 (nothing added) without a list, observer or callback.
std::int16_t AddKeyValueListObserver(TQXKeyValueList* list, platform::TObject* observer, TQXObjectCallback callback);
// Ends an observer's subscription; nothing without a list or observer.
void RemoveKeyValueListObserver(TQXKeyValueList* list, platform::TObject* observer);

class TQXDWComboBox : public platform::TCustomComboBox {
 public:
  explicit TQXDWComboBox(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  virtual void SetField(TQXCustomField* field);
  virtual void DataSourceNotify(bool force);
  virtual void SaveValue();

  // The pairs the box offers (not owned): their keys are the items, their
  // values what the field gets. The box follows the list's changes and
  // forgets it when it goes away.
  TQXKeyValueList* KeyValues() const { return keyValues_; }
  void SetKeyValues(TQXKeyValueList* list);
  // Reloads the items from KeyValues, keeping the choice when it still
  // lies within the list.
  void FillItems();
  // The value of the chosen pair; unassigned without a choice.
  platform::TVariant SelectedValue() const;

  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  // With a post button, a user change enables the button and the value is
  // written when it is clicked, never by the control itself.
  TQXDWPostButton* PostButton() const { return binding_.PostButton(); }
  void SetPostButton(TQXDWPostButton* button) { binding_.SetPostButton(this, button, &autoSave_); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool Modified() const { return modified_; }
  bool CanModify() const;
  void SetEnabled(bool enabled) override;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  bool CanChangeIndex(int newIndex) override;
  void Change() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void DoExit() override;
  void VisibleChanged() override;

 private:
  friend class TQXDWPostButton;
  void LinkNotify(TComponent*);
  void KeyValuesNotify(TObject* observer, bool changed);
  void ShowValue();
  void StoreValue();
  void UserChanged();
  TQXFieldBinding binding_;
  TQXKeyValueList* keyValues_ = nullptr;
  bool autoSave_ = false;
  bool readOnly_ = false;
  bool modified_ = false;
  bool busy_ = false;
};

}  // namespace qx::controls
