// TQXProviderTable: the switch object behind a table of the data
// components. It holds one engine table at a time, the local engine's
// table while no data client is set, or a remote table client once one is,
// and forwards every operation to it. When the data client changes it
// builds the other engine object and carries the table's settings across in
// a fixed order (the remote side receives them in one initialise request),
// re-installs its event relays on the new object and tells the tables
// related to it before and after, so that links and masters are dropped and
// made again (provider_relations.h).
//
// Events. The engines fire std::function slots, which cannot be compared;
// the component hands the provider comparable platform events instead, and
// the provider keeps them and installs a relay in the engine's slot while a
// handler is assigned. A switch moves the relays, not the handlers.
//
// Errors the provider raises itself close the table first; an edit or
// insert in progress is cancelled before that, so that no half-edited
// record is written by the close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "components/provider_relations.h"
#include "foundation/object.h"
#include "network/table_client.h"
#include "platform/components.h"
#include "tables/datasets/table.h"

namespace qx {

class TQXClient;
class TQXProviderField;

// The engine objects a provider creates; they add nothing.
class TQXInternalTable : public TQXTable {
 public:
  // Positions without events (the provider's quiet bookmark move).
  using TQXDataSet::DoGotoBookmark;
};
class TQXInternalTableClient : public TQXTableClient {};

// Where calculated fields are computed.
using TQXProviderNotifyEvent = platform::TEvent<void()>;
// A Before event: allow (preset true) false refuses; the filter: accept.
using TQXProviderQueryEvent = platform::TEvent<void(bool& allow)>;

// The table's 25 events, in the engine's order.
enum class TQXTableEventKind : std::uint8_t {
  BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeDelete, AfterDelete, BeforeRecall, AfterRecall,
  BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel,
  BeforeRefresh, AfterRefresh, BeforeScroll, AfterScroll, CalcFields, LookupFields, FilterRecord,
  ReadDumpRecord, WriteDumpRecord
};
inline constexpr int kTableEventCount = 25;
// Whether the event answers (a Before event that can refuse, or the filter).
bool IsQueryEvent(TQXTableEventKind kind);

class TQXProviderTable : public TQXObject {
 public:
  explicit TQXProviderTable(bool designing);
  ~TQXProviderTable() override;
  TQXProviderTable(const TQXProviderTable&) = delete;
  TQXProviderTable& operator=(const TQXProviderTable&) = delete;

  // ---- sides -------------------------------------------------------------
  // See the top of the file; the same client again does nothing.
  void SetClient(TQXClient* client);
  // The client is going away: the provider goes to the local side whatever
  // happens, keeping what of the settings and relations the switch can
  // carry. Nothing raises and no reference to the client stays.
  void DropClient() noexcept;
  TQXClient* GetClient() const { return client_; }
  bool IsRemote() const { return client_ != nullptr; }
  bool GetDesigning() const { return designing_; }
  // The active engine object of each side; null on the other side.
  TQXTable* LocalTable() const { return local_.get(); }
  TQXTableClient* RemoteTable() const { return remote_.get(); }
  bool HasEngine() const { return local_ || remote_; }

  // ---- errors ------------------------------------------------------------
  // "Unknown source" (operation "CheckSource") without an engine object.
  void CheckSource() const;
  // With an engine object: a pending edit is cancelled, the table closed,
  // then the error raised with the table's location and file name.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;

  // ---- the record-update cycle --------------------------------------------
  // With AutoLookupFields or AutoLinks: the local-to-remote links are
  // refreshed (local side) and the update registry notified.
  virtual void NotifyRecordChanged();
  virtual void UpdateRecord(std::uint8_t flags);
  TQXTableUpdateDetailObjects UpdateRegistry;

  // ---- navigation and position -----------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  std::int64_t MoveBy(std::int64_t distance);
  // 0 or less does nothing at all.
  void GotoRecordNo(std::int64_t recNo);
  bool GotoKey();
  void GotoNearest();
  void SetBookmark();
  void GotoSavedBookmark();
  void GetBookmark(TQXNWBookmark& bookmark);
  void GotoBookmark(const TQXNWBookmark& bookmark);
  // Local: positions without events; remote: -1 at once.
  std::int64_t GotoBookmarkQuiet(const TQXNWBookmark& bookmark);
  bool BookmarkValid(const TQXNWBookmark& bookmark);
  bool RecordExists(std::int64_t recNo);
  void ResetPosition();
  void Refresh();
  std::int64_t GetRecordNo();
  std::int64_t GetRecordCount();
  std::uint8_t GetState();
  bool GetBof();
  bool GetEof();
  bool GetDeleted();
  bool GetEmpty();

  // ---- keys, ranges, indexes, search -----------------------------------------
  void SetKey();
  void EditRangeStart();
  void EditRangeEnd();
  void SaveRange();
  void ApplyRange();
  void CancelRange();
  void RestoreRange();
  bool GetRanged();
  bool Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts, bool fromCurrent,
              std::uint8_t options);
  std::int16_t IndexOfFields(const std::string& name);
  std::int16_t IndexOfIndexes(const std::string& name);
  void SetIndexName(const std::string& name);
  std::string GetIndexName() const;
  std::string GetPrimaryFieldName();
  bool HasPrimaryKey();
  std::int16_t IsFieldIndexed(const std::string& fieldName, const std::string& indexName);
  // Local only: the index tag of that name; null on the remote side and
  // when the table has no such tag.
  TQXBuiltInIndex* FindIndex(const std::string& name);

  // ---- filters ------------------------------------------------------------------
  void SetFilter(const std::string& text);
  std::string GetFilter() const;
  void ApplyFilter();
  void CancelFilter();
  void SetFilteredRecords(bool value);
  bool GetFilteredRecords() const;
  bool GetFiltered() const;

  // ---- editing ------------------------------------------------------------------
  void Append(std::uint8_t flag = 0);
  void Edit(std::uint8_t flag = 0);
  void Post();
  void Delete();
  void Cancel();
  void Recall();
  void SetFieldAsStringSafe(std::int16_t fieldNo, const std::string& text);
  void SetFieldAsVariant(std::int16_t fieldNo, const TVariant& value);
  TVariant GetFieldAsVariant(std::int16_t fieldNo);
  // The field's value as an integer (a type without one raises).
  std::int64_t GetFieldInteger(std::int16_t fieldNo);
  bool IsKeyFieldModified();

  // ---- record access for the dataset adapter -----------------------------------
  // Local only, in the engine's flat record buffer form (edit_data_array.h);
  // the remote side does nothing and answers 0.
  std::int32_t GetDataSize();
  void GetStdFieldData(int fieldNo, bool& isNull, void* buffer);
  void ReadStdField(bool& isNull, const void* nullSource, const void* buffer, int fieldNo, void* dest);
  void SetStdFieldData(int fieldNo, bool& isNull, const void* value, void* buffer);
  void GetBlobRef(int fieldNo, bool& isEmpty, std::uint8_t* ref);
  std::int64_t GetBlobData(int fieldNo, const std::uint8_t* ref, std::int64_t offset, std::int64_t count,
                           void* dest);
  std::int64_t SetBlobData(int fieldNo, const void* data, bool& isNull, std::int64_t size);
  // The engine's auto-increment hook: called in insert state once the new
  // record has its auto-increment value. Kept here, so that it survives a
  // switch of engine; a remote engine never calls it.
  void SetStdTableHook(TQXProviderNotifyEvent hook);

  // ---- table life and structure -------------------------------------------------
  void OpenTable();
  // A memory-device table is not written to disk unless save is asked.
  void CloseTable(bool save);
  void SetActive(bool value);
  bool GetActive() const;
  void CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location);
  void EmptyTable();
  void PackTable();
  void AddField(const std::string& name, TQXFieldType type, std::uint16_t size, bool coded, bool required,
                std::uint16_t param);
  void AddIndex(const TQXIndexInfo& index);
  bool ReadFieldsInfo();
  bool ReadIndexesInfo();
  std::int16_t GetFieldsCount();
  std::int16_t GetIndexesCount();
  void GetFieldsInfo(std::int16_t index, TQXFieldInfo& info);
  void GetIndexInfo(std::int16_t index, TQXIndexInfo& info);
  bool GetExists();
  double GetVersion();
  bool GetPasswordAccepted();
  bool HasHandle() const;
  // Local only: the provider fields' engine objects load the sheet.
  void ReadDump(TQXMemorySheet* sheet, const std::vector<TQXProviderField*>& fields, bool forward, bool keep);
  // The ReadDumpRecord handler keeps to the row being loaded (see the
  // engine's ReadDumpRecordRowOnly); kept here across a switch of engine.
  bool GetReadDumpRecordRowOnly() const { return readDumpRecordRowOnly_; }
  void SetReadDumpRecordRowOnly(bool value) { readDumpRecordRowOnly_ = value; }
  void SetCollisionQuery(bool value);
  bool GetCollisionQuery();
  // Only between two providers of the same side.
  void Assign(const TQXProviderTable& other);

  // ---- transactions and saved states --------------------------------------------
  bool StartTransaction(bool noWait);
  void CommitTransaction();
  void RollbackTransaction();
  void PrepareTransaction(std::uint8_t stage);
  bool InTransaction();
  void SaveState();
  void RestoreState();

  // ---- views -----------------------------------------------------------------
  // Attaches the provider field's engine object to the engine table; a type
  // or kind without a view operation raises (after closing the table).
  void AddView(TQXProviderField* field);
  // The engine frees the view; the provider field's engine reference
  // becomes null.
  void DeleteView(TQXProviderField* field);
  void ClearView();
  TQXProviderField* GetField(int index);
  bool HasField(const TQXProviderField* field) const;
  int GetFieldCount();
  bool GetHasFields();
  // The field providers bound to this table; a switch frees their engine
  // fields before the old engine object goes.
  void RegisterField(TQXProviderField* field);
  void UnregisterField(TQXProviderField* field);

  // ---- automatic updates -------------------------------------------------------
  std::int32_t DisableAutoUpdate(bool force);
  void EnableAutoUpdate(std::int32_t value);
  // Restores the automatic updates on every path out of the scope.
  class AutoUpdateSuspension {
   public:
    explicit AutoUpdateSuspension(TQXProviderTable& table) : table_(table) { table_.DisableAutoUpdate(false); }
    ~AutoUpdateSuspension() { table_.EnableAutoUpdate(kAutoUpdateCountUp); }
    AutoUpdateSuspension(const AutoUpdateSuspension&) = delete;
    AutoUpdateSuspension& operator=(const AutoUpdateSuspension&) = delete;

   private:
    TQXProviderTable& table_;
  };
  void SetRelationsFlag(bool value);
  bool GetRelationsFlag() const;

  // ---- properties (defaults without an engine object) ------------------------------
  bool GetAutoCalcFields() const;
  void SetAutoCalcFields(bool value);
  bool GetAutoLinks() const;
  void SetAutoLinks(bool value);
  bool GetAutoLookupFields() const;
  void SetAutoLookupFields(bool value);
  bool GetAutoMasters() const;
  void SetAutoMasters(bool value);
  bool GetAutoTransaction() const;
  void SetAutoTransaction(bool value);
  bool GetDeletedRecords() const;
  void SetDeletedRecords(bool value);
  bool GetExclusive() const;
  void SetExclusive(bool value);
  bool GetFlushing() const;
  void SetFlushing(bool value);
  bool GetReadOnly() const;
  void SetReadOnly(bool value);
  bool GetStrictAppend() const;
  void SetStrictAppend(bool value);
  bool GetStrictSeek() const;
  void SetStrictSeek(bool value);
  TQXDeviceType GetDevice() const;
  void SetDevice(TQXDeviceType value);
  bool GetCaching() const;
  void SetCaching(bool value);
  TQXCodePage GetCodePage() const;
  void SetCodePage(TQXCodePage value);
  std::string GetAlias() const;
  void SetAlias(const std::string& value);
  std::string GetLocation() const;
  void SetLocation(const std::string& value);
  std::string GetPassword() const;
  void SetPassword(const std::string& value);
  std::string GetTableName() const;
  void SetTableName(const std::string& value);
  platform::TGUID GetGUID() const;
  void SetGUID(const platform::TGUID& value);
  std::string GetLocateKey() const;
  void SetLocateKey(const std::string& value);
  bool GetAdvancedMode() const;
  void SetAdvancedMode(bool value);
  bool GetEventsDisabled() const;
  void SetEventsDisabled(bool value);
  TQXDataSourceType GetAutoCalcFieldsType() const;
  void SetAutoCalcFieldsType(TQXDataSourceType value);

  // ---- events ----------------------------------------------------------------
  // One setter and one getter per event, in the engine's order. A notify
  // event takes the plain form, an event that answers (a Before event that
  // can refuse, or the filter) the query form. The handler is kept here and
  // survives a switch; an unassigned handler removes the relay from the
  // engine.
#define QX_PROVIDER_EVENT(Kind, Type)                                                                   \
  void SetOn##Kind(const Type& handler) { SetEvent(TQXTableEventKind::Kind, handler); }                 \
  const Type& GetOn##Kind() const { return EventOf<Type>(TQXTableEventKind::Kind); }
  QX_PROVIDER_EVENT(BeforeOpen, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(AfterOpen, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeClose, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(AfterClose, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeDelete, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterDelete, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeRecall, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterRecall, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeInsert, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterInsert, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeEdit, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterEdit, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforePost, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterPost, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeCancel, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterCancel, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeRefresh, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterRefresh, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(BeforeScroll, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(AfterScroll, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(CalcFields, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(LookupFields, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(FilterRecord, TQXProviderQueryEvent)
  QX_PROVIDER_EVENT(ReadDumpRecord, TQXProviderNotifyEvent)
  QX_PROVIDER_EVENT(WriteDumpRecord, TQXProviderNotifyEvent)
#undef QX_PROVIDER_EVENT
  // Fired after a link or master positioned this table.
  void SetLinkUpdateEvent(const TQXProviderNotifyEvent& handler);

  // ---- relations (provider_relations.cpp) ----------------------------------------
  bool AddLink(const std::string& aliases, TQXProviderTable* linkedTable, const std::string& indexName,
               const std::string& keyFields);
  void DeleteLink(TQXProviderTable* linkedTable, const std::string& keyFields);
  TQXTableMaster* AddMaster(TQXProviderTable* masterTable, const std::string& indexName, const std::string& aliases,
                            const std::string& keyFields);
  void DeleteMaster(TQXProviderTable* masterTable, const std::string& keyFields);
  void ApplyLinks();
  void CancelLinks();
  void ApplyMasters();
  void CancelMasters();
  std::int16_t LinkIndex(TQXProviderTable* linkedTable, const TQXProviderField* field);
  std::int16_t MasterIndex(TQXProviderTable* masterTable);
  // The owner key field numbers of this table's link to linkedTable whose
  // key fields contain field (none without a field), and the linked
  // table's current values of the matching key fields. Only the engine's
  // own links answer: a linked table on the other side, or no such link,
  // leaves both empty.
  void GetLinkFields(TQXProviderTable* linkedTable, TQXLinkFields& fields, const TQXProviderField* field);
  void GetLinkValues(TQXProviderTable* linkedTable, const TQXLinkFields& fields, TQXLinkValues& values);
  bool LinksEmpty() const;
  bool MastersEmpty() const;
  void AddRelationWatcher(platform::TObject* component, TQXRelationCallback callback);
  void RemoveRelationWatcher(platform::TObject* component, TQXRelationCallback callback);
  void NotifyRelationWatchers(std::uint8_t code);

  // The component this provider belongs to (not owned).
  platform::TObject* Owner = nullptr;
  // Registered with a master's and a linked table's watchers.
  TQXRelationCallback MastersChanged = nullptr;
  TQXRelationCallback LinksChanged = nullptr;

  TQXLToCLinks LToCLinks{this};
  TQXLToCMasters LToCMasters{this};
  TQXProviderLinkObjects Watchers{this};
  TQXProviderTablesRegistry LinksRegistry;
  TQXProviderTablesRegistry MastersRegistry;

 private:
  // The engine operation of the active side (remote(client) or
  // local(table)), after CheckSource.
  template <class L, class R>
  decltype(auto) Forward(L&& local, R&& remote) {
    CheckSource();
    if (remote_) return remote(*remote_);
    return local(*local_);
  }
  template <class L, class R>
  decltype(auto) Forward(L&& local, R&& remote) const {
    CheckSource();
    if (remote_) return remote(*remote_);
    return local(*local_);
  }
  // The one table behind the named event setters: the handler of each kind
  // is stored by kind and its relay (re)installed in the active engine.
  void SetEvent(TQXTableEventKind kind, const TQXProviderNotifyEvent& handler);
  void SetEvent(TQXTableEventKind kind, const TQXProviderQueryEvent& handler);
  template <class Type>
  const Type& EventOf(TQXTableEventKind kind) const {
    if constexpr (std::is_same_v<Type, TQXProviderQueryEvent>)
      return query_[static_cast<int>(kind)];
    else
      return notify_[static_cast<int>(kind)];
  }
  // SetClient; forced (to the local side only) goes on past a failure to
  // carry the settings or to tell the watchers before the change.
  void SwitchEngine(TQXClient* client, bool forced);
  // Gives the new engine object the old one's settings (and, on the same
  // side, its relations); a new remote one sends them in one request.
  void CarrySettings(TQXTable* oldLocal, TQXTableClient* oldRemote, TQXTable* newLocal, TQXTableClient* newRemote);
  void InstallRelay(TQXTableEventKind kind);
  void InstallRelays();
  void InstallStdTableHook();
  void InstallLinkUpdateRelay();
  // The LToC lists' enabled flags from AutoLinks and AutoMasters.
  void SyncRelationFlags();

  bool designing_;
  TQXClient* client_ = nullptr;
  std::unique_ptr<TQXInternalTable> local_;
  std::unique_ptr<TQXInternalTableClient> remote_;
  TQXDataSourceType autoCalcFieldsType_ = qstLocal;
  bool readDumpRecordRowOnly_ = false;
  std::array<TQXProviderNotifyEvent, kTableEventCount> notify_{};
  std::array<TQXProviderQueryEvent, kTableEventCount> query_{};
  TQXProviderNotifyEvent linkUpdate_;
  TQXProviderNotifyEvent stdTableHook_;
  // The local engine has no such flag: kept here while local.
  bool autoTransaction_ = false;
  std::string alias_;
  // The field providers bound to this table (not owned).
  std::vector<TQXProviderField*> fields_;
};

}  // namespace qx
