// Key editing, searches for edited keys, nearest searches and key ranges
// (data_set.h).
//
// A range holds the records whose key, compared over elements 0 to
// GetKeyParts, lies between RangeStartKey and RangeEndKey, both included.
// ComputeRange finds its first item with a search for the start key and its
// last item with a search for the end key stepped one value up in its last
// compared element, then corrects that position against the records' own
// keys: a step that stays at a type's bound, or an expression element that
// is not at its lowest value, never cuts off or adds a record.
#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/scope_guards.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// ---------------------------------------------------------------------------
// Key editing

void TQXDataSet::StartKeyEditing(bool forbidPrimaryKey, std::uint8_t mode, const char* operation) {
  // On a table without records the editing starts all the same: the search
  // then answers that nothing was found.
  CheckKeyIndex(forbidPrimaryKey, operation);
  KeyEditMode = mode;
  SetState(qdsSetKey);
  SetSetKeyAutoIncValue(kUnassignedAutoInc);
  if (tags_.GetCurrent()) tags_.GetCurrent()->ClearKeyElements();
  ResetFieldChanges();
  // Nothing of a key being entered is ever posted.
  SetModified(false);
}

void TQXDataSet::SetKey() { StartKeyEditing(false, kKeyEditSearch, "SetKey"); }

void TQXDataSet::EditRangeStart() { StartKeyEditing(true, kKeyEditRangeStart, "EditRangeStart"); }

void TQXDataSet::EditRangeEnd() {
  static constexpr const char* M = "EditRangeEnd";
  if (KeyEditMode != kKeyEditRangeStart || GetState() != qdsSetKey) RaiseError(M, kMsgNotSetKeyMode);
  TQXBuiltInIndex& tag = KeyTag(M);
  tag.SetRangeParts(tag.LastAssignedElement());
  BuildEditedKey(tag.GetRangeStartKey().data(), tag.GetDescending() ? tag.GetRangeParts() : tag.LastElement());
  KeyEditMode = kKeyEditRangeEnd;
  tag.ClearKeyElements();
  ResetFieldChanges();
  SetModified(false);
}

TQXBuiltInIndex& TQXDataSet::KeyTag(const char* operation) {
  if (!tags_.GetCurrent()) RaiseError(operation, dsmsg::kNoAssociatedIndex);
  return *tags_.GetCurrent();
}

void TQXDataSet::BuildEditedKey(std::uint8_t* buffer, int last) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  // Field reads of an empty view answer empty values: the flags are down
  // while the key is built from the buffer.
  const bool bof = GetBof(), eof = GetEof();
  TQXScopeExit restore([&] {
    SetBof(bof);
    SetEof(eof);
  });
  SetBof(false);
  SetEof(false);
  tag.BuildPartialKey(buffer, last, true);
}

bool TQXDataSet::IsKeyFieldModified() {
  if (!GetModified()) return false;
  if (GetState() == qdsInsert) return true;
  if (!tags_.GetCurrent()) return false;
  for (const TQXIntField& f : GetFields())
    if (f.Changed && tags_.GetCurrent()->UsesField(f.Name)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Searches for the edited key

void TQXDataSet::CheckKeyEditing(const char* operation) {
  if (KeyEditMode != kKeyEditSearch || (GetState() != qdsBrowse && GetState() != qdsSetKey))
    RaiseError(operation, kMsgNotSetKeyMode);
}

bool TQXDataSet::GotoKey() {
  static constexpr const char* M = "GotoKey";
  if (!CheckKeyIndex(false, M)) {
    SetState(qdsBrowse);
    return false;
  }
  CheckKeyEditing(M);
  const bool bof = GetBof(), eof = GetEof();
  const std::int64_t recNo = GetRawRecordNo();
  SetState(qdsSetKey);
  bool found = false;
  if (usePrimaryKey_) {
    const std::int64_t value = GetSetKeyAutoIncValue();
    SetState(qdsBrowse);
    found = FindAutoIncRecord(value) > 0;
  } else {
    TQXBuiltInIndex& tag = *tags_.GetCurrent();
    tag.SetSearchParts(static_cast<std::int16_t>(tag.LastElement()));
    BuildEditedKey(tag.GetKeyBuffer().data(), tag.LastElement());
    const std::vector<std::uint8_t> key(tag.GetKeyBuffer().begin(), tag.GetKeyBuffer().end());
    found = FindKeyData(key.data());
  }
  SetState(qdsBrowse);
  if (found) {
    if (GetBof() && GetEof()) {
      SetBof(false);
      SetEof(false);
    }
  } else {
    if (tags_.GetCurrent()) Refresh();
    if (recNo > 0 && GetRawRecordNo() != recNo) GotoPhysical(recNo);
    if (tags_.GetCurrent() && recNo > 0 && tags_.GetCurrent()->GetIndex().RecNo() != recNo) tags_.GetCurrent()->Synchronize(false);
    SetBof(bof);
    SetEof(eof);
  }
  if (GetRawRecordNo() == 0) ResetPosition();
  return found;
}

void TQXDataSet::GotoNearest() {
  static constexpr const char* M = "GotoNearest";
  if (!CheckKeyIndex(false, M)) {
    SetState(qdsBrowse);
    return;
  }
  CheckKeyEditing(M);
  SetState(qdsSetKey);
  if (usePrimaryKey_) {
    const std::int64_t value = GetSetKeyAutoIncValue();
    SetState(qdsBrowse);
    GotoNearestAutoInc(value);
    return;
  }
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  tag.SetSearchParts(tag.LastAssignedElement());
  BuildEditedKey(tag.GetKeyBuffer().data(), tag.GetSearchParts());
  const std::vector<std::uint8_t> key(tag.GetKeyBuffer().begin(), tag.GetKeyBuffer().end());
  FindNearestData(key.data());
  if (!IsEmpty()) {
    SetBof(false);
    SetEof(false);
  }
  SetState(qdsBrowse);
}

void TQXDataSet::GotoNearestAutoInc(std::int64_t value) {
  if (FindAutoIncRecord(value) > 0) return;
  // AutoInc values grow with the record numbers: the first record whose
  // value is not below the one sought, else the last record.
  TQXDataArray::First();
  if (IsEmpty()) return;
  std::int64_t low = GetRawRecordNo();
  TQXDataArray::Last();
  std::int64_t high = GetRawRecordNo();
  if (GetAutoIncValue() < value) return;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    GotoNearestRecNo(true, middle);
    const std::int64_t at = GetRawRecordNo();
    if (at <= 0) break;
    if (GetAutoIncValue() < value)
      low = at + 1;
    else
      high = at;
    if (at < middle) break;  // every record from middle on is hidden
  }
  GotoNearestRecNo(true, high);
}

void TQXDataSet::FindNearest(const TQXKeyItems& items) {
  static constexpr const char* M = "FindNearest";
  if (!CheckKeyIndex(true, M)) {
    SetState(qdsBrowse);
    return;
  }
  SetState(qdsSetKey);
  ValidateKeyItems(items, M);
  const std::vector<std::uint8_t> key = EncodeKeyItems(items);
  FindNearestData(key.data());
  SetState(qdsBrowse);
}

void TQXDataSet::FindNearestData(const std::uint8_t* key) {
  static constexpr const char* M = "FindNearestData";
  if (!CheckKeyIndex(true, M) || !CheckKeyFields(true, M)) return;
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  TQXInternalSoftIndex& index = tag.GetIndex();
  ReadAlongTag(M, false, [&] {
    index.FindKey(key, 0);
    SetState(qdsBrowse);
    FollowIndex();
  });
  if (ranged_) {
    ComputeRange(true);
    if (GetRawRecordNo() > 0) {
      tag.BuildPartialKey(tag.GetOldKeyBuffer().data(), tag.LastElement());
      if (KeyAgainstRange(tag.GetOldKeyBuffer().data()) != 0) First(false);
    }
    if (GetRawRecordNo() <= 0 || RangeFirstRecNo == 0) ResetPosition();
    return;
  }
  if (GetRawRecordNo() <= 0 || (GetDeleted() && !GetDeletedRecords())) ResetPosition();
}

// ---------------------------------------------------------------------------
// Ranges

std::int8_t TQXDataSet::KeyAgainstRange(const std::uint8_t* key) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  const int parts = GetKeyParts();
  if (tag.ComparePartialKey(key, tag.GetRangeStartKey().data(), parts) < 0) return -1;
  if (tag.ComparePartialKey(key, tag.GetRangeEndKey().data(), parts) > 0) return 1;
  return 0;
}

void TQXDataSet::ApplyRange() {
  static constexpr const char* M = "ApplyRange";
  if (!CheckKeyIndex(true, M)) {
    SetState(qdsBrowse);
    return;
  }
  const bool fresh = KeyEditMode == kKeyEditRangeEnd && GetState() == qdsSetKey;
  if (AppliedRangeSize == 0 && !fresh) RaiseError(M, kMsgNotSetKeyMode);
  TQXBuiltInIndex& tag = KeyTag(M);
  if (fresh) {
    tag.SetRangeParts(tag.LastAssignedElement());
    BuildEditedKey(tag.GetRangeEndKey().data(), tag.GetDescending() ? tag.GetRangeParts() : tag.LastElement());
    AppliedRangeTag = tag.GetTagName();
    AppliedRangeSize = tag.GetKeyLength();
    AppliedRangeStart.assign(tag.GetRangeStartKey().begin(), tag.GetRangeStartKey().end());
    AppliedRangeEnd.assign(tag.GetRangeEndKey().begin(), tag.GetRangeEndKey().end());
  } else {
    if (tag.GetTagName() != AppliedRangeTag || AppliedRangeSize != tag.GetKeyLength()) RaiseError(M, dsmsg::kNotRangeIndex);
    tag.SetRangeKeys(AppliedRangeStart.data(), AppliedRangeEnd.data());
  }
  SetState(qdsBrowse);
  ComputeRange(false);
  ranged_ = true;
  First(false);
}

void TQXDataSet::ComputeRange(bool keep) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  TQXInternalSoftIndex& index = tag.GetIndex();
  index.Refresh();
  SetState(qdsBrowse);
  const std::int64_t recNo = GetRawRecordNo();
  const TQIPosition position = index.GetPosition();
  const int parts = GetKeyParts();
  const std::uint8_t* end = tag.GetRangeEndKey().data();
  // Moves to the record of the index's item and builds its key; false when
  // the index stands on no item.
  auto keyAtIndex = [&](std::span<std::uint8_t> buffer) {
    const std::int64_t r = index.RecNo();
    if (r <= 0) return false;
    GotoPhysical(r);
    tag.BuildPartialKey(buffer.data(), tag.LastElement());
    return true;
  };
  RangeFirstRecNo = RangeLastRecNo = 0;
  tag.ClearRangePositions();
  bool empty = true;
  index.FindKey(tag.GetRangeStartKey().data(), 0);
  if (keyAtIndex(tag.GetWorkKey()) && KeyAgainstRange(tag.GetWorkKey().data()) == 0) {
    empty = false;
    RangeFirstRecNo = index.RecNo();
    tag.SetRangeStartPos(index.GetPosition());
    // The first item behind the range, then back onto the range's last.
    std::copy(tag.GetRangeEndKey().begin(), tag.GetRangeEndKey().end(), tag.GetOldKeyBuffer().begin());
    tag.StepKeyElement(tag.GetOldKeyBuffer().data(), parts < 0 ? 0 : parts);
    index.FindKey(tag.GetOldKeyBuffer().data(), 0);
    bool steppedBack = false;
    keyAtIndex(tag.GetWorkKey2());
    while (tag.ComparePartialKey(tag.GetWorkKey2().data(), end, parts) > 0 && index.RecNo() != RangeFirstRecNo) {
      if (index.Prior() == 0) break;
      steppedBack = true;
      keyAtIndex(tag.GetWorkKey2());
    }
    if (!steppedBack) {
      // The search stopped inside the range: at a step that could not move
      // (a value at its type's bound), or on the index's last item.
      for (;;) {
        const TQIPosition at = index.GetPosition();
        if (index.Next() == 0 || index.RecNo() <= 0) {
          index.SetPosition(at);
          break;
        }
        keyAtIndex(tag.GetWorkKey2());
        if (tag.ComparePartialKey(tag.GetWorkKey2().data(), end, parts) > 0) {
          index.SetPosition(at);
          break;
        }
      }
    }
    RangeLastRecNo = index.RecNo();
    tag.SetRangeEndPos(index.GetPosition());
  }
  if (keep) {
    if (position.Index >= 0) index.SetPosition(position);
    if (recNo > 0) {
      if (GetRawRecordNo() != recNo) GotoPhysical(recNo);
      if (index.RecNo() != recNo) tag.Synchronize(false);
    }
  }
  if (empty) ResetPosition();
}

void TQXDataSet::SaveRangeKeys() {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return;
  tag->ClearSavedRange();
  if (ranged_ && !usePrimaryKey_) tag->SaveRange();
}

void TQXDataSet::PutRangeKeys(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int16_t searchParts,
                              std::int16_t rangeParts) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  tag.SetRangeKeys(startKey, endKey);
  tag.SetSearchParts(searchParts);
  tag.SetRangeParts(rangeParts);
}

void TQXDataSet::SaveRange() {
  SavedIndexName = indexName_;
  SavedRanged = ranged_;
  SaveRangeKeys();
}

void TQXDataSet::RestoreRange() {
  SetIndexName(SavedIndexName);
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return;
  if ((SavedRanged || !ranged_) && tag->HasSavedRange()) {
    // Copies: SetRange puts them back into the very buffers they came from.
    const std::vector<std::uint8_t> start = tag->GetSavedRangeStartKey(), end = tag->GetSavedRangeEndKey();
    SetRange(start.data(), end.data(), tag->GetSavedSearchParts(), tag->GetSavedRangeParts());
  } else {
    CancelRange();
  }
}

void TQXDataSet::SetRange(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int16_t searchParts,
                          std::int16_t rangeParts) {
  static constexpr const char* M = "SetRange";
  if (!startKey) return;
  CheckActive(M);
  KeyTag(M);
  PostPending();
  PutRangeKeys(startKey, endKey, searchParts, rangeParts);
  ComputeRange(false);
  ranged_ = true;
  First(false);
}

}  // namespace qx
