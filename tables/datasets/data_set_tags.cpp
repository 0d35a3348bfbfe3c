// Adding, dropping and rebuilding tags, building a QI file from the records,
// and the index state flag with its repair (data_set.h).
#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/byte_order.h"
#include "foundation/file_messages.h"
#include "foundation/retry.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/large_memory.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/descriptor_arrays.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/index_disk_file.h"
#include "tables/storage/packed_datetime.h"
#include "foundation/scope_guards.h"

namespace qx {

namespace {

// Above this many bytes of sort items a QI file is built key by key.
constexpr std::int64_t kMaxSortBytes = 512ll * 1024 * 1024;

// A tag's order as bytes: each element big-endian (a signed one with its
// top bit flipped, texts and bytes as they are), the record number after
// the key, every byte inverted for a descending tag. memcmp over two such
// images orders them as the tag's own comparison orders the items. The
// width of the image, 0 when an element has no such form (floating-point
// values, packed dates and times).
std::int64_t ByteOrderWidth(const TQXBuiltInIndex& tag) {
  std::int64_t width = 8;
  for (int n = 0; n <= tag.LastElement(); ++n) {
    const TQXIndexExprItem& e = tag.GetElement(n);
    int fixed = 0;
    switch (e.FieldType) {
      case qftByte:
      case qftBoolean:
      case qftShortInt:
      case qftAutoInc8: fixed = 1; break;
      case qftWord:
      case qftSmallInt:
      case qftAutoInc16: fixed = 2; break;
      case qftLongWord:
      case qftLongInt:
      case qftAutoInc32: fixed = 4; break;
      case qftUInt64:
      case qftInt64:
      case qftAutoInc64:
      case qftComp:
      case qftCurrency: fixed = 8; break;
      case qftLongString:
      case qftBytes:
      case qftGUID: width += e.Size; continue;
      case qftWideString: width += e.Size / 2 * 2; continue;
      default: return 0;
    }
    if (e.Size != fixed) return 0;
    width += fixed;
  }
  return width;
}

void WriteByteOrder(const TQXBuiltInIndex& tag, const std::uint8_t* key, std::int64_t recNo, std::uint8_t* out) {
  std::uint8_t* p = out;
  auto bigEndian = [&p](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (int n = 0; n <= tag.LastElement(); ++n) {
    const TQXIndexExprItem& e = tag.GetElement(n);
    const std::uint8_t* a = key + e.Offset;
    switch (e.FieldType) {
      case qftByte:
      case qftBoolean: *p++ = a[0]; break;
      case qftShortInt:
      case qftAutoInc8: *p++ = static_cast<std::uint8_t>(a[0] ^ 0x80); break;
      case qftWord: bigEndian(GetLE16(a), 2); break;
      case qftSmallInt:
      case qftAutoInc16: bigEndian(GetLE16(a) ^ 0x8000u, 2); break;
      case qftLongWord: bigEndian(GetLE32(a), 4); break;
      case qftLongInt:
      case qftAutoInc32: bigEndian(GetLE32(a) ^ 0x80000000u, 4); break;
      case qftUInt64: bigEndian(GetLE64(a), 8); break;
      case qftWideString:
        for (int i = 0; i + 1 < e.Size; i += 2) bigEndian(GetLE16(a + i), 2);
        break;
      case qftLongString:
      case qftBytes:
      case qftGUID:
        std::memcpy(p, a, e.Size);
        p += e.Size;
        break;
      default: bigEndian(GetLE64(a) ^ 0x8000000000000000ull, 8); break;  // the 64-bit signed kinds
    }
  }
  bigEndian(static_cast<std::uint64_t>(recNo), 8);
  if (tag.GetDescending())
    for (std::uint8_t* q = out; q < p; ++q) *q = static_cast<std::uint8_t>(~*q);
}

// Writes the memory image a build made of a tag's QI file over the file at
// target (BuildTagFile). The old file is held without sharing meanwhile: a
// file another user has open is not replaced under him, and nobody opens
// it by name between that check and the rename.
void ReplaceIndexFile(const TQXDataSet& ds, TQXBuiltInIndex& tag, const std::string& target) {
  auto* disk = dynamic_cast<TQIDiskBlockFile*>(&tag.GetIndex().BlockFile());
  if (!disk) return;
  platform::TFileHandle held = platform::kInvalidFileHandle;
  if (platform::FileExistsName(target)) {
    held = platform::OpenFileHandle(target, platform::kAccessReadWrite, platform::kShareExclusive);
    if (held == platform::kInvalidFileHandle) ds.RaiseError("BuildTagFile", kMsgCannotCreate);
  }
  const std::string_view image = disk->File().MemoryImage();
  const bool replaced =
      platform::ReplaceFileContents(target, image.data(), static_cast<std::int64_t>(image.size()));
  if (held != platform::kInvalidFileHandle) platform::CloseFileHandle(held);
  if (!replaced) ds.RaiseError("BuildTagFile", kMsgUncertain);
}

}  // namespace

bool TQXDataSet::BracketsMatch(const std::string& expression) {
  auto count = [&](char c) { return std::count(expression.begin(), expression.end(), c); };
  return count('[') == count(']') && count('{') == count('}');
}

bool TQXDataSet::BuildModeInMemory(std::uint8_t buildMode) const {
  if (buildMode == kBuildInMemory) return true;
  if (buildMode == kBuildKeyByKey) return false;
  return !OnMemoryDevice();
}

// ---------------------------------------------------------------------------
// Adding and dropping tags

void TQXDataSet::AddIndex(const std::string& fileName, std::string tagName, const std::string& expression,
                          std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind,
                          std::uint8_t buildMode) {
  static constexpr const char* M = "AddIndex";
  CheckTagMaintenance(M);
  if (fileName.empty() || tagName.empty() || expression.empty()) RaiseError(M, dsmsg::kIndexParameters);
  if (!BracketsMatch(expression)) RaiseError(M, dsmsg::kBrackets);
  tagName = CutTagName(tagName);

  bool passwordOK = false;
  TQSIndDescArray descs = ReadTagDescriptors(M, passwordOK);
  for (const TQSIndexDesc& d : descs) {
    const bool sameTag = d.TagName == tagName, sameFile = d.FileName == fileName;
    if (sameTag && sameFile && !IndexFileExists(fileName)) RaiseError(M, dsmsg::kIndexCorrupted);
    if (sameTag) RaiseErrorFmt(M, dsmsg::kTagDuplicated, {tagName});
    if (sameFile) RaiseErrorFmt(M, dsmsg::kFileNameDuplicated, {fileName});
  }
  if (HasPrimaryKey() && tagName == GetPrimaryFieldName()) RaiseErrorFmt(M, dsmsg::kTagIsPrimaryKey, {tagName});
  if (!passwordOK) RaiseError(M, kMsgPassword);
  if (descs.size() >= kMaxTagCount) RaiseError(M, dsmsg::kTooManyTags);

  TQXBuiltInIndex* tag = tags_.Add(fileName, tagName, expression, options, stripSet, blockKind, buildMode);
  try {
    tag->DecomposeExpression(GetFields());
    tag->AllocateKeyBuffers();
    tag->ResolveElements();
    tag->BuildPartialKey(nullptr, tag->LastElement());
    tag->ReleaseElements();
  } catch (const std::exception& error) {
    const std::string message = ErrorMessageOf(error);
    tags_.Remove(tag);
    ClearFirstError();
    RaiseErrorFmt(M, dsmsg::kKeyExpressionError, {message, tagName});
  }
  tag->GetIndex().SetFileName(tag->GetIndexFileName());

  TQSIndexDesc desc;
  desc.CreationDate = EncodePackedDate(platform::Date());
  desc.KeySize = tag->GetKeyLength();
  desc.Options = tag->GetOptions();
  desc.Setting1 = blockKind;
  desc.Setting2 = buildMode;
  desc.StripChars = CharSetToStr(stripSet);
  desc.TagName = tagName;
  desc.FileName = fileName;
  desc.KeyExpression = expression;
  descs.push_back(desc);
  try {
    WriteTagDescriptors(M, descs);
  } catch (...) {
    tags_.Remove(tag);
    throw;
  }

  const std::int64_t recNo = GetRawRecordNo();
  const bool inMemory = BuildModeInMemory(buildMode);
  BuildTagFile(*tag, blockKind, inMemory);
  if (OnMemoryDevice()) {
    // A memory table takes the new tag as it stands: reopened, it would
    // start again from the disk copies of its files, which hold neither the
    // records not saved yet nor the tags kept over them.
    MountTag(*tag);
  } else {
    CloseTable(true);
    OpenTable();
  }
  if (recNo > 0 && TQXMarkDataArray::RecordExists(recNo)) GotoRecordNo(recNo);
}

void TQXDataSet::DropIndex(const std::string& tagName) {
  static constexpr const char* M = "DropIndex";
  CheckTagMaintenance(M);
  if (tagName.empty()) RaiseError(M, dsmsg::kIndexParameters);
  DoDropIndex(tagName);
}

void TQXDataSet::DoDropIndex(std::string tagName) {
  static constexpr const char* M = "DropIndex";
  tagName = CutTagName(tagName);
  if (tags_.GetCurrent() && tags_.GetCurrent()->GetTagName() == tagName) RaiseError(M, dsmsg::kCurrentIndexRemoved);
  bool passwordOK = false;
  TQSIndDescArray descs = ReadTagDescriptors(M, passwordOK);
  if (HasPrimaryKey() && tagName == GetPrimaryFieldName()) RaiseErrorFmt(M, dsmsg::kTagIsPrimaryKey, {tagName});
  auto d = std::find_if(descs.begin(), descs.end(), [&](const TQSIndexDesc& x) { return x.TagName == tagName; });
  if (d == descs.end()) RaiseErrorFmt(M, dsmsg::kTagNotFound, {tagName});
  if (!passwordOK) RaiseError(M, kMsgPassword);

  const int at = tags_.IndexOfName(tagName);
  if (at >= 0) {
    TQXBuiltInIndex* tag = tags_.GetItem(at);
    tag->Close(!OnMemoryDevice());
    tag->DeleteIndexFile();
    tags_.Remove(tag);
  } else {
    TQXInternalSoftIndex orphan(nullptr);
    orphan.SetDevice(GetDevice());
    orphan.SetFileName(IndexFilePath(d->FileName));
    orphan.DeleteIndex();
  }
  descs.erase(d);
  WriteTagDescriptors(M, descs);
  if (descs.empty() && GetActive()) SetIndexState(0);
}

void TQXDataSet::AlterIndex(const std::string& tagName, const std::string& fileName, const std::string& newTagName,
                            const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
                            std::uint8_t blockKind, std::uint8_t buildMode) {
  static constexpr const char* M = "AlterIndex";
  if (tagName.empty() || fileName.empty() || newTagName.empty() || expression.empty())
    RaiseError(M, dsmsg::kIndexParameters);
  if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
  if (!BracketsMatch(expression)) RaiseError(M, dsmsg::kBrackets);
  DropIndex(tagName);
  AddIndex(fileName, newTagName, expression, options, stripSet, blockKind, buildMode);
}

void TQXDataSet::Reindex(const std::string& tagName) {
  TQXBuiltInIndex* tag = FindIndexTag(tagName);
  if (!tag) RaiseErrorFmt("Reindex", dsmsg::kTagNotFound, {tagName});
  TQXIndexInfo info;
  GetIndexInfo(tags_.IndexOf(tag), info);
  // The current tag is set aside while it is rebuilt and made current again.
  const std::string current = indexName_;
  const bool isCurrent = tags_.GetCurrent() == tag;
  if (isCurrent) SetIndexName("");
  AlterIndex(info.TagName, info.FileName, info.TagName, info.Expression, info.Options, info.StripSet,
             info.BlockKind, info.BuildMode);
  if (isCurrent) SetIndexName(current);
}

void TQXDataSet::DropIndexes() {
  while (GetTagCount() > 0) DropIndex(tags_.GetItem(0)->GetTagName());
}

// ---------------------------------------------------------------------------
// Building a QI file from the records

void TQXDataSet::BuildTagFile(TQXBuiltInIndex& tag, std::uint8_t blockKind, bool inMemory) {
  tagsAlone_ = false;
  const TQXDeviceType device = tag.GetIndex().GetDevice();
  // A table on the memory device keeps its QI files there. Another table
  // builds a memory image (key by key too, when asked) and writes it out
  // in one replacement: written and flushed beside the QI file, renamed
  // over it. Whenever the process dies, the QI file is the old one or the
  // new one, never one half written; a new image never starts from the old
  // file, which it only replaces.
  const bool viaImage = device != qdtMemory;
  const std::string target = tag.GetIndexFileName();
  if (viaImage) tag.GetIndex().SetDevice(qdtMemory);
  const std::int64_t recNo = GetRawRecordNo();
  const bool deleted = GetDeletedRecords();
  const bool showMarked = tag.GetIndex().ShowMarked();
  auto restore = [&] {
    TQXDataArray::SetDeletedRecords(deleted);
    tag.GetIndex().SetShowMarked(showMarked);
    if (viaImage) tag.GetIndex().SetDevice(device);
  };
  try {
    tag.CreateIndexFile(blockKind);
    // Every record is indexed, marked ones too.
    TQXDataArray::SetDeletedRecords(true);
    tag.GetIndex().SetShowMarked(true);
    if (GetFileRecordCount(true) > 0) {
      tag.Open();
      try {
        THeaderLock lock(*this, "BuildTagFile");
        if (inMemory)
          BuildInMemory(tag, nullptr);
        else
          BuildKeyByKey(tag);
      } catch (...) {
        tag.Close(false);
        throw;
      }
      // The image stays in memory for the replacement.
      tag.Close(false);
    }
    if (viaImage) ReplaceIndexFile(*this, tag, target);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (recNo > 0 && recNo <= GetFileRecordCount(false)) GotoPhysical(recNo);
}

std::int64_t TQXDataSet::BuildKeyByKey(TQXBuiltInIndex& tag) {
  const std::int64_t count = GetFileRecordCount(true);
  for (std::int64_t r = 1; r <= count; ++r) {
    GotoPhysical(r);
    tag.AddRecordKey(GetRecordMark(), r);
  }
  return count;
}

// Sort items: the mark byte, the record number, the key.
void TQXDataSet::BuildInMemory(TQXBuiltInIndex& tag, std::vector<std::uint8_t>* collected) {
  const std::int64_t count = GetFileRecordCount(true);
  const std::int64_t itemSize = tag.GetKeyLength() + 9;
  if (count > kMaxSortBytes / itemSize) {
    BuildKeyByKey(tag);
    return;
  }
  std::vector<std::uint8_t> items;
  if (collected && static_cast<std::int64_t>(collected->size()) == count * itemSize) {
    items = std::move(*collected);
  } else {
    platform::ReserveLarge(items, static_cast<size_t>(count * itemSize));
    items.resize(static_cast<size_t>(count * itemSize));
    for (std::int64_t r = 1; r <= count; ++r) {
      GotoPhysical(r);
      std::uint8_t* item = items.data() + (r - 1) * itemSize;
      item[0] = GetRecordMark();
      std::memcpy(item + 1, &r, 8);
      tag.BuildPartialKey(item + 9, tag.LastElement());
    }
  }
  auto recNoOf = [&](std::int64_t i) {
    std::int64_t r;
    std::memcpy(&r, items.data() + i * itemSize + 1, 8);
    return r;
  };
  auto keyOf = [&](std::int64_t i) { return items.data() + i * itemSize + 9; };
  std::vector<std::int64_t> order;
  platform::ReserveLarge(order, static_cast<size_t>(count));
  order.resize(static_cast<size_t>(count));
  std::function<bool(std::int64_t, std::int64_t)> sameKey;
  std::vector<std::uint8_t> images;
  if (const std::int64_t width = ByteOrderWidth(tag)) {
    // One memcmp per comparison, most of them settled by the first eight
    // bytes kept beside the item's number.
    platform::ReserveLarge(images, static_cast<size_t>(count * width));
    images.resize(static_cast<size_t>(count * width));
    struct TEntry {
      std::uint64_t Head;
      std::int64_t Item;
    };
    std::vector<TEntry> entries;
    platform::ReserveLarge(entries, static_cast<size_t>(count));
    entries.resize(static_cast<size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint8_t* image = images.data() + i * width;
      WriteByteOrder(tag, keyOf(i), recNoOf(i), image);
      std::uint64_t head = 0;
      for (int b = 0; b < 8; ++b) head = head << 8 | image[b];
      entries[static_cast<size_t>(i)] = {head, i};
    }
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
      if (a.Head != b.Head) return a.Head < b.Head;
      return std::memcmp(images.data() + a.Item * width + 8, images.data() + b.Item * width + 8,
                         static_cast<size_t>(width - 8)) < 0;
    });
    for (std::int64_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = entries[static_cast<size_t>(i)].Item;
    sameKey = [&images, width](std::int64_t a, std::int64_t b) {
      return std::memcmp(images.data() + a * width, images.data() + b * width, static_cast<size_t>(width - 8)) == 0;
    };
  } else {
    for (std::int64_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
      return tag.CompareKeysAndRecNo(keyOf(a), keyOf(b), tag.LastElement(), recNoOf(a), recNoOf(b)) < 0;
    });
    sameKey = [&](std::int64_t a, std::int64_t b) {
      return tag.ComparePartialKey(keyOf(a), keyOf(b), tag.LastElement()) == 0;
    };
  }
  std::vector<std::uint8_t> sorted;
  platform::ReserveLarge(sorted, items.size());
  for (std::size_t i = 0; i < order.size();) {
    // A run of equal keys.
    std::size_t end = i + 1;
    while (end < order.size() && sameKey(order[i], order[end])) ++end;
    // A unique tag holds one unmarked record of a key, the lowest-numbered,
    // as adding the records one by one leaves it; marked ones stay.
    std::int64_t keep = -1;
    if (tag.GetUnique())
      for (std::size_t k = i; k < end; ++k)
        if (!(items[static_cast<size_t>(order[k] * itemSize)] & 1) && (keep < 0 || recNoOf(order[k]) < recNoOf(keep)))
          keep = order[k];
    for (std::size_t k = i; k < end; ++k) {
      const std::int64_t it = order[k];
      const bool marked = items[static_cast<size_t>(it * itemSize)] & 1;
      if (tag.GetUnique() && !marked && it != keep) continue;
      const std::uint8_t* p = items.data() + it * itemSize;
      sorted.insert(sorted.end(), p, p + itemSize);
    }
    i = end;
  }
  std::vector<std::uint8_t>().swap(items);
  std::vector<std::uint8_t>().swap(images);
  std::vector<std::int64_t>().swap(order);
  tag.GetIndex().CreateItemsFromMemory(sorted.data(), static_cast<std::int64_t>(sorted.size()) / itemSize, itemSize, 0,
                                   1, 9);
}

// ---------------------------------------------------------------------------
// The index state flag

bool TQXDataSet::IndexesOutOfDate() { return GetHeaderFlag(1) != 0; }

void TQXDataSet::SetIndexState(std::uint8_t value) {
  // Inside a transaction the flag belongs to it: it goes through the
  // journal and is committed or rolled back with the records and keys.
  if (InTransaction())
    SetHeaderFlag(1, value);
  else
    WriteHeaderFlag(1, value);
}

bool TQXDataSet::OpenKeyWindow() {
  // A deferral holds the flag up until its tags are built.
  if (InTransaction() || keysDeferred_) return false;
  // A change batch holds it up until its last change is done: the change
  // is counted instead of written.
  if (batchFlagged_) {
    ++batchWindows_;
    return true;
  }
  SetIndexState(1);
  return true;
}

void TQXDataSet::CloseKeyWindow(bool opened) {
  if (!opened) return;
  if (batchFlagged_) {
    --batchWindows_;
    return;
  }
  SetIndexState(0);
}

void TQXDataSet::MarkTagsOutOfDate() {
  if (batchFlagged_) batchKeysFailed_ = true;
  try {
    SetIndexState(1);
  } catch (...) {
    // Reported by the caller's own error.
  }
}

bool TQXDataSet::TryReadIndexState(std::uint8_t& value) {
  if (InTransaction()) {
    value = GetHeaderFlag(1);
    return true;
  }
  // Nobody else can be inside DoPost while we hold the header or have the
  // table to ourselves.
  if (IsHeaderLocked() || IsTableLocked() || GetExclusive() || OnMemoryDevice()) {
    value = ReadHeaderFlag(1);
    return true;
  }
  if (!QDFile().FileLock(0, kQDHeaderBytes)) return false;
  value = ReadHeaderFlag(1);
  QDFile().FileUnlock(0, kQDHeaderBytes);
  return true;
}

void TQXDataSet::WaitIndexesInSync(const char* operation) {
  // A deferral's flag is its own: the tags are built when it ends; so is a
  // change batch's, which also keeps every other writer out.
  if (keysDeferred_ || batchFlagged_) return;
  bool stale = false;
  auto attempt = [&](std::int64_t, std::int64_t) {
    std::uint8_t value = 0;
    if (!TryReadIndexState(value)) return false;
    stale = value != 0;
    return true;
  };
  if (!attempt(0, 0)) {
    // A writer is between a record change and its keys.
    TQXNetworkAccessRec rec;
    rec.Owner = this;
    rec.Attempt = attempt;
    rec.Method = operation;
    rec.Silent = true;
    rec.Tries = NetworkAccessTries;
    rec.Delay = NetworkAccessDelay;
    rec.Made = 1;
    if (!RetryNetworkAccess(rec)) stale = true;
  }
  if (!stale || RepairIndexState()) return;
  RaiseQXError(operation, this, GetTableName(), GetLocation(), dsmsg::kNetworkAccess);
}

// A flag of 1 that we read while holding the header lock was left by a
// writer that died or failed: rebuild every tag when nobody else has the
// QI files open, and clear it.
bool TQXDataSet::RepairIndexState() {
  if (InTransaction() || GetState() != qdsBrowse || GetReadOnly()) return false;
  const bool direct = IsHeaderLocked() || IsTableLocked() || GetExclusive() || OnMemoryDevice();
  if (!direct) {
    if (!QDFile().FileLock(0, kQDHeaderBytes)) return false;
    QDFile().FileUnlock(0, kQDHeaderBytes);
  }
  THeaderLock lock(*this, "RepairIndexState");
  if (ReadHeaderFlag(1) == 0) return true;
  if (tags_.GetCount() > 0) {
    CloseTags(!OnMemoryDevice());
    if (!GetExclusive() && !OnMemoryDevice()) {
      for (auto& tag : tags_) {
        const std::string path = tag->GetIndexFileName();
        if (!platform::FileExistsName(path)) continue;
        platform::TFileHandle h =
            platform::OpenFileHandle(path, platform::kAccessReadWrite, platform::kShareExclusive);
        if (h == platform::kInvalidFileHandle) {
          for (auto& t : tags_) MountTag(*t);
          return false;
        }
        platform::CloseFileHandle(h);
      }
    }
    RebuildAllTags();
  }
  SetIndexState(0);
  return true;
}

void TQXDataSet::RebuildAllTags() {
  for (auto& tag : tags_) {
    BuildTagFile(*tag, tag->GetBlockKind(), BuildModeInMemory(tag->GetBuildMode()));
    MountTag(*tag);
  }
}

bool TQXDataSet::BeginDeferredKeys(std::int64_t expected) {
  if (keysDeferred_ || tags_.GetCount() == 0 || tags_.GetCurrent() || !GetActive() || !GetExclusive() ||
      InTransaction() || GetAutoTransaction() || GetFileRecordCount(true) > 0)
    return false;
  SetIndexState(1);
  keysDeferred_ = true;
  deferredItems_.assign(tags_.GetCount(), {});
  deferredSeen_.clear();
  deferredCount_ = 0;
  for (std::size_t i = 0; i < tags_.GetCount(); ++i) {
    const std::int64_t itemSize = tags_.GetItem(static_cast<int>(i))->GetKeyLength() + 9;
    if (expected > 0 && expected <= kMaxSortBytes / itemSize)
      platform::ReserveLarge(deferredItems_[i], static_cast<size_t>(expected * itemSize));
  }
  deferredSeen_.reserve(static_cast<size_t>(std::max<std::int64_t>(expected, 0)));
  return true;
}

void TQXDataSet::CollectDeferredKeys() {
  const std::int64_t r = GetRawRecordNo();
  if (deferredCount_ < 0 || r <= 0) return;
  for (std::size_t i = 0; i < tags_.GetCount(); ++i) {
    TQXBuiltInIndex& tag = *tags_.GetItem(static_cast<int>(i));
    const std::int64_t itemSize = tag.GetKeyLength() + 9;
    if (r > kMaxSortBytes / itemSize) {
      // Too many to sort in memory: the build goes key by key.
      deferredCount_ = -1;
      deferredItems_.clear();
      return;
    }
    std::vector<std::uint8_t>& items = deferredItems_[i];
    if (static_cast<std::int64_t>(items.size()) < r * itemSize) items.resize(static_cast<size_t>(r * itemSize));
    std::uint8_t* item = items.data() + (r - 1) * itemSize;
    item[0] = GetRecordMark();
    std::memcpy(item + 1, &r, 8);
    tag.BuildPartialKey(item + 9, tag.LastElement());
  }
  if (static_cast<std::int64_t>(deferredSeen_.size()) < r) deferredSeen_.resize(static_cast<size_t>(r));
  if (!deferredSeen_[static_cast<size_t>(r - 1)]) {
    deferredSeen_[static_cast<size_t>(r - 1)] = true;
    ++deferredCount_;
  }
}

void TQXDataSet::EndDeferredKeys() {
  if (!keysDeferred_) return;
  keysDeferred_ = false;
  std::vector<std::vector<std::uint8_t>> items = std::move(deferredItems_);
  deferredItems_.clear();
  deferredSeen_.clear();
  // Items stand for the records only when every record in the file gave
  // them; otherwise the build reads the records.
  const bool complete = deferredCount_ >= 0 && deferredCount_ == GetFileRecordCount(true);
  THeaderLock lock(*this, "EndDeferredKeys");
  // The tags stay open (a memory-device index closed unsaved would go back
  // to its disk file) and are filled where they stand; every record is
  // indexed, marked ones too.
  const std::int64_t recNo = GetRawRecordNo();
  const bool deleted = GetDeletedRecords();
  TQXDataArray::SetDeletedRecords(true);
  TQXScopeExit restoreDeleted([&] { TQXDataArray::SetDeletedRecords(deleted); });
  for (std::size_t i = 0; i < tags_.GetCount(); ++i) {
    TQXInternalSoftIndex& index = tags_.GetItem(static_cast<int>(i))->GetIndex();
    const bool showMarked = index.ShowMarked();
    index.SetShowMarked(true);
    TQXScopeExit restoreShown([&] { index.SetShowMarked(showMarked); });
    // Keys left from before the load belong to no record now.
    if (!index.IsEmpty()) index.EmptyIndex();
    BuildInMemory(*tags_.GetItem(static_cast<int>(i)), complete && i < items.size() ? &items[i] : nullptr);
  }
  if (recNo > 0 && recNo <= GetFileRecordCount(false)) GotoPhysical(recNo);
  SetIndexState(0);
}

}  // namespace qx
