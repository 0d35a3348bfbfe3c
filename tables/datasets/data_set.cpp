// TQXDataSet: the object, the settings it passes to every tag, the tag
// information, the tag descriptors of the QS file, opening and closing.
#include "tables/datasets/data_set.h"

#include <algorithm>

#include "foundation/base_file.h"
#include "foundation/buffered_file.h"
#include "foundation/file.h"
#include "foundation/scope_guards.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tables/datasets/messages.h"
#include "tables/storage/descriptor_arrays.h"
#include "tables/storage/index_format.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/block_codec.h"

namespace qx {

TQXDataSet::TQXDataSet() : tags_(this) { Handle = -1; }

TQXDataSet::~TQXDataSet() {
  try {
    CloseTable(GetDevice() != qdtMemory);
  } catch (...) {
    // A destructor cannot report; the files close with their objects.
  }
  tags_.Clear();
}

// ---------------------------------------------------------------------------
// Settings every tag's index takes

void TQXDataSet::SetupIndex(TQXBuiltInIndex& tag) {
  TQXInternalSoftIndex& index = tag.GetIndex();
  index.SetShowMarked(GetDeletedRecords());
  if (!index.GetActive()) index.SetExclusive(GetExclusive());
  index.SetFlushing(GetFlushing());
  index.SetReadOnly(GetReadOnly());
  if (!index.GetActive()) {
    // A new device starts an empty image: a memory index keeps its own.
    if (index.GetDevice() != GetDevice()) index.SetDevice(GetDevice());
    // Caching reads a disk file through memory; switched on for a memory
    // image it would send the image to the disk.
    if (GetDevice() != qdtMemory) index.SetCaching(GetCaching());
  }
  index.SetCollisionQuery(GetCollisionQuery());
  index.SetOnCollisionQuery(GetOnCollisionQuery());
}

void TQXDataSet::SetDevice(TQXDeviceType value) {
  for (auto& tag : tags_)
    if (tag->GetIndex().GetDevice() != value) tag->GetIndex().SetDevice(value);
  TQXSafeDataArray::SetDevice(value);
}

void TQXDataSet::SetFlushing(bool value) {
  TQXSafeDataArray::SetFlushing(value);
  for (auto& tag : tags_) tag->GetIndex().SetFlushing(value);
}

// ---------------------------------------------------------------------------
// Callbacks of the tags' indexes

std::int8_t TQXDataSet::CompareIndexKeys(const void* key1, const void* key2, std::int64_t& recNo1,
                                         std::int64_t& recNo2, TQXBuiltInIndex& tag) {
  return tag.CompareKeysAndRecNo(static_cast<const std::uint8_t*>(key1), static_cast<const std::uint8_t*>(key2),
                                 tag.LastElement(), recNo1, recNo2);
}

void TQXDataSet::CodeIndexKey(void* key, bool decode, TQXBuiltInIndex& tag) {
  if (!tag.GetCodedKeys()) return;
  const auto length = static_cast<std::uint32_t>(tag.GetKeyLength());
  const bool translate = NeedsCodePageConversion();
  if (decode)
    DecodeBlock(key, InversePermutation(), length, KeyByte(), Inverted(), true, static_cast<std::uint8_t>(GetCodePage()),
                translate);
  else
    EncodeBlock(key, Permutation(), length, KeyByte(), Inverted(), true, static_cast<std::uint8_t>(GetStoredCodePage()),
                translate);
}

// ---------------------------------------------------------------------------
// Tag descriptors in the QS file

TQSIndDescArray TQXDataSet::ReadTagDescriptors(const char* operation, bool& passwordOK) {
  passwordOK = false;
  const std::vector<std::uint8_t> image = ReadStructureFile(operation);
  if (image.empty()) {
    // No structure file: a memory table before its creation has no tags.
    passwordOK = OnMemoryDevice();
    return {};
  }
  TQSFile file = TQSFile::Decode(image);
  passwordOK = PasswordTest(file.Header, file.StoredPassword);
  return std::move(file.Tags);
}

void TQXDataSet::WriteTagDescriptors(const char* operation, const TQSIndDescArray& tags) {
  if (tags.size() > kMaxTagCount) RaiseError(operation, dsmsg::kTooManyTags);
  TQSFile file = TQSFile::Decode(ReadStructureFile(operation));
  if (!PasswordTest(file.Header, file.StoredPassword)) RaiseError(operation, kMsgPassword);
  file.Tags = tags;
  // Replaced whole: a crash leaves the old descriptors or the new ones.
  WriteStructureFile(operation, file.Encode());
}

TQXBuiltInIndex* TQXDataSet::AddTagFromDescriptor(const TQSIndexDesc& desc) {
  TQXBuiltInIndex* tag = tags_.Add(desc.FileName, desc.TagName, desc.KeyExpression, desc.Options,
                                  StrToCharSet(desc.StripChars), desc.Setting1, desc.Setting2);
  try {
    tag->DecomposeExpression(GetFields());
    tag->AllocateKeyBuffers();
  } catch (...) {
    tags_.Remove(tag);
    throw;
  }
  tag->GetIndex().SetFileName(tag->GetIndexFileName());
  return tag;
}

// ---------------------------------------------------------------------------
// Tag information

bool TQXDataSet::ReadIndexesInfo() {
  if (!OnMemoryDevice() && !GetExists()) return false;
  if (GetActive() || ReadingTags) return true;
  TQXScopedValue<bool> reading(ReadingTags, true);
  ReadFieldsInfo();
  bool passwordOK = false;
  TQSIndDescArray descs = ReadTagDescriptors("ReadIndexesInfo", passwordOK);
  const std::string current = tags_.GetIndexName();
  tags_.Clear();
  if (!passwordOK) return true;
  for (const TQSIndexDesc& d : descs) AddTagFromDescriptor(d);
  if (!current.empty()) tags_.SelectIfPresent(current);
  return true;
}

std::uint8_t TQXDataSet::GetTagCount() {
  if (tags_.GetCount() == 0 && !GetActive()) ReadIndexesInfo();
  return tags_.GetCount();
}

std::uint8_t TQXDataSet::GetIndexesCount() {
  return static_cast<std::uint8_t>(GetTagCount() + (HasPrimaryKey() ? 1 : 0));
}

bool TQXDataSet::HasPrimaryKey() { return GetAutoIncField() >= 0; }

std::string TQXDataSet::GetPrimaryFieldName() {
  const std::int16_t f = GetAutoIncField();
  return f < 0 ? std::string() : GetFields()[static_cast<size_t>(f)].Name;
}

std::int16_t TQXDataSet::IndexOfIndexes(const std::string& name) {
  const bool pk = HasPrimaryKey();
  if (pk && name == GetPrimaryFieldName()) return 0;
  GetTagCount();
  const int at = tags_.IndexOfName(name);
  if (at < 0) return -1;
  return static_cast<std::int16_t>(at + (pk ? 1 : 0));
}

TQXBuiltInIndex* TQXDataSet::GetIndexByNumber(int n) {
  if (HasPrimaryKey()) {
    if (n == 0) return nullptr;
    --n;
  }
  if (n < 0 || n >= GetTagCount()) return nullptr;
  return tags_.GetItem(n);
}

TQXBuiltInIndex* TQXDataSet::FindIndexTag(const std::string& name) {
  GetTagCount();
  const int at = tags_.IndexOfName(name);
  return at < 0 ? nullptr : tags_.GetItem(at);
}

void TQXDataSet::GetIndexInfo(int tagNo, TQXIndexInfo& info) {
  const TQXBuiltInIndex& tag = *tags_.GetItem(tagNo);
  info.FileName = tag.GetIndexFileBaseName();
  info.TagName = tag.GetTagName();
  info.Expression = tag.GetExpression();
  info.Options = tag.GetOptions();
  info.StripSet = tag.GetStripSet();
  info.BlockKind = tag.GetBlockKind();
  info.BuildMode = tag.GetBuildMode();
}

void TQXDataSet::GetQXIndexesInfo(int indexNo, TQXIndexInfo& info) {
  if (indexNo < 0 || indexNo >= GetIndexesCount()) RaiseError("GetQXIndexesInfo", kMsgIndexOutOfBounds);
  if (HasPrimaryKey()) {
    if (indexNo == 0) {
      const TQXIntField& f = GetFields()[static_cast<size_t>(GetAutoIncField())];
      info = TQXIndexInfo{};
      info.TagName = info.Expression = f.Name;
      info.Options = static_cast<std::uint8_t>(kTagUnique | (f.Scrambled ? kTagCodedKeys : 0));
      info.BuildMode = kBuildKeyByKey;
      return;
    }
    --indexNo;
  }
  GetIndexInfo(indexNo, info);
}

std::string TQXDataSet::IndexFilePath(const std::string& fileName) const {
  return AddTrailingBackslash(GetLocation()) + fileName + ".QI";
}

std::int64_t TQXDataSet::GroupedFileHeaderSize(const std::string& bareName) {
  const std::int64_t own = TQXSafeDataArray::GroupedFileHeaderSize(bareName);
  if (own >= 0) return own;
  // Read from the structure file: the open finishes a left journal before
  // it mounts the tags. Another table's index file in the folder, or a
  // stray one, is no file of this table's.
  bool passwordOK = false;
  for (const TQSIndexDesc& desc : ReadTagDescriptors("OpenTable", passwordOK))
    if (bareName == ExtractFileName(IndexFilePath(desc.FileName))) return qi::kHeaderSize;
  return -1;
}

std::vector<TQXTransactionFile*> TQXDataSet::TableFiles() {
  std::vector<TQXTransactionFile*> files = TQXSafeDataArray::TableFiles();
  for (auto& tag : tags_)
    if (tag->IsOpen())
      if (TQXTransactionFile* f = tag->GetIndex().SharedDiskFile()) files.push_back(f);
  return files;
}

void TQXDataSet::LeftChangeFinished() {
  TQXSafeDataArray::LeftChangeFinished();
  for (auto& tag : tags_)
    if (tag->IsOpen()) tag->GetIndex().SafeRefresh();
}

bool TQXDataSet::OwnJournalsLeft() {
  if (TQXSafeDataArray::OwnJournalsLeft()) return true;
  for (auto& tag : tags_)
    if (tag->IsOpen() && platform::FileExistsName(IndexFilePath(tag->GetIndexFileBaseName()) + ".QT")) return true;
  return false;
}

bool TQXDataSet::IndexFileExists(const std::string& fileName) { return SafeFileExists(IndexFilePath(fileName)); }

void TQXDataSet::ResolvePrimaryKeyName(const std::string& name) {
  const std::string n = CutTagName(name);
  usePrimaryKey_ = !n.empty() && (n == "+" || (HasPrimaryKey() && n == GetPrimaryFieldName()));
}

// ---------------------------------------------------------------------------
// Opening and closing

namespace {

// Whether no other user has the file open: it opens without sharing.
bool NobodyElseHolds(const std::string& path) {
  const platform::TFileHandle h = platform::OpenFileHandle(path, platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle) return false;
  platform::CloseFileHandle(h);
  return true;
}

}  // namespace

void TQXDataSet::MountTag(TQXBuiltInIndex& tag) {
  SetupIndex(tag);
  // A transaction another process left on the QI file is finished before
  // the index reads its header.
  const std::string path = tag.GetIndexFileName();
  if (!OnMemoryDevice() && SafeFileExists(TQXTransactionFile::JournalNameOf(path))) {
    TQXFile journaled(this);
    journaled.SetFullFileName(path);
    QXFileOpen(this, journaled, true, false, kOpenReadWriteShared);
    try {
      journaled.FinalizeTransaction();
    } catch (...) {
      journaled.CloseFile();
      throw;
    }
    journaled.CloseFile();
  }
  try {
    tag.Open();
  } catch (const std::exception& error) {
    // A QI file that cannot be an index (empty or cut short, as a build
    // written in place and killed leaves it, or damaged) is built again
    // from the records by a user who can take it for himself, with the
    // header lock keeping writers out; while another user has the file
    // open, or holds the header lock, the error stands.
    if (std::string(error.what()).find(kMsgIndexCorrupt) == std::string::npos || InTransaction() || GetReadOnly())
      throw;
    const bool alone = IsHeaderLocked() || IsTableLocked() || GetExclusive() || OnMemoryDevice();
    if (!alone) {
      if (!QDFile().FileLock(0, kQDHeaderBytes)) throw;
      QDFile().FileUnlock(0, kQDHeaderBytes);
    }
    {
      THeaderLock lock(*this, "OpenTable");
      if (!alone && !NobodyElseHolds(path)) throw;
      ClearFirstError();
      BuildTagFile(tag, tag.GetBlockKind(), BuildModeInMemory(tag.GetBuildMode()));
    }
    tag.Open();
  }
  // A QI file whose keys do not have the tag's length (written before a
  // field changed, or damaged) is built again rather than misread.
  if (tag.GetIndex().KeySize() != tag.GetKeyLength()) {
    tag.Close(false);
    BuildTagFile(tag, tag.GetBlockKind(), BuildModeInMemory(tag.GetBuildMode()));
    tag.Open();
  }
}

void TQXDataSet::OpenTable() {
  static constexpr const char* M = "OpenTable";
  if (GetActive()) return;
  tags_.Clear();
  tagsAlone_ = false;
  TQXSafeDataArray::OpenTable();
  const bool outOfDate = IndexesOutOfDate();
  bool passwordOK = false;
  TQSIndDescArray descs = ReadTagDescriptors(M, passwordOK);
  tags_.Clear();
  if (!OnMemoryDevice() && !GetReadOnly()) {
    // A process killed while it built a QI file's journal left it under a
    // name of its own beside the journal's: it goes (a journal still being
    // built is held by its live maker, and stays). A build that died left
    // its file beside the QI file; only a user who has the table to himself
    // removes such files: another one's build may be at work under such a
    // name. One look at the folder serves every tag.
    std::vector<std::string> left;
    for (const TQSIndexDesc& desc : descs) {
      const std::string qi = IndexFilePath(desc.FileName);
      left.push_back(TQXTransactionFile::JournalNameOf(qi));
      if (GetExclusive()) left.push_back(qi);
    }
    if (!left.empty()) platform::RemoveLeftBeside(left);
  }
  if (descs.empty()) {
    if (indexName_.empty()) return;
    ResolvePrimaryKeyName(indexName_);
    if (usePrimaryKey_ && HasPrimaryKey()) return;
    usePrimaryKey_ = false;
    RaiseErrorFmt(M, dsmsg::kPredefinedIndex, {indexName_});
  }
  int answer = 0;
  std::size_t missing = 0;
  bool tagCopies = false;
  std::vector<std::string> unmount;
  for (const TQSIndexDesc& desc : descs) {
    TQXBuiltInIndex* tag = AddTagFromDescriptor(desc);
    if (IndexFileExists(tag->GetIndexFileBaseName())) {
      tagCopies = true;
      MountTag(*tag);
      continue;
    }
    ++missing;
    if (answer == 0)
      answer = GetAdvancedMode() && !OnMemoryDevice()
                   ? AskQuestion(dsmsg::kUnmountQuestion, GetLocation(), platform::MB_YESNOCANCEL)
                   : platform::IDNO;
    if (answer == platform::IDYES) {
      unmount.push_back(tag->GetTagName());
    } else if (answer == platform::IDNO) {
      BuildTagFile(*tag, tag->GetBlockKind(), BuildModeInMemory(tag->GetBuildMode()));
      MountTag(*tag);
    } else {
      SetAdvancedMode(false);
      RaiseErrorFmt(M, dsmsg::kPredefinedIndex, {tag->GetTagName()});
    }
  }
  for (const std::string& name : unmount) DoDropIndex(name);
  tagsAlone_ = OnMemoryDevice() && !tagCopies;
  if (outOfDate) {
    if (missing < descs.size())
      WaitIndexesInSync(M);
    else
      SetIndexState(0);
  }
  ResolvePrimaryKeyName(indexName_);
  if (!usePrimaryKey_) tags_.SetIndexName(CutTagName(indexName_));
  First(true);
}

void TQXDataSet::CloseTags(bool save) {
  std::exception_ptr first;
  for (auto& tag : tags_) {
    try {
      tag->Close(save);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TQXDataSet::CloseTable(bool save) {
  if (GetActive()) {
    // A pending edit is posted while the tags can still take its keys.
    if (GetState() == qdsEdit || GetState() == qdsInsert) Post();
    CancelRange();
    try {
      CloseTags(save);
    } catch (...) {
      TQXSafeDataArray::CloseTable(save);
      throw;
    }
  }
  TQXSafeDataArray::CloseTable(save);
}

void TQXDataSet::CheckTagMaintenance(const char* operation) {
  if (GetReadOnly()) RaiseError(operation, kMsgReadOnly);
  if (!GetActive()) RaiseError(operation, kMsgNotActive);
  if (!GetExclusive()) RaiseError(operation, kMsgExclusiveMode);
}

}  // namespace qx
