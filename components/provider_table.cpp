// The table provider: the switch between the sides, the forwarding
// operations, the event relays and the properties.
#include "components/provider_table.h"

#include <utility>

#include "components/provider_database.h"
#include "components/provider_field.h"
#include "network/client.h"
#include "tables/datasets/field.h"
#include "tables/datasets/lookup_field.h"

namespace qx {

// Decides which handler array a kind uses: true means query_, whose handlers get a bool by
// reference, false means notify_, whose handlers take nothing. BeforeOpen and BeforeClose fall to
// the default and are plain notify events in spite of their prefix. InstallRelay dereferences what
// NotifySlot or QuerySlot returns on the strength of this answer, so a new kind must be added here
// and to the matching slot function together.
bool IsQueryEvent(TQXTableEventKind kind) {
  switch (kind) {
    case TQXTableEventKind::BeforeDelete:
    case TQXTableEventKind::BeforeRecall:
    case TQXTableEventKind::BeforeInsert:
    case TQXTableEventKind::BeforeEdit:
    case TQXTableEventKind::BeforePost:
    case TQXTableEventKind::BeforeCancel:
    case TQXTableEventKind::BeforeRefresh:
    case TQXTableEventKind::BeforeScroll:
    case TQXTableEventKind::FilterRecord: return true;
    default: return false;
  }
}

// A new table starts on the local side. No relays are installed here because no handler can have
// been set yet; each SetEvent call installs its own relay afterwards.
TQXProviderTable::TQXProviderTable(bool designing) : designing_(designing) {
  local_ = std::make_unique<TQXInternalTable>();
  local_->DesignMode = designing;
  LToCMasters.SavedStrictSeek = local_->GetStrictSeek();
}

// The engine objects are members, so they are destroyed only after this body has run; the relation
// lists and the fields can still reach them while they are being detached. The loop runs over a
// copy of fields_, so it stays valid if a field takes itself off the list during the call.
TQXProviderTable::~TQXProviderTable() {
  // The relations first: the masters unregister from their master tables.
  LToCMasters.Clear();
  LToCLinks.Clear();
  // Fields that outlive their table lose their engine fields and the table.
  for (TQXProviderField* f : std::vector<TQXProviderField*>(fields_)) f->TableDestroyed();
}

// ---------------------------------------------------------------------------
// Errors

void TQXProviderTable::CheckSource() const {
  // Methods that go on to dereference local_ in their else branch call this first: once it has
  // passed, a null remote_ means that local_ is set.
  if (!HasEngine()) RaiseQXError("CheckSource", this, "", "", kMsgUnknownSource);
}

// The unreachable marker makes it undefined behaviour for RaiseErrorFmt to return, so every path
// through that method has to end in a throw.
void TQXProviderTable::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  __builtin_unreachable();
}

// Closes the table before raising, so a caller that catches the error normally finds the table
// inactive. Although the method is const, it changes the engine through the owning pointer.
// Location and file name are read before the close, so the message describes the table as it was
// when the error arose; if a getter raises, the strings not yet read stay empty.
void TQXProviderTable::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  std::string location, fileName;
  try {
    if (local_) {
      location = local_->GetLocation();
      fileName = local_->GetFileName();
      // Closing would post a pending edit: an error must never write a
      // half-edited record, so the edit is dropped first. Closing never
      // copies a memory table to disk here.
      if (local_->GetActive()) {
        if (local_->GetState() == qdsEdit || local_->GetState() == qdsInsert) local_->DoCancel();
        local_->CloseTable(false);
      }
    } else if (remote_) {
      // The client side takes the same steps in the same order: read the names, drop a pending
      // edit or insert, then close.
      location = remote_->GetLocation();
      fileName = remote_->GetFileName();
      if (remote_->GetActive()) {
        if (remote_->GetState() == qdsEdit || remote_->GetState() == qdsInsert) remote_->Cancel();
        remote_->SetActive(false);
      }
    }
  } catch (const std::exception&) {
    // The error being raised is the one the caller must see.
    ClearFirstError();
  }
  // Stands outside the try block, so that the handler above, which is there for failures of the
  // cleanup, cannot swallow the real error.
  RaiseQXError(method, this, location, fileName, fmt, args);
}

// ---------------------------------------------------------------------------
// Switching sides

void TQXProviderTable::SetClient(TQXClient* client) { SwitchEngine(client, false); }

// Being noexcept, the method would end the program if an exception got out, hence the catch of
// everything. The forced switch moves the table to the local side even when its old server no
// longer answers. A table without a client is left untouched.
void TQXProviderTable::DropClient() noexcept {
  if (!client_) return;
  try {
    SwitchEngine(nullptr, true);
  } catch (...) {
    // Only the watchers' answers to the change of sides can raise after the
    // engine has changed; the switch itself is done.
    ClearFirstError();
  }
}

// Works in phases: build the new engine, carry the settings, detach fields and watchers, swap the
// members, reinstall the relays, destroy the old engine, tell the watchers. The steps that may
// fail against the server come first, and the order must be kept. With forced set, std::exception
// failures while carrying settings or giving the first notice are cleared and the switch goes on.
void TQXProviderTable::SwitchEngine(TQXClient* client, bool forced) {
  // Setting the same client again must not rebuild the engine, as that would free the engine
  // fields for nothing.
  if (client == client_) return;
  // True only when exactly one of the two clients is null. Null to client A changes sides, so
  // relations are cleared and watchers told; client A to client B does not, so both of those steps
  // are skipped.
  const bool changesSides = (client_ == nullptr) != (client == nullptr);

  // The new engine object is made and given the table's settings before
  // anything of the old side is touched: binding it to the server and
  // sending it the settings can fail (the server gone), and a failed switch
  // leaves the table as it was, with its engine, its fields' engine fields
  // and its relations.
  std::unique_ptr<TQXInternalTable> newLocal;
  std::unique_ptr<TQXInternalTableClient> newRemote;
  if (client) {
    newRemote = std::make_unique<TQXInternalTableClient>();
    // The design-time setting is in place before the client is bound, so the binding already runs
    // under it.
    newRemote->SetLocalOnly(designing_);
    newRemote->SetClient(client);
    // This setting is not part of TableSettings: the provider keeps it in a member of its own and
    // hands it to each new client engine here.
    newRemote->SetAutoCalcFieldsType(autoCalcFieldsType_);
  } else {
    newLocal = std::make_unique<TQXInternalTable>();
    newLocal->DesignMode = designing_;
  }
  if (HasEngine()) {
    try {
      // If this raises in an unforced switch, the unique_ptr locals destroy the half-prepared
      // engine, and local_, remote_ and client_ have not been touched yet.
      CarrySettings(local_.get(), remote_.get(), newLocal.get(), newRemote.get());
    } catch (const std::exception&) {
      // A forced switch to the local side goes on with the settings carried
      // so far: the old engine's client is going away.
      if (!forced) throw;
      // How much was carried depends on where it failed. CarrySettings reads all the old settings
      // before it writes the first one, so a failure while reading leaves the new engine with its
      // default settings, and only a later failure leaves a partial set.
      ClearFirstError();
    }
  }

  // From here on nothing talks to the server.
  // The field providers' engine fields belong to the old engine's views.
  for (TQXProviderField* f : std::vector<TQXProviderField*>(fields_)) f->FreeEngineField();
  // The first notice goes out while the old engine is still installed, so that watchers can let go
  // of it. Design-time tables and tables that had no engine send none.
  if (!designing_ && HasEngine() && changesSides) {
    try {
      NotifyRelationWatchers(kRelationsChangingSides);
    } catch (const std::exception&) {
      if (!forced) throw;
      ClearFirstError();
    }
  }
  // The old engines are moved into locals instead of being destroyed at once: they stay alive
  // until the new engine has its relays and the relation lists are cleared. One of the two
  // pointers is null, which does no harm to the moves or the resets.
  std::unique_ptr<TQXInternalTable> oldLocal = std::move(local_);
  std::unique_ptr<TQXInternalTableClient> oldRemote = std::move(remote_);
  client_ = client;
  local_ = std::move(newLocal);
  remote_ = std::move(newRemote);
  // The handlers live in the provider and the engine slots hold only relays to them, so a fresh
  // engine has empty slots until these three calls fill them.
  InstallRelays();
  InstallLinkUpdateRelay();
  InstallStdTableHook();
  if (!designing_ && changesSides) {
    // Only a change of sides empties the provider's relation lists; a switch from one client to
    // another keeps them.
    LToCLinks.Clear();
    LToCMasters.Clear();
  }
  // Reset explicitly and not left to the end of the scope, so that the old engine is gone before
  // the watchers hear that the sides have changed.
  oldLocal.reset();
  oldRemote.reset();
  // Comes last so that watchers find the new engine complete. An exception from here reaches the
  // caller of SetClient although the switch has already taken place; DropClient swallows it.
  if (!designing_ && changesSides) NotifyRelationWatchers(kRelationsChangedSides);
}

namespace {

// The settings of either engine object, read with its getters.
struct TableSettings {
  // A new setting has to be added in four more places: both ReadSettings overloads and both
  // branches of CarrySettings. Otherwise it is lost when the engine is replaced.
  std::string Location, TableName, Password;
  platform::TGUID GUID{};
  // The flags, and the enum members further down, have no initial values, so each reader has to
  // assign every one of them before it returns the struct.
  bool AutoCalcFields, AutoLinks, AutoLookupFields, AutoMasters, AutoTransaction, DeletedRecords, Exclusive,
      FilteredRecords, Flushing, ReadOnly, StrictAppend, StrictSeek;
  TQXCodePage CodePage;
  std::string Alias, Filter, LocateKey, IndexName;
  TQXDeviceType Device;
  bool Caching, AdvancedMode, EventsDisabled;
};

// The two extra parameters exist because the local engine holds neither setting: the provider
// keeps them in autoTransaction_ and alias_ and passes them in.
TableSettings ReadSettings(TQXTable& t, bool autoTransaction, const std::string& alias) {
  TableSettings s;
  s.Location = t.GetLocation();
  s.TableName = t.GetTableName();
  s.Password = t.GetPassword();
  s.GUID = t.GetGUID();
  // A closed table that prepares its relations on opening holds the
  // switches it will open with aside (closing suspended them): those are
  // the settings to carry.
  const bool held = !t.GetActive() && t.AutoOpenRelations;
  // For example, if a closed table has AutoOpenRelations set, GetAutoLinks returning false and
  // StoredAutoFlags.Links true, then true is carried. Reading the live getter would lose the
  // switch. An open table, or one without AutoOpenRelations, is read through the getters.
  s.AutoCalcFields = held ? t.StoredAutoFlags.CalcFields : t.GetAutoCalcFields();
  s.AutoLinks = held ? t.StoredAutoFlags.Links : t.GetAutoLinks();
  s.AutoLookupFields = held ? t.StoredAutoFlags.LookupFields : t.GetAutoLookupFields();
  s.AutoMasters = held ? t.StoredAutoFlags.Masters : t.GetAutoMasters();
  s.AutoTransaction = autoTransaction;
  s.DeletedRecords = t.GetDeletedRecords();
  s.Exclusive = t.GetExclusive();
  s.FilteredRecords = t.GetFilteredRecords();
  s.Flushing = t.GetFlushing();
  s.ReadOnly = t.GetReadOnly();
  s.StrictAppend = t.GetStrictAppend();
  s.StrictSeek = t.GetStrictSeek();
  s.CodePage = t.GetCodePage();
  s.Alias = alias;
  s.Filter = t.GetFilter();
  s.LocateKey = t.GetLocateKey();
  s.IndexName = t.GetIndexName();
  s.Device = t.GetDevice();
  s.Caching = t.GetCaching();
  s.AdvancedMode = t.GetAdvancedMode();
  s.EventsDisabled = t.EventsDisabled;
  return s;
}

// The client engine holds all the settings itself, including the transaction flag and the alias,
// and there are no flags held aside to consider, so every value comes from a plain getter.
TableSettings ReadSettings(TQXTableClient& t) {
  TableSettings s;
  s.Location = t.GetLocation();
  s.TableName = t.GetTableName();
  s.Password = t.GetPassword();
  s.GUID = t.GetGUID();
  s.AutoCalcFields = t.GetAutoCalcFields();
  s.AutoLinks = t.GetAutoLinks();
  s.AutoLookupFields = t.GetAutoLookupFields();
  s.AutoMasters = t.GetAutoMasters();
  s.AutoTransaction = t.GetAutoTransaction();
  s.DeletedRecords = t.GetDeletedRecords();
  s.Exclusive = t.GetExclusive();
  s.FilteredRecords = t.GetFilteredRecords();
  s.Flushing = t.GetFlushing();
  s.ReadOnly = t.GetReadOnly();
  s.StrictAppend = t.GetStrictAppend();
  s.StrictSeek = t.GetStrictSeek();
  s.CodePage = t.GetCodePage();
  s.Alias = t.GetAlias();
  s.Filter = t.GetFilter();
  s.LocateKey = t.GetLocateKey();
  s.IndexName = t.GetIndexName();
  s.Device = t.GetDevice();
  s.Caching = t.GetCaching();
  s.AdvancedMode = t.GetAdvancedMode();
  s.EventsDisabled = t.GetEventsDisabled();
  return s;
}

}  // namespace

// Expects one old engine and one new engine to be non-null: without oldLocal it dereferences
// oldRemote, and without newRemote it dereferences newLocal. The old settings are read in full
// before anything is written. Relations are copied only between engines of the same kind; a change
// of sides carries the settings alone.
void TQXProviderTable::CarrySettings(TQXTable* oldLocal, TQXTableClient* oldRemote, TQXTable* newLocal,
                                     TQXTableClient* newRemote) {
  const TableSettings s = oldLocal ? ReadSettings(*oldLocal, autoTransaction_, alias_) : ReadSettings(*oldRemote);
  if (newRemote) {
    TQXTableClient& t = *newRemote;
    // The setters only store until Initialize sends them in one request.
    t.RequireInitialize();
    t.SetLocation(s.Location);
    t.SetTableName(s.TableName);
    t.SetPassword(s.Password);
    t.SetGUID(s.GUID);
    t.SetAutoCalcFields(s.AutoCalcFields);
    t.SetAutoLinks(s.AutoLinks);
    t.SetAutoLookupFields(s.AutoLookupFields);
    t.SetAutoMasters(s.AutoMasters);
    t.SetAutoTransaction(s.AutoTransaction);
    t.SetDeletedRecords(s.DeletedRecords);
    t.SetExclusive(s.Exclusive);
    t.SetFilteredRecords(s.FilteredRecords);
    t.SetFlushing(s.Flushing);
    t.SetReadOnly(s.ReadOnly);
    t.SetStrictAppend(s.StrictAppend);
    t.SetStrictSeek(s.StrictSeek);
    t.SetCodePage(s.CodePage);
    t.SetAlias(s.Alias);
    t.SetFilter(s.Filter);
    t.SetLocateKey(s.LocateKey);
    t.SetIndexName(s.IndexName);
    t.SetDevice(s.Device);
    t.SetCaching(s.Caching);
    t.SetAdvancedMode(s.AdvancedMode);
    t.SetEventsDisabled(s.EventsDisabled);
    // Has to follow all the setters above, as this call sends what they stored. A server that
    // cannot be reached can therefore fail the switch here, while the old engine is still in
    // place.
    t.Initialize();
  } else {
    TQXTable& t = *newLocal;
    t.SetLocation(s.Location);
    t.SetTableName(s.TableName);
    t.SetPassword(s.Password);
    t.SetGUID(s.GUID);
    t.SetAutoCalcFields(s.AutoCalcFields);
    t.SetAutoLinks(s.AutoLinks);
    t.SetAutoLookupFields(s.AutoLookupFields);
    t.SetAutoMasters(s.AutoMasters);
    // Goes to the provider's member because the local engine has no such setting. Writing it
    // before the swap does not show: while remote_ is set, GetAutoTransaction reads the client
    // engine and not this member.
    autoTransaction_ = s.AutoTransaction;
    t.SetDeletedRecords(s.DeletedRecords);
    t.SetExclusive(s.Exclusive);
    t.SetFilteredRecords(s.FilteredRecords);
    t.SetFlushing(s.Flushing);
    t.SetReadOnly(s.ReadOnly);
    t.SetStrictAppend(s.StrictAppend);
    t.SetStrictSeek(s.StrictSeek);
    t.SetCodePage(s.CodePage);
    // Like autoTransaction_, the alias is kept by the provider on the local side, and GetAlias
    // ignores this member until the client engine is gone.
    alias_ = s.Alias;
    t.SetFilter(s.Filter);
    t.SetLocateKey(s.LocateKey);
    t.SetIndexName(s.IndexName);
    t.SetDevice(s.Device);
    t.SetCaching(s.Caching);
    t.SetAdvancedMode(s.AdvancedMode);
    t.EventsDisabled = s.EventsDisabled;
  }
  // The case of moving from client A to client B. The relations are assigned after Initialize, so
  // the new engine already has its settings when they arrive.
  if (oldRemote && newRemote) {
    newRemote->GetLinks().Assign(oldRemote->GetLinks());
    newRemote->GetMasters().Assign(oldRemote->GetMasters());
  } else if (oldLocal && newLocal) {
    TQXTablesLinks links;
    oldLocal->GetLinks(links);
    newLocal->SetLinks(links);
    TQXTablesMasters masters;
    oldLocal->GetMasters(masters);
    newLocal->SetMasters(masters);
  }
}

// ---------------------------------------------------------------------------
// Event relays

void TQXProviderTable::SetEvent(TQXTableEventKind kind, const TQXProviderNotifyEvent& handler) {
  // The handler is stored before the relay is made because InstallRelay looks at the stored
  // handler to decide whether the slot is filled or emptied. Without an engine the handler just
  // waits, and InstallRelays picks it up at the next switch.
  notify_[static_cast<int>(kind)] = handler;
  if (HasEngine()) InstallRelay(kind);
}

// The kind must be one that IsQueryEvent accepts. A query handler given for AfterPost would be
// stored in query_, but InstallRelay reads notify_ for that kind and the handler would not be
// called.
void TQXProviderTable::SetEvent(TQXTableEventKind kind, const TQXProviderQueryEvent& handler) {
  query_[static_cast<int>(kind)] = handler;
  if (HasEngine()) InstallRelay(kind);
}

// Unlike SetEvent, this raises when there is no engine and then leaves the old handler in place.
void TQXProviderTable::SetLinkUpdateEvent(const TQXProviderNotifyEvent& handler) {
  CheckSource();
  linkUpdate_ = handler;
  InstallLinkUpdateRelay();
}

// Without a handler the relay stays empty, and assigning it clears the engine's slot. The relay
// captures only this and reads linkUpdate_ when it fires, so the provider must outlive the
// engine's use of the slot.
void TQXProviderTable::InstallLinkUpdateRelay() {
  TQXTableEvent relay;
  if (linkUpdate_) relay = [this] { linkUpdate_(); };
  if (local_) local_->OnRelationUpdate = relay;
  if (remote_) remote_->OnRelationUpdate = relay;
}

// The cast relies on the event kinds being numbered from 0 to kTableEventCount - 1 without gaps;
// the same numbers index notify_ and query_.
void TQXProviderTable::InstallRelays() {
  for (int i = 0; i < kTableEventCount; ++i) InstallRelay(static_cast<TQXTableEventKind>(i));
}

namespace {

// The engine's slot of a notify event, and of a query event (the two
// engines name their events alike).
template <class T>
TQXTableEvent* NotifySlot(T& t, TQXTableEventKind kind) {
  using K = TQXTableEventKind;
  // Covers the kinds for which IsQueryEvent returns false. A query kind gives a null pointer,
  // which InstallRelay does not test for, so it has to sort the kinds before calling.
  switch (kind) {
    case K::BeforeOpen: return &t.OnBeforeOpen;
    case K::AfterOpen: return &t.OnAfterOpen;
    case K::BeforeClose: return &t.OnBeforeClose;
    case K::AfterClose: return &t.OnAfterClose;
    case K::AfterDelete: return &t.OnAfterDelete;
    case K::AfterRecall: return &t.OnAfterRecall;
    case K::AfterInsert: return &t.OnAfterInsert;
    case K::AfterEdit: return &t.OnAfterEdit;
    case K::AfterPost: return &t.OnAfterPost;
    case K::AfterCancel: return &t.OnAfterCancel;
    case K::AfterRefresh: return &t.OnAfterRefresh;
    case K::AfterScroll: return &t.OnAfterScroll;
    case K::CalcFields: return &t.OnCalcFields;
    case K::LookupFields: return &t.OnLookupFields;
    case K::ReadDumpRecord: return &t.OnReadDumpRecord;
    case K::WriteDumpRecord: return &t.OnWriteDumpRecord;
    default: return nullptr;
  }
}

// FilterRecord is deliberately absent although IsQueryEvent accepts it: the two engines name that
// slot differently and give it different parameters, so InstallRelay deals with it before it gets
// here.
template <class T>
TQXTableBeforeEvent* QuerySlot(T& t, TQXTableEventKind kind) {
  using K = TQXTableEventKind;
  switch (kind) {
    case K::BeforeDelete: return &t.OnBeforeDelete;
    case K::BeforeRecall: return &t.OnBeforeRecall;
    case K::BeforeInsert: return &t.OnBeforeInsert;
    case K::BeforeEdit: return &t.OnBeforeEdit;
    case K::BeforePost: return &t.OnBeforePost;
    case K::BeforeCancel: return &t.OnBeforeCancel;
    case K::BeforeRefresh: return &t.OnBeforeRefresh;
    case K::BeforeScroll: return &t.OnBeforeScroll;
    default: return nullptr;
  }
}

}  // namespace

// Fills or empties the engine's slot for one kind, according to whether a handler is stored. The
// relays capture this and the index but not the handler itself, so they use whatever handler is
// stored at the moment the event fires.
void TQXProviderTable::InstallRelay(TQXTableEventKind kind) {
  const int i = static_cast<int>(kind);
  if (kind == TQXTableEventKind::FilterRecord) {
    const bool assigned = query_[i].Assigned();
    if (local_) {
      // Emptied first and filled again only for an assigned handler, so that removing the handler
      // also removes the engine's filter callback.
      local_->OnFilterRecord = nullptr;
      // The local engine also passes its data set, which the provider's handler does not take. The
      // accept flag goes through by reference, so the handler's decision gets back to the engine.
      if (assigned) local_->OnFilterRecord = [this, i](TQXSoftDataSet&, bool& accept) { query_[i](accept); };
    }
    if (remote_) {
      remote_->OnFilteredRecords = nullptr;
      if (assigned) remote_->OnFilteredRecords = [this, i](bool& accept) { query_[i](accept); };
    }
    // Must return here: the kind also passes the IsQueryEvent test below, where QuerySlot would
    // give a null pointer to write through.
    return;
  }
  if (IsQueryEvent(kind)) {
    // An empty relay is assigned when there is no handler, which clears the slot. The bool is
    // passed on by reference, so a change made by the handler reaches the engine.
    TQXTableBeforeEvent relay;
    if (query_[i]) relay = [this, i](bool& allow) { query_[i](allow); };
    if (local_) *QuerySlot(*local_, kind) = relay;
    if (remote_) *QuerySlot(*remote_, kind) = relay;
    return;
  }
  TQXTableEvent relay;
  if (notify_[i]) relay = [this, i] { notify_[i](); };
  if (local_) *NotifySlot(*local_, kind) = relay;
  if (remote_) *NotifySlot(*remote_, kind) = relay;
}

// ---------------------------------------------------------------------------
// The record-update cycle

void TQXProviderTable::NotifyRecordChanged() {
  // Goes on if either flag is set. With no engine both getters return false, so the method does
  // nothing and callers need no check of their own.
  if (!GetAutoLookupFields() && !GetAutoLinks()) return;
  // The provider refreshes its own links list only for a local engine. The registered watchers
  // below are told on both sides, and after the links have been refreshed.
  if (local_) LToCLinks.Refresh();
  UpdateRegistry.Notify();
}

void TQXProviderTable::UpdateRecord(std::uint8_t flags) {
  // Without this check a table with no engine would take the else branch and dereference a null
  // local_.
  CheckSource();
  if (remote_)
    remote_->UpdateRecord(flags);
  else
    local_->UpdateRecord(flags);
}

// ---------------------------------------------------------------------------
// Navigation and position

#define QX_FORWARD_NOTIFY(Name)                                                         \
  void TQXProviderTable::Name() {                                                     \
    Forward([](TQXTable& t) { t.Name(); }, [](TQXTableClient& t) { t.Name(); }); \
    NotifyRecordChanged();                                                            \
  }
// The variant for operations after which the provider does not refresh links or tell watchers.
// Both macros require the operation to have the same name in both engines and to take no
// arguments.
#define QX_FORWARD(Name) \
  void TQXProviderTable::Name() { Forward([](TQXTable& t) { t.Name(); }, [](TQXTableClient& t) { t.Name(); }); }

// Each of these lines defines a complete method. In the first group the notification follows the
// engine call, so it is skipped if the engine raises.
QX_FORWARD_NOTIFY(First)
QX_FORWARD_NOTIFY(Last)
QX_FORWARD_NOTIFY(Next)
QX_FORWARD_NOTIFY(Prior)
QX_FORWARD_NOTIFY(GotoNearest)
QX_FORWARD_NOTIFY(GotoSavedBookmark)
QX_FORWARD_NOTIFY(ResetPosition)
QX_FORWARD_NOTIFY(Refresh)
QX_FORWARD_NOTIFY(ApplyRange)
QX_FORWARD_NOTIFY(CancelRange)
QX_FORWARD_NOTIFY(RestoreRange)
QX_FORWARD_NOTIFY(ApplyFilter)
QX_FORWARD_NOTIFY(CancelFilter)
QX_FORWARD_NOTIFY(Post)
QX_FORWARD_NOTIFY(Delete)
QX_FORWARD_NOTIFY(EmptyTable)
QX_FORWARD_NOTIFY(PackTable)
QX_FORWARD_NOTIFY(RestoreState)
QX_FORWARD(SetBookmark)
QX_FORWARD(SetKey)
QX_FORWARD(EditRangeStart)
QX_FORWARD(EditRangeEnd)
QX_FORWARD(SaveRange)
QX_FORWARD(Cancel)
QX_FORWARD(Recall)
QX_FORWARD(CommitTransaction)
QX_FORWARD(RollbackTransaction)
QX_FORWARD(SaveState)
QX_FORWARD(ClearView)
#undef QX_FORWARD
#undef QX_FORWARD_NOTIFY

std::int64_t TQXProviderTable::MoveBy(std::int64_t distance) {
  return Forward([&](TQXTable& t) { return t.MoveBy(distance); },
                 [&](TQXTableClient& t) { return t.MoveBy(distance); });
}

void TQXProviderTable::GotoRecordNo(std::int64_t recNo) {
  // Zero and negative numbers are ignored before the engine is looked at, so they raise nothing
  // even on a table without one, and no watcher is told.
  if (recNo <= 0) return;
  Forward([&](TQXTable& t) { t.GotoRecordNo(recNo); }, [&](TQXTableClient& t) { t.GotoRecordNo(recNo); });
  NotifyRecordChanged();
}

bool TQXProviderTable::GotoKey() {
  // The result is kept in a variable so that the notification can run before returning. It runs
  // whether or not the key was found.
  const bool found = Forward([](TQXTable& t) { return t.GotoKey(); }, [](TQXTableClient& t) { return t.GotoKey(); });
  NotifyRecordChanged();
  return found;
}

void TQXProviderTable::GetBookmark(TQXNWBookmark& bookmark) {
  Forward([&](TQXTable& t) { t.GetBookmark(bookmark); }, [&](TQXTableClient& t) { t.GetBookmark(bookmark); });
}

void TQXProviderTable::GotoBookmark(const TQXNWBookmark& bookmark) {
  Forward([&](TQXTable& t) { t.GotoBookmark(bookmark); }, [&](TQXTableClient& t) { t.GotoBookmark(bookmark); });
  NotifyRecordChanged();
}

// Works on the local side only. A client table returns -1 at once, without moving or notifying,
// and a table with no engine raises. Otherwise the result is whatever DoGotoBookmark returns.
std::int64_t TQXProviderTable::GotoBookmarkQuiet(const TQXNWBookmark& bookmark) {
  if (remote_) return -1;
  CheckSource();
  const std::int64_t r = local_->DoGotoBookmark(bookmark, false);
  NotifyRecordChanged();
  return r;
}

bool TQXProviderTable::BookmarkValid(const TQXNWBookmark& bookmark) {
  return Forward([&](TQXTable& t) { return t.BookmarkValid(bookmark); },
                 [&](TQXTableClient& t) { return t.BookmarkValid(bookmark); });
}

bool TQXProviderTable::RecordExists(std::int64_t recNo) {
  return Forward([&](TQXTable& t) { return t.RecordExists(recNo); },
                 [&](TQXTableClient& t) { return t.RecordExists(recNo); });
}

std::int64_t TQXProviderTable::GetRecordNo() {
  return Forward([](TQXTable& t) { return t.GetRecordNo(); }, [](TQXTableClient& t) { return t.GetRecordNo(); });
}

std::int64_t TQXProviderTable::GetRecordCount() {
  return Forward([](TQXTable& t) { return t.GetRecordCount(); },
                 [](TQXTableClient& t) { return t.GetRecordCount(); });
}

std::uint8_t TQXProviderTable::GetState() {
  return Forward([](TQXTable& t) { return t.GetState(); }, [](TQXTableClient& t) { return t.GetState(); });
}

bool TQXProviderTable::GetBof() {
  return Forward([](TQXTable& t) { return t.GetBof(); }, [](TQXTableClient& t) { return t.GetBof(); });
}

bool TQXProviderTable::GetEof() {
  return Forward([](TQXTable& t) { return t.GetEof(); }, [](TQXTableClient& t) { return t.GetEof(); });
}

bool TQXProviderTable::GetDeleted() {
  return Forward([](TQXTable& t) { return t.GetDeleted(); }, [](TQXTableClient& t) { return t.GetDeleted(); });
}

bool TQXProviderTable::GetEmpty() {
  return Forward([](TQXTable& t) { return t.IsEmpty(); }, [](TQXTableClient& t) { return t.IsEmpty(); });
}

// ---------------------------------------------------------------------------
// Keys, ranges, indexes, search

bool TQXProviderTable::GetRanged() {
  return Forward([](TQXTable& t) { return t.GetRanged(); }, [](TQXTableClient& t) { return t.GetRanged(); });
}

bool TQXProviderTable::Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts,
                              bool fromCurrent, std::uint8_t options) {
  // The two engines take the arguments in a different order: the client expects the start position
  // as 1 or 0, then the options, and the texts last.
  return Forward([&](TQXTable& t) { return t.Locate(fieldNames, texts, fromCurrent, options); },
                 [&](TQXTableClient& t) { return t.Locate(fieldNames, fromCurrent ? 1 : 0, options, texts); });
}

std::int16_t TQXProviderTable::IndexOfFields(const std::string& name) {
  return Forward([&](TQXTable& t) { return t.IndexOfFields(name); },
                 [&](TQXTableClient& t) { return t.IndexOfFields(name); });
}

std::int16_t TQXProviderTable::IndexOfIndexes(const std::string& name) {
  return Forward([&](TQXTable& t) { return t.IndexOfIndexes(name); },
                 [&](TQXTableClient& t) { return t.IndexOfIndexes(name); });
}

void TQXProviderTable::SetIndexName(const std::string& name) {
  // A table without an engine ignores the call instead of raising. This test is also what allows
  // the else branch below to use local_ unchecked.
  if (!HasEngine()) return;
  if (remote_)
    remote_->SetIndexName(name);
  else
    local_->SetIndexName(name);
  NotifyRecordChanged();
}

// Does not raise without an engine, so the name can be read at any time; an empty string is then
// returned.
std::string TQXProviderTable::GetIndexName() const {
  if (remote_) return remote_->GetIndexName();
  return local_ ? local_->GetIndexName() : std::string();
}

std::string TQXProviderTable::GetPrimaryFieldName() {
  if (remote_) return remote_->GetPrimaryFieldName();
  return local_ ? local_->GetPrimaryFieldName() : std::string();
}

bool TQXProviderTable::HasPrimaryKey() {
  if (remote_) return remote_->HasPrimaryKey();
  return local_ ? local_->HasPrimaryKey() : false;
}

// Only the local engine is asked. A client table gives -1, the same answer as a table with no
// engine, whatever its indexes are.
std::int16_t TQXProviderTable::IsFieldIndexed(const std::string& fieldName, const std::string& indexName) {
  return local_ ? local_->IsFieldIndexed(fieldName, indexName) : -1;
}

// A null result has two meanings: the table is on the client side, or the name is unknown. Having
// no engine raises instead.
TQXBuiltInIndex* TQXProviderTable::FindIndex(const std::string& name) {
  CheckSource();
  if (!local_) return nullptr;
  const std::int16_t n = local_->IndexOfIndexes(name);
  // The lookup answers an unknown name with a negative number, which must not be passed on as an
  // index number.
  return n < 0 ? nullptr : local_->GetIndexByNumber(n);
}

// ---------------------------------------------------------------------------
// Filters

void TQXProviderTable::SetFilter(const std::string& text) {
  // Storing the text does not notify anyone; ApplyFilter does that when it is called. With no
  // engine the text is dropped without an error.
  if (remote_) remote_->SetFilter(text);
  if (local_) local_->SetFilter(text);
}

std::string TQXProviderTable::GetFilter() const {
  if (remote_) return remote_->GetFilter();
  return local_ ? local_->GetFilter() : std::string();
}

void TQXProviderTable::SetFilteredRecords(bool value) {
  if (!HasEngine()) return;
  if (remote_) remote_->SetFilteredRecords(value);
  if (local_) local_->SetFilteredRecords(value);
  // Switching the filter can change which records are visible, so links and watchers are brought
  // up to date at once, in contrast to SetFilter.
  NotifyRecordChanged();
}

bool TQXProviderTable::GetFilteredRecords() const {
  if (remote_) return remote_->GetFilteredRecords();
  return local_ ? local_->GetFilteredRecords() : false;
}

bool TQXProviderTable::GetFiltered() const {
  if (remote_) return remote_->GetFiltered();
  return local_ ? local_->Filtered : false;
}

// ---------------------------------------------------------------------------
// Editing

void TQXProviderTable::Append(std::uint8_t flag) {
  // The client engine takes a bool, so different non-zero flags become the same there: 1 and 2
  // both arrive as true, while the local engine sees the number itself.
  Forward([&](TQXTable& t) { t.Append(flag); }, [&](TQXTableClient& t) { t.Append(flag != 0); });
  NotifyRecordChanged();
}

// Narrows the flag to a bool for the client just as Append does, but tells no watchers.
void TQXProviderTable::Edit(std::uint8_t flag) {
  Forward([&](TQXTable& t) { t.Edit(flag); }, [&](TQXTableClient& t) { t.Edit(flag != 0); });
}

void TQXProviderTable::SetFieldAsStringSafe(std::int16_t fieldNo, const std::string& text) {
  Forward([&](TQXTable& t) { t.SetFieldAsStringSafe(fieldNo, text); },
          [&](TQXTableClient& t) { t.SetFieldAsStringSafe(fieldNo, text); });
}

void TQXProviderTable::SetFieldAsVariant(std::int16_t fieldNo, const TVariant& value) {
  Forward([&](TQXTable& t) { t.SetFieldAsVariant(fieldNo, value); },
          [&](TQXTableClient& t) { t.SetFieldAsVariant(fieldNo, value); });
}

TVariant TQXProviderTable::GetFieldAsVariant(std::int16_t fieldNo) {
  return Forward([&](TQXTable& t) { return t.GetFieldValue(fieldNo); },
                 [&](TQXTableClient& t) {
                   // The client engine writes into a variable it is given, while the local one
                   // returns the value; the wrapper makes both lambdas return a TVariant.
                   TVariant v;
                   t.GetFieldAsVariant(fieldNo, v);
                   return v;
                 });
}

std::int64_t TQXProviderTable::GetFieldInteger(std::int16_t fieldNo) {
  // Starts at zero so that the result is defined even if the engine does not write to it.
  std::int64_t value = 0;
  Forward([&](TQXTable& t) { t.GetFieldInteger("", value, fieldNo); },
          [&](TQXTableClient& t) { t.GetFieldInteger("", value, fieldNo); });
  return value;
}

// ---------------------------------------------------------------------------
// Record access for the dataset adapter: the local engine's flat buffers.

std::int32_t TQXProviderTable::GetDataSize() {
  // Sets the pattern for this group: no engine raises, and a client table has no flat buffer here
  // and reports size 0.
  CheckSource();
  return local_ ? local_->GetDataSize() : 0;
}

// On the client side the call returns without writing isNull or the buffer, so a caller that may
// meet a client table has to initialise both beforehand.
void TQXProviderTable::GetStdFieldData(int fieldNo, bool& isNull, void* buffer) {
  CheckSource();
  if (local_) local_->GetStdFieldData(fieldNo, isNull, buffer);
}

void TQXProviderTable::ReadStdField(bool& isNull, const void* nullSource, const void* buffer, int fieldNo,
                                    void* dest) {
  CheckSource();
  if (local_) local_->ReadStdField(isNull, nullSource, buffer, fieldNo, dest);
}

void TQXProviderTable::SetStdFieldData(int fieldNo, bool& isNull, const void* value, void* buffer) {
  CheckSource();
  if (local_) local_->SetStdFieldData(fieldNo, isNull, value, buffer);
}

// As with the field calls, isEmpty and ref keep the caller's values on the client side.
void TQXProviderTable::GetBlobRef(int fieldNo, bool& isEmpty, std::uint8_t* ref) {
  CheckSource();
  if (local_) local_->GetBlobRef(fieldNo, isEmpty, ref);
}

// Zero is returned for a client table as well, so a caller cannot tell from the result alone that
// no local engine was there to read from.
std::int64_t TQXProviderTable::GetBlobData(int fieldNo, const std::uint8_t* ref, std::int64_t offset,
                                           std::int64_t count, void* dest) {
  CheckSource();
  return local_ ? local_->GetBlobData(fieldNo, ref, offset, count, dest) : 0;
}

std::int64_t TQXProviderTable::SetBlobData(int fieldNo, const void* data, bool& isNull, std::int64_t size) {
  CheckSource();
  return local_ ? local_->SetBlobData(fieldNo, data, isNull, size) : 0;
}

void TQXProviderTable::SetStdTableHook(TQXProviderNotifyEvent hook) {
  CheckSource();
  // Has to be read before the assignment, which overwrites the old hook. Setting an empty hook
  // where there was none must leave the engine's slot alone, since something else may have filled
  // it.
  const bool had = stdTableHook_.Assigned();
  stdTableHook_ = std::move(hook);
  // Clearing the hook clears the engine's slot only when it was ours.
  if (had && !stdTableHook_ && local_) local_->OnAutoIncChanged = nullptr;
  InstallStdTableHook();
}

// Fills the slot but does not clear it; clearing is left to SetStdTableHook. The data array passed
// by the engine is dropped because the hook takes no arguments. SwitchEngine calls this too, so
// the hook survives a change of engine.
void TQXProviderTable::InstallStdTableHook() {
  if (local_ && stdTableHook_) local_->OnAutoIncChanged = [this](TQXDataArray&) { stdTableHook_(); };
}

bool TQXProviderTable::IsKeyFieldModified() {
  return Forward([](TQXTable& t) { return t.IsKeyFieldModified(); },
                 [](TQXTableClient& t) { return t.IsKeyFieldModified(); });
}

// ---------------------------------------------------------------------------
// Table life and structure

void TQXProviderTable::OpenTable() {
  Forward([](TQXTable& t) { t.OpenTable(); }, [](TQXTableClient& t) { t.OpenTable(); });
  // Has to follow the opening: a closed table may hold its automatic switches aside until it
  // opens, and flags read earlier could be the suspended ones. The notification comes last so that
  // the lists refresh under the new flags.
  SyncRelationFlags();
  NotifyRecordChanged();
}

void TQXProviderTable::CloseTable(bool save) {
  CheckSource();
  // Both lists are switched off before the engine closes, so they do not refresh from a table that
  // is on its way down. OpenTable sets the flags again.
  LToCLinks.Enabled = false;
  LToCMasters.Enabled = false;
  if (remote_)
    remote_->CloseTable(save);
  else
    local_->CloseTable(save);
}

void TQXProviderTable::SetActive(bool value) {
  if (remote_) remote_->SetActive(value);
  // A client table is finished at this point, as the client engine handles both values itself. A
  // table without an engine also leaves here, with no error. Below, a local table on disk is
  // closed with true and a memory table with false.
  if (!local_) return;
  // The engine's own SetActive(false) copies a memory table to disk; the
  // provider closes without that (a caller asks through CloseTable). The
  // LToC lists keep their enabled flags, unlike CloseTable's: a closed
  // owner or detail refreshes nothing whatever the flags say, and the next
  // OpenTable sets them from AutoLinks and AutoMasters again.
  if (value)
    local_->SetActive(true);
  else
    local_->CloseTable(local_->GetDevice() != qdtMemory);
}

bool TQXProviderTable::GetActive() const {
  if (remote_) return remote_->GetActive();
  return local_ ? local_->GetActive() : false;
}

void TQXProviderTable::CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location) {
  Forward([&](TQXTable& t) { t.CreateTable(codePage, tableName, location); },
          [&](TQXTableClient& t) { t.CreateTable(codePage, tableName, location); });
}

void TQXProviderTable::AddField(const std::string& name, TQXFieldType type, std::uint16_t size, bool coded,
                                bool required, std::uint16_t param) {
  Forward([&](TQXTable& t) { t.AddField(name, type, size, coded, required, param); },
          [&](TQXTableClient& t) { t.AddField(name, type, size, coded, required, param); });
}

void TQXProviderTable::AddIndex(const TQXIndexInfo& index) {
  Forward(
      [&](TQXTable& t) {
        // The local engine takes the members one by one while the client gets the whole struct, so
        // a member added to TQXIndexInfo has to be passed on here as well to have an effect
        // locally.
        t.AddIndex(index.FileName, index.TagName, index.Expression, index.Options, index.StripSet, index.BlockKind,
                   index.BuildMode);
      },
      [&](TQXTableClient& t) { t.AddIndex(index); });
}

bool TQXProviderTable::ReadFieldsInfo() {
  return Forward([](TQXTable& t) { return t.ReadFieldsInfo(); },
                 [](TQXTableClient& t) { return t.ReadFieldsInfo(); });
}

bool TQXProviderTable::ReadIndexesInfo() {
  return Forward([](TQXTable& t) { return t.ReadIndexesInfo(); },
                 [](TQXTableClient& t) { return t.ReadIndexesInfo(); });
}

std::int16_t TQXProviderTable::GetFieldsCount() {
  // The local engine's count is narrowed to 16 bits, so this interface can report at most 32767
  // fields.
  return Forward([](TQXTable& t) { return static_cast<std::int16_t>(t.GetFieldsCount()); },
                 [](TQXTableClient& t) { return t.GetFieldsCount(); });
}

std::int16_t TQXProviderTable::GetIndexesCount() {
  return Forward([](TQXTable& t) { return static_cast<std::int16_t>(t.GetIndexesCount()); },
                 [](TQXTableClient& t) { return static_cast<std::int16_t>(t.GetIndexesCount()); });
}

void TQXProviderTable::GetFieldsInfo(std::int16_t index, TQXFieldInfo& info) {
  Forward([&](TQXTable& t) { t.GetFieldInfo(index, info); }, [&](TQXTableClient& t) { t.GetFieldsInfo(index, info); });
}

void TQXProviderTable::GetIndexInfo(std::int16_t index, TQXIndexInfo& info) {
  Forward([&](TQXTable& t) { t.GetQXIndexesInfo(index, info); },
          [&](TQXTableClient& t) { t.GetQXIndexInfo(index, info); });
}

bool TQXProviderTable::GetExists() {
  return Forward([](TQXTable& t) { return t.GetExists(); }, [](TQXTableClient& t) { return t.GetExists(); });
}

double TQXProviderTable::GetVersion() {
  if (remote_) return remote_->GetVersion();
  // The local engine calls this value the format version. Zero stands for a table with no engine.
  return local_ ? local_->GetFormatVersion() : 0.0;
}

bool TQXProviderTable::GetPasswordAccepted() {
  return Forward([](TQXTable& t) { return t.GetPasswordMatches(); },
                 [](TQXTableClient& t) { return t.GetPasswordAccepted(); });
}

bool TQXProviderTable::HasHandle() const {
  // A local engine counts as having a handle simply by being there, whether or not the table is
  // open; only the client engine is actually asked.
  return Forward([](const TQXTable&) { return true; }, [](const TQXTableClient& t) { return t.HasHandle(); });
}

// Translates the provider's fields into the local engine's fields and lets the engine do the
// reading. On the client side it returns without touching the sheet.
void TQXProviderTable::ReadDump(TQXMemorySheet* sheet, const std::vector<TQXProviderField*>& fields, bool forward,
                                bool keep) {
  CheckSource();
  if (!local_) return;
  std::vector<TQXField*> engineFields;
  engineFields.reserve(fields.size());
  // A null entry stays in the list as null and is not skipped, so the positions still match the
  // caller's list: three fields with the second one null give three entries.
  for (TQXProviderField* f : fields) engineFields.push_back(f ? f->LocalField() : nullptr);
  // The provider owns this flag and copies it before each dump, since a replaced engine would not
  // have received it with the carried settings.
  local_->ReadDumpRecordRowOnly = readDumpRecordRowOnly_;
  local_->ReadDump(sheet, engineFields, forward, keep);
}

void TQXProviderTable::SetCollisionQuery(bool value) {
  CheckSource();
  if (local_) local_->SetCollisionQuery(value);
}

bool TQXProviderTable::GetCollisionQuery() {
  CheckSource();
  // A client table reports true whatever was set, because SetCollisionQuery reaches the local
  // engine only.
  return local_ ? local_->GetCollisionQuery() : true;
}

void TQXProviderTable::Assign(const TQXProviderTable& other) {
  CheckSource();
  // Both tables must be on the same side. A local and a client table, or a source without an
  // engine, match neither branch, and the call does nothing and raises nothing. The qualified name
  // in the local branch calls the TQXDataArray version directly, passing over any override in a
  // derived class.
  if (local_ && other.local_)
    local_->TQXDataArray::Assign(*other.local_);
  else if (remote_ && other.remote_)
    remote_->Assign(*other.remote_);
}

// ---------------------------------------------------------------------------
// Transactions

bool TQXProviderTable::StartTransaction(bool noWait) {
  // The qualified call runs the TQXSoftDataSet version even if TQXTable declares or overrides a
  // method of the same name.
  return Forward([&](TQXTable& t) { return t.TQXSoftDataSet::StartTransaction(noWait); },
                 [&](TQXTableClient& t) { return t.StartTransaction(noWait); });
}

void TQXProviderTable::PrepareTransaction(std::uint8_t stage) {
  // The client engine takes a signed 8-bit stage, so only values from 0 to 127 arrive there
  // unchanged.
  Forward([&](TQXTable& t) { t.PrepareTransaction(stage); },
          [&](TQXTableClient& t) { t.PrepareTransaction(static_cast<std::int8_t>(stage)); });
}

bool TQXProviderTable::InTransaction() {
  return Forward([](TQXTable& t) { return t.InTransaction(); }, [](TQXTableClient& t) { return t.InTransaction(); });
}

// ---------------------------------------------------------------------------
// Automatic updates

void TQXProviderTable::SyncRelationFlags() {
  // The engine's flags are the source and the lists hold copies, so this has to run after any call
  // that may change the engine's flags by itself.
  LToCLinks.Enabled = GetAutoLinks();
  LToCMasters.Enabled = GetAutoMasters();
}

std::int32_t TQXProviderTable::DisableAutoUpdate(bool force) {
  const std::int32_t r = Forward([&](TQXTable& t) { return t.DisableAutoUpdate(force); },
                                 [&](TQXTableClient& t) { return t.DisableAutoUpdate(force); });
  // The engine may have changed its own flags in the call above. Without this step the provider's
  // lists could go on refreshing while the automatic updates are off.
  SyncRelationFlags();
  return r;
}

void TQXProviderTable::EnableAutoUpdate(std::int32_t value) {
  Forward([&](TQXTable& t) { t.EnableAutoUpdate(value); }, [&](TQXTableClient& t) { t.EnableAutoUpdate(value); });
  // Brings the lists' flags back in line, the counterpart of the same step in DisableAutoUpdate.
  SyncRelationFlags();
}

// Has an effect on the local side only; for a client table the value is dropped and the getter
// goes on returning true. ReadSettings uses this flag to decide whether the stored switches of a
// closed table are the ones to carry.
void TQXProviderTable::SetRelationsFlag(bool value) {
  if (local_) local_->AutoOpenRelations = value;
}

bool TQXProviderTable::GetRelationsFlag() const {
  if (remote_) return true;
  return local_ ? local_->AutoOpenRelations : false;
}

// ---------------------------------------------------------------------------
// Properties

bool TQXProviderTable::GetAutoCalcFields() const {
  // The property getters below follow one order: the client engine if there is one, then the local
  // one, then a fixed default. They do not raise without an engine.
  if (remote_) return remote_->GetAutoCalcFields();
  return local_ ? local_->GetAutoCalcFields() : false;
}
void TQXProviderTable::SetAutoCalcFields(bool value) {
  // At most one of the two engines exists, so one of these lines takes effect. With no engine most
  // of the setters below drop the value without an error.
  if (remote_) remote_->SetAutoCalcFields(value);
  if (local_) local_->SetAutoCalcFields(value);
}
bool TQXProviderTable::GetAutoLinks() const {
  if (remote_) return remote_->GetAutoLinks();
  return local_ ? local_->GetAutoLinks() : false;
}
void TQXProviderTable::SetAutoLinks(bool value) {
  if (!HasEngine()) return;
  if (remote_) remote_->SetAutoLinks(value);
  if (local_) local_->SetAutoLinks(value);
  // The list takes the value read back from the engine and not the argument, so it follows what
  // the engine actually accepted.
  LToCLinks.Enabled = GetAutoLinks();
}
bool TQXProviderTable::GetAutoLookupFields() const {
  if (remote_) return remote_->GetAutoLookupFields();
  return local_ ? local_->GetAutoLookupFields() : false;
}
void TQXProviderTable::SetAutoLookupFields(bool value) {
  if (remote_) remote_->SetAutoLookupFields(value);
  if (local_) local_->SetAutoLookupFields(value);
}
bool TQXProviderTable::GetAutoMasters() const {
  if (remote_) return remote_->GetAutoMasters();
  return local_ ? local_->GetAutoMasters() : false;
}
void TQXProviderTable::SetAutoMasters(bool value) {
  if (local_) local_->SetAutoMasters(value);
  if (remote_) {
    remote_->SetAutoMasters(value);
    // Only the client side updates the masters list at once. On the local side the list's flag is
    // set by the next SyncRelationFlags, for instance in OpenTable.
    LToCMasters.Enabled = remote_->GetAutoMasters();
  }
}
bool TQXProviderTable::GetAutoTransaction() const {
  if (remote_) return remote_->GetAutoTransaction();
  // The local engine does not hold this setting, so it comes from the provider's member. Without
  // an engine the answer is false whatever the member holds.
  return local_ ? autoTransaction_ : false;
}
void TQXProviderTable::SetAutoTransaction(bool value) {
  if (remote_) remote_->SetAutoTransaction(value);
  if (local_) autoTransaction_ = value;
}
bool TQXProviderTable::GetDeletedRecords() const {
  if (remote_) return remote_->GetDeletedRecords();
  return local_ ? local_->GetDeletedRecords() : false;
}
void TQXProviderTable::SetDeletedRecords(bool value) {
  if (!HasEngine()) return;
  if (remote_) remote_->SetDeletedRecords(value);
  if (local_) local_->SetDeletedRecords(value);
  // Showing or hiding deleted records can change which records are visible, so links and watchers
  // are refreshed as they are for SetFilteredRecords.
  NotifyRecordChanged();
}
bool TQXProviderTable::GetExclusive() const {
  if (remote_) return remote_->GetExclusive();
  return local_ ? local_->GetExclusive() : false;
}
void TQXProviderTable::SetExclusive(bool value) {
  if (remote_) remote_->SetExclusive(value);
  if (local_) local_->SetExclusive(value);
}
bool TQXProviderTable::GetFlushing() const {
  if (remote_) return remote_->GetFlushing();
  return local_ ? local_->GetFlushing() : false;
}
void TQXProviderTable::SetFlushing(bool value) {
  if (remote_) remote_->SetFlushing(value);
  if (local_) local_->SetFlushing(value);
}
bool TQXProviderTable::GetReadOnly() const {
  if (remote_) return remote_->GetReadOnly();
  // The default here is true, unlike the other flags: a table with no engine reports itself as not
  // writable.
  return local_ ? local_->GetReadOnly() : true;
}
void TQXProviderTable::SetReadOnly(bool value) {
  if (remote_) remote_->SetReadOnly(value);
  if (local_) local_->SetReadOnly(value);
}
bool TQXProviderTable::GetStrictAppend() const {
  if (remote_) return remote_->GetStrictAppend();
  return local_ ? local_->GetStrictAppend() : false;
}
void TQXProviderTable::SetStrictAppend(bool value) {
  if (remote_) remote_->SetStrictAppend(value);
  if (local_) local_->SetStrictAppend(value);
}
bool TQXProviderTable::GetStrictSeek() const {
  if (remote_) return remote_->GetStrictSeek();
  return local_ ? local_->GetStrictSeek() : false;
}
void TQXProviderTable::SetStrictSeek(bool value) {
  if (remote_) remote_->SetStrictSeek(value);
  if (local_) local_->SetStrictSeek(value);
}
TQXDeviceType TQXProviderTable::GetDevice() const {
  if (remote_) return remote_->GetDevice();
  // Without an engine the table counts as being on disk.
  return local_ ? local_->GetDevice() : qdtDrive;
}
void TQXProviderTable::SetDevice(TQXDeviceType value) {
  if (remote_) remote_->SetDevice(value);
  if (local_) local_->SetDevice(value);
}
bool TQXProviderTable::GetCaching() const {
  if (remote_) return remote_->GetCaching();
  return local_ ? local_->GetCaching() : false;
}
void TQXProviderTable::SetCaching(bool value) {
  if (remote_) remote_->SetCaching(value);
  if (local_) local_->SetCaching(value);
}
TQXCodePage TQXProviderTable::GetCodePage() const {
  if (remote_) return remote_->GetCodePage();
  return local_ ? local_->GetCodePage() : qcpDefault;
}
void TQXProviderTable::SetCodePage(TQXCodePage value) {
  if (remote_) remote_->SetCodePage(value);
  if (local_) local_->SetCodePage(value);
}
std::string TQXProviderTable::GetAlias() const {
  if (remote_) return remote_->GetAlias();
  return local_ ? alias_ : std::string();
}
void TQXProviderTable::SetAlias(const std::string& value) {
  if (remote_) remote_->SetAlias(value);
  // Kept in the provider because the local engine has no alias; CarrySettings passes it on when a
  // client engine takes over.
  if (local_) alias_ = value;
}
std::string TQXProviderTable::GetLocation() const {
  if (remote_) return remote_->GetLocation();
  return local_ ? local_->GetLocation() : std::string();
}
void TQXProviderTable::SetLocation(const std::string& value) {
  if (remote_) remote_->SetLocation(value);
  if (local_) local_->SetLocation(value);
}
std::string TQXProviderTable::GetPassword() const {
  if (remote_) return remote_->GetPassword();
  return local_ ? local_->GetPassword() : std::string();
}
void TQXProviderTable::SetPassword(const std::string& value) {
  if (remote_) remote_->SetPassword(value);
  if (local_) local_->SetPassword(value);
}
std::string TQXProviderTable::GetTableName() const {
  if (remote_) return remote_->GetTableName();
  return local_ ? local_->GetTableName() : std::string();
}
void TQXProviderTable::SetTableName(const std::string& value) {
  if (remote_) remote_->SetTableName(value);
  if (local_) local_->SetTableName(value);
}
platform::TGUID TQXProviderTable::GetGUID() const {
  if (remote_) return remote_->GetGUID();
  return local_ ? local_->GetGUID() : platform::TGUID{};
}
void TQXProviderTable::SetGUID(const platform::TGUID& value) {
  if (remote_) remote_->SetGUID(value);
  if (local_) local_->SetGUID(value);
}
std::string TQXProviderTable::GetLocateKey() const {
  if (remote_) return remote_->GetLocateKey();
  return local_ ? local_->GetLocateKey() : std::string();
}
void TQXProviderTable::SetLocateKey(const std::string& value) {
  if (remote_) remote_->SetLocateKey(value);
  if (local_) local_->SetLocateKey(value);
}
bool TQXProviderTable::GetAdvancedMode() const {
  if (remote_) return remote_->GetAdvancedMode();
  return local_ ? local_->GetAdvancedMode() : false;
}
void TQXProviderTable::SetAdvancedMode(bool value) {
  if (remote_) remote_->SetAdvancedMode(value);
  if (local_) local_->SetAdvancedMode(value);
}
bool TQXProviderTable::GetEventsDisabled() const {
  if (remote_) return remote_->GetEventsDisabled();
  // The local engine exposes this as a plain member and the client engine through accessors, so
  // these two methods differ in form from their neighbours.
  return local_ ? local_->EventsDisabled : false;
}
void TQXProviderTable::SetEventsDisabled(bool value) {
  if (remote_) remote_->SetEventsDisabled(value);
  if (local_) local_->EventsDisabled = value;
}
TQXDataSourceType TQXProviderTable::GetAutoCalcFieldsType() const {
  // Always has an answer, even with no engine: the provider's member serves whenever there is no
  // client engine. SwitchEngine gives that member to each new client engine.
  return remote_ ? remote_->GetAutoCalcFieldsType() : autoCalcFieldsType_;
}
void TQXProviderTable::SetAutoCalcFieldsType(TQXDataSourceType value) {
  if (remote_)
    remote_->SetAutoCalcFieldsType(value);
  else
    autoCalcFieldsType_ = value;
}

}  // namespace qx
