// TQXProviderField: the switch object behind a field component. Once it
// knows its table provider, its kind, its type code and its name, it
// creates the engine field that matches them on the side where the table
// is (a local field object, or the remote field client of the same type)
// and forwards every value access to it, with type checks of its own: an
// accessor used on a type it does not serve raises "Field \"%s\" and value
// has incompatible types" under the operation's name.
//
// A field never moves to another table provider. When its table changes
// sides the engine field is freed before the switch and the definition is
// applied again after it, which runs the factory on the new side; the
// created event then lets the component push its design-time settings into
// the new object.
//
// Errors the field raises close its table first, unless the table is
// editing or inserting: then the table stays in edit with the record's
// other changes, and only the refused value is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/object.h"
#include "foundation/value_conversions.h"
#include "platform/components.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "tables/storage/field_types.h"

namespace qx {

class TQXBaseField;
class TQXField;
class TQXFieldClient;
class TQXProviderTable;

class TQXProviderField : public TQXObject {
 public:
  explicit TQXProviderField(bool designing);
  ~TQXProviderField() override;
  TQXProviderField(const TQXProviderField&) = delete;
  TQXProviderField& operator=(const TQXProviderField&) = delete;

  // ---- definition: each setter runs the factory once the definition is
  // complete ---------------------------------------------------------------
  // Only the first non-null table is taken.
  void SetTable(TQXProviderTable* table);
  // Fixed once the engine field exists.
  void SetKind(TQXFieldKind kind);
  void SetType(TQXFieldType type);
  void SetName(const std::string& name);
  void SetAlias(const std::string& alias);
  void SetSourceField(TQXProviderField* field);
  // A remote lookup takes only a remote result field.
  void SetResultField(TQXProviderField* field);
  void FreeEngineField();
  // Creates the engine field when the definition is complete and none
  // exists (see the class comment).
  void CreateEngineField();

  TQXProviderTable* GetTable() const { return table_; }
  TQXFieldKind GetKind() const { return kind_; }
  TQXFieldType GetType() const { return type_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetAlias() const { return alias_; }
  TQXProviderField* GetSourceField() const { return source_; }
  TQXProviderField* GetResultField() const { return result_; }
  bool GetLinked() const { return engine_ != nullptr; }
  bool GetDefined() const;
  void Redefine(bool flag);
  std::int16_t GetFieldNo() const;
  // The engine field of each side; null on the other or without one.
  TQXField* LocalField() const { return local_; }
  TQXFieldClient* RemoteField() const { return remote_; }
  TQXBaseField* EngineField() const { return engine_.get(); }
  // The table provider's view operation took (or freed) the engine field.
  void EngineFieldDeletedByTable();
  // The table provider is going: the engine field goes with it.
  void TableDestroyed();
  // The field component leaves its table: the engine field is freed and
  // the table forgets the field, which may then join another table.
  void DetachTable();

  // ---- checks ------------------------------------------------------------
  void CheckParams() const;
  void CheckCanValue() const;
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;

  // ---- properties ----------------------------------------------------------
  std::string GetCaption() const;
  void SetCaption(const std::string& value);
  bool GetReadOnly() const;
  void SetReadOnly(bool value);
  bool GetVisible() const;
  void SetVisible(bool value);
  platform::TVariant GetDefaultValue() const;
  void SetDefaultValue(const platform::TVariant& value);
  std::uint8_t GetAlignment() const;
  platform::TFieldType GetStdType() const;
  std::string GetMask() const;
  bool IsValidChar(char c) const;
  std::uint16_t GetMaxLength() const;
  void SetMaxLength(std::uint16_t value);
  bool GetSizing() const;
  void SetSizing(bool value);
  std::int8_t GetDecimals() const;
  void SetDecimals(std::int8_t value);
  void SetOnCanModify(const platform::TEvent<void(bool& allow)>& handler);
  void SetOnChange(const platform::TEvent<void()>& handler);

  // ---- values ----------------------------------------------------------------
  platform::TVariant GetAsVariant();
  void SetAsVariant(const platform::TVariant& value);
  std::string GetAsString();
  void SetAsString(const std::string& value);
  std::string GetAsLongString();
  void SetAsLongString(const std::string& value);
  bool GetAsBoolean();
  void SetAsBoolean(bool value);
  // Scaled by 10 000.
  TCurrencyValue GetAsCurrency();
  void SetAsCurrency(TCurrencyValue value);
  platform::TGUID GetAsGUID();
  TDateTime GetAsDateTime();
  void SetAsDateTime(TDateTime value);
  TExtended GetAsFloat();
  void SetAsFloat(TExtended value);
  std::int64_t GetAsInteger();
  void SetAsInteger(std::int64_t value);
  std::uint64_t GetAsCardinal();
  void SetAsCardinal(std::uint64_t value);
  void Empty();
  bool IsEmpty();
  std::string GetDisplayText();
  std::int64_t GetRecordNo();

  // The component this field belongs to (not owned).
  platform::TObject* Owner = nullptr;
  // Called after every creation of an engine field.
  platform::TEvent<void()> OnCreated;

 private:
  // "Field \"%s\" and value has incompatible types" under operation.
  [[noreturn]] void IncompatibleTypes(const char* operation) const;
  // A lookup without both its source and result field answers empty.
  bool LookupUnbound() const;
  bool IsLocal() const { return local_ != nullptr; }

  bool designing_;
  TQXProviderTable* table_ = nullptr;
  TQXFieldKind kind_ = qfkUnknown;
  TQXFieldType type_ = qftUnknown;
  std::string name_;
  std::string alias_;
  TQXProviderField* source_ = nullptr;
  TQXProviderField* result_ = nullptr;
  std::unique_ptr<TQXBaseField> engine_;
  TQXField* local_ = nullptr;
  TQXFieldClient* remote_ = nullptr;
  platform::TEvent<void(bool& allow)> onCanModify_;
  platform::TEvent<void()> onChange_;
};

// The engine field class for (kind, type) on a side; null where no class
// serves (a remote GUID data field, calculated fields of types without a
// calculated class, codes above 33).
std::unique_ptr<TQXField> CreateLocalEngineField(TQXFieldKind kind, TQXFieldType type);
std::unique_ptr<TQXFieldClient> CreateRemoteEngineField(TQXFieldKind kind, TQXFieldType type);

}  // namespace qx
