// TQXTableClient: a table on the data server, opened, read and changed
// through its table agent. Its operations have the names and meanings of
// the local table object's; each is one request to the agent (the method
// codes of network/method_codes.h), and most replies carry a record view
// (network/table_reply.h): the server table's state, the layout of its
// views and the current record's values.
//
// The client keeps no records. It holds the last record view in its record
// buffer (the state getters read its first 11 bytes) and hands each view's
// value to the view's field client (network/field_client.h), whose cache
// the record's values then are. After every view read, RecordChanged
// refreshes the field clients, the linked clients, the calculated fields
// and the detail clients.
//
// Errors. An operation's own checks ("No associated index", "Table must be
// in browse mode", "Index out of bounds", the client guard's) raise to the
// caller. An error of the exchange with the agent (already reported by the
// data client's error policy) or of reading its reply is caught: the
// operation answers its failure value (false, 0, -1, empty, nothing) and the
// table is no longer active when the connection is gone.
//
// With LocalOnly set (before first use) the client has no agent: the
// description comes from one server-level query, and the list operations
// (views, links, masters) keep only the client's own lists.
//
//   table_client.cpp             object, lists, properties, record buffer
//   table_client_navigation.cpp  moves, keys, ranges, filters, bookmarks
//   table_client_editing.cpp     editing, values, transactions, structure,
//                                links and views
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "network/client.h"
#include "network/field_client.h"
#include "network/method_codes.h"
#include "network/table_reply.h"
#include "tables/datasets/table.h"

namespace qx {

class TQXTableClient;

// The add-view code for a field client of this kind and type;
// qtmAddLookupView for a lookup field and for types without a view.
TQXNWTableMethod AddViewCode(const TQXFieldClient& field);

// The field clients forming a table client's views, in order; not owned.
class TQXTableClientViews {
 public:
  explicit TQXTableClientViews(TQXTableClient* owner) : Owner(owner) {}

  int GetCount() const { return static_cast<int>(Items.size()); }
  void Clear();
  int IndexOf(const TQXFieldClient* field) const;
  TQXFieldClient* FindByHandle(std::int32_t handle) const;
  // "Index out of bounds" under "GetFields" outside the list.
  TQXFieldClient* GetFields(int index) const;
  // "Field unknown" for none, "Field duplicated: "%s"" for one already in.
  void Add(TQXFieldClient* field);
  void Remove(TQXFieldClient* field);
  // Names compared upper-cased; -1 when none.
  int IndexOfName(const std::string& name) const;
  // The stored-field client of that field number; -1 when none.
  int IndexOfFieldNo(std::int16_t fieldNo) const;
  // Every cached value becomes Null.
  void ClearValues();

  TQXTableClient* Owner;
  std::vector<TQXFieldClient*> Items;
  std::int64_t TotalDataSize = 0;
};

// Other table clients (links, masters, details); each at most once; not
// owned.
class TQXTableClientRelations {
 public:
  explicit TQXTableClientRelations(TQXTableClient* owner) : Owner(owner) {}

  int GetCount() const { return static_cast<int>(Items.size()); }
  bool IsEmpty() const { return Items.empty(); }
  void Clear() { Items.clear(); }
  int IndexOf(const TQXTableClient* table) const;
  // "Table unknown" for none; a client already in is not added again.
  void Add(TQXTableClient* table);
  void Remove(TQXTableClient* table);
  void Assign(const TQXTableClientRelations& other);
  // When the owner is active: each active item reads its view from the
  // server and fires OnRelationUpdate.
  void RefreshAll();

  TQXTableClient* Owner;
  std::vector<TQXTableClient*> Items;
};

class TQXTableClient : public TQXBaseArray {
 public:
  TQXTableClient();
  ~TQXTableClient() override;
  TQXTableClient(const TQXTableClient&) = delete;
  TQXTableClient& operator=(const TQXTableClient&) = delete;

  // Errors name "\\server\location" (the location alone without a client)
  // and the table name.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;
  virtual std::string GetAgentClass() const { return "TQXTableAgent"; }

  // ---- the agent -------------------------------------------------------------
  void CreateAgent();
  void FreeAgent();
  // Frees the agent on the old client's server, creates one on the new
  // client's and marks the property cache stale; nothing for the same
  // client.
  void SetClient(TQXClient* client);
  TQXClient* GetClient() const { return Client; }
  bool CheckClient(const char* operation);
  // The table is no longer active once its connection is gone.
  void CheckConnection();
  // While pending, the property setters only store; Initialize sends them
  // all in one request and reads the views.
  void RequireInitialize() { InitPending = true; }
  void Initialize();

  // ---- requests: true when the request went out ------------------------------
  bool SendMethod(const char* operation, TQXNWTableMethod code);
  // Only the header: the caller adds the items and calls Transact.
  bool BeginMethod(const char* operation, TQXNWTableMethod code);
  void Transact(const char* operation);
  // The whole exchange of a request whose items items(manager) writes
  // (named once: see TQXMessageManager::WriteItems).
  template <class Items>
  bool SendItems(const char* operation, TQXNWTableMethod code, Items&& items) {
    if (!BeginMethod(operation, code)) return false;
    TQXMessageManager& m = Client->Analyser().Manager();
    m.WriteItems([&] { items(m); });
    Transact(operation);
    return true;
  }

  // ---- events ----------------------------------------------------------------
  // True with events disabled or the event unassigned; else its answer.
  bool QueryEvent(const TQXTableBeforeEvent& event) const;
  void NotifyEvent(const TQXTableEvent& event) const;

  // ---- properties: a changed value is sent (stored only while
  // InitPending), the same value sends nothing --------------------------------
  const std::string& GetLocation() const { return Location; }
  const std::string& GetTableName() const { return TableName; }
  const std::string& GetPassword() const { return Password; }
  const std::string& GetAlias() const { return Alias; }
  TQXCodePage GetCodePage() const { return CodePage; }
  const platform::TGUID& GetGUID() const { return GUID; }
  bool GetActive() const { return Active; }
  const std::string& GetFilter() const { return Filter; }
  const std::string& GetLocateKey() const { return LocateKey; }
  const std::string& GetIndexName() const { return IndexName; }
  TQXDeviceType GetDevice() const { return Device; }
  void SetLocation(const std::string& value);
  void SetTableName(const std::string& value);
  void SetPassword(const std::string& value);
  void SetAlias(const std::string& value);
  void SetCodePage(TQXCodePage value);
  void SetGUID(const platform::TGUID& value);
  // Sent whether or not InitPending is set.
  void SetActive(bool value);
  void SetAutoCalcFields(bool value);
  void SetAutoLinks(bool value);
  void SetAutoLookupFields(bool value);
  void SetAutoMasters(bool value);
  void SetAutoTransaction(bool value);
  void SetDeletedRecords(bool value);
  void SetExclusive(bool value);
  void SetFilteredRecords(bool value);
  void SetFlushing(bool value);
  void SetReadOnly(bool value);
  void SetStrictAppend(bool value);
  void SetStrictSeek(bool value);
  void SetFilter(const std::string& value);
  void SetLocateKey(const std::string& value);
  // Also takes the new order's first accepted record position.
  void SetIndexName(const std::string& value);
  void SetDevice(TQXDeviceType value);
  void SetCaching(bool value);
  void SetAdvancedMode(bool value);
  // Flushing, StrictAppend, Exclusive, ReadOnly, Password, Location,
  // TableName, CodePage, GUID, Caching and AdvancedMode through their
  // setters.
  void Assign(const TQXTableClient& other);

  // ---- the state (the record view's first 11 bytes) ---------------------------
  std::uint8_t GetState() const { return RecordBuffer[0]; }
  std::int64_t GetRecordNo() const;
  bool GetEof() const { return Bit9(TQXNWStateBlock::kEof); }
  bool GetFiltered() const { return Bit9(TQXNWStateBlock::kFiltered); }
  bool GetLinksApplied() const { return Bit9(TQXNWStateBlock::kLinksApplied); }
  bool GetModified() const { return Bit9(TQXNWStateBlock::kModified); }
  bool HasPrimaryKey() const { return Bit9(TQXNWStateBlock::kHasPrimaryKey); }
  bool GetRanged() const { return Bit9(TQXNWStateBlock::kRanged); }
  bool InTransaction() const { return Bit9(TQXNWStateBlock::kInTransaction); }
  bool GetHasFields() const { return Bit9(TQXNWStateBlock::kHasViews); }
  bool GetPasswordAccepted() const { return Bit10(TQXNWStateBlock::kPasswordAccepted); }
  bool GetBof() const { return Bit10(TQXNWStateBlock::kBof); }
  bool GetDeleted() const { return Bit10(TQXNWStateBlock::kDeleted); }
  bool GetEmpty() const { return Bit10(TQXNWStateBlock::kEmpty); }
  bool IsEmpty() const { return GetBof() && GetEof(); }
  void SetState(std::uint8_t state) { RecordBuffer[0] = state; }
  void SetRecordNo(std::int64_t recordNo);
  void SetBof(bool value) { SetBit(10, TQXNWStateBlock::kBof, value); }
  void SetEof(bool value) { SetBit(9, TQXNWStateBlock::kEof, value); }
  void SetPasswordAccepted(bool value) { SetBit(10, TQXNWStateBlock::kPasswordAccepted, value); }

  // ---- the table's description ------------------------------------------------
  // With LocalOnly from the property cache; otherwise asked of the agent.
  bool GetExists();
  // Browse state only ("Table must be in browse mode"); 0 with LocalOnly.
  std::int64_t GetRecordCount();
  std::string GetFileName();
  std::int16_t GetFieldsCount();
  std::uint8_t GetIndexesCount();
  std::string GetPrimaryFieldName();
  double GetVersion();
  // "Index out of bounds" outside the cache with LocalOnly.
  bool GetFieldsInfo(std::int16_t index, TQXFieldInfo& info);
  bool GetQXIndexInfo(std::int16_t index, TQXIndexInfo& info);
  // The server-level query that fills the property cache (LocalOnly).
  void UpdateProperties();
  const std::vector<TQXFieldInfo>& GetFieldsInfoList() const { return FieldsInfo; }
  const std::vector<TQXIndexInfo>& GetIndexesInfoList() const { return IndexesInfo; }

  // ---- the record buffer ------------------------------------------------------
  // 11 + 9 per view + the views' data sizes + 8 per lookup view; the
  // contents are not kept when the size changes.
  void AllocRecordBuffer();
  // Reads the reply's View item into the record buffer ("Out of memory
  // buffer" when it does not fit; the buffer then keeps its contents).
  void ReadRecordBuffer();
  // The layout of the record view in the buffer, when it carries one.
  void ReadFieldLayout();
  // The values of the record view in the buffer into the field clients.
  void LoadRecordBuffer();
  // Reads a views-information reply, then the view with its layout.
  void ReadViewLayout();
  // Asks the agent for the current record view; false when not sent.
  bool GetView();
  // After the views changed: the reply's full record view.
  void ReloadView();
  // UpdateRecord with all flags (withCalc) or without the calculation.
  virtual void RecordChanged(bool withCalc);
  // When active: the values, then links (1), calculated fields (2) and
  // details (4).
  virtual void UpdateRecord(std::uint8_t flags);
  void CalculateFields();
  // Bof and Eof set, record number 0, every cached value Null.
  void ResetPosition();
  std::span<const std::uint8_t> RecordView() const { return {RecordBuffer.data(), viewLength_}; }
  std::int64_t GetRecordBufferSize() const { return static_cast<std::int64_t>(RecordBuffer.size()); }
  const std::vector<TQXNWViewEntry>& GetLayout() const { return Layout; }

  // ---- named values (TQXBaseArray) --------------------------------------------
  std::int16_t IndexOfField(const std::string& name) override;
  std::string GetFieldName(std::int16_t index) override;
  TVariant GetFieldValue(std::int16_t index) override;
  void SetFieldValue(std::int16_t index, const TVariant& value) override;

  // ---- navigation, keys, ranges, filters and bookmarks ------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  void SendNext();
  void SendPrior();
  std::int64_t MoveBy(std::int64_t distance);
  void GotoRecordNo(std::int64_t recNo);
  void Refresh();
  bool GetBookmark(TQXNWBookmark& bookmark);
  void SetBookmark();
  void GotoSavedBookmark();
  void GotoBookmark(const TQXNWBookmark& bookmark);
  bool BookmarkValid(const TQXNWBookmark& bookmark);
  void SetKey();
  bool GotoKey();
  void GotoNearest();
  bool Locate(const std::vector<std::string>& fieldNames, std::uint8_t startFlag, std::uint8_t options,
              const std::vector<std::string>& texts);
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SaveRange();
  void RestoreRange();
  void ApplyFilter();
  void CancelFilter();
  void SaveState();
  void RestoreState();
  bool RecordExists(std::int64_t recNo);
  bool IsKeyFieldModified();
  // "No associated index" under operation without an index name.
  void CheckIndex(const char* operation) const;
  // True unless FilteredRecords is set and OnFilteredRecords rejects the
  // record (events disabled or not).
  bool RecordAccepted();
  // Moves to the nearest accepted record, first in the given direction,
  // then in the other; none at all resets the position.
  void SkipRejected(bool forward);

  // ---- editing ----------------------------------------------------------------
  void Append(bool lock = false);
  void Edit(bool lock = false);
  void Post();
  void Cancel();
  void SendCancel();
  void Delete();
  void Recall();

  // ---- field values on the server ----------------------------------------------
  void SetFieldAsStringSafe(std::int16_t fieldNo, const std::string& text);
  void SetFieldAsStringSafeByName(const std::string& name, const std::string& text);
  void SetFieldAsVariant(std::int16_t fieldNo, const TVariant& value);
  void GetFieldAsVariant(std::int16_t fieldNo, TVariant& value);
  // value := the field's value; answers its number of data bytes (0 when
  // empty, without a current record, or on failure).
  std::int64_t GetFieldInteger(const std::string& name, std::int64_t& value, std::int16_t fieldNo);

  // ---- transactions and automatic updates ----------------------------------------
  bool StartTransaction(bool noWait);
  void CommitTransaction();
  void RollbackTransaction();
  void PrepareTransaction(std::int8_t flag);
  // Answers the server table's update counter.
  std::int32_t DisableAutoUpdate(bool force);
  void EnableAutoUpdate(std::int32_t value);
  void SetInnerState(std::uint8_t state);

  // ---- structure and files ----------------------------------------------------
  void CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location);
  void AddField(const std::string& name, TQXFieldType fieldType, std::uint16_t size, bool coded, bool required,
                std::uint16_t param);
  void AddIndex(const TQXIndexInfo& index);
  // "Table not exists" when the table does not exist.
  void OpenTable();
  void CloseTable(bool save = true);
  void EmptyTable();
  void PackTable();
  bool ReadFieldsInfo();
  bool ReadIndexesInfo();
  std::int16_t IndexOfFields(const std::string& name);
  std::int16_t IndexOfIndexes(const std::string& name);
  void GetViewProps();
  // Every view has a layout entry with a data size.
  bool IsLayoutComplete() const;

  // ---- links and masters ------------------------------------------------------
  bool AddLink(const std::string& ownerText, TQXTableClient* linkedTable, const std::string& indexName,
               const std::string& linkedText);
  void DeleteLink(TQXTableClient* linkedTable);
  bool AddMaster(TQXTableClient* masterTable, const std::string& indexName, const std::string& masterText,
                 const std::string& detailText);
  void DeleteMaster(TQXTableClient* masterTable);
  void ApplyLinks();
  void CancelLinks();
  void ApplyMasters();
  void CancelMasters();
  std::int16_t LinkIndex(TQXTableClient* linkedTable, const TQXFieldClient* field);
  std::int16_t MasterIndex(TQXTableClient* masterTable);
  void GetLinkFields(TQXTableClient* linkedTable, TQXLinkFields& fields, const TQXFieldClient* field);
  void GetLinkValues(TQXTableClient* linkedTable, const TQXLinkFields& fields, TQXLinkValues& values);

  // ---- views ------------------------------------------------------------------
  // The add-view code goes with the field client's class.
  void AddView(TQXNWTableMethod code, TQXFieldClient* field, const std::string& name, const std::string& alias);
  // The code of the field client's kind and type (AddViewCode); a lookup
  // field raises: its view is added by AddLookupView.
  void AddView(TQXFieldClient* field, const std::string& name, const std::string& alias);
  void AddLookupView(TQXFieldClient* lookup, TQXFieldClient* source, TQXFieldClient* result,
                     const std::string& name, const std::string& alias);
  // Frees the field client it removes.
  void DeleteView(TQXFieldClient* field);
  void ClearView();
  TQXFieldClient* ViewByName(const std::string& name);
  TQXFieldClient* ViewByFieldIndex(std::int16_t fieldNo);
  TQXFieldClient* GetField(int index) const { return Views.GetFields(index); }
  bool HasField(const TQXFieldClient* field) const { return Views.IndexOf(field) >= 0; }
  int GetFieldCount() const { return Views.GetCount(); }

  // The views, and the other clients this one is related to.
  TQXTableClientViews& GetViews() { return Views; }
  const TQXTableClientViews& GetViews() const { return Views; }
  TQXTableClientRelations& GetDetails() { return Details; }
  TQXTableClientRelations& GetLinks() { return Links; }
  const TQXTableClientRelations& GetLinks() const { return Links; }
  TQXTableClientRelations& GetMasters() { return Masters; }
  const TQXTableClientRelations& GetMasters() const { return Masters; }

  // Without an agent (set before first use): see the header.
  bool GetLocalOnly() const { return LocalOnly; }
  void SetLocalOnly(bool value) { LocalOnly = value; }
  // Where the calculated fields are computed.
  TQXDataSourceType GetAutoCalcFieldsType() const { return AutoCalcFieldsType; }
  void SetAutoCalcFieldsType(TQXDataSourceType value) { AutoCalcFieldsType = value; }
  // While set, the Before events answer true and no event fires.
  bool GetEventsDisabled() const { return EventsDisabled; }
  void SetEventsDisabled(bool value) { EventsDisabled = value; }
  bool GetInitPending() const { return InitPending; }
  // The property cache is stale: the next description query asks again.
  bool GetPropertiesChanged() const { return PropertiesChanged; }

  // The flags, changed through their setters above.
  bool GetAutoCalcFields() const { return AutoCalcFields; }
  bool GetAutoLinks() const { return AutoLinks; }
  bool GetAutoLookupFields() const { return AutoLookupFields; }
  bool GetAutoMasters() const { return AutoMasters; }
  bool GetAutoTransaction() const { return AutoTransaction; }
  bool GetDeletedRecords() const { return DeletedRecords; }
  bool GetExclusive() const { return Exclusive; }
  bool GetFilteredRecords() const { return FilteredRecords; }
  bool GetFlushing() const { return Flushing; }
  bool GetReadOnly() const { return ReadOnly; }
  bool GetStrictAppend() const { return StrictAppend; }
  bool GetStrictSeek() const { return StrictSeek; }
  bool GetCaching() const { return Caching; }
  bool GetAdvancedMode() const { return AdvancedMode; }

  TQXTableEvent OnBeforeOpen, OnAfterOpen, OnBeforeClose, OnAfterClose;
  TQXTableBeforeEvent OnBeforeDelete;
  TQXTableEvent OnAfterDelete;
  TQXTableBeforeEvent OnBeforeRecall;
  TQXTableEvent OnAfterRecall;
  TQXTableBeforeEvent OnBeforeInsert;
  TQXTableEvent OnAfterInsert;
  TQXTableBeforeEvent OnBeforeEdit;
  TQXTableEvent OnAfterEdit;
  TQXTableBeforeEvent OnBeforePost;
  TQXTableEvent OnAfterPost;
  TQXTableBeforeEvent OnBeforeCancel;
  TQXTableEvent OnAfterCancel;
  TQXTableBeforeEvent OnBeforeRefresh;
  TQXTableEvent OnAfterRefresh;
  TQXTableBeforeEvent OnBeforeScroll;
  TQXTableEvent OnAfterScroll;
  TQXTableEvent OnCalcFields;
  // Held for the table component; the client fires neither.
  TQXTableEvent OnLookupFields;
  TQXTableBeforeEvent OnFilteredRecords;
  // Held for the table component.
  TQXTableEvent OnReadDumpRecord, OnWriteDumpRecord;
  TQXTableEvent OnRelationUpdate;

 private:
  bool Bit9(std::uint8_t flag) const { return (RecordBuffer[9] & flag) != 0; }
  bool Bit10(std::uint8_t flag) const { return (RecordBuffer[10] & flag) != 0; }
  void SetBit(int byte, std::uint8_t flag, bool value);
  // "\\server\location", or the location alone without a client.
  std::string ServerLine() const;
  // Runs an exchange (a routine answering whether it went out, or
  // nothing); any error it raises ends it there: the error is dropped (the
  // data client's policy has reported it), CheckConnection runs, and the
  // answer is false.
  template <class F>
  bool Guarded(F&& exchange) {
    try {
      if constexpr (std::is_void_v<decltype(exchange())>) {
        exchange();
        return true;
      } else {
        return exchange();
      }
    } catch (...) {
      // The client check's own errors are the caller's.
      if (checkRaised_) throw;
      ClearFirstError();
      CheckConnection();
      return false;
    }
  }
  // Runs an exchange whose errors reach the caller (after CheckConnection);
  // answers whether it went out.
  template <class F>
  bool Raising(F&& exchange) {
    try {
      return exchange();
    } catch (...) {
      CheckConnection();
      throw;
    }
  }
  bool IsLookupView(const TQXNWViewEntry& entry) const;
  // A string, buffer or Boolean property: stored when changed, sent when
  // stored (unless InitPending or LocalOnly) and the check passed.
  bool ChangeString(const char* operation, TQXNWTableMethod code, std::string& stored, const std::string& value);
  void ChangeByte(const char* operation, TQXNWTableMethod code, bool& stored, bool value, bool holdBack = true);
  void ChangeBuffer(const char* operation, TQXNWTableMethod code, std::uint8_t* stored, const void* value,
                    std::size_t size, std::uint8_t itemKind);
  // After Location, TableName or Password went out: the reply's views.
  void ViewsPropertyChanged(const char* operation, TQXNWTableMethod code, std::string& stored,
                            const std::string& value);
  // Sends code (with the items items writes), reads the reply's view into
  // the record buffer and runs RecordChanged(true); false when not sent.
  // These raise; the public operations catch.
  bool ExchangeView(const char* operation, TQXNWTableMethod code,
                    const std::function<void(TQXMessageAnalyser&)>& items = nullptr);
  bool StepNext();
  bool StepPrior();
  bool SendGotoRecordNo(bool withHeader, std::int64_t recNo);
  // First and Last: the scroll events around the move and the skip.
  void MoveToEnd(const char* operation, TQXNWTableMethod code, bool forward);
  // A request without items whose reply is empty, or a view (then, with
  // skip, the rejected records are stepped over).
  void PlainMethod(const char* operation, TQXNWTableMethod code);
  void ViewMethod(const char* operation, TQXNWTableMethod code, bool skip);
  // The value setters by field number or name: the field client's checks
  // (when there is one), the request with the items items writes, then the
  // field client's OnChange.
  void SetFieldOnServer(const char* operation, TQXNWTableMethod code, TQXFieldClient* field,
                        const std::function<void(TQXMessageManager&)>& items);
  // A name sent, a SmallInt position answered; -1 on failure.
  std::int16_t AskPosition(const char* operation, TQXNWTableMethod code, const std::string& name);
  // One item sent, a field agent's handle answered: its view's field client.
  TQXFieldClient* AskView(const char* operation, TQXNWTableMethod code,
                          const std::function<void(TQXMessageAnalyser&)>& item);
  // "Undefined object handle" under operation for a table without an agent.
  void RequireAgent(const char* operation, const TQXTableClient* table) const;

  TQXTableClientViews Views{this};
  TQXTableClientRelations Details{this};
  TQXTableClientRelations Links{this};
  TQXTableClientRelations Masters{this};

  bool LocalOnly = false;
  TQXDataSourceType AutoCalcFieldsType = qstLocal;
  bool EventsDisabled = false;
  bool InitPending = false;
  bool PropertiesChanged = true;

  // Flags, changed through their setters.
  bool AutoCalcFields = false;
  bool AutoLinks = false;
  bool AutoLookupFields = false;
  bool AutoMasters = false;
  bool AutoTransaction = false;
  bool DeletedRecords = false;
  bool Exclusive = false;
  bool FilteredRecords = false;
  bool Flushing = false;
  bool ReadOnly = false;
  bool StrictAppend = false;
  bool StrictSeek = true;
  bool Caching = false;
  bool AdvancedMode = false;

  TQXClient* Client = nullptr;
  bool ClientGuard = false;
  std::uint64_t agentSession_ = 0;
  // Whether the last CheckClient raised: its error is on its way to the
  // caller (every exchange starts with the check).
  bool checkRaised_ = false;

  std::vector<std::uint8_t> RecordBuffer;
  std::size_t viewLength_ = TQXNWStateBlock::kSize;
  std::vector<TQXNWViewEntry> Layout;
  std::vector<TQXFieldInfo> FieldsInfo;
  std::vector<TQXIndexInfo> IndexesInfo;

  bool CachedExists = false;
  TQXCodePage CachedCodePage = qcpDefault;
  std::string CachedFileName;
  std::int16_t CachedFieldsCount = 0;
  std::uint8_t CachedIndexesCount = 0;
  std::string CachedPrimaryFieldName;
  double CachedVersion = 0;

  std::string Location, TableName, Password, Alias;
  TQXCodePage CodePage = qcpDefault;
  platform::TGUID GUID{};
  bool Active = false;
  std::string Filter, LocateKey, IndexName;
  TQXDeviceType Device = qdtDrive;
};

}  // namespace qx
