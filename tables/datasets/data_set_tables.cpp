// Table-level operations that carry the tags along: copying, emptying,
// packing, moving and dropping a table, and changing or dropping a field
// (data_set.h).
#include <algorithm>
#include <cctype>

#include "platform/codepage.h"
#include "platform/files.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/descriptor_arrays.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

bool IdentifierChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The expression with every use of the field oldName (a whole identifier
// outside quoted texts and outside the type codes after "#") named
// newName.
std::string RenameFieldInExpression(const std::string& expression, const std::string& oldName,
                                    const std::string& newName) {
  const std::string wanted = platform::AnsiUpperCase(oldName);
  std::string out;
  size_t i = 0;
  while (i < expression.size()) {
    const char c = expression[i];
    if (c == '\'' || c == '"') {
      const size_t close = expression.find(c, i + 1);
      const size_t end = close == std::string::npos ? expression.size() : close + 1;
      out.append(expression, i, end - i);
      i = end;
    } else if (c == '#') {
      const size_t semi = expression.find(';', i);
      const size_t end = semi == std::string::npos ? expression.size() : semi + 1;
      out.append(expression, i, end - i);
      i = end;
    } else if (IdentifierChar(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < expression.size() && IdentifierChar(static_cast<unsigned char>(expression[end]))) ++end;
      const std::string word = expression.substr(i, end - i);
      out += platform::AnsiUpperCase(word) == wanted ? newName : word;
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string FolderPart(const std::string& fullName, const std::string& otherwise) {
  const size_t slash = fullName.find_last_of("/\\");
  return slash == std::string::npos ? otherwise : fullName.substr(0, slash);
}

}  // namespace

void TQXDataSet::CopyStructure(const std::string& dest) {
  TQXEditDataArray::CopyStructure(dest);
  const std::uint8_t count = GetTagCount();
  std::vector<TQXIndexInfo> infos(count);
  for (int i = 0; i < count; ++i) GetIndexInfo(i, infos[static_cast<size_t>(i)]);
  TQXDataSet copy;
  copy.SetDevice(GetDevice());
  copy.SetLocation(GetLocation());
  copy.SetTableName(dest);
  copy.SetExclusive(true);
  try {
    copy.OpenTable();
    const std::string copyName = copy.GetTableName();
    for (const TQXIndexInfo& info : infos)
      copy.AddIndex(copyName + info.TagName, info.TagName, info.Expression, info.Options, info.StripSet,
                    info.BlockKind, info.BuildMode);
  } catch (...) {
    try {
      copy.CloseTable(!OnMemoryDevice());
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  copy.CloseTable(!OnMemoryDevice());
}

void TQXDataSet::EmptyTable() {
  TQXSafeDataArray::EmptyTable();
  GetTagCount();
  if (GetLoadedFieldCount() == 0) ReadFieldsInfo();
  for (auto& tag : tags_) tag->Empty();
}

bool TQXDataSet::EmptyOpenTable() {
  if (!GetActive() || ranged_ || keysDeferred_ || InTransaction()) return false;
  for (const auto& tag : tags_)
    if (!tag->IsOpen()) return false;
  if (!EmptyOpenImages()) return false;
  // Record numbers start again: nothing remembered of the old ones holds.
  AutoIncSearchResult = -1;
  LastBookmarkRecNo = 0;
  for (auto& tag : tags_) tag->GetIndex().EmptyIndex(!tagsAlone_);
  First(true);
  return true;
}

void TQXDataSet::CopyTable(const std::string& dest) {
  TQXSafeDataArray::CopyTable(dest);
  if (OnMemoryDevice()) return;  // the copy's QI files are built when it opens
  GetTagCount();
  const std::string folder = FolderPart(dest, GetLocation());
  for (auto& tag : tags_) {
    const std::string target = AddTrailingBackslash(folder) + tag->GetIndexFileBaseName() + ".QI";
    if (!platform::CopyFileName(tag->GetIndexFileName(), target, true)) RaiseError("CopyTable", kMsgUncertain);
  }
}

void TQXDataSet::PackTable() {
  const std::string name = indexName_;
  SetIndexName("");
  // The pack gives the kept records new numbers, which every QI file must
  // follow. The index state flag says so from before the new records are
  // in place until every QI file has been built again, each in one rename
  // (BuildTagFile): a process that dies in between leaves a table whose
  // next user who can take it for himself builds the tags from the records
  // (RepairIndexState). The tag descriptors stay as they are throughout.
  const bool tagged = tags_.GetCount() > 0 && GetActive() && GetExclusive() && !GetReadOnly() && !InTransaction();
  if (tagged) SetIndexState(1);
  TQXSafeDataArray::PackTable();
  // The reopen after the switch found the flag up and built the tags; were
  // it kept from it, the flag stays up for the next user.
  if (tagged && IndexesOutOfDate()) RepairIndexState();
  SetIndexName(name);
}

void TQXDataSet::MoveTable(const std::string& dest) {
  if (GetActive()) RaiseError("MoveTable", kMsgActive);
  CopyTable(dest);
  DropTable();
  SetTableName(dest);
}

void TQXDataSet::DropTable() {
  GetTagCount();
  TQXSafeDataArray::DropTable();
  for (auto& tag : tags_) tag->DeleteIndexFile();
  tags_.Clear();
}

std::int16_t TQXDataSet::IsFieldIndexed(const std::string& fieldName, const std::string& tagName) {
  GetTagCount();
  const std::string field = platform::AnsiUpperCase(fieldName);
  if (tagName.empty()) {
    for (int i = 0; i < tags_.GetCount(); ++i)
      if (tags_.GetItem(i)->UsesField(field)) return static_cast<std::int16_t>(i);
    return -1;
  }
  const int at = tags_.IndexOfName(tagName);
  if (at >= 0 && tags_.GetItem(at)->UsesField(field)) return static_cast<std::int16_t>(at);
  return -1;
}

void TQXDataSet::AlterField(std::string fieldName, std::string newName, TQXFieldType type, std::uint16_t size,
                            bool coded, bool required, std::uint16_t parameter) {
  static constexpr const char* M = "AlterField";
  if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  const bool saveExclusive = GetExclusive();
  const std::string saveIndex = indexName_;
  const std::string field = platform::AnsiUpperCase(fieldName);
  const std::string renamed = platform::AnsiUpperCase(newName);
  auto restore = [&] {
    if (GetActive()) CloseTable(!OnMemoryDevice());
    SetExclusive(saveExclusive);
    SetIndexName(saveIndex);
  };
  try {
    SetIndexName("");
    SetExclusive(true);
    OpenTable();
    TQXFieldInfo info;
    GetFieldInfo(FieldIndex(field), info);
    std::vector<TQXIndexInfo> collected;
    TQXBuiltInIndex* refusedAt = nullptr;
    bool used = false;
    for (int i = 0; i < tags_.GetCount(); ++i) {
      TQXBuiltInIndex& tag = *tags_.GetItem(i);
      const bool uses = tag.UsesField(field);
      used = used || uses;
      if (!uses && !(tag.GetCodedKeys() && coded != info.Scrambled)) continue;
      if (type != info.FieldType &&
          (IsBlobFieldType(type) || (platform::AnsiUpperCase(tag.GetExpression()) == field && IsAutoIncFieldType(type)))) {
        refusedAt = &tag;
        break;
      }
      TQXIndexInfo t;
      GetIndexInfo(i, t);
      // A renamed field keeps its place in the keys that use it.
      if (uses && renamed != field) t.Expression = RenameFieldInExpression(t.Expression, field, renamed);
      collected.push_back(t);
    }
    const std::string refusedName = refusedAt ? refusedAt->GetTagName() : std::string();
    CloseTable(!OnMemoryDevice());
    if (refusedAt && used) RaiseErrorFmt(M, dsmsg::kForbiddenTypeInIndex, {refusedName});
    TQXSafeDataArray::AlterField(fieldName, newName, type, size, coded, required, parameter);
    if (renamed != field) {
      // The stored descriptors name the field as it is now, so that the
      // table opens before the tags are built again.
      bool passwordOK = false;
      TQSIndDescArray descs = ReadTagDescriptors(M, passwordOK);
      for (TQSIndexDesc& d : descs) d.KeyExpression = RenameFieldInExpression(d.KeyExpression, field, renamed);
      WriteTagDescriptors(M, descs);
    }
    OpenTable();
    for (const TQXIndexInfo& t : collected) DropIndex(t.TagName);
    for (const TQXIndexInfo& t : collected)
      AddIndex(t.FileName, t.TagName, t.Expression, t.Options, t.StripSet, t.BlockKind, t.BuildMode);
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  restore();
}

void TQXDataSet::DropField(std::string fieldName) {
  static constexpr const char* M = "DropField";
  if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
  if (GetActive()) RaiseError(M, kMsgActive);
  ReadIndexesInfo();
  const std::string field = platform::AnsiUpperCase(fieldName);
  for (auto& tag : tags_)
    if (tag->UsesField(field)) RaiseErrorFmt(M, dsmsg::kFieldUsedByTag, {fieldName, tag->GetTagName()});
  TQXSafeDataArray::DropField(fieldName);
}

}  // namespace qx
