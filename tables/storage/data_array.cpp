// TQXDataArray: the object, structure loading and the password test, the
// whole-table operations (create, open, drop, rename, copy, empty), the QD
// header lock, the table errors, closing, the table lock, memory images and
// the QD header flags.
#include "tables/storage/data_array.h"

#include <algorithm>
#include <cstring>

#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "foundation/transaction_file.h"
#include "platform/files.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/data_array_cursor.h"
#include "tables/storage/field_restructuring.h"
#include "tables/storage/packed_datetime.h"
#include "foundation/scope_guards.h"
#include "foundation/trim.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {


// A record image larger than this cannot come from a sound structure file:
// a bound on the one allocation a header value decides.
constexpr std::int64_t kMaxRecordSize = 16 * 1024 * 1024;


// The QD header flags are read and written through the system handle,
// past the file object's buffer and any transaction journal: they tell
// other users what is going on while a journal is still private. A memory
// image has no handle and goes through the file object.
// The handle's position is its own (see platform/files.h); it is kept.
template <class Transfer>
std::int64_t AtFileStart(platform::TFileHandle h, Transfer transfer) {
  const std::int64_t pos = platform::SeekFileHandle(h, platform::kSeekCurrent, 0);
  platform::SeekFileHandle(h, platform::kSeekBegin, 0);
  const std::int64_t n = transfer(h);
  platform::SeekFileHandle(h, platform::kSeekBegin, pos);
  return n;
}

bool ReadHeaderPastJournal(TQXFile& file, TQDHeader& header) {
  std::uint8_t bytes[kQDHeaderSize];
  std::int64_t got;
  if (file.IsMemory()) {
    TQXFilePositionKeeper keep(file);
    file.Seek(0, 0);
    got = file.ReadBuffer(bytes, kQDHeaderBytes);
  } else {
    got = AtFileStart(file.Handle(),
                      [&](platform::TFileHandle h) { return platform::ReadFileHandle(h, bytes, kQDHeaderBytes); });
  }
  if (got != kQDHeaderBytes) return false;
  header = TQDHeader::Decode(bytes);
  return true;
}

bool WriteHeaderPastJournal(TQXFile& file, const TQDHeader& header) {
  std::uint8_t bytes[kQDHeaderSize];
  header.EncodeTo(bytes);
  if (file.IsMemory()) {
    TQXFilePositionKeeper keep(file);
    file.Seek(0, 0);
    return file.WriteBuffer(bytes, kQDHeaderBytes) == kQDHeaderBytes;
  }
  return AtFileStart(file.Handle(), [&](platform::TFileHandle h) {
           return platform::WriteFileHandle(h, bytes, kQDHeaderBytes);
         }) == kQDHeaderBytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object

TQXDataArray::TQXDataArray() {
  qs_ = CreateFileObject();
  qd_ = CreateFileObject();
  qe_ = CreateFileObject();
  qs_->SetExt("QS");
  qd_->SetExt("QD");
  qe_->SetExt("QE");
  ResetState();
  setKeyAutoIncValue_ = QXEmptyInt64;
}

TQXDataArray::~TQXDataArray() {
  cursor_.reset();
  try {
    SetActive(false);
  } catch (...) {
    // A destructor cannot report; the files close below in any case.
  }
}

std::unique_ptr<TQXDataArrayCursor> TQXDataArray::CreateCursor() {
  return std::make_unique<TQXDataArrayCursor>(this);
}

std::unique_ptr<TQXFile> TQXDataArray::CreateFileObject() {
  auto file = std::make_unique<TQXFile>(this);
  file->SetDevice(device_);
  return file;
}

// ---------------------------------------------------------------------------
// Errors

void TQXDataArray::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  __builtin_unreachable();
}

void TQXDataArray::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  auto* self = const_cast<TQXDataArray*>(this);
  std::int64_t recNo = GetActive() ? recordNo_ : 0;
  std::string location = GetLocation();
  std::string name = GetTableName();
  if (!advancedMode_ && GetActive()) {
    // The table closes before the error is seen. A half-done edit is dropped
    // rather than posted: the error may well be about that very record.
    if (state_ == qdsEdit || state_ == qdsInsert) self->AbandonEdit();
    try {
      self->CloseTable(true);
    } catch (...) {
      // The first error is the one to report.
    }
  }
  std::string text = recNo > 0 ? "Record #" + std::to_string(recNo) + ": " + fmt : fmt;
  RaiseQXError(method, this, location, name, text, args);
}

void TQXDataArray::DamageError(const char* method, const std::string& msg) {
  if (advancedMode_ && GetCollisionQuery()) {
    std::int64_t recNo = GetActive() ? recordNo_ : 0;
    std::string text = recNo > 0 ? "Record #" + std::to_string(recNo) + ": " + msg : msg;
    ShowQXError(method, this, GetLocation(), GetTableName(), text);
    return;
  }
  RaiseError(method, msg);
}

void TQXDataArray::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  std::int64_t recNo = GetActive() ? recordNo_ : 0;
  std::string text = recNo > 0 ? "Record #" + std::to_string(recNo) + ": " + fmt : fmt;
  if (advancedMode_ && GetCollisionQuery() && !soft) {
    ShowQXError(method, this, GetLocation(), GetTableName(), text, args);
    return;
  }
  // A soft error keeps only the text after its first colon. Without a
  // record prefix that colon would be the message's own ("Value required
  // for field: ..."), so the prefix is always there to be cut.
  if (recNo <= 0) text = "Record #" + std::to_string(recNo) + ": " + fmt;
  RaiseQXErrorClass(method, this, GetLocation(), GetTableName(), text, args, ExceptClassOf<TQXSoftException>());
}

void TQXDataArray::RecordError(const char* method, const std::string& msg, bool soft) {
  RecordErrorFmt(method, msg, soft, {});
}

void TQXDataArray::RecordRaise(const char* method, const std::string& fmt, const TQXArgs& args) {
  RecordErrorFmt(method, fmt, true, args);
  // A soft record error always raises; this only satisfies [[noreturn]].
  throw TQXSoftException(fmt);
}

// ---------------------------------------------------------------------------
// Settings


void TQXDataArray::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value)
    OpenTable();
  else
    CloseTable(true);
}

std::string TQXDataArray::GetTableName() const { return qd_->Name(); }

std::string TQXDataArray::GetLocation() const { return qs_->GetFullPath(); }

std::string TQXDataArray::FullBase(TQXFile& file) const { return AddTrailingBackslash(file.GetFullPath()) + file.Name(); }

void TQXDataArray::SetTableName(const std::string& value) {
  std::string before = FullBase(*qs_);
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) {
    if (!value.empty() && value.find('/') == std::string::npos) {
      f->SetName(value);
    } else {
      std::string ext = f->Ext();
      f->SetFullName(value);
      f->SetExt(ext);
    }
  }
  // The same name again changes nothing: a memory table keeps its image.
  if (FullBase(*qs_) == before) return;
  passwordOK_ = CheckPassword();
  if (passwordOK_) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetLocation(const std::string& value) {
  std::string before = qs_->GetFullPath();
  std::string folder = TrimBlanks(value);
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->SetFullPath(folder);
  if (qs_->GetFullPath() == before) return;
  passwordOK_ = CheckPassword();
  if (passwordOK_) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetPassword(const std::string& value) {
  if (value == password_) return;
  password_ = value;
  passwordOK_ = CheckPassword();
  if (!value.empty() && passwordOK_) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetReadOnly(bool value) {
  if (!value && GetActive() && qd_->ReadOnly()) return;
  readOnly_ = value;
}

void TQXDataArray::SetExclusive(bool value) {
  CheckInactive("SetExclusive");
  exclusive_ = value;
}

bool TQXDataArray::GetCaching() const { return qd_->GetCache(); }
void TQXDataArray::SetCaching(bool value) { qd_->SetCache(value); }

bool TQXDataArray::GetCollisionQuery() const { return qs_->CollisionQuery; }

void TQXDataArray::SetCollisionQuery(bool value) {
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->CollisionQuery = value;
}

TQXBaseFile::TCollisionQuery TQXDataArray::GetOnCollisionQuery() const { return qs_->OnCollisionQuery; }

void TQXDataArray::SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value) {
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->OnCollisionQuery = value;
}

void TQXDataArray::SetDevice(TQXDeviceType value) {
  if (value == device_) return;
  device_ = value;
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->SetDevice(value);
  if (value == qdtDrive || value == qdtNFS) passwordOK_ = CheckPassword();
}

void TQXDataArray::Assign(const TQXDataArray& source) {
  if (&source == this) return;
  flushing_ = source.flushing_;
  strictAppend_ = source.strictAppend_;
  SetExclusive(source.exclusive_);
  SetReadOnly(source.readOnly_);
  password_ = source.password_;
  SetLocation(source.GetLocation());
  SetTableName(source.GetTableName());
  codePage_ = source.codePage_;
  guid_ = source.guid_;
  storedCodePage_ = source.storedCodePage_;
  formatVersion_ = source.formatVersion_;
}

// ---------------------------------------------------------------------------
// Structure

void TQXDataArray::AlignQSName() {
  qs_->SetFullPath(qd_->GetFullPath());
  qs_->SetName(qd_->Name());
}

bool TQXDataArray::DiskCopyExists(TQXFile& file) { return platform::FileExistsName(file.GetFullFileName()); }

bool TQXDataArray::LoadStructureImage(std::vector<std::uint8_t>& image) {
  std::int64_t size = qs_->GetSize();
  // The largest sound structure file (65535 fields and 255 tags with
  // names and key texts at their limits) stays well below this.
  constexpr std::int64_t kMaxStructureFile = 64ll * 1024 * 1024;
  if (size < 0 || size > kMaxStructureFile) {
    structureProblem_ = kMsgDamaged;
    return false;
  }
  image.assign(static_cast<size_t>(size), 0);
  qs_->Seek(0, 0);
  std::int64_t got = size > 0 ? qs_->ReadBuffer(image.data(), size) : 0;
  image.resize(static_cast<size_t>(std::max<std::int64_t>(got, 0)));
  return true;
}

bool TQXDataArray::DecodeStructureHeader(const std::vector<std::uint8_t>& image, TQSHeader& header,
                                         std::string& stored, std::size_t& offset, bool takeAll) {
  // The open reports the damage in its own words.
  offset = kQSHeaderSize;
  if (!TQSHeader::TryDecode(image, header) || !TryReadShortString(image, offset, stored)) {
    structureProblem_ = kMsgDamaged;
    return false;
  }
  recordSize_ = header.RecordSize;
  key_ = header.KeyByte();
  invert_ = header.Inverted();
  if (takeAll) {
    storedCodePage_ = static_cast<TQXCodePage>(header.CodePage);
    guid_ = platform::TGUID::FromBytes(header.Identity.data());
    formatVersion_ = header.Version();
    std::memcpy(perm_, header.Permutation.data(), 256);
    InvertPermutation(perm_, invPerm_);
  }
  return true;
}

bool TQXDataArray::PasswordTest(const TQSHeader& header, const std::string& stored) const {
  return PasswordMatches(stored, header.PasswordCheck, password_);
}

std::string TQXDataArray::StoredPasswordForm() const { return StorePassword(password_); }

bool TQXDataArray::TestStoredPassword(std::uint8_t sharing) { return OpenAndTestPassword(sharing, false); }

// Opens the QS file, reads its header and tests the password against it; the
// file is closed again on every path and a structure problem found on the way
// is not kept.
bool TQXDataArray::OpenAndTestPassword(std::uint8_t sharing, bool wholeHeader) {
  AlignQSName();
  OpenFile(*qs_, true, sharing, kTableAccessReadWrite);
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t offset = 0;
  std::string problem = structureProblem_;
  bool ok = false;
  try {
    ok = LoadStructureImage(image) && DecodeStructureHeader(image, header, stored, offset, wholeHeader) &&
         PasswordTest(header, stored);
  } catch (...) {
    qs_->CloseFile();
    throw;
  }
  structureProblem_ = problem;
  qs_->CloseFile();
  return ok;
}

std::vector<std::uint8_t> TQXDataArray::ReadStructureFile(const char* method) {
  AlignQSName();
  if (device_ != qdtMemory) {
    qs_->ResetExistence();
    if (!qs_->Exists()) return {};
  }
  OpenFile(*qs_, true, kTableShareAll, kTableAccessReadWrite);
  std::vector<std::uint8_t> image;
  bool loaded = false;
  try {
    loaded = LoadStructureImage(image);
  } catch (...) {
    qs_->CloseFile();
    throw;
  }
  qs_->CloseFile();
  if (!loaded) RaiseError(method, kMsgDamaged);
  return image;
}

void TQXDataArray::WriteStructureFile(const char* method, const std::vector<std::uint8_t>& image) {
  AlignQSName();
  if (device_ != qdtMemory) {
    if (!platform::ReplaceFileContents(qs_->GetFullFileName(), image.data(), image.size()))
      RaiseError(method, kMsgUncertain);
    qs_->ResetExistence();
    return;
  }
  OpenFile(*qs_, true, kTableShareNone, kTableAccessReadWrite);
  try {
    qs_->Seek(0, 0);
    qs_->WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    qs_->SetEOF();
  } catch (...) {
    qs_->CloseFile();
    throw;
  }
  qs_->CloseFile();
  // A memory table with a disk copy opens from that copy.
  if (DiskCopyExists(*qs_)) qs_->SaveToFile("", true);
}

bool TQXDataArray::ReadFieldsInfo() {
  if (GetActive() || loadingStructure_) return blobFields_;
  if (device_ == qdtMemory) {
    if (DiskCopyExists(*qs_)) qs_->LoadFromFile("", false);
  } else {
    AlignQSName();
    if (!qs_->Exists()) return blobFields_;
  }
  TQXScopedValue<bool> loading(loadingStructure_, true);
  AlignQSName();
  OpenFile(*qs_, true, kTableShareAll, kTableAccessReadWrite);
  if (device_ == qdtMemory && qs_->GetSize() == 0) {
    qs_->CloseFile();
    passwordOK_ = true;
    return blobFields_;
  }
  structureProblem_.clear();
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t offset = 0;
  try {
    if (LoadStructureImage(image) && DecodeStructureHeader(image, header, stored, offset, true))
      ReadFieldRecords(image, offset, header.FieldCount);
  } catch (...) {
    qs_->CloseFile();
    FreeFieldDescs();
    throw;
  }
  qs_->CloseFile();
  if (!structureProblem_.empty()) {
    FreeFieldDescs();
    passwordOK_ = false;
    return false;
  }
  passwordOK_ = PasswordTest(header, stored);
  if (!passwordOK_) FreeFieldDescs();
  return blobFields_;
}

void TQXDataArray::ReadFieldDescs(const std::uint8_t* /*header*/) {
  // The field records are built by ReadFieldRecords from the structure
  // image; descendants override this to read their index-tag descriptors.
}

void TQXDataArray::WriteFieldDescs(const std::uint8_t* /*header*/) {
  // Descriptors are written by the restructuring layer, which knows the
  // fields being added; the record store itself never rewrites them.
}

void TQXDataArray::ReadFieldRecords(const std::vector<std::uint8_t>& image, std::size_t& offset,
                                    std::uint16_t count) {
  FreeFieldDescs();
  std::vector<TQXIntField> fields(count);
  std::int64_t slotOffset = 2;
  std::int16_t autoInc = -1;
  bool blobs = false, scrambled = false;
  for (std::uint16_t i = 0; i < count; ++i) {
    // An unknown type would leave a field without a size: nothing after it
    // in the record could be trusted, so the open is refused by name.
    if (offset < image.size() && FieldTypeRowOfCode(static_cast<char>(image[offset])) < 0) {
      structureProblem_ = kMsgTypeNotImplemented;
      return;
    }
    TQSFieldDesc desc;
    if (!TQSFieldDesc::TryReadFrom(image, offset, desc)) {
      structureProblem_ = kMsgDamaged;
      return;
    }
    TQXIntField& f = fields[i];
    f.Name = platform::AnsiUpperCase(desc.Name);
    f.Scrambled = desc.Scrambled;
    f.DescSize = desc.Size;
    f.Required = desc.Required;
    f.Precision = desc.Precision;
    f.TypeIndex = FieldTypeRowOfCode(desc.TypeCode);
    const TQXDescFieldType& row = QXDescFieldTypes[static_cast<size_t>(f.TypeIndex)];
    f.FieldType = row.FieldType;
    f.StorageClass = row.StorageClass;
    f.DBType = static_cast<std::uint8_t>(row.DBType);
    f.SlotOffset = slotOffset;
    f.SlotSize = desc.SlotSize();
    switch (row.StorageClass) {
      case qscFixed:
        // The descriptor reader has made sure the slot is the type's width.
        f.ValueSize = f.SlotSize;
        if (IsAutoIncFieldType(f.FieldType)) autoInc = static_cast<std::int16_t>(i);
        break;
      case qscConverted:
        switch (f.FieldType) {
          case qftLongString:
            f.ValueSize = static_cast<std::uint16_t>(std::min<int>(f.SlotSize + 1, 65535));
            break;
          case qftWideString:
            f.ValueSize = static_cast<std::uint16_t>(std::min<int>(f.SlotSize + 2, 65535));
            break;
          case qftBytes:
            f.ValueSize = f.SlotSize;
            break;
          case qftGUID:
            f.ValueSize = 16;
            break;
          default:  // the packed dates and times
            f.ValueSize = 8;
            break;
        }
        if (f.SlotSize == 0 || f.ValueSize < f.SlotSize) {
          structureProblem_ = kMsgDamaged;
          return;
        }
        break;
      case qscBlob:
        f.Blob = std::make_unique<TQXExtField>();
        f.Blob->BlockSize = desc.Size;
        f.Blob->DataPerBlock = desc.Size - 8;
        f.Blob->BlockBuffer.assign(desc.Size, 0);
        f.ValueSize = static_cast<std::uint16_t>(kBlobRefSize);
        blobs = true;
        break;
    }
    if (f.Scrambled) scrambled = true;
    f.Current.assign(f.ValueSize, 0);
    f.Edit.assign(f.ValueSize, 0);
    slotOffset += f.SlotSize;
    if (slotOffset > kMaxRecordSize) {
      structureProblem_ = kMsgDamaged;
      return;
    }
  }
  if (count > 0 && slotOffset != recordSize_) {
    structureProblem_ = kMsgDamaged;
    return;
  }
  fields_ = std::move(fields);
  std::int32_t flat = 0;
  for (size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].FlatOffset = flat;
    flat += GetFieldSize(static_cast<int>(i));
  }
  autoIncField_ = autoInc;
  blobFields_ = blobs;
  scrambledFields_ = scrambled;
  SortNameIndex();
}

void TQXDataArray::SortNameIndex() {
  nameIndex_.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) nameIndex_[i] = static_cast<std::int16_t>(i);
  std::sort(nameIndex_.begin(), nameIndex_.end(),
            [this](std::int16_t a, std::int16_t b) { return fields_[a].Name < fields_[b].Name; });
}

bool TQXDataArray::CheckPassword() {
  if (GetActive()) return true;
  if (device_ == qdtMemory) {
    if (!DiskCopyExists(*qs_)) {
      fileEmpty_ = true;
      return true;
    }
    if (!qs_->GetActive()) qs_->LoadFromFile("", false);
  }
  AlignQSName();
  qs_->ResetExistence();
  if (!qs_->Exists()) return false;
  return TestStoredPassword(kTableShareAll);
}

std::uint16_t TQXDataArray::GetFieldsCount() {
  if (!GetActive() || fields_.empty()) ReadFieldsInfo();
  return static_cast<std::uint16_t>(fields_.size());
}

std::int16_t TQXDataArray::GetAutoIncField() {
  if (autoIncField_ == -1 && (!GetActive() || fields_.empty())) ReadFieldsInfo();
  return autoIncField_;
}

void TQXDataArray::FreeFieldDescs() {
  fields_.clear();
  nameIndex_.clear();
  recordBuffer_.clear();
  autoIncField_ = -1;
  blobFields_ = false;
  scrambledFields_ = false;
}

void TQXDataArray::ClearBuffers(bool keepCurrent, bool keepEdit) {
  if (!keepCurrent) {
    std::fill(recordBuffer_.begin(), recordBuffer_.end(), 0);
    setKeyAutoIncValue_ = QXEmptyInt64;
    for (TQXIntField& f : fields_) {
      std::fill(f.Current.begin(), f.Current.end(), 0);
      f.CurrentEmpty = true;
      f.Changed = false;
      if (!keepEdit) {
        std::fill(f.Edit.begin(), f.Edit.end(), 0);
        f.EditEmpty = true;
      }
    }
  }
  DropBlobCaches(keepEdit);
}

void TQXDataArray::ResetState() {
  state_ = qdsInactive;
  heldRecordLocks_.clear();
  qdSize_ = 0;
  recordSize_ = 0;
  recordBuffer_.clear();
  autoIncField_ = -1;
  fileEmpty_ = true;
  appending_ = false;
  cancelling_ = false;
  posting_ = false;
  ResetPosition();
}

void TQXDataArray::ResetPosition() {
  recordNo_ = 0;
  deleted_ = false;
  bof_ = true;
  eof_ = true;
}

void TQXDataArray::RefreshFileSize() {
  std::int64_t pos = qd_->GetPosition();
  qdSize_ = qd_->Seek(2, 0);
  qd_->Seek(0, pos);
  fileEmpty_ = qdSize_ <= kQDHeaderBytes;
  if (fileEmpty_) ResetPosition();
}

std::int64_t TQXDataArray::GetFileRecordCount(bool refresh) {
  if (refresh && !exclusive_) BeforeRecordsRead("GetFileRecordCount");
  if (refresh) RefreshFileSize();
  return OffsetToRecNo(qdSize_);
}

std::int64_t TQXDataArray::OffsetToRecNo(std::int64_t offset) const {
  if (recordSize_ <= 0 || offset <= kQDHeaderBytes) return 0;
  return (offset - kQDHeaderBytes) / recordSize_;
}

std::int64_t TQXDataArray::RecNoToOffset(std::int64_t index) {
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(index, recordSize_, &offset) ||
      __builtin_add_overflow(offset, kQDHeaderBytes, &offset))
    RecordRaise("GotoRecNo", kMsgRecordNotExists, {std::to_string(index + 1)});
  return offset;
}

// ---------------------------------------------------------------------------
// Files

void TQXDataArray::OpenFile(TQXFile& file, bool open, std::uint8_t sharing, std::uint8_t access) {
  std::uint8_t share = (exclusive_ || sharing == kTableShareNone) ? kTableShareNone : kTableShareAll;
  std::uint8_t mode = static_cast<std::uint8_t>(access | share);
  QXFileOpen(this, file, open, false, mode);
  if (open && !readOnly_ && file.ReadOnly()) readOnly_ = true;
}

bool TQXDataArray::GetExists() { return qs_->Exists(); }

void TQXDataArray::CheckExists() {
  qs_->ResetExistence();
  AlignQSName();
  if (!qs_->Exists()) RaiseError("OpenTable", kMsgNotExists);
}

void TQXDataArray::Invalidate() {
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->ResetExistence();
}

void TQXDataArray::FlushIfNeeded(TQXFile& file) {
  if (flushing_) file.Flush();
}

int TQXDataArray::AskQuestion(const std::string& text, const std::string& name, unsigned buttons) {
  auto& app = platform::Application::Instance();
  return app.MessageBox(Format(text, {name}), app.Title(), buttons | platform::MB_ICONWARNING);
}

void TQXDataArray::CreateBlobFile() {
  OpenFile(*qe_, false, kTableShareAll, kTableAccessReadWrite);
  std::vector<std::uint8_t> header = TQEHeader{}.Encode();
  qe_->WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
  qe_->CloseFile();
}

void TQXDataArray::WriteDataHeader() {
  qd_->SetFullPath(qs_->GetFullPath());
  OpenFile(*qd_, false, kTableShareAll, kTableAccessReadWrite);
  qdHeader_.SetCurrentVersion(guid_.ToBytes());
  qdHeader_.SetFlag(kQDTransactionFlag, 0);
  qdHeader_.SetFlag(kQDIndexUpdateFlag, 0);
  std::uint8_t bytes[kQDHeaderSize];
  qdHeader_.EncodeTo(bytes);
  qd_->WriteBuffer(bytes, kQDHeaderBytes);
}

void TQXDataArray::ReleaseMemoryFiles() {
  if (device_ != qdtMemory || DiskCopyExists(*qs_)) return;
  bool wasOpen = qs_->GetActive();
  if (!wasOpen) qs_->OpenNamed(kTableShareAll | kTableAccessReadWrite);
  if (qs_->GetSize() > 0) {
    qs_->Seek(0, 0);
    qs_->SetEOF();
  }
  if (!wasOpen) qs_->CloseFile();
  FreeFieldDescs();
}

// ---------------------------------------------------------------------------
// Whole-table operations

void TQXDataArray::CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location) {
  CheckInactive("CreateTable");
  CheckWritable("CreateTable");
  if (qs_->GetFullPath().empty()) SetLocation(location);
  if (qs_->Name().empty()) SetTableName(tableName);
  AlignQSName();
  if (device_ != qdtMemory) {
    qs_->ResetExistence();
    qd_->ResetExistence();
    if (!qs_->Exists() && qd_->Exists()) RaiseError("CreateTable", kMsgTableUnknown);
  }
  std::string stored = StoredPasswordForm();
  TQSHeader header = TQSHeader::MakeNew(EncodePackedDate(platform::Date()), guid_.ToBytes(),
                                        static_cast<std::uint8_t>(codePage), stored);
  std::vector<std::uint8_t> bytes = header.Encode();
  AppendShortString(bytes, stored);
  if (device_ == qdtMemory) {
    OpenFile(*qs_, false, kTableShareAll, kTableAccessReadWrite);
    try {
      qs_->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } catch (...) {
      qs_->CloseFile();
      throw;
    }
    qs_->CloseFile();
  } else {
    // The file layer refuses to create a name that exists.
    if (qs_->Exists()) OpenFile(*qs_, false, kTableShareAll, kTableAccessReadWrite);
    // The header is written and flushed under a name of the file's own and
    // takes the QS file's name last: a creation that dies leaves no QS file
    // or a whole one, never an empty one that every later creation would
    // take for a damaged table.
    qs_->CreateUnnamedFile(qs_->GetFullFileName());
    bool named = false;
    try {
      qs_->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      if (!qs_->CommitFile()) RaiseError("CreateTable", kMsgUncertain);
      named = qs_->TakeFileName();
    } catch (...) {
      platform::DeleteHeldFile(qs_->Handle());
      qs_->CloseFile();
      throw;
    }
    if (!named) platform::DeleteHeldFile(qs_->Handle());
    qs_->CloseFile();
    qs_->ResetExistence();
    // Another creator's file took the name meanwhile.
    if (!named) RaiseError("CreateTable", kMsgUncertain);
  }
  formatVersion_ = header.Version();
  passwordOK_ = true;
}

void TQXDataArray::OpenTable() {
  if (GetActive()) return;
  CheckExists();
  LoadMemoryFiles();
  ResetState();
  ReadFieldsInfo();
  if (!structureProblem_.empty()) {
    std::string problem = structureProblem_;
    RaiseError("OpenTable", problem);
  }
  if (!passwordOK_) RaiseError("OpenTable", kMsgPassword);
  if (fields_.empty()) RaiseError("OpenTable", kMsgFieldsUnknown);
  qd_->SetFullPath(qs_->GetFullPath());
  qd_->SetName(qs_->Name());
  OpenFile(*qd_, true, kTableShareAll, kTableAccessReadWrite);
  try {
    RefreshFileSize();
    // A header that is short or carries no tag belongs to no table.
    qd_->Seek(0, 0);
    std::uint8_t bytes[kQDHeaderSize];
    const bool sound =
        qd_->ReadBuffer(bytes, kQDHeaderBytes) == kQDHeaderBytes && TQDHeader::TryDecode(bytes, qdHeader_);
    if (!sound) {
      qd_->CloseFile();
      ResetState();
      RaiseError("OpenTable", kMsgDamaged);
    }
    if (!qdHeader_.IdentityMatches(guid_.ToBytes())) {
      qd_->CloseFile();
      ResetState();
      passwordOK_ = false;
      RaiseError("OpenTable", kMsgPassword);
    }
    recordSize_ = 2;
    for (const TQXIntField& f : fields_) recordSize_ += f.SlotSize;
    recordBuffer_.assign(static_cast<size_t>(recordSize_), 0);
    ClearBuffers(false, false);
    qeRecreated_ = false;
    if (blobFields_) {
      qe_->SetFullPath(qs_->GetFullPath());
      qe_->SetName(qs_->Name());
      qe_->ResetExistence();
      if (device_ != qdtMemory && advancedMode_ && !qe_->Exists()) {
        if (AskQuestion(kMsgQENotPresent, GetTableName(),
                        platform::MB_OKCANCEL) == platform::IDOK) {
          CreateBlobFile();
          qeRecreated_ = true;
        }
      }
      OpenFile(*qe_, true, kTableShareAll, kTableAccessReadWrite);
    }
    state_ = qdsBrowse;
    modified_ = false;
    headerLockCount_ = 0;
    headerLockBorrowed_ = false;
    qd_->UpdateSystemCache(0, kQDHeaderBytes);
    if (blobFields_) qe_->UpdateSystemCache(0, kQEHeaderBytes);
  } catch (...) {
    if (GetActive()) {
      qe_->CloseFile();
      qd_->CloseFile();
      ResetState();
    }
    throw;
  }
  if (qeRecreated_) EmptyBlobsAfterRecreate();
  First();
}

void TQXDataArray::EmptyBlobsAfterRecreate() {
  if (!LockHeader()) return;
  bool advanced = advancedMode_, deleted = deletedRecords_;
  advancedMode_ = false;
  deletedRecords_ = true;
  try {
    First();
    while (!eof_) {
      bool touched = false;
      for (size_t i = 0; i < fields_.size(); ++i) {
        TQXIntField& f = fields_[i];
        if (f.StorageClass != qscBlob || f.CurrentEmpty) continue;
        if (!touched) {
          Edit(0);
          touched = true;
        }
        EmptyField("", static_cast<int>(i));
      }
      Next();
    }
    Post();
  } catch (...) {
    // The visit is best effort: a record it cannot rewrite keeps its stale
    // reference and reads as an empty blob chain later.
  }
  advancedMode_ = advanced;
  deletedRecords_ = deleted;
  UnlockHeaderAll();
}

void TQXDataArray::DropTable() {
  CheckWritable("DropTable");
  CheckInactive("DropTable");
  if (device_ == qdtMemory && passwordOK_ && !DiskCopyExists(*qs_)) {
    ReleaseMemoryFiles();
    return;
  }
  AlignQSName();
  qd_->ResetExistence();
  bool qdOpen = false;
  bool ok = false;
  try {
    // Opening the record file without sharing fails while another user has
    // the table open: a table in use is never dropped.
    if (qd_->Exists()) {
      OpenFile(*qd_, true, kTableShareNone, kTableAccessReadWrite);
      qdOpen = true;
    }
    ok = TestStoredPassword(kTableShareNone);
  } catch (...) {
    if (qdOpen) qd_->CloseFile();
    throw;
  }
  passwordOK_ = ok;
  qd_->CloseFile();
  if (!ok) RaiseError("DropTable", kMsgPassword);
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) {
    f->ResetExistence();
    if (f->Exists()) FileDelete(*f);
  }
  FreeFieldDescs();
}

void TQXDataArray::RenameTable(const std::string& newName) {
  std::string base = AddTrailingBackslash(qs_->GetFullPath()) + newName + ".";
  AlignQSName();
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) {
    f->ResetExistence();
    if (f->Exists()) FileRename(*f, base + f->Ext());
  }
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->SetName(newName);
}

void TQXDataArray::CopyTable(const std::string& dest) {
  AlignQSName();
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) {
    const std::string target = dest + "." + f->Ext();
    bool copied;
    if (device_ == qdtMemory) {
      // The table is its memory images: they are what gets copied.
      copied = f->MemorySize() == 0 || f->TrySaveToFile(target, false);
    } else {
      f->ResetExistence();
      copied = !f->Exists() || TryFileCopy(*f, target);
    }
    // Every failure of a copy is reported alike.
    if (!copied) RaiseError("CopyTable", kMsgUncertain);
  }
}

void TQXDataArray::EmptyTable() {
  CheckWritable("EmptyTable");
  CheckInactive("EmptyTable");
  AlignQSName();
  qd_->SetName(qs_->Name());
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  if (device_ == qdtMemory) LoadMemoryFiles();
  qd_->ResetExistence();
  if (qd_->Exists()) {
    OpenFile(*qd_, true, kTableShareNone, kTableAccessReadWrite);
    qd_->Seek(0, kQDHeaderBytes);
    qd_->SetEOF();
    // Emptied, the table is no longer the one a left journal was made for:
    // its commit stamp moves on. (After the cut: the file object's buffer
    // then holds the header alone, and writes no records back.)
    std::uint8_t bytes[kQDHeaderSize];
    TQDHeader header;
    qd_->Seek(0, 0);
    if (qd_->ReadBuffer(bytes, kQDHeaderBytes) == kQDHeaderBytes && TQDHeader::TryDecode(bytes, header)) {
      ++header.CommitStamp;
      header.EncodeTo(bytes);
      qd_->Seek(0, 0);
      qd_->WriteBuffer(bytes, kQDHeaderBytes);
    }
    qdSize_ = kQDHeaderBytes;
    qd_->CloseFile();
    fileEmpty_ = true;
  }
  qe_->ResetExistence();
  if (qe_->Exists()) {
    OpenFile(*qe_, true, kTableShareNone, kTableAccessReadWrite);
    qe_->Seek(0, kQEHeaderBytes);
    qe_->SetEOF();
    qe_->CloseFile();
  }
  if (device_ == qdtMemory) {
    if (DiskCopyExists(*qd_)) qd_->SaveToFile("", true);
    if (DiskCopyExists(*qe_)) qe_->SaveToFile("", true);
  }
}

bool TQXDataArray::EmptyOpenImages() {
  if (!GetActive() || device_ != qdtMemory || diskCopies_ || blobFields_ || readOnly_) return false;
  if (state_ != qdsBrowse || headerLockCount_ > 0 || tableLocked_) return false;
  // The header stays as it is, as EmptyTable leaves it.
  qd_->Seek(0, kQDHeaderBytes);
  qd_->SetEOF();
  qdSize_ = kQDHeaderBytes;
  fileEmpty_ = true;
  ClearBuffers(false, false);
  ResetPosition();
  return true;
}

// ---------------------------------------------------------------------------
// QD header lock

TQXDataArray::TOwnLock TQXDataArray::OwnLockOf(std::int64_t offset, std::int64_t length) const {
  if (qd_->IsMemory() || !qd_->GetActive()) return TOwnLock::kNone;
  const std::int64_t end = offset + length;
  // Inside the user's table lock every byte is held, whether by the pieces
  // LockTable took or by the header and record locks it found held.
  if (tableLocked_ && TableLockInPieces() && end <= tableLockLength_) return TOwnLock::kCovering;
  for (const auto& [first, last] : platform::HeldRanges(qd_->Handle())) {
    if (first == offset && last == end) return TOwnLock::kExact;
    if (first <= offset && end <= last) return TOwnLock::kCovering;
  }
  return TOwnLock::kNone;
}

bool TQXDataArray::LockHeader(bool silent) {
  if (headerLockCount_ > 0) {
    ++headerLockCount_;
    return true;
  }
  if (OwnLockOf(0, kQDHeaderBytes) != TOwnLock::kNone) {
    headerLockBorrowed_ = true;
    headerLockCount_ = 1;
    headerLockChanges_ = qd_->ChangeCount();
    return true;
  }
  bool locked = false;
  try {
    locked = qd_->Lock(silent, 0, kQDHeaderBytes);
  } catch (...) {
    if (state_ == qdsEdit || state_ == qdsInsert) AbandonEdit();
    throw;
  }
  if (!locked) return false;
  ++headerLockCount_;
  try {
    HeaderLockTaken("LockHeader");
  } catch (...) {
    headerLockCount_ = 0;
    qd_->Unlock(0, kQDHeaderBytes);
    throw;
  }
  // What the lock's taking finished of a dead user's change counts as no
  // write of this user's (the journal's header carried its stamp).
  headerLockChanges_ = qd_->ChangeCount();
  return true;
}

bool TQXDataArray::UnlockHeader() {
  if (headerLockCount_ == 1) {
    // Every write of a shared table outside a transaction runs under the
    // header lock (a post, a mark, a strict append, the tags' items): the
    // stamp moves after the last of them, while the lock still keeps other
    // header writers out. A stamp that cannot be written leaves the files
    // as written; the next commit moves it.
    if (!exclusive_ && qd_->GetActive() && !qd_->IsMemory() && !readOnly_ && !qd_->InTransaction() &&
        qd_->ChangeCount() != headerLockChanges_)
      AdvanceCommitStamp();
    // A header lock the table lock took over stays held as part of it.
    const bool keep = headerLockBorrowed_ || OwnLockOf(0, kQDHeaderBytes) == TOwnLock::kCovering;
    if (!keep && !qd_->Unlock(0, kQDHeaderBytes)) return false;
    headerLockBorrowed_ = false;
    headerLockCount_ = 0;
    return true;
  }
  if (headerLockCount_ > 1) --headerLockCount_;
  return true;
}

void TQXDataArray::UnlockHeaderAll() {
  while (headerLockCount_ > 0) {
    std::int16_t before = headerLockCount_;
    if (!UnlockHeader() || headerLockCount_ == before) break;
  }
}

TQXDataArray::THeaderLockScope::THeaderLockScope(TQXDataArray& table, const char* method) : table_(table) {
  if (!Acquire()) table_.RecordRaise(method, kMsgHeaderLocked);
}

TQXDataArray::THeaderLockScope::~THeaderLockScope() {
  try {
    Release();
  } catch (...) {
    // An unlock that fails leaves the range to the closing of the file.
  }
}

bool TQXDataArray::THeaderLockScope::Acquire() {
  if (took_ || table_.IsHeaderLocked()) return true;
  if (!table_.LockHeader()) return false;
  took_ = true;
  return true;
}

void TQXDataArray::THeaderLockScope::Release() {
  if (!took_) return;
  took_ = false;
  if (table_.GetActive()) table_.UnlockHeader();
}

// ---------------------------------------------------------------------------
// Closing, table lock, commit, memory images

void TQXDataArray::CloseTable(bool saveFiles) {
  if (!GetActive()) return;
  if (state_ == qdsEdit || state_ == qdsInsert)
    Post();
  else
    state_ = qdsBrowse;
  UnlockHeaderAll();
  heldRecordLocks_.clear();
  if (tableLocked_) ReleaseTableLock();
  FreeFieldDescs();
  qe_->CloseFile();
  qd_->CloseFile();
  qs_->CloseFile();
  if (saveFiles && !readOnly_) SaveMemoryFiles(true);
  ResetState();
}

void TQXDataArray::LoadMemoryFiles() {
  if (device_ != qdtMemory) return;
  AlignQSName();
  qd_->SetName(qs_->Name());
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  diskCopies_ = false;
  for (TQXFile* f : {qe_.get(), qd_.get(), qs_.get()}) {
    const bool copy = DiskCopyExists(*f);
    diskCopies_ = diskCopies_ || copy;
    if (copy && !f->GetActive()) f->LoadFromFile("", false);
  }
}

void TQXDataArray::SaveMemoryFiles(bool overwrite) {
  if (device_ != qdtMemory) return;
  diskCopies_ = true;
  qs_->SaveToFile("", overwrite);
  qd_->SaveToFile("", overwrite);
  if (blobFields_ || qe_->MemorySize() > 0) qe_->SaveToFile("", overwrite);
}

void TQXDataArray::CommitTable() {
  if (GetActive() && !readOnly_) qd_->Flush();
}

void TQXDataArray::LockTable() {
  CheckActive("LockTable");
  if (tableLocked_) return;
  std::int64_t pos = qd_->GetPosition();
  std::int64_t length = qd_->GetSize();
  std::vector<std::pair<std::int64_t, std::int64_t>> own;
  if (!qd_->IsMemory() && !qd_->Exclusive() && !qd_->InTransaction() && length > 0)
    for (const auto& range : platform::HeldRanges(qd_->Handle()))
      if (range.first < length) own.push_back(range);
  if (own.empty()) {
    tableLocked_ = qd_->Lock(0, length);
  } else {
    // The user holds header or record locks already: the platform refuses a
    // second lock of bytes a handle holds, so the table lock takes the bytes
    // around them and keeps those locks as part of it while it stands.
    // Other users still find every byte of the table locked.
    auto* tx = dynamic_cast<TQXTransactionFile*>(qd_.get());
    TQXFile::TLockedRanges pieces;
    tableLocked_ = (!tx || tx->CheckAvailability(TQXTransactionFile::ModifyPrompt())) &&
                   qd_->LockUnheld(false, 0, length, pieces);
    if (tableLocked_) {
      tableLockParts_ = std::move(pieces);
      for (const auto& [first, last] : own) tableLockAdopted_.emplace_back(first, last - first);
    }
  }
  // The range is remembered so that the unlock releases exactly what was
  // locked, whatever was appended meanwhile.
  tableLockLength_ = tableLocked_ ? length : 0;
  qd_->Seek(0, pos);
}

void TQXDataArray::ReleaseTableLock() {
  if (!TableLockInPieces()) {
    qd_->Unlock(0, tableLockLength_);
  } else {
    for (const auto& [offset, length] : tableLockParts_) qd_->Unlock(offset, length);
    // A lock the table lock took over goes back to its owner while the
    // owner still holds it; one its owner let go meanwhile ends here.
    for (const auto& [offset, length] : tableLockAdopted_) {
      bool owned = offset == 0 && length == kQDHeaderBytes && headerLockCount_ > 0 && !headerLockBorrowed_;
      for (std::int64_t recNo : heldRecordLocks_)
        if (recNo >= 1 && length == recordSize_ && offset == RecNoToOffset(recNo - 1)) owned = true;
      if (!owned) qd_->Unlock(offset, length);
    }
  }
  tableLockParts_.clear();
  tableLockAdopted_.clear();
  tableLocked_ = false;
  tableLockLength_ = 0;
}

void TQXDataArray::UnlockTable() {
  if (!tableLocked_) return;
  CheckActive("UnlockTable");
  std::int64_t pos = qd_->GetPosition();
  ReleaseTableLock();
  qd_->Seek(0, pos);
}

// ---------------------------------------------------------------------------
// QD header flags

void TQXDataArray::WriteHeaderFlag(int flag, std::uint8_t value, bool flush) {
  if (!TryWriteHeaderFlag(flag, value, flush)) RaiseError("WriteHeaderFlag", kMsgUncertain);
}

bool TQXDataArray::TryWriteHeaderFlag(int flag, std::uint8_t value, bool flush) {
  if (!TQDHeader::IsFlag(flag)) return true;
  THeaderLockScope lock(*this, "WriteHeaderFlag");
  TQDHeader header;
  if (!ReadHeaderPastJournal(*qd_, header)) return true;
  header.SetFlag(flag, value);
  if (!WriteHeaderPastJournal(*qd_, header)) return false;
  if (flush && !qd_->IsMemory() && !platform::FlushFileHandle(qd_->Handle())) return false;
  qdHeader_ = header;
  return true;
}

std::uint8_t TQXDataArray::ReadHeaderFlag(int flag) {
  TQDHeader header;
  if (!TQDHeader::IsFlag(flag) || !ReadHeaderPastJournal(*qd_, header)) return 0;
  return header.Flag(flag);
}

std::uint64_t TQXDataArray::ReadCommitStamp() {
  TQDHeader header;
  return ReadHeaderPastJournal(*qd_, header) ? header.CommitStamp : 0;
}

std::uint64_t TQXDataArray::StampTransactionHeader(std::uint8_t transactionFlag) {
  TQDHeader onDisk;
  if (!ReadHeaderPastJournal(*qd_, onDisk)) RaiseError("CommitTransaction", kMsgUncertain);
  TQXFilePositionKeeper keep(*qd_);
  std::uint8_t bytes[kQDHeaderSize];
  qd_->Seek(0, 0);
  if (qd_->ReadBuffer(bytes, kQDHeaderBytes) != kQDHeaderBytes) RaiseError("CommitTransaction", kMsgUncertain);
  TQDHeader header = TQDHeader::Decode(bytes);
  // Nobody else commits while this transaction runs: the file holds the
  // last commit's stamp (a view that took one before a refused commit
  // must not skip a number).
  header.CommitStamp = onDisk.CommitStamp + 1;
  header.SetFlag(kQDTransactionFlag, transactionFlag);
  header.SetFlag(kQDIndexUpdateFlag, std::max(header.IndexUpdateFlag, onDisk.IndexUpdateFlag));
  header.EncodeTo(bytes);
  qd_->Seek(0, 0);
  if (qd_->WriteBuffer(bytes, kQDHeaderBytes) != kQDHeaderBytes) RaiseError("CommitTransaction", kMsgUncertain);
  qdHeader_ = header;
  return header.CommitStamp;
}

bool TQXDataArray::AdvanceCommitStamp() {
  TQDHeader header;
  if (!ReadHeaderPastJournal(*qd_, header)) return true;
  ++header.CommitStamp;
  if (!WriteHeaderPastJournal(*qd_, header)) return false;
  qdHeader_.CommitStamp = header.CommitStamp;
  return true;
}

// Through the file object: inside a transaction the change is the
// transaction's.
void TQXDataArray::SetHeaderFlag(int flag, std::uint8_t value) {
  if (!TQDHeader::IsFlag(flag)) return;
  THeaderLockScope lock(*this, "SetHeaderFlag");
  TQXFilePositionKeeper keep(*qd_);
  std::uint8_t bytes[kQDHeaderSize];
  qd_->Seek(0, 0);
  if (qd_->ReadBuffer(bytes, kQDHeaderBytes) != kQDHeaderBytes) return;
  TQDHeader header = TQDHeader::Decode(bytes);
  header.SetFlag(flag, value);
  header.EncodeTo(bytes);
  qd_->Seek(0, 0);
  qd_->WriteBuffer(bytes, kQDHeaderBytes);
  qdHeader_ = header;
}

std::uint8_t TQXDataArray::GetHeaderFlag(int flag) {
  if (!TQDHeader::IsFlag(flag)) return 0;
  TQXFilePositionKeeper keep(*qd_);
  std::uint8_t bytes[kQDHeaderSize];
  qd_->Seek(0, 0);
  if (qd_->ReadBuffer(bytes, kQDHeaderBytes) != kQDHeaderBytes) return 0;
  return TQDHeader::Decode(bytes).Flag(flag);
}

void TQXDataArray::ReadInfo() {
  if (GetActive()) return;
  if (device_ == qdtMemory && DiskCopyExists(*qs_)) qs_->LoadFromFile("", false);
  bool ok = OpenAndTestPassword(kTableShareAll, true);
  passwordOK_ = ok;
  if (!ok) {
    FreeFieldDescs();
    RaiseError("ReadInfo", kMsgPassword);
  }
}

std::vector<std::string> TQXDataArray::GetFileNames() {
  std::vector<std::string> list;
  AlignQSName();
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) {
    f->ResetExistence();
    if (f->Exists()) list.push_back(f->Name() + "." + f->Ext());
  }
  return list;
}

}  // namespace qx
