// TQXTable: the table object of the local engine. On top of the filtered
// data set it holds the table's field objects (its views), lookup links to
// other tables, master relations that range it on another table's current
// record, default values for new records and a stack of saved states, and
// fires a Before and an After event around every operation that moves or
// changes the current record.
//
// The record-update cycle. After every change of the current record the
// table brings its links and lookup fields (flag 1), its calculated fields
// (flag 2) and its detail tables (flag 4) up to date, each behind a switch
// of its own. AutoUpdateCount suspends all of it while it is below 0: bulk
// work brackets itself with DisableAutoUpdate and EnableAutoUpdate, which
// nest, and closing the table stops the cycle until the next opening.
//
// Event-wrapped operations. Each runs: the Before event of its group (a
// refusal ends the operation, see the table in table.cpp); the data set's
// step; RecordChanged; for some, RefreshMasters; the After event. They hide
// the data set's operations of the same name without overriding them: the
// data set's own inner calls (a move posting a pending edit, a rebuild
// closing and reopening the files) keep running without events. Where the
// data set's operation is virtual, the table's is a member template, which
// never overrides; calls look the same (table.Post()).
//
//   table.cpp            object, lifecycle, switches, update cycle, events
//   table_relations.cpp  key-field lists, links and masters
//   table_states.cpp     defaults and saved states
//   table_fields.cpp     the views list
//   table_views.cpp      views accessors, Locate, ReadDump, field setters
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/notification_registry.h"
#include "tables/datasets/soft_data_set.h"
#include "tables/datasets/table_fields.h"
#include "tables/datasets/table_relations.h"
#include "tables/datasets/table_states.h"

namespace qx {

class TQXField;
class TQXLongStringDataField;
class TQXLookupField;
class TQXMemorySheet;

// A Before event: Allow comes preset to true; false refuses the operation.
using TQXTableBeforeEvent = std::function<void(bool& allow)>;
using TQXTableEvent = std::function<void()>;

// Record-update flags.
enum : std::uint8_t { kUpdateLinks = 1, kUpdateCalcFields = 2, kUpdateDetails = 4, kUpdateAll = 7 };

// "Only count up" for EnableAutoUpdate.
inline constexpr std::int32_t kAutoUpdateCountUp = 2147483647;

// Detail callbacks of a master table: an object and a routine that takes it.
using TQXUpdateDetailProc = void (*)(void* object);

class TQXTableUpdateDetailObjects : public TQXNotificationRegistry {
 public:
  ~TQXTableUpdateDetailObjects() override { ReleaseAll(); }

 protected:
  void ReleaseItem(void* item) override;
  bool MatchItem(void* entryItem, void* item) const override;
  void NotifyItem(void* item) override;
};

// Nothing for a null object or routine; a pair already registered only
// counts once more.
void RegisterUpdateDetail(TQXTableUpdateDetailObjects& registry, void* object, TQXUpdateDetailProc proc);
void UnregisterUpdateDetail(TQXTableUpdateDetailObjects& registry, void* object, TQXUpdateDetailProc proc);

// The four automatic switches, in the order links, calculated fields,
// lookup fields, masters.
struct TQXAutoFlags {
  bool Links = false;
  bool CalcFields = false;
  bool LookupFields = false;
  bool Masters = false;
};

class TQXTable : public TQXSoftDataSet {
 public:
  TQXTable();
  ~TQXTable() override;

  // ---- lifecycle -------------------------------------------------------
  template <class = void>
  void OpenTable() {
    OpenTableWithEvents();
  }
  template <class = void>
  void CloseTable(bool save) {
    CloseTableWithEvents(save);
  }
  // The opening and closing steps without events.
  void DoOpenTable() { TQXSoftDataSet::OpenTable(); }
  void DoCloseTable(bool save);
  void SafeCloseTable();
  void SafeOpenTable();

  std::string GetTableName() const { return TQXSoftDataSet::GetTableName(); }
  std::string GetLocation() const { return TQXSoftDataSet::GetLocation(); }
  std::string GetPassword() const { return TQXSoftDataSet::GetPassword(); }
  // A change (compared trimmed and upper-cased) rebinds the data views when
  // the password matches the table's.
  void SetTableName(const std::string& name);
  void SetLocation(const std::string& folder);
  // A change (exact) to a non-empty password rebinds the data views when it
  // matches the table's.
  void SetPassword(const std::string& password);
  bool GetDeletedRecords() const { return TQXSoftDataSet::GetDeletedRecords(); }

  // ---- automatic updates -----------------------------------------------
  bool GetAutoLinks() const;
  bool GetAutoMasters() const;
  bool GetAutoCalcFields() const { return AutoCalcFields; }
  bool GetAutoLookupFields() const { return AutoLookupFields; }
  // Each writes the live switch and its stored and kept copies.
  void SetAutoLinks(bool value);
  void SetAutoCalcFields(bool value);
  void SetAutoLookupFields(bool value);
  // Also applies the masters of an open table that are not applied yet.
  void SetAutoMasters(bool value);
  void StoreAutoFlags();
  void KeepAutoFlags(bool store);
  // Answers the counter after the decrement; force then sets it to -1.
  std::int32_t DisableAutoUpdate(bool force);
  // kAutoUpdateCountUp only counts up; any other value is taken first.
  void EnableAutoUpdate(std::int32_t value);

  // ---- the record-update cycle -----------------------------------------
  virtual void UpdateRecord(std::uint8_t flags);
  void RecordChanged() override { UpdateRecord(kUpdateAll); }
  void UpdateLinks();
  void UpdateLookups(bool linksUpdated);
  void CalculateFields();
  void RefreshRecord();
  void UpdateDetails();
  void RefreshMasters();
  template <class = void>
  void ResetPosition() {
    ResetPositionAndViews();
  }
  void RegisterDetail(void* object, TQXUpdateDetailProc proc) { RegisterUpdateDetail(DetailRegistry, object, proc); }
  void UnregisterDetail(void* object, TQXUpdateDetailProc proc) {
    UnregisterUpdateDetail(DetailRegistry, object, proc);
  }
  void NotifyDetails() { DetailRegistry.Notify(); }
  void DoUpdateLinks() { UpdateLinks(); }
  void DoUpdateDetails() { UpdateDetails(); }

  // ---- event-wrapped operations ----------------------------------------
  template <class = void>
  void Refresh() {
    RefreshWithEvents();
  }
  template <class = void>
  void Delete() {
    DeleteWithEvents();
  }
  template <class = void>
  void Recall() {
    RecallWithEvents();
  }
  template <class = void>
  void Append(std::uint8_t lockMode = 0) {
    AppendWithEvents(lockMode);
  }
  // A refused post discards the record's changes.
  template <class = void>
  void Post() {
    PostWithEvents();
  }
  template <class = void>
  void Edit(std::uint8_t lockMode = 0) {
    EditWithEvents(lockMode);
  }
  template <class = void>
  void Cancel() {
    CancelWithEvents();
  }
  template <class = void>
  void SetDeletedRecords(bool value) {
    SetDeletedRecordsWithEvents(value);
  }
  void GotoRecordNo(std::int64_t recNo);
  std::int64_t MoveBy(std::int64_t count);
  void First();
  void Last();
  void Next();
  void Prior();
  void GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key, std::int64_t recNo);
  bool FindKeyData(const std::uint8_t* key);
  bool FindKey(const TQXKeyItems& items);
  bool GotoKey();
  void FindNearestData(const std::uint8_t* key);
  void FindNearest(const TQXKeyItems& items);
  void GotoNearest();
  void ApplyRange();
  void CancelRange();
  void RestoreRange();
  void GotoBookmark(const TQXBookmark& bookmark);
  void GotoSavedBookmark();
  void ApplyFilter();
  void CancelFilter();
  void RestoreFilter();
  bool FindLocateKey(bool next);

  // The inner steps, without events (sheet loading and the providers use
  // them).
  void DoAppend(std::uint8_t lockMode);
  void DoGotoRecordNo(std::int64_t recNo);
  void DoPost();
  void DoEdit(std::uint8_t lockMode);
  void DoCancel();
  // Templates: the record store's own DoFirst and DoLast are virtual.
  template <class = void>
  void DoFirst() {
    TQXSoftDataSet::First();
    RecordChanged();
  }
  template <class = void>
  void DoLast() {
    TQXSoftDataSet::Last();
    RecordChanged();
  }
  void DoNext();
  void DoPrior();

  // ---- links and masters (table_relations.cpp) --------------------------
  bool AddLink(const std::string& ownerKeyFields, TQXTable* linkedTable, const std::string& indexName,
               const std::string& linkedKeyFields);
  void DeleteLink(TQXTable* linkedTable);
  void ClearLinks();
  void ApplyLinks();
  void CancelLinks();
  bool GetLinksApplied() const;
  void GetLinks(TQXTablesLinks& links);
  void SetLinks(const TQXTablesLinks& links);
  void GetLinkFields(TQXTable* linkedTable, TQXLinkFields& fields, const TQXField* field);
  void GetLinkValues(TQXTable* linkedTable, const TQXLinkFields& fields, TQXLinkValues& values);
  bool GetLinkFound(TQXTable* linkedTable);
  bool AllLinksFound();
  TQXTableMaster* AddMaster(TQXTable* masterTable, const std::string& indexName, const std::string& masterKeyFields,
                            const std::string& detailKeyFields);
  void DeleteMaster(TQXTable* masterTable);
  void ClearMasters();
  void ApplyMasters();
  void CancelMasters();
  void GetMasters(TQXTablesMasters& masters);
  void SetMasters(const TQXTablesMasters& masters);
  void LocateMasters();

  // ---- defaults and saved states (table_states.cpp) ----------------------
  void AddDefault(const std::string& name, const TVariant& value);
  void ClearDefaults();
  void ApplyDefaults();
  void SaveState();
  void RestoreState();

  // ---- views, locate, sheet loading, field setters (table_views.cpp) -----
  TQXField* ViewByName(const std::string& name);
  TQXField* ViewByAlias(const std::string& alias);
  TQXField* ViewByFieldIndex(std::int16_t fieldNo);
  TQXField* GetField(int index);
  TQXField* FindView(const std::string& name, int fieldNo);
  std::int16_t GetFieldCount() const;
  bool GetHasFields() const { return GetFieldCount() > 0; }
  bool HasField(const TQXField* field) const;
  void ClearView();
  template <class F>
  void DeleteView(F*& field);
  // The views list's adding operations under the table's names:
  // AddByteView, ..., AddVarBytesView, AddIntegerCalculatedView, ...
#define QX_ADD_DATA_VIEW(Class, code) \
  void Add##Class##View(TQXField*& field, const std::string& name, const std::string& alias);
  QX_DATA_FIELD_CLASSES(QX_ADD_DATA_VIEW)
  QX_ADD_DATA_VIEW(VarBytes, qftVarBytes)
#undef QX_ADD_DATA_VIEW
#define QX_ADD_CALCULATED_VIEW(Class, code) \
  void Add##Class##CalculatedView(TQXField*& field, const std::string& name, const std::string& alias);
  QX_CALCULATED_FIELD_CLASSES(QX_ADD_CALCULATED_VIEW)
#undef QX_ADD_CALCULATED_VIEW
  void AddLookupView(TQXLookupField*& field, TQXField* source, TQXField* result, const std::string& name,
                     const std::string& alias);

  bool Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts, bool fromCurrent,
              std::uint8_t options);
  static void NormalizeLocateText(std::string& text, std::uint8_t options);
  bool MatchLocateValues(std::uint8_t options, int last);
  // MatchLocateValues for a scan whose compared views are all text columns
  // of this table, each checked once before the scan.
  bool MatchScannedTexts(std::uint8_t options, int last);
  bool MatchLocateText(std::string_view text, const std::u16string& wanted, std::uint8_t options) const;
  void ReadDump(TQXMemorySheet* sheet, const std::vector<TQXField*>& fields, bool forward, bool append);

  void EmptyField(const std::string& name, int fieldNo);
  void SetFieldAsString(const std::string& name, const std::string& text);
  void SetFieldAsStringSafe(int fieldNo, const std::string& text);
  void SetFieldAsStringSafeByName(const std::string& name, const std::string& text);
  void SetFieldAsVariant(int fieldNo, const TVariant& value);
  void SetFieldAsVariantByName(const std::string& name, const TVariant& value);
  void SetFieldBoolean(const std::string& name, std::uint8_t value, int fieldNo);
  void SetFieldBytes(const std::string& name, const void* buffer, std::uint16_t size, int fieldNo);
  void SetFieldCardinal(const std::string& name, int fieldNo, std::uint64_t value);
  void SetFieldCurrency(const std::string& name, int fieldNo, std::int64_t scaled);
  void SetFieldGUID(const std::string& name, const platform::TGUID& value, int fieldNo);
  void SetFieldDateTime(const std::string& name, int fieldNo, double value);
  void SetFieldFloat(const std::string& name, int fieldNo, long double value);
  void SetFieldInteger(const std::string& name, int fieldNo, std::int64_t value);
  void SetFieldLongMemo(const std::string& name, const std::string& text, int fieldNo);
  void SetFieldLongString(const std::string& name, const std::string& text, int fieldNo);
  void SetFieldMemo(const std::string& name, const std::string& text, int fieldNo);
  void SetFieldRawBytes(const std::string& name, const std::string& raw, int fieldNo);
  void SetFieldRawString(const std::string& name, const std::string& raw, int fieldNo);
  void SetFieldString(const std::string& name, const std::string& text, int fieldNo);
  void SetFieldUnicodeMemo(const std::string& name, const std::u16string& text, int fieldNo);
  void SetFieldUnicodeString(const std::string& name, const std::u16string& text, int fieldNo);
  void SetFieldVarBytes(const std::string& name, const void* buffer, std::int64_t size, int fieldNo);
  void SetFieldWideMemo(const std::string& name, const std::u16string& text, int fieldNo);
  void SetFieldWideString(const std::string& name, const std::u16string& text, int fieldNo);

  std::unique_ptr<TQXDataArrayCursor> CreateCursor() override;

  // ---- state -----------------------------------------------------------
  std::unique_ptr<TQXTableViews> Views;
  TQXTableLinks Links;
  TQXTableMasters Masters;
  TQXTableDefaults Defaults;
  TQXTableStates States;
  TQXTableUpdateDetailObjects DetailRegistry;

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
  TQXTableEvent OnCalcFields, OnLookupFields, OnReadDumpRecord, OnWriteDumpRecord;
  // Fired after a link repositioned this table and on a detail table after
  // its master's record changed.
  TQXTableEvent OnRelationUpdate;

  bool AutoCalcFields = false;
  bool AutoLookupFields = false;
  std::vector<TQXField*> LocateFields;
  std::vector<std::string> LocateTexts;
  // The keys as code units, the units each stored byte compares as, and
  // the views whose text is read in place.
  std::vector<std::u16string> LocateKeys;
  std::array<char16_t, 256> LocateUnits{};
  std::vector<TQXLongStringDataField*> LocateInPlace;
  std::int32_t AutoUpdateCount = -1;
  TQXAutoFlags StoredAutoFlags;
  TQXAutoFlags KeptAutoFlags;
  bool AutoFlagsKept = false;
  // Opening prepares the relations and starts the automatic updates,
  // closing stops them.
  bool AutoOpenRelations = true;
  bool EventsDisabled = false;
  // The OnReadDumpRecord handler reads and writes only the row being loaded
  // (no moves, no searches, nothing through the tags): a load it watches
  // may then build the keys once at its end like an unwatched one.
  bool ReadDumpRecordRowOnly = false;
  // Set by the table's component while a form is being designed: key-field
  // lists are then not resolved.
  bool DesignMode = false;

  // The table's own errors (views, relations, defaults, locating, loading)
  // carry the table's folder and name like every error of the record
  // store, but leave the table open and an edit or insert pending: they
  // report a caller's mistake, not damage to the files, and must not cost
  // the row being edited.
  [[noreturn]] void TableError(const char* method, const std::string& msg) const;
  [[noreturn]] void TableErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const;

  // The Before event allows (also when events are off or it is unset).
  bool DoBeforeEvent(const TQXTableBeforeEvent& event) const;
  void DoAfterEvent(const TQXTableEvent& event) const;

 private:
  // The link update restores the linked table's Bof and Eof after it
  // cleared the position.
  friend class TQXTablesLink;
  void OpenTableWithEvents();
  void CloseTableWithEvents(bool save);
  void ResetPositionAndViews();
  void RefreshWithEvents();
  void DeleteWithEvents();
  void RecallWithEvents();
  void AppendWithEvents(std::uint8_t lockMode);
  void PostWithEvents();
  void EditWithEvents(std::uint8_t lockMode);
  void CancelWithEvents();
  void SetDeletedRecordsWithEvents(bool value);
  // Rebinds the data views after a name, folder or password change.
  void RebindDataViews();
  // The views' field setters' common part: the bound view's read-only
  // check before the write, its change notification after it.
  template <class Write>
  void WriteThroughView(const std::string& name, int fieldNo, const char* operation, Write write);
  void DeleteViewObject(TQXField*& field);
  // A handler would run while ReadDump appends its rows.
  bool LoadObserved(const std::vector<TQXField*>& fields) const;
};

// A table's saved position: every move through it is one of the table's
// own, with scroll events and the record-update cycle; restoring a position
// also re-applies the masters.
class TQXTableCursor : public TQXSoftDataSetCursor {
 public:
  explicit TQXTableCursor(TQXTable* table) : TQXSoftDataSetCursor(table), table_(table) {}
  TQXTable& GetTable() const { return *table_; }
  void Next() override { table_->Next(); }
  void Prior() override { table_->Prior(); }
  void GotoRecNo(std::int64_t recNo) override { table_->GotoRecordNo(recNo); }
  std::int64_t GetRecNo() override { return table_->TQXSoftDataSet::GetRecordNo(); }

  using TQXSoftDataSetCursor::GotoBookmarkData;
  void GotoBookmarkData(const TQXDataSetCursorRec& bookmark) override {
    table_->GotoKeyRecord(bookmark.TagName, bookmark.Parts, KeyOf(bookmark), bookmark.RecNo);
  }

 private:
  TQXTable* table_;
};

template <class F>
void TQXTable::DeleteView(F*& field) {
  TQXField* f = field;
  DeleteViewObject(f);
  field = static_cast<F*>(f);
}

}  // namespace qx
