// How a table relates to other tables, both described by key-field lists
// (names or aliases separated by ";"):
//
// - a lookup link (TQXTablesLink) positions a linked table on the owner's
//   key values along one of the linked table's tags whenever the owner's
//   current record changes, lets the owner's lookup fields take their values
//   from the record found, and returns the linked table to where it was;
// - a master relation (TQXTableMaster) ranges the detail table on the
//   master's current key, and follows every change of the master's current
//   record through the master's detail registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

namespace qx {

using platform::TVariant;

class TQXTable;
class TQXField;

// One entry of a key-field list: a stored field of the table (IsDataField)
// or a view found by its alias; FieldNo -1 while unresolved.
struct TQXKeyFieldRec {
  std::string Name;
  bool IsDataField = false;
  std::int16_t FieldNo = -1;
};
using TQXKeyFieldRecs = std::vector<TQXKeyFieldRec>;
using TQXLinkFields = std::vector<std::int16_t>;
using TQXLinkValues = std::vector<TVariant>;

// One entry per ";"-separated part, trimmed and upper-cased, then resolved.
void ParseKeyFields(TQXTable* table, TQXKeyFieldRecs& list, const std::string& text, bool dataOnly);
// Resolves the unresolved entries (every entry with force); dataOnly finds
// stored fields only, otherwise a view alias is tried when no stored field
// has the name.
void ResolveKeyFields(TQXTable* table, TQXKeyFieldRecs& list, bool dataOnly, bool force);
// The entry's value in the current record; unassigned without one.
TVariant GetKeyFieldValue(TQXTable& table, const TQXKeyFieldRec& entry);
// The field type of a resolved entry (the stored field's or the view's).
std::uint8_t KeyFieldType(TQXTable& table, const TQXKeyFieldRec& entry);

class TQXTablesLink {
 public:
  TQXTablesLink() = default;
  TQXTablesLink(const TQXTablesLink&) = default;
  TQXTablesLink& operator=(const TQXTablesLink&) = default;

  void Clear();
  void Prepare(bool force);
  void Check();
  // The field's name is that of an owner entry naming a stored field.
  bool HasKeyField(const TQXField* field) const;
  void Update();
  void GetLinkFields(TQXLinkFields& fields) const;
  void GetLinkValues(const TQXLinkFields& fields, TQXLinkValues& values) const;

  TQXTable* Owner = nullptr;
  TQXKeyFieldRecs OwnerKeyFields;
  TQXTable* LinkedTable = nullptr;
  std::string PreviousIndexName;
  std::string IndexName;
  TQXKeyFieldRecs LinkedKeyFields;
  bool Found = false;

 private:
  void UpdateLookups(bool found);
};
using TQXTablesLinks = std::vector<std::unique_ptr<TQXTablesLink>>;

class TQXTableLinks {
 public:
  explicit TQXTableLinks(TQXTable* table) : Table(table) {}
  ~TQXTableLinks();
  TQXTableLinks(const TQXTableLinks&) = delete;
  TQXTableLinks& operator=(const TQXTableLinks&) = delete;

  int GetCount() const { return static_cast<int>(Items.size()); }
  bool IsEmpty() const { return Items.empty(); }
  TQXTablesLink* Add(const std::string& ownerKeyFields, TQXTable* linkedTable, const std::string& indexName,
                     const std::string& linkedKeyFields);
  int LinkIndex(const TQXTable* table) const;
  int LinkIndexOfField(const TQXTable* table, const TQXField* field) const;
  void Delete(const TQXTable* table);
  void Clear();
  void Prepare(bool force);
  void Check();
  void Apply();
  void Update();
  // Puts every linked table's former tag back; a failure ends this quietly.
  void Cancel();
  void GetLinks(TQXTablesLinks& links);
  void SetLinks(const TQXTablesLinks& links);
  void GetLinkFields(const TQXTable* table, TQXLinkFields& fields, const TQXField* field) const;
  void GetLinkValues(const TQXTable* table, const TQXLinkFields& fields, TQXLinkValues& values) const;
  bool GetLinkFound(const TQXTable* table) const;
  bool AllLinksFound() const;

  TQXTable* Table;
  TQXTablesLinks Items;
  bool Applied = false;
  bool AutoLinks = true;
};

class TQXTableMasters;

class TQXTableMaster {
 public:
  TQXTableMaster() = default;
  ~TQXTableMaster();
  TQXTableMaster(const TQXTableMaster&) = delete;
  TQXTableMaster& operator=(const TQXTableMaster&) = delete;

  // Registers with the master table, so that its record changes reach
  // MasterRecordChanged; Clear and the destructor unregister.
  void Register();
  void Clear();
  void Prepare(bool force);
  void Check();
  void SetKeyValues();
  void LocateMaster();
  static void MasterRecordChanged(void* relation);

  TQXTableMasters* Masters = nullptr;
  TQXTable* DetailTable = nullptr;
  TQXKeyFieldRecs DetailKeyFields;
  TQXTable* MasterTable = nullptr;
  TQXKeyFieldRecs MasterKeyFields;
  // A value the caller owns: the single detail key field is ranged on it
  // instead of the master's key, and LocateMaster copies the detail's value
  // into it.
  TVariant* FixedValue = nullptr;
  std::string IndexName;

 private:
  // The number of key pairs in use: the shorter list's length.
  std::size_t PairCount() const;
  bool registered_ = false;
};
using TQXTablesMasters = std::vector<std::unique_ptr<TQXTableMaster>>;

class TQXTableMasters {
 public:
  explicit TQXTableMasters(TQXTable* table);
  ~TQXTableMasters();
  TQXTableMasters(const TQXTableMasters&) = delete;
  TQXTableMasters& operator=(const TQXTableMasters&) = delete;

  bool IsEmpty() const { return Items.empty(); }
  TQXTableMaster* Add(TQXTable* masterTable, const std::string& indexName, const std::string& masterKeyFields,
                      const std::string& detailKeyFields);
  int MasterIndex(const TQXTable* table) const;
  void Delete(const TQXTable* table);
  void Clear();
  void Prepare(bool force);
  void Check();
  void Apply();
  void Cancel();
  void SetKeyValues(int last);
  void UpdateKeyValues();
  void UpdateRange();
  void LocateMasters();
  void Refresh();
  bool AnyMasterEmpty() const;
  void GetMasters(TQXTablesMasters& masters);
  void SetMasters(const TQXTablesMasters& masters);

  TQXTable* Table;
  TQXTablesMasters Items;
  bool Applied = false;
  bool AutoMasters = true;
  // The detail's StrictSeek while a range of the masters holds it off.
  bool SavedStrictSeek = true;
  bool StrictSeekHeld = false;
};

}  // namespace qx
