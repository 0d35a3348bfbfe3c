// The field components: one column of a table component on a form or data
// module. A field owns a field provider, which makes the engine field of the
// field's kind and type on the side where its table is and forwards typed
// value access to it. The component keeps its design-time settings while no
// engine field exists and pushes them into each new engine field.
//
// CONTRACT HEADER: the members below are what the table component, the
// masters and links collections and the database component call. The field
// components' owner adds to this file freely; the declarations here keep
// their names and signatures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data_source.h"
#include "components/provider_field.h"
#include "platform/components.h"
#include "platform/variant.h"
#include "tables/storage/field_types.h"

namespace qx::components {

class TQXCustomTable;

class TQXCustomField : public platform::TComponent {
 public:
  explicit TQXCustomField(TComponent* owner = nullptr);
  ~TQXCustomField() override;

  // ---- definition ----------------------------------------------------------
  TQXProviderField* ProviderField() const { return provider_.get(); }
  TQXComDataSource* DataSource() const { return dataSource_; }
  virtual void SetDataSource(TQXComDataSource* source);
  TQXFieldKind FieldKind() const;
  void SetFieldKind(TQXFieldKind kind);
  std::string FieldName() const;
  void SetFieldName(const std::string& name);
  std::string Alias() const;
  void SetAlias(const std::string& alias);
  TQXFieldType FieldType() const;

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
  // When linked and not yet a table field: the data source's AddField.
  void AddToTable();
  virtual bool GetDefined();
  virtual void Redefine(bool flag);
  void UpdateLookupDefinition();
  // Raises "Incomplete field definition" when a part of the lookup
  // definition is missing.
  void CheckLookupDefinition();

  // ---- values (see the implementation for the checks) ---------------------------
  platform::TVariant AsVariant();
  void SetAsVariant(const platform::TVariant& value);
  std::string AsString();
  void SetAsString(const std::string& value);
  std::int64_t AsInteger();
  void SetAsInteger(std::int64_t value);
  std::string DisplayText();
  void Empty();
  bool IsEmpty();
  std::int64_t RecordNo();
  std::int32_t FieldNo();

 protected:
  std::unique_ptr<TQXProviderField> provider_;
  TQXComDataSource* dataSource_ = nullptr;
  TQXCustomTable* lookupTable_ = nullptr;
  std::string lookupIndexName_;
  std::string lookupFields_;
  std::string keyFields_;
  TQXCustomField* sourceField_ = nullptr;
  TQXCustomField* resultField_ = nullptr;
  bool bound_ = false;
};

}  // namespace qx::components
