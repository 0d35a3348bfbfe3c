// The table component: names and settings, the open sequence, the engine
// side of the data source over the provider, the event relays, the field
// components bound to it, relations and loading answer sheets.
#include "components/table.h"

#include <exception>
#include <utility>
#include <vector>

#include "components/database.h"
#include "components/enum_types.h"
#include "components/fields.h"
#include "components/masters_links.h"
#include "foundation/scope_guards.h"
#include "foundation/value_conversions.h"
#include "platform/codepage.h"

namespace qx::components {

namespace {

constexpr const char* kFieldNotCreated = "Field is not created";
constexpr const char* kOpenMemoryTableSwitch = "An open memory table cannot change its client";
// More references than one table can hold with another's provider (each
// item naming it, and one across a change of sides).
constexpr int kWatcherReferences = 64;

// Names compare without letter case and surrounding spaces.
std::string NameKey(const std::string& name) { return UpperTrim(name); }

}  // namespace

// ---------------------------------------------------------------------------
// Flagged provider calls

template <class Call>
decltype(auto) TQXCustomTable::Flagged(std::uint8_t code, Call&& call) {
  // The flag is cleared before the call, so one left over from an earlier provider call cannot
  // cause a notification. NotifyLinks runs when the flag is up after the call, whatever the call
  // answered. An exception from the call passes straight through and no follower hears a code.
  ResetExecuteFlag();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (ExecuteFlag()) NotifyLinks(code);
  } else {
    // The answer is held across the notification because NotifyLinks has to run after the provider
    // has moved and before the caller gets control back. It is returned by value, even when the
    // provider call hands out a reference. A void call takes the branch above, which has nothing
    // to hold.
    auto result = call();
    if (ExecuteFlag()) NotifyLinks(code);
    return result;
  }
}

// ---------------------------------------------------------------------------
// Lifetime

TQXCustomTable::TQXCustomTable(TComponent* owner)
    : TQXComDataSource(owner), provider_(std::make_unique<TQXInternalProviderTable>(Designing())) {
  masters_ = std::make_unique<TQXTableMastersCollection>(this);
  links_ = std::make_unique<TQXTableLinksCollection>(this);
  // The provider keeps a plain pointer to this table and static callbacks into it. The same
  // MasterTableChanged and LinkedTableChanged pointers are used by KeepHearing to register and by
  // BeforeDestruction to unregister, so a change of callback has to be made in all of these
  // places. The two Own watchers are registered on the table's own provider and hear its own
  // change of sides.
  provider_->Owner = this;
  provider_->MastersChanged = &TQXCustomTable::MasterTableChanged;
  provider_->LinksChanged = &TQXCustomTable::LinkedTableChanged;
  provider_->AddRelationWatcher(this, &TQXCustomTable::OwnLinksWatcher);
  provider_->AddRelationWatcher(this, &TQXCustomTable::OwnMastersWatcher);
  provider_->SetLinkUpdateEvent(TQXProviderNotifyEvent(this, &TQXCustomTable::RelationMoved));
}

TQXCustomTable::~TQXCustomTable() { Teardown(); }

// The steps run from the outside in: close, leave the client and the database, free the fields,
// drop the relations, then the base class. Each step still uses members that a later one empties.
// Freeing a field, for example, can bring a Notification that walks links_, so the collections
// have to be alive at that point.
void TQXCustomTable::BeforeDestruction() {
  // A table that cannot close cleanly still goes: the remaining steps free
  // what it holds.
  try {
    // A memory table is closed with discard and the others with save. DoCloseTable turns the mode
    // into a flag, so the provider gets false for a memory table and true for the rest.
    if (Active()) CloseTable(Device() == qdtMemory ? qcmDiscard : qcmSave);
  } catch (const std::exception&) {
    ClearFirstError();
  }
  // The notification link is removed directly and ReleaseClient is not used, since that would try
  // to open the table again on the local engine in the middle of its destruction.
  // SetDataBase(nullptr) likewise returns right after unlinking and takes no settings.
  if (client_) RemoveFreeNotification(client_);
  SetDataBase(nullptr);
  FreeBoundFields();
  // The relations go while both ends are whole, and with them every
  // registration this table holds with a related table's provider (one made
  // for a relation the other side could not take stays behind otherwise).
  std::vector<std::pair<TQXCustomTable*, TQXRelationCallback>> related;
  // The related tables are collected before the collections are cleared, because afterwards Count
  // is 0 and nothing here names them any more. Masters are paired with MasterTableChanged and
  // links with LinkedTableChanged, since a registration is removed by table and callback together.
  // A table named by two items is listed twice, which costs extra removal calls.
  for (int i = 0; i < masters_->Count(); ++i)
    if (TQXCustomTable* t = masters_->Items(i)->Table()) related.emplace_back(t, &TQXCustomTable::MasterTableChanged);
  for (int i = 0; i < links_->Count(); ++i)
    if (TQXCustomTable* t = links_->Items(i)->Table()) related.emplace_back(t, &TQXCustomTable::LinkedTableChanged);
  links_->Clear();
  masters_->Clear();
  for (auto& [table, callback] : related) {
    // Each removal drops one reference; a registration holds only a few.
    for (int k = 0; k < kWatcherReferences; ++k) table->Provider()->RemoveRelationWatcher(this, callback);
  }
  TQXComDataSource::BeforeDestruction();
}

// SetClient and AddField use this as a guard and simply go on to their work on the next line, so
// it has to leave by an exception. The two empty strings fill the text arguments between the table
// and the message.
void TQXCustomTable::RaiseTableError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, "", "", msg);
}

void TQXCustomTable::Loaded() {
  TQXComDataSource::Loaded();
  // A form never opens a table by being read.
  provider_->SetActive(false);
}

// ---------------------------------------------------------------------------
// Names

bool TQXCustomTable::PushNames() {
  // Nothing is pushed without a table name or while the provider is open. The result tells the
  // setters which way was taken: after true the provider has all three names, after false the
  // caller hands over its own single name if there is a table name to go with it.
  if (tableName_.empty() || provider_->GetActive()) return false;
  // The three names go over together because each setter stores its value even when it cannot push
  // it. A location and an index name set before the table name wait in this object and reach the
  // provider here, once SetTableName supplies the missing part.
  provider_->SetLocation(location_);
  provider_->SetTableName(tableName_);
  provider_->SetIndexName(indexName_);
  return true;
}

void TQXCustomTable::SetTableName(const std::string& name) {
  // The comparison goes through NameKey, so "Orders" and " orders " count as the same name and the
  // assignment is dropped. The text set first stays, with its own letter case and spaces.
  if (NameKey(name) == NameKey(tableName_)) return;
  tableName_ = name;
  if (PushNames()) {
    // Both names are read back after the push, so the component shows them in the form in which
    // the provider holds them. Later comparisons in SetTableName and SetLocation work on these
    // copies.
    tableName_ = provider_->GetTableName();
    location_ = provider_->GetLocation();
  } else if (!tableName_.empty()) {
    // With a name that is not empty, PushNames can only have refused because the provider is open.
    // The name is then handed over alone, and whatever the provider reports afterwards becomes the
    // component's name, whether or not it took the new one.
    provider_->SetTableName(name);
    tableName_ = provider_->GetTableName();
  }
  // The alias is filled from the table name only while it is empty, so an alias chosen earlier
  // survives a change of table name.
  if (provider_->GetAlias().empty()) provider_->SetAlias(provider_->GetTableName());
}

void TQXCustomTable::SetLocation(const std::string& location) {
  if (NameKey(location) == NameKey(location_)) return;
  location_ = location;
  // Without a table name the location just waits in location_ until SetTableName pushes it. With
  // one, a failed push means that the provider is open; it then gets the location alone and its
  // answer is kept.
  if (!PushNames() && !tableName_.empty()) {
    provider_->SetLocation(location);
    location_ = provider_->GetLocation();
  }
}

void TQXCustomTable::SetIndexName(const std::string& name) {
  // Unlike the table name and the location, the index name is compared exactly, so a change of
  // letter case alone goes through to the provider and to the followers.
  if (name == indexName_) return;
  indexName_ = name;
  if (!PushNames() && !tableName_.empty()) {
    provider_->SetIndexName(name);
    indexName_ = provider_->GetIndexName();
  }
  // This can be called in any state, because NotifyLinks drops the code while the provider is
  // closed. On an open table it tells the followers that the order of the records may have
  // changed.
  NotifyLinks(qncRefreshed);
}

// ---------------------------------------------------------------------------
// Client and database

void TQXCustomTable::SetClient(TQXCustomClient* client) {
  if (client == client_) return;
  const bool wasActive = provider_->GetActive();
  // An open memory table's rows live only in the open table: the other
  // side would open an empty one and this one's rows would be gone. Close
  // it (or load the rows again afterwards) to change its side.
  if (wasActive && Device() == qdtMemory) RaiseTableError("SetClient", kOpenMemoryTableSwitch);
  ChangeClient(client);
}

// The client is going away (it is being destroyed, or leaves the owner):
// the table goes back to the local engine, and an open table opens there
// again. This runs from the client's destruction and from notifications,
// so it raises nothing, and no way back to the client is tried: a table
// the local engine cannot open (a memory table made on the server, a
// location that only the server's alias names) stays closed, and its
// controls hear it close. Its records are where they were kept: in the
// server's files, or, for a memory table made there, with the session the
// client ended; nothing is written on this side.
void TQXCustomTable::ReleaseClient() {
  // Without a client there is nothing to leave, which makes a second call harmless. Notification
  // calls this when the client is removed. The active state is read before DropClient, and the
  // pointer is cleared before the fields are bound again, so that this work already sees a table
  // without a client.
  if (!client_) return;
  const bool wasActive = provider_->GetActive();
  RemoveFreeNotification(client_);
  client_ = nullptr;
  provider_->DropClient();
  // A field the local engine cannot take stays unbound, as on a table that
  // has not opened yet; opening binds it again.
  RebindFields(true);
  // Each closing step gets a guard of its own, so a failure in CancelMasters does not keep
  // CancelLinks or NotifyClosed from running. One guard around all three would stop at the first
  // error and leave the controls unaware that the table has closed.
  auto quietly = [](auto&& step) {
    try {
      step();
    } catch (const std::exception&) {
      ClearFirstError();
    }
  };
  if (!wasActive) return;
  // The flag is set inside the guarded step, after OpenTable has returned. It therefore tells a
  // completed opening from one whose error was swallowed, which the guard itself does not report.
  bool reopened = false;
  quietly([&] {
    provider_->OpenTable();
    reopened = true;
  });
  if (reopened) {
    quietly([&] { NotifyLinks(qncRefreshed); });
    return;
  }
  // Closed as Close closes a table: its relations cancelled, the controls
  // told and their level lowered, so that a later Open balances it.
  quietly([&] { CancelMasters(); });
  quietly([&] { CancelLinks(); });
  quietly([&] { NotifyClosed(); });
}

// SwitchSides overwrites client_, so the old client and the active state are taken first; both are
// needed for the way back. The first switch stands outside the try: when the provider refuses the
// new client, client_ and the fields are still the old ones and the error goes straight to the
// caller.
void TQXCustomTable::ChangeClient(TQXCustomClient* client) {
  TQXCustomClient* old = client_;
  const bool wasActive = provider_->GetActive();
  SwitchSides(client);
  // The new side opens where the old one was open, so that the fields read
  // their values from it. A side that cannot open the table gives it back
  // to the old one, open again.
  if (wasActive) {
    try {
      provider_->OpenTable();
    } catch (...) {
      try {
        SwitchSides(old);
        provider_->OpenTable();
      } catch (const std::exception&) {
        // The caller hears why the new side failed, not why the way back
        // did.
      }
      // The followers are told on the failing path as well, since the table was opened again on
      // the old side and its records were read anew. If the way back failed too, the provider is
      // closed and NotifyLinks does nothing. The bare throw comes after the inner handler has
      // ended, so it raises the new side's error.
      NotifyLinks(qncRefreshed);
      throw;
    }
    NotifyLinks(qncRefreshed);
  }
}

void TQXCustomTable::SwitchSides(TQXCustomClient* client) {
  // The provider switches as one step that either happens or leaves the
  // table as it was (it raises when the server cannot be reached); the
  // fields change sides after it.
  provider_->SetClient(client ? &client->NetClient() : nullptr);
  // The old client's notification is removed while client_ still points to it, and the new one's
  // is asked for after the assignment. A null client is the local side: the provider gets a null
  // pointer and there is nobody to be notified by. RebindFields(false) lets a field's error reach
  // the caller.
  if (client_) RemoveFreeNotification(client_);
  client_ = client;
  if (client_) FreeNotification(client_);
  RebindFields(false);
}

void TQXCustomTable::RebindFields(bool skipFailures) {
  // The callback's answer says whether the walk may stop. False here visits the whole set, whereas
  // the Find-style walks such as FieldByName answer true at the first match. OwnsField keeps out
  // components that the walk meets but that belong to another table.
  ForEachOwnField(false, [&](TComponent*, TQXCustomField* field) {
    if (!OwnsField(field)) return false;
    try {
      // The old engine field goes before the new one is made, because it was created for the side
      // the provider has just left. AddField follows only for a field that is linked and not yet
      // in the provider's list: it raises for an unlinked one, and a view already there must not
      // be added twice.
      field->FreeEngineField();
      field->CreateEngineField();
      if (field->GetLinked() && !IsTableField(field)) AddField(field);
    } catch (const std::exception&) {
      if (!skipFailures) throw;
      ClearFirstError();
    }
    return false;
  });
}

void TQXCustomTable::SetDataBase(TQXComDataBase* dataBase) {
  if (dataBase == dataBase_) return;
  // The old database is left completely before the new pointer is stored, so a change of its
  // settings can no longer reach this table. Passing null ends after this step; the settings taken
  // from the old database stay as they are.
  if (dataBase_) {
    dataBase_->RemoveLinkComponent(this);
    RemoveFreeNotification(dataBase_);
  }
  dataBase_ = dataBase;
  if (!dataBase_) return;
  FreeNotification(dataBase_);
  // The same function serves twice: the database calls it when its settings change, and the direct
  // call below takes the values of this moment. An open table ignores both, since
  // TakeDataBaseSettings returns while the provider is active.
  dataBase_->AddLinkComponent(this, TQXDataBaseLinkCallback(this, &TQXCustomTable::TakeDataBaseSettings));
  TakeDataBaseSettings(dataBase_, this);
}

void TQXCustomTable::TakeDataBaseSettings(TQXComDataBase* dataBase, TComponent* table) {
  if (!dataBase || !table || provider_->GetActive()) return;
  // The client comes first because it decides the side on which the table works; the settings
  // below then reach a provider that has already switched. SetClient returns at once when the
  // client is the same, so repeated settings changes do not bind the fields again.
  SetClient(dataBase->GetClient());
  SetLocation(dataBase->Location());
  SetCodePage(dataBase->CodePage());
  SetPassword(dataBase->Password());
  SetFlushing(dataBase->Flushing());
  SetReadOnly(dataBase->ReadOnly());
}

// ---------------------------------------------------------------------------
// Settings forwarded to the provider

bool TQXCustomTable::Exclusive() const { return provider_->GetExclusive(); }
void TQXCustomTable::SetExclusive(bool value) { provider_->SetExclusive(value); }
TQXDeviceType TQXCustomTable::Device() const { return provider_->GetDevice(); }
void TQXCustomTable::SetDevice(TQXDeviceType value) { provider_->SetDevice(value); }
std::string TQXCustomTable::Alias() const { return provider_->GetAlias(); }
bool TQXCustomTable::AutoCalcFields() const { return provider_->GetAutoCalcFields(); }
void TQXCustomTable::SetAutoCalcFields(bool value) { provider_->SetAutoCalcFields(value); }
TQXDataSourceType TQXCustomTable::AutoCalcFieldsType() const { return provider_->GetAutoCalcFieldsType(); }
void TQXCustomTable::SetAutoCalcFieldsType(TQXDataSourceType value) { provider_->SetAutoCalcFieldsType(value); }
bool TQXCustomTable::AutoTransaction() const { return provider_->GetAutoTransaction(); }
void TQXCustomTable::SetAutoTransaction(bool value) { provider_->SetAutoTransaction(value); }
bool TQXCustomTable::Caching() const { return provider_->GetCaching(); }
void TQXCustomTable::SetCaching(bool value) { provider_->SetCaching(value); }
TQXCodePage TQXCustomTable::CodePage() const { return provider_->GetCodePage(); }
// A table on a client reports true whatever was set. The test for a remote provider has to come
// first, because the local table is asked only when the first half is false.
bool TQXCustomTable::CollisionQuery() const { return provider_->IsRemote() || provider_->LocalTable()->GetCollisionQuery(); }
void TQXCustomTable::SetCollisionQuery(bool value) { provider_->SetCollisionQuery(value); }
std::string TQXCustomTable::Filter() const { return provider_->GetFilter(); }
void TQXCustomTable::SetFilter(const std::string& text) { provider_->SetFilter(text); }
bool TQXCustomTable::FilteredRecords() const { return provider_->GetFilteredRecords(); }
bool TQXCustomTable::Flushing() const { return provider_->GetFlushing(); }
void TQXCustomTable::SetFlushing(bool value) { provider_->SetFlushing(value); }
std::string TQXCustomTable::Password() const { return provider_->GetPassword(); }
void TQXCustomTable::SetPassword(const std::string& value) { provider_->SetPassword(value); }
bool TQXCustomTable::ReadOnly() const { return provider_->GetReadOnly(); }
bool TQXCustomTable::StrictAppend() const { return provider_->GetStrictAppend(); }
bool TQXCustomTable::StrictSeek() const { return provider_->GetStrictSeek(); }
void TQXCustomTable::SetStrictSeek(bool value) { provider_->SetStrictSeek(value); }

void TQXCustomTable::SetFilteredRecords(bool value) {
  // The browse check comes before the comparison, so even setting the value the table already has
  // goes through it. The notification follows only a real change.
  CheckBrowseMode();
  if (value == provider_->GetFilteredRecords()) return;
  provider_->SetFilteredRecords(value);
  NotifyLinks(qncScrolled);
}

void TQXCustomTable::SetStrictAppend(bool value) {
  CheckBrowseMode();
  provider_->SetStrictAppend(value);
}

bool TQXCustomTable::AutoLinks() const { return provider_->GetAutoLinks(); }

void TQXCustomTable::SetAutoLinks(bool value) {
  if (value == AutoLinks()) return;
  provider_->SetAutoLinks(value);
  // The explicit choice is also remembered in savedAutoLinks_, the value that SetAutoLookupFields
  // puts back when it is switched off. With AutoLinks set to true while AutoLookupFields is on,
  // switching the latter off leaves AutoLinks true. A closed table only stores the setting;
  // InternalOpen applies the links later.
  savedAutoLinks_ = value;
  if (Active() && links_->Count() > 0) {
    if (value)
      ApplyLinks();
    else
      CancelLinks();
  }
}

bool TQXCustomTable::AutoLookupFields() const { return provider_->GetAutoLookupFields(); }

void TQXCustomTable::SetAutoLookupFields(bool value) {
  if (value == AutoLookupFields()) return;
  provider_->SetAutoLookupFields(value);
  if (value) {
    // Lookup fields need the links, so AutoLinks is forced on and its former value kept. If it was
    // false, savedAutoLinks_ holds false, the provider gets true, and switching AutoLookupFields
    // off brings false back. The provider is set directly because SetAutoLinks would overwrite the
    // saved value with the forced one.
    savedAutoLinks_ = provider_->GetAutoLinks();
    provider_->SetAutoLinks(true);
    if (Active()) ApplyLinks();
  } else {
    provider_->SetAutoLinks(savedAutoLinks_);
  }
}

bool TQXCustomTable::AutoMasters() const { return provider_->GetAutoMasters(); }

void TQXCustomTable::SetAutoMasters(bool value) {
  if (value == AutoMasters()) return;
  provider_->SetAutoMasters(value);
  // Relations are made or dropped at once only on an open table that has master items. On a closed
  // one the provider just keeps the setting, and InternalOpen reads it through AutoMasters after
  // the table has opened.
  if (Active() && masters_->Count() > 0) {
    if (value)
      ApplyMasters();
    else
      CancelMasters();
  }
}

void TQXCustomTable::SetDeletedRecords(bool value) {
  if (value == deletedRecords_) return;
  deletedRecords_ = value;
  // On a closed table the wish is only kept in deletedRecords_; InternalOpen hands it to the
  // provider once the table is open. On an open one the followers get a refresh when deleted
  // records are switched on and a scroll when they are switched off, in both cases only if the
  // provider call raised the flag.
  if (!Active()) return;
  CheckBrowseMode();
  Flagged(value ? qncRefreshed : qncScrolled, [&] { provider_->SetDeletedRecords(value); });
}

void TQXCustomTable::SetMasters(TQXTableMastersCollection* value) {
  // The items are assigned into the table's own collection. The argument stays the caller's, and
  // masters_ keeps its identity, which matters because the watchers and InternalOpen work through
  // it. Null is ignored and does not empty the collection.
  if (value) masters_->Assign(*value);
}

void TQXCustomTable::SetLinks(TQXTableLinksCollection* value) {
  if (value) links_->Assign(*value);
}

// ---------------------------------------------------------------------------
// Structure

void TQXCustomTable::CreateTable() { provider_->CreateTable(CodePage(), tableName_, location_); }

void TQXCustomTable::AddFieldDef(const std::string& name, TQXFieldType type, std::uint16_t size, bool coded,
                                 bool required, std::uint16_t param) {
  provider_->AddField(name, type, size, coded, required, param);
}

void TQXCustomTable::AddIndex(const TQXIndexInfo& index) { provider_->AddIndex(index); }

void TQXCustomTable::CloseTable(TQXCloseMode mode) {
  // A pending edit is dealt with before anything closes, and an exception there leaves the table
  // open. NotifyClosed comes last so that the controls look at a table that is already closed.
  CheckActiveBrowseMode();
  InternalClose(mode);
  NotifyClosed();
}

void TQXCustomTable::DoCloseTable(TQXCloseMode mode) {
  // The relations are cancelled after the provider has closed. CancelMasters and CancelLinks ask
  // for a refresh through Flagged, but NotifyLinks drops that code on a closed provider, so the
  // controls do not try to read records here and hear only the closing itself.
  provider_->CloseTable(mode == qcmSave);
  CancelMasters();
  CancelLinks();
}

void TQXCustomTable::EmptyTable() {
  provider_->EmptyTable();
  NotifyLinks(qncScrolled);
}

void TQXCustomTable::PackTable() {
  provider_->PackTable();
  NotifyLinks(qncScrolled);
}

std::int16_t TQXCustomTable::FieldCount() { return provider_->GetFieldsCount(); }
std::int16_t TQXCustomTable::IndexCount() { return provider_->GetIndexesCount(); }
void TQXCustomTable::GetFieldInfo(std::int16_t fieldNo, TQXFieldInfo& info) { provider_->GetFieldsInfo(fieldNo, info); }
void TQXCustomTable::GetIndexInfo(std::int16_t indexNo, TQXIndexInfo& info) { provider_->GetIndexInfo(indexNo, info); }
std::string TQXCustomTable::GetPrimaryFieldName() { return provider_->GetPrimaryFieldName(); }

// ---------------------------------------------------------------------------
// Keys, ranges, search, saved states

void TQXCustomTable::SetKey() { provider_->SetKey(); }
void TQXCustomTable::EditRangeStart() { provider_->EditRangeStart(); }
void TQXCustomTable::EditRangeEnd() { provider_->EditRangeEnd(); }
void TQXCustomTable::SetBookmark() { provider_->SetBookmark(); }
void TQXCustomTable::SaveState() { provider_->SaveState(); }
bool TQXCustomTable::RangeActive() { return provider_->GetRanged(); }
void TQXCustomTable::RecalcRecord(std::uint8_t flags) { provider_->UpdateRecord(flags); }

bool TQXCustomTable::GotoKey() {
  // Whether the followers hear of it depends on the provider's flag and not on the answer: a
  // search without a match can still have moved the record, and one that succeeds without moving
  // it need not redraw anything.
  return Flagged(qncScrolled, [this] { return provider_->GotoKey(); });
}

void TQXCustomTable::ApplyRange() {
  Flagged(qncScrolled, [this] { provider_->ApplyRange(); });
}

void TQXCustomTable::CancelRange() {
  Flagged(qncRefreshed, [this] { provider_->CancelRange(); });
}

void TQXCustomTable::GotoSavedBookmark() {
  CheckBrowseMode();
  Flagged(qncScrolled, [this] { provider_->GotoSavedBookmark(); });
}

bool TQXCustomTable::Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts,
                            bool fromCurrent, std::uint8_t options) {
  CheckBrowseMode();
  return Flagged(qncScrolled, [&] { return provider_->Locate(fieldNames, texts, fromCurrent, options); });
}

void TQXCustomTable::RestoreState() {
  CheckBrowseMode();
  provider_->RestoreState();
  // The restored state can bring another index with it, so the name is read back. Otherwise
  // IndexName would show the old index, and SetIndexName would compare a new name with the wrong
  // one and might drop it as unchanged.
  indexName_ = provider_->GetIndexName();
  NotifyLinks(qncRefreshed);
}

// ---------------------------------------------------------------------------
// Relations

TQXLinkFields TQXCustomTable::GetLinkFields(TQXCustomTable* lookupTable, TQXCustomField* field) {
  // Without a lookup table the result is an empty set of fields and the provider is not asked. The
  // field is optional: a null one is passed on as a null provider field.
  TQXLinkFields fields;
  if (lookupTable)
    provider_->GetLinkFields(lookupTable->Provider(), fields, field ? field->ProviderField() : nullptr);
  return fields;
}

TQXLinkValues TQXCustomTable::GetLinkValues(TQXCustomTable* lookupTable, const TQXLinkFields& fields) {
  TQXLinkValues values;
  if (lookupTable) provider_->GetLinkValues(lookupTable->Provider(), fields, values);
  return values;
}

void TQXCustomTable::ApplyMasters() {
  Flagged(qncScrolled, [this] { provider_->ApplyMasters(); });
}

void TQXCustomTable::CancelMasters() {
  Flagged(qncRefreshed, [this] { provider_->CancelMasters(); });
}

void TQXCustomTable::ApplyLinks() {
  // The order goes from definition to effect. The lookup fields bring their definitions up to
  // date, the collection then passes its items to the provider, and the provider applies what it
  // now holds. Applying first would work with the links as they were before.
  ForEachOwnField(false, [this](TComponent*, TQXCustomField* field) {
    if (OwnsField(field) && field->FieldKind() == qfkLookup) field->UpdateLookupDefinition();
    return false;
  });
  links_->ApplyLinks();
  Flagged(qncScrolled, [this] { provider_->ApplyLinks(); });
}

void TQXCustomTable::CancelLinks() {
  Flagged(qncRefreshed, [this] { provider_->CancelLinks(); });
}

// The watchers: "watched" is the owner of the provider that changes sides,
// "component" the table that registered.

namespace {

// Dropping a relation before a switch also drops the registration that
// would tell the table the switch is over: the table holds one of its own
// from "changing" to "changed", so that it hears the second code and makes
// the relation again on the new side.
void KeepHearing(TQXProviderTable& watched, TQXCustomTable* self, TQXRelationCallback callback, std::uint8_t code) {
  if (code == kRelationsChangingSides)
    watched.AddRelationWatcher(self, callback);
  else
    watched.RemoveRelationWatcher(self, callback);
}

}  // namespace

// This runs when the table's own provider changes sides. Before the change the provider's links
// are deleted, and after it they are built again from the items, which keep the whole definition
// in between. The cast is sound because the constructor registers this table itself as the
// component. Items without a table have no provider to link to and are skipped.
void TQXCustomTable::OwnLinksWatcher(platform::TObject*, platform::TObject* component, std::uint8_t code) {
  auto* self = static_cast<TQXCustomTable*>(component);
  TQXTableLinksCollection& links = *self->links_;
  for (int i = 0; i < links.Count(); ++i) {
    TQXTableLinksItem& item = *links.Items(i);
    if (!item.Table()) continue;
    if (code == kRelationsChangingSides)
      self->provider_->DeleteLink(item.Table()->Provider(), item.KeyFields());
    else
      self->provider_->AddLink(item.Aliases(), item.Table()->Provider(), item.IndexName(), item.KeyFields());
  }
}

// The same two steps as for the links, on the master items. The argument orders differ and are
// easy to mix up: AddLink takes the aliases first, then the provider, index name and key fields,
// while AddMaster takes the provider first and the aliases third.
void TQXCustomTable::OwnMastersWatcher(platform::TObject*, platform::TObject* component, std::uint8_t code) {
  auto* self = static_cast<TQXCustomTable*>(component);
  TQXTableMastersCollection& masters = *self->masters_;
  for (int i = 0; i < masters.Count(); ++i) {
    TQXTableMastersItem& item = *masters.Items(i);
    if (!item.Table()) continue;
    if (code == kRelationsChangingSides)
      self->provider_->DeleteMaster(item.Table()->Provider(), item.KeyFields());
    else
      self->provider_->AddMaster(item.Table()->Provider(), item.IndexName(), item.Aliases(), item.KeyFields());
  }
}

void TQXCustomTable::LinkedTableChanged(platform::TObject* watched, platform::TObject* component,
                                        std::uint8_t code) {
  // The component is the table that registered, so its type is known. The watched object is the
  // owner of some other provider and is tested: if it is no table, the relations and the
  // registrations stay untouched.
  auto* self = static_cast<TQXCustomTable*>(component);
  auto* linked = dynamic_cast<TQXCustomTable*>(watched);
  if (!linked) return;
  TQXTableLinksCollection& links = *self->links_;
  for (int i = 0; i < links.Count(); ++i) {
    TQXTableLinksItem& item = *links.Items(i);
    if (item.Table() != linked) continue;
    if (code == kRelationsChangingSides) {
      self->provider_->DeleteLink(linked->Provider(), item.KeyFields());
    } else {
      self->provider_->AddLink(item.Aliases(), linked->Provider(), item.IndexName(), item.KeyFields());
      break;
    }
  }
  // This comes after the loop because deleting the links is what drops the registration. On the
  // way out the table's own registration is added once they are gone; on the way back it is
  // removed once AddLink has run, so the two calls balance.
  KeepHearing(*linked->Provider(), self, &TQXCustomTable::LinkedTableChanged, code);
}

void TQXCustomTable::MasterTableChanged(platform::TObject* watched, platform::TObject* component,
                                        std::uint8_t code) {
  // The counterpart of LinkedTableChanged for the master side, with the same split between the
  // known component and the tested watched object. Its registration is held under its own
  // callback, so a table that is both master and linked table is counted separately for each role.
  auto* self = static_cast<TQXCustomTable*>(component);
  auto* master = dynamic_cast<TQXCustomTable*>(watched);
  if (!master) return;
  TQXTableMastersCollection& masters = *self->masters_;
  for (int i = 0; i < masters.Count(); ++i) {
    TQXTableMastersItem& item = *masters.Items(i);
    if (item.Table() != master) continue;
    if (code == kRelationsChangingSides) {
      self->provider_->DeleteMaster(master->Provider(), item.KeyFields());
    } else {
      self->provider_->AddMaster(master->Provider(), item.IndexName(), item.Aliases(), item.KeyFields());
      break;
    }
  }
  KeepHearing(*master->Provider(), self, &TQXCustomTable::MasterTableChanged, code);
}

// ---------------------------------------------------------------------------
// Transactions

bool TQXCustomTable::StartTransaction(bool flag) {
  const bool answer = provider_->StartTransaction(flag);
  // When the provider answers false, its records are read again and the followers are told if that
  // raised the flag. The answer goes back unchanged, so the caller still has to look at it.
  if (!answer) Flagged(qncRefreshed, [this] { provider_->Refresh(); });
  return answer;
}

void TQXCustomTable::PrepareTransaction(std::uint8_t stage) { provider_->PrepareTransaction(stage); }
void TQXCustomTable::CommitTransaction() { provider_->CommitTransaction(); }

void TQXCustomTable::RollbackTransaction() {
  provider_->RollbackTransaction();
  NotifyLinks(qncScrolled);
}

bool TQXCustomTable::InTransaction() { return provider_->InTransaction(); }

// ---------------------------------------------------------------------------
// Loading answer sheets

void TQXCustomTable::ReadDump(TQXMemorySheet* sheet, const std::vector<TQXCustomField*>& fields, bool forward,
                              std::uint8_t keep) {
  // An empty list ends here, before the controls are touched. In a list that is not empty, a null
  // entry is passed on as a null provider field and not left out, so position 2 of the caller's
  // list is still position 2 for the provider.
  if (fields.empty()) return;
  std::vector<TQXProviderField*> providerFields;
  providerFields.reserve(fields.size());
  for (TQXCustomField* f : fields) providerFields.push_back(f ? f->ProviderField() : nullptr);
  // The load starts from silent controls (level -1, whatever it was); they
  // come back however it ends, and the load's error is the one the caller
  // sees.
  const std::int32_t level = DisableControls(true);
  // The level returned by DisableControls is given back to EnableControls on both paths. On the
  // failing one an error from EnableControls is swallowed, so that the bare throw raises the
  // load's own error. The keep value becomes a flag: 1 gives true and every other value false.
  try {
    provider_->ReadDump(sheet, providerFields, forward, keep == 1);
  } catch (...) {
    try {
      EnableControls(level);
    } catch (...) {
    }
    throw;
  }
  EnableControls(level);
}

void TQXCustomTable::SetOnReadDumpRecord(const TQXNotifyEvent& handler) {
  // The handler stays here and the provider gets a relay to it. An empty handler hands the
  // provider an empty event, so that no relay is called for each record of a load without a
  // listener.
  onReadDumpRecord_ = handler;
  provider_->SetOnReadDumpRecord(handler ? TQXProviderNotifyEvent(this, &TQXCustomTable::RelayReadDumpRecord)
                              : TQXProviderNotifyEvent());
}

void TQXCustomTable::SetOnWriteDumpRecord(const TQXNotifyEvent& handler) {
  onWriteDumpRecord_ = handler;
  provider_->SetOnWriteDumpRecord(handler ? TQXProviderNotifyEvent(this, &TQXCustomTable::RelayWriteDumpRecord)
                              : TQXProviderNotifyEvent());
}

// ---------------------------------------------------------------------------
// Event relays: the handler is stored in the data source; the engine gets a
// relay only while one is assigned.

#define QX_TABLE_NOTIFY_RELAY(Name, Kind)                                                                   \
  void TQXCustomTable::Set##Name(const TQXNotifyEvent& h) {                                              \
    TQXComDataSource::Set##Name(h);                                                                        \
    provider_->SetOn##Kind(                                                                                \
                        h ? TQXProviderNotifyEvent(this, &TQXCustomTable::Relay##Kind) : TQXProviderNotifyEvent()); \
  }
// The same setter for events that carry a query. Name builds the setters and Kind the provider's
// side by token pasting: (OnBeforePost, BeforePost) defines SetOnBeforePost, stores the handler in
// the data source, and gives provider_->SetOnBeforePost a relay to RelayBeforePost.
#define QX_TABLE_QUERY_RELAY(Name, Kind)                                                                    \
  void TQXCustomTable::Set##Name(const TQXExecuteQuery& h) {                                             \
    TQXComDataSource::Set##Name(h);                                                                        \
    provider_->SetOn##Kind(                                                                                \
                        h ? TQXProviderQueryEvent(this, &TQXCustomTable::Relay##Kind) : TQXProviderQueryEvent()); \
  }

// OnBeforeOpen and OnBeforeClose go through the notify macro, although the other Before events use
// the query one. The choice fixes the handler type of the setter, so it has to agree with the type
// named for the same event in StaticClass.
QX_TABLE_NOTIFY_RELAY(OnAfterCancel, AfterCancel)
QX_TABLE_NOTIFY_RELAY(OnAfterClose, AfterClose)
QX_TABLE_NOTIFY_RELAY(OnAfterDelete, AfterDelete)
QX_TABLE_NOTIFY_RELAY(OnAfterEdit, AfterEdit)
QX_TABLE_NOTIFY_RELAY(OnAfterInsert, AfterInsert)
QX_TABLE_NOTIFY_RELAY(OnAfterOpen, AfterOpen)
QX_TABLE_NOTIFY_RELAY(OnAfterPost, AfterPost)
QX_TABLE_NOTIFY_RELAY(OnAfterRecall, AfterRecall)
QX_TABLE_NOTIFY_RELAY(OnAfterRefresh, AfterRefresh)
QX_TABLE_NOTIFY_RELAY(OnAfterScroll, AfterScroll)
QX_TABLE_NOTIFY_RELAY(OnCalcFields, CalcFields)
QX_TABLE_NOTIFY_RELAY(OnLookupFields, LookupFields)
QX_TABLE_NOTIFY_RELAY(OnBeforeClose, BeforeClose)
QX_TABLE_NOTIFY_RELAY(OnBeforeOpen, BeforeOpen)
QX_TABLE_QUERY_RELAY(OnBeforeCancel, BeforeCancel)
QX_TABLE_QUERY_RELAY(OnBeforeDelete, BeforeDelete)
QX_TABLE_QUERY_RELAY(OnBeforeEdit, BeforeEdit)
QX_TABLE_QUERY_RELAY(OnBeforeInsert, BeforeInsert)
QX_TABLE_QUERY_RELAY(OnBeforePost, BeforePost)
QX_TABLE_QUERY_RELAY(OnBeforeRecall, BeforeRecall)
QX_TABLE_QUERY_RELAY(OnBeforeRefresh, BeforeRefresh)
QX_TABLE_QUERY_RELAY(OnBeforeScroll, BeforeScroll)
#undef QX_TABLE_NOTIFY_RELAY
#undef QX_TABLE_QUERY_RELAY

void TQXCustomTable::SetOnFilteredRecords(const TQXFilteredRecordsEvent& h) {
  // This one is written out because its handler has a type of its own, which neither macro
  // accepts. The provider still gets a query event, whose relay stands between the two signatures.
  TQXComDataSource::SetOnFilteredRecords(h);
  provider_->SetOnFilterRecord(h ? TQXProviderQueryEvent(this, &TQXCustomTable::RelayFilterRecord) : TQXProviderQueryEvent());
}

bool TQXCustomTable::EventsDisabled() const { return provider_->GetEventsDisabled(); }

// ---------------------------------------------------------------------------
// Controls

void TQXCustomTable::NotifyLinks(std::uint8_t code) {
  // A closed table has nothing to show, so only the closing code gets through then. Codes are also
  // held back while the masters are not enabled. Callers such as SetIndexName and EmptyTable rely
  // on these tests and notify without checking the state themselves.
  if (!provider_->GetActive() && code != qncClosed) return;
  if (!masters_->MastersEnabled()) return;
  TQXComDataSource::NotifyLinks(code);
}

std::int32_t TQXCustomTable::DisableControls(bool reset) {
  // The level returned is this table's own; the linked tables' controls are switched along with
  // it, without a level. Each call therefore needs its EnableControls, which goes through the same
  // two steps, or the linked controls stay silent.
  const std::int32_t level = TQXComDataSource::DisableControls(reset);
  links_->DisableLinkedControls();
  return level;
}

void TQXCustomTable::EnableControls(std::int32_t level) {
  TQXComDataSource::EnableControls(level);
  links_->EnableLinkedControls();
}

// ---------------------------------------------------------------------------
// The engine side of the data source

void TQXCustomTable::GetBookmarkData(TQXBookmark& bookmark) { provider_->GetBookmark(bookmark); }
void TQXCustomTable::GotoBookmarkData(const TQXBookmark& bookmark) { provider_->GotoBookmark(bookmark); }
bool TQXCustomTable::GetTableActive() const { return provider_->GetActive(); }
void TQXCustomTable::InternalAppend(bool flag) { provider_->Append(flag ? 1 : 0); }
void TQXCustomTable::InternalEdit(bool flag) { provider_->Edit(flag ? 1 : 0); }
void TQXCustomTable::InternalCancel() { provider_->Cancel(); }
void TQXCustomTable::InternalDelete() { provider_->Delete(); }
void TQXCustomTable::InternalRecall() { provider_->Recall(); }

bool TQXCustomTable::InternalPost() {
  // Asked before the post: afterwards the record is the stored one.
  const bool keyChanged = provider_->IsKeyFieldModified();
  provider_->Post();
  return keyChanged;
}

void TQXCustomTable::InternalClose(TQXCloseMode mode) { DoCloseTable(mode); }
std::int64_t TQXCustomTable::InternalMoveBy(std::int64_t distance) { return provider_->MoveBy(distance); }
void TQXCustomTable::InternalGotoRecordNo(std::int64_t recNo) { provider_->GotoRecordNo(recNo); }
void TQXCustomTable::InternalRefresh() { provider_->Refresh(); }
void TQXCustomTable::InternalFirst() { provider_->First(); }
void TQXCustomTable::InternalLast() { provider_->Last(); }
void TQXCustomTable::InternalNext() { provider_->Next(); }
void TQXCustomTable::InternalPrior() { provider_->Prior(); }
bool TQXCustomTable::GetBofFlag() { return provider_->GetBof(); }
bool TQXCustomTable::GetEofFlag() { return provider_->GetEof(); }
bool TQXCustomTable::GetEmptyFlag() { return provider_->GetEmpty(); }
// The state is asked for only when the provider has an engine; without one the answer is 0.
std::uint8_t TQXCustomTable::GetState() { return provider_->HasEngine() ? provider_->GetState() : 0; }
std::string TQXCustomTable::GetAlias() { return provider_->GetAlias(); }
void TQXCustomTable::SetAlias(const std::string& alias) { provider_->SetAlias(alias); }
bool TQXCustomTable::GetRecordDeleted() { return provider_->GetDeleted(); }
TQXCodePage TQXCustomTable::GetCodePage() { return provider_->GetCodePage(); }
void TQXCustomTable::SetCodePage(TQXCodePage codePage) { provider_->SetCodePage(codePage); }
bool TQXCustomTable::GetDeletedRecords() { return provider_->GetDeletedRecords(); }
bool TQXCustomTable::GetReadOnly() { return provider_->GetReadOnly(); }
void TQXCustomTable::SetReadOnly(bool value) { provider_->SetReadOnly(value); }
std::int64_t TQXCustomTable::GetRecordCount() { return provider_->GetRecordCount(); }
std::int64_t TQXCustomTable::GetRecordNo() { return provider_->GetRecordNo(); }
// The move goes through the data source's GotoRecordNo and not straight to the provider, as
// InternalGotoRecordNo does. Setting the property thus behaves like any other call of GotoRecordNo
// on the component.
void TQXCustomTable::SetRecordNo(std::int64_t recNo) { GotoRecordNo(recNo); }
bool TQXCustomTable::HasTableFields() { return provider_->GetHasFields(); }
bool TQXCustomTable::GetExists() { return provider_->GetExists(); }
double TQXCustomTable::GetVersion() { return provider_->GetVersion(); }
std::int32_t TQXCustomTable::DisableAutoUpdate(bool reset) { return provider_->DisableAutoUpdate(reset); }
void TQXCustomTable::EnableAutoUpdate(std::int32_t level) { provider_->EnableAutoUpdate(level); }
std::int32_t TQXCustomTable::FieldIndexByName(const std::string& name) { return provider_->IndexOfFields(name); }
std::int32_t TQXCustomTable::IndexByName(const std::string& name) { return provider_->IndexOfIndexes(name); }
void TQXCustomTable::ReadFieldsInfo() { provider_->ReadFieldsInfo(); }
void TQXCustomTable::ReadIndexesInfo() { provider_->ReadIndexesInfo(); }
bool TQXCustomTable::RecordExists(std::int64_t recNo) { return provider_->RecordExists(recNo); }

platform::TVariant TQXCustomTable::GetFieldAsVariant(std::int32_t fieldNo) {
  // The provider numbers its fields with 16 bits, so the number given must lie between -32768 and
  // 32767. The same holds for SetFieldAsVariant.
  return provider_->GetFieldAsVariant(static_cast<std::int16_t>(fieldNo));
}

void TQXCustomTable::SetFieldAsVariant(std::int32_t fieldNo, const platform::TVariant& value) {
  provider_->SetFieldAsVariant(static_cast<std::int16_t>(fieldNo), value);
}

std::int32_t TQXCustomTable::GetTableFieldCount() { return provider_->GetFieldCount(); }

bool TQXCustomTable::IsFieldChanged(TQXCustomField* field) {
  // Only a data field of this table with a valid number can count as changed; null, lookup,
  // calculated and foreign fields answer false. As an example, a field left blank in a new record
  // has Changed true and IsEmpty true, so the result is false, while the same flags on a record
  // being edited give true, since clearing a value is a change there.
  if (!field || field->FieldKind() != qfkData || !OwnsField(field)) return false;
  const std::int32_t fieldNo = field->FieldNo();
  if (fieldNo < 0) return false;
  TQXFieldInfo info;
  provider_->GetFieldsInfo(static_cast<std::int16_t>(fieldNo), info);
  // A new record marks every field changed; only the ones given a value
  // count.
  if (provider_->GetState() == qdsInsert) return info.Changed && !info.IsEmpty;
  return info.Changed;
}

std::int32_t TQXCustomTable::SwapEventsLevel(std::int32_t value) {
  // The old level is returned so that the caller can restore it with a second call. Going from 0
  // to -2 takes two calls of LockEvents(true) and returns 0; passing that 0 back takes two calls
  // of LockEvents(false).
  const std::int32_t old = EventsLevel();
  // LockEvents moves the level one step at a time.
  while (EventsLevel() > value) LockEvents(true);
  while (EventsLevel() < value) LockEvents(false);
  return old;
}

// ---------------------------------------------------------------------------
// Opening

void TQXCustomTable::InternalOpen() {
  // Automatic updates stay off while fields and relations are put together, since these steps pass
  // through states that are not complete. Both ways out of the try switch them on again with -1.
  // On the failing one an error from doing so is swallowed, so the caller sees why the opening
  // failed.
  provider_->DisableAutoUpdate(true);
  try {
    // The database is asked again only when the table has no location and the database has one. A
    // table with a location of its own keeps it, together with its other settings.
    if (location_.empty() && dataBase_ && !dataBase_->Location().empty()) TakeDataBaseSettings(dataBase_, this);
    // In this first walk a field is defined if it is not yet, then bound if it is not yet, so a
    // second opening leaves prepared fields alone. An unbound lookup field builds its definition;
    // one that is bound but has no link item gets an automatic item and is added again, which
    // covers items deleted before the form was written.
    ForEachOwnField(false, [this](TComponent*, TQXCustomField* field) {
      if (!OwnsField(field)) return false;
      const TQXFieldKind kind = field->FieldKind();
      if (kind == qfkData || kind == qfkCalculated) {
        if (!field->GetDefined()) field->Redefine(true);
        if (!field->Bound()) field->AddToTable();
      } else if (kind == qfkLookup) {
        if (!field->GetDefined()) field->Redefine(true);
        if (!field->Bound()) {
          field->UpdateLookupDefinition();
        } else if (!links_->HasLinkFor(field)) {
          links_->AddAutomaticLink(field, "");
          AddField(field);
        }
      }
      return false;
    });
    // The check needs a walk of its own, after the first has handled the fields: only then is it
    // settled which lookup fields are still unbound. Checking inside the first walk would judge a
    // field before the ones after it were ready.
    ForEachOwnField(false, [this](TComponent*, TQXCustomField* field) {
      if (OwnsField(field) && field->FieldKind() == qfkLookup && !field->Bound()) field->CheckLookupDefinition();
      return false;
    });
    // The relations are given to the provider before it opens. With autoOpenRelations_ the related
    // tables are then opened first, masters before links, so that they are ready when this table
    // opens.
    masters_->ApplyMasters();
    links_->ApplyLinks();
    if (autoOpenRelations_) {
      masters_->OpenMasters();
      links_->OpenLinks();
    }
    provider_->OpenTable();
    // If the provider holds no links after opening, the collection passes them on a second time,
    // so that the ApplyLinks at the end has something to apply.
    if (provider_->LinksEmpty()) links_->ApplyLinks();
  } catch (...) {
    try {
      provider_->EnableAutoUpdate(-1);
    } catch (...) {
    }
    throw;
  }
  provider_->EnableAutoUpdate(-1);
  // Links forced on by AutoLookupFields stay on only while it is: once the
  // table has opened, switching AutoLookupFields off turns AutoLinks off
  // as well.
  savedAutoLinks_ = false;
  // The setting kept while the table was closed reaches the provider here. When deleted records
  // are to be shown, the cursor goes to the first record again, because the opening placed it
  // without counting them.
  provider_->SetDeletedRecords(deletedRecords_);
  if (deletedRecords_) provider_->First();
  // Masters are applied before links: a master can narrow the records and move the current one,
  // and the links then follow the record that is really current. Both need the open table, so they
  // stand after OpenTable and outside its try.
  if (AutoMasters() && masters_->Count() > 0) ApplyMasters();
  if ((AutoLinks() || AutoLookupFields()) && links_->Count() > 0) ApplyLinks();
}

// ---------------------------------------------------------------------------
// Field components

TQXCustomField* TQXCustomTable::FieldByAlias(const std::string& alias) {
  // The search ignores letter case but not surrounding spaces, unlike the table's own names. The
  // walk stops at the first match, so with two equal aliases the one met first is returned;
  // without a match the result is null.
  const std::string key = platform::AnsiUpperCase(alias);
  TQXCustomField* found = nullptr;
  ForEachOwnField(true, [&](TComponent*, TQXCustomField* field) {
    if (OwnsField(field) && platform::AnsiUpperCase(field->Alias()) == key) found = field;
    return found != nullptr;
  });
  return found;
}

TQXCustomField* TQXCustomTable::FieldByName(const std::string& name) {
  const std::string key = platform::AnsiUpperCase(name);
  TQXCustomField* found = nullptr;
  ForEachOwnField(true, [&](TComponent*, TQXCustomField* field) {
    if (OwnsField(field) && platform::AnsiUpperCase(field->FieldName()) == key) found = field;
    return found != nullptr;
  });
  return found;
}

TQXCustomField* TQXCustomTable::GetFieldComponent(std::int32_t fieldNo) {
  // Valid numbers run from 0 to the field count less one: with three fields, 3 gives null. The
  // test of view matters in the walk, since a component without a provider field would otherwise
  // match a null view and be returned as the field.
  if (fieldNo < 0 || fieldNo >= provider_->GetFieldCount()) return nullptr;
  TQXProviderField* view = provider_->GetField(fieldNo);
  TQXCustomField* found = nullptr;
  ForEachOwnField(true, [&](TComponent*, TQXCustomField* field) {
    if (view && field->ProviderField() == view) found = field;
    return found != nullptr;
  });
  return found;
}

bool TQXCustomTable::IsTableField(const TQXCustomField* field) {
  return field && field->ProviderField() && provider_->HasField(field->ProviderField());
}

void TQXCustomTable::AddField(TQXCustomField* field) {
  if (!field || !field->GetLinked()) RaiseTableError("AddView", kFieldNotCreated);
  // Whether the field is bound is asked of the provider after the call and not assumed, so the
  // mark on the component agrees with the provider's list. RemoveField does the same, but quietly
  // ignores a null or unlinked field where this one raises.
  provider_->AddView(field->ProviderField());
  field->SetBound(IsTableField(field));
}

void TQXCustomTable::RemoveField(TQXCustomField* field) {
  if (!field || !field->ProviderField()) return;
  provider_->DeleteView(field->ProviderField());
  field->SetBound(IsTableField(field));
}

TQXCustomField* TQXCustomTable::FirstBoundField() const {
  // A field can be owned by the table or by the table's owner, such as a form, so both lists are
  // searched, the table's first. A table without an owner has just its own list.
  for (const TComponent* root : {static_cast<const TComponent*>(this), static_cast<const TComponent*>(Owner())}) {
    if (!root) continue;
    for (TComponent* c : root->Components())
      if (auto* field = dynamic_cast<TQXCustomField*>(c); field && field->DataSource() == this) return field;
  }
  return nullptr;
}

void TQXCustomTable::FreeBoundFields() {
  // One at a time, looking again each time: freeing a field may free or
  // detach others (a lookup field and its result).
  while (TQXCustomField* field = FirstBoundField()) delete field;
}

void TQXCustomTable::ClearFields() {
  // The components go first, while the views they refer to still exist; clearing the provider's
  // list then removes what was there without a component.
  FreeBoundFields();
  provider_->ClearView();
}

void TQXCustomTable::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  // The fields may sit with the table or with its owner, so both lists are read, but only those
  // owned by root are reported. A field whose owner is someone else is left to that owner, so it
  // is not reported as a child of two roots. The result is appended to children.
  for (const TComponent* owner : {static_cast<const TComponent*>(this), static_cast<const TComponent*>(Owner())}) {
    if (!owner) continue;
    for (TComponent* c : owner->Components())
      if (auto* field = dynamic_cast<TQXCustomField*>(c); field && field->DataSource() == this && c->Owner() == root)
        children.push_back(c);
  }
}

// ---------------------------------------------------------------------------
// Notification

void TQXCustomTable::Assign(const platform::TPersistent& source) {
  auto* other = dynamic_cast<const TQXCustomTable*>(&source);
  // A source that is no table, or the table itself, changes nothing.
  if (!other || other == this) return;
  provider_->Assign(*other->Provider());
  // The component's own copies follow the engine's names.
  tableName_ = provider_->GetTableName();
  location_ = provider_->GetLocation();
}

void TQXCustomTable::SetName(const std::string& name) {
  const std::string oldName = Name();
  TQXComDataSource::SetName(name);
  // Fields are renamed only in the designer, and not while a form is being read, when each field
  // gets its own stored name. A table renamed to "Orders" names its field "City" "OrdersCity".
  if (!Designing() || Loading() || name == oldName) return;
  std::vector<std::pair<TQXCustomField*, std::string>> renamed;
  try {
    ForEachOwnField(false, [&](TComponent*, TQXCustomField* field) {
      // A field without a FieldName has nothing to be named after.
      if (!OwnsField(field) || field->FieldName().empty()) return false;
      const std::string before = field->Name();
      field->SetName(name + field->FieldName());
      // The pair is stored after the rename has succeeded, so the list holds exactly the fields
      // that need to be put back. A field whose SetName raises, for example on a name already in
      // use, is not in it.
      renamed.emplace_back(field, before);
      return false;
    });
  } catch (...) {
    // The names are put back in reverse order, each one freed before an earlier rename is undone.
    // The table's own name is restored through the base class, because this SetName would start
    // the renaming of the fields again.
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) it->first->SetName(it->second);
    TQXComDataSource::SetName(oldName);
    throw;
  }
}

void TQXCustomTable::Notification(TComponent* component, platform::TOperation operation) {
  TQXComDataSource::Notification(component, operation);
  // Only the removal of another component matters below. Whatever pointer this table holds to it
  // has to go now, as the component may be destroyed right after the call.
  if (operation != platform::TOperation::opRemove || component == this) return;
  if (auto* table = dynamic_cast<TQXCustomTable*>(component)) {
    // The items are walked from the end because Delete moves the later ones down: going upward,
    // the item after a deleted one would be skipped. A table can appear in several items and in
    // both collections, so the walk goes on after a match.
    for (int i = masters_->Count() - 1; i >= 0; --i)
      if (masters_->Items(i)->Table() == table) masters_->Delete(i);
    for (int i = links_->Count() - 1; i >= 0; --i)
      if (links_->Items(i)->Table() == table) links_->Delete(i);
  }
  // The pointer is just dropped. There is no RemoveLinkComponent here as in SetDataBase, since it
  // is the database itself that goes. A departing client needs more, because an open table has to
  // move to the local engine.
  if (component == dataBase_) {
    dataBase_ = nullptr;
  }
  if (component == client_) ReleaseClient();
  if (auto* field = dynamic_cast<TQXCustomField*>(component)) {
    // The automatic item of a lookup field goes with the field.
    for (int i = links_->Count() - 1; i >= 0; --i)
      if (links_->Items(i)->AutomaticField() == field) links_->Delete(i);
  }
  if (auto* field = dynamic_cast<TQXCustomField*>(component); field && !Destroying()) {
    if (field->DataSource() == this) field->SetDataSource(nullptr);
    if (field->LookupTable() == this) field->SetLookupTable(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Unit-level routines

TQXCustomTable* AsCustomTable(TQXComDataSource* dataSource) { return dynamic_cast<TQXCustomTable*>(dataSource); }

void ExecuteInTransaction(TQXComDataSource* dataSource, bool onlyWhenBrowsing, const TQXTransactionStep& action,
                          const TQXTransactionStep& onError, const TQXTransactionStep& after) {
  // Without an action nothing runs, not even the after step.
  if (!action) return;
  // The after step runs on every path; an error of its own after a failed
  // action must not hide the action's.
  auto runAfter = [&](bool failed) {
    if (!after) return;
    if (!failed) return after();
    try {
      after();
    } catch (...) {
    }
  };
  try {
    TQXCustomTable* table = AsCustomTable(dataSource);
    // A transaction is wanted only for a table that has TransactionControls on; another kind of
    // data source gives a null table and runs the plain action. With onlyWhenBrowsing, a record in
    // edit, insert or set-key state also rules it out.
    bool wanted = table && table->TransactionControls();
    if (wanted && onlyWhenBrowsing) {
      const std::uint8_t state = table->State();
      wanted = state != qdsEdit && state != qdsInsert && state != qdsSetKey;
    }
    // A table already in a transaction runs the action inside it. Committing or rolling back is
    // then left to whoever started it, and onError is not called on this path.
    if (!wanted || table->InTransaction()) {
      action();
    } else {
      table->StartTransaction(false);
      try {
        action();
        // Stage 2 is prepared before the commit and stage 3 before the rollback. Both calls stand
        // inside the try, so a failing commit is handled like a failing action: it runs onError
        // and leads to the rollback.
        table->PrepareTransaction(2);
        table->CommitTransaction();
      } catch (...) {
        // The rollback runs whatever the on-error step does, and the
        // action's error is the one that propagates.
        const std::exception_ptr first = std::current_exception();
        if (onError) {
          try {
            onError();
          } catch (...) {
          }
        }
        try {
          // The state is asked again because the failure can come from the commit or from onError
          // after the transaction has ended, and then there is nothing to roll back. The stored
          // exception is needed because the nested handlers run in between.
          if (table->InTransaction()) {
            table->PrepareTransaction(3);
            table->RollbackTransaction();
          }
        } catch (...) {
        }
        std::rethrow_exception(first);
      }
    }
  } catch (...) {
    runAfter(true);
    throw;
  }
  // This call stands outside the try on purpose. An error of the after step following a successful
  // action reaches the caller, and it cannot enter the handler above, which would run the step a
  // second time.
  runAfter(false);
}

// ---------------------------------------------------------------------------
// Published properties

namespace {

const platform::TEnumType& DeviceTypeInfo() {
  static const platform::TEnumType type("TQXDeviceType", {"qdtDrive", "qdtMemory", "qdtNFS"});
  return type;
}

}  // namespace

const platform::TMetaClass& TQXComTable::StaticClass() {
  using platform::TClassBuilder;
  using platform::TMetaClass;
  using T = TQXCustomTable;
  // The description is a local static, built on the first call. The registration at the end of the
  // file runs during static initialization and can therefore use it without depending on the order
  // in which other objects are set up. The accessors are named through the base class, where they
  // are declared.
  static const TMetaClass meta = TMetaClass::Of<TQXComTable, TComponent>("TQXComTable", [](TClassBuilder<TQXComTable>& b) {
    b.String("Alias", &T::Alias, &T::SetAlias);
    b.Boolean("AutoCalcFields", &T::AutoCalcFields, &T::SetAutoCalcFields).Default(0);
    b.Enum("AutoCalcFieldsType", DataSourceTypeInfo(), &T::AutoCalcFieldsType, &T::SetAutoCalcFieldsType)
        .Default(qstLocal);
    b.Boolean("AutoLinks", &T::AutoLinks, &T::SetAutoLinks).Default(0);
    b.Boolean("AutoLookupFields", &T::AutoLookupFields, &T::SetAutoLookupFields).Default(0);
    b.Boolean("AutoMasters", &T::AutoMasters, &T::SetAutoMasters).Default(0);
    b.Boolean("AutoOpenRelations", &T::AutoOpenRelations, &T::SetAutoOpenRelations).Default(1);
    b.Boolean("AutoTransaction", &T::AutoTransaction, &T::SetAutoTransaction).Default(0);
    b.Boolean("Caching", &T::Caching, &T::SetCaching).Default(0);
    b.Component("Client", &T::GetClient, &T::SetClient);
    b.Enum("CodePage", CodePageInfo(), &T::CodePage, &T::SetCodePage).Default(qcpDefault);
    // The getter reports true for every table on a client, which equals the default given here, so
    // such a table shows the default whatever its local setting was.
    b.Boolean("CollisionQuery", &T::CollisionQuery, &T::SetCollisionQuery).Default(1);
    b.Component("DataBase", &T::DataBase, &T::SetDataBase);
    b.Boolean("DeletedRecords", &T::DeletedRecords, &T::SetDeletedRecords).Default(0);
    b.Enum("Device", DeviceTypeInfo(), &T::Device, &T::SetDevice).Default(qdtDrive);
    b.Boolean("Exclusive", &T::Exclusive, &T::SetExclusive).Default(0);
    b.String("Filter", &T::Filter, &T::SetFilter);
    b.Boolean("FilteredRecords", &T::FilteredRecords, &T::SetFilteredRecords).Default(0);
    b.Boolean("Flushing", &T::Flushing, &T::SetFlushing).Default(0);
    b.String("IndexName", &T::IndexName, &T::SetIndexName);
    // Automatic items are made again each time the table opens: they go
    // before the table is written, so a form never holds them.
    b.Object("Links", &T::Links).Stored([](const platform::TPersistent& o) {
      // The deletion is a side effect of asking whether the property is stored, and the const is
      // cast away for it. The answer is true so that the items made by hand are still written. The
      // cast to TQXComTable holds because this description belongs to that class.
      const_cast<TQXComTable&>(static_cast<const TQXComTable&>(o)).Links()->DeleteAutomaticLinks();
      return true;
    });
    b.String("Location", &T::Location, &T::SetLocation);
    b.Object("Masters", &T::Masters);
    // The password comes from the deployment settings (or the database);
    // a form file never holds it.
    b.String("Password", &T::Password, &T::SetPassword).StoredNever();
    b.Boolean("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(0);
    // There is no setter, so the source type can be read but not assigned.
    b.Enum("SourceType", DataSourceTypeInfo(), &T::SourceType);
    b.Boolean("StrictAppend", &T::StrictAppend, &T::SetStrictAppend).Default(0);
    b.Boolean("StrictSeek", &T::StrictSeek, &T::SetStrictSeek).Default(1);
    b.String("TableName", &T::TableName, &T::SetTableName);
    b.Boolean("TransactionControls", &T::TransactionControls, &T::SetTransactionControls).Default(0);
    // The events, through the setters that hand the engine a relay only
    // while a handler is assigned.
#define QX_PUBLISH_EVENT(Name, Type) b.Event(#Name, #Type, &T::Name, &T::Set##Name);
    // The macro turns both arguments into text and takes the getter and setter from the name:
    // OnAfterCancel gives "OnAfterCancel", "TQXNotifyEvent", &T::OnAfterCancel and
    // &T::SetOnAfterCancel. The type is passed as text, so a wrong one is not noticed by the
    // compiler.
    QX_PUBLISH_EVENT(OnAfterCancel, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterClose, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterDelete, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterEdit, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterInsert, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterOpen, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterPost, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterRecall, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterRefresh, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnAfterScroll, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnBeforeCancel, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeClose, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnBeforeDelete, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeEdit, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeInsert, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeOpen, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnBeforePost, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeRecall, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeRefresh, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnBeforeScroll, TQXExecuteQuery)
    QX_PUBLISH_EVENT(OnCalcFields, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnFilteredRecords, TQXFilteredRecordsEvent)
    QX_PUBLISH_EVENT(OnLookupFields, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnReadDumpRecord, TQXNotifyEvent)
    QX_PUBLISH_EVENT(OnWriteDumpRecord, TQXNotifyEvent)
#undef QX_PUBLISH_EVENT
  });
  return meta;
}

namespace {

// At start-up, so that a form that holds a table can be read.
[[maybe_unused]] const bool kTableClassRegistered = [] {
  // The constant exists for the sake of its initializer, which runs once when this unit's statics
  // are set up. Its value is not read, hence the attribute.
  platform::RegisterClass(TQXComTable::StaticClass());
  return true;
}();

}  // namespace

}  // namespace qx::components
