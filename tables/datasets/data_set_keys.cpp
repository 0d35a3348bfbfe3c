// Key search on the current index (data_set.h).
#include <cstring>

#include "foundation/scope_guards.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// Looks up records by key in the current index, which is either the primary key, searched as an
// AutoInc value in the record store, or a tag. FindKey checks typed items and encodes them into a
// raw key for FindKeyData, which also serves callers that already hold one. Along a tag the search
// runs inside ReadAlongTag, and FindKeyAlongTag loads the record on a hit or restores the earlier
// position on a miss. CheckKeyIndex comes first in a search: false means the table has no records,
// while an unusable index raises.
bool TQXDataSet::CheckKeyIndex(bool forbidPrimaryKey, const char* operation) {
  if (!GetActive()) RaiseError(operation, kMsgNotActive);
  if (GetFileEmpty()) {
    RefreshFileSize();
    if (GetFileEmpty()) return false;
  }
  if (usePrimaryKey_ && forbidPrimaryKey) RaiseError(operation, dsmsg::kPrimaryKeyForbidden);
  if (!usePrimaryKey_ && !tags_.GetCurrent()) RaiseError(operation, dsmsg::kNoAssociatedIndex);
  return true;
}

bool TQXDataSet::CheckKeyFields(bool raise, const char* operation) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return true;
  for (const TQXIntField& f : GetFields()) {
    if (!f.Changed || tag->UsesField(f.Name)) continue;
    if (raise) RaiseError(operation, dsmsg::kNoAssociatedIndex);
    return false;
  }
  return true;
}

std::int64_t TQXDataSet::GetKeySize() {
  if (indexName_.empty()) return -1;
  if (usePrimaryKey_) return 8;
  return tags_.GetCurrent() ? tags_.GetCurrent()->GetKeyLength() : -1;
}

void TQXDataSet::ValidateKeyItems(const TQXKeyItems& items, const char* operation) {
  const TQXBuiltInIndex* tag = usePrimaryKey_ ? nullptr : tags_.GetCurrent();
  // The primary key takes exactly one item. A tag takes a leading part of its elements, so one
  // with three elements accepts one to three items.
  const std::size_t room = tag ? static_cast<std::size_t>(tag->GetElementCount()) : 1;
  if (items.empty() || items.size() > room) RaiseError(operation, dsmsg::kWrongKeySize);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TQXFieldType type = items[i].FieldType;
    const bool bytesElement = tag && tag->GetElement(static_cast<int>(i)).FieldType == qftBytes;
    // Bytes pass only where the tag's own element is Bytes, and AutoInc types only under the
    // primary key.
    const bool refused = type == qftUnknown || type > qftGUID || (type >= qftLongMemo && type <= qftFmtText) ||
                         type == qftWideMemo || (type == qftBytes && !bytesElement) ||
                         (IsAutoIncFieldType(type) && !usePrimaryKey_);
    if (refused) RaiseError(operation, dsmsg::kWrongKeyElementType);
  }
}

std::vector<std::uint8_t> TQXDataSet::EncodeKeyItems(const TQXKeyItems& items) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  // The buffer has the tag's full key length and starts zeroed, so elements without an item stay
  // zero.
  std::vector<std::uint8_t> key(static_cast<size_t>(tag.GetKeyLength()), 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    tag.StoreElementValue(key.data(), static_cast<int>(i), items[i].Value);
  return key;
}

bool TQXDataSet::FindKey(const TQXKeyItems& items) {
  static constexpr const char* M = "FindKey";
  if (!CheckKeyIndex(false, M)) {
    SetState(qdsBrowse);
    return false;
  }
  SetState(qdsSetKey);
  ValidateKeyItems(items, M);
  if (usePrimaryKey_) {
    // FindAutoIncRecord puts back the state it finds on entry, so Browse has to be set before the
    // call.
    SetState(qdsBrowse);
    return FindAutoIncRecord(items[0].Value.ToInt64()) > 0;
  }
  const std::vector<std::uint8_t> key = EncodeKeyItems(items);
  const bool found = FindKeyData(key.data());
  SetState(qdsBrowse);
  return found;
}

bool TQXDataSet::FindKeyData(const std::uint8_t* key) {
  static constexpr const char* M = "FindKeyData";
  lastCompare_ = 0;
  if (!CheckKeyIndex(false, M) || !CheckKeyFields(true, M)) return false;
  SetState(qdsBrowse);
  if (usePrimaryKey_) {
    std::int64_t value = 0;
    std::memcpy(&value, key, 8);
    return FindAutoIncRecord(value) > 0;
  }
  bool found = false;
  ReadAlongTag(M, false, [&] { found = FindKeyAlongTag(key); });
  return found;
}

bool TQXDataSet::FindKeyAlongTag(const std::uint8_t* key) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  TQXInternalSoftIndex& index = tag.GetIndex();
  const TQIPosition position = index.GetPosition();
  const std::int64_t before = GetRawRecordNo();
  const bool bof = GetBof(), eof = GetEof();
  if (!index.FindKey(key, 0)) {
    // Only the index has moved so far, so a miss needs no record reload.
    if (position.Index >= 0) index.SetPosition(position);
    return false;
  }
  {
    // The search's read of the QI file ran the check a record read runs.
    TQXScopedValue<bool> checked(leftChangeChecked_, true);
    GotoPhysical(index.RecNo());
  }
  // A key outside the applied range is not found: the range is what the
  // data set shows, and a move from a record outside it would walk on past
  // its end (a detail table onto another master's records).
  if (!ranged_) return true;
  // The range test needs the found record's whole key, which can be built only now that the record
  // is loaded.
  tag.BuildPartialKey(tag.GetKeyBuffer().data(), tag.LastElement());
  if (KeyAgainstRange(tag.GetKeyBuffer().data()) == 0) return true;
  if (position.Index >= 0) index.SetPosition(position);
  if (before <= 0) {
    ResetPosition();
    return false;
  }
  // The restored index item decides which record to return to; the earlier record number serves
  // when the index has none.
  const std::int64_t back = position.Index >= 0 && index.RecNo() > 0 ? index.RecNo() : before;
  GotoPhysical(back);
  if (index.RecNo() != back) tag.Synchronize(false);
  SetBof(bof);
  SetEof(eof);
  return false;
}

}  // namespace qx
