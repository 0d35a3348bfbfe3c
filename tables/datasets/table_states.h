// Two small services of a table: default values that every appended record
// receives (for a stored field by name or for a view by alias), and a stack
// of saved states (index, range, filters, switches, read-only and
// deleted-records settings, and the current record) that the table pops to
// return to what it showed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace qx {

using platform::TVariant;

class TQXTable;

class TQXTableDefault {
 public:
  // Resolves the name (with force, or while unresolved).
  void Update(bool force);
  // The default converted to the field's value type.
  void GetValue(TVariant& value) const;
  void Check() const;
  void Apply();

  TQXTable* Table = nullptr;
  std::string Name;
  bool IsDataField = true;
  std::int16_t FieldIndex = -1;
  TVariant Value;
  // Sources consulted, in this order, when Value is unassigned.
  const TVariant* ValueRef = nullptr;
  std::function<void(TVariant& value)> OnGetValue;
  void (*GetValueProc)(TVariant& value) = nullptr;

 private:
  std::uint8_t FieldType() const;
};
using TQXTablesDefaults = std::vector<std::unique_ptr<TQXTableDefault>>;

class TQXTableDefaults {
 public:
  explicit TQXTableDefaults(TQXTable* table) : Table(table) {}
  TQXTableDefault* Add(const std::string& name, const TVariant& value);
  void Update(bool force);
  void Check();
  void Apply();
  void Clear() { Items.clear(); }

  TQXTable* Table;
  TQXTablesDefaults Items;
};

class TQXTableState {
 public:
  explicit TQXTableState(TQXTable* table) : Table(table) {}
  void Save();
  void Restore();

  TQXTable* Table;
  bool AutoMasters = false;
  bool AutoCalcFields = false;
  bool AutoLookupFields = false;
  bool AutoLinks = false;
  bool FilteredRecords = false;
  std::string Filter;
  std::string LocateKey;
  bool Ranged = false;
  bool StrictSeek = true;
  std::string IndexName;
  bool DeletedRecords = false;
  std::int64_t RecordNo = 0;
  bool ReadOnly = false;
  std::vector<std::uint8_t> RangeStartKey, RangeEndKey;
  bool HasRangeKeys = false;
  std::int16_t RangeParts = -1;
  std::int16_t SearchParts = -1;
  bool Saved = false;
};
using TQXTablesStates = std::vector<std::unique_ptr<TQXTableState>>;

class TQXTableStates {
 public:
  explicit TQXTableStates(TQXTable* table) : Table(table) {}
  void Push();
  // Restores the top state and then drops it; a failed restore leaves it
  // on the stack.
  void Pop();
  void Clear() { Items.clear(); }

  TQXTable* Table;
  TQXTablesStates Items;
};

}  // namespace qx
