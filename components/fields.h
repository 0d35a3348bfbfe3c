// The field components: one column of a table component on a form or data
// module. A field owns a field provider, which makes the engine field of the
// field's kind and type on the side where its table is and forwards typed
// value access to it. The component keeps its design-time settings while no
// engine field exists and pushes them into each new engine field.
//
// Errors. A field raises its own errors (an incomplete definition, a
// duplicated alias) with itself as sender and its data source's name as the
// second information text. Outside an edit the data source is closed first,
// so that no control goes on showing a table whose field cannot be read.
// While the data source is editing or inserting nothing is closed and
// nothing is cancelled: closing would post the half-edited record and
// cancelling would throw away the user's other changes, so the error is
// raised and the record stays in edit for the user to correct. The same
// holds for a value the provider or the engine refuses, and for the
// routines for controls below.
//
// The members the table component, the masters and links collections and
// the database component call keep their names and signatures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data_source.h"
#include "components/provider_field.h"
#include "foundation/format.h"
#include "platform/class_info.h"
#include "platform/components.h"
#include "platform/db_field_type.h"
#include "platform/guid.h"
#include "platform/ui/types.h"
#include "platform/variant.h"
#include "tables/storage/field_types.h"

namespace qx::components {

class TQXCustomTable;
class TQXCustomField;

// The provider a field component owns; it adds nothing.
class TQXInternalProviderField : public TQXProviderField {
 public:
  using TQXProviderField::TQXProviderField;
};

// A hook between a lookup field and its result field: called with the field
// whose engine field was created or whose definition changed.
using TQXFieldHook = platform::TEvent<void(TQXCustomField* field)>;

class TQXCustomField : public platform::TComponent {
 public:
  explicit TQXCustomField(TComponent* owner = nullptr);
  ~TQXCustomField() override;
  void BeforeDestruction() override;

  // ---- definition ----------------------------------------------------------
  TQXProviderField* ProviderField() const { return provider_.get(); }
  TQXComDataSource* DataSource() const { return dataSource_; }
  // A field that has an engine field keeps its source: set nil first to
  // move it to another table.
  virtual void SetDataSource(TQXComDataSource* source);
  TQXFieldKind FieldKind() const;
  void SetFieldKind(TQXFieldKind kind);
  std::string FieldName() const;
  void SetFieldName(const std::string& name);
  std::string Alias() const;
  // "Alias duplicated: "%s"" when another field of the data source has the
  // alias (compared without regard to case).
  void SetAlias(const std::string& alias);
  TQXFieldType FieldType() const;
  platform::TFieldType StdType() const;

  // ---- design values, pushed into each new engine field ----------------------
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  bool Visible() const;
  void SetVisible(bool value);
  platform::TVariant DefaultValue() const;
  void SetDefaultValue(const platform::TVariant& value);
  // DefaultValue in the type each typed class publishes it as (an
  // unassigned or null default reads as False, 0 or empty text, and a form
  // stores the default only while one is assigned).
  bool HasDefaultValue() const { return !DefaultValue().IsEmptyOrNull(); }
  bool DefaultBoolean() const;
  void SetDefaultBoolean(bool value) { SetDefaultValue(platform::TVariant::Boolean(value)); }
  std::int64_t DefaultInteger() const;
  void SetDefaultInteger(std::int64_t value) { SetDefaultValue(platform::TVariant::Int64(value)); }
  double DefaultFloat() const;
  void SetDefaultFloat(double value) { SetDefaultValue(platform::TVariant::Double(value)); }
  void SetDefaultDate(double value) { SetDefaultValue(platform::TVariant::Date(value)); }
  std::string DefaultText() const;
  void SetDefaultText(const std::string& value) { SetDefaultValue(platform::TVariant::String(value)); }
  // Read-only views of the engine field; Alignment of a lookup field is its
  // result field's (left-justified without one).
  platform::TAlignment Alignment() const;
  std::string Mask() const;
  std::uint16_t MaxLength() const;
  bool IsValidChar(char c) const;

  // ---- events ------------------------------------------------------------------
  // Asked before the field is changed; the relay calls it with this field.
  const TQXExecuteQuery& OnCanModify() const { return onCanModify_; }
  void SetOnCanModify(const TQXExecuteQuery& handler);
  // Fired after the engine field changed.
  const TQXNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(const TQXNotifyEvent& handler);
  // The CanModify event's answer, True without a handler.
  bool CanModify();
  // Fires OnChange.
  void Change();

  // ---- lookup definition (accepted only for a lookup field) -----------------
  TQXCustomTable* LookupTable() const { return lookupTable_; }
  void SetLookupTable(TQXCustomTable* table);
  const std::string& LookupIndexName() const { return lookupIndexName_; }
  void SetLookupIndexName(const std::string& name);
  const std::string& LookupFields() const { return lookupFields_; }
  void SetLookupFields(const std::string& fields);
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& fields);
  TQXCustomField* SourceField() const { return sourceField_; }
  void SetSourceField(TQXCustomField* field);
  TQXCustomField* ResultField() const { return resultField_; }
  void SetResultField(TQXCustomField* field);

  // ---- engine field and binding ----------------------------------------------
  // The table holds the field among its views (set by the table's AddField
  // and RemoveField).
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  void CreateEngineField();
  void FreeEngineField();
  // The provider has an engine field.
  bool GetLinked() const;
  // The data source is set and is not a design-time component being
  // destroyed.
  bool LinkedToSource() const;
  // When linked and not yet a table field: the data source's AddField.
  void AddToTable();
  virtual bool GetDefined();
  virtual void Redefine(bool flag);
  void UpdateLookupDefinition();
  // Raises "Incomplete field definition" when a part of the lookup
  // definition is missing.
  void CheckLookupDefinition();

  // ---- the hooks a lookup field installs on its result field ---------------------
  const TQXFieldHook& FieldCreatedHook() const { return createdHook_; }
  void SetFieldCreatedHook(const TQXFieldHook& hook) { createdHook_ = hook; }
  const TQXFieldHook& DefinitionChangedHook() const { return definitionHook_; }
  void SetDefinitionChangedHook(const TQXFieldHook& hook) { definitionHook_ = hook; }
  // Call the installed hook.
  virtual void NotifyFieldCreated(TQXCustomField* field);
  virtual void NotifyDefinitionChanged(TQXCustomField* field);

  // ---- values: readers check the field first; writers check, write and
  // tell the data source (code 13 for data and lookup fields) ----------------
  platform::TVariant AsVariant();
  void SetAsVariant(const platform::TVariant& value);
  std::string AsString();
  void SetAsString(const std::string& value);
  std::int64_t AsInteger();
  void SetAsInteger(std::int64_t value);
  std::string DisplayText();
  void Empty();
  bool IsEmpty();
  // The table's current record; for a lookup field the record found in the
  // lookup table.
  std::int64_t RecordNo();
  // -1 when not linked to a data source.
  std::int32_t FieldNo();

  // ---- checks -------------------------------------------------------------------
  // "Incomplete field definition" without a provider field.
  void CheckDefinition() const;
  // CheckDefinition, then "Incomplete field definition" when the field is
  // not linked to a data source, has no kind or has no name.
  void CheckLinked() const;

  // ---- component protocol --------------------------------------------------------
  void Loaded() override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  // Form streaming: a field is written inside its data source and read
  // back with it as its parent.
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;
  bool HasParent() const { return dataSource_ != nullptr; }

  QX_PUBLISHED();

 protected:
  // Called by the provider after every creation of an engine field.
  virtual void ApplyProperties();
  // The result field of this lookup field has a new engine field.
  virtual void ResultFieldAttached(TQXCustomField* field);
  virtual void ResultFieldDefinitionChanged(TQXCustomField* field);

  // Raises a field error (see the top of the file for when the data source
  // is closed first).
  [[noreturn]] void FieldError(const char* method, const std::string& fmt, const TQXArgs& args = {}) const;
  // After a value changed: code 13 for data and lookup fields.
  void ValueWritten();
  // Runs a definition step and tells the hooks when it made the engine
  // field.
  template <class Step>
  void DefinitionStep(Step&& step);
  // The data source is a table component: its table provider.
  TQXProviderTable* TableProviderOf(TQXComDataSource* source) const;
  // The field is a lookup field.
  bool IsLookup() const { return FieldKind() == qfkLookup; }
  // The alignment an unlinked field reports.
  virtual platform::TAlignment DesignAlignment() const { return platform::taLeftJustify; }
  // Value access through the provider: readers check the field first,
  // writers check, write and then tell the data source.
  template <class Get>
  auto ReadValue(Get&& get) {
    CheckLinked();
    return get(*provider_);
  }
  template <class Set>
  void WriteValue(Set&& set) {
    CheckLinked();
    set(*provider_);
    ValueWritten();
  }

  std::unique_ptr<TQXProviderField> provider_;
  TQXComDataSource* dataSource_ = nullptr;
  TQXCustomTable* lookupTable_ = nullptr;
  std::string lookupIndexName_;
  std::string lookupFields_;
  std::string keyFields_;
  TQXCustomField* sourceField_ = nullptr;
  TQXCustomField* resultField_ = nullptr;
  bool bound_ = false;

 private:
  // Installs this lookup field's hooks on result, keeping its previous
  // hooks; Release puts them back.
  void AttachResultHooks(TQXCustomField* result);
  void ReleaseResultHooks();
  // The source or result reference while the engine field exists: the
  // reference, its free notification and the provider's.
  // With update, a lookup whose definition is then complete joins its
  // table.
  void TakeSource(TQXCustomField* field, bool update = true);
  void TakeResult(TQXCustomField* field, bool update = true);
  // Drops the free notification of a component no longer referred to.
  void Unreference(TComponent* old);
  void RelayCanModify(bool& allow);
  void RelayChange();
  void PushHandlers();

  TQXCustomField* designSource_ = nullptr;
  TQXCustomField* designResult_ = nullptr;
  TQXFieldHook createdHook_;
  TQXFieldHook definitionHook_;
  // The result field's hooks before this lookup field installed its own.
  TQXCustomField* hookedResult_ = nullptr;
  TQXFieldHook previousCreatedHook_;
  TQXFieldHook previousDefinitionHook_;
  TQXExecuteQuery onCanModify_;
  TQXNotifyEvent onChange_;
  std::string caption_;
  bool readOnly_ = false;
  bool visible_ = true;
  platform::TVariant defaultValue_;
};

// ---------------------------------------------------------------------------
// The typed field components. Each constructor gives the provider its type
// code; the classes without one (TQXCharacterField, TQXVarCharField,
// TQXNumericField and the abstract integer families) never get an engine
// field themselves.

class TQXBooleanField : public TQXCustomField {
 public:
  explicit TQXBooleanField(TComponent* owner = nullptr);
  bool Value();
  void SetValue(bool value);
  QX_PUBLISHED();
};

class TQXCharacterField : public TQXCustomField {
 public:
  explicit TQXCharacterField(TComponent* owner = nullptr);
  // The provider's MaxLength while linked (unless it is 0 and the design
  // value is above 0), else the design value.
  std::int32_t Length() const;
  // A linked data field ignores the write; a linked calculated field passes
  // it to the provider.
  void SetLength(std::int32_t value);
  bool Sizing() const;
  void SetSizing(bool value);
  virtual std::int32_t GetSize() const;
  bool GetDefined() override;
  virtual std::string Value();
  virtual void SetValue(const std::string& value);
  QX_PUBLISHED();

 protected:
  void ApplyProperties() override;

 private:
  std::int32_t length_ = 10;
  bool sizing_ = false;
};

class TQXStringField : public TQXCharacterField {
 public:
  explicit TQXStringField(TComponent* owner = nullptr);
  std::int32_t Size() const { return GetSize(); }
  void SetSize(std::int32_t value) { SetLength(value); }
  QX_PUBLISHED();
};

class TQXLongStringField : public TQXCharacterField {
 public:
  explicit TQXLongStringField(TComponent* owner = nullptr);
  // Bytes needed for Length ANSI characters.
  std::int32_t Size() const { return GetSize(); }
  std::string Value() override;
  void SetValue(const std::string& value) override;
  QX_PUBLISHED();
};

class TQXVarCharField : public TQXCustomField {
 public:
  using TQXCustomField::TQXCustomField;
  std::string Value() { return AsString(); }
  void SetValue(const std::string& value) { SetAsString(value); }
  QX_PUBLISHED();
};

class TQXDateTimeField : public TQXCustomField {
 public:
  explicit TQXDateTimeField(TComponent* owner = nullptr);
  TDateTime Value();
  void SetValue(TDateTime value);
  // The whole days of the value; writing stores the whole days of the
  // given value (midnight).
  TDateTime Date();
  void SetDate(TDateTime value);
  // The fraction of the day; writing stores the given fraction alone.
  TDateTime Time();
  void SetTime(TDateTime value);
  QX_PUBLISHED();
};

class TQXDateField : public TQXDateTimeField {
 public:
  explicit TQXDateField(TComponent* owner = nullptr);
  QX_PUBLISHED();
};

class TQXTimeField : public TQXDateTimeField {
 public:
  explicit TQXTimeField(TComponent* owner = nullptr);
  QX_PUBLISHED();
};

class TQXSmallTimeField : public TQXTimeField {
 public:
  explicit TQXSmallTimeField(TComponent* owner = nullptr);
  QX_PUBLISHED();
};

class TQXNumericField : public TQXCustomField {
 public:
  using TQXCustomField::TQXCustomField;
  QX_PUBLISHED();

 protected:
  platform::TAlignment DesignAlignment() const override { return platform::taRightJustify; }
};

class TQXCardinalField : public TQXNumericField {
 public:
  using TQXNumericField::TQXNumericField;
  std::uint64_t Value();
  void SetValue(std::uint64_t value);
  QX_PUBLISHED();
};

class TQXWordField : public TQXCardinalField {
 public:
  explicit TQXWordField(TComponent* owner = nullptr);
  std::uint16_t Value();
  void SetValue(std::uint16_t value);
  QX_PUBLISHED();
};

class TQXFloatField : public TQXNumericField {
 public:
  using TQXNumericField::TQXNumericField;
  TExtended Value();
  void SetValue(TExtended value);
  QX_PUBLISHED();
};

class TQXDoubleField : public TQXFloatField {
 public:
  explicit TQXDoubleField(TComponent* owner = nullptr);
  double Value();
  void SetValue(double value);
  QX_PUBLISHED();
};

class TQXCurrencyField : public TQXNumericField {
 public:
  explicit TQXCurrencyField(TComponent* owner = nullptr);
  // Scaled by 10 000.
  TCurrencyValue Value();
  void SetValue(TCurrencyValue value);
  // The provider's while linked, else the design value (-1: not set).
  std::int8_t Decimals() const;
  void SetDecimals(std::int8_t value);
  QX_PUBLISHED();

 protected:
  void ApplyProperties() override;

 private:
  std::int8_t decimals_ = -1;
};

class TQXGUIDField : public TQXCustomField {
 public:
  explicit TQXGUIDField(TComponent* owner = nullptr);
  platform::TGUID Value();
  QX_PUBLISHED();
};

class TQXIntegerField : public TQXNumericField {
 public:
  using TQXNumericField::TQXNumericField;
  QX_PUBLISHED();
};

class TQXTinyIntField : public TQXIntegerField {
 public:
  using TQXIntegerField::TQXIntegerField;
  QX_PUBLISHED();
};

class TQXShortIntField : public TQXTinyIntField {
 public:
  explicit TQXShortIntField(TComponent* owner = nullptr);
  std::int64_t Value() { return AsInteger(); }
  void SetValue(std::int8_t value) { SetAsInteger(value); }
  QX_PUBLISHED();
};

class TQXCompactIntField : public TQXIntegerField {
 public:
  using TQXIntegerField::TQXIntegerField;
  QX_PUBLISHED();
};

class TQXSmallIntField : public TQXCompactIntField {
 public:
  explicit TQXSmallIntField(TComponent* owner = nullptr);
  std::int64_t Value() { return AsInteger(); }
  void SetValue(std::int16_t value) { SetAsInteger(value); }
  QX_PUBLISHED();
};

class TQXWideIntField : public TQXIntegerField {
 public:
  using TQXIntegerField::TQXIntegerField;
  QX_PUBLISHED();
};

class TQXLongIntField : public TQXWideIntField {
 public:
  explicit TQXLongIntField(TComponent* owner = nullptr);
  std::int64_t Value() { return AsInteger(); }
  void SetValue(std::int32_t value) { SetAsInteger(value); }
  QX_PUBLISHED();
};

class TQXLargeIntField : public TQXIntegerField {
 public:
  using TQXIntegerField::TQXIntegerField;
  QX_PUBLISHED();
};

class TQXInt64Field : public TQXLargeIntField {
 public:
  explicit TQXInt64Field(TComponent* owner = nullptr);
  std::int64_t Value() { return AsInteger(); }
  void SetValue(std::int64_t value) { SetAsInteger(value); }
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------
// Routines for controls. The type tests use the low 7 bits of the code.

// Assigned and Active.
bool IsDataSourceActive(TQXComDataSource* dataSource);
// Assigned, linked, with a data source.
bool IsFieldReady(TQXCustomField* field);
// Empty for a nil field or a closed data source; DisplayText of a currency
// field with currencyDisplay; AsString for the text-convertible codes.
std::string GetFieldText(TQXCustomField* field, bool currencyDisplay);
// Only while the data source is open. A refused text raises and leaves the
// record in edit with the other fields' new values (see the top).
void SetFieldText(TQXCustomField* field, const std::string& text);
void SetFieldVariant(TQXCustomField* field, const platform::TVariant& value);
// Unassigned unless the field is a ready data field on an open, non-empty
// data source with a value of a type that has a variant form.
platform::TVariant GetFieldVariant(TQXCustomField* field);
std::string GetFieldDisplayText(TQXCustomField* field);

// Form streaming: registers a field class once and remembers it (the
// designer's registration routine). TQXCustomField and the typed classes
// are registered at start-up.
void RegisterFieldClass(const platform::TMetaClass& meta);
// The field classes registered so far, in registration order.
const std::vector<const platform::TMetaClass*>& RegisteredFieldClasses();

}  // namespace qx::components
