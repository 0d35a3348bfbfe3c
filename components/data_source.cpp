/*
 * Runs the navigation and editing operations of a data source and tells linked components what
 * changed. A record operation resets the execute flag, calls the Internal method that a table
 * component supplies, and then usually broadcasts a code through the link registry if the flag
 * allows it. The Before events feed that flag: QueryAction picks the handler for a code and
 * DoQuery stores its answer. Broadcasts also depend on the controls level, which Open raises and
 * Close lowers, so the two must stay paired. The registry forgets a component that is removed, and
 * goes first when the data source itself is destroyed.
 */
#include "components/data_source.h"

#include <algorithm>

#include "components/fields.h"
#include "platform/abstract_error.h"
#include "foundation/scope_guards.h"

namespace qx::components {

// ---------------------------------------------------------------------------
// Link registry

namespace {

// The base registry stores untyped pointers. The cast holds because AddLink puts in
// TQXDataSourceLink objects, and RemoveLink probes with one.
TQXDataSourceLink* AsLink(void* item) { return static_cast<TQXDataSourceLink*>(item); }

}  // namespace

// The base class gets the deleter because it sees only void pointers, and deleting through void
// would not run the link's destructor.
TQXDataSourceLinkComponents::TQXDataSourceLinkComponents()
    : TQXNotificationRegistry([](void* item) { delete AsLink(item); }) {}

void TQXDataSourceLinkComponents::AddLink(TComponent* component, const TQXLinkCallback& callback) {
  if (!component || !callback.Assigned()) return;
  // The unique pointer owns the link until Add accepts it, so a refused duplicate, or an Add that
  // throws, frees it here.
  auto link = std::make_unique<TQXDataSourceLink>(TQXDataSourceLink{component, callback});
  // The registry keeps the entry only when no matching one is there.
  if (Add(link.get())) link.release();
}

void TQXDataSourceLinkComponents::RemoveLink(TComponent* component) {
  // The probe has no callback, which MatchItem treats as matching whatever callback the component
  // was linked with. It can live on the stack since it only serves the comparison.
  TQXDataSourceLink probe{component, {}};
  Remove(&probe);
}

void TQXDataSourceLinkComponents::Forget(TComponent* component) {
  // Each Remove drops one reference, so the loop ends.
  while (Has(component)) RemoveLink(component);
}

bool TQXDataSourceLinkComponents::Has(const TComponent* component) const {
  // Entries marked deleted are still in the list and must not count, or the loop in Forget would
  // keep finding a link it has already removed.
  for (const auto& e : Entries())
    if (!e.Deleted && AsLink(e.Item)->Component == component) return true;
  // Links waiting to join the list count too; otherwise Forget would leave one behind that points
  // to a component about to go.
  for (const auto& e : Pending())
    if (AsLink(e.Item)->Component == component) return true;
  return false;
}

bool TQXDataSourceLinkComponents::MatchItem(void* entryItem, void* item) const {
  const TQXDataSourceLink& a = *AsLink(entryItem);
  const TQXDataSourceLink& b = *AsLink(item);
  if (a.Component != b.Component) return false;
  // An unassigned callback on either side is a wildcard. Two assigned ones must be equal, so one
  // component can hold several links with different callbacks.
  return !a.Callback.Assigned() || !b.Callback.Assigned() || a.Callback == b.Callback;
}

void TQXDataSourceLinkComponents::NotifyItem(void* item) {
  const TQXDataSourceLink& link = *AsLink(item);
  link.Callback(link.Component);
}

// ---------------------------------------------------------------------------
// Lifetime

TQXComDataSource::TQXComDataSource(TComponent* owner)
    : TComponent(owner), links_(std::make_unique<TQXDataSourceLinkComponents>()) {}

TQXComDataSource::~TQXComDataSource() {
  Teardown();
  links_.reset();
}

// Once the registry is gone, adding, removing, broadcasting and forgetting links all find links_
// null and do nothing.
void TQXComDataSource::BeforeDestruction() {
  // The registry goes first, so that nothing is told while the component
  // and what it owns go away.
  links_.reset();
  TComponent::BeforeDestruction();
}

void TQXComDataSource::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  // The removed component may have been linked more than once, so Forget is used rather than a
  // single RemoveLink. No later broadcast can then call into it.
  if (operation == platform::TOperation::opRemove && links_) links_->Forget(component);
}

// ---------------------------------------------------------------------------
// Controls level and broadcasts

std::int32_t TQXComDataSource::DisableControls(bool reset) {
  // The return value is the old level less one even with reset, so that passing it to
  // EnableControls restores the old level. From -2, a reset sets -1 and returns -3;
  // EnableControls(-3) then stores -3 and counts up to -2.
  const std::int32_t old = controlsLevel_;
  controlsLevel_ = reset ? -1 : old - 1;
  return old - 1;
}

// Takes either kControlsCountUp, which raises the current level by one, or a level from
// DisableControls, which is stored first and then raised. Two nested disables from 0 return -1 and
// -2; enabling with -2 ends at -1 in silence, and enabling with -1 ends at 0 and tells the
// controls.
void TQXComDataSource::EnableControls(std::int32_t level) {
  bool reenabled = false;
  if (level != kControlsCountUp) {
    // Must be worked out before the level is overwritten. It catches a jump past -1: going from -2
    // with level 0 ends at 1, where the test for -1 below would miss the change.
    reenabled = controlsLevel_ < 0 && level >= -1;
    controlsLevel_ = level;
  }
  const std::int32_t before = controlsLevel_;
  ++controlsLevel_;
  if (reenabled || before == -1) NotifyLinks(qncControlsEnabled);
}

void TQXComDataSource::AddLinkComponent(TComponent* component, const TQXLinkCallback& callback) {
  if (!links_ || !component || !callback.Assigned()) return;
  links_->AddLink(component, callback);
  // Asks for the opRemove notice on which Notification drops the link. A data source linked to
  // itself needs none, since its registry goes in BeforeDestruction.
  if (component != this) FreeNotification(component);
}

void TQXComDataSource::RemoveLinkComponent(TComponent* component) {
  if (links_ && component) links_->RemoveLink(component);
}

void TQXComDataSource::NotifyLinks(std::uint8_t code) {
  // Key and range entry changes no record that controls show.
  if (!links_ || code == qncNone || !ControlsEnabled() || GetState() == qdsSetKey) return;
  // The code is kept in notifyCode_ for the length of the broadcast because the link callbacks
  // receive only their component, not the reason for the call.
  TQXScopedValue<std::uint8_t> during(notifyCode_, code);
  links_->Notify();
}

void TQXComDataSource::NotifyFieldChanged() {
  // HeldFieldsCall sets the hold while an append or edit starts; the single broadcast at its end
  // then stands for all the field changes.
  if (!holdFieldNotify_) NotifyLinks(qncRecordChanged);
}

// ---------------------------------------------------------------------------
// Field components

bool TQXComDataSource::OwnsField(const TQXCustomField* field) const {
  return field && field->DataSource() == this;
}

// Returns the answer of the last callback made, or false when there was no owner or no field. With
// stop, the first true answer ends the walk.
bool TQXComDataSource::ForEachField(TComponent* owner, bool stop, const TQXFieldCallback& callback) {
  bool answer = false;
  if (!owner) return answer;
  // A callback may free a field or add one: the walk covers the fields
  // that were there when it started and are still there.
  const std::vector<TComponent*> components = owner->Components();
  for (TComponent* c : components) {
    const auto& now = owner->Components();
    // The pointer is looked up by address before the cast, because dynamic_cast on a freed
    // component would read dead memory.
    if (std::find(now.begin(), now.end(), c) == now.end()) continue;
    auto* field = dynamic_cast<TQXCustomField*>(c);
    if (!field) continue;
    answer = callback(owner, field);
    if (stop && answer) break;
  }
  return answer;
}

// Walks the components owned by this data source, then those of its owner. The second walk also
// meets fields of other data sources, which OwnsField tells apart. Without stop, the result comes
// from the second walk alone.
bool TQXComDataSource::ForEachOwnField(bool stop, const TQXFieldCallback& callback) {
  const bool answer = ForEachField(this, stop, callback);
  if (stop && answer) return answer;
  return ForEachField(Owner(), stop, callback);
}

// ---------------------------------------------------------------------------
// Events

void TQXComDataSource::DoQuery(std::uint8_t /*kind*/, bool& answer, const TQXExecuteQuery& handler) {
  if (!EventsDisabled() && handler.Assigned()) handler(this, answer);
  // The answer is stored even when no handler ran, so the operation that reset the flag can see
  // whether it was vetoed.
  executeFlag_ = answer;
}

void TQXComDataSource::DoNotify(std::uint8_t /*kind*/, const TQXNotifyEvent& handler) {
  if (!EventsDisabled() && handler.Assigned()) handler(this);
}

bool TQXComDataSource::QueryEvent(std::uint8_t kind, const TQXExecuteQuery& handler) {
  // Starting from true means that a missing handler, or disabled events, lets the action proceed.
  bool answer = true;
  DoQuery(kind, answer, handler);
  return answer;
}

bool TQXComDataSource::QueryAction(std::uint8_t code) {
  switch (code) {
    case qncRefreshed:
    case qncRecordChanged:
      return QueryEvent(qqkRefresh, OnBeforeRefresh_);
    case qncAppended:
      return QueryEvent(qqkInsert, OnBeforeInsert_);
    case qncDeleted:
      return QueryEvent(qqkDelete, OnBeforeDelete_);
    case qncEditStarted:
      return QueryEvent(qqkEdit, OnBeforeEdit_);
    case qncCancelled:
      return QueryEvent(qqkCancel, OnBeforeCancel_);
    case qncKeyPosted:
      return QueryEvent(qqkPost, OnBeforePost_);
    case qncNext:
    case qncPrior:
      return QueryEvent(qqkScroll, OnBeforeScroll_);
    // Codes without a Before event are allowed, and they leave executeFlag_ as it was.
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Operations

bool TQXComDataSource::Active() const { return !Loading() && GetTableActive(); }

void TQXComDataSource::Open() {
  if (Active()) return;
  InternalOpen();
  // The level must rise before the broadcast, or NotifyLinks would find the controls still
  // disabled and drop qncOpened.
  EnableControls(kControlsCountUp);
  NotifyLinks(qncOpened);
}

void TQXComDataSource::Close() {
  // Closing a closed data source would lower the controls level once more,
  // and the next Open would then leave every control silent.
  if (!Active()) return;
  // A pending edit is dealt with while the table is still open; after InternalClose there would be
  // no record left to act on.
  CheckActiveBrowseMode();
  // Server data held in a memory table must not land on disk by accident:
  // a caller that wants the files written asks for it.
  InternalClose(qcmDiscard);
  NotifyClosed();
}

void TQXComDataSource::NotifyClosed() {
  // The level comes down even when a linked component fails to hear it.
  try {
    // Told before the level drops, because NotifyLinks is silent once the controls are disabled.
    NotifyLinks(qncClosed);
  } catch (...) {
    DisableControls(false);
    throw;
  }
  DisableControls(false);
}

void TQXComDataSource::CheckActiveBrowseMode() {
  if (Active()) CheckBrowseMode();
}

template <class Call>
void TQXComDataSource::MoveToEnd(bool atEnd, Call&& call) {
  CheckBrowseMode();
  if (!atEnd) {
    ResetExecuteFlag();
    call();
    if (executeFlag_) NotifyLinks(qncScrolled);
    return;
  }
  // Already at the end, the move is still made, since the first or last record may have changed
  // meanwhile. Controls hear of it only if the record number differs: First on record 1 that lands
  // on 1 stays silent.
  const std::int64_t recNo = RecordNo();
  const std::int32_t level = DisableAutoUpdate(true);
  try {
    ResetExecuteFlag();
    call();
  } catch (...) {
    // The saved auto-update level has to come back on the failing path too, or it would stay
    // disabled after the exception.
    EnableAutoUpdate(level);
    throw;
  }
  EnableAutoUpdate(level);
  if (executeFlag_ && RecordNo() != recNo) NotifyLinks(qncScrolled);
}

void TQXComDataSource::First() {
  MoveToEnd(Bof(), [this] { InternalFirst(); });
}

void TQXComDataSource::Last() {
  MoveToEnd(Eof(), [this] { InternalLast(); });
}

void TQXComDataSource::StepOne(bool forward) {
  CheckBrowseMode();
  auto atEnd = [&] { return forward ? Eof() : Bof(); };
  const bool before = atEnd();
  ResetExecuteFlag();
  if (forward)
    InternalNext();
  else
    InternalPrior();
  if (!executeFlag_) return;
  // Reaching the end is told (the navigator shows it); standing at it is not.
  const bool now = atEnd();
  // Only a step that starts and finishes at the end is silent. Next from the last record turns Eof
  // from false to true and is told; a further Next finds it true both times and is not.
  if (now != before || !now) NotifyLinks(forward ? qncNext : qncPrior);
}

void TQXComDataSource::Next() { StepOne(true); }

void TQXComDataSource::Prior() { StepOne(false); }

std::int64_t TQXComDataSource::MoveBy(std::int64_t distance) {
  CheckBrowseMode();
  const std::int64_t recNo = RecordNo();
  if (distance == 1 || distance == -1) {
    if (distance == 1)
      Next();
    else
      Prior();
    // A single step counts as 0 when it was vetoed or the record number did not change, even if
    // StepOne told the controls that the end was reached.
    return !executeFlag_ || RecordNo() == recNo ? 0 : distance;
  }
  const bool bof = Bof(), eof = Eof();
  ResetExecuteFlag();
  const std::int64_t moved = InternalMoveBy(distance);
  if (executeFlag_) {
    // A changed record number is told as qncRefreshed. If only the Bof or Eof flag changed,
    // qncScrolled is enough, and if neither did, nothing is sent.
    if (RecordNo() != recNo)
      NotifyLinks(qncRefreshed);
    else if (Bof() != bof || Eof() != eof)
      NotifyLinks(qncScrolled);
  }
  return moved;
}

void TQXComDataSource::GotoRecordNo(std::int64_t recNo) {
  CheckBrowseMode();
  if (recNo <= 0) return;
  ResetExecuteFlag();
  InternalGotoRecordNo(recNo);
  if (executeFlag_) NotifyLinks(qncScrolled);
}

void TQXComDataSource::Refresh() {
  CheckBrowseMode();
  ResetExecuteFlag();
  InternalRefresh();
  if (executeFlag_) NotifyLinks(qncRefreshed);
}

template <class Call>
void TQXComDataSource::HeldFieldsCall(Call&& call, std::uint8_t code) {
  {
    // The engine fills defaults and reads the record: those field changes
    // are part of starting the edit, not changes to tell.
    TQXScopedValue<bool> hold(holdFieldNotify_, true);
    ResetExecuteFlag();
    call();
  }
  // Sent after the hold has ended, so field changes that a linked component makes in response are
  // told as usual.
  if (executeFlag_) NotifyLinks(code);
}

void TQXComDataSource::Append(bool flag) {
  HeldFieldsCall([&] { InternalAppend(flag); }, qncAppended);
}

void TQXComDataSource::Edit(bool flag) {
  const std::uint8_t state = State();
  if (state == qdsEdit || state == qdsInsert) return;
  HeldFieldsCall([&] { InternalEdit(flag); }, qncEditStarted);
}

void TQXComDataSource::Post() {
  const std::uint8_t state = State();
  if (state != qdsEdit && state != qdsInsert) return;
  ResetExecuteFlag();
  // The result says whether the key changed. It selects qncKeyPosted only if the post was not
  // vetoed; otherwise qncRecordChanged is sent.
  const bool keyChanged = InternalPost();
  // A vetoed post still tells the controls: the engine dropped the
  // record's changes, which they show.
  NotifyLinks(executeFlag_ && keyChanged ? qncKeyPosted : qncRecordChanged);
}

void TQXComDataSource::Cancel() {
  const std::uint8_t state = State();
  if (state != qdsEdit && state != qdsInsert) return;
  ResetExecuteFlag();
  InternalCancel();
  if (executeFlag_) NotifyLinks(qncCancelled);
}

void TQXComDataSource::Delete() {
  if (GetRecordDeleted()) return;
  ResetExecuteFlag();
  InternalDelete();
  // With deleted records shown the record stays, marked.
  if (executeFlag_) NotifyLinks(GetDeletedRecords() ? qncRecordChanged : qncDeleted);
}

void TQXComDataSource::Recall() {
  if (!GetRecordDeleted()) return;
  ResetExecuteFlag();
  InternalRecall();
  if (executeFlag_) NotifyLinks(qncRecordChanged);
}

// Returns false when the data source is already editing, inserting or entering a key. Otherwise it
// calls Append for an empty data source, since there is no record to edit, or Edit, and returns
// true.
bool StartEditing(TQXComDataSource& dataSource) {
  const std::uint8_t state = dataSource.State();
  if (state == qdsEdit || state == qdsInsert || state == qdsSetKey) return false;
  if (dataSource.Empty())
    dataSource.Append(false);
  else
    dataSource.Edit(false);
  return true;
}

// ---------------------------------------------------------------------------
// What the table component supplies

void TQXComDataSource::GetBookmarkData(TQXBookmark&) { throw platform::EAbstractError(); }
void TQXComDataSource::GotoBookmarkData(const TQXBookmark&) { throw platform::EAbstractError(); }
// Active relies on this, so a descendant without it raises the error at the first Active call made
// outside loading. The other bodies here likewise fail when called, not when the program is built.
bool TQXComDataSource::GetTableActive() const { throw platform::EAbstractError(); }
void TQXComDataSource::InternalAppend(bool) { throw platform::EAbstractError(); }
void TQXComDataSource::InternalEdit(bool) { throw platform::EAbstractError(); }
void TQXComDataSource::InternalCancel() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalDelete() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalRecall() { throw platform::EAbstractError(); }
bool TQXComDataSource::InternalPost() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalClose(TQXCloseMode) { throw platform::EAbstractError(); }
// MoveBy hands this result straight to its caller, so an implementation returns the distance
// really moved. Steps of 1 and -1 go through InternalNext and InternalPrior instead.
std::int64_t TQXComDataSource::InternalMoveBy(std::int64_t) { throw platform::EAbstractError(); }
void TQXComDataSource::InternalGotoRecordNo(std::int64_t) { throw platform::EAbstractError(); }
void TQXComDataSource::InternalOpen() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalRefresh() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalFirst() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalLast() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalNext() { throw platform::EAbstractError(); }
void TQXComDataSource::InternalPrior() { throw platform::EAbstractError(); }
bool TQXComDataSource::GetBofFlag() { throw platform::EAbstractError(); }
bool TQXComDataSource::GetEofFlag() { throw platform::EAbstractError(); }
bool TQXComDataSource::GetEmptyFlag() { throw platform::EAbstractError(); }
std::string TQXComDataSource::GetAlias() { throw platform::EAbstractError(); }
void TQXComDataSource::SetAlias(const std::string&) { throw platform::EAbstractError(); }
void TQXComDataSource::SetCodePage(TQXCodePage) { throw platform::EAbstractError(); }
void TQXComDataSource::SetDeletedRecords(bool) { throw platform::EAbstractError(); }
void TQXComDataSource::SetReadOnly(bool) { throw platform::EAbstractError(); }
void TQXComDataSource::SetRecordNo(std::int64_t) { throw platform::EAbstractError(); }
double TQXComDataSource::GetVersion() { throw platform::EAbstractError(); }
platform::TVariant TQXComDataSource::GetFieldAsVariant(std::int32_t) { throw platform::EAbstractError(); }
void TQXComDataSource::SetFieldAsVariant(std::int32_t, const platform::TVariant&) {
  throw platform::EAbstractError();
}
void TQXComDataSource::AddField(TQXCustomField*) { throw platform::EAbstractError(); }
void TQXComDataSource::RemoveField(TQXCustomField*) { throw platform::EAbstractError(); }
void TQXComDataSource::ClearFields() { throw platform::EAbstractError(); }

}  // namespace qx::components
