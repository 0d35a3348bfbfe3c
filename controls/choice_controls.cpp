/*
 * Binds a check box, a date and time picker and a combo box to a dataset field, showing its value
 * and writing the user's choice back. Notices from the data side pass through LinkNotify to
 * DataSourceNotify, which sorts them into a Step and updates the window inside binding_.Internal,
 * so that the update is not taken for user input. User input sets modified_, and SaveValue then
 * posts through StoreValue if autoSave_ is on and no post button is attached. A field assigned
 * while the form loads is shown only from Loaded.
 */
#include "controls/choice_controls.h"

#include <cmath>

#include "controls/post_button.h"
#include "platform/class_info.h"
#include "platform/ui/types.h"

namespace qx::controls {

using namespace platform;
using components::qncClosed;
using components::qncControlsEnabled;
using components::TQXDateTimeField;

namespace {

// What a notice asks of a control. Enable stands for more than its name: the controls restore
// their enabled state and then also show the value, as for Show.
enum class Step { Nothing, Show, Closed, Enable };

// The codes the three controls answer: the same table for all of them.
Step StepOf(std::uint8_t code) {
  switch (code) {
    case qncControlsEnabled: return Step::Enable;
    case qncClosed: return Step::Closed;
    case components::qncOpened:
    case components::qncNext:
    case components::qncPrior:
    case components::qncRefreshed:
    case components::qncAppended:
    case components::qncDeleted:
    case components::qncCancelled:
    case components::qncRecordChanged:
    case components::qncScrolled:
      return Step::Show;
    // Codes not listed leave the control as it is, so a new code has to be added above before the
    // controls react to it.
    default: return Step::Nothing;
  }
}

// Only Shift, Alt and Ctrl count; other bits in the shift state, such as mouse buttons, do not
// matter.
bool NoModifiers(TShiftState shift) { return (shift & (ssShift | ssAlt | ssCtrl)) == 0; }

// Compares types without the top bit of the code: 0x85 and 0x05 both give 0x05. The field must not
// be null, so callers test it or the binding first.
int TypeCode(const TQXCustomField* field) { return static_cast<int>(field->FieldType()) & 0x7F; }

}  // namespace

// ---------------------------------------------------------------------------
// TQXDWCheckBox

TQXDWCheckBox::TQXDWCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}

void TQXDWCheckBox::BeforeDestruction() {
  // The binding is cut while the control is still whole, so that no notice from the field reaches
  // a control that is partly torn down.
  binding_.Bind<TQXDWCheckBox>(this, nullptr, &TQXDWCheckBox::LinkNotify);
  TCustomCheckBox::BeforeDestruction();
}

void TQXDWCheckBox::SetField(TQXCustomField* field) {
  if (field == binding_.Field()) return;
  // The type is checked before Bind, so a field of the wrong type is never bound. FieldState
  // relies on this when it casts the field to TQXBooleanField.
  if (field && TypeCode(field) != qftBoolean) RaiseControlErrorMsg("SetField", this, "Types mismatch");
  binding_.Bind(this, field, &TQXDWCheckBox::LinkNotify);
  if (!Loading()) DataSourceNotify(true);
}

// Both sides can forbid a change: the control through readOnly_ and the field through its own
// ReadOnly.
bool TQXDWCheckBox::CanModify() const {
  return binding_.Field() && !readOnly_ && !binding_.Field()->ReadOnly();
}

// The wish is remembered apart from the window's state. DataSourceNotify restores it through the
// base class's SetEnabled, which leaves enabledValue alone.
void TQXDWCheckBox::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TCustomCheckBox::SetEnabled(enabled);
}

void TQXDWCheckBox::Loaded() {
  TCustomCheckBox::Loaded();
  DataSourceNotify(true);
}

void TQXDWCheckBox::Notification(TComponent* component, TOperation operation) {
  TCustomCheckBox::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // A component that goes away may be the field or the post button, so both references are tested
  // and dropped before they can dangle.
  if (component == binding_.Field()) SetField(nullptr);
  if (component == binding_.PostButton()) SetPostButton(nullptr);
}

void TQXDWCheckBox::LinkNotify(TComponent*) {
  // A hidden box skips the notice. Nothing is lost, because VisibleChanged shows the current value
  // by force.
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

// Gray means that there is no value to show: no usable binding, an inactive or empty source, or an
// empty field. The tests run from the binding inward, so the source and field are touched only
// once the binding is ready.
TCheckBoxState TQXDWCheckBox::FieldState() const {
  if (Designing()) return cbUnchecked;
  TQXCustomField* field = binding_.Field();
  if (!binding_.Ready() || !binding_.SourceActive() || binding_.Source()->Empty() || field->IsEmpty()) return cbGrayed;
  return static_cast<components::TQXBooleanField*>(field)->Value() ? cbChecked : cbUnchecked;
}

void TQXDWCheckBox::DataSourceNotify(bool force) {
  if (!binding_.Ready() || Designing()) return;
  // A forced call has no notice behind it, so the code in the binding is not consulted and the
  // value is simply shown.
  const Step step = force ? Step::Show : StepOf(binding_.Code());
  if (step == Step::Enable) TCustomCheckBox::SetEnabled(binding_.enabledValue);
  if (step == Step::Closed) SetCheckState(cbGrayed, true);
  if (step == Step::Show || step == Step::Enable) SetCheckState(FieldState(), true);
}

// The one way to set the state from code here. An internal call shows the field's value and so
// needs no permission to modify; a user's call does, and is then stored. Neither gets through
// while busy_ is set.
void TQXDWCheckBox::SetCheckState(TCheckBoxState state, bool internal) {
  if (busy_ || (!internal && !CanModify())) return;
  WithFlag(busy_, [&] {
    if (internal) {
      binding_.Internal([&] { SetState(state); });
    } else {
      SetState(state);
      UserChanged();
    }
  });
}

void TQXDWCheckBox::Toggle() {
  if (busy_ || !CanModify()) return;
  // busy_ stays up during the base call, so that a nested SetChecked or SetCheckState returns at
  // once and the change is not handled twice.
  WithFlag(busy_, [&] {
    const TCheckBoxState before = State();
    TCustomCheckBox::Toggle();
    // The base class may leave the state as it was; then nothing is marked as modified or saved.
    if (State() != before) UserChanged();
  });
}

void TQXDWCheckBox::SetChecked(bool on) {
  if (busy_ || !CanModify()) return;
  WithFlag(busy_, [&] {
    const TCheckBoxState before = State();
    TCustomCheckBox::SetChecked(on);
    // A change made inside binding_.Internal came from the field, and storing it would write the
    // field's own value back.
    if (State() != before && !binding_.InInternal()) UserChanged();
  });
}

// The order counts: SaveValue returns at once unless modified_ is already set.
void TQXDWCheckBox::UserChanged() {
  binding_.EnablePostButton();
  modified_ = true;
  SaveValue();
}

void TQXDWCheckBox::StoreValue() {
  const TCheckBoxState state = State();
  // The three states map to three texts: checked to TRUE, unchecked to FALSE and gray to an empty
  // text. The flag below is cleared only after this call returns, so an error here leaves the box
  // marked as modified.
  components::SetFieldText(binding_.Field(), state == cbChecked ? "TRUE" : state == cbUnchecked ? "FALSE" : "");
  modified_ = false;
}

void TQXDWCheckBox::SaveValue() {
  // With a post button attached the change waits for the button, and without autoSave_ it stays in
  // the box. An unmodified box writes nothing, so leaving it does not touch the record.
  if (!binding_.Ready() || readOnly_ || !binding_.SourceActive() || !modified_ || PostButton() || !autoSave_) return;
  // A refused value: the box shows the field's value again.
  PostControlValue(binding_.Source(), [this] { StoreValue(); },
                   [this] {
                     modified_ = false;
                     // This often runs from within UserChanged, with busy_ set, and SetCheckState
                     // would then refuse to show the old value. The flag is lowered for that one
                     // call and put back to what it was.
                     const bool was = busy_;
                     busy_ = false;
                     DataSourceNotify(true);
                     busy_ = was;
                   });
}

// The base class sees the key first and may change it, since it is passed by reference. A plain
// Delete then takes the user's path through SetCheckState, which ends in StoreValue writing an
// empty text.
void TQXDWCheckBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomCheckBox::KeyDown(key, shift);
  // Delete empties the field, whether or not the box offers the grayed
  // state to clicks.
  if (key == VK_DELETE && NoModifiers(shift)) SetCheckState(cbGrayed, false);
}

void TQXDWCheckBox::DoExit() {
  // Saving comes before the base class's exit handling, so what runs there finds the field up to
  // date.
  if (autoSave_) SaveValue();
  TCustomCheckBox::DoExit();
}

void TQXDWCheckBox::VisibleChanged() {
  TCustomCheckBox::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// TQXDWDateTimePicker

TQXDWDateTimePicker::TQXDWDateTimePicker(TComponent* owner) : TDateTimePicker(owner) {}

void TQXDWDateTimePicker::BeforeDestruction() {
  binding_.Bind<TQXDWDateTimePicker>(this, nullptr, &TQXDWDateTimePicker::LinkNotify);
  TDateTimePicker::BeforeDestruction();
}

// The cast rests on the parameter type of SetField, which takes date and time fields only.
TQXDateTimeField* TQXDWDateTimePicker::Field() const { return static_cast<TQXDateTimeField*>(binding_.Field()); }

void TQXDWDateTimePicker::SetField(TQXDateTimeField* field) {
  if (field == binding_.Field()) return;
  binding_.Bind(this, field, &TQXDWDateTimePicker::LinkNotify);
  if (field) {
    // The picker's kind follows the field. A field with both parts gets the date kind, and other
    // type codes leave the kind as it was.
    switch (TypeCode(field)) {
      case qftDate:
      case qftDateTime:
      case qftSmallDateTime: SetKind(dtkDate); break;
      case qftTime:
      case qftSmallTime: SetKind(dtkTime); break;
      default: break;
    }
  }
  if (!Loading()) DataSourceNotify(true);
}

void TQXDWDateTimePicker::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TDateTimePicker::SetEnabled(enabled);
}

void TQXDWDateTimePicker::Loaded() {
  TDateTimePicker::Loaded();
  DataSourceNotify(true);
}

void TQXDWDateTimePicker::Notification(TComponent* component, TOperation operation) {
  TDateTimePicker::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == binding_.Field()) SetField(nullptr);
  if (component == binding_.PostButton()) SetPostButton(nullptr);
}

void TQXDWDateTimePicker::LinkNotify(TComponent*) {
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

// 0 stands for no date: design time, no ready binding, an inactive or empty source, or an empty
// field. Otherwise the part that suits the type is taken: from 45000.75 a date field gives 45000,
// a time field 0.75 and a combined field the whole value.
TDateTime TQXDWDateTimePicker::FieldDate() const {
  if (Designing() || !binding_.Ready() || !binding_.SourceActive() || binding_.Source()->Empty()) return 0;
  TQXDateTimeField* field = Field();
  if (field->IsEmpty()) return 0;
  switch (TypeCode(field)) {
    case qftDate: return field->Date();
    case qftTime:
    case qftSmallTime: return field->Time();
    case qftDateTime:
    case qftSmallDateTime: return field->Value();
    default: return 0;
  }
}

// The internal mark makes Change pass the new date on to the base class without storing it.
void TQXDWDateTimePicker::ShowDate(TDateTime value) {
  binding_.Internal([&] { SetDateTime(value); });
}

void TQXDWDateTimePicker::DataSourceNotify(bool force) {
  if (binding_.Ready() && !Designing()) {
    const Step step = force ? Step::Show : StepOf(binding_.Code());
    if (step == Step::Enable) TDateTimePicker::SetEnabled(binding_.enabledValue);
    // While the source is closed FieldDate is 0, and the window keeps the
    // date it had.
    if (step != Step::Nothing && binding_.SourceActive()) ShowDate(FieldDate());
  }
  modified_ = false;
}

void TQXDWDateTimePicker::Change() {
  // The window moved because the field was shown, not because the user chose something, so nothing
  // is marked or saved.
  if (binding_.InInternal()) return TDateTimePicker::Change();
  if (readOnly_ || !binding_.Ready() || !binding_.SourceActive()) {
    // The value is not taken: the window shows the field's value again.
    ShowDate(FieldDate());
    return;
  }
  TDateTimePicker::Change();
  // Set before the save below, which does nothing for an unmodified picker. With a post button the
  // mark stays until the button is used.
  modified_ = true;
  if (PostButton())
    binding_.EnablePostButton();
  else
    SaveValue();
}

void TQXDWDateTimePicker::StoreValue() {
  // Tested again here because the source may no longer be active when this runs, and the field
  // could not take a value then.
  if (!binding_.SourceActive()) return;
  TQXDateTimeField* field = Field();
  // A refused value leaves the field as it was and the record in edit with
  // the user's other changes; the error goes on to the caller.
  switch (TypeCode(field)) {
    // A date field receives the day alone and a time field the fraction alone, so the part that
    // the picker does not show cannot slip into the field.
    case qftDate: field->SetDate(Date()); break;
    case qftTime:
    case qftSmallTime: field->SetTime(Time()); break;
    case qftDateTime:
    case qftSmallDateTime: field->SetValue(DateTime()); break;
    default: break;
  }
  modified_ = false;
}

void TQXDWDateTimePicker::SaveValue() {
  if (!binding_.Ready() || readOnly_ || !binding_.SourceActive() || !modified_ || PostButton() || !autoSave_) return;
  PostControlValue(binding_.Source(), [this] { StoreValue(); },
                   [this] {
                     // The refused date is given up, so that DoExit does not try to post it a
                     // second time.
                     modified_ = false;
                     DataSourceNotify(true);
                   });
}

void TQXDWDateTimePicker::KeyPress(char& key) {
  // The filter gets the key by reference before the base class does, so the base class works with
  // whatever the filter leaves.
  binding_.FilterChar(key);
  TDateTimePicker::KeyPress(key);
}

void TQXDWDateTimePicker::KeyDown(std::uint16_t& key, TShiftState shift) {
  // Without a ready binding this is an ordinary picker, and none of the key handling below
  // applies.
  if (!binding_.Ready()) return TDateTimePicker::KeyDown(key, shift);
  if (binding_.KeyDownBlocked(this, key, shift)) return;
  TDateTimePicker::KeyDown(key, shift);
  // Return saves at once instead of waiting for the control to lose focus.
  if (key == VK_RETURN && autoSave_) SaveValue();
  // Escape takes back an unsaved change. Clearing the mark is needed as well, or leaving the
  // picker would save the field's own value again.
  if (key == VK_ESCAPE && modified_) {
    ShowDate(FieldDate());
    modified_ = false;
  }
}

void TQXDWDateTimePicker::DoExit() {
  if (autoSave_) SaveValue();
  TDateTimePicker::DoExit();
}

void TQXDWDateTimePicker::VisibleChanged() {
  TDateTimePicker::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// Key/value list subscriptions

std::int16_t AddKeyValueListObserver(TQXKeyValueList* list, TObject* observer, TQXObjectCallback callback) {
  // A null list is allowed and gives -1, so SetKeyValues can call this without a test when the
  // list is taken away.
  return list ? list->Observers().Add(observer, std::move(callback)) : -1;
}

void RemoveKeyValueListObserver(TQXKeyValueList* list, TObject* observer) {
  if (list) list->Observers().Remove(observer);
}

// ---------------------------------------------------------------------------
// TQXDWComboBox

TQXDWComboBox::TQXDWComboBox(TComponent* owner) : TCustomComboBox(owner) {
  // At design time the box must be able to show free text, since SetField puts the field's name
  // there. At run time only entries of the list can be chosen.
  SetStyle(Designing() ? csDropDown : csDropDownList);
}

void TQXDWComboBox::BeforeDestruction() {
  binding_.Bind<TQXDWComboBox>(this, nullptr, &TQXDWComboBox::LinkNotify);
  // The list can outlive the box, and its observer entry would then call into a destroyed object.
  RemoveKeyValueListObserver(keyValues_, this);
  keyValues_ = nullptr;
  TCustomComboBox::BeforeDestruction();
}

void TQXDWComboBox::SetField(TQXCustomField* field) {
  if (field == binding_.Field()) return;
  // There is no type test as in the check box, since values travel as variants and the pair list
  // decides what can be chosen.
  binding_.Bind(this, field, &TQXDWComboBox::LinkNotify);
  if (Designing())
    SetText(field ? field->FieldName() : Name());
  else if (!Loading())
    DataSourceNotify(true);
}

void TQXDWComboBox::SetKeyValues(TQXKeyValueList* list) {
  if (list == keyValues_) return;
  // The old list is left before the new one is taken, so the box never listens to two lists.
  RemoveKeyValueListObserver(keyValues_, this);
  keyValues_ = list;
  AddKeyValueListObserver(keyValues_, this,
                          [this](TObject* observer, bool changed) { KeyValuesNotify(observer, changed); });
  // The items come first: DataSourceNotify picks an index, and that index has to point into the
  // new items.
  FillItems();
  DataSourceNotify(true);
}

void TQXDWComboBox::KeyValuesNotify(TObject*, bool changed) {
  // A list that goes away is only forgotten: its subscriber list is being
  // torn down. Its items go with it, since choosing one could no longer
  // give a value.
  if (!changed) keyValues_ = nullptr;
  FillItems();
  // The pairs may have moved: unless the user holds an unsaved choice, the
  // box shows the field's value among the new pairs rather than whatever
  // pair now sits at the old index.
  if (!modified_) DataSourceNotify(true);
}

void TQXDWComboBox::FillItems() {
  // Read before the items are replaced, since a new set of items can reset the selection.
  const int index = ItemIndex();
  std::vector<std::string> items;
  if (keyValues_) {
    TQXKeyValue pair;
    for (std::int16_t i = 0; i < keyValues_->Count(); ++i) {
      keyValues_->GetItem(i, pair);
      // Item i shows the key of pair i. SelectedValue uses the item index as the pair index, so
      // the items must not be sorted or filtered.
      items.push_back(pair.Key);
    }
  }
  binding_.Internal([&] {
    SetItems(items);
    // The old position is kept only if it still exists: index 4 is not restored when just three
    // items are left.
    if (index >= 0 && index < static_cast<int>(items.size())) SetItemIndex(index);
  });
}

// Returns an empty variant if nothing is selected, there is no list, or the index lies past its
// end. StoreValue passes that on, which is how clearing the choice empties the field.
TVariant TQXDWComboBox::SelectedValue() const {
  if (ItemIndex() < 0 || !keyValues_ || ItemIndex() >= keyValues_->Count()) return {};
  TQXKeyValue pair;
  keyValues_->GetItem(static_cast<std::int16_t>(ItemIndex()), pair);
  return pair.Value;
}

bool TQXDWComboBox::CanModify() const {
  return binding_.Field() && !readOnly_ && !binding_.Field()->ReadOnly();
}

void TQXDWComboBox::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TCustomComboBox::SetEnabled(enabled);
}

void TQXDWComboBox::Loaded() {
  TCustomComboBox::Loaded();
  DataSourceNotify(true);
}

void TQXDWComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == binding_.Field()) SetField(nullptr);
  if (component == binding_.PostButton()) SetPostButton(nullptr);
}

void TQXDWComboBox::LinkNotify(TComponent*) {
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

void TQXDWComboBox::ShowValue() {
  // The field holds the pair's value while the box displays its key, so the lookup goes by value.
  // Without a list the index is -1 and nothing is selected.
  const int index = keyValues_ ? keyValues_->IndexOfValue(components::GetFieldVariant(binding_.Field())) : -1;
  binding_.Internal([&] { SetItemIndex(index); });
}

void TQXDWComboBox::DataSourceNotify(bool force) {
  if (!binding_.Ready() || Designing()) return;
  const Step step = force ? Step::Show : StepOf(binding_.Code());
  if (step == Step::Enable) TCustomComboBox::SetEnabled(binding_.enabledValue);
  if (step == Step::Closed) binding_.Internal([&] { SetItemIndex(-1); });
  if (step == Step::Show || step == Step::Enable) ShowValue();
}

bool TQXDWComboBox::CanChangeIndex(int newIndex) {
  // Refuses the change before it happens, so nothing has to be rolled back for a read-only field.
  // busy_ also blocks a second change while the first is being stored.
  if (busy_ || !CanModify()) return false;
  return TCustomComboBox::CanChangeIndex(newIndex);
}

void TQXDWComboBox::Change() {
  TCustomComboBox::Change();
  // Only the user's choice is stored. busy_ is up meanwhile, so that CanChangeIndex turns down
  // changes that arrive during the save.
  if (!binding_.InInternal()) WithFlag(busy_, [this] { UserChanged(); });
}

void TQXDWComboBox::UserChanged() {
  binding_.EnablePostButton();
  modified_ = true;
  SaveValue();
}

void TQXDWComboBox::StoreValue() {
  components::SetFieldVariant(binding_.Field(), SelectedValue());
  modified_ = false;
}

void TQXDWComboBox::SaveValue() {
  // A missing list stops the save, because SelectedValue would be empty then and would wipe the
  // field.
  if (!keyValues_ || !binding_.Field() || readOnly_ || !binding_.SourceActive() || !modified_ || PostButton() ||
      !autoSave_)
    return;
  PostControlValue(binding_.Source(), [this] { StoreValue(); }, [this] { DataSourceNotify(true); });
}

void TQXDWComboBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomComboBox::KeyDown(key, shift);
  // Delete takes the choice away: the field becomes empty.
  if (key == VK_DELETE && NoModifiers(shift) && !busy_ && CanModify()) {
    // The selection is cleared before UserChanged runs, so a save made there finds no selected
    // pair and stores an empty value.
    WithFlag(busy_, [this] {
      SetItemIndex(-1);
      UserChanged();
    });
  }
}

void TQXDWComboBox::DoExit() {
  if (autoSave_) SaveValue();
  TCustomComboBox::DoExit();
}

void TQXDWComboBox::VisibleChanged() {
  TCustomComboBox::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// Form streaming

const TMetaClass& TQXDWCheckBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWCheckBox, TCustomCheckBox>("TQXDWCheckBox", [](TClassBuilder<TQXDWCheckBox>& b) {
        b.Boolean("AutoSave", &TQXDWCheckBox::AutoSave, &TQXDWCheckBox::SetAutoSave).Default(0);
        // Reading a form goes through SetField, which binds at once but leaves the display to
        // Loaded.
        b.Component("Field", &TQXDWCheckBox::Field, &TQXDWCheckBox::SetField);
        b.Component("PostButton", &TQXDWCheckBox::PostButton, &TQXDWCheckBox::SetPostButton);
        b.Boolean("ReadOnly", &TQXDWCheckBox::ReadOnly, &TQXDWCheckBox::SetReadOnly).Default(0);
      });
  return meta;
}

const TMetaClass& TQXDWDateTimePicker::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDWDateTimePicker, TDateTimePicker>(
      "TQXDWDateTimePicker", [](TClassBuilder<TQXDWDateTimePicker>& b) {
        b.Boolean("AutoSave", &TQXDWDateTimePicker::AutoSave, &TQXDWDateTimePicker::SetAutoSave).Default(0);
        // The property deals in plain components, while SetField wants a date and time field, so a
        // separate pair of accessors stands between them.
        b.Component("Field", &TQXDWDateTimePicker::FieldComponent, &TQXDWDateTimePicker::SetFieldComponent);
        b.Component("PostButton", &TQXDWDateTimePicker::PostButton, &TQXDWDateTimePicker::SetPostButton);
        b.Boolean("ReadOnly", &TQXDWDateTimePicker::ReadOnly, &TQXDWDateTimePicker::SetReadOnly).Default(0);
      });
  return meta;
}

const TMetaClass& TQXDWComboBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWComboBox, TCustomComboBox>("TQXDWComboBox", [](TClassBuilder<TQXDWComboBox>& b) {
        // The pair list is not among the published properties, so code has to attach it with
        // SetKeyValues.
        b.Boolean("AutoSave", &TQXDWComboBox::AutoSave, &TQXDWComboBox::SetAutoSave).Default(0);
        b.Component("Field", &TQXDWComboBox::Field, &TQXDWComboBox::SetField);
        b.Component("PostButton", &TQXDWComboBox::PostButton, &TQXDWComboBox::SetPostButton);
        b.Boolean("ReadOnly", &TQXDWComboBox::ReadOnly, &TQXDWComboBox::SetReadOnly).Default(0);
      });
  return meta;
}

}  // namespace qx::controls
