// TQXFieldClient: the common base of the remote field clients, the mirrors
// of a remote table's fields on the client. A field client keeps the
// field's definition and a cached copy of its value in the table client's
// current record; the table client refreshes the cache from every record
// view it reads (ReadFromBuffer, StoreValue) and sets the data size and,
// for a stored field, the field number from the view's layout.
//
// This header holds what the table client relies on; the value families
// (stored, calculated, lookup) derive from it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/char_sets.h"
#include "foundation/memory_cell.h"
#include "network/message_manager.h"
#include "network/table_reply.h"
#include "tables/datasets/lookup_field.h"
#include "tables/storage/base_array.h"

namespace qx {

class TQXClient;
class TQXTableClient;
class TQXProviderField;

// A field client is also a lookup's remote result field: the lookup shows
// the client's cached value.
class TQXFieldClient : public TQXBaseField, public TQXLookupResult {
 public:
  TQXFieldClient() = default;
  // Frees the agent (a failure to reach the server is not raised here).
  ~TQXFieldClient() override;
  TQXFieldClient(const TQXFieldClient&) = delete;
  TQXFieldClient& operator=(const TQXFieldClient&) = delete;

  // The texts name the table client's location and table name (none
  // without a table client); the table client stays open.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;

  // The class name of the field's agent on the server.
  virtual std::string GetAgentClass() const = 0;

  // ---- definition and binding ------------------------------------------------
  // The base condition, a table client and an agent (or LocalOnly).
  bool IsDefined() const override;
  // StdType and the edit template of FieldType (GetFieldTypeFormat).
  void Update(bool reset) override;
  // Binds to a table client: frees the old agent, creates one for the new
  // table client and tells it its table (code 108); then the definition
  // hook fires. Binding to nil frees the agent and raises "Table unknown".
  virtual void SetDataSet(TQXTableClient* tableClient);
  // A different name is sent (unless pending or LocalOnly) and stored.
  virtual void SetName(const std::string& name);
  void SetAlias(const std::string& alias);
  void SetCaption(const std::string& caption);
  void SetVisible(bool value);
  // An auto-increment field stays read-only whatever is asked; the value
  // asked is what the agent is told.
  void SetReadOnly(bool value);
  void SetDefaultValue(const TVariant& value);
  void SetFieldType(TQXFieldType type);
  // While pending the definition setters only store; Initialize sends the
  // six properties in one request (code 133).
  void RequireInitialize() { InitPending = true; }
  void Initialize();
  void CreateAgent();
  void FreeAgent();
  bool GetAdvancedMode() const;
  bool IsValidChar(char c) const { return ValidChars.Contains(static_cast<std::uint8_t>(c)) != InvertValidChars; }

  // ---- the value interface ---------------------------------------------------
  // Reads answer the cache (the memo and var-bytes families fetch); writes
  // check, send the value to the agent, store it and fire OnChange. A
  // family that has no such value raises "Field \"%s\" and value has
  // incompatible types".
  virtual void Empty();
  virtual bool IsEmpty();
  virtual std::string GetAsString();
  virtual void SetAsString(const std::string& value);
  virtual std::uint64_t GetAsCardinal();
  virtual void SetAsCardinal(std::uint64_t value);
  virtual std::int64_t GetAsInteger();
  virtual void SetAsInteger(std::int64_t value);
  virtual TExtended GetAsFloat();
  virtual void SetAsFloat(TExtended value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual bool GetAsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual TCurrencyValue GetAsCurrency();
  virtual void SetAsCurrency(TCurrencyValue value);
  virtual std::string GetAsLongString();
  virtual void SetAsLongString(const std::string& value);
  virtual std::u16string GetAsWideString();
  virtual void SetAsWideString(const std::u16string& value);
  virtual std::string GetAsRawString();
  virtual void SetAsRawString(const std::string& value);
  virtual std::string GetDisplayText();
  virtual void AssignFromCell(const TQXMemoryCell& cell);
  virtual void AssignToCell(TQXMemoryCell& cell);

  // ---- services for the table client ---------------------------------------
  // Decodes a non-empty value slot of the record view into the cache
  // (value.Slot holds DataSize bytes; a lookup value also its record
  // number). The base decodes nothing and keeps its cache.
  virtual void ReadFromBuffer(const TQXNWViewValue& value);
  // Value := value; EmptyFlag := the value is unassigned.
  virtual void StoreValue(const TVariant& value);
  // Called for a calculated view before the table runs its calculation:
  // the base empties the cache (Null).
  virtual void EmptyValue();
  // Fires OnChange.
  virtual void Changed();
  // The cached value (unassigned for a field of no kind), and its
  // assignment, which the value families carry to the server; the base
  // assigns nothing.
  virtual TVariant GetAsVariant();
  virtual void SetAsVariant(const TVariant& value);
  void NotifyChange() { Changed(); }
  // MaxLength := the characters DataSize bytes hold (8-bit text: one per
  // byte; wide text: one per two bytes, rounded up; others DataSize).
  void UpdateTextLength();

  // ---- checks ----------------------------------------------------------------
  // False at once once the guard is set; "Table unknown" (the guard set)
  // without a table client; otherwise the remote object check of the
  // table client's data client.
  bool CheckClient(const char* operation);
  // False when CheckClient("FieldCheck") is; otherwise raises under
  // "FieldCheck" "Field kind is unknown", "Field type is unknown", "Field
  // name is unknown" and, with requireActive, "Table must be active".
  virtual bool FieldCheck(bool requireActive);
  // False for a read-only field unless the table client edits a key; else
  // OnCanModify's answer (preset False) when assigned; else True.
  bool CanModify() const;
  // FieldCheck(true), then "Cannot modify a read-only field" under
  // operation when CanModify is False.
  void CheckModify(const char* operation);

  // The decimals the display text rounds currency to (-1: the locale's).
  virtual std::int16_t DisplayDecimals() const { return -1; }
  // The check of the value operations: the data check, the calculated
  // check with an active table, or the lookup check.
  virtual bool ValueCheck() { return FieldCheck(true); }
  // The checks before a value changes: ValueCheck, then CanModify.
  bool WriteChecks() { return ValueCheck() && CanModify(); }

  // ---- as a lookup's result field ---------------------------------------------
  bool CheckLookupResult() override { return ValueCheck(); }
  TVariant LookupValue() override { return Value; }
  // The table client's record number.
  std::int64_t LookupRecordNo() override;
  void GetLookupAttributes(TQXField& lookup) const override;
  bool LookupDecimals(std::int8_t& decimals) const override;

  TQXTableClient* TableClient = nullptr;
  bool Visible = true;
  TVariant DefaultValue;
  std::function<void(bool& allow)> OnCanModify;
  std::function<void()> OnChange;
  bool StoredReadOnly = false;
  bool ReadOnly = false;
  bool EmptyFlag = true;
  std::string Mask;
  TQXCharSet ValidChars;
  std::uint8_t Alignment = 0;
  std::uint16_t MaxLength = 0;
  // The platform data-set type, the same type as the local field's.
  platform::TFieldType StdType = platform::ftUnknown;
  bool ClientGuard = false;
  bool LocalOnly = false;
  bool InitPending = false;
  TVariant Value;
  bool InvertValidChars = false;
  // The data components' field that created this client (not owned); the
  // table provider answers it for a view.
  TQXProviderField* ProviderField = nullptr;

 protected:
  // The agent's class name: the client's own with "Agent" for "Client".
  std::string AgentClassOfName() const;
  bool SendsDefinition() const;
  // CheckClient, then a request of the code without items; true when sent
  // (its reply is then in the analyser).
  bool SendMethod(const char* operation, std::uint16_t code);
  // CheckClient, then the header of a request of the code: the caller
  // writes its item and calls Transact.
  bool BeginMethod(const char* operation, std::uint16_t code);
  void Transact(const char* operation);
  TQXMessageAnalyser& Analyser();
  // CheckClient; member := value; sent unless LocalOnly.
  bool SendByteProperty(const char* operation, std::uint16_t code, bool& member, bool value);
  // Whether value setters go to the agent (calculated clients: only when
  // the server calculates).
  virtual bool SendsValues() const { return !LocalOnly; }
  // The end of a setter whose checks passed: the request (unless held
  // back; a refused check stops here), the cache, OnChange.
  void SendValue(const char* operation, std::uint16_t code, const TVariant& value,
                 const std::function<void(TQXMessageAnalyser&)>& write);
  // SetDecimals of the currency clients: above 4 raises the range
  // message (-1 to 4); the value is stored, then sent in every state.
  void SendDecimals(std::int8_t value, std::int8_t& decimals);
  // SetSizing of the text and byte clients: a change is sent, then stored.
  void SendSizing(bool value, bool& sizing);
  [[noreturn]] void IncompatibleTypes(const char* operation) const;
  [[noreturn]] void RangeError(const char* operation, const std::string& value, const std::string& low,
                               const std::string& high) const;

 private:
  // The data client and session the agent was created in: the destructor
  // reaches the agent through them, never through a table client that may
  // be gone already.
  TQXClient* agentClient_ = nullptr;
  // An agent handle of an ended session is forgotten, not sent.
  void ForgetStaleHandle();
  std::uint64_t agentSession_ = 0;
};

// A value in the record view's form for its type (little-endian numbers,
// text up to size bytes), zero-filled to size bytes; nothing but zeros for
// an empty value or a type without a form.
void PutSlotValue(TQXFieldType type, const TVariant& value, std::uint8_t* out, std::size_t size);
// The text of a slot up to its first zero byte, and the UTF-16 text of a
// slot up to its first zero unit.
std::string SlotText(std::span<const std::uint8_t> slot);
std::u16string SlotWideText(std::span<const std::uint8_t> slot);

// A stored field's client: it knows the field's number in the remote table.
class TQXDataFieldClient : public TQXFieldClient {
 public:
  // A client of the type (0 for the groups).
  explicit TQXDataFieldClient(TQXFieldType type = qftUnknown);
  // The base check, then "Field unknown" while the field number is not
  // resolved; the active table is always required.
  bool FieldCheck(bool requireActive) override;
  // Also needs LocalOnly or a resolved field number.
  bool IsDefined() const override;
  // The template; with reset, an unresolved field number is looked up by
  // name in the table client. A text or byte column learns its size: from
  // the table client's field information when LocalOnly, else from the
  // agent (code 132) when the layout has not given it.
  void Update(bool reset) override;
  void SetDataSet(TQXTableClient* tableClient) override;
  void SetName(const std::string& name) override;
  void Empty() override;
  void SetAsString(const std::string& value) override;
  void SetAsVariant(const TVariant& value) override;
  void AssignToCell(TQXMemoryCell& cell) override;

  std::int16_t FieldNo = -1;
  bool InfoPending = true;
};

}  // namespace qx
