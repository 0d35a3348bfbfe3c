// AlterTable, UpdateVersion and CopyStructure: changes of a closed table's
// QS header that leave its field list alone. The QS file is rewritten by a
// flushed sibling renamed over it, so a crash leaves the old or the new
// header, never a mixture.
#include "tables/storage/data_array_version.h"

#include <cstring>

#include "foundation/base_file.h"
#include "platform/datetime.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/field_restructuring.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {
constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kShareNone = 16;
}  // namespace

void TQXEditDataArray::AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                                  const platform::TGUID& guid) {
  static constexpr const char* M = "AlterTable";
  if (readOnly_) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  RecoverRestructuring();
  const bool saveExclusive = exclusive_;
  AlignQSName();
  qd_->SetFullPath(qs_->GetFullPath());
  qd_->SetName(qs_->Name());
  LoadMemoryFiles();
  const bool hasQD = device_ == qdtMemory ? qd_->MemorySize() > 0 : (qd_->ResetExistence(), qd_->Exists());
  const TQXCodePage oldCodePage = storedCodePage_;
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t afterPassword = 0;
  bool identityChanged = false, codePageChanged = false, changed = false;
  try {
    if (hasQD) OpenFile(*qd_, true, kShareNone, kReadWrite);
    OpenFile(*qs_, true, kShareNone, kReadWrite);
    LoadStructureImage(image);
    header = TQSHeader::Decode(image);
    afterPassword = kQSHeaderSize;
    stored = ReadShortString(image, afterPassword, M);
    passwordOK_ = PasswordTest(header, stored);
    if (!passwordOK_) RaiseError(M, kMsgPassword);
    auto id = guid.ToBytes();
    if (std::memcmp(id.data(), header.Identity.data(), 16) != 0) {
      guid_ = guid;
      std::memcpy(header.Identity.data(), id.data(), 16);
      identityChanged = changed = true;
    }
    std::string newStored = StorePassword(password);
    if (newStored != stored) {
      password_ = password;
      stored = newStored;
      header.PasswordCheck = PasswordCheckByte(stored);
      changed = true;
    }
    if (static_cast<std::uint8_t>(codePage) != header.CodePage) {
      header.CodePage = static_cast<std::uint8_t>(codePage);
      codePageChanged = changed = true;
    }
  } catch (...) {
    qs_->CloseFile();
    qd_->CloseFile();
    exclusive_ = saveExclusive;
    throw;
  }
  const bool nameChanged = qd_->Name() != tableName;
  if (changed) {
    header.ChangeDate = EncodePackedDate(platform::Date());
    std::vector<std::uint8_t> out = header.Encode();
    AppendShortString(out, stored);
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(afterPassword), image.end());
    if (device_ == qdtMemory) {
      qs_->Seek(0, 0);
      qs_->WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
      qs_->SetEOF();
    } else {
      qs_->CloseFile();
      if (!ReplaceFileContents(qs_->GetFullFileName(), out.data(), out.size())) {
        qd_->CloseFile();
        exclusive_ = saveExclusive;
        RaiseError(M, kMsgUncertain);
      }
    }
  }
  qs_->CloseFile();
  qd_->CloseFile();
  if (device_ == qdtMemory) SaveMemoryFiles(true);
  if (nameChanged) {
    RenameTable(tableName);
    SetTableName(tableName);
  }
  if (identityChanged && hasQD) {
    OpenFile(*qd_, true, kShareNone, kReadWrite);
    qd_->Seek(0, 0);
    std::uint8_t bytes[kQDHeaderSize];
    qd_->ReadBuffer(bytes, kQDHeaderBytes);
    qdHeader_ = TQDHeader::Decode(bytes);
    qdHeader_.SetCurrentVersion(guid_.ToBytes());
    qdHeader_.EncodeTo(bytes);
    qd_->Seek(0, 0);
    qd_->WriteBuffer(bytes, kQDHeaderBytes);
    qd_->CloseFile();
    if (device_ == qdtMemory) SaveMemoryFiles(true);
  }
  if (codePageChanged) {
    if (hasQD) {
      // Each record is read with both code pages at the old one (no
      // translation) and written with the stored code page at the new one,
      // so the codec translates the text into the new form once.
      const TQXCodePage saveCodePage = codePage_;
      const bool saveExcl = exclusive_;
      exclusive_ = true;
      TQXDataArray::OpenTable();
      try {
        codePage_ = oldCodePage;
        storedCodePage_ = oldCodePage;
        if (!IsEmpty() && LockHeader()) {
          const std::int64_t count = GetFileRecordCount(true);
          for (std::int64_t i = 1; i <= count; ++i) {
            codePage_ = oldCodePage;
            storedCodePage_ = oldCodePage;
            DoGotoRecNo(true, i);
            std::vector<int> memos;
            for (size_t k = 0; k < fields_.size(); ++k) {
              TQXIntField& f = fields_[k];
              if ((f.FieldType == qftLongMemo || f.FieldType == qftWideMemo) && !f.CurrentEmpty) {
                LoadBlob(static_cast<int>(k), true);
                memos.push_back(static_cast<int>(k));
              }
            }
            storedCodePage_ = codePage;
            state_ = qdsEdit;
            modified_ = true;
            for (int k : memos) WriteBlob(k, true, false);
            WriteRecord(false);
            state_ = qdsBrowse;
            modified_ = false;
            for (TQXIntField& f : fields_) f.Changed = false;
          }
          UnlockHeaderAll();
        }
      } catch (...) {
        state_ = qdsBrowse;
        modified_ = false;
        UnlockHeaderAll();
        CloseTable(true);
        codePage_ = saveCodePage;
        exclusive_ = saveExcl;
        throw;
      }
      CloseTable(true);
      exclusive_ = saveExcl;
    }
    storedCodePage_ = codePage;
    codePage_ = codePage;
  }
  exclusive_ = saveExclusive;
}

void TQXEditDataArray::UpdateVersion() {
  static constexpr const char* M = "UpdateVersion";
  if (readOnly_) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  AlignQSName();
  if (device_ != qdtMemory) {
    qs_->ResetExistence();
    if (!qs_->Exists()) return;
  }
  std::vector<std::uint8_t> image;
  OpenFile(*qs_, true, kShareNone, kReadWrite);
  try {
    LoadStructureImage(image);
    if (image.size() < kQSHeaderSize) RaiseError(M, kMsgDamaged);
    formatVersion_ = VersionToFloat(image[qs_offset::Major], image[qs_offset::Minor]);
    if (formatVersion_ + 1e-9 >= VersionToFloat(kStructureMajor, kStructureMinor)) {
      qs_->CloseFile();
      return;
    }
    std::size_t offset = kQSHeaderSize;
    std::string stored = ReadShortString(image, offset, M);
    passwordOK_ = PasswordMatches(stored, image[qs_offset::PasswordCheck], password_);
    if (!passwordOK_) RaiseError(M, kMsgPassword);
    // The descriptors keep their layout; only the version and the date of
    // the last structural change move.
    image[qs_offset::Major] = kStructureMajor;
    image[qs_offset::Minor] = kStructureMinor;
    std::uint32_t today = EncodePackedDate(platform::Date());
    std::memcpy(image.data() + qs_offset::ChangeDate, &today, 4);
    if (device_ == qdtMemory) {
      qs_->Seek(0, 0);
      qs_->WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    }
  } catch (...) {
    qs_->CloseFile();
    throw;
  }
  qs_->CloseFile();
  if (device_ == qdtMemory) {
    SaveMemoryFiles(true);
  } else if (!ReplaceFileContents(qs_->GetFullFileName(), image.data(), image.size())) {
    RaiseError(M, kMsgUncertain);
  }
  formatVersion_ = VersionToFloat(kStructureMajor, kStructureMinor);
}

void TQXEditDataArray::CopyStructure(const std::string& newName) {
  if (fields_.empty()) ReadFieldsInfo();
  TQXEditDataArray copy;
  copy.SetDevice(device_);
  std::string folder = qs_->GetFullPath(), name = newName;
  auto slash = newName.find_last_of("/\\");
  if (slash != std::string::npos) {
    folder = newName.substr(0, slash);
    name = newName.substr(slash + 1);
  }
  copy.SetLocation(folder);
  copy.SetTableName(name);
  copy.CreateTable(codePage_, name, folder);
  for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
    TQXFieldInfo info;
    GetFieldInfo(i, info);
    copy.AddField(info.Name, static_cast<TQXFieldType>(info.FieldType), info.CharCount, info.Scrambled, info.Required,
                  info.Precision);
  }
}

}  // namespace qx
