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
#include "platform/files.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/data_array_cursor.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

namespace {

// Open-mode bytes: access in bits 0-1, sharing in bits 4-7.
constexpr std::uint8_t kAccessReadWrite = 2;
constexpr std::uint8_t kShareNone = 16;
constexpr std::uint8_t kShareAll = 64;

// A record image larger than this cannot come from a sound structure file:
// a bound on the one allocation a header value decides.
constexpr std::int64_t kMaxRecordSize = 16 * 1024 * 1024;

constexpr const char* kMsgNotActive = "Table must be active";
constexpr const char* kMsgActive = "Table must not be active";
constexpr const char* kMsgReadOnly = "Cannot modify a read-only table";
constexpr const char* kMsgPassword = "Password incorrect! Access denied";
constexpr const char* kMsgFieldsUnknown = "Table fields are unknown";
constexpr const char* kMsgTypeNotImplemented = "Field type not implemented";
constexpr const char* kMsgDamaged = "Table structure is damaged";

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
  return s.substr(a, b - a);
}

// The QD header flags are read and written through the system handle,
// past the file object's buffer and any transaction journal: they tell
// other users what is going on while a journal is still private. A memory
// image has no handle and goes through the file object.
std::int64_t HeaderRead(TQXFile& file, void* buffer, std::int64_t count) {
  if (file.IsMemory()) {
    std::int64_t pos = file.GetPosition();
    file.Seek(0, 0);
    std::int64_t got = file.ReadBuffer(buffer, count);
    file.Seek(0, pos);
    return got;
  }
  platform::TFileHandle h = file.Handle();
  std::int64_t pos = platform::SeekFileHandle(h, 0, 1);
  platform::SeekFileHandle(h, 0, 0);
  std::int64_t got = platform::ReadFileHandle(h, buffer, count);
  platform::SeekFileHandle(h, pos, 0);
  return got;
}

std::int64_t HeaderWrite(TQXFile& file, const void* buffer, std::int64_t count) {
  if (file.IsMemory()) {
    std::int64_t pos = file.GetPosition();
    file.Seek(0, 0);
    std::int64_t put = file.WriteBuffer(buffer, count);
    file.Seek(0, pos);
    return put;
  }
  platform::TFileHandle h = file.Handle();
  std::int64_t pos = platform::SeekFileHandle(h, 0, 1);
  platform::SeekFileHandle(h, 0, 0);
  std::int64_t put = platform::WriteFileHandle(h, buffer, count);
  platform::SeekFileHandle(h, pos, 0);
  return put;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object

TQXDataArray::TQXDataArray() {
  QS = CreateFileObject();
  QD = CreateFileObject();
  QE = CreateFileObject();
  QS->SetExt("QS");
  QD->SetExt("QD");
  QE->SetExt("QE");
  ResetState();
  SetKeyAutoIncValue = QXEmptyInt64;
}

TQXDataArray::~TQXDataArray() {
  Cursor.reset();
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
  file->SetDevice(Device);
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
  std::int64_t recNo = GetActive() ? RecordNo : 0;
  std::string location = GetLocation();
  std::string name = GetTableName();
  if (!AdvancedMode && GetActive()) {
    // The table closes before the error is seen. A half-done edit is dropped
    // rather than posted: the error may well be about that very record.
    if (State == qdsEdit || State == qdsInsert) self->AbandonEdit();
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
  if (AdvancedMode && GetCollisionQuery()) {
    std::int64_t recNo = GetActive() ? RecordNo : 0;
    std::string text = recNo > 0 ? "Record #" + std::to_string(recNo) + ": " + msg : msg;
    ShowQXError(method, this, GetLocation(), GetTableName(), text);
    return;
  }
  RaiseError(method, msg);
}

void TQXDataArray::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  std::int64_t recNo = GetActive() ? RecordNo : 0;
  std::string text = recNo > 0 ? "Record #" + std::to_string(recNo) + ": " + fmt : fmt;
  if (AdvancedMode && GetCollisionQuery() && !soft) {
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

bool TQXDataArray::GetActive() const { return QD->GetActive(); }

void TQXDataArray::SetActive(bool value) {
  if (value == GetActive()) return;
  if (value)
    OpenTable();
  else
    CloseTable(true);
}

std::string TQXDataArray::GetTableName() const { return QD->Name(); }

std::string TQXDataArray::GetLocation() const { return QS->GetFullPath(); }

std::string TQXDataArray::FullBase(TQXFile& file) const { return AddTrailingBackslash(file.GetFullPath()) + file.Name(); }

void TQXDataArray::SetTableName(const std::string& value) {
  std::string before = FullBase(*QS);
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) {
    if (!value.empty() && value.find('/') == std::string::npos) {
      f->SetName(value);
    } else {
      std::string ext = f->Ext();
      f->SetFullName(value);
      f->SetExt(ext);
    }
  }
  if (FullBase(*QS) != before) PasswordOK = CheckPassword();
  if (PasswordOK) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetLocation(const std::string& value) {
  std::string before = QS->GetFullPath();
  std::string folder = Trimmed(value);
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->SetFullPath(folder);
  if (QS->GetFullPath() != before) PasswordOK = CheckPassword();
  if (PasswordOK) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetPassword(const std::string& value) {
  if (value == Password) return;
  Password = value;
  PasswordOK = CheckPassword();
  if (!value.empty() && PasswordOK) {
    ReleaseMemoryFiles();
    ReadFieldsInfo();
  }
}

void TQXDataArray::SetReadOnly(bool value) {
  if (!value && GetActive() && QD->ReadOnly()) return;
  ReadOnly = value;
}

void TQXDataArray::SetExclusive(bool value) {
  if (GetActive()) RaiseError("SetExclusive", kMsgActive);
  Exclusive = value;
}

bool TQXDataArray::GetCaching() const { return QD->GetCache(); }
void TQXDataArray::SetCaching(bool value) { QD->SetCache(value); }

bool TQXDataArray::GetCollisionQuery() const { return QS->CollisionQuery; }

void TQXDataArray::SetCollisionQuery(bool value) {
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->CollisionQuery = value;
}

TQXBaseFile::TCollisionQuery TQXDataArray::GetOnCollisionQuery() const { return QS->OnCollisionQuery; }

void TQXDataArray::SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value) {
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->OnCollisionQuery = value;
}

void TQXDataArray::SetDevice(TQXDeviceType value) {
  if (value == Device) return;
  Device = value;
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->SetDevice(value);
  if (value == qdtDrive || value == qdtNFS) PasswordOK = CheckPassword();
}

void TQXDataArray::Assign(const TQXDataArray& source) {
  if (&source == this) return;
  Flushing = source.Flushing;
  StrictAppend = source.StrictAppend;
  SetExclusive(source.Exclusive);
  SetReadOnly(source.ReadOnly);
  Password = source.Password;
  SetLocation(source.GetLocation());
  SetTableName(source.GetTableName());
  CodePage = source.CodePage;
  GUID = source.GUID;
  StoredCodePage = source.StoredCodePage;
  FormatVersion = source.FormatVersion;
}

// ---------------------------------------------------------------------------
// Structure

void TQXDataArray::AlignQSName() {
  QS->SetFullPath(QD->GetFullPath());
  QS->SetName(QD->Name());
}

bool TQXDataArray::DiskCopyExists(TQXFile& file) { return platform::FileExistsName(file.GetFullFileName()); }

bool TQXDataArray::LoadStructureImage(std::vector<std::uint8_t>& image) {
  std::int64_t size = QS->GetSize();
  // The largest sound structure file (65535 fields and 255 tags with
  // names and key texts at their limits) stays well below this.
  constexpr std::int64_t kMaxStructureFile = 64ll * 1024 * 1024;
  if (size < 0 || size > kMaxStructureFile) {
    StructureProblem = kMsgDamaged;
    return false;
  }
  image.assign(static_cast<size_t>(size), 0);
  QS->Seek(0, 0);
  std::int64_t got = size > 0 ? QS->ReadBuffer(image.data(), size) : 0;
  image.resize(static_cast<size_t>(std::max<std::int64_t>(got, 0)));
  return true;
}

bool TQXDataArray::DecodeStructureHeader(const std::vector<std::uint8_t>& image, TQSHeader& header,
                                         std::string& stored, std::size_t& offset, bool takeAll) {
  try {
    header = TQSHeader::Decode(image);
    offset = kQSHeaderSize;
    stored = ReadShortString(image, offset, "ReadInfo");
  } catch (const TQXException&) {
    // Handled here: the open reports the damage in its own words.
    ClearFirstError();
    StructureProblem = kMsgDamaged;
    return false;
  }
  RecordSize = header.RecordSize;
  Key = header.KeyByte();
  Invert = header.Inverted();
  if (takeAll) {
    StoredCodePage = static_cast<TQXCodePage>(header.CodePage);
    GUID = platform::TGUID::FromBytes(header.Identity.data());
    FormatVersion = header.Version();
    std::memcpy(Perm, header.Permutation.data(), 256);
    InvertPermutation(Perm, InvPerm);
  }
  return true;
}

bool TQXDataArray::PasswordTest(const TQSHeader& header, const std::string& stored) const {
  return PasswordMatches(stored, header.PasswordCheck, Password);
}

std::string TQXDataArray::StoredPasswordForm() const { return StorePassword(Password); }

bool TQXDataArray::TestStoredPassword(std::uint8_t sharing) { return OpenAndTestPassword(sharing, false); }

// Opens the QS file, reads its header and tests the password against it; the
// file is closed again on every path and a structure problem found on the way
// is not kept.
bool TQXDataArray::OpenAndTestPassword(std::uint8_t sharing, bool wholeHeader) {
  AlignQSName();
  OpenFile(*QS, true, sharing, kAccessReadWrite);
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t offset = 0;
  std::string problem = StructureProblem;
  bool ok = false;
  try {
    ok = LoadStructureImage(image) && DecodeStructureHeader(image, header, stored, offset, wholeHeader) &&
         PasswordTest(header, stored);
  } catch (...) {
    QS->CloseFile();
    throw;
  }
  StructureProblem = problem;
  QS->CloseFile();
  return ok;
}

bool TQXDataArray::ReadFieldsInfo() {
  if (GetActive() || LoadingStructure) return BlobFields;
  if (Device == qdtMemory) {
    if (DiskCopyExists(*QS)) QS->LoadFromFile("", false);
  } else {
    AlignQSName();
    if (!QS->Exists()) return BlobFields;
  }
  LoadingStructure = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{LoadingStructure};
  AlignQSName();
  OpenFile(*QS, true, kShareAll, kAccessReadWrite);
  if (Device == qdtMemory && QS->GetSize() == 0) {
    QS->CloseFile();
    PasswordOK = true;
    return BlobFields;
  }
  StructureProblem.clear();
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t offset = 0;
  try {
    if (LoadStructureImage(image) && DecodeStructureHeader(image, header, stored, offset, true))
      ReadFieldRecords(image, offset, header.FieldCount);
  } catch (...) {
    QS->CloseFile();
    FreeFieldDescs();
    throw;
  }
  QS->CloseFile();
  if (!StructureProblem.empty()) {
    FreeFieldDescs();
    PasswordOK = false;
    return false;
  }
  PasswordOK = PasswordTest(header, stored);
  if (!PasswordOK) FreeFieldDescs();
  return BlobFields;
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
      StructureProblem = kMsgTypeNotImplemented;
      return;
    }
    TQSFieldDesc desc;
    try {
      desc = TQSFieldDesc::ReadFrom(image, offset);
    } catch (const TQXException&) {
      ClearFirstError();
      StructureProblem = kMsgDamaged;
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
          StructureProblem = kMsgDamaged;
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
      StructureProblem = kMsgDamaged;
      return;
    }
  }
  if (count > 0 && slotOffset != RecordSize) {
    StructureProblem = kMsgDamaged;
    return;
  }
  Fields = std::move(fields);
  std::int32_t flat = 0;
  for (size_t i = 0; i < Fields.size(); ++i) {
    Fields[i].FlatOffset = flat;
    flat += GetFieldSize(static_cast<int>(i));
  }
  AutoIncField = autoInc;
  BlobFields = blobs;
  ScrambledFields = scrambled;
  SortNameIndex();
}

void TQXDataArray::SortNameIndex() {
  NameIndex.resize(Fields.size());
  for (size_t i = 0; i < Fields.size(); ++i) NameIndex[i] = static_cast<std::int16_t>(i);
  std::sort(NameIndex.begin(), NameIndex.end(),
            [this](std::int16_t a, std::int16_t b) { return Fields[a].Name < Fields[b].Name; });
}

std::int16_t TQXDataArray::IndexOfFields(const std::string& name) const {
  std::string key = platform::AnsiUpperCase(name);
  // Binary search probing at a third of the range, as the original did; the
  // probe point does not change the answer.
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(NameIndex.size()) - 1;
  while (lo <= hi) {
    std::int64_t mid = lo + (hi - lo) / 3;
    const std::string& probe = Fields[NameIndex[mid]].Name;
    int c = key.compare(probe);
    if (c == 0) return NameIndex[mid];
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

bool TQXDataArray::CheckPassword() {
  if (GetActive()) return true;
  if (Device == qdtMemory) {
    if (!DiskCopyExists(*QS)) {
      FileEmpty = true;
      return true;
    }
    if (!QS->GetActive()) QS->LoadFromFile("", false);
  }
  AlignQSName();
  QS->ResetExistence();
  if (!QS->Exists()) return false;
  return TestStoredPassword(kShareAll);
}

std::uint16_t TQXDataArray::GetFieldsCount() {
  if (!GetActive() || Fields.empty()) ReadFieldsInfo();
  return static_cast<std::uint16_t>(Fields.size());
}

std::int16_t TQXDataArray::GetAutoIncField() {
  if (AutoIncField == -1 && (!GetActive() || Fields.empty())) ReadFieldsInfo();
  return AutoIncField;
}

void TQXDataArray::FreeFieldDescs() {
  Fields.clear();
  NameIndex.clear();
  RecordBuffer.clear();
  AutoIncField = -1;
  BlobFields = false;
  ScrambledFields = false;
}

void TQXDataArray::ClearBuffers(bool keepCurrent, bool keepEdit) {
  if (!keepCurrent) {
    std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
    SetKeyAutoIncValue = QXEmptyInt64;
    for (TQXIntField& f : Fields) {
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
  State = qdsInactive;
  QDSize = 0;
  RecordSize = 0;
  RecordBuffer.clear();
  AutoIncField = -1;
  FileEmpty = true;
  Appending = false;
  Cancelling = false;
  Posting = false;
  ResetPosition();
}

void TQXDataArray::ResetPosition() {
  RecordNo = 0;
  Deleted = false;
  Bof = true;
  Eof = true;
}

void TQXDataArray::RefreshFileSize() {
  std::int64_t pos = QD->GetPosition();
  QDSize = QD->Seek(2, 0);
  QD->Seek(0, pos);
  FileEmpty = QDSize <= kQDHeaderBytes;
  if (FileEmpty) ResetPosition();
}

std::int64_t TQXDataArray::GetFileRecordCount(bool refresh) {
  if (refresh) RefreshFileSize();
  return OffsetToRecNo(QDSize);
}

std::int64_t TQXDataArray::OffsetToRecNo(std::int64_t offset) const {
  if (RecordSize <= 0 || offset <= kQDHeaderBytes) return 0;
  return (offset - kQDHeaderBytes) / RecordSize;
}

std::int64_t TQXDataArray::RecNoToOffset(std::int64_t index) const { return kQDHeaderBytes + index * RecordSize; }

// ---------------------------------------------------------------------------
// Files

void TQXDataArray::OpenFile(TQXFile& file, bool open, std::uint8_t sharing, std::uint8_t access) {
  std::uint8_t share = (Exclusive || sharing == kShareNone) ? kShareNone : kShareAll;
  std::uint8_t mode = static_cast<std::uint8_t>(access | share);
  QXFileOpen(this, file, open, false, mode);
  if (open && !ReadOnly && file.ReadOnly()) ReadOnly = true;
}

bool TQXDataArray::GetExists() { return QS->Exists(); }

void TQXDataArray::CheckExists() {
  QS->ResetExistence();
  AlignQSName();
  if (!QS->Exists()) RaiseError("OpenTable", "Table not exists");
}

void TQXDataArray::Invalidate() {
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->ResetExistence();
}

void TQXDataArray::FlushIfNeeded(TQXFile& file) {
  if (Flushing) file.Flush();
}

int TQXDataArray::AskQuestion(const std::string& text, const std::string& name, unsigned buttons) {
  auto& app = platform::Application::Instance();
  return app.MessageBox(Format(text, {name}), app.Title(), buttons | platform::MB_ICONWARNING);
}

void TQXDataArray::CreateBlobFile() {
  OpenFile(*QE, false, kShareAll, kAccessReadWrite);
  std::vector<std::uint8_t> header = TQEHeader{}.Encode();
  QE->WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
  QE->CloseFile();
}

void TQXDataArray::SetHeaderVersion() {
  std::memcpy(QDHeader, "QUB", 3);
  QDHeader[3] = 1;
  QDHeader[4] = 3;
}

void TQXDataArray::WriteDataHeader() {
  QD->SetFullPath(QS->GetFullPath());
  OpenFile(*QD, false, kShareAll, kAccessReadWrite);
  SetHeaderVersion();
  QDHeader[5] = 0;
  QDHeader[6] = 0;
  auto id = GUID.ToBytes();
  std::memcpy(QDHeader + 7, id.data(), 16);
  QD->WriteBuffer(QDHeader, kQDHeaderBytes);
}

void TQXDataArray::ReleaseMemoryFiles() {
  if (Device != qdtMemory || DiskCopyExists(*QS)) return;
  bool wasOpen = QS->GetActive();
  if (!wasOpen) QS->OpenNamed(kShareAll | kAccessReadWrite);
  if (QS->GetSize() > 0) {
    QS->Seek(0, 0);
    QS->SetEOF();
  }
  if (!wasOpen) QS->CloseFile();
  FreeFieldDescs();
}

// ---------------------------------------------------------------------------
// Whole-table operations

void TQXDataArray::CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location) {
  if (GetActive()) RaiseError("CreateTable", kMsgActive);
  if (ReadOnly) RaiseError("CreateTable", kMsgReadOnly);
  if (QS->GetFullPath().empty()) SetLocation(location);
  if (QS->Name().empty()) SetTableName(tableName);
  AlignQSName();
  if (Device != qdtMemory) {
    QS->ResetExistence();
    QD->ResetExistence();
    if (!QS->Exists() && QD->Exists()) RaiseError("CreateTable", "Table unknown");
  }
  OpenFile(*QS, false, kShareAll, kAccessReadWrite);
  std::string stored = StoredPasswordForm();
  TQSHeader header = TQSHeader::MakeNew(EncodePackedDate(platform::Date()), GUID.ToBytes(),
                                        static_cast<std::uint8_t>(codePage), stored);
  try {
    std::vector<std::uint8_t> bytes = header.Encode();
    AppendShortString(bytes, stored);
    QS->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  } catch (...) {
    QS->CloseFile();
    throw;
  }
  FormatVersion = header.Version();
  QS->CloseFile();
  PasswordOK = true;
}

void TQXDataArray::OpenTable() {
  if (GetActive()) return;
  CheckExists();
  LoadMemoryFiles();
  ResetState();
  ReadFieldsInfo();
  if (!StructureProblem.empty()) {
    std::string problem = StructureProblem;
    RaiseError("OpenTable", problem);
  }
  if (!PasswordOK) RaiseError("OpenTable", kMsgPassword);
  if (Fields.empty()) RaiseError("OpenTable", kMsgFieldsUnknown);
  QD->SetFullPath(QS->GetFullPath());
  QD->SetName(QS->Name());
  OpenFile(*QD, true, kShareAll, kAccessReadWrite);
  try {
    RefreshFileSize();
    QD->Seek(0, 0);
    std::memset(QDHeader, 0, sizeof QDHeader);
    if (QD->ReadBuffer(QDHeader, kQDHeaderBytes) != kQDHeaderBytes || std::memcmp(QDHeader, "QUB", 3) != 0) {
      QD->CloseFile();
      ResetState();
      RaiseError("OpenTable", kMsgDamaged);
    }
    if (GetVersion(QDHeader) >= 1.3 - 1e-9) {
      auto id = GUID.ToBytes();
      if (std::memcmp(QDHeader + 7, id.data(), 16) != 0) {
        QD->CloseFile();
        ResetState();
        PasswordOK = false;
        RaiseError("OpenTable", kMsgPassword);
      }
    }
    RecordSize = 2;
    for (const TQXIntField& f : Fields) RecordSize += f.SlotSize;
    RecordBuffer.assign(static_cast<size_t>(RecordSize), 0);
    ClearBuffers(false, false);
    QERecreated = false;
    if (BlobFields) {
      QE->SetFullPath(QS->GetFullPath());
      QE->SetName(QS->Name());
      QE->ResetExistence();
      if (Device != qdtMemory && AdvancedMode && !QE->Exists()) {
        if (AskQuestion("The QE file is not present. Do you wish to recreate an empty QE file?", GetTableName(),
                        platform::MB_OKCANCEL) == platform::IDOK) {
          CreateBlobFile();
          QERecreated = true;
        }
      }
      OpenFile(*QE, true, kShareAll, kAccessReadWrite);
    }
    State = qdsBrowse;
    Modified = false;
    HeaderLockCount = 0;
    QD->UpdateSystemCache(0, kQDHeaderBytes);
    if (BlobFields) QE->UpdateSystemCache(0, kQEHeaderBytes);
  } catch (...) {
    if (GetActive()) {
      QE->CloseFile();
      QD->CloseFile();
      ResetState();
    }
    throw;
  }
  if (QERecreated) EmptyBlobsAfterRecreate();
  First();
}

void TQXDataArray::EmptyBlobsAfterRecreate() {
  if (!LockHeader()) return;
  bool advanced = AdvancedMode, deleted = DeletedRecords;
  AdvancedMode = false;
  DeletedRecords = true;
  try {
    First();
    while (!Eof) {
      bool touched = false;
      for (size_t i = 0; i < Fields.size(); ++i) {
        TQXIntField& f = Fields[i];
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
  AdvancedMode = advanced;
  DeletedRecords = deleted;
  UnlockHeaderAll();
}

void TQXDataArray::DropTable() {
  if (ReadOnly) RaiseError("DropTable", kMsgReadOnly);
  if (GetActive()) RaiseError("DropTable", kMsgActive);
  if (Device == qdtMemory && PasswordOK && !DiskCopyExists(*QS)) {
    ReleaseMemoryFiles();
    return;
  }
  AlignQSName();
  QD->ResetExistence();
  bool qdOpen = false;
  bool ok = false;
  try {
    // Opening the record file without sharing fails while another user has
    // the table open: a table in use is never dropped.
    if (QD->Exists()) {
      OpenFile(*QD, true, kShareNone, kAccessReadWrite);
      qdOpen = true;
    }
    ok = TestStoredPassword(kShareNone);
  } catch (...) {
    if (qdOpen) QD->CloseFile();
    throw;
  }
  PasswordOK = ok;
  QD->CloseFile();
  if (!ok) RaiseError("DropTable", kMsgPassword);
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) {
    f->ResetExistence();
    if (f->Exists()) FileDelete(*f);
  }
  FreeFieldDescs();
}

void TQXDataArray::RenameTable(const std::string& newName) {
  std::string base = AddTrailingBackslash(QS->GetFullPath()) + newName + ".";
  AlignQSName();
  QE->SetFullPath(QS->GetFullPath());
  QE->SetName(QS->Name());
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) {
    f->ResetExistence();
    if (f->Exists()) FileRename(*f, base + f->Ext());
  }
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) f->SetName(newName);
}

void TQXDataArray::CopyTable(const std::string& dest) {
  AlignQSName();
  QE->SetFullPath(QS->GetFullPath());
  QE->SetName(QS->Name());
  try {
    for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) {
      if (Device == qdtMemory) {
        // The table is its memory images: they are what gets copied.
        if (f->MemorySize() > 0) f->SaveToFile(dest + "." + f->Ext(), false);
        continue;
      }
      f->ResetExistence();
      if (f->Exists()) FileCopy(*f, dest + "." + f->Ext());
    }
  } catch (const std::exception&) {
    // Every failure of a copy is reported alike; the file layer's own text
    // must not stand in for it.
    ClearFirstError();
    RaiseError("CopyTable", "Uncertain file error");
  }
}

void TQXDataArray::EmptyTable() {
  if (ReadOnly) RaiseError("EmptyTable", kMsgReadOnly);
  if (GetActive()) RaiseError("EmptyTable", kMsgActive);
  AlignQSName();
  QD->SetName(QS->Name());
  QE->SetFullPath(QS->GetFullPath());
  QE->SetName(QS->Name());
  if (Device == qdtMemory) LoadMemoryFiles();
  QD->ResetExistence();
  if (QD->Exists()) {
    OpenFile(*QD, true, kShareNone, kAccessReadWrite);
    QD->Seek(0, kQDHeaderBytes);
    QD->SetEOF();
    QDSize = kQDHeaderBytes;
    QD->CloseFile();
    FileEmpty = true;
  }
  QE->ResetExistence();
  if (QE->Exists()) {
    OpenFile(*QE, true, kShareNone, kAccessReadWrite);
    QE->Seek(0, kQEHeaderBytes);
    QE->SetEOF();
    QE->CloseFile();
  }
  if (Device == qdtMemory) {
    if (DiskCopyExists(*QD)) QD->SaveToFile("", true);
    if (DiskCopyExists(*QE)) QE->SaveToFile("", true);
  }
}

// ---------------------------------------------------------------------------
// QD header lock

bool TQXDataArray::LockHeader() {
  if (HeaderLockCount > 0) {
    ++HeaderLockCount;
    return true;
  }
  bool locked = false;
  try {
    locked = QD->Lock(0, kQDHeaderBytes);
  } catch (...) {
    if (State == qdsEdit || State == qdsInsert) AbandonEdit();
    throw;
  }
  if (locked) ++HeaderLockCount;
  return locked;
}

bool TQXDataArray::UnlockHeader() {
  if (HeaderLockCount == 1) {
    if (!QD->Unlock(0, kQDHeaderBytes)) return false;
    HeaderLockCount = 0;
    return true;
  }
  if (HeaderLockCount > 1) --HeaderLockCount;
  return true;
}

void TQXDataArray::UnlockHeaderAll() {
  while (HeaderLockCount > 0) {
    std::int16_t before = HeaderLockCount;
    if (!UnlockHeader() || HeaderLockCount == before) break;
  }
}

// ---------------------------------------------------------------------------
// Closing, table lock, commit, memory images

void TQXDataArray::CloseTable(bool saveFiles) {
  if (!GetActive()) return;
  if (State == qdsEdit || State == qdsInsert)
    Post();
  else
    State = qdsBrowse;
  UnlockHeaderAll();
  if (TableLocked) {
    QD->Unlock(0, TableLockLength);
    TableLocked = false;
  }
  FreeFieldDescs();
  QE->CloseFile();
  QD->CloseFile();
  QS->CloseFile();
  if (saveFiles && !ReadOnly) SaveMemoryFiles(true);
  ResetState();
}

void TQXDataArray::LoadMemoryFiles() {
  if (Device != qdtMemory) return;
  AlignQSName();
  QD->SetName(QS->Name());
  QE->SetFullPath(QS->GetFullPath());
  QE->SetName(QS->Name());
  for (TQXFile* f : {QE.get(), QD.get(), QS.get()})
    if (!f->GetActive() && DiskCopyExists(*f)) f->LoadFromFile("", false);
}

void TQXDataArray::SaveMemoryFiles(bool overwrite) {
  if (Device != qdtMemory) return;
  QS->SaveToFile("", overwrite);
  QD->SaveToFile("", overwrite);
  if (BlobFields || QE->MemorySize() > 0) QE->SaveToFile("", overwrite);
}

void TQXDataArray::CommitTable() {
  if (GetActive() && !ReadOnly) QD->Flush();
}

void TQXDataArray::LockTable() {
  if (!GetActive()) RaiseError("LockTable", kMsgNotActive);
  if (TableLocked) return;
  std::int64_t pos = QD->GetPosition();
  std::int64_t length = QD->GetSize();
  TableLocked = QD->Lock(0, length);
  // The range is remembered so that the unlock releases exactly what was
  // locked, whatever was appended meanwhile.
  TableLockLength = TableLocked ? length : 0;
  QD->Seek(0, pos);
}

void TQXDataArray::UnlockTable() {
  if (!TableLocked) return;
  if (!GetActive()) RaiseError("UnlockTable", kMsgNotActive);
  std::int64_t pos = QD->GetPosition();
  QD->Unlock(0, TableLockLength);
  TableLocked = false;
  TableLockLength = 0;
  QD->Seek(0, pos);
}

// ---------------------------------------------------------------------------
// QD header flags

void TQXDataArray::WriteHeaderFlag(int flag, std::uint8_t value) {
  if (flag != 0 && flag != 1) return;
  bool took = false;
  if (!IsHeaderLocked()) {
    if (!LockHeader()) RecordRaise("WriteHeaderFlag", "Table header is locked by another user");
    took = true;
  }
  try {
    std::uint8_t header[kQDHeaderBytes];
    if (HeaderRead(*QD, header, kQDHeaderBytes) == kQDHeaderBytes) {
      header[5 + flag] = value;
      if (HeaderWrite(*QD, header, kQDHeaderBytes) != kQDHeaderBytes)
        RaiseError("WriteHeaderFlag", "Uncertain file error");
      std::memcpy(QDHeader, header, kQDHeaderBytes);
    }
  } catch (...) {
    if (took) UnlockHeader();
    throw;
  }
  if (took) UnlockHeader();
}

std::uint8_t TQXDataArray::ReadHeaderFlag(int flag) {
  if (flag != 0 && flag != 1) return 0;
  std::uint8_t header[kQDHeaderBytes];
  if (HeaderRead(*QD, header, kQDHeaderBytes) != kQDHeaderBytes) return 0;
  return header[5 + flag];
}

void TQXDataArray::SetHeaderFlag(int flag, std::uint8_t value) {
  if (flag != 0 && flag != 1) return;
  bool took = false;
  if (!IsHeaderLocked()) {
    if (!LockHeader()) RecordRaise("SetHeaderFlag", "Table header is locked by another user");
    took = true;
  }
  std::int64_t pos = QD->GetPosition();
  try {
    QD->Seek(0, 0);
    if (QD->ReadBuffer(QDHeader, kQDHeaderBytes) == kQDHeaderBytes) {
      QDHeader[5 + flag] = value;
      QD->Seek(0, 0);
      QD->WriteBuffer(QDHeader, kQDHeaderBytes);
    }
  } catch (...) {
    QD->Seek(0, pos);
    if (took) UnlockHeader();
    throw;
  }
  QD->Seek(0, pos);
  if (took) UnlockHeader();
}

std::uint8_t TQXDataArray::GetHeaderFlag(int flag) {
  if (flag != 0 && flag != 1) return 0;
  std::int64_t pos = QD->GetPosition();
  std::uint8_t header[kQDHeaderBytes];
  QD->Seek(0, 0);
  std::int64_t got = QD->ReadBuffer(header, kQDHeaderBytes);
  QD->Seek(0, pos);
  return got == kQDHeaderBytes ? header[5 + flag] : 0;
}

void TQXDataArray::ReadInfo() {
  if (GetActive()) return;
  if (Device == qdtMemory && DiskCopyExists(*QS)) QS->LoadFromFile("", false);
  bool ok = OpenAndTestPassword(kShareAll, true);
  PasswordOK = ok;
  if (!ok) {
    FreeFieldDescs();
    RaiseError("ReadInfo", kMsgPassword);
  }
}

std::vector<std::string> TQXDataArray::GetFileNames() {
  std::vector<std::string> list;
  AlignQSName();
  QE->SetFullPath(QS->GetFullPath());
  QE->SetName(QS->Name());
  for (TQXFile* f : {QS.get(), QD.get(), QE.get()}) {
    f->ResetExistence();
    if (f->Exists()) list.push_back(f->Name() + "." + f->Ext());
  }
  return list;
}

}  // namespace qx
