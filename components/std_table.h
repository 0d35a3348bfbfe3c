// TQXCustomStdTable: a local table of the engine shown through the
// platform's dataset interface (platform/dataset.h), so that code written
// for that interface walks, bookmarks, searches and links it like any
// other dataset.
//
// The adapter owns a table provider that it never switches to a data
// client: every record access goes to a local TQXTable. The cursor state
// tracks where the engine stands relative to the active record: 0 no
// record, 1 before the first record (after InternalFirst), 2 on a record,
// 3 after the last record (after InternalLast).
//
// The record buffer's bytes are the bookmark block (its fixed part, then
// the record's key in the current tag), then one null flag per field; the
// field values (data, calculated and lookup) are read into the buffer with
// its bookmark. The bookmark block (TQXStdBookmark) names the index tag by
// its position in the table's tag list, never by an address, and keeps
// the record number as a full 64-bit number, so a bookmark stays valid
// across copies and for records beyond 2^31.
//
// Editing. Edit and Insert put the engine's record in edit or insert
// state at once (so a lock or a refusal shows at once), and each value
// set goes through the engine's own conversion, so a bad value raises at
// the field and the buffer shows what will be written. The buffer keeps
// the values and which fields changed: when the engine drops its edit
// without writing (its BeforePost refused: the engine cancels), the
// adapter's Post raises EAbort, the dataset stays in its edit state, and
// the next Post or value puts the engine back in edit and writes the
// values again. The provider's AfterPost event is the adapter's own, to
// know that a post wrote.
//
// Set-key state. While the adapter builds the key of its master's range it
// is in the set-key state, and the fields read and write the key being
// built, not a record; every data event of that time goes out as "anything
// may have changed", since the followers cannot show a key field by field.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/database.h"
#include "components/provider_table.h"
#include "platform/dataset.h"
#include "platform/streams.h"

namespace qx::components {

// The bookmark block of a record buffer.
struct TQXStdBookmark {
  // The platform's bookmark flags, as the block stores them.
  enum : std::uint8_t {
    kCurrent = platform::bfCurrent,
    kBOF = platform::bfBOF,
    kEOF = platform::bfEOF,
    kInserted = platform::bfInserted,
  };
  static constexpr std::size_t kSize = 34;  // 1 + 8 + 4 + 4 + 16 + 1
  static constexpr std::size_t kFlagOffset = 33;

  bool Deleted = false;
  std::int64_t RecNo = 0;
  std::int32_t Tag = -1;  // position in the tag list; -1 record order
  TQIPosition Position;
  std::uint8_t Flag = kCurrent;

  void EncodeTo(std::uint8_t* out) const;
  // Raises the library's error when the bytes are short.
  static TQXStdBookmark DecodeFrom(const std::uint8_t* bytes, std::size_t size);
};

class TQXCustomStdTable;

// A saved state of the adapter: two blocks of bytes it owns.
struct TQXStdTableState {
  std::array<std::vector<std::uint8_t>, 2> Blocks;
};

// The adapter's list of saved states. The adapter creates it with itself
// and frees it (and every state in it) with itself, and keeps it across
// opens and closes; nothing in the adapter fills or reads it: it is there
// for code built on the adapter that wants states to live exactly as long.
class TQXStdTableStates {
 public:
  std::size_t Count() const { return items_.size(); }
  TQXStdTableState& Add() { return *items_.emplace_back(std::make_unique<TQXStdTableState>()); }
  TQXStdTableState& operator[](std::size_t i) { return *items_.at(i); }
  void Delete(std::size_t i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TQXStdTableState>> items_;
};

// A stream over a blob field of the adapter's active record. Read mode
// reads the value the record has (a null field has size 0 and reads
// zeros); write mode, on a record being edited, starts the blob empty and
// sets the field's value after every write. Used against its mode it
// raises "Stream not in read mode" or "Stream not in write mode".
class TQXBlobStream : public platform::TStream {
 public:
  enum : std::uint8_t { kRead = 0, kWrite = 1 };
  TQXBlobStream(TQXCustomStdTable& table, platform::TField& field, std::uint8_t mode);
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

 private:
  void Store();

  TQXCustomStdTable& table_;
  platform::TField& field_;
  std::uint8_t mode_;
  std::string data_;
  std::int64_t position_ = 0;
};

class TQXCustomStdTable : public platform::TDataSet {
 public:
  explicit TQXCustomStdTable(platform::TComponent* owner = nullptr);
  ~TQXCustomStdTable() override;
  const platform::TMetaClass& ClassInfo() const override;
  static const platform::TMetaClass& StaticClass();

  TQXProviderTable& Provider() { return *provider_; }
  TQXStdTableStates& States() { return *states_; }

  // ---- what to open (kept here, given to the provider while closed) ----
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  std::string GetLocation() const { return location_; }
  void SetLocation(const std::string& location);
  const std::string& IndexName() const { return indexName_; }
  // On an open table the engine changes tag and the first record shows.
  void SetIndexName(const std::string& name);
  void SetPassword(const std::string& password) { provider_->SetPassword(password); }
  void SetCodePage(TQXCodePage codePage) { provider_->SetCodePage(codePage); }
  bool GetReadOnly() const { return provider_->GetReadOnly(); }
  void SetReadOnly(bool value) { provider_->SetReadOnly(value); }
  void SetFlushing(bool value) { provider_->SetFlushing(value); }
  void SetStrictSeek(bool value) { provider_->SetStrictSeek(value); }
  std::string GetIndexName() const { return provider_->GetIndexName(); }
  std::string GetMasterFields() const { return MasterLink().FieldNames(); }
  // The master's fields named by MasterFields and the detail's fields of
  // the current index (IndexName's, else the primary key's), in order;
  // both empty without a master or master fields.
  void GetDetailLinkFields(std::vector<platform::TField*>& masterFields, std::vector<platform::TField*>& detailFields);
  void SetMasterFields(const std::string& names) { TDataSet::SetMasterFields(names); }

  // ---- the database it takes its settings from ----------------------------
  // Location, code page, password, flushing and read-only, taken while the
  // adapter is closed (now, and whenever the database's settings change).
  TQXComDataBase* DataBase() const { return dataBase_; }
  void SetDataBase(TQXComDataBase* dataBase);
  void TakeDataBaseSettings(TQXComDataBase* dataBase, platform::TComponent* adapter);
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  // ---- filters: the engine's expression ------------------------------------
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& text);
  bool Filtered() const { return filtered_; }
  // On an open dataset the first record that passes shows.
  void SetFiltered(bool value);
  const std::string& PrimaryFieldName() const { return primaryField_; }
  std::uint8_t CursorState() const { return cursorState_; }

  bool GetActive() const { return Active(); }
  void SetActive(bool value) override;
  // Read from a form: the filter text reaches the provider here, and a
  // table left closed has its fields' information read.
  void Loaded() override;
  bool IsSequenced() override { return false; }
  bool GetCurrentRecord(platform::TRecordBuffer& buffer) override;
  bool GetIsIndexField(const platform::TField& field) override;
  // The flag byte of the buffer's bookmark block.
  platform::TBookmarkFlag GetBookmarkFlag(const platform::TRecordBuffer& buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer& buffer, platform::TBookmarkFlag flag) override;
  std::int64_t RecordCount() override;
  // The active record's number, all 64 bits; 0 without a record.
  std::int64_t RecNo() override;
  void SetRecNo(std::int64_t value) override;
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  // Under the same tag, by the tag's key order with the record numbers as
  // tie-break; otherwise record numbers as signed 64-bit numbers.
  std::int32_t CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
  // Along the tag whose fields are exactly the key fields when there is
  // one, else record by record from the first; no values find nothing.
  bool Locate(const std::string& keyFields, const std::vector<platform::TVariant>& keyValues,
              std::uint8_t options) override;
  // One result field: its value; several: a variant array of their values
  // in the order named; Null when no record matches.
  platform::TVariant Lookup(const std::string& keyFields, const std::vector<platform::TVariant>& keyValues,
                            const std::string& resultFields) override;

  // A stream over a blob field of the active record; mode kWrite needs the
  // record in edit or insert state.
  std::unique_ptr<TQXBlobStream> CreateBlobStream(platform::TField& field, std::uint8_t mode);
  // The library's error with the adapter's name as the second text.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const;

  platform::TVariant GetFieldData(const platform::TField* field) override;
  // Data fields: through the engine's record (see the top of the file);
  // calculated and lookup fields: into the buffer being calculated.
  void SetFieldData(platform::TField* field, const platform::TVariant& value) override;
  // The filter bridge runs the handler on each record the engine checks.
  void SetOnFilterRecord(const platform::TFilterRecordEvent& handler) override;

 protected:
  bool IsCursorOpen() const override { return provider_->GetActive(); }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalFirst() override;
  void InternalLast() override;
  platform::TGetResult GetRecord(platform::TRecordBuffer& buffer, platform::TGetMode mode, bool doCheck) override;
  std::int32_t GetRecordSize() override;
  platform::TBookmark GetBookmarkData(const platform::TRecordBuffer& buffer) override;
  void InternalGotoBookmark(const platform::TBookmark& bookmark) override;
  void InternalSetToRecord(const platform::TRecordBuffer& buffer) override;
  void InternalInitFieldDefs() override;
  void UpdateIndexDefs();
  // In set-key state every event goes out as a data-set change.
  void DataEvent(platform::TDataEvent event, platform::TField* field) override;
  void MasterChanged() override;
  void MasterDisabled() override;

  bool GetCanModify() override { return !GetReadOnly(); }
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InitRecord(platform::TRecordBuffer& buffer) override;
  void InternalInitRecord(platform::TRecordBuffer& buffer) override;
  void ClearCalcFields(platform::TRecordBuffer& buffer) override;
  void DoBeforeInsert() override;
  void DoBeforeEdit() override;

 private:
  std::size_t FlagsOffset() const { return TQXStdBookmark::kSize + static_cast<std::size_t>(keySize_); }
  // The data fields' values where the engine stands, into buffer.
  void ReadValues(platform::TRecordBuffer& buffer);
  // One data field's value into the engine's record and the active buffer.
  void WriteDataField(const platform::TField& field, const platform::TVariant& value);
  bool EngineEditing();
  // Puts the engine back in edit or insert state after it dropped its
  // edit, with the values changed so far.
  void EnsureEngineEditing();
  void EnginePosted() { posted_ = true; }
  // Another table's link moved this one's table.
  void RelationMoved();
  void FilterBridge(bool& accept);
  bool Narrowed();
  void ApplyTableSettings();
  void FixKeySize();
  // The engine's auto-increment hook: the new record's number into the
  // active buffer, then the field's OnChange.
  void AutoIncAssigned();
  void ReadRecord(platform::TRecordBuffer& buffer);
  TQXNWBookmark EngineBookmark(const TQXStdBookmark& block);
  bool LocateRecord(const std::string& keyFields, const std::vector<platform::TVariant>& keyValues,
                    std::uint8_t options);
  std::string FieldText(const platform::TField* field);
  void ApplyMasterLink();
  // After a range or filter is applied: shows the first record let
  // through (none: an empty dataset).
  void ShowNarrowed();

  std::unique_ptr<TQXProviderTable> provider_;
  std::unique_ptr<TQXStdTableStates> states_;
  std::string tableName_;
  std::string location_;
  std::string indexName_;
  std::string primaryField_;
  std::uint8_t cursorState_ = 0;
  // The last auto-increment field, when it has an OnChange handler.
  platform::TField* autoIncField_ = nullptr;
  bool locating_ = false;
  // Key length of the current tag (0 in record order): the bookmark block
  // carries the record's key after its fixed part.
  std::int32_t keySize_ = 0;
  TQXComDataBase* dataBase_ = nullptr;
  std::string filter_;
  bool filtered_ = false;
  // Editing: the record number before the edit or insert, the data
  // fields set since, and whether the engine's last post wrote.
  std::int64_t savedRecNo_ = 0;
  std::vector<bool> changed_;
  bool posted_ = false;
  // The next InternalFirst leaves the engine where it stands.
  bool skipFirst_ = false;
  // The link fields of the master and of this detail, pair by pair.
  std::vector<platform::TField*> masterFields_;
  std::vector<platform::TField*> detailFields_;
};

class TQXStdTable : public TQXCustomStdTable {
 public:
  using TQXCustomStdTable::TQXCustomStdTable;
};

}  // namespace qx::components
