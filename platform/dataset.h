// The part of the platform's dataset interface that a table adapter
// implements: field definitions and fields, index definitions, a cursor
// with one active record buffer, bookmarks, navigation, Locate and Lookup,
// and a master link that follows another dataset.
//
// The dataset keeps the platform's division of work: it owns the record
// buffers and the Bof/Eof flags and calls the descendant's Internal*
// operations and GetRecord to move and read; the descendant owns the
// cursor and says what a record buffer holds. A record buffer holds a byte
// block of GetRecordSize bytes and the field values, and a bookmark is the bytes the descendant
// copies out of a buffer: no address is ever part of either, so a bookmark
// stays meaningful for as long as its record exists.
//
// One record buffer is active at a time (there is no window of buffers):
// a move that fails leaves the active record in place and marks the cursor
// as moved away, and the next move puts the cursor back on the active
// record first (InternalSetToRecord).
//
// Editing follows the platform's order: Edit, Insert and Append put the
// active buffer in edit or insert state; Post checks the required fields
// and calls InternalPost, Cancel calls InternalCancel, and either reads the
// record the cursor then stands on. A Before handler refuses by raising
// (EAbort is the silent way); a refused or failed Post leaves the dataset
// in its edit state with the buffer's values untouched, so nothing typed
// is lost and the Post can be tried again or cancelled.
//
// Calculated and lookup fields live in the record buffer beside the data
// fields; GetCalcFields fills them while a record is read: the lookup
// fields from their lookup datasets, then OnCalcFields when AutoCalcFields
// is on. While it runs (and while a descendant runs a filter handler) the
// fields read and write a temporary buffer, not the active one
// (CurrentBuffer).
//
// Each record buffer carries a bookmark flag, kept by the descendant in
// its bytes: bfCurrent for a record read from the table, bfInserted or
// bfEOF for a new record that Insert or Append made and that has no place
// in the table yet. Only a current record has a bookmark and a place to
// put the cursor back on.
//
// What happens to the dataset reaches its data links as data events
// (DataEvent): a changed state, a changed field of the active record, a
// scroll, or "anything may have changed". A descendant may reshape the
// events before they go out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/abort_error.h"
#include "platform/components.h"
#include "platform/db_field_type.h"
#include "platform/variant.h"

namespace qx::platform {

class TDataSet;
class TField;
class TDataLink;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
// Accept comes in true; a handler that sets it false hides the record.
using TFilterRecordEvent = TEvent<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = TEvent<void(TField* Sender)>;

// The dataset's own error texts.
inline constexpr char kMsgNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char kMsgDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char kMsgDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char kMsgDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char kMsgFieldReadOnly[] = "Field '%s' cannot be modified";
inline constexpr char kMsgFieldRequired[] = "Field '%s' must have a value";
inline constexpr char kMsgFieldNotFound[] = "Field '%s' not found";
inline constexpr char kMsgFieldDuplicate[] = "Duplicate field name '%s'";
inline constexpr char kMsgFieldType[] = "Field '%s' is not of the type of the table's field of that name";
inline constexpr char kMsgFieldsOnOpen[] = "Cannot add a field to an open dataset";
inline constexpr char kMsgLookupIncomplete[] = "Lookup field '%s' needs its dataset, key fields and result field";
inline constexpr char kMsgLookupSelf[] = "Lookup field '%s' cannot look up its own dataset";
// Replaces the one %s of a message text.
std::string FormatMsg(const char* text, const std::string& arg);

using TBookmark = std::vector<std::uint8_t>;

// A record buffer: the descendant's bytes (GetRecordSize of them: its
// bookmark block and flags) and the record's field values.
struct TRecordBuffer {
  std::vector<std::uint8_t> Bytes;
  std::vector<TVariant> Values;
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
// Where a record buffer's record stands (see the top of the file).
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
// What a data link hears: a field of the active record changed (with the
// field), the active record's values changed, anything may have changed,
// the active record moved, the state changed; and, while a record is
// edited, that a post is about to read the fields (deUpdateRecord) or that
// the dataset is about to leave the edit (deCheckBrowseMode): a control
// writes what it holds into its field then.
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deUpdateState,
  deUpdateRecord,
  deCheckBrowseMode,
};
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };
// Locate options (bits).
enum : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
// Index definition options (bits).
enum : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
};
// Field attributes (bits).
enum : std::uint8_t { faReadonly = 1, faRequired = 2, faFixed = 4 };

struct TFieldDef {
  std::int32_t FieldNo = 0;  // 1-based
  std::string Name;
  std::string DisplayName;
  TFieldType DataType = ftUnknown;
  std::int32_t Size = 0;
  std::int32_t Precision = 0;
  bool Required = false;
  std::uint8_t Attributes = 0;
};

class TFieldDefs {
 public:
  void Clear() { items_.clear(); }
  TFieldDef& Add() { return items_.emplace_back(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TFieldDef& operator[](std::int32_t i) const { return items_.at(static_cast<std::size_t>(i)); }
  // Case-insensitive; null when missing.
  const TFieldDef* Find(const std::string& name) const;

 private:
  std::vector<TFieldDef> items_;
};

struct TIndexDef {
  std::string Name;
  std::string DisplayName;
  std::string Expression;
  std::string Source;
  std::string Fields;  // field names joined with ";"
  std::uint8_t Options = 0;
};

class TIndexDefs {
 public:
  void Clear() { items_.clear(); }
  TIndexDef& Add() { return items_.emplace_back(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  const TIndexDef& operator[](std::int32_t i) const { return items_.at(static_cast<std::size_t>(i)); }
  const TIndexDef* Find(const std::string& name) const;

 private:
  std::vector<TIndexDef> items_;
};

// A field of a dataset: its values are read and written through the
// dataset, from and into the active record buffer.
class TField {
 public:
  TField(TDataSet* dataSet, const TFieldDef& def, TFieldKind kind);
  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return name_; }
  // A field the dataset made for a definition on open is named after the
  // dataset and the definition ("PartsNAME"); one added by the program
  // is named by its field name.
  const std::string& Name() const { return componentName_; }
  std::int32_t FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return kind_; }
  std::int32_t Size() const { return size_; }
  // Its position in the dataset's field list.
  std::int32_t Index() const { return index_; }
  bool Required() const { return required_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool IsIndexField() const;
  // Calculated or lookup: the value lives in the record buffer only.
  bool Calculated() const { return kind_ != fkData; }

  // A lookup field: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this record's KeyFields
  // (";"-separated lists of the same length).
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* dataSet) { lookupDataSet_ = dataSet; }
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& names) { keyFields_ = names; }
  const std::string& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const std::string& names) { lookupKeyFields_ = names; }
  const std::string& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const std::string& name) { lookupResultField_ = name; }

  // Fired after the field's value changed in the record being edited.
  TFieldNotifyEvent OnChange;

  bool IsNull() const;
  TVariant AsVariant() const;
  std::string AsString() const;
  std::int64_t AsInteger() const;
  void SetAsVariant(const TVariant& value);
  void SetAsString(const std::string& value) { SetAsVariant(TVariant(value)); }

 private:
  friend class TDataSet;
  TDataSet* dataSet_;
  std::string name_;
  std::string componentName_;
  std::int32_t fieldNo_;
  TFieldType dataType_;
  TFieldKind kind_;
  std::int32_t size_;
  std::int32_t index_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  TDataSet* lookupDataSet_ = nullptr;
  std::string keyFields_;
  std::string lookupKeyFields_;
  std::string lookupResultField_;
};

// A link through which a dataset tells its follower (a control, a view)
// what happened to it. The link leaves its dataset when freed, and a freed
// dataset leaves its links without one.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  // field is the changed field for deFieldChange, else null.
  virtual void DataEvent(TDataEvent event, TField* field) = 0;

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
};

// A detail's link to its master dataset: the detail follows the master's
// active record (each time the master, in browse state, shows a record
// anew) and lets go when the master closes.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  // A dataset cannot be its own master.
  void SetDataSet(TDataSet* master);
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names) { fieldNames_ = names; }
  // The master is open and fields are named.
  bool Active() const;
  // The master's fields named by FieldNames.
  std::vector<TField*> Fields() const;
  void DataEvent(TDataEvent event, TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
};

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // ---- opening ----------------------------------------------------------
  bool Active() const { return state_ != dsInactive; }
  // While the dataset is read from a form the value is kept, and Loaded
  // opens it once every property is in place.
  virtual void SetActive(bool value);
  void Loaded() override;
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // ---- structure ------------------------------------------------------------
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(fields_.size()); }
  TField* Fields(std::int32_t i) const { return fields_.at(static_cast<std::size_t>(i)).get(); }
  TField* FindField(const std::string& name) const;
  // "Field '%s' not found" for a missing name.
  TField* FieldByName(const std::string& name) const;
  // The fields named in a ";"-separated list; a missing name raises.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  // A field added while the dataset is closed. A data field added so is a
  // persistent one: the open binds it to the table's field of its name
  // (its number, size and attributes; its type, when given, must be that
  // field's), and no fields are made for the other definitions. Without
  // persistent data fields the open makes one for each definition, before
  // the calculated and lookup ones.
  TField* AddField(const std::string& name, TFieldType type, TFieldKind kind, std::int32_t size = 0);
  // Calculated and lookup fields.
  std::int32_t CalcFieldCount() const;
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // ---- editing ------------------------------------------------------------
  // See the top of the file. Edit on an empty dataset inserts.
  void Edit();
  // Insert shows the new record where the cursor is, Append after the
  // last record; either way the table places it when it is posted.
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Reads the record again from the table.
  void Refresh();
  // Posts a pending edit or insert; raises on a closed dataset.
  void CheckBrowseMode();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // ---- navigation -----------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  // False when records have no fixed sequence numbers.
  virtual bool IsSequenced() { return true; }
  virtual std::int64_t RecordCount() { return 0; }
  virtual std::int64_t RecNo() { return 0; }
  virtual void SetRecNo(std::int64_t /*value*/) {}
  // Reads the active record again where the cursor stands.
  void Resync();
  // Reads up to before records before the active one and up to after
  // records after it, nearest first each way, and runs visit on each with
  // its offset (-1, -2, ... and 1, 2, ...) and bookmark while the fields
  // read that record. The active record stays, and no scroll event fires
  // and no link hears of it: this is how a grid reads the rows around the
  // current one. In browse state only (an edit holds the cursor); nothing
  // on a closed or empty dataset.
  void ReadAround(int before, int after, const std::function<void(int offset, const TBookmark& bookmark)>& visit);

  // ---- bookmarks ------------------------------------------------------------
  // The active record's bookmark; empty on an empty dataset and for a
  // record not yet posted.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0, 1; an empty bookmark sorts first.
  virtual std::int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- search -----------------------------------------------------------------
  // keyFields ";"-separated; the values one per field (a single value:
  // the first field only). False (and no move) when nothing matches.
  virtual bool Locate(const std::string& keyFields, const std::vector<TVariant>& keyValues, std::uint8_t options);
  // The result fields' values of the record matching (one: the value;
  // several: a variant array of them, in the order named), or Null.
  virtual TVariant Lookup(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                          const std::string& resultFields);

  // ---- master link --------------------------------------------------------------
  TMasterDataLink& MasterLink() { return masterLink_; }
  const TMasterDataLink& MasterLink() const { return masterLink_; }
  void SetMasterSource(TDataSet* master) { masterLink_.SetDataSet(master); }
  void SetMasterFields(const std::string& names) { masterLink_.SetFieldNames(names); }

  // ---- events --------------------------------------------------------------------
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
  // Around every move of the active record (First, Last, Next, Prior, a
  // bookmark, a record number, a found Locate).
  TDataSetNotifyEvent BeforeScroll, AfterScroll;
  // A new record's defaults go here.
  TDataSetNotifyEvent OnNewRecord;
  // Sets the calculated fields of the record being read.
  TDataSetNotifyEvent OnCalcFields;
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& handler) { onFilterRecord_ = handler; }

  // ---- field data (the fields call these) -----------------------------------------
  // The values of the record the cursor stands on into buffer; false when
  // there is none.
  virtual bool GetCurrentRecord(TRecordBuffer& /*buffer*/) { return false; }
  // The field belongs to the current index.
  virtual bool GetIsIndexField(const TField& /*field*/) { return false; }
  // The flag of a buffer (see the top of the file).
  virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) = 0;
  // The field's value in the active record; Null when it has none.
  virtual TVariant GetFieldData(const TField* field) = 0;
  virtual void SetFieldData(TField* field, const TVariant& value) = 0;

 protected:
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
  virtual std::int32_t GetRecordSize() = 0;
  virtual TBookmark GetBookmarkData(const TRecordBuffer& buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(const TRecordBuffer& buffer) = 0;
  virtual void InternalInitFieldDefs() = 0;

  // Editing. InternalPost of the base checks the required fields; the
  // others do nothing and a descendant that edits overrides them.
  virtual bool GetCanModify() { return false; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost() { CheckRequiredFields(); }
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalRefresh() {}
  // A fresh buffer for a record being inserted: InternalInitRecord empties
  // it (the base sets every value Null).
  virtual void InitRecord(TRecordBuffer& buffer) { InternalInitRecord(buffer); }
  virtual void InternalInitRecord(TRecordBuffer& buffer);
  // Empties the calculated and lookup values of a buffer.
  virtual void ClearCalcFields(TRecordBuffer& buffer);
  virtual void DoBeforeInsert() { BeforeInsert(this); }
  virtual void DoBeforeEdit() { BeforeEdit(this); }
  void CheckRequiredFields();
  // The descendant's SetFieldData tells the dataset a value changed:
  // modified, the calculated fields again, the field's OnChange.
  void FieldChanged(TField* field);
  // Fills the calculated and lookup fields of a buffer just read.
  void GetCalcFields(TRecordBuffer& buffer);
  bool HasLookupFields() const;

  // The buffer the fields read and write: a temporary one while one is
  // set (calculating, filtering), else the active one.
  TRecordBuffer& CurrentBuffer() { return tempBuffer_ ? *tempBuffer_ : active_; }
  // Makes buffer current in state for the scope's life.
  class TempState {
   public:
    TempState(TDataSet& dataSet, TDataSetState state, TRecordBuffer& buffer)
        : dataSet_(dataSet), state_(dataSet.state_), buffer_(dataSet.tempBuffer_) {
      dataSet.state_ = state;
      dataSet.tempBuffer_ = &buffer;
    }
    ~TempState() {
      dataSet_.state_ = state_;
      dataSet_.tempBuffer_ = buffer_;
    }
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;

   private:
    TDataSet& dataSet_;
    TDataSetState state_;
    TRecordBuffer* buffer_;
  };

  // Tells the data links; the base also marks the record modified and
  // calculates again when a data field of a record being edited changed.
  virtual void DataEvent(TDataEvent event, TField* field);

  // The master's active record changed; the master closed.
  virtual void MasterChanged() {}
  virtual void MasterDisabled() {}

  // On open: the persistent data fields bound to their definitions, or,
  // without any, a data field made for every definition. A persistent
  // field without a definition raises "Field '%s' not found".
  void CreateFields();
  void DestroyFields() { fields_.clear(); }
  TRecordBuffer& ActiveBuffer() { return active_; }
  // A change of state is told to the data links.
  void SetState(TDataSetState state);
  // The cursor no longer stands on the active record.
  void CursorPosChanged() { cursorMoved_ = true; }
  // Reads the record the cursor stands on into the active buffer; an empty
  // dataset gets both flags.
  void ReadCurrent();
  void DoBeforeScroll() { BeforeScroll(this); }
  void DoAfterScroll() { AfterScroll(this); }

 private:
  void UpdateCursorPos();
  void Step(TGetMode mode);
  // Edit and insert: an empty, filled-in active buffer.
  void FreshBuffer(TBookmarkFlag flag);
  void DoInsert(TBookmarkFlag flag);
  // A buffer just read with an OK answer holds a current record.
  TGetResult Read(TRecordBuffer& buffer, TGetMode mode, bool doCheck);

  TDataSetState state_ = dsInactive;
  TFieldDefs fieldDefs_;
  TIndexDefs indexDefs_;
  std::vector<std::unique_ptr<TField>> fields_;
  TRecordBuffer active_;
  bool bof_ = true;
  bool eof_ = true;
  bool cursorMoved_ = false;
  bool modified_ = false;
  bool streamedActive_ = false;
  bool autoCalcFields_ = true;
  bool calculating_ = false;
  TRecordBuffer* tempBuffer_ = nullptr;
  TFilterRecordEvent onFilterRecord_;
  TMasterDataLink masterLink_{this};
  std::vector<TDataLink*> dataLinks_;
  friend class TMasterDataLink;
  friend class TDataLink;
};

}  // namespace qx::platform
