// The Masters and Links collections of a table component: the design-time
// description of the tables it relates to. A Masters item ranges this table
// on the key of another table's current record; a Links item positions
// another table on the key of this table's current record (how lookup
// fields read their values). The table provider makes the engine relations
// from them.
//
// CONTRACT HEADER: the members below are what the table component and the
// field components call. The owner of the collections adds to this file
// freely; the declarations here keep their names and signatures.
#pragma once

#include <string>

#include "platform/components.h"

namespace qx::components {

class TQXCustomField;
class TQXCustomTable;

class TQXTableMastersItem : public platform::TCollectionItem {
 public:
  explicit TQXTableMastersItem(platform::TCollection* collection);
  TQXCustomTable* Table() const { return table_; }
  void SetTable(TQXCustomTable* table);
  const std::string& Aliases() const { return aliases_; }
  void SetAliases(const std::string& value);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& value);
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& value);
  bool Applied() const { return applied_; }
  void Apply();
  void Cancel();
  void OpenMaster();

 protected:
  TQXCustomTable* table_ = nullptr;
  std::string aliases_;
  std::string indexName_;
  std::string keyFields_;
  bool applied_ = false;
};

class TQXTableLinksItem : public platform::TCollectionItem {
 public:
  explicit TQXTableLinksItem(platform::TCollection* collection);
  TQXCustomTable* Table() const { return table_; }
  void SetTable(TQXCustomTable* table);
  const std::string& Aliases() const { return aliases_; }
  void SetAliases(const std::string& value);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& value);
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& value);
  // The lookup field that made this item; null for a designed item.
  TQXCustomField* AutomaticField() const { return automaticField_; }
  bool Applied() const { return applied_; }
  void Apply();
  void Cancel();
  void OpenLinked();

 protected:
  TQXCustomTable* table_ = nullptr;
  std::string aliases_;
  std::string indexName_;
  std::string keyFields_;
  TQXCustomField* automaticField_ = nullptr;
  bool applied_ = false;
};

class TQXTableMastersCollection : public platform::TCollection {
 public:
  explicit TQXTableMastersCollection(TQXCustomTable* table);
  TQXCustomTable* Table() const { return table_; }
  TQXTableMastersItem* Items(int index) const;
  int IndexOfTable(const TQXCustomTable* table) const;
  bool MastersEnabled() const;
  void OpenMasters();
  void ApplyMasters();

 private:
  TQXCustomTable* table_;
};

class TQXTableLinksCollection : public platform::TCollection {
 public:
  explicit TQXTableLinksCollection(TQXCustomTable* table);
  TQXCustomTable* Table() const { return table_; }
  TQXTableLinksItem* Items(int index) const;
  int IndexOfTable(const TQXCustomTable* table) const;
  void ApplyLinks();
  void OpenLinks();
  void EnableLinkedControls();
  void DisableLinkedControls();
  void DeleteAutomaticLinks();
  // The field's LookupTable is set and an item names it.
  bool HasLinkFor(const TQXCustomField* field) const;
  // A Links item for the lookup field (nothing at design time); indexName,
  // else the field's LookupIndexName, else the lookup table's IndexName.
  void AddAutomaticLink(TQXCustomField* field, const std::string& indexName);

 private:
  TQXCustomTable* table_;
};

}  // namespace qx::components
