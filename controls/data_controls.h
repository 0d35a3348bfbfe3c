// The controls that show and edit one field component of a data source:
// the read-only text, the edit, the labelled edit and the memo.
//
// Every field-bound control follows one binding pattern: it holds a free
// notification on its field and a link registration (with its callback) on
// the field's data source, so it hears the source's notification codes and
// forgets a field that goes away. What a control shows is always put in by
// the control itself under its internal-assignment flag, so that the
// platform's change events can tell the user's typing from a refresh.
//
// Writing back goes through SaveValue, inside a table transaction when the
// table asks for one. A value the field refuses leaves the record in edit
// with the user's other changes: the field puts its old value back, the
// transaction is rolled back, and the error reaches the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/fields.h"
#include "foundation/object.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

class TQXDWPostButton;
using components::TQXComDataSource;
using components::TQXCustomField;
using platform::TComponent;

// What a data edit raises when its field refuses the typed text; it carries
// the field's message unchanged.
class TQXControlException : public TQXSoftException {
 public:
  using TQXSoftException::TQXSoftException;
};

// Raise through the library's error routine with the control as sender and
// its Name as the second information line.
[[noreturn]] void RaiseControlError(const char* method, const TComponent* control, const std::string& fmt,
                                    const TQXArgs& args);
[[noreturn]] void RaiseControlErrorMsg(const char* method, const TComponent* control, const std::string& message);

// The display text that DisplayValues gives a field: one to three tokens
// separated by ";" (N; Z;N; E;Z;N) picked by whether the value is empty,
// zero-like or otherwise. False when the format has more than three tokens
// (the caller then shows the plain field text).
bool FormatDisplayValues(TQXCustomField* field, const std::string& format, std::string& text);

// Checks the post button given to a control whose field belongs to
// source: a button without a data source raises "Undefined Table property
// with %s", a button of another data source "Tables does not match with %s
// and %s", both through RaiseControlError with method name
// "SetPostButton". The caller drops the button before the error goes on.
void CheckPostButton(const TComponent* control, const TQXDWPostButton* button, const TQXComDataSource* source);

// Moves a component's registration with a data source from the one in slot
// to source: the free notification and the link with the callback.
template <class Owner>
void RelinkDataSource(Owner* owner, TQXComDataSource*& slot, TQXComDataSource* source,
                      void (Owner::*callback)(TComponent*)) {
  if (slot) {
    slot->RemoveLinkComponent(owner);
    slot->RemoveFreeNotification(owner);
  }
  slot = source;
  if (source) {
    source->FreeNotification(owner);
    source->AddLinkComponent(owner, components::TQXLinkCallback(owner, callback));
  }
}

// Runs work with flag set and puts the flag's old value back however work
// ends.
template <class Work>
void WithFlag(bool& flag, Work&& work) {
  const bool was = flag;
  flag = true;
  try {
    work();
  } catch (...) {
    flag = was;
    throw;
  }
  flag = was;
}

// The state every field-bound control keeps, and the binding steps they
// share. The owner is the control: it is the component registered with the
// field and with the field's data source.
class TQXFieldBinding {
 public:
  TQXCustomField* Field() const { return field_; }
  // Moves the registrations from the old field (and its source) to field.
  template <class Owner>
  void Bind(Owner* owner, TQXCustomField* field, void (Owner::*callback)(TComponent*));
  // Assigned, linked, with a data source.
  bool Ready() const { return components::IsFieldReady(field_); }
  // The field's data source is open.
  bool SourceActive() const { return field_ && components::IsDataSourceActive(field_->DataSource()); }
  TQXComDataSource* Source() const { return field_ ? field_->DataSource() : nullptr; }
  bool ControlsEnabled() const { return Source() == nullptr || Source()->ControlsEnabled(); }
  // The code the source is delivering.
  std::uint8_t Code() const { return Source() ? Source()->NotifyCode() : 0; }

  // Runs put with the internal-assignment flag set, cleared on every path.
  template <class Put>
  void Internal(Put&& put);
  bool InInternal() const { return internal_; }
  // The callback's body: notify unless already inside a notification.
  template <class Notify>
  void Guarded(Notify&& notify) {
    if (!notifying_) WithFlag(notifying_, notify);
  }
  // Key press of a typing control: a character the field refuses, and
  // every character while the source's controls are disabled, becomes #0.
  void FilterChar(char& key) const;
  // Key down of a typing control while the source's controls are
  // disabled: only the user's OnKeyDown runs, and the key goes no further.
  // False when the controls are enabled (the control handles the key).
  bool KeyDownBlocked(platform::TWinControl* control, std::uint16_t& key, platform::TShiftState shift) const;

  // The button that writes the control's changes with the rest of its
  // form's (none: the control writes its own, with AutoSave).
  TQXDWPostButton* PostButton() const { return postButton_; }
  // Stores the button (owner holds a free notification on it). With the
  // field ready, autoSave goes off and a wrong button (CheckPostButton) is
  // dropped again before the error goes on.
  void SetPostButton(TComponent* owner, TQXDWPostButton* button, bool* autoSave);
  // A change the user made: the post button, when there is one, is enabled
  // (and remembers it).
  void EnablePostButton() const;

  bool enabledValue = true;
  bool firstPaint = true;

 private:
  TQXCustomField* field_ = nullptr;
  TQXDWPostButton* postButton_ = nullptr;
  bool notifying_ = false;
  bool internal_ = false;
};

template <class Owner>
void TQXFieldBinding::Bind(Owner* owner, TQXCustomField* field, void (Owner::*callback)(TComponent*)) {
  if (field_) {
    if (TQXComDataSource* old = field_->DataSource()) old->RemoveLinkComponent(owner);
    field_->RemoveFreeNotification(owner);
  }
  field_ = field;
  if (field_) {
    field_->FreeNotification(owner);
    if (TQXComDataSource* source = field_->DataSource())
      source->AddLinkComponent(owner, components::TQXLinkCallback(owner, callback));
  }
}

template <class Put>
void TQXFieldBinding::Internal(Put&& put) {
  WithFlag(internal_, put);
}

// Writes a control's value back into its field: StartEditing, the store
// step, and a post when the control started the edit; inside a table
// transaction when the table asks for one and is browsing. When the write
// fails, onError runs after the rollback and the error propagates.
void PostControlValue(TQXComDataSource* source, const std::function<void()>& store,
                      const std::function<void()>& onError = nullptr);

// Form streaming: the navigator and the field-bound controls, registered
// at start-up so that a form holding them can be read; in registration
// order.
const std::vector<const platform::TMetaClass*>& RegisteredControlClasses();

// ---------------------------------------------------------------------------

class TQXDWText : public platform::TCustomLabel {
 public:
  explicit TQXDWText(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  void SetField(TQXCustomField* field);
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& format) { displayValues_ = format; }
  bool Rounded() const { return rounded_; }
  void SetRounded(bool on);
  void SetEnabled(bool enabled) override;

  virtual void DataSourceNotify(bool force);
  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void VisibleChanged() override;

 private:
  void LinkNotify(TComponent*);
  void ShowValue();
  void UpdateAlignment();
  TQXFieldBinding binding_;
  std::string displayValues_;
  bool rounded_ = true;
};

class TQXDWEdit : public platform::TCustomMaskEdit {
 public:
  explicit TQXDWEdit(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  virtual void SetField(TQXCustomField* field);
  virtual void DataSourceNotify(bool force);
  // Writes the user's change back when the field is ready, the edit is
  // not read-only and the source is open.
  virtual void SaveValue();

  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  TQXDWPostButton* PostButton() const { return binding_.PostButton(); }
  void SetPostButton(TQXDWPostButton* button) { binding_.SetPostButton(this, button, &autoSave_); }
  bool Masked() const { return masked_; }
  void SetMasked(bool on);
  // Capped by the field's MaxLength; 0 stays unlimited.
  void SetMaxLength(int length);
  // The text the edit last put in from the field.
  const std::string& LastShownText() const { return lastShownText_; }
  void SetEnabled(bool enabled) override;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void KeyPress(char& key) override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void DoExit() override;
  void VisibleChanged() override;
  void Change() override;
  // The edit's text into the field; a refusal comes back as
  // TQXControlException with the field's message.
  virtual void StoreText();
  void ShowText(const std::string& text);

  TQXFieldBinding binding_;

 private:
  friend class TQXDWPostButton;
  void LinkNotify(TComponent*);
  void ApplyMask();
  void ApplyFieldMaxLength();
  std::string lastShownText_;
  bool autoSave_ = false;
  bool masked_ = false;
};

// The caption label of a labelled data edit.
class TQXBoundLabel : public platform::TBoundLabel {
 public:
  explicit TQXBoundLabel(platform::TWinControl* control) : platform::TBoundLabel(control) {}
  QX_PUBLISHED();

 protected:
  // The label stands beside its edit again whenever its caption changes.
  void TextChanged() override;
};

class TQXDWLabeledEdit : public TQXDWEdit {
 public:
  explicit TQXDWLabeledEdit(TComponent* owner);
  void BeforeDestruction() override;

  TQXBoundLabel* EditLabel() const { return label_; }
  platform::TLabelPosition LabelPosition() const { return position_; }
  void SetLabelPosition(platform::TLabelPosition position);
  int LabelSpacing() const { return spacing_; }
  void SetLabelSpacing(int spacing);

  void SetField(TQXCustomField* field) override;
  void SetName(const std::string& name) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetParent(platform::TWinControl* parent) override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void VisibleChanged() override;
  void EnabledChanged() override;

 private:
  void PlaceLabel();
  TQXBoundLabel* label_ = nullptr;
  platform::TLabelPosition position_ = platform::lpAbove;
  int spacing_ = 5;
};

class TQXDWMemo : public platform::TCustomMemo {
 public:
  explicit TQXDWMemo(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  virtual void SetField(TQXCustomField* field);
  virtual void DataSourceNotify(bool force);
  virtual void SaveValue();

  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  TQXDWPostButton* PostButton() const { return binding_.PostButton(); }
  void SetPostButton(TQXDWPostButton* button) { binding_.SetPostButton(this, button, &autoSave_); }
  bool Modified() const { return modified_; }
  const std::string& LastShownText() const { return lastShownText_; }
  void SetEnabled(bool enabled) override;

  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void KeyPress(char& key) override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void DoExit() override;
  void VisibleChanged() override;
  void Change() override;
  // Without a vertical scroll bar an unhandled wheel moves the caret a line,
  // so the wheel still walks through the text.
  bool DoMouseWheel(platform::TShiftState shift, int wheelDelta, platform::TPoint mousePos) override;

 private:
  friend class TQXDWPostButton;
  void LinkNotify(TComponent*);
  void ShowText(const std::string& text);
  // The memo's text into the field; the field's own error on a refusal.
  void StoreText();
  TQXFieldBinding binding_;
  std::string lastShownText_;
  bool autoSave_ = false;
  bool modified_ = false;
};

}  // namespace qx::controls
