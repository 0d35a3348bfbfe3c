// Links and masters across the sides, the relation registries and the
// watchers; the provider's relation operations.
#include "components/provider_relations.h"

#include <algorithm>

#include "components/provider_field.h"
#include "components/provider_table.h"
#include "foundation/value_conversions.h"
#include "tables/datasets/lookup_field.h"

namespace qx {

namespace {

// Text starts empty, so a field the lookup by name leaves unfilled seeks as an empty string.
std::string FieldText(TQXTable& table, const std::string& name) {
  std::string text;
  table.GetFieldAsStringByName(name, text);
  return text;
}

}  // namespace

// The list has one entry more than the text has semicolons, because the last piece is pushed
// before the loop ends: "id; code" gives "ID" and "CODE", and "id;" gives "ID" and an empty entry.
// Callers pair two such lists by position, so empty entries must not be dropped.
TQXLToCFields SplitLToCFields(const std::string& text) {
  TQXLToCFields fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = text.find(';', start);
    // After a trailing semicolon start equals the text's length, which substr accepts and answers
    // with an empty string.
    fields.push_back(UpperTrim(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return fields;
}

// ---------------------------------------------------------------------------
// Registries

int TQXProviderTablesRegistry::IndexOf(const TQXProviderTable* table, const std::string& name) const {
  // Add stores names through the same UpperTrim, so the plain comparison ignores case and outer
  // blanks. A key field list is compared as one text, not split: "ID;CODE" and "CODE;ID" are two
  // different names.
  const std::string upper = UpperTrim(name);
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Table == table && Items[i].Name == upper) return static_cast<int>(i);
  return -1;
}

// Does not look for duplicates; AddLink and AddMaster call IndexOf first to keep the pairs unique.
void TQXProviderTablesRegistry::Add(TQXProviderTable* table, const std::string& name) {
  Items.push_back(Entry{table, UpperTrim(name)});
}

// An index out of range is ignored, including the -1 of a failed IndexOf. Erasing moves later
// entries down by one, so indexes found earlier must not be reused.
void TQXProviderTablesRegistry::Delete(int index) {
  if (index >= 0 && index < GetCount()) Items.erase(Items.begin() + index);
}

// ---------------------------------------------------------------------------
// Watchers

namespace {
struct Watcher {
  platform::TObject* Component;
  TQXRelationCallback Callback;
};
}  // namespace

// A null component or callback is ignored. The registry keeps the heap item when Add accepts it,
// and ReleaseItem frees it later; when Add refuses, the item still belongs to this method and is
// deleted here.
void TQXProviderLinkObjects::AddWatcher(platform::TObject* component, TQXRelationCallback callback) {
  if (!component || !callback) return;
  auto* item = new Watcher{component, callback};
  if (!Add(item)) delete item;
}

// MatchItem compares contents rather than addresses, so a probe on the stack is enough to name the
// heap entry.
void TQXProviderLinkObjects::RemoveWatcher(platform::TObject* component, TQXRelationCallback callback) {
  if (!component || !callback) return;
  Watcher probe{component, callback};
  Remove(&probe);
}

// NotifyItem receives nothing but the item, so the code travels to it through the Code member. The
// guard sets it back to 0 on leaving, even when a callback throws.
void TQXProviderLinkObjects::NotifyAll(std::uint8_t code) {
  Code = code;
  struct Reset {
    std::uint8_t& code;
    ~Reset() { code = 0; }
  } reset{Code};
  Notify();
}

// The registry holds untyped pointers; the cast gives delete the real type to destroy.
void TQXProviderLinkObjects::ReleaseItem(void* item) { delete static_cast<Watcher*>(item); }

// Both parts must agree, so one component can watch the same table twice with different callbacks,
// as it does when AddLink registers LinksChanged and AddMaster registers MastersChanged.
bool TQXProviderLinkObjects::MatchItem(void* entryItem, void* item) const {
  const auto* a = static_cast<const Watcher*>(entryItem);
  const auto* b = static_cast<const Watcher*>(item);
  return a->Component == b->Component && a->Callback == b->Callback;
}

void TQXProviderLinkObjects::NotifyItem(void* item) {
  const auto* w = static_cast<const Watcher*>(item);
  w->Callback(Provider->Owner, w->Component, Code);
}

// ---------------------------------------------------------------------------
// Local-to-remote links

void TQXLToCLinks::Add(const std::string& aliases, TQXProviderTable* linkedTable, const std::string& indexName,
                       const std::string& keyFields) {
  // Only records the link: no seek happens here, and Found stays false until a Refresh reaches the
  // linked table.
  Items.push_back({linkedTable, indexName, SplitLToCFields(aliases), SplitLToCFields(keyFields), false});
}

int TQXLToCLinks::IndexOfTable(const TQXProviderTable* linkedTable) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].LinkedTable == linkedTable) return static_cast<int>(i);
  return -1;
}

int TQXLToCLinks::IndexOfTableField(const TQXProviderTable* linkedTable, const std::string& fieldName) const {
  const std::string upper = UpperTrim(fieldName);
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const auto& fields = Items[i].OwnerFields;
    if (Items[i].LinkedTable == linkedTable && std::find(fields.begin(), fields.end(), upper) != fields.end())
      return static_cast<int>(i);
  }
  return -1;
}

void TQXLToCLinks::DeleteTable(const TQXProviderTable* linkedTable) {
  const int i = IndexOfTable(linkedTable);
  if (i >= 0) Items.erase(Items.begin() + i);
}

// Applied is set even with no links yet, so one added later takes part in the next Refresh without
// another Apply.
void TQXLToCLinks::Apply() {
  Applied = true;
  if (!Items.empty()) Refresh();
}

void TQXLToCLinks::Clear() {
  Cancel();
  Items.clear();
}

// For each link, copies the owner's current field values into the linked table's key, seeks it,
// then brings the owner's lookup fields in line with the outcome. An owner that is not local, is
// closed, is empty or lacks its password has no record to seek on, so the linked tables stay where
// they are.
void TQXLToCLinks::Refresh() {
  TQXTable* owner = Provider->LocalTable();
  if (!Enabled || !Applied || !owner) return;
  if (!owner->GetPasswordMatches() || !owner->GetActive() || owner->GetEmpty()) return;
  for (TQXLToCLink& link : Items) {
    TQXTableClient* linked = link.LinkedTable->RemoteTable();
    // A linked table that is closed or not remote is passed over, and its Found keeps the last
    // answer.
    if (!linked || !linked->GetActive()) continue;
    // The index is selected before SetKey, so that the key values entered below are meant for that
    // index.
    linked->SetIndexName(link.IndexName);
    linked->SetKey();
    // Fields pair by position and the longer list's surplus is ignored: owner fields "A;B;C"
    // against linked fields "X;Y" fill X from A and Y from B, and C is not used.
    const std::size_t n = std::min(link.OwnerFields.size(), link.LinkedFields.size());
    for (std::size_t i = 0; i < n; ++i)
      linked->SetFieldAsStringSafeByName(link.LinkedFields[i], FieldText(*owner, link.OwnerFields[i]));
    link.Found = linked->GotoKey();
    // The owner's lookup fields that show a field of this linked table.
    auto eachLookup = [&](auto&& action) {
      for (int v = 0; v < owner->GetFieldCount(); ++v) {
        auto* lookup = dynamic_cast<TQXLookupField*>(owner->GetField(v));
        // Only lookups with a source field can depend on the link.
        if (!lookup || !lookup->SourceField) continue;
        // The cast gives null for a missing or local result field, which leaves the lookups that
        // read from a remote table.
        auto* result = dynamic_cast<TQXFieldClient*>(lookup->ResultField);
        if (!result || result->TableClient != linked) continue;
        const std::string source = UpperTrim(lookup->SourceField->Name());
        // The linked table alone does not settle it: the lookup's source must also be one of this
        // link's owner fields. With owner fields "CUSTNO", a lookup whose source is "CustNo" is
        // handled and one whose source is "ShipTo" is left alone.
        if (std::find(link.OwnerFields.begin(), link.OwnerFields.end(), source) == link.OwnerFields.end()) continue;
        action(*lookup);
      }
    };
    if (link.Found) {
      eachLookup([](TQXLookupField& f) { f.FetchResult(); });
    } else if (owner->GetAutoLookupFields()) {
      // Reached only when the seek failed and the owner keeps its lookups automatically. With that
      // setting off, the lookups keep their former values and the linked table's position is not
      // reset.
      linked->ResetPosition();
      eachLookup([](TQXLookupField& f) { f.EmptyValue(); });
    }
    // Runs whether or not the key was found, so the linked table's dependents also learn of a
    // failed seek.
    linked->RecordChanged(true);
    if (linked->OnRelationUpdate) linked->OnRelationUpdate();
  }
}

// ---------------------------------------------------------------------------
// Local masters of a remote table

TQXLToCMasters::TQXLToCMasters(TQXProviderTable* provider) : Provider(provider), SavedStrictSeek(true) {}

// Only takes the entries' addresses back from the master tables; the range and StrictSeek are left
// as they are, which is Cancel's work. Unregister asks the master's provider for its table, so a
// provider with a registered entry must still exist here.
TQXLToCMasters::~TQXLToCMasters() {
  for (auto& m : Items) Unregister(*m);
}

// The argument is the entry whose address Add registered. A change in one master ranges the detail
// again on the keys of all masters, since they share a single range. OnRelationUpdate is raised
// even when Refresh returned early.
void TQXLToCMasters::MasterRecordChanged(void* object) {
  auto* master = static_cast<TQXLToCMaster*>(object);
  TQXLToCMasters& list = *master->Masters;
  if (!list.Applied) return;
  list.Apply();
  TQXTableClient* detail = list.Provider->RemoteTable();
  if (detail && detail->OnRelationUpdate) detail->OnRelationUpdate();
}

void TQXLToCMasters::Unregister(TQXLToCMaster& master) {
  // The master's engine table may have been replaced by a switch since.
  if (master.Registered && master.MasterTable->LocalTable() == master.Registered)
    master.Registered->UnregisterDetail(&master, &MasterRecordChanged);
  // Cleared in both cases, so a second call for the same entry does nothing.
  master.Registered = nullptr;
}

void TQXLToCMasters::Add(TQXProviderTable* masterTable, const std::string& indexName, const std::string& aliases,
                         const std::string& keyFields) {
  // The entry is allocated on its own because RegisterDetail keeps its address, which must stay
  // the same when Items grows or is erased from.
  auto master = std::make_unique<TQXLToCMaster>();
  master->Masters = this;
  master->MasterTable = masterTable;
  master->IndexName = indexName;
  master->MasterFields = SplitLToCFields(aliases);
  master->DetailFields = SplitLToCFields(keyFields);
  if (TQXTable* t = masterTable->LocalTable()) {
    t->RegisterDetail(master.get(), &MasterRecordChanged);
    master->Registered = t;
  }
  Items.push_back(std::move(master));
}

int TQXLToCMasters::IndexOfTable(const TQXProviderTable* masterTable) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->MasterTable == masterTable) return static_cast<int>(i);
  return -1;
}

// Unregisters before erasing, because erasing frees the entry the master table points to. When the
// last master goes, Cancel lifts the range; while others remain, the range is not recomputed until
// the next Refresh.
void TQXLToCMasters::Remove(const TQXProviderTable* masterTable) {
  const int i = IndexOfTable(masterTable);
  if (i < 0) return;
  Unregister(*Items[i]);
  Items.erase(Items.begin() + i);
  if (Items.empty()) Cancel();
}

void TQXLToCMasters::Apply() {
  Applied = true;
  Refresh();
}

// Called once for the start and once for the end of the range. The masters write into the same
// key, so two masters serving CUSTNO and REGION together give one key of two fields. Refresh has
// already checked that the remote detail exists.
void TQXLToCMasters::SetKeyValues() {
  TQXTableClient* detail = Provider->RemoteTable();
  for (auto& m : Items) {
    TQXTable* master = m->MasterTable->LocalTable();
    if (!master) continue;
    const std::size_t n = std::min(m->MasterFields.size(), m->DetailFields.size());
    for (std::size_t i = 0; i < n; ++i)
      detail->SetFieldAsStringSafeByName(m->DetailFields[i], FieldText(*master, m->MasterFields[i]));
  }
}

void TQXLToCMasters::Refresh() {
  if (!Enabled || !Applied || Items.empty() || !Provider->RemoteTable()) return;
  for (auto& m : Items) {
    // One master without a local table or without records is enough to stop: there is no complete
    // key, so the detail's position is reset and no new range is set.
    TQXTable* master = m->MasterTable->LocalTable();
    if (!master || master->GetEmpty()) {
      Provider->ResetPosition();
      return;
    }
  }
  // The detail's own StrictSeek is saved once, before the first range;
  // saving it again on a later refresh would keep the False set here and
  // lose the caller's value.
  if (!StrictSeekHeld) {
    SavedStrictSeek = Provider->GetStrictSeek();
    StrictSeekHeld = true;
  }
  Provider->SetStrictSeek(false);
  // Start and end receive the same values, so the range holds just the records that match the
  // masters: a master on CUSTNO 7 gives the range from 7 to 7.
  Provider->EditRangeStart();
  SetKeyValues();
  Provider->EditRangeEnd();
  SetKeyValues();
  Provider->ApplyRange();
}

void TQXLToCMasters::Cancel() {
  if (!Applied) return;
  // Cleared before the range is lifted, since MasterRecordChanged tests it and would otherwise set
  // the range again.
  Applied = false;
  // The range is cancelled only on an open table, but the saved StrictSeek below is given back
  // even when the table is closed.
  if (Provider->HasEngine() && Provider->GetActive()) Provider->CancelRange();
  if (StrictSeekHeld) Provider->SetStrictSeek(SavedStrictSeek);
  StrictSeekHeld = false;
}

void TQXLToCMasters::Clear() {
  Cancel();
  for (auto& m : Items) Unregister(*m);
  Items.clear();
}

// ---------------------------------------------------------------------------
// The provider's relation operations

bool TQXProviderTable::AddLink(const std::string& aliases, TQXProviderTable* linkedTable,
                               const std::string& indexName, const std::string& keyFields) {
  // Must come first: the code below uses the local engine without a test whenever there is no
  // remote one.
  CheckSource();
  if (!linkedTable) return false;
  // The same link asked for twice counts as success and adds neither a second link nor a second
  // watcher.
  if (LinksRegistry.IndexOf(linkedTable, keyFields) >= 0) return true;
  linkedTable->AddRelationWatcher(Owner, LinksChanged);
  bool made = false;
  // Two tables on the same side are linked by their engine. A remote table cannot be linked to a
  // local one: made stays false, nothing enters the registry and the caller gets false.
  if (remote_) {
    if (linkedTable->RemoteTable()) made = remote_->AddLink(aliases, linkedTable->RemoteTable(), indexName, keyFields);
  } else if (linkedTable->LocalTable()) {
    made = local_->AddLink(aliases, linkedTable->LocalTable(), indexName, keyFields);
  } else {
    // Also taken when the linked table has no engine yet; Refresh skips the link until that table
    // is remote and active.
    LToCLinks.Add(aliases, linkedTable, indexName, keyFields);
    made = true;
  }
  if (made) LinksRegistry.Add(linkedTable, keyFields);
  return made;
}

void TQXProviderTable::DeleteLink(TQXProviderTable* linkedTable, const std::string& keyFields) {
  const int index = LinksRegistry.IndexOf(linkedTable, keyFields);
  if (index < 0) return;
  linkedTable->RemoveRelationWatcher(Owner, LinksChanged);
  if (local_) {
    if (linkedTable->LocalTable())
      local_->DeleteLink(linkedTable->LocalTable());
    else
      LToCLinks.DeleteTable(linkedTable);
  } else if (remote_ && linkedTable->RemoteTable()) {
    remote_->DeleteLink(linkedTable->RemoteTable());
  }
  // The pair is dropped even when no engine was there to delete the link from, so it can be added
  // again.
  LinksRegistry.Delete(index);
}

// The returned object exists only for a local master of a local detail. Null is therefore no sign
// of failure: it is also the answer for a remote detail whose master was made, and for a pair
// already registered.
TQXTableMaster* TQXProviderTable::AddMaster(TQXProviderTable* masterTable, const std::string& indexName,
                                            const std::string& aliases, const std::string& keyFields) {
  CheckSource();
  if (!masterTable) return nullptr;
  if (MastersRegistry.IndexOf(masterTable, keyFields) >= 0) return nullptr;
  masterTable->AddRelationWatcher(Owner, MastersChanged);
  TQXTableMaster* answer = nullptr;
  bool made = false;
  if (remote_) {
    // A local master of a remote detail is kept by the provider itself, because the remote engine
    // can only take a remote master.
    if (masterTable->LocalTable()) {
      LToCMasters.Add(masterTable, indexName, aliases, keyFields);
      made = true;
    } else {
      made = remote_->AddMaster(masterTable->RemoteTable(), indexName, aliases, keyFields);
    }
  } else if (masterTable->LocalTable()) {
    answer = local_->AddMaster(masterTable->LocalTable(), indexName, aliases, keyFields);
    made = answer != nullptr;
  }
  if (made) MastersRegistry.Add(masterTable, keyFields);
  NotifyRecordChanged();
  return answer;
}

void TQXProviderTable::DeleteMaster(TQXProviderTable* masterTable, const std::string& keyFields) {
  const int index = MastersRegistry.IndexOf(masterTable, keyFields);
  if (index < 0) return;
  masterTable->RemoveRelationWatcher(Owner, MastersChanged);
  bool ran = false;
  if (remote_) {
    if (masterTable->LocalTable()) {
      LToCMasters.Remove(masterTable);
      ran = true;
    } else if (masterTable->RemoteTable()) {
      remote_->DeleteMaster(masterTable->RemoteTable());
      ran = true;
    }
  } else if (local_ && masterTable->LocalTable()) {
    local_->DeleteMaster(masterTable->LocalTable());
    ran = true;
  }
  // The pair leaves the registry only if one of the branches above deleted the relation.
  if (ran) MastersRegistry.Delete(index);
}

// The engine applies its own links first. On a remote table the second call merely sets the flag,
// because Refresh needs a local owner.
void TQXProviderTable::ApplyLinks() {
  Forward([](TQXTable& t) { t.ApplyLinks(); }, [](TQXTableClient& t) { t.ApplyLinks(); });
  LToCLinks.Apply();
}

// For links kept by the provider this only stops further seeks; linked tables and lookups stay as
// the last Refresh left them.
void TQXProviderTable::CancelLinks() {
  Forward([](TQXTable& t) { t.CancelLinks(); }, [](TQXTableClient& t) { t.CancelLinks(); });
  LToCLinks.Cancel();
}

void TQXProviderTable::ApplyMasters() {
  Forward([](TQXTable& t) { t.ApplyMasters(); }, [](TQXTableClient& t) { t.ApplyMasters(); });
  // On a local table this only records that masters are applied; Refresh returns without a remote
  // detail.
  LToCMasters.Apply();
  NotifyRecordChanged();
}

void TQXProviderTable::CancelMasters() {
  Forward([](TQXTable& t) { t.CancelMasters(); }, [](TQXTableClient& t) { t.CancelMasters(); });
  // Lifts the range and restores the detail's StrictSeek, if masters were applied.
  LToCMasters.Cancel();
  NotifyRecordChanged();
}

// The index counts within the list that holds the link: the engine's when both tables are on one
// side, LToCLinks when a local table links to one that is not local. The same number can thus mean
// two different links, so read it together with the linked table's side.
std::int16_t TQXProviderTable::LinkIndex(TQXProviderTable* linkedTable, const TQXProviderField* field) {
  if (!HasEngine() || !linkedTable) return -1;
  if (remote_)
    return linkedTable->RemoteTable()
               ? remote_->LinkIndex(linkedTable->RemoteTable(), field ? field->RemoteField() : nullptr)
               : -1;
  if (linkedTable->LocalTable()) {
    return static_cast<std::int16_t>(field ? local_->Links.LinkIndexOfField(linkedTable->LocalTable(), field->LocalField())
                                           : local_->Links.LinkIndex(linkedTable->LocalTable()));
  }
  return static_cast<std::int16_t>(field ? LToCLinks.IndexOfTableField(linkedTable, field->GetName())
                                         : LToCLinks.IndexOfTable(linkedTable));
}

void TQXProviderTable::GetLinkFields(TQXProviderTable* linkedTable, TQXLinkFields& fields,
                                     const TQXProviderField* field) {
  CheckSource();
  // Cleared before anything else, so a null table, or one on the other side, yields an empty
  // result rather than the caller's old entries.
  fields.clear();
  if (!linkedTable) return;
  if (remote_) {
    if (TQXTableClient* other = linkedTable->RemoteTable())
      remote_->GetLinkFields(other, fields, field ? field->RemoteField() : nullptr);
    return;
  }
  if (TQXTable* other = linkedTable->LocalTable()) local_->GetLinkFields(other, fields, field ? field->LocalField() : nullptr);
}

void TQXProviderTable::GetLinkValues(TQXProviderTable* linkedTable, const TQXLinkFields& fields,
                                     TQXLinkValues& values) {
  CheckSource();
  values.clear();
  if (!linkedTable) return;
  if (remote_) {
    if (TQXTableClient* other = linkedTable->RemoteTable()) remote_->GetLinkValues(other, fields, values);
    return;
  }
  if (TQXTable* other = linkedTable->LocalTable()) local_->GetLinkValues(other, fields, values);
}

// As with LinkIndex, the position refers to the list that holds the master: LToCMasters for a
// local master of a remote table, the engine's own otherwise.
std::int16_t TQXProviderTable::MasterIndex(TQXProviderTable* masterTable) {
  if (!HasEngine() || !masterTable) return -1;
  if (local_)
    return masterTable->LocalTable() ? static_cast<std::int16_t>(local_->Masters.MasterIndex(masterTable->LocalTable()))
                                     : -1;
  if (masterTable->LocalTable()) return static_cast<std::int16_t>(LToCMasters.IndexOfTable(masterTable));
  return remote_->MasterIndex(masterTable->RemoteTable());
}

// LToCLinks counts only on a local table, the one side where its links work. Without an engine the
// answer is true, whatever LToCLinks still holds.
bool TQXProviderTable::LinksEmpty() const {
  if (remote_) return remote_->GetLinks().IsEmpty();
  return local_ ? local_->Links.IsEmpty() && LToCLinks.IsEmpty() : true;
}

// The mirror of LinksEmpty: here the provider's own list counts on the remote side.
bool TQXProviderTable::MastersEmpty() const {
  if (remote_) return remote_->GetMasters().IsEmpty() && LToCMasters.IsEmpty();
  return local_ ? local_->Masters.IsEmpty() : true;
}

// Called on the other table of a relation: AddLink and AddMaster register their own Owner with the
// linked or master table, so that it hears when that table changes sides.
void TQXProviderTable::AddRelationWatcher(platform::TObject* component, TQXRelationCallback callback) {
  Watchers.AddWatcher(component, callback);
}

void TQXProviderTable::RemoveRelationWatcher(platform::TObject* component, TQXRelationCallback callback) {
  Watchers.RemoveWatcher(component, callback);
}

void TQXProviderTable::NotifyRelationWatchers(std::uint8_t code) { Watchers.NotifyAll(code); }

}  // namespace qx
