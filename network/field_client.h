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
#include <string>

#include "foundation/char_sets.h"
#include "network/table_reply.h"
#include "tables/storage/base_array.h"

namespace qx {

class TQXTableClient;

class TQXFieldClient : public TQXBaseField {
 public:
  TQXFieldClient() = default;
  ~TQXFieldClient() override = default;
  TQXFieldClient(const TQXFieldClient&) = delete;
  TQXFieldClient& operator=(const TQXFieldClient&) = delete;

  // The texts name the table client's location and table name (none
  // without a table client); the table client stays open.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;

  // The class name of the field's agent on the server.
  virtual std::string GetAgentClass() const = 0;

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
  std::uint8_t StdType = 0;
  bool ClientGuard = false;
  bool LocalOnly = false;
  bool InitPending = false;
  TVariant Value;
  bool InvertValidChars = false;
};

// A stored field's client: it knows the field's number in the remote table.
class TQXDataFieldClient : public TQXFieldClient {
 public:
  TQXDataFieldClient() { FieldKind = qfkData; }
  // The base check, then "Field unknown" while the field number is not
  // resolved; the active table is always required.
  bool FieldCheck(bool requireActive) override;

  std::int16_t FieldNo = -1;
  bool InfoPending = true;
};

}  // namespace qx
