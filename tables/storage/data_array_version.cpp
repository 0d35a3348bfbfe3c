// AlterTable, UpdateVersion and CopyStructure: changes of a closed table's
// QS header that leave its field list alone. Every one that writes goes
// through the table rebuild (table_rebuild.h): the new QS file, and the new
// QD and QE files a new identity or code page needs, are built beside the
// table and switched to, so a crash leaves the old or the new table, never
// a mixture.
#include "tables/storage/data_array_version.h"

#include <cstring>

#include "platform/datetime.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/table_rebuild.h"

namespace qx {

namespace {

std::uint32_t Today() { return EncodePackedDate(platform::Date()); }

TQDHeader ReadDataHeader(TQXFile& qd) {
  std::uint8_t bytes[kQDHeaderSize] = {};
  qd.Seek(0, 0);
  qd.ReadBuffer(bytes, kQDHeaderBytes);
  return TQDHeader::Decode(bytes);
}

}  // namespace

void TQXEditDataArray::AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                                  const platform::TGUID& guid) {
  static constexpr const char* M = "AlterTable";
  CheckWritable(M);
  CheckInactive(M);
  const std::string newName = tableName;
  {
    TStructureHold hold(*this, M, true, true);
    TQSFieldsImage& s = hold.Structure;
    passwordOK_ = hold.PasswordMatches();
    if (!passwordOK_) RaiseError(M, kMsgPassword);
    const TQXTableIdentity identity = guid.ToBytes();
    const std::string stored = StorePassword(password);
    const bool identityChanged = identity != s.Header.Identity;
    const bool passwordChanged = stored != s.StoredPassword;
    const bool codePageChanged = static_cast<std::uint8_t>(codePage) != s.Header.CodePage;
    if (identityChanged || passwordChanged || codePageChanged) {
      const TQXCodePage oldCodePage = static_cast<TQXCodePage>(s.Header.CodePage);
      s.Header.Identity = identity;
      s.Header.CodePage = static_cast<std::uint8_t>(codePage);
      s.Header.ChangeDate = Today();
      s.StoredPassword = stored;
      TQXTableRebuild rebuild(*this, M);
      rebuild.WriteNewFile("QS", s.Encode());
      if (hold.HasQD && (identityChanged || codePageChanged)) {
        TQDHeader header = ReadDataHeader(*qd_);
        if (identityChanged) header.SetCurrentVersion(identity);
        if (codePageChanged && hold.Records() > 0)
          RecodeRecords(rebuild, hold, oldCodePage, header);
        else
          rebuild.CopyRecords(*qd_, header, s.Header.RecordSize);
      }
      hold.Close();
      rebuild.Switch();
      guid_ = guid;
      password_ = password;
    }
    if (codePageChanged) {
      storedCodePage_ = codePage;
      codePage_ = codePage;
    }
  }
  if (qd_->Name() != newName) {
    RenameTable(newName);
    SetTableName(newName);
  }
}

// The records of a table whose code page changes. The codec translates
// LongString slots and LongMemo blocks only: each is read in its stored
// form (no translation) and written with the translation to the new code
// page, as a record posted by a client working in the old code page would
// be. The other slots and blob kinds are copied unchanged; when a LongMemo
// field has values, every chain moves to a new QE file.
void TQXEditDataArray::RecodeRecords(TQXTableRebuild& rebuild, const TStructureHold& hold, TQXCodePage oldCodePage,
                                     const TQDHeader& header) {
  const TQSFieldsImage& s = hold.Structure;
  const TQSHeader& h = s.Header;
  const std::uint8_t newCodePage = h.CodePage;
  const bool translate = newCodePage != oldCodePage && newCodePage != qcpDefault && oldCodePage != qcpDefault;
  std::uint8_t inverse[256];
  InvertPermutation(h.Permutation.data(), inverse);
  auto recode = [&h, &inverse, newCodePage, translate](std::uint8_t* bytes, std::uint32_t count, bool scrambled) {
    DecodeBlock(bytes, inverse, count, h.KeyByte(), h.Inverted(), scrambled, 0, false);
    EncodeBlock(bytes, h.Permutation.data(), count, h.KeyByte(), h.Inverted(), scrambled, newCodePage, translate);
  };
  struct Slot {
    std::int64_t Offset;
    std::uint16_t Size;
    bool Scrambled;
  };
  std::vector<Slot> strings;
  TQXRecordRewrite rw;
  rw.OldSize = rw.NewSize = h.RecordSize;
  rw.SetCodec(h);
  bool memos = false;
  for (std::size_t i = 0; i < s.Fields.size(); ++i) {
    const TQSFieldDesc& f = s.Fields[i];
    if (f.FieldType() == qftLongString) strings.push_back({s.SlotOffset(i), f.SlotSize(), f.Scrambled});
    if (!IsBlobFieldType(f.FieldType())) continue;
    TQXChainCopy chain;
    chain.Name = f.Name;
    chain.SlotOffset = s.SlotOffset(i);
    chain.BlockSize = f.Size;
    chain.Scrambled = f.Scrambled;
    if (f.FieldType() == qftLongMemo) {
      memos = true;
      const bool scrambled = f.Scrambled;
      chain.Recode = [recode, scrambled](std::uint8_t* payload, std::uint32_t count) {
        recode(payload, count, scrambled);
      };
    }
    rw.Chains.push_back(std::move(chain));
  }
  if (!memos || !hold.HasQE) rw.Chains.clear();
  if (strings.empty() && rw.Chains.empty()) {
    rebuild.CopyRecords(*qd_, header, h.RecordSize);
    return;
  }
  rw.Convert = [&](const std::uint8_t* in, std::int64_t, std::uint8_t* out) {
    std::memcpy(out, in, static_cast<std::size_t>(h.RecordSize));
    for (const Slot& slot : strings) {
      std::uint8_t* p = out + slot.Offset;
      const std::uint8_t before = XorChecksum(p, slot.Size);
      recode(p, slot.Size, slot.Scrambled);
      out[1] = static_cast<std::uint8_t>(out[1] ^ before ^ XorChecksum(p, slot.Size));
    }
  };
  rebuild.RewriteRecords(*qd_, qe_.get(), header, rw);
}

void TQXEditDataArray::UpdateVersion() {
  static constexpr const char* M = "UpdateVersion";
  CheckWritable(M);
  CheckInactive(M);
  AlignQSName();
  if (device_ == qdtMemory ? (LoadMemoryFiles(), qs_->MemorySize() == 0) : (qs_->ResetExistence(), !qs_->Exists()))
    return;
  TStructureHold hold(*this, M, false);
  const TQSHeader& h = hold.Structure.Header;
  formatVersion_ = h.Version();
  if (formatVersion_ + 1e-9 >= VersionToFloat(kStructureMajor, kStructureMinor)) return;
  passwordOK_ = hold.PasswordMatches();
  if (!passwordOK_) RaiseError(M, kMsgPassword);
  // The whole file in the current layout: the descriptors keep their
  // content, a tag's second setting byte (defined from 1.5 on) is written
  // as 0, the version and the date of the last structural change move.
  std::vector<std::uint8_t> image;
  qs_->Seek(0, 0);
  LoadStructureImage(image);
  TQSFile file = TQSFile::Decode(image);
  file.Header.Major = kStructureMajor;
  file.Header.Minor = kStructureMinor;
  file.Header.ChangeDate = Today();
  TQXTableRebuild rebuild(*this, M);
  rebuild.WriteNewFile("QS", file.Encode());
  hold.Close();
  rebuild.Switch();
  formatVersion_ = file.Header.Version();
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
