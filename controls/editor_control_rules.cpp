#include "controls/editor_control_rules.h"

#include <type_traits>

#include "components/fields.h"
#include "components/numeric_edits.h"
#include "controls/choice_controls.h"
#include "controls/data_controls.h"
#include "controls/lookup_combo.h"
#include "foundation/object.h"
#include "foundation/value_kinds.h"
#include "platform/conversion_error.h"
#include "platform/ui/editors.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "tables/storage/storage_messages.h"

namespace qx::controls {

using namespace platform;

namespace {

inline constexpr const char* kInvalidFieldReference = "Invalid field reference";

// The control as the class the rules serve.
template <class C>
C* As(TControl* control) {
  auto* typed = dynamic_cast<C*>(control);
  if (!typed) throw EInvalidCast("Invalid class typecast");
  return typed;
}

// Text editors: ReadOnly, Text and OnChange of their own.
template <class C>
class TextRules : public TQXEditorControlRules {
 public:
  explicit TextRules(TControl* control) : TQXEditorControlRules(control), control_(As<C>(control)) {}
  void Prepare() override {
    TQXEditorControlRules::Prepare();
    if constexpr (std::is_same_v<C, TLabeledEdit>) {
      if (control_->EditLabel()) control_->EditLabel()->SetCaption(std::string());
    }
  }
  void SetReadOnly(bool value) override {
    TQXEditorControlRules::SetReadOnly(value);
    control_->SetReadOnly(value);
  }
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetText(value.ToString());
  }
  void GetValue(TVariant& value) override { value = StrToVariantByType(control_->Text(), ValueType()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    control_->OnChange = event;
  }

 private:
  C* control_;
};

// Panels, labels and static texts: the caption is the value; nothing else
// of theirs changes.
template <class C>
class CaptionRules : public TQXEditorControlRules {
 public:
  explicit CaptionRules(TControl* control) : TQXEditorControlRules(control), control_(As<C>(control)) {}
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetCaption(value.ToString());
  }
  void GetValue(TVariant& value) override { value = StrToVariantByType(control_->Caption(), ValueType()); }

 private:
  C* control_;
};

class CheckBoxRules : public TQXEditorControlRules {
 public:
  explicit CheckBoxRules(TControl* control) : TQXEditorControlRules(control), control_(As<TCheckBox>(control)) {}
  void Prepare() override {
    TQXEditorControlRules::Prepare();
    control_->SetCaption(std::string());
  }
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetChecked(value.ToBoolean());
  }
  void GetValue(TVariant& value) override { value = TVariant::Boolean(control_->Checked()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    control_->OnClick = event;
  }

 private:
  TCheckBox* control_;
};

class DateTimePickerRules : public TQXEditorControlRules {
 public:
  explicit DateTimePickerRules(TControl* control)
      : TQXEditorControlRules(control), control_(As<TDateTimePicker>(control)) {}
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetDateTime(value.ToDouble());
  }
  void GetValue(TVariant& value) override { value = TVariant::Date(control_->DateTime()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    control_->OnChange = event;
  }

 private:
  TDateTimePicker* control_;
};

template <class C>
class ComboBoxRules : public TQXEditorControlRules {
 public:
  explicit ComboBoxRules(TControl* control) : TQXEditorControlRules(control), control_(As<C>(control)) {}
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetItemIndex(value.ToInteger());
  }
  void GetValue(TVariant& value) override { value = TVariant::Integer(control_->ItemIndex()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    control_->OnChange = event;
  }

 private:
  C* control_;
};

// The field-bound controls: the value is the bound field component. Which
// of their own settings each one takes is read from its class.
template <class C>
class FieldRules : public TQXEditorControlRules {
 public:
  explicit FieldRules(TControl* control) : TQXEditorControlRules(control), control_(As<C>(control)) {}

  void Prepare() override {
    TQXEditorControlRules::Prepare();
    if constexpr (std::is_same_v<C, TQXDWLabeledEdit>) {
      if (control_->EditLabel()) control_->EditLabel()->SetCaption(std::string());
    }
    if constexpr (std::is_same_v<C, TQXDWCheckBox>) control_->SetCaption(std::string());
    if constexpr (!std::is_same_v<C, TQXDWText>) control_->SetAutoSave(true);
  }
  void SetReadOnly(bool value) override {
    TQXEditorControlRules::SetReadOnly(value);
    if constexpr (!std::is_same_v<C, TQXDWText>) control_->SetReadOnly(value);
  }
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    TQXCustomField* field = FieldOf(value);
    if constexpr (std::is_same_v<C, TQXDWDateTimePicker>) {
      auto* dateField = dynamic_cast<components::TQXDateTimeField*>(field);
      if (field && !dateField) RaiseQXErrorMsg("SetValue", this, kInvalidFieldReference);
      control_->SetField(dateField);
    } else {
      control_->SetField(field);
    }
  }
  void GetValue(TVariant& value) override { value = FieldReference(control_->Field()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    if constexpr (std::is_same_v<C, TQXDWCheckBox>)
      control_->OnClick = event;
    else if constexpr (!std::is_same_v<C, TQXDWText>)
      control_->OnChange = event;
  }
  void AfterChange() override {
    TQXEditorControlRules::AfterChange();
    if constexpr (std::is_same_v<C, TQXDWLookupComboBox>)
      control_->List()->SelectFocused();
    else if constexpr (!std::is_same_v<C, TQXDWText>)
      control_->SaveValue();
  }

 private:
  // Empty and Null give no field; anything but a reference to a field
  // component is refused.
  TQXCustomField* FieldOf(const TVariant& value) {
    if (value.IsEmptyOrNull()) return nullptr;
    auto* component = value.IsByRef() ? static_cast<TComponent*>(value.RawRef()) : nullptr;
    auto* field = dynamic_cast<TQXCustomField*>(component);
    if (!field) RaiseQXErrorMsg("SetValue", this, kInvalidFieldReference);
    return field;
  }
  C* control_;
};

template <class Rules>
std::unique_ptr<TQXEditorControlRules> Make(TControl* control) {
  return std::make_unique<Rules>(control);
}

// One rules class per served control class, named after it.
template <template <class> class Rules, class C>
const TQXEditorControlRulesClass& RulesClassOf() {
  static const TQXEditorControlRulesClass cls("TQXEditorControlRules" + C::StaticClass().Name(), &Make<Rules<C>>);
  return cls;
}

template <class Rules>
const TQXEditorControlRulesClass& PlainRulesClass(const char* controlClass) {
  static const TQXEditorControlRulesClass cls(std::string("TQXEditorControlRules") + controlClass, &Make<Rules>);
  return cls;
}

TQXEditorControlRulesRegistry MakeRegistry() {
  TQXEditorControlRulesRegistry registry;
  auto add = [&registry](const TMetaClass& control, const TQXEditorControlRulesClass& rules) {
    registry.Register(control, rules);
  };
  const TQXEditorControlRulesClass& maskEditRules = RulesClassOf<TextRules, TMaskEdit>();
  add(TEdit::StaticClass(), RulesClassOf<TextRules, TEdit>());
  add(TMemo::StaticClass(), RulesClassOf<TextRules, TMemo>());
  add(TMaskEdit::StaticClass(), maskEditRules);
  add(TLabeledEdit::StaticClass(), RulesClassOf<TextRules, TLabeledEdit>());
  add(TRichEdit::StaticClass(), RulesClassOf<TextRules, TRichEdit>());
  add(TCheckBox::StaticClass(), PlainRulesClass<CheckBoxRules>("TCheckBox"));
  add(TDateTimePicker::StaticClass(), PlainRulesClass<DateTimePickerRules>("TDateTimePicker"));
  add(TComboBox::StaticClass(), RulesClassOf<ComboBoxRules, TComboBox>());
  add(TComboBoxEx::StaticClass(), RulesClassOf<ComboBoxRules, TComboBoxEx>());
  add(TSpinEdit::StaticClass(), RulesClassOf<TextRules, TSpinEdit>());
  add(TQXDWEdit::StaticClass(), RulesClassOf<FieldRules, TQXDWEdit>());
  add(TQXDWLookupComboBox::StaticClass(), RulesClassOf<FieldRules, TQXDWLookupComboBox>());
  add(TQXDWMemo::StaticClass(), RulesClassOf<FieldRules, TQXDWMemo>());
  add(TQXDWLabeledEdit::StaticClass(), RulesClassOf<FieldRules, TQXDWLabeledEdit>());
  add(TQXDWCheckBox::StaticClass(), RulesClassOf<FieldRules, TQXDWCheckBox>());
  add(TQXDWComboBox::StaticClass(), RulesClassOf<FieldRules, TQXDWComboBox>());
  add(TQXDWDateTimePicker::StaticClass(), RulesClassOf<FieldRules, TQXDWDateTimePicker>());
  add(TLabel::StaticClass(), RulesClassOf<CaptionRules, TLabel>());
  add(TPanel::StaticClass(), RulesClassOf<CaptionRules, TPanel>());
  add(TStaticText::StaticClass(), RulesClassOf<CaptionRules, TStaticText>());
  add(TQXDWText::StaticClass(), RulesClassOf<FieldRules, TQXDWText>());
  // The numeric, date and time edits are mask edits to the rules.
  add(components::TQXIntegerEdit::StaticClass(), maskEditRules);
  add(components::TQXCardinalEdit::StaticClass(), maskEditRules);
  add(components::TQXFloatEdit::StaticClass(), maskEditRules);
  add(components::TQXCurrencyEdit::StaticClass(), maskEditRules);
  add(components::TQXDateEdit::StaticClass(), maskEditRules);
  add(components::TQXTimeEdit::StaticClass(), maskEditRules);
  return registry;
}

TQXEditorControlRulesRegistry& FillRegistry() {
  static TQXEditorControlRulesRegistry registry = MakeRegistry();
  return registry;
}

// Filled at start-up, as the control classes are registered.
const bool kEditorControlRulesRegistered = FillRegistry().Count() > 0;

}  // namespace

const TQXEditorControlRulesItem& TQXEditorControlRulesRegistry::GetItem(int index) const {
  if (index < 0 || index >= Count()) RaiseQXErrorMsg(nullptr, this, kMsgIndexOutOfBounds);
  return items_[static_cast<std::size_t>(index)];
}

int TQXEditorControlRulesRegistry::IndexOf(const TMetaClass& controlClass) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ControlClass == &controlClass) return static_cast<int>(i);
  return -1;
}

void TQXEditorControlRulesRegistry::Register(const TMetaClass& controlClass,
                                             const TQXEditorControlRulesClass& rulesClass) {
  if (IndexOf(controlClass) >= 0) return;
  items_.push_back({&controlClass, &rulesClass});
}

TQXEditorControlRulesRegistry& EditorControlRulesRegistry() { return FillRegistry(); }

TVariant FieldReference(TComponent* field) { return TVariant::ByRef(varEmpty, field); }

}  // namespace qx::controls
