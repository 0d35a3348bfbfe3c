// Editor control rules: one object that lets generic code treat very
// different editor controls alike (prepare one for use as an editor, make it
// read-only, put a value in, read it back, hook its change event, commit
// after a change), and the registry that maps each control class to the
// rules class that serves it.
//
// Text controls carry their value as text, read back in the variant type of
// the value last put in; the field-bound controls carry their field
// component, as a by-reference variant. Every rules operation first keeps
// what the base keeps (ReadOnly, the value's type, the change handler), so
// those stay known whatever the control does with them.
//
// The registry holds exact classes: a class derived from a registered one is
// not found, so that a control class never gets the rules of its ancestor
// by accident.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/components.h"
#include "platform/object.h"
#include "platform/ui/controls.h"
#include "platform/variant.h"

namespace qx::controls {

class TQXEditorControlRules : public platform::TObject {
 public:
  explicit TQXEditorControlRules(platform::TControl* control) : control_(control) {}

  // The control served (not owned).
  platform::TControl* Control() const { return control_; }
  bool ReadOnly() const { return readOnly_; }
  // The variant type of the value last put in.
  platform::TVarType ValueType() const { return valueType_; }
  const platform::TNotifyEvent& OnChange() const { return onChange_; }

  virtual void Prepare() {}
  virtual void SetReadOnly(bool value) { readOnly_ = value; }
  virtual void SetValue(const platform::TVariant& value) { valueType_ = value.VarType(); }
  virtual void GetValue(platform::TVariant& value) = 0;
  virtual void SetOnChange(const platform::TNotifyEvent& event) { onChange_ = event; }
  virtual void AfterChange() {}

 private:
  platform::TControl* control_;
  bool readOnly_ = false;
  platform::TVarType valueType_ = platform::varEmpty;
  platform::TNotifyEvent onChange_;
};

// A rules class: its name and how to make one for a control. Making one
// for a control that is not of the class the rules serve raises
// EInvalidCast.
class TQXEditorControlRulesClass {
 public:
  using TFactory = std::unique_ptr<TQXEditorControlRules> (*)(platform::TControl* control);
  TQXEditorControlRulesClass(std::string name, TFactory factory) : name_(std::move(name)), factory_(factory) {}
  const std::string& Name() const { return name_; }
  std::unique_ptr<TQXEditorControlRules> Create(platform::TControl* control) const { return factory_(control); }

 private:
  std::string name_;
  TFactory factory_;
};

struct TQXEditorControlRulesItem {
  const platform::TMetaClass* ControlClass = nullptr;
  const TQXEditorControlRulesClass* RulesClass = nullptr;
};

class TQXEditorControlRulesRegistry : public platform::TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // "Index out of bounds" for an index outside the list.
  const TQXEditorControlRulesItem& GetItem(int index) const;
  // The pair of exactly that class (descendants do not match); -1 when none.
  int IndexOf(const platform::TMetaClass& controlClass) const;
  // Nothing when the class is registered already: the first pair stays.
  void Register(const platform::TMetaClass& controlClass, const TQXEditorControlRulesClass& rulesClass);

 private:
  std::vector<TQXEditorControlRulesItem> items_;
};

// The registry of the library's editor controls: empty until the program's
// start-up fills it (StartEditorControlRules), freed when the program ends.
TQXEditorControlRulesRegistry& EditorControlRulesRegistry();
// Fills the registry with the 27 pairs, in their order; a second call adds
// nothing. A program whose editors generic code may serve calls it at
// start-up, before any window is made.
void StartEditorControlRules();

// The field component a field-bound control's rules carry as their value:
// a bare varByRef variant referring to the component.
platform::TVariant FieldReference(platform::TComponent* field);

}  // namespace qx::controls
