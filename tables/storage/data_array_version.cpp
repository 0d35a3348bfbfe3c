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

namespace qx {

namespace {
constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kShareNone = 16;
constexpr const char* kMsgReadOnly = "Cannot modify a read-only table";
constexpr const char* kMsgActive = "Table must not be active";
constexpr const char* kMsgPassword = "Password incorrect! Access denied";
}  // namespace

void TQXEditDataArray::AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                                  const platform::TGUID& guid) {
  static constexpr const char* M = "AlterTable";
  if (ReadOnly) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  RecoverRestructuring();
  const bool saveExclusive = Exclusive;
  AlignQSName();
  QD->SetFullPath(QS->GetFullPath());
  QD->SetName(QS->Name());
  LoadMemoryFiles();
  const bool hasQD = Device == qdtMemory ? QD->MemorySize() > 0 : (QD->ResetExistence(), QD->Exists());
  const TQXCodePage oldCodePage = StoredCodePage;
  std::vector<std::uint8_t> image;
  TQSHeader header;
  std::string stored;
  std::size_t afterPassword = 0;
  bool identityChanged = false, codePageChanged = false, changed = false;
  try {
    if (hasQD) OpenFile(*QD, true, kShareNone, kReadWrite);
    OpenFile(*QS, true, kShareNone, kReadWrite);
    LoadStructureImage(image);
    header = TQSHeader::Decode(image);
    afterPassword = kQSHeaderSize;
    stored = ReadShortString(image, afterPassword, M);
    PasswordOK = PasswordTest(header, stored);
    if (!PasswordOK) RaiseError(M, kMsgPassword);
    auto id = guid.ToBytes();
    if (std::memcmp(id.data(), header.Identity.data(), 16) != 0) {
      GUID = guid;
      std::memcpy(header.Identity.data(), id.data(), 16);
      identityChanged = changed = true;
    }
    std::string newStored = StorePassword(password);
    if (newStored != stored) {
      Password = password;
      stored = newStored;
      header.PasswordCheck = PasswordCheckByte(stored);
      changed = true;
    }
    if (static_cast<std::uint8_t>(codePage) != header.CodePage) {
      header.CodePage = static_cast<std::uint8_t>(codePage);
      codePageChanged = changed = true;
    }
  } catch (...) {
    QS->CloseFile();
    QD->CloseFile();
    Exclusive = saveExclusive;
    throw;
  }
  const bool nameChanged = QD->Name() != tableName;
  if (changed) {
    header.ChangeDate = EncodePackedDate(platform::Date());
    std::vector<std::uint8_t> out = header.Encode();
    AppendShortString(out, stored);
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(afterPassword), image.end());
    if (Device == qdtMemory) {
      QS->Seek(0, 0);
      QS->WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
      QS->SetEOF();
    } else {
      QS->CloseFile();
      if (!ReplaceFileContents(QS->GetFullFileName(), out.data(), out.size())) {
        QD->CloseFile();
        Exclusive = saveExclusive;
        RaiseError(M, "Uncertain file error");
      }
    }
  }
  QS->CloseFile();
  QD->CloseFile();
  if (Device == qdtMemory) SaveMemoryFiles(true);
  if (nameChanged) {
    RenameTable(tableName);
    SetTableName(tableName);
  }
  if (identityChanged && hasQD) {
    OpenFile(*QD, true, kShareNone, kReadWrite);
    QD->Seek(0, 0);
    QD->ReadBuffer(QDHeader, kQDHeaderBytes);
    auto id = GUID.ToBytes();
    std::memcpy(QDHeader + 7, id.data(), 16);
    SetHeaderVersion();
    QD->Seek(0, 0);
    QD->WriteBuffer(QDHeader, kQDHeaderBytes);
    QD->CloseFile();
    if (Device == qdtMemory) SaveMemoryFiles(true);
  }
  if (codePageChanged) {
    if (hasQD) {
      // Each record is read with both code pages at the old one (no
      // translation) and written with the stored code page at the new one,
      // so the codec translates the text into the new form once.
      const TQXCodePage saveCodePage = CodePage;
      const bool saveExcl = Exclusive;
      Exclusive = true;
      TQXDataArray::OpenTable();
      try {
        CodePage = oldCodePage;
        StoredCodePage = oldCodePage;
        if (!IsEmpty() && LockHeader()) {
          const std::int64_t count = GetFileRecordCount(true);
          for (std::int64_t i = 1; i <= count; ++i) {
            CodePage = oldCodePage;
            StoredCodePage = oldCodePage;
            DoGotoRecNo(true, i);
            std::vector<int> memos;
            for (size_t k = 0; k < Fields.size(); ++k) {
              TQXIntField& f = Fields[k];
              if ((f.FieldType == qftLongMemo || f.FieldType == qftWideMemo) && !f.CurrentEmpty) {
                LoadBlob(static_cast<int>(k), true);
                memos.push_back(static_cast<int>(k));
              }
            }
            StoredCodePage = codePage;
            State = qdsEdit;
            Modified = true;
            for (int k : memos) WriteBlob(k, true, false);
            WriteRecord(false);
            State = qdsBrowse;
            Modified = false;
            for (TQXIntField& f : Fields) f.Changed = false;
          }
          UnlockHeaderAll();
        }
      } catch (...) {
        State = qdsBrowse;
        Modified = false;
        UnlockHeaderAll();
        CloseTable(true);
        CodePage = saveCodePage;
        Exclusive = saveExcl;
        throw;
      }
      CloseTable(true);
      Exclusive = saveExcl;
    }
    StoredCodePage = codePage;
    CodePage = codePage;
  }
  Exclusive = saveExclusive;
}

void TQXEditDataArray::UpdateVersion() {
  static constexpr const char* M = "UpdateVersion";
  if (ReadOnly) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  AlignQSName();
  if (Device != qdtMemory) {
    QS->ResetExistence();
    if (!QS->Exists()) return;
  }
  std::vector<std::uint8_t> image;
  OpenFile(*QS, true, kShareNone, kReadWrite);
  try {
    LoadStructureImage(image);
    if (image.size() < kQSHeaderSize) RaiseError(M, "Table structure is damaged");
    FormatVersion = VersionToFloat(image[qs_offset::Major], image[qs_offset::Minor]);
    if (FormatVersion + 1e-9 >= VersionToFloat(kStructureMajor, kStructureMinor)) {
      QS->CloseFile();
      return;
    }
    std::size_t offset = kQSHeaderSize;
    std::string stored = ReadShortString(image, offset, M);
    PasswordOK = PasswordMatches(stored, image[qs_offset::PasswordCheck], Password);
    if (!PasswordOK) RaiseError(M, kMsgPassword);
    // The descriptors keep their layout; only the version and the date of
    // the last structural change move.
    image[qs_offset::Major] = kStructureMajor;
    image[qs_offset::Minor] = kStructureMinor;
    std::uint32_t today = EncodePackedDate(platform::Date());
    std::memcpy(image.data() + qs_offset::ChangeDate, &today, 4);
    if (Device == qdtMemory) {
      QS->Seek(0, 0);
      QS->WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    }
  } catch (...) {
    QS->CloseFile();
    throw;
  }
  QS->CloseFile();
  if (Device == qdtMemory) {
    SaveMemoryFiles(true);
  } else if (!ReplaceFileContents(QS->GetFullFileName(), image.data(), image.size())) {
    RaiseError(M, "Uncertain file error");
  }
  FormatVersion = VersionToFloat(kStructureMajor, kStructureMinor);
}

void TQXEditDataArray::CopyStructure(const std::string& newName) {
  if (Fields.empty()) ReadFieldsInfo();
  TQXEditDataArray copy;
  copy.SetDevice(Device);
  std::string folder = QS->GetFullPath(), name = newName;
  auto slash = newName.find_last_of("/\\");
  if (slash != std::string::npos) {
    folder = newName.substr(0, slash);
    name = newName.substr(slash + 1);
  }
  copy.SetLocation(folder);
  copy.SetTableName(name);
  copy.CreateTable(CodePage, name, folder);
  for (int i = 0; i < static_cast<int>(Fields.size()); ++i) {
    TQXFieldInfo info;
    GetFieldInfo(i, info);
    copy.AddField(info.Name, static_cast<TQXFieldType>(info.FieldType), info.CharCount, info.Scrambled, info.Required,
                  info.Precision);
  }
}

}  // namespace qx
