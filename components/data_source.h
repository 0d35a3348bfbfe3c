// TQXComDataSource: what every data-aware control, field component and
// related table binds to. It states the navigation and editing operations of
// a table without naming an engine, fires the Before events (which may veto)
// and the After events, and broadcasts numbered notification codes to the
// components linked to it. It holds no data: the engine-facing operations
// are virtual and the table component fills them in over its provider, so a
// control never talks to a provider or an engine.
//
// The veto rule: each operation that moves or changes data resets
// ExecuteFlag just before the engine call; the engine fires the operation's
// Before event through DoQuery, which stores the handler's answer there; a
// vetoed operation is skipped by the engine and the data source then sends
// no notification for it.
//
// Suspend and restore pairs (held field notifications, suspended automatic
// updates, the controls level around a close) are put back on every path
// out of an operation, a raised error included. Callers that lower the
// controls or events level themselves use WithControlsDisabled and
// WithEventsLocked for the same guarantee.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/notification_registry.h"
#include "foundation/utils.h"
#include "platform/components.h"
#include "platform/variant.h"
#include "tables/datasets/data_set.h"

namespace qx::components {

using platform::TComponent;
using platform::TObject;

class TQXCustomField;  // the field components

// A Before event: rbCanExecute comes in True; False vetoes the operation.
using TQXExecuteQuery = platform::TEvent<void(TObject* poSender, bool& rbCanExecute)>;
using TQXNotifyEvent = platform::TNotifyEvent;
using TQXFilteredRecordsEvent = platform::TEvent<void(TObject* poSender, bool& rbAccept)>;
using TQXCustomFields = std::vector<TQXCustomField*>;
// What a linked component hears: its callback, called with the component.
using TQXLinkCallback = platform::TEvent<void(TComponent* poComponent)>;

// The values of NotifyCode. 2 is not used.
enum TQXNotifyCode : std::uint8_t {
  qncNone = 0,
  qncControlsEnabled = 1,
  qncOpened = 3,
  qncClosed = 4,
  qncNext = 5,
  qncPrior = 6,
  qncRefreshed = 7,  // all rows may have changed
  qncAppended = 8,
  qncDeleted = 9,  // the current record is gone
  qncEditStarted = 10,
  qncCancelled = 11,
  qncKeyPosted = 12,     // posted, and a key field changed
  qncRecordChanged = 13,  // the current record's values changed
  qncScrolled = 14,      // the current position changed
};

// The first argument of DoQuery and DoNotify: the operation whose event
// fires.
enum TQXQueryKind : std::uint8_t {
  qqkDelete = 1,
  qqkRecall = 2,
  qqkInsert = 3,
  qqkEdit = 4,
  qqkPost = 5,
  qqkCancel = 6,
  qqkRefresh = 7,
  qqkScroll = 8,
  qqkClose = 9,
  qqkOpen = 10,
  qqkCalcFields = 11,
  qqkLookupFields = 12,
};

// How InternalClose treats a memory-device table: keep its files in memory
// (they go with it), or write them to disk first.
enum TQXCloseMode : std::uint8_t { qcmDiscard = 0, qcmSave = 1 };

// EnableControls with this level only counts up.
inline constexpr std::int32_t kControlsCountUp = 2147483647;

// One linked component and its callback.
struct TQXDataSourceLink {
  TComponent* Component = nullptr;
  TQXLinkCallback Callback;
};

// The linked components of a data source, in registration order. Two
// entries match when their components are the same and, where both carry
// one, their callbacks are the same; so a probe without a callback finds any
// entry of its component.
class TQXDataSourceLinkComponents : public TQXNotificationRegistry {
 public:
  TQXDataSourceLinkComponents();
  // Nothing for a null component or an unassigned callback; the same pair
  // again only counts once more.
  void AddLink(TComponent* component, const TQXLinkCallback& callback);
  // Drops one registration of the component.
  void RemoveLink(TComponent* component);
  // Drops every registration of the component, whatever its count.
  void Forget(TComponent* component);
  bool Has(const TComponent* component) const;

 protected:
  bool MatchItem(void* entryItem, void* item) const override;
  void NotifyItem(void* item) override;
};

class TQXComDataSource : public platform::TComponent {
 public:
  explicit TQXComDataSource(TComponent* owner = nullptr);
  ~TQXComDataSource() override;
  void BeforeDestruction() override;

  // ---- the event handlers, in slot order -----------------------------
#define QX_DATA_SOURCE_EVENTS(X)                \
  X(OnAfterCancel, TQXNotifyEvent)              \
  X(OnAfterClose, TQXNotifyEvent)               \
  X(OnAfterDelete, TQXNotifyEvent)              \
  X(OnAfterEdit, TQXNotifyEvent)                \
  X(OnAfterInsert, TQXNotifyEvent)              \
  X(OnAfterOpen, TQXNotifyEvent)                \
  X(OnAfterPost, TQXNotifyEvent)                \
  X(OnAfterRecall, TQXNotifyEvent)              \
  X(OnAfterRefresh, TQXNotifyEvent)             \
  X(OnAfterScroll, TQXNotifyEvent)              \
  X(OnCalcFields, TQXNotifyEvent)               \
  X(OnLookupFields, TQXNotifyEvent)             \
  X(OnBeforeCancel, TQXExecuteQuery)            \
  X(OnBeforeClose, TQXNotifyEvent)              \
  X(OnBeforeDelete, TQXExecuteQuery)            \
  X(OnBeforeEdit, TQXExecuteQuery)              \
  X(OnBeforeInsert, TQXExecuteQuery)            \
  X(OnBeforeOpen, TQXNotifyEvent)               \
  X(OnBeforePost, TQXExecuteQuery)              \
  X(OnBeforeRecall, TQXExecuteQuery)            \
  X(OnBeforeRefresh, TQXExecuteQuery)           \
  X(OnBeforeScroll, TQXExecuteQuery)            \
  X(OnFilteredRecords, TQXFilteredRecordsEvent)

  // The getter answers the handler (compare it: "is it assigned, is it this
  // one"); the setter is virtual so that the table component can hand the
  // engine a relay only while a handler is assigned.
#define QX_DATA_SOURCE_EVENT_ACCESSORS(Name, Type) \
  const Type& Name() const { return Name##_; }     \
  virtual void Set##Name(const Type& handler) { Name##_ = handler; }
  QX_DATA_SOURCE_EVENTS(QX_DATA_SOURCE_EVENT_ACCESSORS)
#undef QX_DATA_SOURCE_EVENT_ACCESSORS

  // ---- levels and flags ------------------------------------------------
  virtual bool ControlsEnabled() const { return controlsLevel_ >= 0; }
  virtual bool EventsDisabled() const { return eventsLevel_ < 0; }
  virtual void LockEvents(bool lock) { eventsLevel_ += lock ? -1 : 1; }
  std::int32_t ControlsLevel() const { return controlsLevel_; }
  std::int32_t EventsLevel() const { return eventsLevel_; }
  // The code being broadcast; 0 outside a broadcast.
  std::uint8_t NotifyCode() const { return notifyCode_; }
  // True while Append or Edit runs: field value changes send no code 13.
  bool HoldFieldNotify() const { return holdFieldNotify_; }
  // Records a grid shows at once.
  std::int32_t FrameSize() const { return frameSize_; }
  virtual void SetFrameSize(std::int32_t size) { frameSize_ = size; }
  bool ExecuteFlag() const { return executeFlag_; }
  virtual void ResetExecuteFlag() { executeFlag_ = true; }

  // Lowers the controls level (to -1 with reset) and answers the old level
  // minus 1; hand the answer back to EnableControls to restore the level.
  virtual std::int32_t DisableControls(bool reset);
  // Sets the level (kControlsCountUp: leaves it), counts it up, and sends
  // code 1 when that enabled controls that were disabled.
  virtual void EnableControls(std::int32_t level);
  // Runs work with the controls disabled and restores the level however
  // work ends (an error from work is the one that propagates).
  template <class Work>
  void WithControlsDisabled(Work&& work);
  template <class Work>
  void WithEventsLocked(Work&& work);

  // ---- linked components ---------------------------------------------
  void AddLinkComponent(TComponent* component, const TQXLinkCallback& callback);
  void RemoveLinkComponent(TComponent* component);
  const TQXDataSourceLinkComponents* Links() const { return links_.get(); }
  // Broadcasts code to the linked components; see the implementation for
  // when it stays silent.
  virtual void NotifyLinks(std::uint8_t code);
  // Code 13 unless HoldFieldNotify: the field components call it after
  // every value change of a data or lookup field.
  void NotifyFieldChanged();

  // ---- field components ------------------------------------------------
  // What ForEachField calls for each field: (the walked owner, the field);
  // True stops a walk that asks to stop.
  using TQXFieldCallback = std::function<bool(TComponent* owner, TQXCustomField* field)>;
  // The field's DataSource is this data source.
  bool OwnsField(const TQXCustomField* field) const;
  // Calls back for every field component the owner owns, in component
  // order; with stop, the first True answer ends the walk. Answers the last
  // answer (False for a null owner or one without fields).
  static bool ForEachField(TComponent* owner, bool stop, const TQXFieldCallback& callback);
  // ForEachField over this data source, then (unless stop found a True
  // answer) over its owner.
  bool ForEachOwnField(bool stop, const TQXFieldCallback& callback);

  // ---- events ------------------------------------------------------------
  // Calls the handler unless events are locked, then ExecuteFlag := answer.
  virtual void DoQuery(std::uint8_t kind, bool& answer, const TQXExecuteQuery& handler);
  virtual void DoNotify(std::uint8_t kind, const TQXNotifyEvent& handler);
  // DoQuery with the answer True; answers what the handler left.
  bool QueryEvent(std::uint8_t kind, const TQXExecuteQuery& handler);
  // Asks the Before event that matches a notification code before a
  // control performs it (True when no event belongs to the code).
  virtual bool QueryAction(std::uint8_t code);

  // ---- state, read through the engine ----------------------------------
  // False while the component is being read from a form.
  bool Active() const;
  bool Bof() { return GetBofFlag(); }
  bool Eof() { return GetEofFlag(); }
  bool Empty() { return GetEmptyFlag(); }
  std::int64_t RecordNo() { return GetRecordNo(); }
  std::int64_t RecordCount() { return GetRecordCount(); }
  // The engine's state code (TQXDataArrayState): 0 without an engine.
  std::uint8_t State() { return GetState(); }
  bool RecordDeleted() { return GetRecordDeleted(); }

  // ---- operations ----------------------------------------------------------
  void Open();
  // Posts a pending edit, closes (a memory-device table is not written to
  // disk) and sends code 4. Nothing when not active.
  void Close();
  void NotifyClosed();
  void CheckBrowseMode() { Post(); }
  void CheckActiveBrowseMode();
  virtual void First();
  virtual void Last();
  virtual void Next();
  virtual void Prior();
  virtual std::int64_t MoveBy(std::int64_t distance);
  void GotoRecordNo(std::int64_t recNo);
  virtual void Refresh();
  void Append(bool flag);
  void Edit(bool flag);
  virtual void Post();
  void Cancel();
  virtual void Delete();
  virtual void Recall();

  // ---- the engine side: abstract ones raise EAbstractError -------------
  virtual void GetBookmarkData(TQXBookmark& bookmark);
  virtual void GotoBookmarkData(const TQXBookmark& bookmark);
  virtual bool GetTableActive() const;
  virtual void InternalAppend(bool flag);
  virtual void InternalEdit(bool flag);
  virtual void InternalCancel();
  virtual void InternalDelete();
  virtual void InternalRecall();
  // True when a key field changed.
  virtual bool InternalPost();
  virtual void InternalClose(TQXCloseMode mode);
  virtual std::int64_t InternalMoveBy(std::int64_t distance);
  virtual void InternalGotoRecordNo(std::int64_t recNo);
  virtual void InternalOpen();
  virtual void InternalRefresh();
  virtual void InternalFirst();
  virtual void InternalLast();
  virtual void InternalNext();
  virtual void InternalPrior();
  virtual bool GetBofFlag();
  virtual bool GetEofFlag();
  virtual bool GetEmptyFlag();
  virtual std::uint8_t GetState() { return 0; }
  virtual std::string GetAlias();
  virtual void SetAlias(const std::string& alias);
  virtual bool GetRecordDeleted() { return false; }
  virtual TQXCodePage GetCodePage() { return qcpDefault; }
  virtual void SetCodePage(TQXCodePage codePage);
  virtual bool GetDeletedRecords() { return false; }
  virtual void SetDeletedRecords(bool value);
  virtual bool GetReadOnly() { return true; }
  virtual void SetReadOnly(bool value);
  virtual std::int64_t GetRecordCount() { return 0; }
  virtual std::int64_t GetRecordNo() { return 0; }
  virtual void SetRecordNo(std::int64_t recNo);
  virtual bool HasTableFields() { return false; }
  virtual bool GetExists() { return false; }
  virtual double GetVersion();
  // Suspends the engine's automatic updates; answers the level to restore.
  virtual std::int32_t DisableAutoUpdate(bool /*reset*/) { return 0; }
  virtual void EnableAutoUpdate(std::int32_t /*level*/) {}
  virtual std::int32_t FieldIndexByName(const std::string& /*name*/) { return -1; }
  virtual std::int32_t IndexByName(const std::string& /*name*/) { return -1; }
  virtual void ReadFieldsInfo() {}
  virtual void ReadIndexesInfo() {}
  virtual bool RecordExists(std::int64_t /*recNo*/) { return false; }
  virtual platform::TVariant GetFieldAsVariant(std::int32_t fieldNo);
  virtual void SetFieldAsVariant(std::int32_t fieldNo, const platform::TVariant& value);
  virtual TQXCustomField* FieldByAlias(const std::string& /*alias*/) { return nullptr; }
  virtual TQXCustomField* GetFieldComponent(std::int32_t /*fieldNo*/) { return nullptr; }
  virtual TQXCustomField* FieldByName(const std::string& /*name*/) { return nullptr; }
  virtual std::int32_t GetTableFieldCount() { return 0; }
  virtual bool IsTableField(const TQXCustomField* /*field*/) { return false; }
  virtual void AddField(TQXCustomField* field);
  virtual void RemoveField(TQXCustomField* field);
  virtual void ClearFields();

  // A linked component going away leaves the registry with it, so that no
  // broadcast reaches a callback of a freed object.
  void Notification(TComponent* component, platform::TOperation operation) override;

 private:
#define QX_DATA_SOURCE_EVENT_MEMBER(Name, Type) Type Name##_;
  QX_DATA_SOURCE_EVENTS(QX_DATA_SOURCE_EVENT_MEMBER)
#undef QX_DATA_SOURCE_EVENT_MEMBER

  // Append and Edit: the engine call with field notifications held.
  template <class Call>
  void HeldFieldsCall(Call&& call, std::uint8_t code);
  // First and Last standing on the end already: the automatic updates stay
  // suspended for the move, and only a changed record is told.
  template <class Call>
  void MoveToEnd(bool atEnd, Call&& call);
  // Next and Prior.
  void StepOne(bool forward);

  std::unique_ptr<TQXDataSourceLinkComponents> links_;
  std::int32_t controlsLevel_ = -1;
  std::int32_t eventsLevel_ = 0;
  std::uint8_t notifyCode_ = 0;
  bool holdFieldNotify_ = false;
  std::int32_t frameSize_ = 0;
  bool executeFlag_ = true;
};

// For controls about to change a record: False when the data source is
// editing, inserting or in key entry already; otherwise appends (an empty
// data source) or edits, and True.
bool StartEditing(TQXComDataSource& dataSource);

template <class Work>
void TQXComDataSource::WithControlsDisabled(Work&& work) {
  const std::int32_t level = DisableControls(false);
  try {
    work();
  } catch (...) {
    // The level comes back; a failure of the broadcast that follows must
    // not hide the error that ended the work.
    try {
      EnableControls(level);
    } catch (...) {
    }
    throw;
  }
  EnableControls(level);
}

template <class Work>
void TQXComDataSource::WithEventsLocked(Work&& work) {
  LockEvents(true);
  try {
    work();
  } catch (...) {
    LockEvents(false);
    throw;
  }
  LockEvents(false);
}

}  // namespace qx::components
