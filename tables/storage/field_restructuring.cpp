// AddField, DropField and AlterField: the only operations that change a
// table's field list. Each reads and checks the structure, builds the new
// table beside the old one under the "###" name and switches to it as
// field_restructuring.h describes, so that a failure or a killed process
// never leaves a half-changed table.
#include "tables/storage/field_restructuring.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "foundation/base_file.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kShareNone = 16;
constexpr std::int64_t kCopyChunk = 1 << 20;

std::string Sys(const std::string& name) { return platform::AnsiToUtf8(platform::ResolveFileName(name)); }

bool Exists(const std::string& name) { return platform::FileExistsName(name); }

// rename(2) replaces the target in one step, which is what makes the
// switch safe; the platform layer's rename refuses to replace on purpose.
bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(Sys(from).c_str(), Sys(to).c_str()) == 0;
}

void RemoveIfExists(const std::string& name) {
  if (Exists(name)) platform::DeleteFileName(name);
}

bool WriteWholeFile(const std::string& name, const void* data, std::size_t size) {
  platform::TFileHandle h = platform::CreateFileHandle(name);
  if (h == platform::kInvalidFileHandle) return false;
  bool ok = (size == 0 || platform::WriteFileHandle(h, data, static_cast<std::int64_t>(size)) ==
                              static_cast<std::int64_t>(size)) &&
            platform::FlushFileHandle(h);
  platform::CloseFileHandle(h);
  return ok;
}

// The parts of a structure file the restructuring works on. The index-tag
// descriptors behind the field descriptors belong to the dataset layer and
// are carried as they are.
struct StructureImage {
  TQSHeader Header;
  std::string Stored;
  std::vector<TQSFieldDesc> Fields;
  std::vector<std::uint8_t> Tail;
};

StructureImage ParseStructure(const std::vector<std::uint8_t>& image) {
  StructureImage s;
  s.Header = TQSHeader::Decode(image);
  std::size_t offset = kQSHeaderSize;
  s.Stored = ReadShortString(image, offset, "ReadInfo");
  for (std::uint16_t i = 0; i < s.Header.FieldCount; ++i) s.Fields.push_back(TQSFieldDesc::ReadFrom(image, offset));
  s.Tail.assign(image.begin() + static_cast<std::ptrdiff_t>(offset), image.end());
  return s;
}

std::vector<std::uint8_t> EncodeStructure(StructureImage& s) {
  s.Header.FieldCount = static_cast<std::uint16_t>(s.Fields.size());
  std::int64_t size = 2;
  for (const TQSFieldDesc& f : s.Fields) size += f.SlotSize();
  s.Header.RecordSize = size;
  s.Header.PasswordCheck = PasswordCheckByte(s.Stored);
  std::vector<std::uint8_t> out = s.Header.Encode();
  AppendShortString(out, s.Stored);
  for (const TQSFieldDesc& f : s.Fields) f.AppendTo(out);
  out.insert(out.end(), s.Tail.begin(), s.Tail.end());
  return out;
}

std::vector<std::uint8_t> NewDataHeader(const TQXTableIdentity& identity) {
  TQDHeader h;
  h.Identity = identity;
  return h.Encode();
}

std::uint32_t Today() { return EncodePackedDate(platform::Date()); }

// Descriptor size for a field of the type and size given; raises the
// size and type errors in their order.
std::uint16_t DescriptorSize(TQXEditDataArray& da, const char* method, TQXFieldType type, std::uint16_t size,
                             const std::string& root) {
  std::uint32_t limit = type == qftWideString ? 32767 : 65534;
  switch (type) {
    case qftLongString:
    case qftBytes:
    case qftWideString:
      if (size > limit) da.RaiseErrorFmt(method, kMsgSizeLess, {std::to_string(limit)});
      if (size < 1) da.RaiseError(method, kMsgSizeGreater);
      break;
    default:
      break;
  }
  if (FieldTypeRow(type) < 0) da.RaiseError(method, kMsgTypeNotImplemented);
  switch (type) {
    case qftLongString:
    case qftBytes:
      return size;
    case qftWideString:
      return static_cast<std::uint16_t>(size * 2);
    default:
      break;
  }
  if (IsBlobFieldType(type)) {
    if (size > 8) return size;
    std::int64_t block = GetDiskBlockSize(root);
    if (block <= 8 || block > 65535) block = 4096;
    return static_cast<std::uint16_t>(block);
  }
  return FieldTypeStoredSize(type);
}

}  // namespace

bool ReplaceFileContents(const std::string& fileName, const void* data, std::size_t size) {
  const std::string tmp = fileName + ".###";
  if (!WriteWholeFile(tmp, data, size) || !ReplaceFile(tmp, fileName)) {
    RemoveIfExists(tmp);
    return false;
  }
  return platform::FlushDirectoryOf(fileName);
}

std::string NormalizeFieldName(const std::string& name) { return platform::AnsiUpperCase(name.substr(0, 31)); }

bool FlushClosedFile(const std::string& fileName) {
  if (!Exists(fileName)) return true;
  platform::TFileHandle h = platform::OpenFileHandle(fileName, platform::kAccessReadWrite, platform::kShareDenyNone);
  if (h == platform::kInvalidFileHandle) return false;
  bool ok = platform::FlushFileHandle(h);
  platform::CloseFileHandle(h);
  return ok;
}

void DiscardTableRebuild(const std::string& base) {
  const std::string tmp = base + kRebuildSuffix;
  // An AlterField builds its new table through AddField, whose own rebuilds
  // use one more "###": those go as well.
  for (const std::string& b : {tmp + kRebuildSuffix, tmp})
    for (const char* ext : {"QR", "QD", "QE", "QS"}) RemoveIfExists(b + "." + ext);
}

static void FinishSwitch(const std::string& base, std::uint8_t flags) {
  const std::string tmp = base + kRebuildSuffix;
  // QS last: until it is in place the ready mark keeps the switch pending,
  // and every step below may run again after a crash.
  for (const char* ext : {"QD", "QE", "QS"}) {
    const std::string from = tmp + "." + ext;
    if (Exists(from) && !ReplaceFile(from, base + "." + ext)) {
      platform::CaptureSystemError();
      RaiseQXError("CommitTableRebuild", nullptr, from, "", kMsgUncertain);
    }
  }
  if (flags & kRebuildDropsQE) RemoveIfExists(base + ".QE");
  platform::FlushDirectoryOf(base + ".QS");
  RemoveIfExists(tmp + "." + kRebuildReadyExt);
  // Left-overs of the nested rebuilds of an AlterField.
  for (const char* ext : {"QR", "QD", "QE", "QS"}) RemoveIfExists(tmp + kRebuildSuffix + "." + ext);
  platform::FlushDirectoryOf(base + ".QS");
}

void CommitTableRebuild(const std::string& base, std::uint8_t flags) {
  const std::string mark = base + kRebuildSuffix + "." + kRebuildReadyExt;
  platform::FlushDirectoryOf(mark);
  if (!WriteWholeFile(mark, &flags, 1) || !platform::FlushDirectoryOf(mark)) {
    platform::CaptureSystemError();
    RemoveIfExists(mark);
    RaiseQXError("CommitTableRebuild", nullptr, mark, "", kMsgUncertain);
  }
  FinishSwitch(base, flags);
}

void RecoverTableRebuild(const std::string& base) {
  const std::string mark = base + kRebuildSuffix + "." + kRebuildReadyExt;
  if (Exists(mark)) {
    std::uint8_t flags = 0;
    platform::TFileHandle h = platform::OpenFileHandle(mark, platform::kAccessRead, platform::kShareDenyNone);
    bool complete = false;
    if (h != platform::kInvalidFileHandle) {
      complete = platform::ReadFileHandle(h, &flags, 1) == 1;
      platform::CloseFileHandle(h);
    }
    // A mark without its byte was cut off while it was written: the rebuild
    // before it was complete only when the mark was flushed, which it was
    // not, so the rebuild is discarded.
    if (complete) {
      FinishSwitch(base, flags);
      return;
    }
  }
  const std::string tmp = base + kRebuildSuffix;
  bool any = false;
  for (const char* ext : {"QR", "QD", "QE", "QS"}) any = any || Exists(tmp + "." + ext);
  if (any) DiscardTableRebuild(base);
}

// ---------------------------------------------------------------------------

std::string TQXEditDataArray::TempBase() { return FullBase(*qs_) + kRebuildSuffix; }

void TQXEditDataArray::RecoverRestructuring() {
  if (device_ == qdtMemory) return;
  AlignQSName();
  if (qs_->Name().empty()) return;
  RecoverTableRebuild(FullBase(*qs_));
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->ResetExistence();
}

void TQXEditDataArray::CheckFreeSpace(const char* method, std::int64_t needed, bool test) {
  std::int64_t available = device_ == qdtMemory ? static_cast<std::int64_t>(GetAvailPhysMemory())
                                               : GetDiskFreeBytes(qs_->GetFullPath());
  if (available <= 0) RaiseError(method, kMsgUncertain);
  if (test && needed > available) RaiseError(method, kMsgSpace);
}

// Reads every old record of the open QD file, converts it and writes the
// new QD image under the "###" name; then the new QS (and a fresh QE when
// asked) and the switch.
void TQXEditDataArray::RewriteRecordsOnDisk(
    const std::vector<std::uint8_t>& qs, std::int64_t newRecordSize,
    const std::function<void(const std::uint8_t*, std::int64_t, std::uint8_t*)>& convert, bool hasOldRecords,
    bool createQE, bool dropQE) {
  const std::string base = FullBase(*qs_);
  const std::string tmp = base + kRebuildSuffix;
  const std::int64_t oldSize = recordSize_;
  try {
    DiscardTableRebuild(base);
    platform::TFileHandle h = platform::CreateFileHandle(tmp + ".QD");
    if (h == platform::kInvalidFileHandle) throw std::runtime_error(kMsgUncertain);
    bool ok = true;
    {
      TQSHeader header = TQSHeader::Decode(qs);
      std::vector<std::uint8_t> out = NewDataHeader(header.Identity);
      if (hasOldRecords) {
        const std::int64_t count = QDRecordCount(qd_->GetSize(), oldSize);
        const std::int64_t perChunk = std::max<std::int64_t>(1, kCopyChunk / std::max<std::int64_t>(oldSize, 1));
        std::vector<std::uint8_t> in(static_cast<size_t>(perChunk * oldSize));
        qd_->Seek(0, kQDHeaderBytes);
        for (std::int64_t done = 0; done < count && ok;) {
          std::int64_t n = std::min(perChunk, count - done);
          if (qd_->ReadBuffer(in.data(), n * oldSize) != n * oldSize) {
            ok = false;
            break;
          }
          std::size_t at = out.size();
          out.resize(at + static_cast<size_t>(n * newRecordSize));
          for (std::int64_t i = 0; i < n; ++i)
            convert(in.data() + i * oldSize, done + i + 1, out.data() + at + i * newRecordSize);
          done += n;
          if (static_cast<std::int64_t>(out.size()) >= kCopyChunk || done == count) {
            ok = platform::WriteFileHandle(h, out.data(), static_cast<std::int64_t>(out.size())) ==
                 static_cast<std::int64_t>(out.size());
            out.clear();
          }
        }
      }
      if (ok && !out.empty())
        ok = platform::WriteFileHandle(h, out.data(), static_cast<std::int64_t>(out.size())) ==
             static_cast<std::int64_t>(out.size());
    }
    ok = ok && platform::FlushFileHandle(h);
    platform::CloseFileHandle(h);
    if (ok && createQE) {
      std::vector<std::uint8_t> qe = TQEHeader{}.Encode();
      ok = WriteWholeFile(tmp + ".QE", qe.data(), qe.size());
    }
    ok = ok && WriteWholeFile(tmp + ".QS", qs.data(), qs.size());
    if (!ok) throw std::runtime_error(kMsgUncertain);
  } catch (...) {
    qd_->CloseFile();
    qs_->CloseFile();
    DiscardTableRebuild(base);
    ClearFirstError();
    RaiseError("RewriteRecords", kMsgUncertain);
  }
  qd_->CloseFile();
  qs_->CloseFile();
  CommitTableRebuild(base, dropQE ? kRebuildDropsQE : 0);
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->ResetExistence();
}

// The memory device has no crash to survive: the new images replace the
// old ones in the file objects.
void TQXEditDataArray::RewriteRecordsInMemory(
    const std::vector<std::uint8_t>& qs, std::int64_t newRecordSize,
    const std::function<void(const std::uint8_t*, std::int64_t, std::uint8_t*)>& convert, bool hasOldRecords,
    bool createQE, bool dropQE) {
  const std::int64_t oldSize = recordSize_;
  TQSHeader header = TQSHeader::Decode(qs);
  std::vector<std::uint8_t> out = NewDataHeader(header.Identity);
  if (hasOldRecords) {
    const std::int64_t count = QDRecordCount(qd_->GetSize(), oldSize);
    std::vector<std::uint8_t> in(static_cast<size_t>(oldSize));
    qd_->Seek(0, kQDHeaderBytes);
    out.resize(static_cast<size_t>(kQDHeaderBytes + count * newRecordSize));
    for (std::int64_t i = 0; i < count; ++i) {
      if (qd_->ReadBuffer(in.data(), oldSize) != oldSize) break;
      convert(in.data(), i + 1, out.data() + kQDHeaderBytes + i * newRecordSize);
    }
  }
  qd_->CloseFile();
  qs_->CloseFile();
  OpenFile(*qd_, false, kShareNone, kReadWrite);
  qd_->WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  qd_->CloseFile();
  OpenFile(*qs_, false, kShareNone, kReadWrite);
  qs_->WriteBuffer(qs.data(), static_cast<std::int64_t>(qs.size()));
  qs_->CloseFile();
  qe_->SetFullPath(qs_->GetFullPath());
  qe_->SetName(qs_->Name());
  if (createQE) {
    std::vector<std::uint8_t> qe = TQEHeader{}.Encode();
    OpenFile(*qe_, false, kShareNone, kReadWrite);
    qe_->WriteBuffer(qe.data(), static_cast<std::int64_t>(qe.size()));
    qe_->CloseFile();
  }
  if (dropQE) {
    qe_->ClearMemory();
    if (DiskCopyExists(*qe_)) platform::DeleteFileName(qe_->GetFullFileName());
  }
  SaveMemoryFiles(true);
}

// ---------------------------------------------------------------------------
// AddField

void TQXEditDataArray::AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled,
                                bool required, std::uint16_t precision) {
  static constexpr const char* M = "AddField";
  if (readOnly_) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  if (type == qftUnknown) RaiseError(M, kMsgTypeNotImplemented);
  if (name.empty()) RaiseError(M, kMsgParameters);
  name = NormalizeFieldName(name);
  RecoverRestructuring();
  AlignQSName();
  qd_->SetFullPath(qs_->GetFullPath());
  qd_->SetName(qs_->Name());
  LoadMemoryFiles();
  const bool hasQD = device_ == qdtMemory ? qd_->MemorySize() > 0 : (qd_->ResetExistence(), qd_->Exists());
  const bool saveExclusive = exclusive_;
  StructureImage s;
  std::uint16_t descSize = 0;
  try {
    if (hasQD) OpenFile(*qd_, true, kShareNone, kReadWrite);
    descSize = DescriptorSize(*this, M, type, size, qs_->GetRoot());
    OpenFile(*qs_, true, kShareNone, kReadWrite);
    std::vector<std::uint8_t> image;
    LoadStructureImage(image);
    s = ParseStructure(image);
    for (const TQSFieldDesc& f : s.Fields) {
      if (f.Name == name) RaiseErrorFmt(M, kMsgFieldDuplicated, {name});
      // The record store serves one AutoInc field: a second one of any
      // width is refused.
      if (IsAutoIncFieldType(type) && IsAutoIncFieldType(f.FieldType())) RaiseError(M, kMsgAutoIncExists);
    }
  } catch (...) {
    qs_->CloseFile();
    qd_->CloseFile();
    exclusive_ = saveExclusive;
    throw;
  }
  if (IsAutoIncFieldType(type)) required = true;
  TQSFieldDesc d;
  d.TypeCode = FieldTypeCode(type);
  d.Scrambled = scrambled;
  d.Size = descSize;
  d.Required = required;
  d.Precision = precision;
  d.Name = name;
  const std::int64_t oldSize = s.Header.RecordSize;
  const std::int64_t slot = d.SlotSize();
  const std::int64_t newSize = oldSize + slot;
  try {
    if (hasQD) {
      std::int64_t records = QDRecordCount(qd_->GetSize(), oldSize);
      CheckFreeSpace(M, records * newSize + kQDHeaderBytes, true);
    }
    if (!PasswordMatches(s.Stored, s.Header.PasswordCheck, password_)) RaiseError(M, kMsgPassword);
  } catch (...) {
    qs_->CloseFile();
    qd_->CloseFile();
    throw;
  }
  s.Header.ChangeDate = Today();
  if (IsBlobFieldType(type)) s.Header.BlobChangeDate = s.Header.ChangeDate;
  s.Fields.push_back(d);
  std::vector<std::uint8_t> qs = EncodeStructure(s);
  recordSize_ = oldSize;
  const TQSHeader& h = s.Header;
  const bool autoInc = IsAutoIncFieldType(type);
  auto convert = [&](const std::uint8_t* in, std::int64_t recNo, std::uint8_t* out) {
    std::memcpy(out, in, static_cast<size_t>(oldSize));
    std::uint8_t* p = out + oldSize;
    std::memset(p, 0, static_cast<size_t>(slot));
    // Existing records, marked ones too, are numbered in file order.
    if (autoInc) std::memcpy(p, &recNo, static_cast<size_t>(slot));
    out[1] ^= EncodeBlock(p, h.Permutation.data(), static_cast<std::uint32_t>(slot), h.KeyByte(), h.Inverted(),
                          scrambled, 0, false);
  };
  const bool createQE = IsBlobFieldType(type) && !(device_ == qdtMemory ? qe_->MemorySize() > 0
                                                                        : (qe_->SetFullPath(qs_->GetFullPath()),
                                                                           qe_->SetName(qs_->Name()),
                                                                           qe_->ResetExistence(), qe_->Exists()));
  if (device_ == qdtMemory)
    RewriteRecordsInMemory(qs, newSize, convert, hasQD, createQE, false);
  else
    RewriteRecordsOnDisk(qs, newSize, convert, hasQD, createQE, false);
  exclusive_ = saveExclusive;
  ReadFieldsInfo();
}

// ---------------------------------------------------------------------------
// DropField

void TQXEditDataArray::DropField(std::string name) {
  static constexpr const char* M = "DropField";
  if (readOnly_) RaiseError(M, kMsgReadOnly);
  if (name.empty()) RaiseError(M, kMsgParameters);
  if (GetActive()) RaiseError(M, kMsgActive);
  name = NormalizeFieldName(name);
  RecoverRestructuring();
  AlignQSName();
  qd_->SetFullPath(qs_->GetFullPath());
  qd_->SetName(qs_->Name());
  LoadMemoryFiles();
  const bool hasQD = device_ == qdtMemory ? qd_->MemorySize() > 0 : (qd_->ResetExistence(), qd_->Exists());
  StructureImage s;
  std::size_t found = 0;
  std::int64_t offset = 2;
  try {
    if (hasQD) OpenFile(*qd_, true, kShareNone, kReadWrite);
    OpenFile(*qs_, true, kShareNone, kReadWrite);
    std::vector<std::uint8_t> image;
    LoadStructureImage(image);
    s = ParseStructure(image);
    found = s.Fields.size();
    std::int64_t at = 2;
    for (std::size_t i = 0; i < s.Fields.size(); ++i) {
      if (s.Fields[i].Name == name) {
        found = i;
        offset = at;
        break;
      }
      at += s.Fields[i].SlotSize();
    }
    if (found == s.Fields.size()) RaiseError(M, kMsgInvalidName);
    const std::int64_t slot = s.Fields[found].SlotSize();
    const std::int64_t records = hasQD ? QDRecordCount(qd_->GetSize(), s.Header.RecordSize) : 0;
    if (hasQD) CheckFreeSpace(M, records * (s.Header.RecordSize - slot) + kQDHeaderBytes, true);
    passwordOK_ = PasswordMatches(s.Stored, s.Header.PasswordCheck, password_);
    if (!passwordOK_) RaiseError(M, kMsgPassword);
  } catch (...) {
    qs_->CloseFile();
    qd_->CloseFile();
    throw;
  }
  const std::int64_t oldSize = s.Header.RecordSize;
  const std::int64_t slot = s.Fields[found].SlotSize();
  const bool wasBlob = IsBlobFieldType(s.Fields[found].FieldType());
  s.Header.ChangeDate = Today();
  if (wasBlob) s.Header.BlobChangeDate = s.Header.ChangeDate;
  s.Fields.erase(s.Fields.begin() + static_cast<std::ptrdiff_t>(found));
  bool blobsLeft = false;
  for (const TQSFieldDesc& f : s.Fields) blobsLeft = blobsLeft || IsBlobFieldType(f.FieldType());
  std::vector<std::uint8_t> qs = EncodeStructure(s);
  const std::int64_t newSize = oldSize - slot;
  recordSize_ = oldSize;
  auto convert = [&](const std::uint8_t* in, std::int64_t, std::uint8_t* out) {
    std::memcpy(out, in, static_cast<size_t>(offset));
    std::memcpy(out + offset, in + offset + slot, static_cast<size_t>(oldSize - offset - slot));
    out[1] = XorChecksum(out + 2, static_cast<size_t>(newSize - 2));
  };
  if (device_ == qdtMemory)
    RewriteRecordsInMemory(qs, newSize, convert, hasQD, false, !blobsLeft);
  else
    RewriteRecordsOnDisk(qs, newSize, convert, hasQD, false, !blobsLeft);
  ReadFieldsInfo();
}

// ---------------------------------------------------------------------------
// AlterField

namespace {

bool IsNumericType(TQXFieldType t) {
  return IsIntegerFieldType(t) || IsFloatFieldType(t) || t == qftCurrency;
}

// Whether a text is a number the lenient parsers take as it stands: signs,
// digits, one decimal separator, an exponent and group spaces. A text
// without digits would otherwise turn into a silent 0.
bool LooksNumeric(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\xA0') t.push_back(c);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
  std::vector<std::uint8_t> out;
  platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessRead, platform::kShareDenyNone);
  if (h == platform::kInvalidFileHandle) return out;
  std::int64_t size = platform::FileHandleSize(h);
  if (size > 0 && size < (64ll << 20)) {
    out.resize(static_cast<size_t>(size));
    if (platform::ReadFileHandle(h, out.data(), size) != size) out.clear();
  }
  platform::CloseFileHandle(h);
  return out;
}

}  // namespace

void TQXEditDataArray::AlterField(std::string oldName, std::string newName, TQXFieldType type, std::uint16_t size,
                                  bool scrambled, bool required, std::uint16_t precision) {
  static constexpr const char* M = "AlterField";
  const bool saveAdvanced = advancedMode_, saveKeep = keepAutoIncOnPost_, saveExclusive = exclusive_;
  advancedMode_ = false;
  struct Restore {
    TQXEditDataArray& da;
    bool advanced, keep, exclusive;
    ~Restore() {
      da.advancedMode_ = advanced;
      da.keepAutoIncOnPost_ = keep;
      da.exclusive_ = exclusive;
    }
  } restore{*this, saveAdvanced, saveKeep, saveExclusive};
  if (readOnly_) RaiseError(M, kMsgReadOnly);
  if (oldName.empty() || newName.empty() || type == qftUnknown) RaiseError(M, kMsgParameters);
  if (GetActive()) RaiseError(M, kMsgActive);
  RecoverRestructuring();
  AlignQSName();
  qd_->SetFullPath(qs_->GetFullPath());
  qd_->SetName(qs_->Name());
  LoadMemoryFiles();
  const bool hasQD = device_ == qdtMemory ? qd_->MemorySize() > 0 : (qd_->ResetExistence(), qd_->Exists());
  oldName = NormalizeFieldName(oldName);
  newName = NormalizeFieldName(newName);
  StructureImage s;
  std::size_t a = 0;
  std::int64_t records = 0;
  try {
    // Nobody else may have the table open while it is rebuilt.
    if (hasQD) OpenFile(*qd_, true, kShareNone, kReadWrite);
    std::uint16_t descSize = DescriptorSize(*this, M, type, size, qs_->GetRoot());
    size = IsBlobFieldType(type) || type == qftLongString || type == qftBytes ? descSize
           : type == qftWideString                                             ? size
                                                                               : descSize;
    OpenFile(*qs_, true, kShareNone, kReadWrite);
    std::vector<std::uint8_t> image;
    LoadStructureImage(image);
    s = ParseStructure(image);
    a = s.Fields.size();
    for (std::size_t i = 0; i < s.Fields.size(); ++i)
      if (s.Fields[i].Name == oldName) a = i;
    if (a == s.Fields.size()) RaiseError(M, kMsgInvalidName);
    for (std::size_t i = 0; i < s.Fields.size(); ++i) {
      if (i == a) continue;
      if (s.Fields[i].Name == newName) RaiseErrorFmt(M, kMsgFieldDuplicated, {newName});
      if (IsAutoIncFieldType(type) && IsAutoIncFieldType(s.Fields[i].FieldType())) RaiseError(M, kMsgAutoIncExists);
    }
    passwordOK_ = PasswordMatches(s.Stored, s.Header.PasswordCheck, password_);
    const std::int64_t oldSlot = s.Fields[a].SlotSize();
    const std::int64_t newSlot = IsBlobFieldType(type) ? 16 : descSize;
    if (hasQD) {
      records = QDRecordCount(qd_->GetSize(), s.Header.RecordSize);
      CheckFreeSpace(M, records * (s.Header.RecordSize - oldSlot + newSlot) + kQDHeaderBytes, records > 0);
    }
    if (!passwordOK_) RaiseError(M, kMsgPassword);
  } catch (...) {
    qs_->CloseFile();
    qd_->CloseFile();
    throw;
  }
  qs_->CloseFile();
  qd_->CloseFile();
  if (IsAutoIncFieldType(type)) required = true;

  const int ai = static_cast<int>(a);
  TQXDataArray::OpenTable();
  if (IsAutoIncFieldType(type) && records > 0) {
    std::int64_t previous = 0;
    for (std::int64_t r = 1; r <= records; ++r) {
      GotoRecNo(r);
      std::string text;
      GetFieldAsString(ai, text);
      std::int64_t v = ParseInt64(text);
      if (v <= 0 || v <= previous) {
        CloseTable(false);
        RaiseErrorFmt(M, kMsgInvalidAutoInc, {text, std::to_string(r)});
      }
      previous = v;
    }
  }

  const std::string base = FullBase(*qs_);
  TQXEditDataArray tmp;
  tmp.SetDevice(device_);
  tmp.SetLocation(qs_->GetFullPath());
  tmp.SetTableName(qs_->Name() + kRebuildSuffix);
  tmp.SetPassword(password_);
  tmp.SetGUID(guid_);
  tmp.codePage_ = codePage_;
  tmp.exclusive_ = true;
  exclusive_ = true;
  try {
    if (device_ != qdtMemory) DiscardTableRebuild(base);
    tmp.CreateTable(storedCodePage_, tmp.GetTableName(), qs_->GetFullPath());
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
      if (i == ai) {
        tmp.AddField(newName, type, size, scrambled, required, precision);
        continue;
      }
      TQXFieldInfo info;
      GetFieldInfo(i, info);
      tmp.AddField(info.Name, static_cast<TQXFieldType>(info.FieldType), info.CharCount, info.Scrambled,
                   info.Required, info.Precision);
    }
    tmp.TQXDataArray::OpenTable();
    tmp.advancedMode_ = true;
    tmp.keepAutoIncOnPost_ = true;
    keepAutoIncOnPost_ = IsAutoIncFieldType(type);
    const TQXIntField& old = fields_[a];
    const bool sameForm = old.FieldType == type && old.ValueSize == tmp.fields_[a].ValueSize;
    for (std::int64_t r = 1; r <= records; ++r) {
      // A damaged record raises here and stops the rebuild: no value of it
      // is copied.
      GotoRecNo(r);
      tmp.Append();
      for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        TQXIntField& f = fields_[static_cast<size_t>(i)];
        const bool blob = f.StorageClass == qscBlob;
        if (i != ai || sameForm) {
          if (blob) {
            if (!f.CurrentEmpty && tmp.fields_[static_cast<size_t>(i)].StorageClass == qscBlob) {
              LoadBlob(i, true);
              tmp.SetBlobBuffer(i, f.Blob->CurrentBlob.data(), static_cast<std::int64_t>(f.Blob->CurrentBlob.size()));
            }
          } else {
            tmp.SetFieldBuffer(i, GetFieldData(i), f.ValueSize, FieldIsEmpty(i));
          }
          continue;
        }
        // The altered field changes its form: through its typed text,
        // refusing a text the new type cannot hold.
        std::string text;
        GetFieldAsString(i, text);
        if (!text.empty() && IsNumericType(type) && !IsNumericType(f.FieldType) && !LooksNumeric(text))
          RaiseError(M, kMsgInvalidValue);
        tmp.SetFieldAsStringSafe(i, text);
      }
      tmp.recordBuffer_[0] = SetRecordMark(tmp.recordBuffer_[0], kDeletedMark, deleted_);
      tmp.Post();
    }
    tmp.advancedMode_ = false;
    tmp.CloseTable(true);
    CloseTable(false);

    // The rebuilt structure keeps the table's creation date and its
    // index-tag descriptors.
    auto fixStructure = [&](std::vector<std::uint8_t>& bytes) {
      StructureImage n = ParseStructure(bytes);
      n.Header.CreationDate = s.Header.CreationDate;
      n.Header.ChangeDate = Today();
      n.Header.TagCount = s.Header.TagCount;
      n.Tail = s.Tail;
      bytes = EncodeStructure(n);
    };
    bool newHasBlobs = false;
    for (const TQXIntField& f : tmp.fields_) newHasBlobs = newHasBlobs || f.StorageClass == qscBlob;
    if (!tmp.ReadFieldsInfo() && !tmp.structureProblem_.empty()) RaiseError(M, kMsgUncertain);
    newHasBlobs = tmp.HasBlobFields();
    if (device_ == qdtMemory) {
      auto image = [](TQXFile& f) { return f.MemoryImage().substr(0, static_cast<size_t>(f.MemorySize())); };
      std::string qsImage = image(tmp.QSFile()), qdImage = image(tmp.QDFile()), qeImage = image(tmp.QEFile());
      std::vector<std::uint8_t> qs(qsImage.begin(), qsImage.end());
      fixStructure(qs);
      DiscardTableRebuild(base);
      OpenFile(*qs_, false, kShareNone, kReadWrite);
      qs_->WriteBuffer(qs.data(), static_cast<std::int64_t>(qs.size()));
      qs_->CloseFile();
      OpenFile(*qd_, false, kShareNone, kReadWrite);
      qd_->WriteBuffer(qdImage.data(), static_cast<std::int64_t>(qdImage.size()));
      qd_->CloseFile();
      qe_->SetFullPath(qs_->GetFullPath());
      qe_->SetName(qs_->Name());
      if (newHasBlobs) {
        OpenFile(*qe_, false, kShareNone, kReadWrite);
        qe_->WriteBuffer(qeImage.data(), static_cast<std::int64_t>(qeImage.size()));
        qe_->CloseFile();
      } else {
        qe_->ClearMemory();
        if (DiskCopyExists(*qe_)) platform::DeleteFileName(qe_->GetFullFileName());
      }
      SaveMemoryFiles(true);
    } else {
      const std::string tmpBase = base + kRebuildSuffix;
      std::vector<std::uint8_t> qs = ReadWholeFile(tmpBase + ".QS");
      if (qs.empty()) RaiseError(M, kMsgUncertain);
      fixStructure(qs);
      if (!WriteWholeFile(tmpBase + ".QS", qs.data(), qs.size()) || !FlushClosedFile(tmpBase + ".QD") ||
          !FlushClosedFile(tmpBase + ".QE"))
        RaiseError(M, kMsgUncertain);
      CommitTableRebuild(base, newHasBlobs ? 0 : kRebuildDropsQE);
    }
  } catch (...) {
    tmp.advancedMode_ = false;
    try {
      tmp.CloseTable(false);
    } catch (...) {
      // The rebuild is discarded below whatever state it was left in.
    }
    try {
      if (GetActive()) CloseTable(false);
    } catch (...) {
      // As above: the table itself was not changed.
    }
    if (device_ != qdtMemory) DiscardTableRebuild(base);
    throw;
  }
  for (TQXFile* f : {qs_.get(), qd_.get(), qe_.get()}) f->ResetExistence();
  ReadFieldsInfo();
}

}  // namespace qx
