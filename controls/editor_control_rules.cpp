/*
 * Adapts unlike editor controls to one interface through class templates, and fills the table that
 * pairs a control class with its adapter. A caller looks up the control's metaclass with IndexOf,
 * takes the pair with GetItem and calls Create, which runs the factory Make and casts the control
 * to its concrete class. Overrides call the base first, which records the state, and then act on
 * the control through the typed pointer. Reading a text back depends on the type recorded by an
 * earlier SetValue. The table is empty until StartEditorControlRules has run.
 */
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
  // A null control also ends in the exception, because dynamic_cast of null gives null. Rules
  // objects therefore never hold a null typed pointer.
  auto* typed = dynamic_cast<C*>(control);
  if (!typed) throw EInvalidCast("Invalid class typecast");
  return typed;
}

// Rules that hold their control as the class they serve.
template <class C>
class ControlRules : public TQXEditorControlRules {
 public:
  explicit ControlRules(TControl* control) : TQXEditorControlRules(control), control_(As<C>(control)) {}

 protected:
  // The same control as the base's Control(), kept in its concrete type so that overrides need no
  // further cast. It is not owned and must outlive the rules.
  C* control_;
};

// Rules of a control whose OnChange is the change to hook.
template <class C>
class ChangeRules : public ControlRules<C> {
 public:
  using ControlRules<C>::ControlRules;
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    // Assignment replaces whatever handler the control had; nothing is chained or restored later.
    this->control_->OnChange = event;
  }
};

// Text editors: ReadOnly and Text of their own.
template <class C>
class TextRules : public ChangeRules<C> {
 public:
  using ChangeRules<C>::ChangeRules;
  void Prepare() override {
    TQXEditorControlRules::Prepare();
    // For the other text classes this branch is discarded at compile time, so they need no
    // EditLabel member. The label itself may be null and is tested first.
    if constexpr (std::is_same_v<C, TLabeledEdit>) {
      if (this->control_->EditLabel()) this->control_->EditLabel()->SetCaption(std::string());
    }
  }
  void SetReadOnly(bool value) override {
    TQXEditorControlRules::SetReadOnly(value);
    this->control_->SetReadOnly(value);
  }
  void SetValue(const TVariant& value) override {
    // The type must be recorded here, since the control keeps only text. Putting in the integer 12
    // stores the text "12" and the integer type, and GetValue later converts the text by that
    // type.
    TQXEditorControlRules::SetValue(value);
    this->control_->SetText(value.ToString());
  }
  // Before any SetValue the type passed here is varEmpty.
  void GetValue(TVariant& value) override { value = StrToVariantByType(this->control_->Text(), this->ValueType()); }
};

// Panels, labels and static texts: the caption is the value; nothing else
// of theirs changes.
template <class C>
class CaptionRules : public ControlRules<C> {
 public:
  using ControlRules<C>::ControlRules;
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    this->control_->SetCaption(value.ToString());
  }
  void GetValue(TVariant& value) override {
    value = StrToVariantByType(this->control_->Caption(), this->ValueType());
  }
};

// The value is the checked state, read back as Boolean whatever type was put in. Read-only is only
// recorded by the base; the box itself is not changed.
class CheckBoxRules : public ControlRules<TCheckBox> {
 public:
  using ControlRules::ControlRules;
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
    // The handler goes to OnClick here, while OnChange() of the rules still reports it.
    control_->OnClick = event;
  }
};

class DateTimePickerRules : public ChangeRules<TDateTimePicker> {
 public:
  using ChangeRules::ChangeRules;
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    control_->SetDateTime(value.ToDouble());
  }
  // The result is a Date variant even when the value put in was a plain number, so ValueType()
  // plays no part.
  void GetValue(TVariant& value) override { value = TVariant::Date(control_->DateTime()); }
};

// The value is the position in the list, not the item's text: putting in 2 selects the third item,
// and reading gives the integer 2.
template <class C>
class ComboBoxRules : public ChangeRules<C> {
 public:
  using ChangeRules<C>::ChangeRules;
  void SetValue(const TVariant& value) override {
    TQXEditorControlRules::SetValue(value);
    this->control_->SetItemIndex(value.ToInteger());
  }
  void GetValue(TVariant& value) override { value = TVariant::Integer(this->control_->ItemIndex()); }
};

// The field-bound controls: the value is the bound field component. Which
// of their own settings each one takes is read from its class.
template <class C>
class FieldRules : public ControlRules<C> {
 public:
  using ControlRules<C>::ControlRules;

  void Prepare() override {
    TQXEditorControlRules::Prepare();
    if constexpr (std::is_same_v<C, TQXDWLabeledEdit>) {
      if (this->control_->EditLabel()) this->control_->EditLabel()->SetCaption(std::string());
    }
    if constexpr (std::is_same_v<C, TQXDWCheckBox>) this->control_->SetCaption(std::string());
    // TQXDWText is left out here and in the read-only, change and commit steps below; for it only
    // the bound field is set on the control.
    if constexpr (!std::is_same_v<C, TQXDWText>) this->control_->SetAutoSave(true);
  }
  void SetReadOnly(bool value) override {
    TQXEditorControlRules::SetReadOnly(value);
    if constexpr (!std::is_same_v<C, TQXDWText>) this->control_->SetReadOnly(value);
  }
  void SetValue(const TVariant& value) override {
    // The type is recorded before the value is checked, so a refused value leaves the old field
    // bound but ValueType() already changed.
    TQXEditorControlRules::SetValue(value);
    TQXCustomField* field = FieldOf(value);
    if constexpr (std::is_same_v<C, TQXDWDateTimePicker>) {
      auto* dateField = dynamic_cast<components::TQXDateTimeField*>(field);
      // A null field passes and unbinds the picker; only a real field of another kind than
      // date-time is refused.
      if (field && !dateField) RaiseQXErrorMsg("SetValue", this, kInvalidFieldReference);
      this->control_->SetField(dateField);
    } else {
      this->control_->SetField(field);
    }
  }
  void GetValue(TVariant& value) override { value = FieldReference(this->control_->Field()); }
  void SetOnChange(const TNotifyEvent& event) override {
    TQXEditorControlRules::SetOnChange(event);
    if constexpr (std::is_same_v<C, TQXDWCheckBox>)
      this->control_->OnClick = event;
    else if constexpr (!std::is_same_v<C, TQXDWText>)
      this->control_->OnChange = event;
  }
  void AfterChange() override {
    TQXEditorControlRules::AfterChange();
    // The lookup combo commits by selecting the focused row of its list; the other editing
    // controls save their value directly.
    if constexpr (std::is_same_v<C, TQXDWLookupComboBox>)
      this->control_->List()->SelectFocused();
    else if constexpr (!std::is_same_v<C, TQXDWText>)
      this->control_->SaveValue();
  }

 private:
  // Empty and Null give no field; anything but a reference to a field
  // component (as FieldReference makes it: a bare varByRef) is refused,
  // references to values of other types included.
  TQXCustomField* FieldOf(const TVariant& value) {
    if (value.IsEmptyOrNull()) return nullptr;
    // The cast from a raw pointer is valid only if the reference was made from a TComponent
    // pointer, which the parameter type of FieldReference ensures. Build such variants through
    // that function.
    auto* component = value.VarType() == varByRef ? static_cast<TComponent*>(value.RawRef()) : nullptr;
    auto* field = dynamic_cast<TQXCustomField*>(component);
    if (!field) RaiseQXErrorMsg("SetValue", this, kInvalidFieldReference);
    return field;
  }
};

// A plain function for each rules type, so that its address fits the TFactory function pointer.
template <class Rules>
std::unique_ptr<TQXEditorControlRules> Make(TControl* control) {
  return std::make_unique<Rules>(control);
}

// One rules class per served control class, named after it.
template <template <class> class Rules, class C>
const TQXEditorControlRulesClass& RulesClassOf() {
  // One static object exists per pairing of template and control class. Its address stays fixed,
  // which the registry relies on because it stores pointers to rules classes.
  static const TQXEditorControlRulesClass cls("TQXEditorControlRules" + C::StaticClass().Name(), &Make<Rules<C>>);
  return cls;
}

// For rules that are not templates. The static belongs to the Rules type alone, so the name from
// the first call stays: CheckBoxRules with "TCheckBox" gives "TQXEditorControlRulesTCheckBox". Use
// one control class name per Rules type.
template <class Rules>
const TQXEditorControlRulesClass& PlainRulesClass(const char* controlClass) {
  static const TQXEditorControlRulesClass cls(std::string("TQXEditorControlRules") + controlClass, &Make<Rules>);
  return cls;
}

void FillRegistry(TQXEditorControlRulesRegistry& registry) {
  auto add = [&registry](const TMetaClass& control, const TQXEditorControlRulesClass& rules) {
    registry.Register(control, rules);
  };
  // Shared by seven entries: TMaskEdit and the six component edits at the end. Those six must
  // derive from TMaskEdit, or Create raises EInvalidCast for them. They need entries of their own
  // because lookup does not climb to an ancestor.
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
}

// Lives to the end of the program, which frees it.
TQXEditorControlRulesRegistry& Registry() {
  // Built on first use, so it can be called during start-up without depending on the
  // initialization order of other files.
  static TQXEditorControlRulesRegistry registry;
  return registry;
}

}  // namespace

const TQXEditorControlRulesItem& TQXEditorControlRulesRegistry::GetItem(int index) const {
  // Valid indexes run from 0 to Count() - 1, so the -1 that IndexOf returns for an unknown class
  // raises here.
  if (index < 0 || index >= Count()) RaiseQXErrorMsg(nullptr, this, kMsgIndexOutOfBounds);
  return items_[static_cast<std::size_t>(index)];
}

// Compares metaclass addresses, not names, in a linear search from the first pair.
int TQXEditorControlRulesRegistry::IndexOf(const TMetaClass& controlClass) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ControlClass == &controlClass) return static_cast<int>(i);
  return -1;
}

void TQXEditorControlRulesRegistry::Register(const TMetaClass& controlClass,
                                             const TQXEditorControlRulesClass& rulesClass) {
  // Keeps classes unique in the list, so positions never shift and a later call cannot replace the
  // rules of a registered class.
  if (IndexOf(controlClass) >= 0) return;
  items_.push_back({&controlClass, &rulesClass});
}

TQXEditorControlRulesRegistry& EditorControlRulesRegistry() { return Registry(); }

void StartEditorControlRules() {
  // Register keeps a pair already there, so a second start adds nothing.
  FillRegistry(Registry());
}

// The varEmpty base type leaves the variant type as bare varByRef, the form FieldOf accepts. The
// variant only points at the component, which must stay alive while the variant is in use.
TVariant FieldReference(TComponent* field) { return TVariant::ByRef(varEmpty, field); }

}  // namespace qx::controls
