/*
 * Surrounds the filtered data set with events, relations to other tables and calculated fields. A
 * user operation asks its Before event, runs the TQXSoftDataSet step, calls RecordChanged and
 * raises its After event; the moves and searches share this sequence in Scrolled. AutoUpdateCount
 * governs the automatic work: below zero it rests, and opening and closing the table move it up
 * and down when AutoOpenRelations is set. The four automatic switches exist as live values and in
 * two saved copies, one for pauses in updating and one for the time the table is closed.
 */
#include "tables/datasets/table.h"

#include <limits>

#include "foundation/value_conversions.h"
#include "platform/os_error.h"
#include "tables/datasets/table_fields.h"
#include "foundation/scope_guards.h"

namespace qx {

// ---------------------------------------------------------------------------
// Detail registry

namespace {

// Object and Proc together identify a registration. The object is not owned, so it must unregister
// before it goes away.
struct TDetailItem {
  void* Object;
  TQXUpdateDetailProc Proc;
};

}  // namespace

// The cast back to the real type is required: deleting through a void pointer is undefined.
void TQXTableUpdateDetailObjects::ReleaseItem(void* item) { delete static_cast<TDetailItem*>(item); }

bool TQXTableUpdateDetailObjects::MatchItem(void* entryItem, void* item) const {
  const auto* a = static_cast<const TDetailItem*>(entryItem);
  const auto* b = static_cast<const TDetailItem*>(item);
  // One object may register several procedures, since both parts must match for two entries to be
  // the same.
  return a->Object == b->Object && a->Proc == b->Proc;
}

void TQXTableUpdateDetailObjects::NotifyItem(void* item) {
  auto* detail = static_cast<TDetailItem*>(item);
  detail->Proc(detail->Object);
}

void RegisterUpdateDetail(TQXTableUpdateDetailObjects& registry, void* object, TQXUpdateDetailProc proc) {
  // A missing object or procedure is ignored, so NotifyItem can call without testing either.
  if (!object || !proc) return;
  auto item = std::make_unique<TDetailItem>(TDetailItem{object, proc});
  // The registry takes the item only when no matching one is present.
  if (registry.Add(item.get())) item.release();
}

void UnregisterUpdateDetail(TQXTableUpdateDetailObjects& registry, void* object, TQXUpdateDetailProc proc) {
  if (!object || !proc) return;
  // Entries are compared by content, so a local item serves to find the stored one and is not
  // handed over.
  TDetailItem probe{object, proc};
  registry.Remove(&probe);
}

// ---------------------------------------------------------------------------
// Object

TQXTable::TQXTable()
    : Views(std::make_unique<TQXTableViews>(this)), Links(this), Masters(this), Defaults(this), States(this) {
  AutoCalcFields = false;
  AutoLookupFields = false;
  SetAutoLinks(false);
  SetAutoMasters(false);
  // One below zero: updates rest until the open raises the count to 0.
  AutoUpdateCount = -1;
  EventsDisabled = false;
  // The calculation and lookup switches were set directly, without their setters, so both saved
  // copies are filled here.
  StoreAutoFlags();
  KeepAutoFlags(true);
  // KeepAutoFlags has just marked its copy as valid. The mark is taken back so that the first open
  // does not restore switches that no close has saved.
  AutoFlagsKept = false;
  AutoOpenRelations = true;
  OnPrepareRecord = nullptr;
}

TQXTable::~TQXTable() {
  // The relations name other tables; they go before the files close, and
  // nothing of this table may run on their behalf any more.
  AutoUpdateCount = std::numeric_limits<std::int32_t>::min();
  OnPrepareRecord = nullptr;
  LocateFields.clear();
  LocateTexts.clear();
  LocateKeys.clear();
  LocateInPlace.clear();
  States.Clear();
  Defaults.Clear();
  Masters.Items.clear();
  Links.Items.clear();
  Views.reset();
}

std::unique_ptr<TQXDataArrayCursor> TQXTable::CreateCursor() { return std::make_unique<TQXTableCursor>(this); }

// ---------------------------------------------------------------------------
// Errors and events

void TQXTable::TableError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, GetLocation(), GetTableName(), msg);
}

void TQXTable::TableErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseQXError(method, this, GetLocation(), GetTableName(), fmt, args);
}

// No handler, or events disabled, counts as consent. A handler refuses by setting allow to false,
// which comes to it as true.
bool TQXTable::DoBeforeEvent(const TQXTableBeforeEvent& event) const {
  if (EventsDisabled || !event) return true;
  bool allow = true;
  event(allow);
  return allow;
}

void TQXTable::DoAfterEvent(const TQXTableEvent& event) const {
  if (EventsDisabled || !event) return;
  event();
}

// ---------------------------------------------------------------------------
// Lifecycle

void TQXTable::OpenTableWithEvents() {
  if (!GetActive()) CheckExists();
  // Field information is read again only when there is none or the structure no longer fits the
  // views; BindFields below relies on it.
  if (GetLoadedFieldCount() == 0)
    ReadFieldsInfo();
  else if (Views->IsStructureChanged())
    ReadFieldsInfo();
  Views->BindFields(true, false);
  if (AutoOpenRelations) {
    Links.Prepare(true);
    Masters.Prepare(true);
  }
  Defaults.Update(true);
  // The opening event goes through DoAfterEvent because it carries no allow flag: a handler can
  // stop the open only by raising.
  DoAfterEvent(OnBeforeOpen);
  DoOpenTable();
  DoAfterEvent(OnAfterOpen);
  if (AutoOpenRelations) {
    // The switches come back before the count rises. Their setters also write StoredAutoFlags,
    // from which EnableAutoUpdate restores when it reaches 0; in the other order it would work
    // with stale values.
    KeepAutoFlags(false);
    EnableAutoUpdate(kAutoUpdateCountUp);
  }
  DoAfterEvent(OnAfterScroll);
}

void TQXTable::CloseTableWithEvents(bool save) {
  if (!GetActive()) return;
  // A pending edit is written before the closing event, so the handler sees a table that is no
  // longer being edited.
  if (GetState() == qdsEdit || GetState() == qdsInsert) Post();
  DoAfterEvent(OnBeforeClose);
  DoCloseTable(save);
  DoAfterEvent(OnAfterClose);
}

void TQXTable::DoCloseTable(bool save) {
  if (AutoOpenRelations) {
    // Must come before DisableAutoUpdate, which turns the switches off: saved afterwards, they
    // would all be kept as false.
    KeepAutoFlags(true);
    DisableAutoUpdate(false);
  }
  TQXSoftDataSet::CloseTable(save);
}

void TQXTable::SafeCloseTable() {
  if (!GetActive()) return;
  // The state is taken while the table is still active; SafeOpenTable puts it back once the table
  // is open again.
  SaveState();
  CloseTable(true);
}

void TQXTable::SafeOpenTable() {
  if (GetActive()) return;
  OpenTable();
  RestoreState();
}

namespace {

// Names that agree after UpperTrim count as unchanged, and the setters below then return without
// rebinding the views.
bool SameName(const std::string& a, const std::string& b) { return UpperTrim(a) == UpperTrim(b); }

}  // namespace

void TQXTable::RebindDataViews() {
  // The views are bound to fields only under a matching password; otherwise they keep their
  // present binding.
  if (GetPasswordMatches()) Views->BindFields(true, true);
}

void TQXTable::SetTableName(const std::string& name) {
  if (SameName(GetTableName(), name)) return;
  TQXSoftDataSet::SetTableName(name);
  RebindDataViews();
}

void TQXTable::SetLocation(const std::string& folder) {
  if (SameName(GetLocation(), folder)) return;
  TQXSoftDataSet::SetLocation(folder);
  RebindDataViews();
}

void TQXTable::SetPassword(const std::string& password) {
  // Compared exactly, unlike the names above.
  if (GetPassword() == password) return;
  TQXSoftDataSet::SetPassword(password);
  if (!password.empty()) RebindDataViews();
}

// ---------------------------------------------------------------------------
// Automatic updates

bool TQXTable::GetAutoLinks() const { return Links.AutoLinks; }
bool TQXTable::GetAutoMasters() const { return Masters.AutoMasters; }

// Like the three other setters, writes the live switch and both saved copies. A choice made while
// updates are paused or the table is closed would otherwise be overwritten by the next restore.
void TQXTable::SetAutoLinks(bool value) {
  Links.AutoLinks = value;
  StoredAutoFlags.Links = value;
  KeptAutoFlags.Links = value;
}

void TQXTable::SetAutoCalcFields(bool value) {
  AutoCalcFields = value;
  StoredAutoFlags.CalcFields = value;
  KeptAutoFlags.CalcFields = value;
}

void TQXTable::SetAutoLookupFields(bool value) {
  AutoLookupFields = value;
  StoredAutoFlags.LookupFields = value;
  KeptAutoFlags.LookupFields = value;
}

void TQXTable::SetAutoMasters(bool value) {
  Masters.AutoMasters = value;
  StoredAutoFlags.Masters = value;
  KeptAutoFlags.Masters = value;
  // Switched on while the table is open, the masters take effect at once unless they are already
  // applied.
  if (GetActive() && value && !Masters.Applied) Masters.Apply();
}

void TQXTable::StoreAutoFlags() {
  // The values are given by position and must follow the order of the fields in TQXAutoFlags.
  StoredAutoFlags = TQXAutoFlags{Links.AutoLinks, AutoCalcFields, AutoLookupFields, Masters.AutoMasters};
}

void TQXTable::KeepAutoFlags(bool store) {
  if (store) {
    KeptAutoFlags = TQXAutoFlags{Links.AutoLinks, AutoCalcFields, AutoLookupFields, Masters.AutoMasters};
    AutoFlagsKept = true;
  } else if (AutoFlagsKept) {
    // Read from a copy, because the setters below write to KeptAutoFlags themselves.
    const TQXAutoFlags kept = KeptAutoFlags;
    SetAutoLinks(kept.Links);
    SetAutoCalcFields(kept.CalcFields);
    SetAutoLookupFields(kept.LookupFields);
    SetAutoMasters(kept.Masters);
  }
}

// Pauses the automatic updates and returns the lowered count, which EnableAutoUpdate takes to undo
// a forced pause. At count 2 a plain call gives 1 and updates go on; a forced call also returns 1
// but sets the count to -1.
std::int32_t TQXTable::DisableAutoUpdate(bool force) {
  // The switches are put aside only as the updates stop: a forced bracket
  // inside a held one would otherwise keep them switched off for good.
  const bool live = AutoUpdateCount >= 0;
  const std::int32_t result = --AutoUpdateCount;
  if (force) AutoUpdateCount = -1;
  if (live && AutoUpdateCount == -1) {
    StoreAutoFlags();
    Links.AutoLinks = false;
    AutoCalcFields = false;
    AutoLookupFields = false;
    Masters.AutoMasters = false;
  }
  return result;
}

// Either counts up by one or, given a value, resumes from it. After a forced pause at 2, the value
// 1 is set, raised to 2, and the switches return. If updates were already off at -1, the forced
// call returned -2; resuming from that ends at -1 and they stay off.
void TQXTable::EnableAutoUpdate(std::int32_t value) {
  bool restore = false;
  if (value != kAutoUpdateCountUp) {
    restore = AutoUpdateCount < 0 && value >= -1;
    AutoUpdateCount = value;
  }
  // Tested before the increment, because overflow of a signed integer is undefined.
  if (AutoUpdateCount == std::numeric_limits<std::int32_t>::max())
    throw platform::EIntOverflow();
  ++AutoUpdateCount;
  if (restore || AutoUpdateCount == 0) {
    const TQXAutoFlags stored = StoredAutoFlags;
    SetAutoCalcFields(stored.CalcFields);
    SetAutoLookupFields(stored.LookupFields);
    SetAutoLinks(stored.Links);
    SetAutoMasters(stored.Masters);
    // Changes made during the pause were not followed up, so the current record is announced once
    // updates run again.
    RecordChanged();
  }
}

// ---------------------------------------------------------------------------
// The record-update cycle

void TQXTable::UpdateRecord(std::uint8_t flags) {
  if (AutoUpdateCount < 0 || GetState() == qdsInactive || GetState() == qdsSetKey) return;
  // The order matters: lookups need the links in place, a calculation may use looked-up values,
  // and the details are told last, when the record is complete.
  if (flags & kUpdateLinks) UpdateLinks();
  if (flags & kUpdateCalcFields) CalculateFields();
  if (flags & kUpdateDetails) UpdateDetails();
}

void TQXTable::UpdateLinks() {
  if (!AutoLookupFields && !Links.AutoLinks) return;
  bool done = false;
  if (Links.AutoLinks) {
    Links.Update();
    done = true;
  }
  // Passes on whether the links were just updated, so that they are not followed twice for one
  // record.
  UpdateLookups(done);
}

void TQXTable::UpdateLookups(bool linksUpdated) {
  if (!AutoLookupFields) return;
  if (!IsEmpty() && !linksUpdated) Links.Update();
  // Runs for an empty view too, so the handler can clear what the previous record showed.
  if (OnLookupFields) OnLookupFields();
}

void TQXTable::CalculateFields() {
  if (!AutoCalcFields) return;
  // The pass runs in the calculating state, which reads the buffer of the
  // state it interrupts (an edit's values); the state comes back on every
  // path, a handler that raises included.
  const std::uint8_t state = GetState();
  TQXScopeExit restore([this, state] { SetState(state); });
  EnterCalculating();
  // The old results go first. For an empty view, or without a handler, the fields stay empty and
  // do not show the previous record's values.
  Views->EmptyCalculatedValues();
  if (!IsEmpty() && OnCalcFields) OnCalcFields();
}

// Brings one record's lookup and calculated fields up to date for a filter or locate test. It does
// not read AutoUpdateCount, but a pause switches both flags off, so it then does nothing. Details
// are not told, as the record may be passed over.
void TQXTable::RefreshRecord() {
  UpdateLookups(false);
  CalculateFields();
}

void TQXTable::UpdateDetails() {
  if (AutoUpdateCount >= 0) NotifyDetails();
}

void TQXTable::RefreshMasters() { Masters.Refresh(); }

void TQXTable::ResetPositionAndViews() {
  TQXSoftDataSet::ResetPosition();
  // Views are emptied before RecordChanged, so whatever reacts to it does not find values of the
  // record just left.
  Views->EmptyViews();
  RecordChanged();
}

// ---------------------------------------------------------------------------
// Event-wrapped operations. Each: the Before event (a refusal ends it),
// the data set's step, RecordChanged, RefreshMasters where marked, the After
// event; an exception skips the later steps.
//
//   operation            group    RecordChanged  RefreshMasters  refused
//   Refresh              Refresh  yes            yes             nothing
//   Delete, Recall       own      yes            no              nothing
//   Append               Insert   (in DoAppend)  no              nothing
//   Post                 Post     yes            no              changes cancelled
//   Edit                 Edit     no             no              nothing
//   Cancel               Cancel   yes            no              nothing
//   moves and searches   Scroll   yes            some            nothing / False

void TQXTable::RefreshWithEvents() {
  if (!DoBeforeEvent(OnBeforeRefresh)) return;
  // Resynchronize does more than re-read: on a shared table it also moves off a record that no
  // longer passes the filters.
  Resynchronize();
  RecordChanged();
  RefreshMasters();
  DoAfterEvent(OnAfterRefresh);
}

void TQXTable::DeleteWithEvents() {
  if (!DoBeforeEvent(OnBeforeDelete)) return;
  // The qualified call runs the data set's own step, so the events and RecordChanged stay with
  // this method.
  TQXSoftDataSet::Delete();
  RecordChanged();
  DoAfterEvent(OnAfterDelete);
}

void TQXTable::RecallWithEvents() {
  if (!DoBeforeEvent(OnBeforeRecall)) return;
  TQXSoftDataSet::Recall();
  RecordChanged();
  DoAfterEvent(OnAfterRecall);
}

void TQXTable::AppendWithEvents(std::uint8_t lockMode) {
  if (!DoBeforeEvent(OnBeforeInsert)) return;
  DoAppend(lockMode);
  DoAfterEvent(OnAfterInsert);
}

void TQXTable::DoAppend(std::uint8_t lockMode) {
  TQXSoftDataSet::Append(lockMode);
  // Table defaults first, then the views' own, then the masters' key
  // values: each later one wins for the same field.
  Defaults.Apply();
  Views->ApplyDefaultValues();
  Masters.UpdateKeyValues();
  // Comes after the three sources of values, so the new record is announced with its defaults
  // filled in.
  RecordChanged();
}

void TQXTable::PostWithEvents() {
  if (!DoBeforeEvent(OnBeforePost)) {
    TQXSoftDataSet::Cancel();
    return;
  }
  DoPost();
  DoAfterEvent(OnAfterPost);
}

// The posting step without events, for use inside an operation that raises its own.
void TQXTable::DoPost() {
  TQXSoftDataSet::Post();
  RecordChanged();
}

void TQXTable::EditWithEvents(std::uint8_t lockMode) {
  if (!DoBeforeEvent(OnBeforeEdit)) return;
  DoEdit(lockMode);
  DoAfterEvent(OnAfterEdit);
}

void TQXTable::DoEdit(std::uint8_t lockMode) { TQXSoftDataSet::Edit(lockMode); }

// A refused cancel leaves the edit pending: the user's changes stay in the
// edit, where a later Post can still write them.
void TQXTable::CancelWithEvents() {
  if (!DoBeforeEvent(OnBeforeCancel)) return;
  DoCancel();
  DoAfterEvent(OnAfterCancel);
}

void TQXTable::DoCancel() {
  TQXSoftDataSet::Cancel();
  RecordChanged();
}

void TQXTable::SetDeletedRecordsWithEvents(bool value) {
  if (!DoBeforeEvent(OnBeforeScroll)) return;
  TQXSoftDataSet::SetDeletedRecords(value);
  RecordChanged();
  RefreshMasters();
  DoAfterEvent(OnAfterScroll);
}

void TQXTable::GotoRecordNo(std::int64_t recNo) {
  if (!DoBeforeEvent(OnBeforeScroll)) return;
  DoGotoRecordNo(recNo);
  DoAfterEvent(OnAfterScroll);
}

void TQXTable::DoGotoRecordNo(std::int64_t recNo) {
  if (recNo <= 0) return;
  // For the record already current, the data is read again in place and RecordChanged is skipped;
  // GotoRecordNo still raises its After event.
  if (recNo == TQXSoftDataSet::GetRecordNo()) {
    ReadCurrentRecord();
    return;
  }
  if (IsEmpty()) return;
  TQXSoftDataSet::GotoRecordNo(recNo);
  RecordChanged();
}

std::int64_t TQXTable::MoveBy(std::int64_t count) {
  // A refused move answers 0, the same as a move that found no record to go to.
  if (!DoBeforeEvent(OnBeforeScroll)) return 0;
  const std::int64_t moved = TQXSoftDataSet::MoveBy(count);
  RecordChanged();
  // A count of 0 is a re-read rather than a move, so the masters are refreshed as well, as in
  // RefreshWithEvents.
  if (count == 0) RefreshMasters();
  DoAfterEvent(OnAfterScroll);
  return moved;
}

namespace {

// The Scroll group around a step: Before (refusal: the fallback answer),
// the step, RecordChanged, RefreshMasters when asked, After.
template <class R, class Step>
R Scrolled(TQXTable& table, bool refreshMasters, R refused, Step step) {
  if (!table.DoBeforeEvent(table.OnBeforeScroll)) return refused;
  // The answer is held until the events have run. If the step raises, the exception leaves from
  // here and nothing is announced.
  R result = step();
  table.RecordChanged();
  if (refreshMasters) table.RefreshMasters();
  table.DoAfterEvent(table.OnAfterScroll);
  return result;
}

template <class Step>
void Scrolled(TQXTable& table, bool refreshMasters, Step step) {
  // A step without a result gets a dummy one to fit the form above. The explicit bool and the
  // fourth argument select that form; the caller cannot tell a refusal from a completed step.
  Scrolled<bool>(table, refreshMasters, false, [&] {
    step();
    return true;
  });
}

}  // namespace

void TQXTable::First() {
  // The step must name TQXSoftDataSet: a plain First would call this method again without end.
  Scrolled(*this, false, [this] { TQXSoftDataSet::First(); });
}
void TQXTable::Last() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::Last(); });
}
void TQXTable::Next() {
  // The number of records moved is dropped here; a caller that needs it uses MoveBy.
  Scrolled(*this, false, [this] { TQXSoftDataSet::Next(); });
}
void TQXTable::Prior() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::Prior(); });
}

// A step without Scroll events, for walks that must not call the user's handlers; the record
// change is still announced.
void TQXTable::DoNext() {
  TQXSoftDataSet::Next();
  RecordChanged();
}
void TQXTable::DoPrior() {
  TQXSoftDataSet::Prior();
  RecordChanged();
}

void TQXTable::GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key,
                             std::int64_t recNo) {
  // The one step sent through Scrolled that also refreshes the masters.
  Scrolled(*this, true, [&] { TQXSoftDataSet::GotoKeyRecord(tagName, parts, key, recNo); });
}

bool TQXTable::FindKeyData(const std::uint8_t* key) {
  // False means either that the key was not found or that the Before event refused the search.
  return Scrolled<bool>(*this, false, false, [&] { return TQXSoftDataSet::FindKeyData(key); });
}

bool TQXTable::FindKey(const TQXKeyItems& items) {
  return Scrolled<bool>(*this, false, false, [&] { return TQXSoftDataSet::FindKey(items); });
}

bool TQXTable::GotoKey() {
  return Scrolled<bool>(*this, false, false, [this] { return TQXSoftDataSet::GotoKey(); });
}

void TQXTable::FindNearestData(const std::uint8_t* key) {
  Scrolled(*this, false, [&] { TQXSoftDataSet::FindNearestData(key); });
}

void TQXTable::FindNearest(const TQXKeyItems& items) {
  Scrolled(*this, false, [&] { TQXSoftDataSet::FindNearest(items); });
}

void TQXTable::GotoNearest() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::GotoNearest(); });
}

void TQXTable::ApplyRange() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::ApplyRange(); });
}
void TQXTable::CancelRange() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::CancelRange(); });
}
void TQXTable::RestoreRange() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::RestoreRange(); });
}

void TQXTable::GotoBookmark(const TQXBookmark& bookmark) {
  Scrolled(*this, false, [&] { TQXSoftDataSet::GotoBookmark(bookmark); });
}

void TQXTable::GotoSavedBookmark() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::GotoSavedBookmark(); });
}

void TQXTable::ApplyFilter() {
  Scrolled(*this, false, [this] {
    // Installed before the filter is applied, because ApplyFilter begins testing records at once
    // and the filter may read calculated fields. It stays in place for the later moves along the
    // filtered view.
    OnPrepareRecord = [this](TQXSoftDataSet&) { RefreshRecord(); };
    TQXSoftDataSet::ApplyFilter();
  });
}

void TQXTable::CancelFilter() {
  Scrolled(*this, false, [this] {
    TQXSoftDataSet::CancelFilter();
    // Removed after the cancel, as the data set may still test records against the filter event
    // while it finds its place.
    OnPrepareRecord = nullptr;
  });
}

void TQXTable::RestoreFilter() {
  Scrolled(*this, false, [this] { TQXSoftDataSet::RestoreFilter(); });
}

bool TQXTable::FindLocateKey(bool next) {
  return Scrolled<bool>(*this, false, false, [&] {
    // The hook comes back on every path: a condition that raises must not
    // leave this table's recalculation installed in a data set that had
    // none.
    TQXRestoredValue<std::function<void(TQXSoftDataSet&)>> hook(OnPrepareRecord);
    OnPrepareRecord = [this](TQXSoftDataSet&) { RefreshRecord(); };
    // The search walks with the data set's own moves, so the Scroll events come once for the whole
    // search and not for the records passed on the way.
    return TQXSoftDataSet::FindLocateKey(next);
  });
}

}  // namespace qx
