// The Masters and Links items and their collections.
#include "components/masters_links.h"

#include "components/fields.h"
#include "components/table.h"

namespace qx::components {

using platform::TClassBuilder;
using platform::TMetaClass;

namespace {

constexpr const char* kCircularLinks = "Circular links are not allowed";
// The index name of the implicit primary key of a table with an
// auto-increment field.
constexpr const char* kPrimaryKeyIndex = "+";

// The key expression of the table's index of that name (exact comparison),
// or for "+" the name of its first auto-increment field; empty when none.
std::string KeyOfIndex(TQXCustomTable& table, const std::string& indexName) {
  if (indexName == kPrimaryKeyIndex) {
    for (std::int16_t i = 0; i < table.FieldCount(); ++i) {
      TQXFieldInfo info;
      table.GetFieldInfo(i, info);
      if (IsAutoIncFieldType(static_cast<TQXFieldType>(info.FieldType))) return info.Name;
    }
    // The search ends here for "+": a table without an auto-increment field gives an empty key,
    // and the index list is not tried.
    return {};
  }
  // An index "BYCUST" with the expression "CUSTNO" gives "CUSTNO". An unknown name gives an empty
  // string, which keeps the callers' Apply waiting.
  for (std::int16_t i = 0; i < table.IndexCount(); ++i) {
    TQXIndexInfo info;
    table.GetIndexInfo(i, info);
    if (info.TagName == indexName) return info.Expression;
  }
  return {};
}

// At design time, and not while a form is read.
bool DesigningNow(const TQXCustomTable* table) { return table && table->Designing() && !table->Loading(); }

// Both tables can take a relation: their passwords were accepted and they
// have stored fields.
bool CanRelate(TQXCustomTable& owner, TQXCustomTable& other) {
  // A false answer is no error: Apply just returns with the item unapplied, and a later
  // ApplyMasters or ApplyLinks tries again.
  return owner.Provider()->GetPasswordAccepted() && other.Provider()->GetPasswordAccepted() &&
         owner.HasTableFields() && other.HasTableFields();
}

// The owner table of an item of either collection.
template <class Collection>
TQXCustomTable* OwnerOfItem(const platform::TCollectionItem& item) {
  // The cast gives null both for an item without a collection and for one in the other kind of
  // collection, so callers must expect a null owner.
  auto* c = dynamic_cast<Collection*>(item.Collection());
  return c ? c->Table() : nullptr;
}

std::string DisplayNameOf(const TQXCustomTable* table, std::string fallback) {
  return table && !table->Name().empty() ? table->Name() : fallback;
}

// The first half of both items' Table setters: nothing for the same table;
// the old relation cancelled; the owner itself refused (the item keeps no
// table); the owner told when the new table goes. Answers whether the item
// goes on with a new table.
template <class Item>
bool TakeTable(Item& item, TQXCustomTable*& slot, TQXCustomTable* table) {
  if (table == slot) return false;
  // Must run before the slot changes: slot is the item's own table_, which Cancel reads to find
  // the relation to delete.
  if (slot) item.Cancel();
  slot = table;
  if (!slot) return false;
  TQXCustomTable* owner = item.OwnerTable();
  // The slot is not null here, so a match also proves that there is an owner to raise the error.
  // The slot is emptied first, so the item no longer names its own owner when the error is raised.
  if (slot == owner) {
    slot = nullptr;
    owner->RaiseTableError("SetTable", kCircularLinks);
  }
  if (owner) owner->FreeNotification(slot);
  // The setters go on to look up index keys with KeyOfIndex, which needs the new table's field and
  // index lists.
  if (DesigningNow(slot)) {
    slot->ReadFieldsInfo();
    slot->ReadIndexesInfo();
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Masters item

TQXTableMastersItem::TQXTableMastersItem(platform::TCollection* collection) : TCollectionItem(collection) {}

TQXTableMastersItem::~TQXTableMastersItem() = default;

// Cancel finds the owner table through the collection, so it comes before the base class's part of
// the teardown.
void TQXTableMastersItem::BeforeDestruction() {
  Cancel();
  TCollectionItem::BeforeDestruction();
}

TQXCustomTable* TQXTableMastersItem::OwnerTable() const { return OwnerOfItem<TQXTableMastersCollection>(*this); }

std::string TQXTableMastersItem::DisplayName() const {
  return DisplayNameOf(table_, TCollectionItem::DisplayName());
}

// At design time the item is filled in from both tables. With the master on index "BYNO"
// (expression "CUSTNO") and the owner on "BYCUST" (expression "CUST"), a new item gets the aliases
// "CUSTNO" and the key fields "CUST". At run time the strings stay as they were set.
void TQXTableMastersItem::SetTable(TQXCustomTable* table) {
  if (!TakeTable(*this, table_, table)) return;
  TQXCustomTable* owner = OwnerTable();
  if (DesigningNow(table_)) {
    // Through the setter, which takes the aliases from the master's index.
    SetIndexName(table_->IndexName());
    // Key fields that are already set are kept; the owner's current index only supplies a default.
    if (keyFields_.empty() && owner && !owner->IndexName().empty())
      keyFields_ = KeyOfIndex(*owner, owner->IndexName());
  }
  // SetIndexName may have made the relation already, in which case this call returns at once. It
  // is needed when the key fields were filled in only just above.
  Apply();
}

// The property setters may come in any order. Each one tries Apply, which does nothing until the
// item is complete, so the setter that supplies the last missing value makes the relation.
void TQXTableMastersItem::SetAliases(const std::string& value) {
  if (value == aliases_) return;
  aliases_ = value;
  Apply();
}

void TQXTableMastersItem::SetIndexName(const std::string& value) {
  if (value == indexName_) return;
  indexName_ = value;
  // At design time this replaces the present aliases, and a name that matches no index leaves them
  // empty. At run time index name and aliases are independent.
  if (table_ && !value.empty() && DesigningNow(table_)) aliases_ = KeyOfIndex(*table_, value);
  Apply();
}

void TQXTableMastersItem::SetKeyFields(const std::string& value) {
  if (value == keyFields_) return;
  keyFields_ = value;
  Apply();
}

void TQXTableMastersItem::Apply() {
  TQXCustomTable* owner = OwnerTable();
  // An empty index name is accepted here, unlike in a Links item; aliases and key fields are both
  // required.
  if (applied_ || !table_ || aliases_.empty() || keyFields_.empty() || !owner) return;
  if (!CanRelate(*owner, *table_)) return;
  TQXProviderTable* ownerProvider = owner->Provider();
  // The owner may still list this master from an earlier Apply that left applied_ false. That
  // entry is dropped first, so the same master is not added on top of it.
  if (ownerProvider->MasterIndex(table_->Provider()) >= 0) Cancel();
  ownerProvider->AddMaster(table_->Provider(), indexName_, aliases_, keyFields_);
  // The relation is handed over either way, but it counts as applied only if the master's provider
  // has a handle. Otherwise the next Apply removes it and adds it again.
  applied_ = table_->Provider()->HasHandle();
  Changed(false);
}

// Does not test applied_, because Apply can leave a master in the provider with applied_ still
// false. Table and strings are kept, so Apply can make the relation again. The entry is looked up
// by the current key fields.
void TQXTableMastersItem::Cancel() {
  TQXCustomTable* owner = OwnerTable();
  if (table_ && owner) owner->Provider()->DeleteMaster(table_->Provider(), keyFields_);
  applied_ = false;
}

void TQXTableMastersItem::OpenMaster() {
  if (applied_ && table_ && !table_->Active()) table_->Open();
}

// Built on the first call and kept from then on. The properties are bound to the setters, so a
// value assigned through the metaclass also leads to Apply.
const TMetaClass& TQXTableMastersItem::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXTableMastersItem, platform::TCollectionItem>(
      "TQXTableMastersItem", [](TClassBuilder<TQXTableMastersItem>& b) {
        b.String("Aliases", &TQXTableMastersItem::Aliases, &TQXTableMastersItem::SetAliases);
        b.String("IndexName", &TQXTableMastersItem::IndexName, &TQXTableMastersItem::SetIndexName);
        b.String("KeyFields", &TQXTableMastersItem::KeyFields, &TQXTableMastersItem::SetKeyFields);
        b.Component("Table", &TQXTableMastersItem::Table, &TQXTableMastersItem::SetTable);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Links item

TQXTableLinksItem::TQXTableLinksItem(platform::TCollection* collection) : TCollectionItem(collection) {}

TQXTableLinksItem::~TQXTableLinksItem() = default;

void TQXTableLinksItem::BeforeDestruction() {
  Cancel();
  TCollectionItem::BeforeDestruction();
}

TQXCustomTable* TQXTableLinksItem::OwnerTable() const { return OwnerOfItem<TQXTableLinksCollection>(*this); }

std::string TQXTableLinksItem::DisplayName() const { return DisplayNameOf(table_, TCollectionItem::DisplayName()); }

// The roles are the reverse of a Masters item: here the index of the other table supplies the key
// fields, and the aliases name fields of the owner. For a table on index "BYNO" with the
// expression "CUSTNO" the key fields become "CUSTNO", while the aliases, say "CUST", must be set
// separately.
void TQXTableLinksItem::SetTable(TQXCustomTable* table) {
  if (!TakeTable(*this, table_, table)) return;
  // Through the setter, which takes the key fields from the index.
  if (DesigningNow(table_)) SetIndexName(table_->IndexName());
  Apply();
}

void TQXTableLinksItem::SetAliases(const std::string& value) {
  if (value == aliases_) return;
  aliases_ = value;
  Apply();
}

void TQXTableLinksItem::SetIndexName(const std::string& value) {
  if (value == indexName_) return;
  indexName_ = value;
  // Design time only, as for a Masters item, but the index expression goes to the key fields and
  // the aliases are left alone.
  if (table_ && !value.empty() && DesigningNow(table_)) keyFields_ = KeyOfIndex(*table_, value);
  Apply();
}

void TQXTableLinksItem::SetKeyFields(const std::string& value) {
  if (value == keyFields_) return;
  keyFields_ = value;
  Apply();
}

void TQXTableLinksItem::Apply() {
  TQXCustomTable* owner = OwnerTable();
  // A link needs its index name as well as both field lists; while one is empty the item waits
  // unapplied.
  if (applied_ || !table_ || indexName_.empty() || aliases_.empty() || keyFields_.empty()) return;
  if (table_->TableName().empty() || !owner) return;
  if (!CanRelate(*owner, *table_)) return;
  TQXProviderTable* ownerProvider = owner->Provider();
  // For an automatic item the field's source field takes part in the search for an existing link.
  // A designed item passes null.
  const TQXProviderField* source =
      automaticField_ && automaticField_->SourceField() ? automaticField_->SourceField()->ProviderField() : nullptr;
  if (ownerProvider->LinkIndex(table_->Provider(), source) >= 0) Cancel();
  // AddLink decides whether the item counts as applied. After a refusal applied_ stays false, so a
  // later ApplyLinks tries again, and the collection is not told of a change.
  applied_ = ownerProvider->AddLink(aliases_, table_->Provider(), indexName_, keyFields_);
  if (applied_) Changed(false);
}

// Drops the relation but keeps the item's settings, so that Apply can restore it.
void TQXTableLinksItem::Cancel() {
  TQXCustomTable* owner = OwnerTable();
  if (table_ && owner) owner->Provider()->DeleteLink(table_->Provider(), keyFields_);
  applied_ = false;
}

// Opens nothing for an item whose link was not made, so ApplyLinks has to come before OpenLinks.
void TQXTableLinksItem::OpenLinked() {
  if (applied_ && table_ && !table_->Active()) table_->Open();
}

// AutomaticField is not among the published properties; it is set in code by AddAutomaticLink.
const TMetaClass& TQXTableLinksItem::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXTableLinksItem, platform::TCollectionItem>(
      "TQXTableLinksItem", [](TClassBuilder<TQXTableLinksItem>& b) {
        b.String("Aliases", &TQXTableLinksItem::Aliases, &TQXTableLinksItem::SetAliases);
        b.String("IndexName", &TQXTableLinksItem::IndexName, &TQXTableLinksItem::SetIndexName);
        b.String("KeyFields", &TQXTableLinksItem::KeyFields, &TQXTableLinksItem::SetKeyFields);
        b.Component("Table", &TQXTableLinksItem::Table, &TQXTableLinksItem::SetTable);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Masters collection

TQXTableMastersCollection::TQXTableMastersCollection(TQXCustomTable* table)
    : TCollection(ItemClassOf<TQXTableMastersItem>(), table), table_(table) {
  SetPropName("Masters");
}

// The cast relies on the constructor, which gives the base collection this item class.
TQXTableMastersItem* TQXTableMastersCollection::Items(int index) const {
  return static_cast<TQXTableMastersItem*>(TCollection::Items(index));
}

// Gives the first match. A null table matches the first item that has no table yet, so callers
// that mean a real table must check for null.
int TQXTableMastersCollection::IndexOfTable(const TQXCustomTable* table) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Table() == table) return i;
  return -1;
}

// True for an empty collection; items without a table do not count against it.
bool TQXTableMastersCollection::MastersEnabled() const {
  for (int i = 0; i < Count(); ++i)
    if (TQXCustomTable* t = Items(i)->Table(); t && !t->ControlsEnabled()) return false;
  return true;
}

void TQXTableMastersCollection::OpenMasters() {
  for (int i = 0; i < Count(); ++i) Items(i)->OpenMaster();
}

// Can be called repeatedly: items already applied return at once, and incomplete ones get another
// try.
void TQXTableMastersCollection::ApplyMasters() {
  for (int i = 0; i < Count(); ++i) Items(i)->Apply();
}

void TQXTableMastersCollection::Assign(const platform::TPersistent& source) {
  auto* other = dynamic_cast<const TQXTableMastersCollection*>(&source);
  if (!other) {
    TCollection::Assign(source);
    return;
  }
  // Without this test Clear would empty the very collection that is to be copied.
  if (other == this) return;
  Clear();
  for (int i = 0; i < other->Count(); ++i) {
    const TQXTableMastersItem& from = *other->Items(i);
    auto* item = static_cast<TQXTableMastersItem*>(Add());
    item->SetTable(from.Table());
    item->SetAliases(from.Aliases());
    item->SetIndexName(from.IndexName());
    // Key fields come last because Apply does not wait for an index name. At run time, setting
    // them before the index name would complete the item early and add the master with an empty
    // index name.
    item->SetKeyFields(from.KeyFields());
  }
}

const TMetaClass& TQXTableMastersCollection::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXTableMastersCollection, platform::TCollection>(
      "TQXTableMastersCollection", [](TClassBuilder<TQXTableMastersCollection>&) {});
  return meta;
}

// ---------------------------------------------------------------------------
// Links collection

TQXTableLinksCollection::TQXTableLinksCollection(TQXCustomTable* table)
    : TCollection(ItemClassOf<TQXTableLinksItem>(), table), table_(table) {
  SetPropName("Links");
}

TQXTableLinksItem* TQXTableLinksCollection::Items(int index) const {
  return static_cast<TQXTableLinksItem*>(TCollection::Items(index));
}

int TQXTableLinksCollection::IndexOfTable(const TQXCustomTable* table) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Table() == table) return i;
  return -1;
}

void TQXTableLinksCollection::ApplyLinks() {
  for (int i = 0; i < Count(); ++i) Items(i)->Apply();
}

void TQXTableLinksCollection::OpenLinks() {
  for (int i = 0; i < Count(); ++i) Items(i)->OpenLinked();
}

// Counterpart of DisableLinkedControls. A table named by two items gets two calls from each
// method, so the items should not change between the pair.
void TQXTableLinksCollection::EnableLinkedControls() {
  for (int i = 0; i < Count(); ++i)
    if (TQXCustomTable* t = Items(i)->Table()) t->EnableControls(kControlsCountUp);
}

void TQXTableLinksCollection::DisableLinkedControls() {
  for (int i = 0; i < Count(); ++i)
    if (TQXCustomTable* t = Items(i)->Table()) t->DisableControls(false);
}

void TQXTableLinksCollection::DeleteAutomaticLinks() {
  // Runs backwards because a deletion moves the later items down by one. Going forward over two
  // automatic items, deleting item 0 would move the second to 0 and the loop would go on at 1,
  // missing it.
  for (int i = Count() - 1; i >= 0; --i)
    if (Items(i)->AutomaticField()) Delete(i);
}

bool TQXTableLinksCollection::HasLinkFor(const TQXCustomField* field) const {
  // The test for a lookup table matters: with null, IndexOfTable would match an item that has no
  // table.
  return field && field->LookupTable() && IndexOfTable(field->LookupTable()) >= 0;
}

void TQXTableLinksCollection::AddAutomaticLink(TQXCustomField* field, const std::string& indexName) {
  if (!field || !table_ || table_->Designing()) return;
  TQXCustomTable* lookup = field->LookupTable();
  auto* item = static_cast<TQXTableLinksItem*>(Add());
  // Set before the properties, because Apply reads the source field through it when it looks for
  // an existing link.
  item->automaticField_ = field;
  std::string index = indexName;
  if (index.empty()) index = field->LookupIndexName();
  // If the lookup table has no current index either, the name stays empty and the item remains in
  // the list unapplied.
  if (index.empty() && lookup) index = lookup->IndexName();
  item->SetIndexName(index);
  // The field's lists cross over: its LookupFields, such as "CUSTNO" in the lookup table, become
  // the key fields, and its KeyFields, such as "CUST" in this table, become the aliases.
  item->SetKeyFields(field->LookupFields());
  item->SetAliases(field->KeyFields());
  // The table last: the item applies itself once it is complete.
  item->SetTable(lookup);
}

void TQXTableLinksCollection::Assign(const platform::TPersistent& source) {
  auto* other = dynamic_cast<const TQXTableLinksCollection*>(&source);
  if (!other) {
    TCollection::Assign(source);
    return;
  }
  if (other == this) return;
  Clear();
  for (int i = 0; i < other->Count(); ++i) {
    const TQXTableLinksItem& from = *other->Items(i);
    // Automatic items belong to the source table's own lookup fields, so they are not copied.
    if (from.AutomaticField()) continue;
    auto* item = static_cast<TQXTableLinksItem*>(Add());
    item->SetAliases(from.Aliases());
    item->SetTable(from.Table());
    item->SetIndexName(from.IndexName());
    // Key fields come last because at design time SetIndexName replaces them with the index's
    // expression; this puts the source's value back.
    item->SetKeyFields(from.KeyFields());
  }
}

// The collection publishes no properties of its own; those of a link are declared by the item
// class.
const TMetaClass& TQXTableLinksCollection::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXTableLinksCollection, platform::TCollection>(
      "TQXTableLinksCollection", [](TClassBuilder<TQXTableLinksCollection>&) {});
  return meta;
}

}  // namespace qx::components
