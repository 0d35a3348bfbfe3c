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
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "tables/storage/base_array.h"
#include "tables/storage/field_types.h"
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
  // RaiseErrorFmt that returns when the damage report was shown instead
  // (AdvancedMode with collision queries: "Check sum error", "AutoInc field
  // corrupted").
  void DamageError(const char* method, const std::string& msg);

  // ---- settings and lifecycle -----------------------------------------
  bool GetActive() const;
  void SetActive(bool value);
  bool IsEmpty() const { return Bof && Eof; }
  std::string GetTableName() const;
  void SetTableName(const std::string& value);
  std::string GetLocation() const;
  void SetLocation(const std::string& value);
  const std::string& GetPassword() const { return Password; }
  void SetPassword(const std::string& value);
  const platform::TGUID& GetGUID() const { return GUID; }
  void SetGUID(const platform::TGUID& value) { GUID = value; }
  void SetReadOnly(bool value);
  void SetExclusive(bool value);
  bool GetCaching() const;
  void SetCaching(bool value);
  bool GetCollisionQuery() const;
  void SetCollisionQuery(bool value);
  TQXBaseFile::TCollisionQuery GetOnCollisionQuery() const;
  void SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value);
  TQXDeviceType GetDevice() const { return Device; }
  virtual void SetDevice(TQXDeviceType value);
  void Assign(const TQXDataArray& source);

  void CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location);
  virtual void OpenTable();
  void DropTable();
  void RenameTable(const std::string& newName);
  void CopyTable(const std::string& dest);
  void EmptyTable();
  bool GetExists();
  void CheckExists();
  void Invalidate();
  static double GetVersion(const std::uint8_t* header) { return VersionToFloat(header[3], header[4]); }
  double GetFormatVersion() const { return FormatVersion; }
  bool ReadFieldsInfo();
  bool CheckPassword();
  std::uint16_t GetFieldsCount();
  std::uint16_t GetLoadedFieldCount() const { return static_cast<std::uint16_t>(Fields.size()); }
  std::int16_t GetAutoIncField();
  std::int16_t IndexOfFields(const std::string& name) const;
  void FreeFieldDescs();
  void ClearBuffers(bool keepCurrent, bool keepEdit);
  void ResetState();
  void ResetPosition();
  void RefreshFileSize();
  std::int64_t GetFileRecordCount(bool refresh);
  std::int64_t OffsetToRecNo(std::int64_t offset) const;
  std::int64_t RecNoToOffset(std::int64_t index) const;  // zero-based index
  bool LockHeader();
  bool UnlockHeader();
  bool IsHeaderLocked() const { return HeaderLockCount > 0; }
  void CreateBlobFile();
  void WriteDataHeader();
  void SetHeaderVersion();
  void FlushIfNeeded(TQXFile& file);
  int AskQuestion(const std::string& text, const std::string& name, unsigned buttons);
  void OpenFile(TQXFile& file, bool open, std::uint8_t sharing, std::uint8_t access);
  // Reads the field descriptors that follow the stored password.
  virtual void ReadFieldDescs(const std::uint8_t* header);
  virtual void WriteFieldDescs(const std::uint8_t* header);
  virtual void UpdateVersion() {}
  virtual std::unique_ptr<TQXDataArrayCursor> CreateCursor();

  // ---- closing, table locks, memory images, header flags -------------
  virtual void CloseTable(bool saveFiles);
  void LoadMemoryFiles();
  void SaveMemoryFiles(bool overwrite);
  void CommitTable();
  virtual void LockTable();
  virtual void UnlockTable();
  virtual void FlushBuffers() {}
  void WriteHeaderFlag(int flag, std::uint8_t value);
  std::uint8_t ReadHeaderFlag(int flag);
  void SetHeaderFlag(int flag, std::uint8_t value);
  std::uint8_t GetHeaderFlag(int flag);
  void ReadInfo();
  std::unique_ptr<TQXFile> CreateFileObject();
  std::vector<std::string> GetFileNames();
  bool IsTableLocked() const { return TableLocked; }

  // ---- record images -------------------------------------------------
  virtual void WriteRecord(bool assignAutoInc);
  virtual void ReadRecord(bool keepEdit);
  bool LockRecordMode(std::uint8_t mode);
  bool UnlockRecordMode();
  bool NeedsCodePageConversion() const;

  // ---- editing and navigation ----------------------------------------
  virtual void Append(std::uint8_t lockMode = 0);
  virtual void Edit(std::uint8_t lockMode = 0);
  virtual void Post();
  virtual void Cancel();
  bool CheckModified(const char* method);
  bool CanModify() const { return !ReadOnly && Modified; }
  void UnlockHeaderAll();
  void First();
  void Last();
  std::int64_t Next() { return MoveBy(1); }
  std::int64_t Prior() { return MoveBy(-1); }
  std::int64_t MoveBy(std::int64_t distance);
  void GotoRecNo(std::int64_t recNo);
  virtual void GotoNearestRecNo(bool force, std::int64_t recNo);
  std::int64_t GetRecordNo();
  virtual std::int64_t GetRecordCount();
  virtual bool GetEmpty();
  virtual bool RecordExists(std::int64_t recNo);
  virtual void Refresh();
  void UpdateRecordNo();
  std::string GetCursor();
  void SetCursor(const std::string& data);
  std::uint8_t GetRecordMark() const;
  virtual bool LockRecord() { return LockRecordMode(1); }
  virtual bool UnlockRecord() { return UnlockRecordMode(); }
  std::int64_t GetAutoIncValue() const;
  void ReadCurrentRecord();
  void RereadCurrentRecord();
  // Not virtual on purpose: Post, Refresh and GetEmpty need this very step
  // (stay on the record, even a marked one, and tell it by Deleted); the
  // mark layer's version, which leaves marked records, is its own.
  bool SyncPosition(bool reread);
  virtual void DoGotoRecNo(bool force, std::int64_t recNo);
  virtual void DoFirst();
  virtual void DoLast();
  virtual std::int64_t DoMoveBy(std::int64_t distance);
  virtual void DoRefresh();
  bool UsesEditBuffer() const;
  void CheckEditMode(const char* method);
  void CheckActive(const char* method);

  // ---- field access ----------------------------------------------------
  std::int16_t IndexOfField(const std::string& name) override;
  std::string GetFieldName(std::int16_t index) override;
  std::int16_t FieldIndex(const std::string& name);
  // Resolves a field given by number (index >= 0) or by name; an empty
  // name receives the field's own name so that messages can show it.
  void GetFieldIndex(std::string& name, int& index, const char* method = "GetFieldIndex");
  void GetFieldInfo(int index, TQXFieldInfo& info);
  std::uint16_t GetFieldSize(int index) const;
  const TQXIntField& FieldRecord(int index) const { return Fields.at(static_cast<size_t>(index)); }
  bool IsEmptyField(std::string name, int index);
  void EmptyField(std::string name, int index);
  bool FieldIsEmpty(int index) const;
  void SetFieldEmptyFlag(int index, bool empty);
  void FieldChanged(int index, bool empty);
  void SetFieldBuffer(int index, const void* data, std::size_t size, bool empty);
  std::uint8_t* GetFieldData(int index);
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
  std::int64_t GetFieldBoolean(std::string name, std::uint8_t& value, int index);
  std::int64_t GetFieldCurrency(std::string name, std::int64_t& scaled, int index);
  std::int64_t GetFieldGUID(std::string name, platform::TGUID& value, int index);
  std::int64_t GetFieldCardinal(std::string name, std::uint64_t& value, int index);
  std::int64_t GetFieldInteger(std::string name, std::int64_t& value, int index);
  std::int64_t GetFieldDateTime(std::string name, double& value, int index);
  std::int64_t GetFieldFloat(std::string name, long double& value, int index);

  // Blob caches and chains (data_array_blob.cpp). The typed blob setters
  // and getters build on these.
  // Gives the edit blob of a blob field a new value (no state or type test).
  void SetBlobBuffer(int index, const void* data, std::int64_t size);
  // Walks the stored chain of the field's current reference; with loadData
  // the value is decoded into the current blob.
  void LoadBlob(int index, bool loadData);
  // Writes the current blob into the field's chain in the QE file.
  virtual void WriteBlob(int index, bool collectOldChain, bool takeEditBlob);
  void DropBlobCaches(bool keepEdit);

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

  // ---- settings (public as in the original record store) -------------
  bool Exclusive = false;
  bool Flushing = false;
  bool StrictAppend = false;
  bool ReadOnly = false;
  bool AdvancedMode = false;
  bool DeletedRecords = false;
  bool KeepAutoIncOnPost = false;
  bool ResyncOnPost = true;
  TQXCodePage CodePage = qcpDefault;
  TQXAutoIncChangedEvent OnAutoIncChanged;

  // ---- state (read by the derived layers) ----------------------------
  std::uint8_t State = qdsInactive;
  std::int64_t RecordNo = 0;
  bool Bof = true;
  bool Eof = true;
  bool FileEmpty = true;
  bool Modified = false;
  bool Deleted = false;
  std::uint8_t LockMode = 0;
  std::int64_t SetKeyAutoIncValue = 0;
  std::int64_t QDSize = 0;
  std::int64_t RecordSize = 0;
  std::vector<std::uint8_t> RecordBuffer;
  std::uint8_t QDHeader[kQDHeaderSize] = {};
  // Why the structure could not be loaded ("Field type not implemented",
  // a damaged structure file); empty when it loaded.
  std::string StructureProblem;
  TQXCodePage StoredCodePage = qcpDefault;
  std::vector<TQXIntField> Fields;

  TQXFile& QSFile() { return *QS; }
  TQXFile& QDFile() { return *QD; }
  TQXFile& QEFile() { return *QE; }
  bool GetPasswordMatches() const { return PasswordOK; }
  bool HasBlobFields() const { return BlobFields; }
  bool HasScrambledFields() const { return ScrambledFields; }
  std::uint8_t KeyByte() const { return Key; }
  bool Inverted() const { return Invert; }
  const std::uint8_t* Permutation() const { return Perm; }
  const std::uint8_t* InversePermutation() const { return InvPerm; }

 protected:
  // Loads field records from the descriptors (reads at the QS position).
  void ReadFieldRecords(const std::vector<std::uint8_t>& image, std::size_t& offset, std::uint16_t count);
  void SortNameIndex();
  // Reads the whole open QS file; false (and StructureProblem set) when it
  // is too large to be a structure file.
  bool LoadStructureImage(std::vector<std::uint8_t>& image);
  // Decodes the header and the stored password from the image; false (and
  // StructureProblem set) when they are short or impossible. offset ends
  // after the password.
  bool DecodeStructureHeader(const std::vector<std::uint8_t>& image, TQSHeader& header, std::string& stored,
                             std::size_t& offset, bool takeAll);
  // Opens the QS file, reads its header and answers the password test.
  bool TestStoredPassword(std::uint8_t sharing);
  bool OpenAndTestPassword(std::uint8_t sharing, bool wholeHeader);
  bool PasswordTest(const TQSHeader& header, const std::string& stored) const;
  void ReleaseMemoryFiles();
  void EmptyBlobsAfterRecreate();
  [[noreturn]] void RecordRaise(const char* method, const std::string& fmt, const TQXArgs& args = {});
  std::string StoredPasswordForm() const;
  void AlignQSName();
  bool DiskCopyExists(TQXFile& file);
  std::string FullBase(TQXFile& file) const;
  void AbandonEdit();
  void ClearGuards();
  void BuildSlot(TQXIntField& f, std::uint8_t* slot);
  void FillValueFromSlot(TQXIntField& f, std::uint8_t* slot);
  TQXIntField& Designate(std::string& name, int& index, const char* method);
  std::uint8_t* ValueInUse(TQXIntField& f);
  bool EmptyInUse(const TQXIntField& f) const;
  [[noreturn]] void TypeCastError(const char* method, const std::string& name);
  [[noreturn]] void BoundsError(const char* method, const std::string& name);
  std::int64_t TextRead(TQXIntField& f, const char* method, std::string& text);
  void EmptyBlob(int index);
  // Moves a changed blob value into the current blob and writes it (Post).
  virtual void PostBlob(int index);
  void SetMemoValue(int index, const std::string& text);
  // The bytes of a blob field's value as field reads see it.
  std::string BlobValue(int index);

  std::unique_ptr<TQXFile> QS, QD, QE;
  std::unique_ptr<TQXDataArrayCursor> Cursor;
  std::string Password;
  TQXDeviceType Device = qdtDrive;
  platform::TGUID GUID{};
  double FormatVersion = 0;
  std::uint8_t Perm[256] = {};
  std::uint8_t InvPerm[256] = {};
  std::uint8_t Key = 0;
  bool Invert = false;
  std::vector<std::int16_t> NameIndex;
  std::int16_t AutoIncField = -1;
  bool BlobFields = false;
  bool ScrambledFields = false;
  bool PasswordOK = false;
  bool LoadingStructure = false;
  std::int16_t HeaderLockCount = 0;
  bool TableLocked = false;
  std::int64_t TableLockLength = 0;
  // Re-entry guards and saved values of Append / Post / Cancel.
  bool Appending = false;
  bool Posting = false;
  bool Cancelling = false;
  bool InPost = false;
  bool Providing = false;
  bool InGetEmpty = false;
  bool SavedViewEmpty = false;
  std::int64_t SavedRecordNo = 0;
  bool QERecreated = false;
};

}  // namespace qx
