/*
 * Keeps related tables in step in two directions. A link takes key values from the owner's current
 * record, seeks the matching record in a linked table and refreshes the owner's lookup views; a
 * master relation takes values from a master table, or a fixed value, and narrows the detail table
 * to a range of records. Key lists arrive as text and are parsed into names, then resolved to
 * field numbers. Apply on either list resolves, checks and then updates, and later updates run
 * only while Applied is set. Cancel hands back what was taken over: the linked tables' index tags,
 * or the detail's range and StrictSeek.
 */
#include "tables/datasets/table_relations.h"

#include "foundation/value_conversions.h"
#include "tables/datasets/lookup_field.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"
#include "foundation/scope_guards.h"

namespace qx {

namespace {

constexpr const char* kCheck = "Check";

// Runs body; the linked or master table's saved state comes back on every
// path (an error of the restore after a failure gives way to that failure).
template <class Body>
void WithSavedState(TQXTable& table, Body body) {
  // Saving stands outside the try: if it fails there is no saved state, so RestoreState must not
  // run.
  table.SaveState();
  try {
    body();
  } catch (...) {
    try {
      table.RestoreState();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  // Outside the try as well, so that an error of the restore after a successful body reaches the
  // caller and the restore is not run a second time.
  table.RestoreState();
}

// Key pairs are compared by category rather than by exact type code, so two fields with different
// codes can be paired when their categories agree.
TQXValueCategory TypeCategory(std::uint8_t type) { return FieldTypeCategory(static_cast<TQXFieldType>(type)); }

}  // namespace

// ---------------------------------------------------------------------------
// Key-field lists

void ParseKeyFields(TQXTable* table, TQXKeyFieldRecs& list, const std::string& text, bool dataOnly) {
  // Splits at each semicolon. For "Id;Code" the first find gives 2, so the piece is characters 0
  // to 1; start becomes 3, the next find fails, and the rest, "Code", is the last entry. Empty
  // text still yields one entry with an empty name, so the parsed list has at least one item.
  list.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    TQXKeyFieldRec entry;
    entry.Name = UpperTrim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    entry.IsDataField = dataOnly;
    list.push_back(entry);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ResolveKeyFields(table, list, dataOnly, false);
}

// Turns names into field numbers. FieldNo -1 marks an unresolved entry; without force, resolved
// entries are skipped, so repeated Prepare calls cost little. A null table leaves the list
// untouched, and Check reports the missing table later.
void ResolveKeyFields(TQXTable* table, TQXKeyFieldRecs& list, bool dataOnly, bool force) {
  if (!table) return;
  for (TQXKeyFieldRec& entry : list) {
    if (!force && entry.FieldNo != -1) continue;
    // At design time no field is looked up: resolving stops at the first entry that needs it and
    // the numbers stay as they are.
    if (table->DesignMode) {
      entry.IsDataField = true;
      return;
    }
    // A closed table has its field information read first, because the name lookup below depends
    // on it.
    if (!table->GetActive()) table->ReadFieldsInfo();
    const std::int16_t fieldNo = table->IndexOfFields(entry.Name);
    if (dataOnly) {
      entry.FieldNo = fieldNo;
      entry.IsDataField = true;
    } else {
      // A stored field wins over a view whose alias has the same name. IsDataField decides how
      // FieldNo is read from here on: the table's field number when true, a position in Views when
      // false. A view position holds only while the order of the views does; Prepare(true) looks
      // it up again.
      entry.IsDataField = fieldNo >= 0;
      entry.FieldNo = fieldNo >= 0 ? fieldNo : static_cast<std::int16_t>(table->Views->IndexOfAlias(entry.Name));
    }
  }
}

// Reads the entry from the table's current record. An empty table has no such record, so the
// result is a default TVariant and neither the field nor the view is touched.
TVariant GetKeyFieldValue(TQXTable& table, const TQXKeyFieldRec& entry) {
  if (table.IsEmpty()) return TVariant();
  if (entry.IsDataField) {
    TVariant value;
    table.GetFieldAsVariant(entry.FieldNo, value);
    return value;
  }
  return table.Views->GetFields(entry.FieldNo)->GetAsVariant();
}

std::uint8_t KeyFieldType(TQXTable& table, const TQXKeyFieldRec& entry) {
  if (entry.IsDataField) {
    TQXFieldInfo info;
    table.GetFieldInfo(entry.FieldNo, info);
    return info.FieldType;
  }
  return table.Views->GetFields(entry.FieldNo)->FieldType;
}

// ---------------------------------------------------------------------------
// One link

void TQXTablesLink::Clear() {
  OwnerKeyFields.clear();
  LinkedKeyFields.clear();
}

// Resolves both sides. The owner's keys may be stored fields or views, since they are only read;
// the linked keys must be stored fields, since Update writes them into the search key. The current
// index tag is noted on every call, so Cancel returns to the tag of the latest Prepare.
void TQXTablesLink::Prepare(bool force) {
  if (LinkedTable) PreviousIndexName = LinkedTable->GetIndexName();
  ResolveKeyFields(Owner, OwnerKeyFields, false, force);
  ResolveKeyFields(LinkedTable, LinkedKeyFields, true, force);
}

// The order matters: LinkedTable is dereferenced from the third test on, so a missing table must
// be reported first, and equal list lengths must be established before the loop indexes both lists
// with i.
void TQXTablesLink::Check() {
  if (!LinkedTable) Owner->TableError(kCheck, kMsgTableUnknown);
  if (IndexName.empty()) Owner->TableError(kCheck, dsmsg::kNoAssociatedIndex);
  if (!LinkedTable->GetActive()) LinkedTable->TableError(kCheck, kMsgNotActive);
  if (OwnerKeyFields.empty() || LinkedKeyFields.size() != OwnerKeyFields.size())
    Owner->TableError(kCheck, kMsgIndexOutOfBounds);
  for (std::size_t i = 0; i < OwnerKeyFields.size(); ++i) {
    const TQXKeyFieldRec& owner = OwnerKeyFields[i];
    const TQXKeyFieldRec& linked = LinkedKeyFields[i];
    if (owner.FieldNo == -1 || linked.FieldNo == -1) Owner->TableError(kCheck, dsmsg::kFieldUnknown);
    if (TypeCategory(KeyFieldType(*Owner, owner)) != TypeCategory(KeyFieldType(*LinkedTable, linked)))
      Owner->TableErrorFmt(kCheck, kMsgIncompatible, {owner.Name});
  }
}

// Tells whether the field feeds this link's key. Entries that resolved to views do not count, even
// when the names agree.
bool TQXTablesLink::HasKeyField(const TQXField* field) const {
  if (!field) return false;
  for (const TQXKeyFieldRec& entry : OwnerKeyFields)
    if (entry.IsDataField && entry.Name == field->Name()) return true;
  return false;
}

// The owner's lookup views that show a field of the linked table and whose
// source is one of this link's owner key fields.
void TQXTablesLink::UpdateLookups(bool found) {
  // The kind test makes the static_cast valid. Views that belong to other linked tables, or whose
  // source is no key of this link, keep their values.
  for (TQXField* view : Owner->Views->Items) {
    if (view->FieldKind != qfkLookup) continue;
    auto* lookup = static_cast<TQXLookupField*>(view);
    const auto* result = dynamic_cast<const TQXField*>(lookup->ResultField);
    // A remote result field takes its value from its own table client.
    if (!result || result->GetDataSet() != LinkedTable || !HasKeyField(lookup->SourceField)) continue;
    if (found)
      lookup->FetchResult();
    else
      lookup->EmptyValue();
  }
}

// Expects a link that passed Check, as LinkedTable is dereferenced at once. All the work happens
// between saving and restoring the linked table's state, so the search leaves its position and
// index as the user had them.
void TQXTablesLink::Update() {
  TQXTable& linked = *LinkedTable;
  WithSavedState(linked, [&] {
    // The qualified name calls the base class version directly, bypassing any override in
    // TQXTable. The index has to be set before SetKey and the key values, because the search runs
    // on it.
    linked.TQXSoftDataSet::SetIndexName(IndexName);
    linked.SetKey();
    // A link added after its list was checked may pair fewer linked
    // entries; the owner entries beyond them are not used.
    for (std::size_t i = 0; i < OwnerKeyFields.size() && i < LinkedKeyFields.size(); ++i)
      linked.SetFieldAsVariant(LinkedKeyFields[i].FieldNo, GetKeyFieldValue(*Owner, OwnerKeyFields[i]));
    Found = linked.GotoKey();
    if (Found) {
      // The lookups are filled here, while the linked table still stands on the matching record;
      // after the restore they would read another one.
      UpdateLookups(true);
    } else if (Owner->AutoLookupFields) {
      // The Bof and Eof flags are put back after the reset, so a failed search does not show up as
      // a change of them. With AutoLookupFields off this branch is skipped and the lookup views
      // keep their former values.
      const bool bof = linked.GetBof(), eof = linked.GetEof();
      linked.ResetPosition();
      linked.SetBof(bof);
      linked.SetEof(eof);
      UpdateLookups(false);
    }
    // Announced before the state is restored, so whoever reacts sees the linked table at the
    // outcome of the search.
    linked.RecordChanged();
    if (linked.OnRelationUpdate) linked.OnRelationUpdate();
  });
}

// Keys that are views are left out, because their FieldNo is a position in Views and would be
// mistaken for a field number.
void TQXTablesLink::GetLinkFields(TQXLinkFields& fields) const {
  fields.clear();
  for (const TQXKeyFieldRec& entry : OwnerKeyFields)
    if (entry.IsDataField) fields.push_back(entry.FieldNo);
}

// Gives the values in the order of GetLinkFields. With owner keys stored field 2, view 0 and
// stored field 5, the fields are 2 and 5 and the values come from linked entries 0 and 2. The list
// passed in only decides whether there is work and how much to reserve. A key without a linked
// partner, or an empty linked table, gives Null, so the positions still line up.
void TQXTablesLink::GetLinkValues(const TQXLinkFields& fields, TQXLinkValues& values) const {
  values.clear();
  if (fields.empty()) return;
  values.reserve(fields.size());
  for (std::size_t i = 0; i < OwnerKeyFields.size(); ++i) {
    if (!OwnerKeyFields[i].IsDataField) continue;
    TVariant value;
    if (i < LinkedKeyFields.size() && LinkedTable && !LinkedTable->IsEmpty())
      LinkedTable->GetFieldAsVariant(LinkedKeyFields[i].FieldNo, value);
    else
      value = TVariant::Null();
    values.push_back(value);
  }
}

// ---------------------------------------------------------------------------
// The links of a table

TQXTableLinks::~TQXTableLinks() { Items.clear(); }

// Builds the link completely before storing it, so a parse error leaves the list unchanged. The
// tables and keys are not validated until Apply. The returned pointer belongs to Items and stays
// valid when the vector grows, as only the unique_ptrs move.
TQXTablesLink* TQXTableLinks::Add(const std::string& ownerKeyFields, TQXTable* linkedTable,
                                  const std::string& indexName, const std::string& linkedKeyFields) {
  auto link = std::make_unique<TQXTablesLink>();
  link->Owner = Table;
  link->LinkedTable = linkedTable;
  link->IndexName = indexName;
  if (linkedTable) link->PreviousIndexName = linkedTable->GetIndexName();
  ParseKeyFields(Table, link->OwnerKeyFields, ownerKeyFields, false);
  ParseKeyFields(linkedTable, link->LinkedKeyFields, linkedKeyFields, true);
  Items.push_back(std::move(link));
  return Items.back().get();
}

// When several links lead to the same table, the first one added is returned; LinkIndexOfField
// tells them apart by a key field.
int TQXTableLinks::LinkIndex(const TQXTable* table) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->LinkedTable == table) return static_cast<int>(i);
  return -1;
}

int TQXTableLinks::LinkIndexOfField(const TQXTable* table, const TQXField* field) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->LinkedTable == table && Items[i]->HasKeyField(field)) return static_cast<int>(i);
  return -1;
}

void TQXTableLinks::Delete(const TQXTable* table) {
  // The removed link is freed here, when DeleteTablesLink hands it back.
  DeleteTablesLink(Items, static_cast<std::int16_t>(LinkIndex(table)));
}

// Cancel comes first because it needs the links to give the linked tables their former index tags.
void TQXTableLinks::Clear() {
  Cancel();
  Items.clear();
}

void TQXTableLinks::Prepare(bool force) {
  for (auto& link : Items) link->Prepare(force);
}

void TQXTableLinks::Check() {
  if (!Table->GetActive()) Table->TableError(kCheck, kMsgNotActive);
  for (auto& link : Items) link->Check();
}

// Applied is set before the test for an empty list, so a table without links also counts as
// applied. It must be set before Update, which does nothing otherwise.
void TQXTableLinks::Apply() {
  Applied = true;
  if (Items.empty()) return;
  Prepare(false);
  Check();
  Update();
}

void TQXTableLinks::Update() {
  if (!AutoLinks || !Applied || Table->GetEmpty()) return;
  for (auto& link : Items) link->Update();
}

void TQXTableLinks::Cancel() {
  if (!Applied) return;
  Applied = false;
  try {
    for (auto& link : Items)
      if (link->LinkedTable) link->LinkedTable->TQXSoftDataSet::SetIndexName(link->PreviousIndexName);
  } catch (...) {
    // A linked table that no longer accepts its former tag keeps the one
    // it has; cancelling the links never fails.
  }
}

// Resolving first means the copies carry field numbers and not just names. Found is reset because
// it describes the last search of the original link, not of the copy.
void TQXTableLinks::GetLinks(TQXTablesLinks& links) {
  Prepare(false);
  links.clear();
  for (const auto& link : Items) {
    auto copy = std::make_unique<TQXTablesLink>(*link);
    copy->Found = false;
    links.push_back(std::move(copy));
  }
}

// Clear leaves the list unapplied, so the new links take effect after the next Apply.
void TQXTableLinks::SetLinks(const TQXTablesLinks& links) {
  Clear();
  for (const auto& link : links) Items.push_back(std::make_unique<TQXTablesLink>(*link));
}

void TQXTableLinks::GetLinkFields(const TQXTable* table, TQXLinkFields& fields, const TQXField* field) const {
  fields.clear();
  const int i = LinkIndexOfField(table, field);
  if (i >= 0) Items[static_cast<std::size_t>(i)]->GetLinkFields(fields);
}

void TQXTableLinks::GetLinkValues(const TQXTable* table, const TQXLinkFields& fields, TQXLinkValues& values) const {
  values.clear();
  const int i = LinkIndex(table);
  if (i >= 0) Items[static_cast<std::size_t>(i)]->GetLinkValues(fields, values);
}

bool TQXTableLinks::GetLinkFound(const TQXTable* table) const {
  const int i = LinkIndex(table);
  return i >= 0 && Items[static_cast<std::size_t>(i)]->Found;
}

// A list without links counts as all found.
bool TQXTableLinks::AllLinksFound() const {
  for (const auto& link : Items)
    if (!link->Found) return false;
  return true;
}

// ---------------------------------------------------------------------------
// One master relation

TQXTableMaster::~TQXTableMaster() { Clear(); }

// The master keeps this object's raw address for the callback, so the relation must stay where it
// is and unregister before it is freed. The flag prevents a second registration; a relation
// without a master table, such as one with a fixed value, does not register.
void TQXTableMaster::Register() {
  if (registered_ || !MasterTable) return;
  MasterTable->RegisterDetail(this, &TQXTableMaster::MasterRecordChanged);
  registered_ = true;
}

void TQXTableMaster::Clear() {
  DetailKeyFields.clear();
  MasterKeyFields.clear();
  // Must pass the same object and function pair as Register. The destructor runs through here too,
  // so the master is not left calling a freed relation.
  if (registered_ && MasterTable) MasterTable->UnregisterDetail(this, &TQXTableMaster::MasterRecordChanged);
  registered_ = false;
}

void TQXTableMaster::Prepare(bool force) {
  ResolveKeyFields(DetailTable, DetailKeyFields, true, force);
  ResolveKeyFields(MasterTable, MasterKeyFields, false, force);
}

// Master keys may be fewer than detail keys: with three detail and two master fields, two pairs
// are used and the third detail field takes no value from this relation.
std::size_t TQXTableMaster::PairCount() const { return std::min(DetailKeyFields.size(), MasterKeyFields.size()); }

void TQXTableMaster::Check() {
  TQXTable& detail = *DetailTable;
  // A fixed value stands in for the master table and fills exactly one detail field; the master
  // side is not examined at all.
  if (FixedValue) {
    if (DetailKeyFields.size() != 1) detail.TableError(kCheck, kMsgIndexOutOfBounds);
    const TQXKeyFieldRec& entry = DetailKeyFields[0];
    if (entry.FieldNo == -1) detail.TableError(kCheck, dsmsg::kFieldUnknown);
    if (VariantCategory(FixedValue->VarType()) != TypeCategory(KeyFieldType(detail, entry)))
      detail.TableErrorFmt(kCheck, kMsgIncompatible, {entry.Name});
    return;
  }
  if (!MasterTable) detail.TableError(kCheck, kMsgTableUnknown);
  // Two detail fields with one master field pass, one detail field with two master fields fails,
  // since the extra master value would have no place to go.
  if (DetailKeyFields.empty() || MasterKeyFields.size() > DetailKeyFields.size())
    detail.TableError(kCheck, kMsgIndexOutOfBounds);
  for (std::size_t i = 0; i < PairCount(); ++i) {
    const TQXKeyFieldRec& d = DetailKeyFields[i];
    const TQXKeyFieldRec& m = MasterKeyFields[i];
    if (d.FieldNo == -1 || m.FieldNo == -1) detail.TableError(kCheck, dsmsg::kFieldUnknown);
    if (TypeCategory(KeyFieldType(detail, d)) != TypeCategory(KeyFieldType(*MasterTable, m)))
      detail.TableErrorFmt(kCheck, kMsgIncompatible, {d.Name});
  }
}

// Writes into whichever key buffer the detail table is editing at the moment, so the caller must
// have opened one; UpdateRange calls it once for each end of the range.
void TQXTableMaster::SetKeyValues() {
  TQXTable& detail = *DetailTable;
  if (FixedValue) {
    if (!DetailKeyFields.empty()) detail.SetFieldAsVariant(DetailKeyFields[0].FieldNo, *FixedValue);
    return;
  }
  if (!MasterTable) return;
  for (std::size_t i = 0; i < PairCount(); ++i)
    detail.SetFieldAsVariant(DetailKeyFields[i].FieldNo, GetKeyFieldValue(*MasterTable, MasterKeyFields[i]));
}

// Works against the usual direction: the detail's current record decides where the master goes.
// For a fixed value, the value itself is replaced by the detail's field, or by Null when the
// detail is empty.
void TQXTableMaster::LocateMaster() {
  TQXTable& detail = *DetailTable;
  if (FixedValue) {
    TVariant value = TVariant::Null();
    if (!DetailKeyFields.empty() && !detail.IsEmpty()) detail.GetFieldAsVariant(DetailKeyFields[0].FieldNo, value);
    *FixedValue = value;
    return;
  }
  if (!MasterTable) return;
  TQXTable& master = *MasterTable;
  {
    const bool strictSeek = master.GetStrictSeek();
    // Gives StrictSeek back at the end of this block on success and on failure alike, so the
    // master has its own setting again before RecordChanged below.
    TQXScopeExit restoreStrictSeek([&master, strictSeek] { master.SetStrictSeek(strictSeek); });
    const std::string indexName = master.GetIndexName();
    master.TQXSoftDataSet::SetIndexName(IndexName);
    try {
      // StrictSeek is switched off for the nearest-record search. From here on a failure must also
      // return the former index, hence the try.
      master.SetStrictSeek(false);
      master.SetKey();
      for (std::size_t i = 0; i < PairCount(); ++i)
        master.SetFieldAsVariant(MasterKeyFields[i].FieldNo, GetKeyFieldValue(detail, DetailKeyFields[i]));
      master.GotoNearest();
    } catch (...) {
      try {
        master.TQXSoftDataSet::SetIndexName(indexName);
      } catch (...) {
        // The first failure is the one to report.
      }
      throw;
    }
    master.TQXSoftDataSet::SetIndexName(indexName);
  }
  // Left until index and StrictSeek are back, so that anything reacting to the new record sees the
  // master in its normal state.
  master.RecordChanged();
}

// The master calls this with the address given at registration, which is why it takes a void
// pointer and casts it back. One changed master reapplies all relations of the detail, because
// they share a single range; relations not yet applied ignore the change.
void TQXTableMaster::MasterRecordChanged(void* relation) {
  auto* self = static_cast<TQXTableMaster*>(relation);
  if (!self->Masters || !self->Masters->Applied) return;
  self->Masters->Apply();
  TQXTable& detail = *self->DetailTable;
  if (detail.OnRelationUpdate) detail.OnRelationUpdate();
}

// ---------------------------------------------------------------------------
// The masters of a table

TQXTableMasters::TQXTableMasters(TQXTable* table) : Table(table) {}

// The relations go without touching the detail's range: the detail is being
// destroyed or cleared by its owner.
TQXTableMasters::~TQXTableMasters() { Items.clear(); }

TQXTableMaster* TQXTableMasters::Add(TQXTable* masterTable, const std::string& indexName,
                                     const std::string& masterKeyFields, const std::string& detailKeyFields) {
  auto relation = std::make_unique<TQXTableMaster>();
  relation->Masters = this;
  relation->DetailTable = Table;
  relation->MasterTable = masterTable;
  relation->IndexName = indexName;
  ParseKeyFields(Table, relation->DetailKeyFields, detailKeyFields, true);
  ParseKeyFields(masterTable, relation->MasterKeyFields, masterKeyFields, false);
  // Registered before it is stored: should push_back fail, the relation's destructor unregisters
  // it.
  relation->Register();
  Items.push_back(std::move(relation));
  return Items.back().get();
}

int TQXTableMasters::MasterIndex(const TQXTable* table) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->MasterTable == table) return static_cast<int>(i);
  return -1;
}

void TQXTableMasters::Delete(const TQXTable* table) {
  // A null table would match a relation that has no master, such as one with a fixed value, and
  // remove it.
  if (!table) return;
  const int i = MasterIndex(table);
  if (i < 0) return;
  // Erasing destroys the relation, which unregisters it from its master. The range is cancelled
  // when the last relation has gone; Cancel does not need the items.
  Items.erase(Items.begin() + i);
  if (Items.empty()) Cancel();
}

void TQXTableMasters::Clear() {
  Cancel();
  Items.clear();
}

void TQXTableMasters::Prepare(bool force) {
  for (auto& relation : Items) relation->Prepare(force);
}

void TQXTableMasters::Check() {
  if (!Table->GetActive()) Table->TableError(kCheck, kMsgNotActive);
  for (auto& relation : Items) relation->Check();
}

// Unlike for links, Applied is set after Check, so a first Apply that fails leaves the masters
// unapplied.
void TQXTableMasters::Apply() {
  Prepare(false);
  Check();
  Applied = true;
  UpdateRange();
}

void TQXTableMasters::UpdateRange() {
  if (!AutoMasters || !Applied || Items.empty()) return;
  // An empty master offers no key values, so the detail's position is reset instead of a range
  // being built.
  if (AnyMasterEmpty()) {
    Table->ResetPosition();
    return;
  }
  // The detail's own StrictSeek is saved once, when the first range takes
  // it over; saving it again on a later update would keep the False set
  // here, and Cancel gives back only what a range took.
  if (!StrictSeekHeld) {
    SavedStrictSeek = Table->GetStrictSeek();
    StrictSeekHeld = true;
  }
  Table->SetStrictSeek(false);
  // Both ends receive the same values, which makes the range an equality test: a master key of 7
  // sets start 7 and end 7, leaving the detail records whose key field is 7. Each SetKeyValues
  // must follow its own EditRange call, as that selects the end being filled.
  Table->EditRangeStart();
  SetKeyValues(static_cast<int>(Items.size()) - 1);
  Table->EditRangeEnd();
  SetKeyValues(static_cast<int>(Items.size()) - 1);
  Table->ApplyRange();
}

// The argument is the last index, included, so the -1 passed for an empty list writes nothing.
// Relations run in order; if two fill the same detail field, the later one wins.
void TQXTableMasters::SetKeyValues(int last) {
  for (int i = 0; i <= last && i < static_cast<int>(Items.size()); ++i) Items[static_cast<std::size_t>(i)]->SetKeyValues();
}

void TQXTableMasters::UpdateKeyValues() {
  if (AutoMasters && Applied) SetKeyValues(static_cast<int>(Items.size()) - 1);
}

void TQXTableMasters::LocateMasters() {
  for (auto& relation : Items) relation->LocateMaster();
}

void TQXTableMasters::Refresh() {
  if (!AutoMasters || !Applied) return;
  // Apply rebuilds the range and may move the detail, so the record number is taken beforehand.
  // The table returns to it only if that record still exists; otherwise it stays where Apply left
  // it.
  const std::int64_t recNo = Table->TQXSoftDataSet::GetRecordNo();
  Apply();
  if (recNo > 0 && Table->RecordExists(recNo)) Table->TQXSoftDataSet::GotoRecordNo(recNo);
}

void TQXTableMasters::Cancel() {
  if (!Applied) return;
  // Cleared before the range is cancelled, so a master change arriving meanwhile does not build
  // the range again.
  Applied = false;
  // StrictSeek comes back also when cancelling the range fails; a table
  // whose masters made no range keeps the value it has now.
  TQXScopeExit strictSeek([this] {
    if (StrictSeekHeld) Table->SetStrictSeek(SavedStrictSeek);
    StrictSeekHeld = false;
  });
  Table->CancelRange();
}

bool TQXTableMasters::AnyMasterEmpty() const {
  // Relations without a master table are passed over, so a fixed value alone does not make the
  // detail count as having an empty master.
  for (const auto& relation : Items)
    if (relation->MasterTable && relation->MasterTable->GetEmpty()) return true;
  return false;
}

namespace {

// Copies field by field and leaves out Masters and the registration flag: the flag belongs to one
// object's address, and a copy carrying it would try to unregister something it had not
// registered.
std::unique_ptr<TQXTableMaster> CopyRelation(const TQXTableMaster& source) {
  auto copy = std::make_unique<TQXTableMaster>();
  copy->DetailTable = source.DetailTable;
  copy->MasterTable = source.MasterTable;
  copy->FixedValue = source.FixedValue;
  copy->IndexName = source.IndexName;
  copy->DetailKeyFields = source.DetailKeyFields;
  copy->MasterKeyFields = source.MasterKeyFields;
  return copy;
}

}  // namespace

// The copies describe the relations; only the ones a table takes back
// (SetMasters) register with their master tables.
void TQXTableMasters::GetMasters(TQXTablesMasters& masters) {
  Prepare(false);
  masters.clear();
  for (const auto& relation : Items) masters.push_back(CopyRelation(*relation));
}

void TQXTableMasters::SetMasters(const TQXTablesMasters& masters) {
  Clear();
  for (const auto& source : masters) {
    auto relation = CopyRelation(*source);
    relation->Masters = this;
    // The copies are bound to this list and table, whichever table they were taken from, before
    // they register. Clear has left the list unapplied, so Apply must follow.
    relation->DetailTable = Table;
    relation->Register();
    Items.push_back(std::move(relation));
  }
}

// ---------------------------------------------------------------------------
// The table's operations

bool TQXTable::AddLink(const std::string& ownerKeyFields, TQXTable* linkedTable, const std::string& indexName,
                       const std::string& linkedKeyFields) {
  // Refused because the update of a link moves the linked table while reading keys from the owner,
  // which cannot work when both are the same table.
  if (linkedTable == this) TableError("AddLink", dsmsg::kCircularLinks);
  Links.Add(ownerKeyFields, linkedTable, indexName, linkedKeyFields);
  return true;
}

void TQXTable::DeleteLink(TQXTable* linkedTable) { Links.Delete(linkedTable); }
void TQXTable::ClearLinks() { Links.Clear(); }
void TQXTable::ApplyLinks() { Links.Apply(); }
void TQXTable::CancelLinks() { Links.Cancel(); }
bool TQXTable::GetLinksApplied() const { return Links.Applied; }
void TQXTable::GetLinks(TQXTablesLinks& links) { Links.GetLinks(links); }
void TQXTable::SetLinks(const TQXTablesLinks& links) { Links.SetLinks(links); }

void TQXTable::GetLinkFields(TQXTable* linkedTable, TQXLinkFields& fields, const TQXField* field) {
  Links.GetLinkFields(linkedTable, fields, field);
}

void TQXTable::GetLinkValues(TQXTable* linkedTable, const TQXLinkFields& fields, TQXLinkValues& values) {
  Links.GetLinkValues(linkedTable, fields, values);
}

bool TQXTable::GetLinkFound(TQXTable* linkedTable) { return Links.GetLinkFound(linkedTable); }
bool TQXTable::AllLinksFound() { return Links.AllLinksFound(); }

TQXTableMaster* TQXTable::AddMaster(TQXTable* masterTable, const std::string& indexName,
                                    const std::string& masterKeyFields, const std::string& detailKeyFields) {
  // A table that is its own master would reapply its range in answer to its own record changes.
  // The relation returned below stays owned by Masters.
  if (masterTable == this) TableError("AddMaster", dsmsg::kCircularLinks);
  return Masters.Add(masterTable, indexName, masterKeyFields, detailKeyFields);
}

void TQXTable::DeleteMaster(TQXTable* masterTable) { Masters.Delete(masterTable); }
void TQXTable::ClearMasters() { Masters.Clear(); }
void TQXTable::ApplyMasters() { Masters.Apply(); }
void TQXTable::CancelMasters() { Masters.Cancel(); }
void TQXTable::GetMasters(TQXTablesMasters& masters) { Masters.GetMasters(masters); }
void TQXTable::SetMasters(const TQXTablesMasters& masters) { Masters.SetMasters(masters); }
void TQXTable::LocateMasters() { Masters.LocateMasters(); }

}  // namespace qx
