// TQXCustomTable and TQXComTable: the table that forms and the data module
// place. A data source whose engine operations go to an owned table
// provider, so the same component works on a local file table, a memory
// table or a table on the data server, depending only on whether a data
// client is set.
//
// The component keeps its own copies of TableName, Location and IndexName,
// which survive a change of sides; the provider sees them at the next Open
// while the table is closed. The engine's 25 events reach the data source's
// handlers through relays that exist only while a handler is assigned.
//
// Restore on every path: ReadDump gives the controls their level back and
// the engine its settings back however the load ends; ExecuteInTransaction
// never leaves a table inside a transaction it started.
//
// The members the field components, the masters and links collections and
// the database component call keep their names and signatures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/com_client.h"
#include "components/data_source.h"
#include "components/provider_table.h"
#include "foundation/memory_sheet.h"
#include "platform/class_info.h"
#include "tables/datasets/index_tag.h"

namespace qx::components {

class TQXComDataBase;
class TQXCustomField;
class TQXTableLinksCollection;
class TQXTableMastersCollection;

// The provider a table component owns; it adds nothing.
class TQXInternalProviderTable : public TQXProviderTable {
 public:
  using TQXProviderTable::TQXProviderTable;
};

class TQXCustomTable : public TQXComDataSource, public TQXClientUser {
 public:
  explicit TQXCustomTable(TComponent* owner = nullptr);
  ~TQXCustomTable() override;
  void BeforeDestruction() override;

  TQXInternalProviderTable* Provider() const { return provider_.get(); }

  // ---- names and settings ----------------------------------------------------
  // TableName and Location: a change only in letter case or surrounding
  // spaces does nothing. IndexName: any change sends code 7, even closed.
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& location);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  TQXCustomClient* GetClient() const override { return client_; }
  // Every field component loses its engine field before the switch and
  // gets one of the new side after it. An open memory table refuses the
  // change (its rows would be lost).
  void SetClient(TQXCustomClient* client) override;
  void ReleaseClient() override;
  TQXComDataBase* DataBase() const { return dataBase_; }
  void SetDataBase(TQXComDataBase* dataBase);
  bool Exclusive() const;
  void SetExclusive(bool value);
  TQXDeviceType Device() const;
  void SetDevice(TQXDeviceType value);
  bool AutoLinks() const;
  void SetAutoLinks(bool value);
  // True forces AutoLinks on until it is switched off again, which gives
  // AutoLinks back the value it had.
  bool AutoLookupFields() const;
  void SetAutoLookupFields(bool value);
  bool AutoMasters() const;
  void SetAutoMasters(bool value);
  bool AutoOpenRelations() const { return autoOpenRelations_; }
  void SetAutoOpenRelations(bool value) { autoOpenRelations_ = value; }
  bool TransactionControls() const { return transactionControls_; }
  void SetTransactionControls(bool value) { transactionControls_ = value; }
  TQXTableMastersCollection* Masters() const { return masters_.get(); }
  TQXTableLinksCollection* Links() const { return links_.get(); }
  // Writing the collections copies the source's items.
  void SetMasters(TQXTableMastersCollection* value);
  void SetLinks(TQXTableLinksCollection* value);

  std::string Alias() const;
  bool AutoCalcFields() const;
  void SetAutoCalcFields(bool value);
  TQXDataSourceType AutoCalcFieldsType() const;
  void SetAutoCalcFieldsType(TQXDataSourceType value);
  bool AutoTransaction() const;
  void SetAutoTransaction(bool value);
  bool Caching() const;
  void SetCaching(bool value);
  TQXCodePage CodePage() const;
  // A remote table always answers True.
  bool CollisionQuery() const;
  void SetCollisionQuery(bool value);
  bool DeletedRecords() const { return deletedRecords_; }
  std::string Filter() const;
  void SetFilter(const std::string& text);
  bool FilteredRecords() const;
  void SetFilteredRecords(bool value);
  bool Flushing() const;
  void SetFlushing(bool value);
  std::string Password() const;
  void SetPassword(const std::string& value);
  bool ReadOnly() const;
  bool StrictAppend() const;
  void SetStrictAppend(bool value);
  bool StrictSeek() const;
  void SetStrictSeek(bool value);
  // qstRemote while a client is set.
  TQXDataSourceType SourceType() const { return client_ ? qstRemote : qstLocal; }

  // ---- structure ------------------------------------------------------------------
  void CreateTable();
  void AddFieldDef(const std::string& name, TQXFieldType type, std::uint16_t size, bool coded, bool required,
                   std::uint16_t param);
  void AddIndex(const TQXIndexInfo& index);
  void CloseTable(TQXCloseMode mode);
  void EmptyTable();
  void PackTable();
  std::int16_t FieldCount();
  std::int16_t IndexCount();
  void GetFieldInfo(std::int16_t fieldNo, TQXFieldInfo& info);
  void GetIndexInfo(std::int16_t indexNo, TQXIndexInfo& info);
  std::string GetPrimaryFieldName();

  // ---- keys, ranges, search, saved states ------------------------------------------
  void SetKey();
  bool GotoKey();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  bool RangeActive();
  void SetBookmark();
  void GotoSavedBookmark();
  bool Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts, bool fromCurrent,
              std::uint8_t options);
  void SaveState();
  void RestoreState();
  void RecalcRecord(std::uint8_t flags);

  // ---- relations --------------------------------------------------------------------
  // The field numbers of this table that link it to lookupTable (the link
  // whose key fields contain field; none without a field), and
  // lookupTable's current values for them, in the same order. Empty when
  // the two tables are not linked on the same side.
  TQXLinkFields GetLinkFields(TQXCustomTable* lookupTable, TQXCustomField* field);
  TQXLinkValues GetLinkValues(TQXCustomTable* lookupTable, const TQXLinkFields& fields);
  void ApplyMasters();
  void CancelMasters();
  void ApplyLinks();
  void CancelLinks();

  // ---- transactions -------------------------------------------------------------------
  bool StartTransaction(bool flag);
  void PrepareTransaction(std::uint8_t stage);
  void CommitTransaction();
  void RollbackTransaction();
  bool InTransaction();

  // ---- loading answer sheets --------------------------------------------------------
  // Copies the sheet's rows into the table; element j of fields receives
  // column j (a null element skips its column). keep 1 adds the rows,
  // anything else replaces the table's records. A null sheet loads nothing
  // and leaves the table as it was (it must still be open and exclusive on
  // the local engine). Only the local engine loads; a remote table loads
  // nothing. The controls stay silent during the load and hear code 1 once
  // at its end, on every path; rows posted before a failing row stay.
  void ReadDump(TQXMemorySheet* sheet, const std::vector<TQXCustomField*>& fields, bool forward,
                std::uint8_t keep);
  const TQXNotifyEvent& OnReadDumpRecord() const { return onReadDumpRecord_; }
  virtual void SetOnReadDumpRecord(const TQXNotifyEvent& handler);
  // The ReadDumpRecord handler reads and writes only the row being loaded:
  // no moves, no searches in this table. The load then builds the table's
  // keys once at its end instead of row by row.
  bool ReadDumpRecordRowOnly() const { return provider_->GetReadDumpRecordRowOnly(); }
  void SetReadDumpRecordRowOnly(bool value) { provider_->SetReadDumpRecordRowOnly(value); }
  const TQXNotifyEvent& OnWriteDumpRecord() const { return onWriteDumpRecord_; }
  virtual void SetOnWriteDumpRecord(const TQXNotifyEvent& handler);

  // ---- field components (overrides of the data source's) --------------------------
  TQXCustomField* FieldByAlias(const std::string& alias) override;
  TQXCustomField* FieldByName(const std::string& name) override;
  TQXCustomField* GetFieldComponent(std::int32_t fieldNo) override;
  bool IsTableField(const TQXCustomField* field) override;
  // "Field is not created" (operation "AddView") for a field without an
  // engine field.
  void AddField(TQXCustomField* field) override;
  void RemoveField(TQXCustomField* field) override;
  // Frees every field component bound to this table, the ones the form or
  // data module owns too.
  void ClearFields() override;
  std::int32_t GetTableFieldCount() override;
  // Whether the current edit changed a data field; while inserting, a field
  // counts only once it holds a value. False for calculated and lookup
  // fields and for a field not bound to this table.
  bool IsFieldChanged(TQXCustomField* field);
  // Sets EventsLevel and answers the old one.
  std::int32_t SwapEventsLevel(std::int32_t value);

  // Raises the library's error with the table as the sender.
  [[noreturn]] void RaiseTableError(const char* method, const std::string& msg) const;

  // The settings-taking callback the database calls for its linked tables:
  // only while the table is closed.
  void TakeDataBaseSettings(TQXComDataBase* dataBase, TComponent* table);

  // ---- the data source's engine side ---------------------------------------------
  void SetOnAfterCancel(const TQXNotifyEvent& h) override;
  void SetOnAfterClose(const TQXNotifyEvent& h) override;
  void SetOnAfterDelete(const TQXNotifyEvent& h) override;
  void SetOnAfterEdit(const TQXNotifyEvent& h) override;
  void SetOnAfterInsert(const TQXNotifyEvent& h) override;
  void SetOnAfterOpen(const TQXNotifyEvent& h) override;
  void SetOnAfterPost(const TQXNotifyEvent& h) override;
  void SetOnAfterRecall(const TQXNotifyEvent& h) override;
  void SetOnAfterRefresh(const TQXNotifyEvent& h) override;
  void SetOnAfterScroll(const TQXNotifyEvent& h) override;
  void SetOnCalcFields(const TQXNotifyEvent& h) override;
  void SetOnLookupFields(const TQXNotifyEvent& h) override;
  void SetOnBeforeCancel(const TQXExecuteQuery& h) override;
  void SetOnBeforeClose(const TQXNotifyEvent& h) override;
  void SetOnBeforeDelete(const TQXExecuteQuery& h) override;
  void SetOnBeforeEdit(const TQXExecuteQuery& h) override;
  void SetOnBeforeInsert(const TQXExecuteQuery& h) override;
  void SetOnBeforeOpen(const TQXNotifyEvent& h) override;
  void SetOnBeforePost(const TQXExecuteQuery& h) override;
  void SetOnBeforeRecall(const TQXExecuteQuery& h) override;
  void SetOnBeforeRefresh(const TQXExecuteQuery& h) override;
  void SetOnBeforeScroll(const TQXExecuteQuery& h) override;
  void SetOnFilteredRecords(const TQXFilteredRecordsEvent& h) override;

  bool EventsDisabled() const override;
  // Passes the code on only while the engine is open (or for code 4) and
  // every master has its controls enabled.
  void NotifyLinks(std::uint8_t code) override;
  // Also the controls of every linked table.
  std::int32_t DisableControls(bool reset) override;
  void EnableControls(std::int32_t level) override;

  void GetBookmarkData(TQXBookmark& bookmark) override;
  void GotoBookmarkData(const TQXBookmark& bookmark) override;
  bool GetTableActive() const override;
  void InternalAppend(bool flag) override;
  void InternalEdit(bool flag) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRecall() override;
  bool InternalPost() override;
  void InternalClose(TQXCloseMode mode) override;
  std::int64_t InternalMoveBy(std::int64_t distance) override;
  void InternalGotoRecordNo(std::int64_t recNo) override;
  void InternalOpen() override;
  void InternalRefresh() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalNext() override;
  void InternalPrior() override;
  bool GetBofFlag() override;
  bool GetEofFlag() override;
  bool GetEmptyFlag() override;
  std::uint8_t GetState() override;
  std::string GetAlias() override;
  void SetAlias(const std::string& alias) override;
  bool GetRecordDeleted() override;
  TQXCodePage GetCodePage() override;
  void SetCodePage(TQXCodePage codePage) override;
  bool GetDeletedRecords() override;
  void SetDeletedRecords(bool value) override;
  bool GetReadOnly() override;
  void SetReadOnly(bool value) override;
  std::int64_t GetRecordCount() override;
  std::int64_t GetRecordNo() override;
  void SetRecordNo(std::int64_t recNo) override;
  bool HasTableFields() override;
  bool GetExists() override;
  double GetVersion() override;
  std::int32_t DisableAutoUpdate(bool reset) override;
  void EnableAutoUpdate(std::int32_t level) override;
  std::int32_t FieldIndexByName(const std::string& name) override;
  std::int32_t IndexByName(const std::string& name) override;
  void ReadFieldsInfo() override;
  void ReadIndexesInfo() override;
  bool RecordExists(std::int64_t recNo) override;
  platform::TVariant GetFieldAsVariant(std::int32_t fieldNo) override;
  void SetFieldAsVariant(std::int32_t fieldNo, const platform::TVariant& value) override;

  // Another table component hands over its identity and settings (location,
  // name, password, code page, flags) when both are on the same side;
  // anything else, the table itself included, is ignored.
  void Assign(const platform::TPersistent& source) override;
  // At design time the field components bound to the table are renamed
  // with it: the new table name followed by the field's FieldName. Either
  // every name changes or, when one is refused, none does.
  void SetName(const std::string& name) override;
  void Notification(TComponent* component, platform::TOperation operation) override;
  void Loaded() override;
  // A form writes the field components bound to the table inside it.
  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;

 protected:
  // The components' close: the provider, then the engine's masters and
  // links (the items keep their Applied flags).
  virtual void DoCloseTable(TQXCloseMode mode);
  // Gives the provider Location, TableName and IndexName while the table
  // is closed and named; answers whether it did.
  bool PushNames();
  // The field components bound to this table: the table's own first, then
  // its owner's; the first one, or null.
  TQXCustomField* FirstBoundField() const;
  void FreeBoundFields();

  std::unique_ptr<TQXInternalProviderTable> provider_;
  std::unique_ptr<TQXTableMastersCollection> masters_;
  std::unique_ptr<TQXTableLinksCollection> links_;
  TQXCustomClient* client_ = nullptr;
  TQXComDataBase* dataBase_ = nullptr;
  std::string tableName_;
  std::string location_;
  std::string indexName_;
  bool autoOpenRelations_ = true;
  bool transactionControls_ = false;
  bool deletedRecords_ = false;
  // AutoLinks as it was before AutoLookupFields forced it on.
  bool savedAutoLinks_ = false;
  TQXNotifyEvent onReadDumpRecord_;
  TQXNotifyEvent onWriteDumpRecord_;

 private:
  // Moves the provider and the fields to the client's side (nil: local).
  void SwitchSides(TQXCustomClient* client);
  // Every field component gets an engine field of the provider's side;
  // with skipFailures a field that cannot is left without one.
  void RebindFields(bool skipFailures);
  // SwitchSides, then an open table opens again on the new side (or back
  // on the old one when the new cannot open it, and raises).
  void ChangeClient(TQXCustomClient* client);
  // The relays the provider calls; each hands the engine's event to the
  // data source's DoQuery or DoNotify with its kind.
  void RelayBeforeCancel(bool& allow) { DoQuery(qqkCancel, allow, OnBeforeCancel()); }
  void RelayBeforeDelete(bool& allow) { DoQuery(qqkDelete, allow, OnBeforeDelete()); }
  void RelayBeforeEdit(bool& allow) { DoQuery(qqkEdit, allow, OnBeforeEdit()); }
  void RelayBeforeInsert(bool& allow) { DoQuery(qqkInsert, allow, OnBeforeInsert()); }
  void RelayBeforePost(bool& allow) { DoQuery(qqkPost, allow, OnBeforePost()); }
  void RelayBeforeRecall(bool& allow) { DoQuery(qqkRecall, allow, OnBeforeRecall()); }
  void RelayBeforeRefresh(bool& allow) { DoQuery(qqkRefresh, allow, OnBeforeRefresh()); }
  void RelayBeforeScroll(bool& allow) { DoQuery(qqkScroll, allow, OnBeforeScroll()); }
  void RelayAfterCancel() { DoNotify(qqkCancel, OnAfterCancel()); }
  void RelayAfterClose() { DoNotify(qqkClose, OnAfterClose()); }
  void RelayAfterDelete() { DoNotify(qqkDelete, OnAfterDelete()); }
  void RelayAfterEdit() { DoNotify(qqkEdit, OnAfterEdit()); }
  void RelayAfterInsert() { DoNotify(qqkInsert, OnAfterInsert()); }
  void RelayAfterOpen() { DoNotify(qqkOpen, OnAfterOpen()); }
  void RelayAfterPost() { DoNotify(qqkPost, OnAfterPost()); }
  void RelayAfterRecall() { DoNotify(qqkRecall, OnAfterRecall()); }
  void RelayAfterRefresh() { DoNotify(qqkRefresh, OnAfterRefresh()); }
  void RelayAfterScroll() { DoNotify(qqkScroll, OnAfterScroll()); }
  void RelayCalcFields() { DoNotify(qqkCalcFields, OnCalcFields()); }
  void RelayLookupFields() { DoNotify(qqkLookupFields, OnLookupFields()); }
  void RelayBeforeOpen() { DoNotify(qqkOpen, OnBeforeOpen()); }
  void RelayBeforeClose() { DoNotify(qqkClose, OnBeforeClose()); }
  // Called directly, whatever EventsDisabled says.
  void RelayFilterRecord(bool& accept) { OnFilteredRecords()(this, accept); }
  void RelayReadDumpRecord() { onReadDumpRecord_(this); }
  void RelayWriteDumpRecord() { onWriteDumpRecord_(this); }
  // A master or a linked table moved this one.
  void RelationMoved() { NotifyLinks(qncScrolled); }

  // Flagged provider call: ExecuteFlag reset first, the code sent only
  // when it stayed True.
  template <class Call>
  decltype(auto) Flagged(std::uint8_t code, Call&& call);

  // The four watchers of 5.108 (static: the provider keeps plain routines).
  static void OwnLinksWatcher(platform::TObject* watched, platform::TObject* component, std::uint8_t code);
  static void OwnMastersWatcher(platform::TObject* watched, platform::TObject* component, std::uint8_t code);
  static void LinkedTableChanged(platform::TObject* watched, platform::TObject* component, std::uint8_t code);
  static void MasterTableChanged(platform::TObject* watched, platform::TObject* component, std::uint8_t code);

  friend class TQXTableMastersItem;
  friend class TQXTableLinksItem;
};

// Publishes the table's properties for form streaming.
class TQXComTable : public TQXCustomTable {
 public:
  using TQXCustomTable::TQXCustomTable;
  QX_PUBLISHED();
};

// The data source as a table component when it is one, else null.
TQXCustomTable* AsCustomTable(TQXComDataSource* dataSource);

// Runs a control's action, wrapped in a transaction when the data source
// is a table with TransactionControls (and, with onlyWhenBrowsing, not
// editing). An error rolls the transaction back (even when onError raises)
// and the first error propagates; after runs on every path. A table already
// in a transaction runs the action alone.
using TQXTransactionStep = std::function<void()>;
void ExecuteInTransaction(TQXComDataSource* dataSource, bool onlyWhenBrowsing, const TQXTransactionStep& action,
                          const TQXTransactionStep& onError, const TQXTransactionStep& after);

}  // namespace qx::components
