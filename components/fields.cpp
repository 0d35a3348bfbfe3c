// TQXCustomField: the definition, the engine field's life, the lookup
// set-up with its hooks on the result field, value access and the routines
// for controls. The typed classes and the published properties are in
// typed_fields.cpp.
#include "components/fields.h"

#include <algorithm>
#include <vector>

#include "components/field_messages.h"
#include "components/masters_links.h"
#include "components/table.h"
#include "foundation/object.h"
#include "tables/storage/data_array.h"

namespace qx::components {

namespace {

// Editing or inserting: a field error must not close the data source, which
// would post the half-edited record, nor cancel it, which would lose the
// user's other changes.
bool IsEditing(TQXComDataSource* source) {
  const std::uint8_t state = source->State();
  return state == qdsEdit || state == qdsInsert;
}

// The low 7 bits of a type code.
int TypeCode(const TQXCustomField* field) { return static_cast<int>(field->FieldType()) & 0x7F; }

// The type codes whose values read and write as text.
bool IsTextCode(int code) { return (code >= 1 && code <= 20) || code == 22 || (code >= 26 && code <= 33); }

}  // namespace

// ---------------------------------------------------------------------------
// Life

TQXCustomField::TQXCustomField(TComponent* owner) : TComponent(owner) {
  // The provider holds this field as a plain pointer and calls ApplyProperties through OnCreated
  // when it makes the engine field, so the values collected before then reach the engine from
  // there.
  provider_ = std::make_unique<TQXInternalProviderField>(owner != nullptr && owner->Designing());
  provider_->Owner = this;
  provider_->OnCreated = platform::TEvent<void()>(this, &TQXCustomField::ApplyProperties);
}

TQXCustomField::~TQXCustomField() {
  Teardown();
  provider_.reset();
}

void TQXCustomField::BeforeDestruction() {
  // The table drops its view of this field while both are whole; a failure
  // there must not stop the teardown.
  if (dataSource_ && TableProviderOf(dataSource_) && provider_ && GetLinked()) {
    try {
      if (dataSource_->IsTableField(this)) dataSource_->RemoveField(this);
    } catch (const std::exception&) {
    }
  }
  ReleaseResultHooks();
  TComponent::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// Definition

template <class Step>
void TQXCustomField::DefinitionStep(Step&& step) {
  // The created hook reports only the change from unlinked to linked. A step that leaves the field
  // as it was, or unlinks it, stays quiet, and a step that throws skips the test. The setters of
  // table, kind, name and alias run their provider calls through here, since one of them may
  // supply the last missing part.
  const bool wasLinked = GetLinked();
  step();
  if (!wasLinked && GetLinked()) NotifyFieldCreated(this);
}

TQXProviderTable* TQXCustomField::TableProviderOf(TQXComDataSource* source) const {
  // Null when AsCustomTable finds no table in the source; callers use that as their test for a
  // table.
  TQXCustomTable* table = AsCustomTable(source);
  return table ? table->Provider() : nullptr;
}

bool TQXCustomField::LinkedToSource() const {
  // This is about the component only: a data source is set, and it is not one being destroyed in
  // the designer. GetLinked asks about the engine field instead, and AddToTable needs both.
  return dataSource_ != nullptr && !(dataSource_->Designing() && dataSource_->Destroying());
}

void TQXCustomField::SetDataSource(TQXComDataSource* source) {
  if (source == dataSource_) return;
  if (source && GetLinked()) return;  // a bound field keeps its table
  if (dataSource_) {
    if (LinkedToSource()) {
      if (GetLinked() && TableProviderOf(dataSource_) && dataSource_->IsTableField(this))
        dataSource_->RemoveField(this);
    }
    TQXComDataSource* old = dataSource_;
    // The pointer is cleared before Unreference, which keeps the free notification of a component
    // still held in one of its roles. RemoveField above has to run earlier, while dataSource_
    // still names the table.
    dataSource_ = nullptr;
    bound_ = false;
    provider_->DetachTable();
    Unreference(old);
  }
  if (!source) return;
  dataSource_ = source;
  FreeNotification(source);
  if (TQXProviderTable* table = TableProviderOf(source)) DefinitionStep([&] { provider_->SetTable(table); });
  // A lookup joins the table only when its other parts are ready, so it takes its own route; a
  // plain field can be added as soon as it is linked. SetFieldKind and SetFieldName end the same
  // way, and the closing notification lets a lookup that uses this field as its result redefine
  // itself.
  if (IsLookup())
    UpdateLookupDefinition();
  else
    AddToTable();
  NotifyDefinitionChanged(this);
}

TQXFieldKind TQXCustomField::FieldKind() const { return provider_ ? provider_->GetKind() : qfkUnknown; }

void TQXCustomField::SetFieldKind(TQXFieldKind kind) {
  if (kind == FieldKind()) return;
  DefinitionStep([&] { provider_->SetKind(kind); });
  if (IsLookup())
    UpdateLookupDefinition();
  else
    AddToTable();
  NotifyDefinitionChanged(this);
}

std::string TQXCustomField::FieldName() const { return provider_->GetName(); }

void TQXCustomField::SetFieldName(const std::string& name) {
  if (name == FieldName()) return;
  DefinitionStep([&] {
    provider_->SetName(name);
    // The alias takes the name only while it is empty. A first name of "Code" gives the alias
    // "Code" too; a later rename to "Id" finds the alias set and leaves it.
    if (provider_->GetAlias().empty()) provider_->SetAlias(name);
  });
  if (IsLookup())
    UpdateLookupDefinition();
  else
    AddToTable();
  NotifyDefinitionChanged(this);
}

std::string TQXCustomField::Alias() const { return provider_->GetAlias(); }

void TQXCustomField::SetAlias(const std::string& alias) {
  if (LinkedToSource() && !alias.empty()) {
    TQXCustomField* other = dataSource_->FieldByAlias(alias);
    // Raised before the provider changes, so the old alias stays. Finding the field itself under
    // the alias is no duplicate.
    if (other && other != this) FieldError("SetAlias", fieldmsg::kAliasDuplicated, {alias});
  }
  DefinitionStep([&] { provider_->SetAlias(alias); });
}

TQXFieldType TQXCustomField::FieldType() const {
  CheckDefinition();
  return provider_->GetType();
}

platform::TFieldType TQXCustomField::StdType() const {
  CheckDefinition();
  return GetLinked() ? provider_->GetStdType() : platform::ftUnknown;
}

// ---------------------------------------------------------------------------
// Design values

std::string TQXCustomField::Caption() const { return GetLinked() ? provider_->GetCaption() : caption_; }
void TQXCustomField::SetCaption(const std::string& caption) {
  // The member keeps the wanted value whether or not an engine field exists. While linked the
  // value also goes to the engine, and the getter reads it from there; ApplyProperties hands the
  // member over when a new engine field appears. ReadOnly, Visible and DefaultValue work the same
  // way.
  caption_ = caption;
  if (GetLinked()) provider_->SetCaption(caption);
}
bool TQXCustomField::ReadOnly() const { return GetLinked() ? provider_->GetReadOnly() : readOnly_; }
void TQXCustomField::SetReadOnly(bool value) {
  readOnly_ = value;
  if (GetLinked()) provider_->SetReadOnly(value);
}
bool TQXCustomField::Visible() const { return GetLinked() ? provider_->GetVisible() : visible_; }
void TQXCustomField::SetVisible(bool value) {
  visible_ = value;
  if (GetLinked()) provider_->SetVisible(value);
}
platform::TVariant TQXCustomField::DefaultValue() const {
  return GetLinked() ? provider_->GetDefaultValue() : defaultValue_;
}
void TQXCustomField::SetDefaultValue(const platform::TVariant& value) {
  defaultValue_ = value;
  if (GetLinked()) provider_->SetDefaultValue(value);
}

bool TQXCustomField::DefaultBoolean() const {
  platform::TVariant v = DefaultValue();
  return v.IsEmptyOrNull() ? false : v.ToBoolean();
}
std::int64_t TQXCustomField::DefaultInteger() const {
  platform::TVariant v = DefaultValue();
  return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
double TQXCustomField::DefaultFloat() const {
  platform::TVariant v = DefaultValue();
  return v.IsEmptyOrNull() ? 0.0 : v.ToDouble();
}
std::string TQXCustomField::DefaultText() const { return DefaultValue().ToString(); }

platform::TAlignment TQXCustomField::Alignment() const {
  CheckDefinition();
  if (IsLookup()) return resultField_ ? resultField_->Alignment() : platform::taLeftJustify;
  if (!GetLinked()) return DesignAlignment();
  return static_cast<platform::TAlignment>(provider_->GetAlignment());
}
std::string TQXCustomField::Mask() const {
  CheckDefinition();
  return GetLinked() ? provider_->GetMask() : std::string();
}
std::uint16_t TQXCustomField::MaxLength() const {
  CheckDefinition();
  return GetLinked() ? provider_->GetMaxLength() : 0;
}
bool TQXCustomField::IsValidChar(char c) const {
  CheckDefinition();
  return GetLinked() ? provider_->IsValidChar(c) : true;
}

// ---------------------------------------------------------------------------
// Events

void TQXCustomField::RelayCanModify(bool& allow) {
  // The engine asks with False; a handler that leaves the answer alone
  // allows the change, as CanModify does.
  allow = true;
  onCanModify_(this, allow);
}

void TQXCustomField::RelayChange() { onChange_(this); }

void TQXCustomField::PushHandlers() {
  // An unassigned handler is pushed as an empty event, so clearing a handler also takes the relay
  // away from the engine.
  provider_->SetOnCanModify(onCanModify_ ? platform::TEvent<void(bool&)>(this, &TQXCustomField::RelayCanModify)
                                         : platform::TEvent<void(bool&)>());
  provider_->SetOnChange(onChange_ ? platform::TEvent<void()>(this, &TQXCustomField::RelayChange)
                                   : platform::TEvent<void()>());
}

void TQXCustomField::SetOnCanModify(const TQXExecuteQuery& handler) {
  onCanModify_ = handler;
  if (GetLinked()) PushHandlers();
}

void TQXCustomField::SetOnChange(const TQXNotifyEvent& handler) {
  onChange_ = handler;
  if (GetLinked()) PushHandlers();
}

bool TQXCustomField::CanModify() {
  bool answer = true;
  onCanModify_(this, answer);
  return answer;
}

void TQXCustomField::Change() { onChange_(this); }

// ---------------------------------------------------------------------------
// Lookup definition

void TQXCustomField::SetLookupTable(TQXCustomTable* table) {
  // Ignored unless the kind is already lookup, as in the other lookup setters, so the kind has to
  // be set first.
  if (!IsLookup() || table == lookupTable_) return;
  TComponent* old = lookupTable_;
  lookupTable_ = table;
  if (table) FreeNotification(table);
  Unreference(old);
}

void TQXCustomField::SetLookupIndexName(const std::string& name) {
  if (IsLookup()) lookupIndexName_ = name;
}
void TQXCustomField::SetLookupFields(const std::string& fields) {
  if (IsLookup()) lookupFields_ = fields;
}
void TQXCustomField::SetKeyFields(const std::string& fields) {
  if (IsLookup()) keyFields_ = fields;
}

void TQXCustomField::SetSourceField(TQXCustomField* field) {
  // Two pointers track the source: designSource_ is the field asked for, sourceField_ the one
  // handed to the provider. They can differ while there is no engine field, and ApplyProperties or
  // Loaded brings them together later. Both must match for an early return, so asking again for
  // the same field after linking still hands it over. SetResultField follows the same scheme.
  if (!IsLookup() || (field == designSource_ && field == sourceField_)) return;
  TComponent* old = designSource_;
  designSource_ = field;
  if (field) FreeNotification(field);
  if (GetLinked()) TakeSource(field);
  Unreference(old);
}

void TQXCustomField::SetResultField(TQXCustomField* field) {
  if (!IsLookup() || (field == designResult_ && field == resultField_)) return;
  TComponent* old = designResult_;
  designResult_ = field;
  if (field) FreeNotification(field);
  if (GetLinked()) TakeResult(field);
  Unreference(old);
}

void TQXCustomField::TakeSource(TQXCustomField* field, bool update) {
  if (field == sourceField_) return;
  TComponent* old = sourceField_;
  sourceField_ = field;
  if (field) FreeNotification(field);
  provider_->SetSourceField(field ? field->provider_.get() : nullptr);
  Unreference(old);
  if (update && field && field->GetLinked()) UpdateLookupDefinition();
}

void TQXCustomField::TakeResult(TQXCustomField* field, bool update) {
  if (field == resultField_) return;
  TComponent* old = resultField_;
  // The old result gives up its hooks first: AttachResultHooks overwrites hookedResult_ and the
  // saved hooks, and the old field could no longer be restored after that.
  ReleaseResultHooks();
  resultField_ = field;
  if (field) {
    FreeNotification(field);
    AttachResultHooks(field);
  }
  provider_->SetResultField(field ? field->provider_.get() : nullptr);
  Unreference(old);
  if (update && field && field->GetLinked()) UpdateLookupDefinition();
}

void TQXCustomField::Unreference(TComponent* old) {
  if (!old) return;
  // One component may fill several roles, such as designSource_ and sourceField_ together. Its
  // free notification is dropped only when none of the six pointers names it, so callers change
  // their pointer before calling here.
  const TComponent* held[] = {dataSource_, lookupTable_, sourceField_, resultField_, designSource_, designResult_};
  if (std::find(std::begin(held), std::end(held), old) == std::end(held)) RemoveFreeNotification(old);
}

void TQXCustomField::AttachResultHooks(TQXCustomField* result) {
  hookedResult_ = result;
  // The hooks that were there are saved and called first by ours. When lookups A and then B take
  // the same result, its event reaches B, which passes it to A before acting itself.
  previousCreatedHook_ = result->createdHook_;
  previousDefinitionHook_ = result->definitionHook_;
  result->createdHook_ = TQXFieldHook(this, &TQXCustomField::ResultFieldAttached);
  result->definitionHook_ = TQXFieldHook(this, &TQXCustomField::ResultFieldDefinitionChanged);
}

void TQXCustomField::ReleaseResultHooks() {
  if (!hookedResult_) return;
  // Another lookup that installed its hooks after this one chains to ours
  // and keeps them; only the hooks still ours are put back.
  if (hookedResult_->createdHook_ == TQXFieldHook(this, &TQXCustomField::ResultFieldAttached))
    hookedResult_->createdHook_ = previousCreatedHook_;
  if (hookedResult_->definitionHook_ == TQXFieldHook(this, &TQXCustomField::ResultFieldDefinitionChanged))
    hookedResult_->definitionHook_ = previousDefinitionHook_;
  hookedResult_ = nullptr;
}

void TQXCustomField::NotifyFieldCreated(TQXCustomField* field) { createdHook_(field); }

void TQXCustomField::NotifyDefinitionChanged(TQXCustomField* field) { definitionHook_(field); }

void TQXCustomField::ResultFieldAttached(TQXCustomField* field) {
  previousCreatedHook_(field);
  // Passing the event on is all that happens when the field is not the current result, or when
  // this lookup has no engine field of its own yet.
  if (!IsLookup() || field != resultField_ || !GetLinked()) return;
  // The result's new engine field replaces the one the engine lookup held.
  provider_->SetResultField(field->provider_.get());
  UpdateLookupDefinition();
  // Lets a lookup that uses this one as its result follow in turn.
  NotifyFieldCreated(this);
}

void TQXCustomField::ResultFieldDefinitionChanged(TQXCustomField* field) {
  previousDefinitionHook_(field);
  // Redefines only while the definition is still incomplete; the notification below goes out
  // either way, so that a chain of lookups hears of the change.
  if (IsLookup() && !GetDefined()) Redefine(true);
  NotifyDefinitionChanged(this);
}

void TQXCustomField::UpdateLookupDefinition() {
  // Called whenever a part of the lookup may have arrived, it returns quietly until all of them
  // are there; the call that finds the last one does the joining. Source and result must be bound
  // already, while this field must have an engine field and not be bound yet.
  if (!IsLookup() || !lookupTable_ || lookupFields_.empty() || keyFields_.empty() || !sourceField_ || !resultField_)
    return;
  if (lookupTable_->TableName().empty() || !sourceField_->Bound() || !resultField_->Bound()) return;
  if (!GetLinked() || bound_ || !LinkedToSource()) return;
  // The field's own index name wins; otherwise the index the lookup table uses now serves. With
  // neither there is nothing to link by.
  const std::string index = lookupIndexName_.empty() ? lookupTable_->IndexName() : lookupIndexName_;
  if (index.empty()) return;
  if (TQXCustomTable* table = AsCustomTable(dataSource_)) {
    // A link already there for this field is kept, so repeated calls do not add a second one.
    if (!table->Links()->HasLinkFor(this)) table->Links()->AddAutomaticLink(this, index);
  }
  provider_->SetSourceField(sourceField_->provider_.get());
  provider_->SetResultField(resultField_->provider_.get());
  dataSource_->AddField(this);
}

void TQXCustomField::CheckLookupDefinition() {
  if (!lookupTable_ || lookupFields_.empty() || keyFields_.empty() || !sourceField_ || !resultField_)
    FieldError("CheckLookupDefinition", fieldmsg::kIncompleteDefinition);
}

bool TQXCustomField::GetDefined() {
  if (!dataSource_ || !provider_ || !provider_->GetDefined()) return false;
  if (!IsLookup()) return true;
  // A lookup is only as complete as both its fields, which are asked in turn, so a result that is
  // itself a lookup is judged by its own parts.
  return lookupTable_ && !lookupIndexName_.empty() && sourceField_ && resultField_ && sourceField_->GetDefined() &&
         resultField_->GetDefined();
}

void TQXCustomField::Redefine(bool flag) {
  if (IsLookup()) {
    // Nil and back, so that the provider is told both fields again.
    TQXCustomField* source = sourceField_;
    TQXCustomField* result = resultField_;
    if (GetLinked()) {
      TakeSource(nullptr);
      TakeSource(source);
      TakeResult(nullptr);
      TakeResult(result);
    }
  }
  provider_->Redefine(flag);
}

// ---------------------------------------------------------------------------
// Engine field

void TQXCustomField::CreateEngineField() {
  DefinitionStep([&] { provider_->CreateEngineField(); });
}

void TQXCustomField::FreeEngineField() {
  provider_->FreeEngineField();
  // Cleared with the engine field, because UpdateLookupDefinition refuses to join a field marked
  // bound.
  bound_ = false;
}

bool TQXCustomField::GetLinked() const { return provider_ && provider_->GetLinked(); }

void TQXCustomField::AddToTable() {
  if (!GetLinked() || !LinkedToSource() || !TableProviderOf(dataSource_)) return;
  if (!dataSource_->IsTableField(this)) dataSource_->AddField(this);
}

void TQXCustomField::ApplyProperties() {
  CheckDefinition();
  // An empty caption is held back so that the engine field keeps its own; the other values go over
  // even at their defaults.
  if (!caption_.empty()) provider_->SetCaption(caption_);
  provider_->SetReadOnly(readOnly_);
  provider_->SetVisible(visible_);
  provider_->SetDefaultValue(defaultValue_);
  PushHandlers();
  if (IsLookup()) {
    // The provider is still making the engine field (a remote one is not
    // initialised yet): the lookup joins its table once that is done.
    TakeSource(designSource_, false);
    TakeResult(designResult_, false);
  }
}

// ---------------------------------------------------------------------------
// Checks and errors

void TQXCustomField::CheckDefinition() const {
  // Callers use provider_ straight after this check, so they rely on FieldError raising.
  if (!provider_) FieldError("CheckParams", fieldmsg::kIncompleteDefinition);
}

void TQXCustomField::CheckLinked() const {
  CheckDefinition();
  if (!LinkedToSource() || FieldKind() == qfkUnknown || FieldName().empty())
    FieldError("CheckCanValue", fieldmsg::kIncompleteDefinition);
}

void TQXCustomField::FieldError(const char* method, const std::string& fmt, const TQXArgs& args) const {
  const std::string sourceName = dataSource_ ? dataSource_->Name() : std::string();
  // An open source that is only being browsed is closed before the error is raised; in edit or
  // insert it stays open with the record as it is. Even a refused alias closes a browsed table
  // this way. The source's name is read before Close, and a failure of Close is dropped.
  if (LinkedToSource() && dataSource_->Active() && !IsEditing(dataSource_)) {
    try {
      dataSource_->Close();
    } catch (const std::exception&) {
      // The field's own error is the one to report.
      ClearFirstError();
    }
  }
  RaiseQXError(method, this, "", sourceName, fmt, args);
}

// ---------------------------------------------------------------------------
// Values

void TQXCustomField::ValueWritten() {
  const TQXFieldKind kind = FieldKind();
  // Kinds other than qfkData and qfkLookup are written without telling the data source.
  if ((kind == qfkData || kind == qfkLookup) && dataSource_) dataSource_->NotifyFieldChanged();
}

platform::TVariant TQXCustomField::AsVariant() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsVariant(); });
}
void TQXCustomField::SetAsVariant(const platform::TVariant& value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsVariant(value); });
}
std::string TQXCustomField::AsString() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsString(); });
}
void TQXCustomField::SetAsString(const std::string& value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsString(value); });
}
std::int64_t TQXCustomField::AsInteger() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsInteger(); });
}
void TQXCustomField::SetAsInteger(std::int64_t value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsInteger(value); });
}
std::string TQXCustomField::DisplayText() {
  return ReadValue([](TQXProviderField& p) { return p.GetDisplayText(); });
}
void TQXCustomField::Empty() {
  WriteValue([](TQXProviderField& p) { p.Empty(); });
}
bool TQXCustomField::IsEmpty() {
  return ReadValue([](TQXProviderField& p) { return p.IsEmpty(); });
}
std::int64_t TQXCustomField::RecordNo() {
  return ReadValue([](TQXProviderField& p) { return p.GetRecordNo(); });
}
std::int32_t TQXCustomField::FieldNo() { return LinkedToSource() ? provider_->GetFieldNo() : -1; }

// ---------------------------------------------------------------------------
// Component protocol

void TQXCustomField::Loaded() {
  TComponent::Loaded();
  // The stream set the data source as the parent, without binding: the
  // provider follows the table now, and a lookup takes its fields.
  if (dataSource_) {
    if (TQXProviderTable* table = TableProviderOf(dataSource_))
      DefinitionStep([&] { provider_->SetTable(table); });
  }
  if (IsLookup() && GetLinked()) {
    TakeSource(designSource_);
    TakeResult(designResult_);
  }
}

void TQXCustomField::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != platform::TOperation::opRemove || !component) return;
  // One component may hold several roles, so the tests are separate rather than alternatives. The
  // design pointer is cleared before TakeResult, so that Unreference does not count it as still
  // held.
  if (component == resultField_ || component == designResult_) {
    if (component == designResult_) designResult_ = nullptr;
    if (component == resultField_) {
      // Without its result the lookup is no view of the table any more.
      if (bound_ && dataSource_ && TableProviderOf(dataSource_)) {
        try {
          dataSource_->RemoveField(this);
        } catch (const std::exception&) {
        }
      }
      TakeResult(nullptr);
    }
    if (hookedResult_ == component) hookedResult_ = nullptr;
  }
  if (component == sourceField_) TakeSource(nullptr);
  if (component == designSource_) designSource_ = nullptr;
  if (component == lookupTable_) lookupTable_ = nullptr;
  // Goes through the setter so that the provider is detached from the table as well.
  if (component == dataSource_) SetDataSource(nullptr);
}

TComponent* TQXCustomField::GetParentComponent() const { return dataSource_; }

void TQXCustomField::SetParentComponent(TComponent* parent) {
  // Reading a form: the parent is the data source, taken as it is; the
  // table binds its fields when it opens.
  auto* source = dynamic_cast<TQXComDataSource*>(parent);
  if (source == dataSource_) return;
  dataSource_ = source;
  if (source) FreeNotification(source);
}

// ---------------------------------------------------------------------------
// Routines for controls

bool IsDataSourceActive(TQXComDataSource* dataSource) { return dataSource && dataSource->Active(); }

bool IsFieldReady(TQXCustomField* field) { return field && field->GetLinked() && field->DataSource(); }

std::string GetFieldText(TQXCustomField* field, bool currencyDisplay) {
  if (!field || !IsDataSourceActive(field->DataSource())) return {};
  const int code = TypeCode(field);
  // Currency is code 18 and within the text codes, so without currencyDisplay it falls to the
  // plain text below. A bitmap, code 24, gives an empty text.
  if (code == qftCurrency && currencyDisplay) return field->DisplayText();
  return IsTextCode(code) ? field->AsString() : std::string();
}

namespace {

// Writes a control's value into the field. A refused value leaves the
// record as it was before the write, in edit, with the other fields' new
// values: the field's old value is put back should the engine have changed
// it before refusing, and the error propagates.
template <class Write>
void WriteFromControl(TQXCustomField* field, Write&& write) {
  TQXProviderField* provider = field->ProviderField();
  platform::TVariant before;
  bool saved = false;
  const int code = TypeCode(field);
  // Codes 21 to 25, the byte, memo, bitmap and formatted text types, are not saved, so a refused
  // write to them is passed on without a restore.
  if (field->FieldKind() == qfkData && code != 0 && !(code >= 21 && code <= 25) && field->GetLinked()) {
    try {
      before = provider->GetAsVariant();
      saved = true;
    } catch (const std::exception&) {
    }
  }
  try {
    write();
  } catch (...) {
    // FieldError may have closed the source by now, and then there is no record left to restore.
    if (saved && IsDataSourceActive(field->DataSource())) {
      try {
        platform::TVariant now = provider->GetAsVariant();
        platform::TVariantRelationship rel{};
        // The old value is written back only on a difference, and a comparison that cannot be made
        // counts as one. Old 5 and now 7 sets 5 again; old null and now 7 empties the field; old 5
        // and now 5 writes nothing.
        const bool same = before.IsEmptyOrNull() ? now.IsEmptyOrNull()
                                                 : TryVarCompareValue(now, before, rel) &&
                                                       rel == platform::TVariantRelationship::vrEqual;
        if (!same) {
          if (before.IsEmptyOrNull())
            provider->Empty();
          else
            provider->SetAsVariant(before);
        }
      } catch (const std::exception&) {
        // The refusal is what the user must see.
      }
    }
    // Rethrows the original error, also when the restore above failed and was swallowed.
    throw;
  }
}

}  // namespace

void SetFieldText(TQXCustomField* field, const std::string& text) {
  if (!field || !IsDataSourceActive(field->DataSource())) return;
  // Codes outside the text set, which are 0, 21 and 23 to 25 among the named types, are passed
  // over quietly. SetFieldVariant has no such test and lets the field decide.
  if (!IsTextCode(TypeCode(field))) return;
  WriteFromControl(field, [&] { field->SetAsString(text); });
}

void SetFieldVariant(TQXCustomField* field, const platform::TVariant& value) {
  if (!field || !IsDataSourceActive(field->DataSource())) return;
  WriteFromControl(field, [&] { field->SetAsVariant(value); });
}

platform::TVariant GetFieldVariant(TQXCustomField* field) {
  if (!field || field->Designing() || !IsFieldReady(field)) return {};
  TQXComDataSource* source = field->DataSource();
  if (!source->Active() || source->Empty() || field->IsEmpty()) return {};
  if (field->FieldKind() != qfkData) return {};
  const int code = TypeCode(field);
  // By the order in FieldTypeInfo, 8 and 30 to 32 are the autoincrement types, 21 to 25 the byte,
  // memo, bitmap and formatted text types, and 27 the wide memo. A control gets an empty variant
  // for them, as it does for the unknown type 0.
  if (code == 0 || code == 8 || (code >= 21 && code <= 25) || code == 27 || (code >= 30 && code <= 32)) return {};
  return field->AsVariant();
}

std::string GetFieldDisplayText(TQXCustomField* field) {
  if (!field) return {};
  const int code = TypeCode(field);
  // The range 1 to 33 covers the whole list from qftByte to qftGUID. Unlike GetFieldText, this
  // does not ask whether the source is open before reading.
  return code >= 1 && code <= 33 ? field->DisplayText() : std::string();
}

}  // namespace qx::components
