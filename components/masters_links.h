// The Masters and Links collections of a table component: the design-time
// description of the tables it relates to. A Masters item ranges this table
// on the key of another table's current record; a Links item positions
// another table on the key of this table's current record (how lookup
// fields read their values). The table provider makes the engine relations
// from them.
//
// An item names its table by the table component; the relation itself lives
// in the providers, so that it survives a table changing sides (the table
// component's watchers drop it before a switch and make it again after).
// Automatic Links items, made for lookup fields when a table opens, are
// never written to a form.
#pragma once

#include <string>

#include "platform/class_info.h"
#include "platform/components.h"

namespace qx::components {

class TQXCustomField;
class TQXCustomTable;

class TQXTableMastersItem : public platform::TCollectionItem {
 public:
  explicit TQXTableMastersItem(platform::TCollection* collection);
  ~TQXTableMastersItem() override;
  void BeforeDestruction() override;
  QX_PUBLISHED();
  // The owner table (the collection's), or null.
  TQXCustomTable* OwnerTable() const;
  std::string DisplayName() const override;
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
  ~TQXTableLinksItem() override;
  void BeforeDestruction() override;
  QX_PUBLISHED();
  TQXCustomTable* OwnerTable() const;
  std::string DisplayName() const override;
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

 private:
  friend class TQXTableLinksCollection;
};

class TQXTableMastersCollection : public platform::TCollection {
 public:
  explicit TQXTableMastersCollection(TQXCustomTable* table);
  QX_PUBLISHED();
  TQXCustomTable* Table() const { return table_; }
  // Copies the other collection's items.
  void Assign(const platform::TPersistent& source) override;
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
  QX_PUBLISHED();
  TQXCustomTable* Table() const { return table_; }
  void Assign(const platform::TPersistent& source) override;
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
