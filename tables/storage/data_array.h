// TQXDataArray: the record store of one table. It owns the table's QS
// (structure), QD (records) and QE (blobs) files, knows the structure, the
// password and the codec state, and shows one record at a time.
//
// The class is large because its operations call each other in a circle
// (opening loads the memory images and reads the first record, posting writes
// blobs, every move posts a pending edit). Its sources are split by concern:
//   data_array.cpp          object, structure loading, create/open/drop/...,
//                           header lock, errors, closing, table locks,
//                           memory images, header flags
//   data_array_records.cpp  record images: WriteRecord / ReadRecord
//   data_array_editing.cpp  states, Append/Edit/Post/Cancel, navigation
//   data_array_fields.cpp   typed field access
//   data_array_text.cpp     text and Variant access
//   data_array_blob.cpp     blob caches (the chain operations live there)
//
// Two sizes of a field are kept apart on purpose:
//   SlotSize   bytes of the field's slot in the record image (16 for blobs);
//   ValueSize  bytes of the in-memory value buffer this object owns (a date
//              is an 8-byte double, a LongString has room for a NUL, ...).
// The field-type table's "platform buffer size" column is a third, unrelated
// figure (the platform dataset interface's record layout); it is only ever
// reported (GetFieldSize), never used to size a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file.h"
#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "tables/storage/base_array.h"
#include "tables/storage/field_types.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/table_files.h"

namespace qx {

class TQXDataArray;
class TQXDataArrayCursor;

// Record-store states. The codes travel unchanged in the network protocol.
enum TQXDataArrayState : std::uint8_t {
  qdsInactive = 0,
  qdsEdit = 1,
  qdsInsert = 2,
  qdsBrowse = 3,
  qdsSetKey = 4,
  qdsCalculating = 5,
};

// The table-file header sizes as signed file offsets.
inline constexpr std::int64_t kQSHeaderBytes = static_cast<std::int64_t>(kQSHeaderSize);
inline constexpr std::int64_t kQDHeaderBytes = static_cast<std::int64_t>(kQDHeaderSize);
inline constexpr std::int64_t kQEHeaderBytes = static_cast<std::int64_t>(kQEHeaderSize);

// The two parts of the open-mode byte a table opens its files with (see
// foundation/base_file.h): read and write access; no sharing (structural
// operations, exclusive tables) or others may read and write.
inline constexpr std::uint8_t kTableAccessReadWrite = 2;
inline constexpr std::uint8_t kTableShareNone = 16;
inline constexpr std::uint8_t kTableShareAll = 64;

// Storage class of a field whose type code no row of the type table has.
inline constexpr std::uint8_t kNoStorageClass = 255;


// Per blob field: the block geometry and the cached values. The chain
// operations that fill and write these live in data_array_blob.cpp.
struct TQXExtField {
  std::int64_t BlockSize = 0;     // QE block size of the field's chains
  std::int64_t DataPerBlock = 0;  // BlockSize - 8
  std::vector<std::uint8_t> BlockBuffer;
  std::string CurrentBlob;  // the stored value as last loaded or posted
  std::string EditBlob;     // the value set in edit or insert state
  bool HasEditBlob = false;
  std::vector<std::int64_t> Chain;  // QE positions of the value's blocks
};

// One field of an open (or loaded) table.
struct TQXIntField {
  std::string Name;  // upper case
  TQXFieldType FieldType = qftUnknown;
  std::uint8_t StorageClass = kNoStorageClass;
  std::uint16_t SlotSize = 0;   // bytes in the record image
  std::int64_t SlotOffset = 0;  // from the start of the record (>= 2)
  std::uint16_t ValueSize = 0;  // bytes of Current and Edit
  std::vector<std::uint8_t> Current;
  std::vector<std::uint8_t> Edit;
  bool Changed = false;
  bool Scrambled = false;
  bool CurrentEmpty = true;
  bool EditEmpty = true;
  bool Required = false;
  std::uint16_t DescSize = 0;  // descriptor size (QE block size for blobs)
  std::unique_ptr<TQXExtField> Blob;
  std::uint8_t DBType = 0;
  std::uint16_t Precision = 0;
  int TypeIndex = -1;           // row in the field-type table
  std::int32_t FlatOffset = 0;  // sum of the platform buffer sizes before it
};

// What GetFieldInfo tells about a field.
struct TQXFieldInfo {
  std::string Name;
  std::uint8_t FieldType = 0;
  bool Changed = false;
  bool Scrambled = false;
  bool IsEmpty = true;
  std::int16_t FieldNo = 0;
  std::uint8_t DBType = 0;
  std::uint16_t Size = 0;
  bool Required = false;
  std::uint16_t Precision = 0;
  std::uint8_t TypeIndex = 0;
  std::uint16_t BufferSize = 0;
  std::int32_t FlatOffset = 0;
  std::uint16_t CharCount = 0;
};

using TQXAutoIncChangedEvent = std::function<void(TQXDataArray& sender)>;

// Member names: what the class offers is PascalCase (operations, and the
// fields of plain structs); data members of a class are camelCase with a
// trailing underscore and are never public. That holds for every class of
// the table engine storage.
//
// The state of the record store (position, editing state, buffers, the
// structure it loaded) is written only by the four layers of the record
// store itself (this class, the edit, mark and safe layers, which are its
// friends). The dataset layer built on them reads it through the accessors
// below and changes it only through the record store's operations and the
// few protected setters meant for it.
class TQXDataArray : public TQXBaseArray {
 public:
  TQXDataArray();
  ~TQXDataArray() override;
  TQXDataArray(const TQXDataArray&) = delete;
  TQXDataArray& operator=(const TQXDataArray&) = delete;

  // ---- errors --------------------------------------------------------
  // Closing errors close the table first (unless AdvancedMode); record
  // errors are soft and leave it open. Both carry "Record #n: ".
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;
  virtual void RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args);
  void RecordError(const char* method, const std::string& msg, bool soft = true);
  // The closing error "Table must be active" under method unless the table
  // is active: the guard of the table's operations and of its cursor's.
  void CheckActive(const char* method);

  // ---- settings --------------------------------------------------------
  bool GetActive() const;
  void SetActive(bool value);
  std::string GetTableName() const;
  void SetTableName(const std::string& value);
  std::string GetLocation() const;
  void SetLocation(const std::string& value);
  const std::string& GetPassword() const { return password_; }
  void SetPassword(const std::string& value);
  const platform::TGUID& GetGUID() const { return guid_; }
  void SetGUID(const platform::TGUID& value) { guid_ = value; }
  bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool GetExclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool GetFlushing() const { return flushing_; }
  void SetFlushing(bool value) { flushing_ = value; }
  bool GetStrictAppend() const { return strictAppend_; }
  void SetStrictAppend(bool value) { strictAppend_ = value; }
  bool GetAdvancedMode() const { return advancedMode_; }
  void SetAdvancedMode(bool value) { advancedMode_ = value; }
  bool GetDeletedRecords() const { return deletedRecords_; }
  // The mark layer shows or hides marked records as the value changes.
  virtual void SetDeletedRecords(bool value) { deletedRecords_ = value; }
  bool GetKeepAutoIncOnPost() const { return keepAutoIncOnPost_; }
  void SetKeepAutoIncOnPost(bool value) { keepAutoIncOnPost_ = value; }
  // The re-read flag: the record is read again before the next write of an
  // edit (set after every post and cancel).
  bool GetResyncOnPost() const { return resyncOnPost_; }
  void SetResyncOnPost(bool value) { resyncOnPost_ = value; }
  // The code page the client works in; the table's own is GetStoredCodePage.
  TQXCodePage GetCodePage() const { return codePage_; }
  void SetCodePage(TQXCodePage value) { codePage_ = value; }
  bool GetCaching() const;
  void SetCaching(bool value);
  bool GetCollisionQuery() const;
  void SetCollisionQuery(bool value);
  TQXBaseFile::TCollisionQuery GetOnCollisionQuery() const;
  void SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value);
  TQXDeviceType GetDevice() const { return device_; }
  virtual void SetDevice(TQXDeviceType value);
  void Assign(const TQXDataArray& source);
  // Called in insert state after the new record got its AutoInc value.
  TQXAutoIncChangedEvent OnAutoIncChanged;

  // ---- state -----------------------------------------------------------
  std::uint8_t GetState() const { return state_; }
  // The current record number as it stands: -1 while a new record waits
  // for its place, 0 with no current record (GetRecordNo answers 0 for an
  // empty view as well).
  std::int64_t GetRawRecordNo() const { return recordNo_; }
  bool GetBof() const { return bof_; }
  bool GetEof() const { return eof_; }
  // No current record: Bof and Eof both set.
  bool IsEmpty() const { return bof_ && eof_; }
  // The QD file held no record when its size was last read.
  bool GetFileEmpty() const { return fileEmpty_; }
  bool GetModified() const { return modified_; }
  // The current record carries the deletion mark.
  bool GetDeleted() const { return deleted_; }
  // The lock argument of the running Append or Edit.
  std::uint8_t GetLockMode() const { return lockMode_; }
  // Field reads go to the record as written instead of the edit buffer
  // (while the AutoInc notification runs).
  bool GetProviding() const { return providing_; }
  std::int64_t GetSetKeyAutoIncValue() const { return setKeyAutoIncValue_; }
  void SetSetKeyAutoIncValue(std::int64_t value) { setKeyAutoIncValue_ = value; }
  bool GetPasswordMatches() const { return passwordOK_; }
  // Why the structure could not be loaded ("Field type not implemented", a
  // damaged structure file); empty when it loaded.
  const std::string& GetStructureProblem() const { return structureProblem_; }

  // ---- structure and codec ------------------------------------------------
  double GetFormatVersion() const { return formatVersion_; }
  TQXCodePage GetStoredCodePage() const { return storedCodePage_; }
  std::int64_t GetRecordSize() const { return recordSize_; }
  bool HasBlobFields() const { return blobFields_; }
  bool HasScrambledFields() const { return scrambledFields_; }
  std::uint8_t KeyByte() const { return key_; }
  bool Inverted() const { return invert_; }
  const std::uint8_t* Permutation() const { return perm_; }
  const std::uint8_t* InversePermutation() const { return invPerm_; }
  // The plain (decoded) image of the current record.
  const std::vector<std::uint8_t>& GetRecordBuffer() const { return recordBuffer_; }
  // A scan that compares a few fields (Locate) has the records it passes
  // decoded for those fields only: from BeginFieldScan on, a record read
  // decodes the listed fields and every AutoInc field, and still checks the
  // record's check byte over all its bytes; the other fields keep the values
  // of an earlier record. EndFieldScan reads the current record whole
  // again. Field numbers outside the structure are refused.
  void BeginFieldScan(const std::vector<int>& fieldNos);
  void EndFieldScan();
  bool GetFieldScan() const { return !scanFields_.empty(); }
  std::int64_t GetQDSize() const { return qdSize_; }
  // Records the QD file holds, marked ones included (its size read again
  // first with refresh).
  std::int64_t GetFileRecordCount(bool refresh);

  // ---- lifecycle ---------------------------------------------------------
  void CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location);
  virtual void OpenTable();
  void DropTable();
  void RenameTable(const std::string& newName);
  void CopyTable(const std::string& dest);
  void EmptyTable();
  // Empties an open table on the memory device where it stands when its
  // images are all there is of it (no disk copy of its files was found when
  // it opened, no blob file): the record image goes back to its header and
  // the view starts again, structure and settings kept. False, with nothing
  // changed, for any other table or one in the middle of an edit.
  bool EmptyOpenImages();
  bool GetExists();
  void CheckExists();
  void Invalidate();
  bool ReadFieldsInfo();
  bool CheckPassword();
  void ReadInfo();
  std::vector<std::string> GetFileNames();
  std::uint16_t GetFieldsCount();
  std::uint16_t GetLoadedFieldCount() const { return static_cast<std::uint16_t>(fields_.size()); }
  std::int16_t GetAutoIncField();
  std::int16_t IndexOfFields(const std::string& name) const;
  void ClearBuffers(bool keepCurrent, bool keepEdit);
  virtual void ResetPosition();
  void RefreshFileSize();
  int AskQuestion(const std::string& text, const std::string& name, unsigned buttons);
  // Reads the field descriptors that follow the stored password.
  virtual void ReadFieldDescs(const std::uint8_t* header);
  virtual void WriteFieldDescs(const std::uint8_t* header);
  virtual void UpdateVersion() {}
  virtual std::unique_ptr<TQXDataArrayCursor> CreateCursor();

  // ---- closing, locks, memory images, header flags ----------------------
  virtual void CloseTable(bool saveFiles);
  void CommitTable();
  virtual void LockTable();
  virtual void UnlockTable();
  bool IsTableLocked() const { return tableLocked_; }
  virtual void FlushBuffers() {}
  // The nested lock of the QD header (its 38 bytes). Waits for other users
  // as any lock does; silent, a lock they outlast the wait with answers
  // false instead of asking or raising. On a shared table, the last unlock
  // after this object wrote the QD file outside a transaction moves the
  // commit stamp on: users that keep blocks they read (trusted while the
  // stamp holds) drop them, and a journal made before the write is never
  // replayed over it.
  bool LockHeader(bool silent = false);
  bool UnlockHeader();
  void UnlockHeaderAll();
  bool IsHeaderLocked() const { return headerLockCount_ > 0; }
  // Flag 0 is the transaction flag, 1 the index-update flag; written under
  // the header lock.
  void SetHeaderFlag(int flag, std::uint8_t value);
  std::uint8_t GetHeaderFlag(int flag);
  // The commit stamp (table_files.h) the QD file holds now, read past any
  // journal; 0 for a table no commit of this build has written, or none
  // readable. It moves with every commit into the table's files.
  std::uint64_t ReadCommitStamp();

  // ---- editing and navigation ----------------------------------------
  virtual void Append(std::uint8_t lockMode = 0);
  virtual void Edit(std::uint8_t lockMode = 0);
  virtual void Post();
  virtual void Cancel();
  bool CheckModified(const char* method);
  bool CanModify() const { return !readOnly_ && modified_; }
  void First();
  void Last();
  std::int64_t Next() { return MoveBy(1); }
  std::int64_t Prior() { return MoveBy(-1); }
  std::int64_t MoveBy(std::int64_t distance);
  void GotoRecNo(std::int64_t recNo);
  virtual void GotoNearestRecNo(bool force, std::int64_t recNo);
  virtual std::int64_t GetRecordNo();
  virtual std::int64_t GetRecordCount();
  virtual bool GetEmpty();
  virtual bool RecordExists(std::int64_t recNo);
  virtual void Refresh();
  void UpdateRecordNo();
  std::string GetCursor();
  void SetCursor(const std::string& data);
  std::uint8_t GetRecordMark() const;
  // The current record's lock, held until UnlockRecord; a write of a record
  // whose lock is held this way goes through it.
  virtual bool LockRecord();
  virtual bool UnlockRecord();
  std::int64_t GetAutoIncValue() const;
  void ReadCurrentRecord();
  void RereadCurrentRecord();
  bool NeedsCodePageConversion() const;

  // ---- field access ----------------------------------------------------
  std::int16_t IndexOfField(const std::string& name) override;
  std::string GetFieldName(std::int16_t index) override;
  std::int16_t FieldIndex(const std::string& name);
  // Resolves a field given by number (index >= 0) or by name. The name is
  // left as given: a message about a field given by number takes its name
  // from the field (FieldLabel), so access by number copies no name.
  void GetFieldIndex(std::string& name, int& index, const char* method = "GetFieldIndex");
  void GetFieldInfo(int index, TQXFieldInfo& info);
  std::uint16_t GetFieldSize(int index) const;
  const TQXIntField& FieldRecord(int index) const { return fields_.at(static_cast<size_t>(index)); }
  const std::vector<TQXIntField>& GetFields() const { return fields_; }
  bool IsEmptyField(std::string name, int index);
  void EmptyField(std::string name, int index);
  bool FieldIsEmpty(int index) const;
  // The bytes of a field's value in the buffer in use (the edit buffer in
  // edit, insert and key-editing state).
  const std::uint8_t* GetFieldData(int index);
  void IEmptyField(std::string name, int index);

  void SetFieldBytes(std::string name, const void* buffer, std::uint16_t size, int index);
  void SetFieldLongString(std::string name, const std::string& text, int index);
  void SetFieldRawString(std::string name, const std::string& raw, int index);
  void SetFieldWideString(std::string name, const std::u16string& text, int index);
  void SetFieldUnicodeString(std::string name, const std::u16string& text, int index);
  void SetFieldString(std::string name, const std::string& text, int index);
  void SetFieldBoolean(std::string name, std::uint8_t value, int index);
  void SetFieldCurrency(std::string name, int index, std::int64_t scaled);
  void SetFieldGUID(std::string name, const platform::TGUID& value, int index);
  void SetFieldCardinal(std::string name, int index, std::uint64_t value);
  void SetFieldInteger(std::string name, int index, std::int64_t value);
  void SetFieldDateTime(std::string name, int index, double value);
  void SetFieldFloat(std::string name, int index, long double value);

  std::int64_t GetFieldBytes(std::string name, void* buffer, std::uint16_t size, int index);
  std::int64_t GetFieldRawString(std::string name, std::string& raw, int index);
  std::int64_t GetFieldLongString(std::string name, std::string& text, int index);
  std::int64_t GetFieldWideString(std::string name, std::u16string& text, int index);
  std::int64_t GetFieldUnicodeString(std::string name, std::u16string& text, int index);
  std::int64_t GetFieldString(std::string name, std::string& text, int index);
  // The value GetFieldString reads from an ANSI text column (field number
  // index), seen in place without a copy: a search that compares every
  // record's text reads it this way. False, and nothing read, for a column
  // of any other type; the view is good until the record or value changes.
  bool PeekFieldLongString(int index, std::string_view& text);
  // The same view of a column PeekFieldLongString has read once, for a scan
  // that compares it in every record it passes: the checks that cannot
  // change while the scan runs (the table open, the column's number and
  // type) are not made again for each record.
  std::string_view ScanFieldText(int index);
  std::int64_t GetFieldBoolean(std::string name, std::uint8_t& value, int index);
  std::int64_t GetFieldCurrency(std::string name, std::int64_t& scaled, int index);
  std::int64_t GetFieldGUID(std::string name, platform::TGUID& value, int index);
  std::int64_t GetFieldCardinal(std::string name, std::uint64_t& value, int index);
  std::int64_t GetFieldInteger(std::string name, std::int64_t& value, int index);
  std::int64_t GetFieldDateTime(std::string name, double& value, int index);
  std::int64_t GetFieldFloat(std::string name, long double& value, int index);

  // ---- text and Variant access ---------------------------------------
  void SetFieldAsString(int index, const std::string& text);
  void SetFieldAsStringByName(const std::string& name, const std::string& text);
  void SetFieldAsStringSafe(int index, const std::string& text);
  void SetFieldAsStringSafeByName(const std::string& name, const std::string& text);
  void SetFieldAsVariant(int index, const platform::TVariant& value);
  void SetFieldAsVariantByName(const std::string& name, const platform::TVariant& value);
  void GetFieldAsString(int index, std::string& text);
  void GetFieldAsStringByName(const std::string& name, std::string& text);
  void GetFieldAsVariant(int index, platform::TVariant& value);
  void GetFieldAsVariantByName(const std::string& name, platform::TVariant& value);

 protected:
  // ---- for the layers built on the record store ---------------------------
  // Drops a pending edit or insert without touching the files.
  void AbandonEdit();
  // Runs each time this object takes the QD header lock on the file (not
  // when it holds it already or borrows its user's table lock): a layer
  // that must see the table settled before any write checks here. What it
  // raises gives the lock back.
  virtual void HeaderLockTaken(const char* /*method*/) {}
  // Holds the QD header lock for a scope: takes it unless this object holds
  // it already, and gives back at the end only what it took.
  class THeaderLockScope {
   public:
    // Takes the lock; a refusal raises the record error "Table header is
    // locked by another user" under method.
    THeaderLockScope(TQXDataArray& table, const char* method);
    // Takes nothing until Acquire.
    explicit THeaderLockScope(TQXDataArray& table) : table_(table) {}
    ~THeaderLockScope();
    THeaderLockScope(const THeaderLockScope&) = delete;
    THeaderLockScope& operator=(const THeaderLockScope&) = delete;
    // False when another user holds the lock.
    bool Acquire();
    void Release();

   private:
    TQXDataArray& table_;
    bool took_ = false;
  };

  // The structure file read whole, for a layer that keeps descriptors of
  // its own behind the fields (the dataset layer's index tags). A memory
  // table without one gives an empty image.
  std::vector<std::uint8_t> ReadStructureFile(const char* method);
  // Replaces the structure file: on disk through a flushed sibling renamed
  // over it, so that a crash leaves the old or the new file; a memory image
  // in place, and its disk copy when it has one.
  void WriteStructureFile(const char* method, const std::vector<std::uint8_t>& image);
  // The password in use opens a table whose structure file holds this
  // header and stored password.
  bool PasswordTest(const TQSHeader& header, const std::string& stored) const;

  // The dataset layer moves along its indexes by its own means and sets the
  // view's state and flags as its moves end.
  void SetState(std::uint8_t value) { state_ = value; }
  // The calculation pass: state 5 over the state it interrupts, whose
  // buffer field reads keep using (a calculation during an edit sees the
  // edited values). The caller puts the interrupted state back.
  void EnterCalculating() {
    if (state_ != qdsCalculating) calcOverState_ = state_;
    state_ = qdsCalculating;
  }
  void SetBof(bool value) { bof_ = value; }
  void SetEof(bool value) { eof_ = value; }
  // Key editing writes nothing: the dataset layer keeps the record unmodified
  // while a search key or range bound is entered.
  void SetModified(bool value) { modified_ = value; }
  // Positioning hooks that the mark layer and the dataset layer replace.
  virtual void DoGotoRecNo(bool force, std::int64_t recNo);
  virtual void DoFirst();
  virtual void DoLast();
  virtual std::int64_t DoMoveBy(std::int64_t distance);
  virtual void DoRefresh();
  // Not virtual on purpose: Post, Refresh and GetEmpty need this very step
  // (stay on the record, even a marked one, and tell it by Deleted); the
  // mark layer's version, which leaves marked records, is its own.
  bool SyncPosition(bool reread);
  // Record images (data_array_records.cpp).
  virtual void WriteRecord(bool assignAutoInc);
  virtual void ReadRecord(bool keepEdit);
  // Before records are read from the file other than through ReadRecord
  // (their marks scanned, their number counted): a store shared with other
  // users may first have to bring the file up to date. Raises under method.
  virtual void BeforeRecordsRead(const char* /*method*/) {}
  // Whether the current record's image still stands for the blob chains
  // just read from the QE file: another user's commit between the record's
  // read and the chain's may have given its blocks to other values. A store
  // shared with other users tells; the record is then read again.
  virtual bool BlobsMatchRecord() { return true; }
  // Decodes the stored image in the record buffer (ReadRecord's second half).
  void DecodeRecord(bool keepEdit);
  // The same of a stored image elsewhere (a whole record), decoded into the
  // record buffer without first copying it there.
  void DecodeRecord(const std::uint8_t* image, bool keepEdit);
  // DecodeRecord's two passes for one field: the stored slot into the plain
  // image (the XOR of its stored bytes returned, its emptiness noted; 0
  // without slotCheck, for a caller that checks the whole image at once),
  // then the field's value from its plain slot (an AutoInc field that
  // cannot hold its value sets autoIncDamaged).
  std::uint8_t DecodeSlot(TQXIntField& f, const std::uint8_t* image, bool copy, bool translate, std::uint8_t pad,
                          bool slotCheck = true);
  void FillValue(TQXIntField& f, bool keepEdit, bool& autoIncDamaged);
  // DecodeRecord for the scan fields alone.
  void DecodeScanFields(const std::uint8_t* image);
  // Moves onto record recNo, whose stored image the caller has just read
  // (image, a whole record), without reading it again; false (and nothing
  // done) when the move needs more than that: an edit to post, or a record
  // beyond the known end.
  bool GotoRecordImage(std::int64_t recNo, const std::uint8_t* image);
  bool LockRecordMode(std::uint8_t mode);
  bool UnlockRecordMode();
  // How this handle holds the QD bytes [offset, offset + length): not at
  // all, by a lock of exactly that range, or inside a larger lock of its own
  // (its user's table lock). A user's own lock covers the header and record
  // locks inside it: locking those bytes again would be refused to their
  // own holder.
  enum class TOwnLock { kNone, kExact, kCovering };
  TOwnLock OwnLockOf(std::int64_t offset, std::int64_t length) const;
  // True when this object's LockRecord holds the current record's lock.
  bool HoldsRecordLock() const { return heldRecordLocks_.count(recordNo_) != 0; }
  // The other guards of the table's operations, raising the closing errors
  // "Table must not be active" and "Cannot modify a read-only table" under
  // method (CheckActive is with the errors above).
  void CheckInactive(const char* method);
  void CheckWritable(const char* method);
  void CheckEditMode(const char* method);
  // The record error "Table must be active" of the field readers: the
  // table stays as it is.
  void CheckActiveForRecord(const char* method);
  bool UsesEditBuffer() const;
  // Gives a field a value in its value form (no state or type test).
  void SetFieldBuffer(int index, const void* data, std::size_t size, bool empty);
  // Blob caches and chains (data_array_blob.cpp). The typed blob setters
  // and getters build on these.
  // Gives the edit blob of a blob field a new value (no state or type test).
  void SetBlobBuffer(int index, const void* data, std::int64_t size);
  // Walks the stored chain of the field's current reference; with loadData
  // the value is decoded into the current blob.
  void LoadBlob(int index, bool loadData);
  // The blocks of a stored blob reference; a first link or a length that
  // the QE file cannot hold is a damaged chain ("Blob chain ... damaged"
  // under the operation's name).
  std::int64_t StoredBlobBlocks(const TQXIntField& f, std::int64_t first, std::int64_t size, const char* operation);
  // Writes the current blob into the field's chain in the QE file.
  virtual void WriteBlob(int index, bool collectOldChain, bool takeEditBlob);
  void DropBlobCaches(bool keepEdit);
  [[noreturn]] void RecordRaise(const char* method, const std::string& fmt, const TQXArgs& args = {});
  // RaiseErrorFmt that returns when the damage report was shown instead
  // (AdvancedMode with collision queries: "Check sum error", "AutoInc field
  // corrupted").
  void DamageError(const char* method, const std::string& msg);
  // The QD header flags, read and written past any journal; flushed, the
  // flag is on the disk when the call returns.
  void WriteHeaderFlag(int flag, std::uint8_t value, bool flush = false);
  // The same, false when the write or flush fails (the table stays open;
  // WriteHeaderFlag raises the error that closes it).
  bool TryWriteHeaderFlag(int flag, std::uint8_t value, bool flush = false);
  std::uint8_t ReadHeaderFlag(int flag);
  // Inside a transaction: gives the QD header as the transaction sees it
  // the next commit stamp (one past what the file holds) and the given
  // transaction flag, through the file object, so that the commit writes
  // them with its own bytes (under its write-back lock: nobody else writes
  // the header meanwhile). An index flag another user raised on the disk
  // stays raised. Returns the new stamp.
  std::uint64_t StampTransactionHeader(std::uint8_t transactionFlag);
  // Outside a transaction, under the header lock or on a table held
  // exclusively: moves the commit stamp on in the file itself (not
  // flushed) before a write that no journal carries. False when it cannot
  // be written.
  bool AdvanceCommitStamp();
  TQXFile& QSFile() { return *qs_; }
  TQXFile& QDFile() { return *qd_; }
  TQXFile& QEFile() { return *qe_; }

 private:
  friend class TQXEditDataArray;
  friend class TQXMarkDataArray;
  friend class TQXSafeDataArray;
  friend class TQXTableRebuild;

  // Structure loading and the password test (data_array.cpp).
  void ReadFieldRecords(const std::vector<std::uint8_t>& image, std::size_t& offset, std::uint16_t count);
  void SortNameIndex();
  // Reads the whole open QS file; false (and the structure problem set) when
  // it is too large to be a structure file.
  bool LoadStructureImage(std::vector<std::uint8_t>& image);
  // Decodes the header and the stored password from the image; false (and
  // the structure problem set) when they are short or impossible. offset
  // ends after the password.
  bool DecodeStructureHeader(const std::vector<std::uint8_t>& image, TQSHeader& header, std::string& stored,
                             std::size_t& offset, bool takeAll);
  // Opens the QS file, reads its header and answers the password test.
  bool TestStoredPassword(std::uint8_t sharing);
  bool OpenAndTestPassword(std::uint8_t sharing, bool wholeHeader);
  std::string StoredPasswordForm() const;
  void FreeFieldDescs();
  void ResetState();
  void ReleaseMemoryFiles();
  void LoadMemoryFiles();
  void SaveMemoryFiles(bool overwrite);
  void EmptyBlobsAfterRecreate();
  std::unique_ptr<TQXFile> CreateFileObject();
  void OpenFile(TQXFile& file, bool open, std::uint8_t sharing, std::uint8_t access);
  void CreateBlobFile();
  void WriteDataHeader();
  void FlushIfNeeded(TQXFile& file);
  void AlignQSName();
  bool DiskCopyExists(TQXFile& file);
  std::string FullBase(TQXFile& file) const;
  std::int64_t OffsetToRecNo(std::int64_t offset) const;
  // Record recNo lies whole inside the QD file as last measured. Record
  // numbers from outside (a client, the API, an index item) are tested
  // with it before any offset is computed from them.
  bool RecordInFile(std::int64_t recNo) const { return recNo >= 1 && recNo <= OffsetToRecNo(qdSize_); }
  // The offset of the record with zero-based index; a record no file can
  // hold is "Record #%s not exists".
  std::int64_t RecNoToOffset(std::int64_t index);
  // Editing (data_array_editing.cpp).
  void ClearGuards();
  // Record images (data_array_records.cpp).
  void BuildSlot(TQXIntField& f, std::uint8_t* slot);
  void FillValueFromSlot(TQXIntField& f, std::uint8_t* slot);
  // Field access (data_array_fields.cpp).
  TQXIntField& Designate(std::string& name, int& index, const char* method);
  std::uint8_t* ValueInUse(TQXIntField& f);
  bool EmptyInUse(const TQXIntField& f) const;
  void SetFieldEmptyFlag(int index, bool empty);
  void FieldChanged(int index, bool empty);
  // The name a message shows for a field: the caller's, or the field's own
  // when the caller gave it by number.
  static const std::string& FieldLabel(const TQXIntField& f, const std::string& name);
  [[noreturn]] void TypeCastError(const char* method, const TQXIntField& f, const std::string& name);
  // SetFieldWideString and SetFieldUnicodeString under their names.
  void SetWideText(std::string name, const std::u16string& text, int index, const char* method);
  // The typed setters' stores into a designated field: null when stored,
  // else the refusal (kMsgTypeCast, kMsgBounds, kMsgAssignAutoInc) with
  // nothing changed; the setter raises it, the text setters their own.
  const char* PutCurrency(TQXIntField& f, int index, std::int64_t scaled);
  const char* PutGUID(TQXIntField& f, int index, const platform::TGUID& value);
  const char* PutCardinal(TQXIntField& f, int index, std::uint64_t value);
  const char* PutInteger(TQXIntField& f, int index, std::int64_t value);
  const char* PutDateTime(TQXIntField& f, int index, double value);
  const char* PutFloat(TQXIntField& f, int index, long double value);
  std::int64_t TextRead(TQXIntField& f, const char* method, std::string& text);
  // SetFieldAsString (strict parsers; bytes and binary fields refused) and
  // SetFieldAsStringSafe (lenient parsers; bytes and binary fields take the
  // text's bytes, a field of unknown type is left alone).
  void SetFieldFromText(int index, const std::string& text, bool lenient, const char* method);
  // Blob values (data_array_blob.cpp, data_array_text.cpp).
  void EmptyBlob(int index);
  // Moves a changed blob value into the current blob and writes it (Post).
  void PostBlob(int index);
  void SetMemoValue(int index, const std::string& text);
  // The bytes of a blob field's value as field reads see it.
  std::string BlobValue(int index);

  // Records whose lock LockRecord took and UnlockRecord has not given back.
  std::set<std::int64_t> heldRecordLocks_;
  // Settings.
  bool exclusive_ = false;
  bool flushing_ = false;
  bool strictAppend_ = false;
  bool readOnly_ = false;
  bool advancedMode_ = false;
  bool deletedRecords_ = false;
  bool keepAutoIncOnPost_ = false;
  bool resyncOnPost_ = true;
  TQXCodePage codePage_ = qcpDefault;
  std::string password_;
  TQXDeviceType device_ = qdtDrive;
  // The memory device found disk copies of the table's files when it last
  // loaded its images (their contents then live on disk as well).
  bool diskCopies_ = false;
  platform::TGUID guid_{};

  // Files and the position object.
  std::unique_ptr<TQXFile> qs_, qd_, qe_;
  std::unique_ptr<TQXDataArrayCursor> cursor_;

  // Structure loaded from the QS file.
  std::string structureProblem_;
  TQXCodePage storedCodePage_ = qcpDefault;
  double formatVersion_ = 0;
  std::int64_t recordSize_ = 0;
  std::vector<TQXIntField> fields_;
  std::vector<std::int16_t> nameIndex_;
  std::int16_t autoIncField_ = -1;
  bool blobFields_ = false;
  bool scrambledFields_ = false;
  bool passwordOK_ = false;
  bool loadingStructure_ = false;
  std::uint8_t perm_[256] = {};
  std::uint8_t invPerm_[256] = {};
  std::uint8_t key_ = 0;
  bool invert_ = false;

  // The view and the current record.
  std::uint8_t state_ = qdsInactive;
  std::uint8_t calcOverState_ = qdsBrowse;
  std::int64_t recordNo_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool fileEmpty_ = true;
  bool modified_ = false;
  bool deleted_ = false;
  std::uint8_t lockMode_ = 0;
  std::int64_t setKeyAutoIncValue_ = 0;
  std::int64_t qdSize_ = 0;
  std::vector<std::uint8_t> recordBuffer_;
  // The fields a scan reads (SetScanFields), AutoInc fields included; empty
  // outside a scan.
  std::vector<int> scanFields_;
  // The encoded image WriteRecord builds, kept to spare an allocation per
  // record written.
  std::vector<std::uint8_t> writeImage_;
  TQDHeader qdHeader_;

  // Locks.
  std::int16_t headerLockCount_ = 0;
  // The header lock is counted on a lock this handle held already (its
  // user's table lock): the unlock leaves that lock alone.
  bool headerLockBorrowed_ = false;
  // The QD file's change count when the outermost header lock was taken.
  std::uint64_t headerLockChanges_ = 0;
  bool tableLocked_ = false;
  std::int64_t tableLockLength_ = 0;
  // A table lock taken while the user held header or record locks: the
  // pieces locked around them and those locks (offset, length), which it
  // holds on their owners' behalf until it is released. Both empty when
  // the table lock is one range.
  std::vector<std::pair<std::int64_t, std::int64_t>> tableLockParts_;
  std::vector<std::pair<std::int64_t, std::int64_t>> tableLockAdopted_;
  bool TableLockInPieces() const { return !tableLockParts_.empty() || !tableLockAdopted_.empty(); }
  // Unlocks what the table lock holds (the file stays where it is).
  void ReleaseTableLock();

  // Re-entry guards and saved values of Append / Post / Cancel.
  bool appending_ = false;
  bool posting_ = false;
  bool cancelling_ = false;
  bool inPost_ = false;
  bool providing_ = false;
  bool inGetEmpty_ = false;
  bool savedViewEmpty_ = false;
  std::int64_t savedRecordNo_ = 0;
  bool qeRecreated_ = false;
};

// The checks every field read and write makes, kept here so that they
// inline into the accessors.
inline bool TQXDataArray::GetActive() const { return qd_->GetActive(); }

inline void TQXDataArray::CheckActiveForRecord(const char* method) {
  if (!GetActive()) RecordRaise(method, kMsgNotActive);
}

inline bool TQXDataArray::UsesEditBuffer() const {
  const std::uint8_t state = state_ == qdsCalculating ? calcOverState_ : state_;
  return (state == qdsEdit || state == qdsInsert || state == qdsSetKey) && !providing_;
}

inline TQXIntField& TQXDataArray::Designate(std::string& name, int& index, const char* method) {
  if (index < 0 || index >= static_cast<int>(fields_.size())) GetFieldIndex(name, index, method);
  return fields_[static_cast<size_t>(index)];
}

inline std::uint8_t* TQXDataArray::ValueInUse(TQXIntField& f) {
  return UsesEditBuffer() ? f.Edit.data() : f.Current.data();
}

inline bool TQXDataArray::EmptyInUse(const TQXIntField& f) const { return UsesEditBuffer() ? f.EditEmpty : f.CurrentEmpty; }

inline std::string_view TQXDataArray::ScanFieldText(int index) {
  TQXIntField& f = fields_[static_cast<size_t>(index)];
  if (EmptyInUse(f) || IsEmpty()) return {};
  const auto* v = reinterpret_cast<const char*>(ValueInUse(f));
  std::size_t n = 0;
  while (n < f.SlotSize && v[n] != 0) ++n;
  return {v, n};
}

}  // namespace qx
